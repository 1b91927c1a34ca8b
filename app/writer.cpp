// The dump's writers over libyaml's event emitter and RapidJSON's writer.
#include "app/writer.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <yaml.h>

#include <charconv>
#include <cstring>
#include <ostream>

#include "display/text.h"

namespace corvane::app {

void DumpWriter::End() {
  if (Kinds_.empty()) return;
  bool Map = Kinds_.back();
  Kinds_.pop_back();
  EndContainer(Map);
}

namespace {

// Both formats are UTF-8, and a text from outside (a package's language tag,
// say) need not be: its stray bytes become U+FFFD (in Fixed, only then). Most
// texts are ASCII, which is looked at eight bytes at a time.
std::string_view AsUtf8(std::string_view Text, std::string &Fixed) {
  size_t I = 0;
  for (uint64_t Word = 0; I + 8 <= Text.size(); I += 8) {
    std::memcpy(&Word, Text.data() + I, 8);
    if ((Word & 0x8080808080808080ull) != 0) break;
  }
  uint32_t Point = 0;
  while (I < Text.size()) {
    if ((unsigned char)Text[I] < 0x80) {
      ++I;
      continue;
    }
    const size_t Length = display::Utf8SequenceAt(Text, I, &Point);
    if (Length == 0) {
      Fixed = display::ValidUtf8(Text);
      return Fixed;
    }
    I += Length;
  }
  return Text;
}

// ---------------------------------------------------------------------------
// JSON

class JsonWriter : public DumpWriter {
 public:
  explicit JsonWriter(std::ostream &Out) : Out_(Out), Writer_(Buffer_) { Writer_.SetIndent(' ', 2); }

  // The format's own names need no escapes: they go out quoted as they are,
  // through RawValue, which skips the writer's scan for characters to escape.
  void Key(std::string_view Name) override {
    char Quoted[64];
    if (Name.size() + 2 > sizeof Quoted) {
      Writer_.Key(Name.data(), (rapidjson::SizeType)Name.size());
      return;
    }
    Quoted[0] = '"';
    std::memcpy(Quoted + 1, Name.data(), Name.size());
    Quoted[Name.size() + 1] = '"';
    Writer_.RawValue(Quoted, Name.size() + 2, rapidjson::kStringType);
  }
  void String(std::string_view Text) override {
    std::string Fixed;
    WellFormed(AsUtf8(Text, Fixed));
  }
  void WellFormed(std::string_view Text) override {
    Writer_.String(Text.data(), (rapidjson::SizeType)Text.size());
    Drain();
  }
  void Number(uint64_t Value) override { Writer_.Uint64(Value); }
  void Bool(bool Value) override { Writer_.Bool(Value); }

  bool Finish(std::string *Error) override {
    Buffer_.Put('\n');
    Drain(0);
    if (!Writer_.IsComplete()) {
      *Error = "the JSON document was left unfinished";
      return false;
    }
    if (!Out_.good()) {
      *Error = "the output cannot be written";
      return false;
    }
    return true;
  }

 protected:
  void StartContainer(bool Map) override { Map ? Writer_.StartObject() : Writer_.StartArray(); }
  void EndContainer(bool Map) override {
    Map ? Writer_.EndObject() : Writer_.EndArray();
    Drain();
  }

 private:
  // Hands the ostream what the writer made once it is a block (RapidJSON
  // writes fastest into its own buffer).
  void Drain(size_t Block = 64 * 1024) {
    if (Buffer_.GetSize() < Block) return;
    Out_.write(Buffer_.GetString(), (std::streamsize)Buffer_.GetSize());
    Buffer_.Clear();
  }

  std::ostream &Out_;
  rapidjson::StringBuffer Buffer_;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> Writer_;
};

// ---------------------------------------------------------------------------
// YAML

bool Digit(char C) { return C >= '0' && C <= '9'; }

// Whether T, after an optional sign, is a YAML number: 0x1F, 0o17, 0b101,
// 12, 1_000, 3.5, .5, 1e3, 1:30 (base 60), .inf or .nan.
bool NumberText(std::string_view T) {
  if (!T.empty() && (T[0] == '+' || T[0] == '-')) T.remove_prefix(1);
  for (std::string_view Special : {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"}) {
    if (T == Special) return true;
  }
  if (T.size() > 2 && T[0] == '0' && (T[1] == 'x' || T[1] == 'o' || T[1] == 'b')) {
    for (char C : T.substr(2)) {
      bool Hex = Digit(C) || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F') || C == '_';
      if (!Hex) return false;
    }
    return true;
  }
  size_t I = 0;
  bool Digits = false;
  auto Run = [&] {
    while (I < T.size() && (Digit(T[I]) || T[I] == '_')) Digits |= Digit(T[I++]);
  };
  Run();
  while (I < T.size() && T[I] == ':' && Digits) ++I, Run();
  if (I < T.size() && T[I] == '.') ++I, Run();
  if (I < T.size() && Digits && (T[I] == 'e' || T[I] == 'E')) {
    ++I;
    if (I < T.size() && (T[I] == '+' || T[I] == '-')) ++I;
    if (I == T.size()) return false;
    Run();
  }
  return Digits && I == T.size();
}

// Whether a plain scalar with this text would be read back as something other
// than a text: a number, a date, a truth value or null, under YAML 1.1 or
// 1.2. The emitter quotes what its syntax needs; this only picks quoting where
// a reader would take the type wrongly.
bool ReadsAsNonText(std::string_view T) {
  if (T.empty() || T == "~" || NumberText(T)) return true;
  // 2026-01-01 and the timestamps that start like it.
  if (T.size() >= 8 && Digit(T[0]) && Digit(T[1]) && Digit(T[2]) && Digit(T[3]) && T[4] == '-' && Digit(T[5])) {
    size_t I = Digit(T[6]) ? 7 : 6;
    if (I + 1 < T.size() && T[I] == '-' && Digit(T[I + 1])) return true;
  }
  static const char *const kWords[] = {"y", "n", "yes", "no", "on", "off", "true", "false", "null"};
  if (T.size() > 5) return false;
  char Lower[6] = {};
  for (size_t I = 0; I < T.size(); ++I) Lower[I] = (char)(T[I] >= 'A' && T[I] <= 'Z' ? T[I] - 'A' + 'a' : T[I]);
  for (const char *W : kWords) {
    if (std::string_view(Lower, T.size()) == W) return true;
  }
  return false;
}

class YamlWriter : public DumpWriter {
 public:
  explicit YamlWriter(std::ostream &Out) : Out_(Out) {
    yaml_emitter_initialize(&Emitter_);
    yaml_emitter_set_output(&Emitter_, &YamlWriter::Write, this);
    yaml_emitter_set_unicode(&Emitter_, 1);
    yaml_emitter_set_indent(&Emitter_, 2);
    yaml_emitter_set_width(&Emitter_, -1);  // a long help text stays on its line
  }
  ~YamlWriter() override { yaml_emitter_delete(&Emitter_); }

  void Key(std::string_view Name) override {
    PendingKey_.assign(Name);
    HasKey_ = true;
  }
  void String(std::string_view Text) override {
    std::string Fixed;
    WellFormed(AsUtf8(Text, Fixed));
  }
  void WellFormed(std::string_view Text) override {
    Value(Text, ReadsAsNonText(Text) ? YAML_SINGLE_QUOTED_SCALAR_STYLE : YAML_ANY_SCALAR_STYLE);
  }
  void Number(uint64_t V) override {
    char Digits[24];
    char *End = std::to_chars(Digits, Digits + sizeof Digits, V).ptr;
    Value(std::string_view(Digits, (size_t)(End - Digits)), YAML_PLAIN_SCALAR_STYLE);
  }
  void Bool(bool V) override { Value(V ? "true" : "false", YAML_PLAIN_SCALAR_STYLE); }

  bool Finish(std::string *Error) override {
    yaml_event_t Event;
    if (Started_) {
      yaml_document_end_event_initialize(&Event, 1);
      Emit(Event);
      yaml_stream_end_event_initialize(&Event);
      Emit(Event);
    }
    if (!Failed_ && !yaml_emitter_flush(&Emitter_)) Fail();
    if (Failed_) {
      *Error = Problem_;
      return false;
    }
    return true;
  }

 protected:
  void StartContainer(bool Map) override {
    Frames_.push_back({std::move(PendingKey_), HasKey_, Map, false});
    PendingKey_.clear();
    HasKey_ = false;
    if (Frames_.size() == 1) Flush();  // the document itself is never left out
  }
  void EndContainer(bool Map) override {
    if (Frames_.empty()) return;
    bool Emitted = Frames_.back().Emitted;
    Frames_.pop_back();
    if (!Emitted) return;  // nothing was in it: neither it nor its key is written
    yaml_event_t Event;
    Map ? yaml_mapping_end_event_initialize(&Event) : yaml_sequence_end_event_initialize(&Event);
    Emit(Event);
  }

 private:
  struct Frame {
    std::string Key;
    bool HasKey;
    bool Map;
    bool Emitted;
  };

  static int Write(void *Data, unsigned char *Buffer, size_t Size) {
    std::ostream &Out = static_cast<YamlWriter *>(Data)->Out_;
    Out.write((const char *)Buffer, (std::streamsize)Size);
    return Out.good() ? 1 : 0;
  }

  void Fail() {
    if (Failed_) return;
    Failed_ = true;
    Problem_ = Emitter_.error == YAML_WRITER_ERROR ? "the output cannot be written"
                                                   : std::string("YAML emitter: ") +
                                                         (Emitter_.problem != nullptr ? Emitter_.problem : "failed");
  }

  // The emitter takes the event (and frees it) whether or not it succeeds.
  void Emit(yaml_event_t &Event) {
    if (Failed_) {
      yaml_event_delete(&Event);
      return;
    }
    if (!yaml_emitter_emit(&Emitter_, &Event)) Fail();
  }

  void Scalar(std::string_view Text, yaml_scalar_style_t Style) {
    yaml_event_t Event;
    if (!yaml_scalar_event_initialize(&Event, nullptr, nullptr, (yaml_char_t *)Text.data(), (int)Text.size(), 1, 1,
                                      Style)) {
      Failed_ = true;
      Problem_ = "YAML emitter: out of memory";
      return;
    }
    Emit(Event);
  }

  // Writes the containers that were waiting for their first member.
  void Flush() {
    yaml_event_t Event;
    if (!Started_) {
      Started_ = true;
      yaml_stream_start_event_initialize(&Event, YAML_UTF8_ENCODING);
      Emit(Event);
      yaml_document_start_event_initialize(&Event, nullptr, nullptr, nullptr, 1);
      Emit(Event);
    }
    size_t First = Frames_.size();
    while (First > 0 && !Frames_[First - 1].Emitted) --First;
    for (size_t I = First; I < Frames_.size(); ++I) {
      Frame &F = Frames_[I];
      if (F.HasKey) Scalar(F.Key, YAML_ANY_SCALAR_STYLE);
      if (F.Map) {
        yaml_mapping_start_event_initialize(&Event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
      } else {
        yaml_sequence_start_event_initialize(&Event, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
      }
      Emit(Event);
      F.Emitted = true;
    }
  }

  void Value(std::string_view Text, yaml_scalar_style_t Style) {
    Flush();
    if (HasKey_) {
      Scalar(PendingKey_, YAML_ANY_SCALAR_STYLE);
      HasKey_ = false;
    }
    Scalar(Text, Style);
  }

  std::ostream &Out_;
  yaml_emitter_t Emitter_;
  bool Started_ = false;
  bool Failed_ = false;
  std::string Problem_;
  std::string PendingKey_;
  bool HasKey_ = false;
  std::vector<Frame> Frames_;
};

}  // namespace

std::unique_ptr<DumpWriter> MakeJsonWriter(std::ostream &Out) { return std::make_unique<JsonWriter>(Out); }
std::unique_ptr<DumpWriter> MakeYamlWriter(std::ostream &Out) { return std::make_unique<YamlWriter>(Out); }

}  // namespace corvane::app
