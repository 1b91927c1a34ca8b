// Reading the scripted engine's scripts: one command a line, words and
// quoted texts, checked in full before anything runs.
#include <cstdio>
#include <cstring>

#include "display/scripted.h"
#include "display/text.h"

namespace corvane::display {
namespace {

// Appends the words of one line to Out; an unclosed quote is the only failure. The line set "Boot
// Order" 3 # note gives set, Boot Order and 3. The quotes are dropped, so later checks cannot tell
// a quoted word from a plain one, and "" yields an empty word.
bool Tokenize(const std::string &Line, std::vector<std::string> *Out, std::string *Error) {
  size_t I = 0;
  while (I < Line.size()) {
    char C = Line[I];
    if (C == ' ' || C == '\t' || C == '\r') {
      ++I;
      continue;
    }
    // A comment starts only where a word could start: a#b is one plain word, and a # inside quotes
    // is text.
    if (C == '#') break;
    std::string Word;
    if (C == '"') {
      ++I;
      bool Closed = false;
      while (I < Line.size()) {
        char D = Line[I++];
        if (D == '"') {
          Closed = true;
          break;
        }
        if (D == '\\') {
          // A backslash that ends the line has nothing to escape; leaving the loop with Closed
          // still false reports the text as unterminated.
          if (I >= Line.size()) break;
          char E = Line[I++];
          if (E == 'n') E = '\n';
          Word.push_back(E);
          continue;
        }
        Word.push_back(D);
      }
      if (!Closed) {
        *Error = "unterminated quoted text";
        return false;
      }
    } else {
      while (I < Line.size() && Line[I] != ' ' && Line[I] != '\t' && Line[I] != '\r') {
        Word.push_back(Line[I++]);
      }
    }
    Out->push_back(Word);
  }
  return true;
}

// A number that fits a 16-bit id (form, question or string id).
bool IsId(const std::string &Word) {
  uint64_t Value;
  return ParseNumber(Word, &Value) && Value <= 0xFFFF;
}

// The unknown-state message in CheckShape spells these out again, so a change here needs one
// there.
const char *const kStates[] = {"shown", "hidden", "grayed", "disabled", "readonly", "highlighted"};

// Checks a command's shape; returns an empty string when it is sound.
std::string CheckShape(const ScriptCommand &C) {
  const auto &A = C.Args;
  const std::string &V = C.Verb;
  if (V == "expect") {
    if (A.size() == 1) return "";
    if (A.size() == 2 && A[0] == "not") return "";
    if (A.size() == 3 && A[1] == "=") return "";
    if (A.size() == 3 && A[1] == "is") {
      for (const char *S : kStates) {
        if (A[2] == S) return "";
      }
      return "unknown state \"" + A[2] + "\" (shown, hidden, grayed, disabled, readonly, highlighted)";
    }
    return "expect takes \"TEXT\", not \"TEXT\", \"PROMPT\" = \"VALUE\" or \"PROMPT\" is STATE";
  }
  if (V == "focus" || V == "select") {
    return A.size() == 1 ? "" : V + " takes one prompt";
  }
  // Further words after the first value are accepted too, unlike the commands that demand an exact
  // count.
  if (V == "set") return A.size() >= 2 ? "" : "set takes a prompt and a value";
  if (V == "key") {
    // Key is scratch space: only whether the name converts matters here. Guid under goto serves
    // the same way.
    EFI_KEY_DATA Key;
    if (A.size() != 1) return "key takes one key name";
    return KeyFromName(A[0], &Key) ? "" : "unknown key \"" + A[0] + "\"";
  }
  if (V == "back") return A.empty() ? "" : "back takes nothing";
  if (V == "goto") {
    EFI_GUID Guid;
    if (A.size() == 2 && A[0] == "form" && IsId(A[1])) return "";
    if (A.size() == 3 && A[0] == "formset" && ParseGuidText(A[1], &Guid) && IsId(A[2])) {
      return "";
    }
    if (A.size() == 4 && A[0] == "device" && IsId(A[1]) && ParseGuidText(A[2], &Guid) && IsId(A[3])) {
      return "";
    }
    return "goto takes form ID, formset GUID ID or device STRING-ID GUID ID (ids up to 65535)";
  }
  // Either form of argument passes, since a title may be any text; only the count is checked.
  if (V == "menu" || V == "answer") return A.size() == 1 ? "" : V + " takes a title or an index";
  if (V == "wait") {
    uint64_t Seconds = 0;
    return A.size() == 1 && ParseNumber(A[0], &Seconds) && Seconds <= kMaxWaitSeconds
               ? ""
               : "wait takes a number of seconds up to " + std::to_string(kMaxWaitSeconds);
  }
  return "unknown command \"" + V + "\"";
}

}  // namespace

// Makes Text printable on one line by escaping control characters and malformed UTF-8. Backslashes
// already in Text pass through unchanged, so the result is for reading and cannot be decoded back.
std::string ShownInLine(const std::string &Text) {
  static const char kHex[] = "0123456789abcdef";
  std::string Out;
  Out.reserve(Text.size());
  auto Escape = [&](unsigned char Byte) {
    // Byte 0x1B becomes \x1b: the high four bits index 1 and the low four index 11. The unsigned
    // parameter keeps both indexes within the sixteen digits.
    Out += "\\x";
    Out += kHex[Byte >> 4];
    Out += kHex[Byte & 15];
  };
  size_t I = 0;
  while (I < Text.size()) {
    unsigned char C = (unsigned char)Text[I];
    if (C < 0x20 || C == 0x7F) {
      if (C == '\n') Out += "\\n";
      else if (C == '\r') Out += "\\r";
      else if (C == '\t') Out += "\\t";
      else Escape(C);
      ++I;
      continue;
    }
    if (C < 0x80) {
      Out += (char)C;
      ++I;
      continue;
    }
    // A whole UTF-8 sequence stays, unless it is a C1 control or a line or
    // paragraph separator; stray bytes are shown in hexadecimal.
    uint32_t Point = 0;
    const size_t Length = Utf8SequenceAt(Text, I, &Point);
    if (Length == 0) {
      Escape(C);
      // Advancing by a single byte lets a valid sequence right after the stray one still be
      // recognised.
      ++I;
      continue;
    }
    if ((Point >= 0x80 && Point <= 0x9F) || Point == 0x2028 || Point == 0x2029) {
      char Buffer[8];
      std::snprintf(Buffer, sizeof Buffer, "\\u%04x", (unsigned)Point);
      Out += Buffer;
    } else {
      Out.append(Text, I, Length);
    }
    I += Length;
  }
  return Out;
}

// All or nothing: Commands is replaced only after every line has passed, and on failure it is
// untouched while Error holds name:line: problem for the first bad line.
bool ParseScript(const std::string &Text, const std::string &Name,
                 std::vector<ScriptCommand> *Commands, std::string *Error) {
  std::vector<ScriptCommand> Out;
  // A UTF-8 byte-order mark, as some editors write it, is not part of the
  // first line.
  size_t Start = Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  unsigned LineNumber = 0;
  // Start may equal the size, for an empty text or one ending in a newline. That gives one last
  // empty line, after which Start is size + 1 and the loop ends.
  while (Start <= Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(Start, End - Start);
    ++LineNumber;
    Start = End + 1;
    if (std::memchr(Line.data(), 0, Line.size()) != nullptr) {
      *Error = ShownInLine(Name + ":" + std::to_string(LineNumber) + ": a NUL byte in the script");
      return false;
    }
    std::vector<std::string> Words;
    std::string Problem;
    if (!Tokenize(Line, &Words, &Problem)) {
      *Error = ShownInLine(Name + ":" + std::to_string(LineNumber) + ": " + Problem);
      return false;
    }
    // Blank and comment lines were already counted, so the line numbers in messages match the
    // script.
    if (Words.empty()) continue;
    ScriptCommand C;
    C.Line = LineNumber;
    C.Verb = Words[0];
    C.Args.assign(Words.begin() + 1, Words.end());
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == ' ')) Line.pop_back();
    // Words is not empty, so a non-blank character exists and First is a valid position. Source
    // keeps the line as written from there, with its quotes and any trailing comment.
    size_t First = Line.find_first_not_of(" \t");
    C.Source = Line.substr(First);
    Problem = CheckShape(C);
    if (!Problem.empty()) {
      *Error = ShownInLine(Name + ":" + std::to_string(LineNumber) + ": " + Problem);
      return false;
    }
    Out.push_back(std::move(C));
    if (End == Text.size()) break;
  }
  *Commands = std::move(Out);
  return true;
}

}  // namespace corvane::display
