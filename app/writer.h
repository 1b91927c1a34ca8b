// Streaming writers for `corvane dump`: the document goes out as it is
// made, as YAML (libyaml's emitter) or JSON (RapidJSON's writer), so that the
// memory a dump takes does not grow with its output.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::app {

class DumpWriter {
 public:
  virtual ~DumpWriter() = default;

  // A value: at the top, as a list member, or after Key inside a map.
  void BeginMap() { Open(true); }
  void BeginList() { Open(false); }
  void End();  // closes the innermost map or list
  // Name is one of the format's own names (ASCII), written as it is.
  virtual void Key(std::string_view Name) = 0;
  // A text from anywhere: bytes that are not UTF-8 become U+FFFD.
  virtual void String(std::string_view Text) = 0;
  // A text that is UTF-8 by the way it was made (from UCS-2, or ASCII),
  // written without String's check.
  virtual void WellFormed(std::string_view Text) = 0;
  virtual void Number(uint64_t Value) = 0;
  virtual void Bool(bool Value) = 0;

  // Key and value in one call.
  void Field(std::string_view Name, std::string_view Text) { Key(Name), String(Text); }
  void Field(std::string_view Name, const char *Text) { Key(Name), String(Text); }
  void Field(std::string_view Name, const std::string &Text) { Key(Name), String(Text); }
  void Field(std::string_view Name, uint64_t Value) { Key(Name), Number(Value); }
  void Field(std::string_view Name, bool Value) { Key(Name), Bool(Value); }

  // Writes out what is still held; false with Error set when the output or
  // the library failed.
  virtual bool Finish(std::string *Error) = 0;

 protected:
  virtual void StartContainer(bool Map) = 0;
  virtual void EndContainer(bool Map) = 0;

 private:
  void Open(bool Map) {
    Kinds_.push_back(Map);
    StartContainer(Map);
  }
  std::vector<bool> Kinds_;  // open containers, innermost last; true for a map
};

// JSON with two-space indentation, every member written (empty lists too).
std::unique_ptr<DumpWriter> MakeJsonWriter(std::ostream &Out);

// A YAML document in block style for people: empty lists and maps are left
// out, and a text that would read back as a number, a truth value or null is
// quoted.
std::unique_ptr<DumpWriter> MakeYamlWriter(std::ostream &Out);

}  // namespace corvane::app
