// A small ordered document tree for `corvane dump`: written as JSON, or as
// indented text for people.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app {

class Doc {
 public:
  enum Kind { kNull, kBool, kNumber, kString, kList, kMap };

  Doc() = default;
  static Doc Map() { Doc D; D.Kind_ = kMap; return D; }
  static Doc List() { Doc D; D.Kind_ = kList; return D; }
  static Doc Text(std::string S) { Doc D; D.Kind_ = kString; D.Text_ = std::move(S); return D; }
  static Doc Number(uint64_t N) { Doc D; D.Kind_ = kNumber; D.Number_ = N; return D; }
  static Doc Signed(int64_t N) { Doc D; D.Kind_ = kNumber; D.Number_ = (uint64_t)N; D.Negative_ = N < 0; return D; }
  static Doc Bool(bool B) { Doc D; D.Kind_ = kBool; D.Number_ = B; return D; }

  // Map members keep their order; setting a key twice replaces it.
  Doc &Set(const std::string &Key, Doc Value);
  Doc &Set(const std::string &Key, const std::string &Value) { return Set(Key, Text(Value)); }
  Doc &Set(const std::string &Key, const char *Value) { return Set(Key, Text(Value)); }
  Doc &Add(Doc Value);  // list members

  Kind Type() const { return Kind_; }
  bool Empty() const { return (Kind_ == kList || Kind_ == kMap) && Items_.empty(); }

  std::string Json(int Indent = 0) const;
  std::string Outline(int Indent = 0) const;

 private:
  std::string Scalar() const;
  Kind Kind_ = kNull;
  std::string Text_;
  uint64_t Number_ = 0;
  bool Negative_ = false;
  std::vector<std::pair<std::string, Doc>> Items_;
};

}  // namespace corvane::app
