// The scripted engine's script reader under arbitrary text, and the escaping
// its messages go through. A refused script must leave the commands as they
// were and name a line that exists; an accepted one gives its commands in
// line order, each with a verb. Whatever ShownInLine makes is one line of
// valid UTF-8 with no control characters.
#include <cstdint>
#include <string>
#include <vector>

#include "display/scripted.h"
#include "fuzz/check.h"

namespace {

// True when Text is well-formed UTF-8 without C0, DEL, C1 or line and
// paragraph separators.
bool ShowsInLine(const std::string &Text) {
  size_t I = 0;
  while (I < Text.size()) {
    unsigned char C = static_cast<unsigned char>(Text[I]);
    if (C < 0x80) {
      if (C < 0x20 || C == 0x7F) return false;
      I++;
      continue;
    }
    size_t Length = C >= 0xC2 && C <= 0xDF ? 2 : C >= 0xE0 && C <= 0xEF ? 3 : C >= 0xF0 && C <= 0xF4 ? 4 : 0;
    if (Length == 0 || I + Length > Text.size()) return false;
    uint32_t Point = C & (0x7F >> Length);
    for (size_t K = 1; K < Length; K++) {
      unsigned char D = static_cast<unsigned char>(Text[I + K]);
      if ((D & 0xC0) != 0x80) return false;
      Point = Point << 6 | (D & 0x3F);
    }
    if ((Length == 3 && Point < 0x800) || (Length == 4 && (Point < 0x10000 || Point > 0x10FFFF)) ||
        (Point >= 0xD800 && Point <= 0xDFFF) || (Point >= 0x80 && Point <= 0x9F) || Point == 0x2028 ||
        Point == 0x2029) {
      return false;
    }
    I += Length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size > (1u << 16)) return 0;
  const std::string Text(reinterpret_cast<const char *>(Data), Size);
  Check(ShowsInLine(corvane::display::ShownInLine(Text)));

  size_t Lines = 1;
  for (char C : Text) Lines += C == '\n';

  std::vector<corvane::display::ScriptCommand> Commands(1);
  Commands[0].Verb = "kept";
  std::string Error;
  if (!corvane::display::ParseScript(Text, "t", &Commands, &Error)) {
    Check(Commands.size() == 1 && Commands[0].Verb == "kept");
    Check(Error.compare(0, 2, "t:") == 0 && ShowsInLine(Error));
    const unsigned long Line = std::stoul(Error.substr(2));
    Check(Line >= 1 && Line <= Lines);
    return 0;
  }
  Check(Error.empty());
  unsigned Previous = 0;
  for (const corvane::display::ScriptCommand &C : Commands) {
    Check(C.Line > Previous && C.Line <= Lines);
    Previous = C.Line;
    Check(!C.Verb.empty() && !C.Source.empty());
  }
  return 0;
}
