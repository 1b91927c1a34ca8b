// Text helpers shared by the scripted engine and the command: UCS-2 and
// UTF-8, numbers, GUIDs and key names as people write them, and IFR value widths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/uefi.h"

namespace corvane::display {

// Writes the UTF-8 of one UCS-2 code unit at Out (three bytes at most) and
// returns its end: an unpaired surrogate becomes U+FFFD, and the UEFI
// narrow/wide glyph markers U+FFF0/U+FFF1, which tell a display how to draw
// what follows, are left out.
inline char *PutUtf8Unit(uint32_t U, char *Out) {
  if (U == 0xFFF0 || U == 0xFFF1) return Out;
  if (U >= 0xD800 && U <= 0xDFFF) U = 0xFFFD;
  if (U < 0x80) {
    *Out++ = (char)U;
  } else if (U < 0x800) {
    *Out++ = (char)(0xC0 | (U >> 6));
    *Out++ = (char)(0x80 | (U & 0x3F));
  } else {
    *Out++ = (char)(0xE0 | (U >> 12));
    *Out++ = (char)(0x80 | ((U >> 6) & 0x3F));
    *Out++ = (char)(0x80 | (U & 0x3F));
  }
  return Out;
}

// Appends what PutUtf8Unit writes.
inline void AppendUtf8Unit(uint32_t U, std::string &Out) {
  char Bytes[3];
  Out.append(Bytes, PutUtf8Unit(U, Bytes));
}

// UCS-2 to UTF-8, each code unit as AppendUtf8Unit writes it.
std::string Utf8(const std::u16string &Text);
// A null-terminated UCS-2 text read at most MaxChars characters far.
std::string Utf8(const CHAR16 *Text, size_t MaxChars = 4096);
// UTF-8 (basic multilingual plane) to UCS-2; false on malformed input.
bool Ucs2(const std::string &Text, std::u16string *Out);

// The length of the well-formed UTF-8 sequence at Text[At] (1 to 4), with its
// code point in *Point; 0 when the bytes there are not one (a stray or
// invalid byte, an overlong form, a surrogate, past U+10FFFF or cut short).
size_t Utf8SequenceAt(std::string_view Text, size_t At, uint32_t *Point);
// Text with every byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD, for outputs that must be UTF-8.
std::string ValidUtf8(std::string_view Text);

// Decimal or 0x-hexadecimal, no sign, no overflow.
bool ParseNumber(const std::string &Text, uint64_t *Value);

// Registry form "8BE4DF61-93CA-11D2-AA0D-00E098032B8C", either case.
bool ParseGuidText(const std::string &Text, EFI_GUID *Guid);
std::string GuidText(const EFI_GUID &Guid);

// Key names of the script: Esc, F1..F12, Enter, Delete, +, -, !, and the
// arrows Up Down Left Right. "!" and the shifted "+" carry the shift state.
bool KeyFromName(const std::string &Name, EFI_KEY_DATA *Key);

std::string Hex(uint64_t Value, int Digits = 0);

// Bytes a value of an IFR type holds in the value union: 1, 2, 4, 8 for
// numbers, 1 BOOLEAN, 3 TIME, 4 DATE, 2 STRING; 0 for every other type.
size_t TypeWidth(uint8_t Type);

}  // namespace corvane::display
