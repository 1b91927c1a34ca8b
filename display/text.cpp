// Text helpers of the scripted engine and the command.
#include "display/text.h"

#include <cstdio>
#include <cstring>

#include "platform/value.h"

namespace corvane::display {

std::string Utf8(const std::u16string &Text) {
  std::string Out;
  for (char16_t C : Text) AppendUtf8Unit(C, Out);
  return Out;
}

// Stops at the terminator or at MaxChars, so a buffer without a terminator can be passed with its
// size. Null gives an empty string.
std::string Utf8(const CHAR16 *Text, size_t MaxChars) {
  if (Text == nullptr) return "";
  std::u16string S;
  for (size_t I = 0; I < MaxChars && Text[I] != 0; ++I) S.push_back((char16_t)Text[I]);
  return Utf8(S);
}

// Returns the length of the sequence, or 0 if it is invalid, leaving Point untouched. At must lie
// inside Text.
size_t Utf8SequenceAt(std::string_view Text, size_t At, uint32_t *Point) {
  const unsigned char C = (unsigned char)Text[At];
  if (C < 0x80) {
    *Point = C;
    return 1;
  }
  // C0 and C1 could only start overlong forms, and bytes above F4 would pass U+10FFFF, so neither
  // counts as a lead byte.
  const size_t Length = C >= 0xC2 && C < 0xE0 ? 2 : C >= 0xE0 && C < 0xF0 ? 3 : C >= 0xF0 && C <= 0xF4 ? 4 : 0;
  if (Length == 0 || Text.size() - At < Length) return 0;
  // Keeps the payload bits of the lead byte: for three bytes the mask is 0x0F, and E2 82 AC yields
  // U+20AC.
  uint32_t U = C & (0x7F >> Length);
  for (size_t K = 1; K < Length; ++K) {
    const unsigned char D = (unsigned char)Text[At + K];
    if ((D & 0xC0) != 0x80) return 0;
    U = U << 6 | (D & 0x3F);
  }
  if ((Length == 3 && U < 0x800) || (Length == 4 && (U < 0x10000 || U > 0x10FFFF)) || (U >= 0xD800 && U <= 0xDFFF)) {
    return 0;  // overlong, out of range or a surrogate
  }
  *Point = U;
  return Length;
}

std::string ValidUtf8(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  uint32_t Point = 0;
  for (size_t I = 0; I < Text.size();) {
    const size_t Length = Utf8SequenceAt(Text, I, &Point);
    if (Length == 0) {
      Out += "\xEF\xBF\xBD";
      // Skips just one byte, so a valid character right after a broken start survives: E2 41
      // becomes U+FFFD and "A".
      ++I;
    } else {
      Out.append(Text, I, Length);
      I += Length;
    }
  }
  return Out;
}

// Strict counterpart of ValidUtf8: any invalid sequence fails the whole text and leaves Out
// unchanged. Four-byte sequences fail too, since their characters do not fit one 16-bit unit.
bool Ucs2(const std::string &Text, std::u16string *Out) {
  std::u16string R;
  size_t I = 0;
  while (I < Text.size()) {
    uint8_t B = (uint8_t)Text[I];
    uint32_t U;
    size_t More;
    if (B < 0x80) {
      U = B;
      More = 0;
    } else if ((B & 0xE0) == 0xC0) {
      U = B & 0x1F;
      More = 1;
    } else if ((B & 0xF0) == 0xE0) {
      U = B & 0x0F;
      More = 2;
    } else {
      return false;
    }
    if (I + More >= Text.size()) return false;
    for (size_t K = 1; K <= More; ++K) {
      uint8_t C = (uint8_t)Text[I + K];
      if ((C & 0xC0) != 0x80) return false;
      U = (U << 6) | (C & 0x3F);
    }
    // Refuses overlong forms, such as C0 80 for zero, and surrogates.
    if ((More == 1 && U < 0x80) || (More == 2 && U < 0x800) || (U >= 0xD800 && U <= 0xDFFF)) {
      return false;
    }
    R.push_back((char16_t)U);
    I += More + 1;
  }
  *Out = R;
  return true;
}

// The whole text must be a number, without sign or spaces; Value is set only on success. A bare
// "0x" is too short for the prefix test and fails at the "x".
bool ParseNumber(const std::string &Text, uint64_t *Value) {
  if (Text.empty()) return false;
  uint64_t V = 0;
  size_t I = 0;
  unsigned Base = 10;
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    Base = 16;
    I = 2;
  }
  for (; I < Text.size(); ++I) {
    char C = Text[I];
    unsigned D;
    if (C >= '0' && C <= '9') {
      D = (unsigned)(C - '0');
    } else if (Base == 16 && C >= 'a' && C <= 'f') {
      D = (unsigned)(C - 'a' + 10);
    } else if (Base == 16 && C >= 'A' && C <= 'F') {
      D = (unsigned)(C - 'A' + 10);
    } else {
      return false;
    }
    // Checked before the multiplication, which could otherwise wrap.
    if (V > (UINT64_MAX - D) / Base) return false;
    V = V * Base + D;
  }
  *Value = V;
  return true;
}

static int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

bool ParseGuidText(const std::string &Text, EFI_GUID *Guid) {
  // 8-4-4-4-12 hexadecimal digits.
  if (Text.size() != 36) return false;
  uint8_t Bytes[16];
  size_t B = 0;
  for (size_t I = 0; I < 36;) {
    if (I == 8 || I == 13 || I == 18 || I == 23) {
      if (Text[I] != '-') return false;
      ++I;
      continue;
    }
    // Every group has an even number of digits, so a pair never spans a hyphen, and the last pair
    // is at 34 and 35.
    int Hi = HexDigit(Text[I]), Lo = HexDigit(Text[I + 1]);
    if (Hi < 0 || Lo < 0) return false;
    Bytes[B++] = (uint8_t)(Hi * 16 + Lo);
    I += 2;
  }
  // The text has the highest byte of the first three fields first, so they are assembled by
  // shifting to be right on any byte order. Data4 is a plain byte array and is copied.
  Guid->Data1 = ((uint32_t)Bytes[0] << 24) | ((uint32_t)Bytes[1] << 16) | ((uint32_t)Bytes[2] << 8) | Bytes[3];
  Guid->Data2 = (uint16_t)((Bytes[4] << 8) | Bytes[5]);
  Guid->Data3 = (uint16_t)((Bytes[6] << 8) | Bytes[7]);
  std::memcpy(Guid->Data4, Bytes + 8, 8);
  return true;
}

std::string GuidText(const EFI_GUID &G) {
  char Buffer[40];
  std::snprintf(Buffer, sizeof Buffer, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                (unsigned)G.Data1, G.Data2, G.Data3, G.Data4[0], G.Data4[1], G.Data4[2],
                G.Data4[3], G.Data4[4], G.Data4[5], G.Data4[6], G.Data4[7]);
  return Buffer;
}

// Names must match exactly, including case. Key is cleared even when the name is unknown.
bool KeyFromName(const std::string &Name, EFI_KEY_DATA *Key) {
  std::memset(Key, 0, sizeof *Key);
  struct Named {
    const char *Name;
    UINT16 Scan;
    CHAR16 Char;
    UINT32 Shift;
  };
  static const Named kKeys[] = {
      {"Esc", SCAN_ESC, 0, 0},        {"Enter", 0, CHAR_CARRIAGE_RETURN, 0},
      {"Delete", SCAN_DELETE, 0, 0},  {"+", 0, '+', 0},
      {"shift+", 0, '+', 0x80000003}, {"-", 0, '-', 0},
      {"!", 0, '!', 0x80000003},      {"Up", SCAN_UP, 0, 0},
      {"Down", SCAN_DOWN, 0, 0},      {"Left", SCAN_LEFT, 0, 0},
      {"Right", SCAN_RIGHT, 0, 0},
  };
  for (const Named &K : kKeys) {
    if (Name == K.Name) {
      Key->Key.ScanCode = K.Scan;
      Key->Key.UnicodeChar = K.Char;
      Key->KeyState.KeyShiftState = K.Shift;
      return true;
    }
  }
  // The function keys have consecutive scan codes, so F10 is SCAN_F1 + 9. "F0" and "F13" are
  // refused.
  if (Name.size() >= 2 && Name.size() <= 3 && Name[0] == 'F') {
    uint64_t N;
    if (ParseNumber(Name.substr(1), &N) && N >= 1 && N <= 12) {
      Key->Key.ScanCode = (UINT16)(SCAN_F1 + N - 1);
      return true;
    }
  }
  return false;
}

// Digits is a minimum: 0x1A with 4 digits gives "0x001A", while longer values are not cut.
std::string Hex(uint64_t Value, int Digits) {
  char Buffer[24];
  std::snprintf(Buffer, sizeof Buffer, "0x%0*llX", Digits, (unsigned long long)Value);
  return Buffer;
}

// Covers more types than TeOptionWidth, which returns 0 for strings, dates and times.
size_t TypeWidth(uint8_t Type) {
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN: return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_STRING: return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_DATE: return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
    case EFI_IFR_TYPE_TIME: return 3;
    default: return 0;
  }
}

}  // namespace corvane::display
