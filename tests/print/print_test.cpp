// The format engine, the integer converter and the print service record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/lib.h"
#include "print/print.h"

namespace {

// The tests fill a buffer with the guard byte, let a conversion write into it and then check the
// text, the returned count and the first byte after the terminator. FirstTouched finds writes that
// went too far, and Narrow makes the text readable in failure messages. BufferPrint takes its size
// in bytes and returns characters with the terminator included, while the converters below it
// return the length without the terminator.
constexpr UINT8 Guard = 0xA5;
constexpr size_t ArenaSize = 512;

// Turns a pointer into the 64-bit form of an argument slot, so that strings and records fit into
// the same array as numbers.
UINT64 P(const void *Pointer) { return (UINT64)(uintptr_t)Pointer; }

// Readable form of a UCS-2 text for failure messages and comparisons.
std::string Narrow(const CHAR16 *Text, size_t Length) {
  std::string Out;
  for (size_t Index = 0; Index < Length; Index++) {
    CHAR16 C = Text[Index];
    // Anything outside printable ASCII becomes a four-digit escape, so a carriage return shows up
    // as \x000D and differs visibly from a line feed.
    if (C >= 0x20 && C < 0x7F) {
      Out += (char)C;
    } else {
      char Escape[12];
      snprintf(Escape, sizeof Escape, "\\x%04X", (unsigned)C);
      Out += Escape;
    }
  }
  return Out;
}
// This form finds the length itself and so needs a terminated text.
std::string Narrow(const CHAR16 *Text) {
  return Narrow(Text, std::char_traits<char16_t>::length(Text));
}

// First byte in [From, End) that no longer holds the guard, or End.
size_t FirstTouched(const UINT8 *Arena, size_t From, size_t End = ArenaSize) {
  for (size_t Index = From; Index < End; Index++) {
    if (Arena[Index] != Guard) return Index;
  }
  return End;
}

// The GUID of the platform setup form set and a sample clock reading.
const EFI_GUID SetupGuid = {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};
const EFI_TIME SampleTime = {2026, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0};

// One call of BufferPrint and its outcome. The fields with defaults can be left out of a case.
struct PrintCase {
  const CHAR16 *Format;
  UINT64 Args[4] = {};
  // The default holds 64 characters, the terminator included. An odd size loses its last byte: 7
  // bytes give three places, so "abc" is cut to "ab".
  UINTN Size = 128;  // bytes
  const CHAR16 *Expected;
  // Counts the terminator, so an empty text returns 1 and "1F" returns 3.
  UINTN Return;
};

TEST(BufferPrint, FormatsEveryDirective) {
  // Width acts differently by conversion. A number too long for it keeps its last digits: %4x of
  // 0x12345 gives 2345, and %4d of -12345 loses its sign as well. A string is never shortened by
  // it. With * the width takes a slot of its own before the value. Zero fill is dropped for a
  // negative number, so %04d of -5 is filled with spaces. A width of 40 is held to 29 characters,
  // which gives the return value 30.
  const PrintCase Cases[] = {
      // Plain text and line feeds, with the CR LF pair only when both fit.
      {.Format = u"", .Expected = u"", .Return = 1},
      {.Format = u"a\nb", .Expected = u"a\r\nb", .Return = 5},
      {.Format = u"ab\n", .Size = 8, .Expected = u"ab\n", .Return = 4},
      {.Format = u"ab\n", .Size = 10, .Expected = u"ab\r\n", .Return = 5},
      // Hexadecimal: 32-bit unless 'l', %X is sixteen zero-filled digits.
      {.Format = u"%x", .Args = {0x1F}, .Expected = u"1F", .Return = 3},
      {.Format = u"%X", .Args = {0x1F}, .Expected = u"000000000000001F", .Return = 17},
      {.Format = u"%lx", .Args = {1ULL << 32}, .Expected = u"100000000", .Return = 10},
      {.Format = u"%x", .Args = {1ULL << 32}, .Expected = u"0", .Return = 2},
      {.Format = u"%X", .Args = {0x123456789}, .Expected = u"0000000023456789", .Return = 17},
      {.Format = u"%LX", .Args = {0x123456789}, .Expected = u"0000000123456789", .Return = 17},
      {.Format = u"%08x", .Args = {0xBEEF}, .Expected = u"0000BEEF", .Return = 9},
      {.Format = u"%8x", .Args = {0xBEEF}, .Expected = u"    BEEF", .Return = 9},
      {.Format = u"%-08x", .Args = {0xBEEF}, .Expected = u"BEEF", .Return = 5},
      {.Format = u"%4x", .Args = {0x12345}, .Expected = u"2345", .Return = 5},
      {.Format = u"%10lx", .Args = {0x123456789}, .Expected = u" 123456789", .Return = 11},
      {.Format = u"%*x|", .Args = {6, 0xAB}, .Expected = u"    AB|", .Return = 8},
      {.Format = u"%0*x", .Args = {4, 0xA}, .Expected = u"000A", .Return = 5},
      {.Format = u"&OFFSET=%x&WIDTH=%x", .Args = {0x1A, 4}, .Expected = u"&OFFSET=1A&WIDTH=4",
       .Return = 19},
      // Decimal: sign extension, 64-bit, separators, fill and cut.
      {.Format = u"%d", .Args = {(UINT64)-5}, .Expected = u"-5", .Return = 3},
      {.Format = u"%d %d", .Args = {0xFFFFFFFF, 0x100000007}, .Expected = u"-1 7", .Return = 5},
      {.Format = u"%ld", .Args = {0xFFFFFFFF}, .Expected = u"4294967295", .Return = 11},
      {.Format = u"%ld", .Args = {1ULL << 63}, .Expected = u"-9223372036854775808", .Return = 21},
      {.Format = u"%04d", .Args = {(UINT64)-5}, .Expected = u"  -5", .Return = 5},
      {.Format = u"%04d", .Args = {5}, .Expected = u"0005", .Return = 5},
      {.Format = u"%,d", .Args = {1234567}, .Expected = u"1,234,567", .Return = 10},
      {.Format = u"%,d", .Args = {123}, .Expected = u"123", .Return = 4},
      {.Format = u"%,d", .Args = {(UINT64)-123456}, .Expected = u"-123,456", .Return = 9},
      {.Format = u"%,ld", .Args = {0x7FFFFFFFFFFFFFFF}, .Expected = u"9,223,372,036,854,775,807",
       .Return = 26},
      {.Format = u"%4d", .Args = {123456}, .Expected = u"3456", .Return = 5},
      {.Format = u"%4d", .Args = {(UINT64)-12345}, .Expected = u"2345", .Return = 5},
      {.Format = u"%-5d|", .Args = {7}, .Expected = u"7|", .Return = 3},
      {.Format = u"%5d|", .Args = {7}, .Expected = u"    7|", .Return = 7},
      {.Format = u"%+ d", .Args = {5}, .Expected = u"5", .Return = 2},
      {.Format = u"%40d", .Args = {1}, .Expected = u"                            1", .Return = 30},
      // Strings: always left-aligned, filled to width, never cut by width.
      {.Format = u"%5s|", .Args = {P(u"ab")}, .Expected = u"ab   |", .Return = 7},
      {.Format = u"%-5S|", .Args = {P(u"ab")}, .Expected = u"ab   |", .Return = 7},
      {.Format = u"%s|", .Args = {P(u"a\nb")}, .Expected = u"a\nb|", .Return = 5},
      {.Format = u"%s", .Args = {0}, .Expected = u"<null string>", .Return = 14},
      {.Format = u"%3a", .Args = {P("abcdef")}, .Expected = u"abcdef", .Return = 7},
      {.Format = u"%15a|", .Args = {0}, .Expected = u"<null string>  |", .Return = 17},
      {.Format = u"%a", .Args = {P("\xE9")}, .Expected = u"\u00E9", .Return = 2},
      {.Format = u"%c%c", .Args = {'Z', 0x10041}, .Expected = u"ZA", .Return = 3},
      // GUIDs, times and statuses.
      {.Format = u"Formset %g", .Args = {P(&SetupGuid)},
       .Expected = u"Formset 93039971-8545-4B04-B45E-32EB8326040E", .Return = 45},
      {.Format = u"[%g]", .Args = {0}, .Expected = u"[]", .Return = 3},
      {.Format = u"%t", .Args = {P(&SampleTime)}, .Expected = u"01/02/2026  03:04", .Return = 18},
      {.Format = u"%r", .Args = {EFI_SUCCESS}, .Expected = u"Success", .Return = 8},
      {.Format = u"%r", .Args = {EFI_VOLUME_CORRUPTED}, .Expected = u"Volume Corrupt", .Return = 15},
      {.Format = u"%r", .Args = {EFI_PROTOCOL_ERROR}, .Expected = u"Protocol Error", .Return = 15},
      {.Format = u"%r", .Args = {EFI_WARN_BUFFER_TOO_SMALL}, .Expected = u"Warning Buffer Too Small",
       .Return = 25},
      {.Format = u"%r", .Args = {EFI_INCOMPATIBLE_VERSION}, .Expected = u"8000000000000019",
       .Return = 17},
      {.Format = u"%r", .Args = {5}, .Expected = u"0000000000000005", .Return = 17},
      // Literal and unknown conversions.
      {.Format = u"100%%", .Expected = u"100%", .Return = 5},
      {.Format = u"%q%5%", .Expected = u"q%", .Return = 3},
      // A format that ends inside a directive stops there.
      {.Format = u"ab%", .Expected = u"ab", .Return = 3},
      {.Format = u"ab%-08l", .Expected = u"ab", .Return = 3},
      {.Format = u"ab%*", .Args = {5}, .Expected = u"ab", .Return = 3},
      // Cut at capacity - 1 characters, nested conversions included.
      {.Format = u"abc", .Size = 4, .Expected = u"a", .Return = 2},
      {.Format = u"abc", .Size = 2, .Expected = u"", .Return = 1},
      {.Format = u"abc", .Size = 7, .Expected = u"ab", .Return = 3},
      {.Format = u"%d", .Args = {123456}, .Size = 8, .Expected = u"123", .Return = 4},
      {.Format = u"%5s|", .Args = {P(u"ab")}, .Size = 8, .Expected = u"ab ", .Return = 4},
      {.Format = u"%g", .Args = {P(&SetupGuid)}, .Size = 12, .Expected = u"93039", .Return = 6},
      {.Format = u"x%gy", .Args = {P(&SetupGuid)}, .Size = 76,
       .Expected = u"x93039971-8545-4B04-B45E-32EB8326040E", .Return = 38},
      {.Format = u"x%r", .Args = {EFI_NOT_FOUND}, .Size = 8, .Expected = u"xNo", .Return = 4},
      {.Format = u"x%r", .Args = {1ULL << 63}, .Size = 8, .Expected = u"x80", .Return = 4},
      {.Format = u"x%t", .Args = {P(&SampleTime)}, .Size = 10, .Expected = u"x01/", .Return = 5},
  };
  for (const PrintCase &C : Cases) {
    SCOPED_TRACE(Narrow(C.Format) + " size " + std::to_string(C.Size));
    // The arena is much larger than the sizes passed in, so a write past the stated size lands in
    // guard bytes and is seen.
    alignas(8) UINT8 Arena[ArenaSize];
    memset(Arena, Guard, sizeof Arena);
    CHAR16 *Buffer = (CHAR16 *)Arena;
    // All four slots are passed in every case; the format decides how many are read.
    UINTN Written = BufferPrint(Buffer, C.Size, C.Format, C.Args[0], C.Args[1], C.Args[2], C.Args[3]);
    // This has to stop the test on failure, because the lines below use Written - 1 as a length
    // and an index, and a return of 0 would wrap around.
    ASSERT_EQ(Written, C.Return);
    EXPECT_EQ(Narrow(Buffer, Written - 1), Narrow(C.Expected));
    EXPECT_EQ(Buffer[Written - 1], 0);
    // Nothing is written after the terminator, inside the buffer or past it.
    EXPECT_EQ(FirstTouched(Arena, Written * sizeof(CHAR16)), ArenaSize);
  }
}

TEST(BufferPrint, WritesNothingWithoutRoomOrInput) {
  alignas(8) UINT8 Arena[16];
  // Neither size holds even one two-byte character, so there is no place for a terminator. The
  // result 0 sets this apart from an empty text, which returns 1.
  for (UINTN Size : {0, 1}) {
    memset(Arena, Guard, sizeof Arena);
    EXPECT_EQ(BufferPrint((CHAR16 *)Arena, Size, u"abc"), 0u) << Size;
    // The end is passed explicitly because the default is the size of the larger arena used
    // elsewhere.
    EXPECT_EQ(FirstTouched(Arena, 0, sizeof Arena), sizeof Arena) << Size;
  }
  memset(Arena, Guard, sizeof Arena);
  // A missing format leaves the buffer as it was, without so much as a terminator.
  EXPECT_EQ(BufferPrint((CHAR16 *)Arena, sizeof Arena, nullptr), 0u);
  EXPECT_EQ(FirstTouched(Arena, 0, sizeof Arena), sizeof Arena);
  EXPECT_EQ(BufferPrint(nullptr, 64, u"abc"), 0u);
}

TEST(BufferPrint, EveryArgumentTakesOneSlot) {
  // Callers pass narrower values for %c and 32-bit %d/%x; each still moves
  // to the next slot and only its low bits count.
  CHAR16 Buffer[32];
  // If an argument took more or less than one slot, the ones after it would shift, and the two
  // string pointers would be read from the wrong place.
  UINTN Written = BufferPrint(Buffer, sizeof Buffer, u"%c%d%a%x%s", u'x', -7, "z", 0xAB, u"!");
  EXPECT_EQ(Narrow(Buffer), "x-7zAB!");
  EXPECT_EQ(Written, 8u);
}

// A driver's variadic wrapper around the print service.
UINTN EFIAPI PrintThrough(const PRINT_SERVICE_PROTOCOL *Service, CHAR16 *Buffer, UINTN Size,
                          const CHAR16 *Format, ...) {
  VA_LIST Marker;
  // The list starts after Format, the last named parameter, and must be ended after the call and
  // before the function returns.
  VA_START(Marker, Format);
  UINTN Written = Service->BufferPrintV(Buffer, Size, Format, Marker);
  VA_END(Marker);
  return Written;
}

TEST(PrintService, RecordCarriesTheEngine) {
  // The record holds a pointer to the engine, so a caller needs just the record to print.
  const PRINT_SERVICE_PROTOCOL Service = {BufferPrintV};
  const EFI_GUID ServiceGuid = PRINT_SERVICE_PROTOCOL_GUID;
  CHAR16 Buffer[64];
  UINTN Written = PrintThrough(&Service, Buffer, sizeof Buffer, u"%g %r", P(&ServiceGuid), EFI_NOT_FOUND);
  EXPECT_EQ(Narrow(Buffer), "DF2D868E-32FC-4CF0-8E6B-FFD95D1343D0 Not Found");
  // The GUID has 36 characters, the space one and the status text nine; the terminator makes it
  // 47.
  EXPECT_EQ(Written, 47u);
}

TEST(FormatGuidText, ReadsAGuidAtAnyAlignment) {
  // GUIDs inside IFR are byte aligned.
  alignas(8) UINT8 Bytes[1 + sizeof(EFI_GUID)];
  // The array is aligned to 8, so one byte further on is sure to be an odd address.
  memcpy(Bytes + 1, &SetupGuid, sizeof SetupGuid);
  CHAR16 Buffer[40];
  // The size is given in bytes, but the result is the 36 characters without the terminator, unlike
  // the return value of BufferPrint.
  EXPECT_EQ(FormatGuidText((const EFI_GUID *)(Bytes + 1), Buffer, sizeof Buffer), 36u);
  EXPECT_EQ(Narrow(Buffer), "93039971-8545-4B04-B45E-32EB8326040E");
}

TEST(NumberText, StaysInsideTheScratchBuffer) {
  // Each case asks for a width of 1000, far more than the scratch buffer holds, and the filled
  // results stop at 29 characters. For ~0 that is 13 zeros before 16 digits. The largest negative
  // number takes 26 characters with its sign and six separators, which leaves three spaces. Left
  // justification ignores the width, so "12" stays as it is.
  struct {
    bool Hex;
    UINT64 Value;
    UINTN Flags;
    const char *Expected;
  } Cases[] = {
      {true, ~0ULL, FB_PRINT_ZERO_PAD, "0000000000000FFFFFFFFFFFFFFFF"},
      {true, 0, 0, "                            0"},
      {false, 1ULL << 63, FB_PRINT_THOUSANDS, "   -9,223,372,036,854,775,808"},
      {false, 12, FB_PRINT_ZERO_PAD, "00000000000000000000000000012"},
      {false, 12, FB_PRINT_LEFT_JUSTIFY, "12"},
  };
  for (const auto &C : Cases) {
    // The four extra characters hold guard bytes, so a write just past the scratch length is seen
    // and does no harm to the stack.
    CHAR16 Scratch[FB_PRINT_SCRATCH_LENGTH + 4];
    memset(Scratch, Guard, sizeof Scratch);
    UINTN Length = C.Hex ? HexToText(Scratch, C.Value, C.Flags, 1000)
                         : DecimalToText(Scratch, (INT64)C.Value, C.Flags, 1000);
    EXPECT_EQ(Narrow(Scratch, Length), C.Expected);
    EXPECT_EQ(Scratch[Length], 0);
    // The terminator takes one more character, so the check starts at Length + 1, counted in
    // bytes.
    EXPECT_EQ(FirstTouched((const UINT8 *)Scratch, (Length + 1) * sizeof(CHAR16), sizeof Scratch),
              sizeof Scratch)
        << C.Expected;
  }
}

TEST(ValueToText, ConvertsUnderItsFlags) {
  // The rules differ from those of the print directives. A value too long for its width keeps its
  // first digits, so 12345 at width 3 gives 123, where %4d keeps the last ones. Zero fill also
  // works for negative numbers: -5 at width 4 gives -005, where %04d fills with spaces.
  // Hexadecimal works on all 64 bits, so -1 gives sixteen digits. The magnitude of INT64_MIN does
  // not fit into INT64, so the converter can't rely on plain negation.
  struct {
    UINTN Flags;
    INT64 Value;
    UINTN Width;
    const char *Expected;
  } Cases[] = {
      {FB_PRINT_HEX | FB_PRINT_ZERO_PAD, 0x0A, 2, "0A"},
      {FB_PRINT_HEX | FB_PRINT_ZERO_PAD, 0, 2, "00"},
      {FB_PRINT_HEX, -1, 0, "FFFFFFFFFFFFFFFF"},
      {0, 1234567, 0, "1234567"},
      {FB_PRINT_THOUSANDS, 1234567, 0, "1,234,567"},
      {FB_PRINT_THOUSANDS, -123456, 0, "-123,456"},
      {FB_PRINT_THOUSANDS | FB_PRINT_ZERO_PAD, 12, 6, "12"},  // zero fill dropped
      {FB_PRINT_ZERO_PAD, 5, 0, "5"},                        // width 0: no zero fill
      {FB_PRINT_ZERO_PAD, -5, 4, "-005"},                    // the sign uses one of the four
      {0, 12345, 3, "123"},                                   // stops at width
      {0, INT64_MIN, 0, "-9223372036854775808"},
  };
  for (const auto &C : Cases) {
    CHAR16 Buffer[40];
    UINTN Count = ValueToText(Buffer, C.Flags, C.Value, C.Width);
    EXPECT_EQ(Narrow(Buffer, Count), C.Expected);
    // Count leaves the terminator out, so it is also the terminator's index.
    EXPECT_EQ(Buffer[Count], 0) << C.Expected;
  }
}

TEST(ValueToText, WritesBufferBytesAsTheEvaluatorDoes) {
  // Two digits per byte, each call's terminator overwritten by the next.
  const UINT8 Bytes[] = {0x00, 0x1F, 0xA0, 0xFF};
  alignas(8) UINT8 Arena[ArenaSize];
  memset(Arena, Guard, sizeof Arena);
  CHAR16 *Text = (CHAR16 *)Arena;
  for (size_t Index = 0; Index < sizeof Bytes; Index++) {
    // Each byte takes two characters, so the calls start at 0, 2, 4 and 6. The fixed width
    // matters: without zero fill, 0x00 would give one digit and leave the terminator in the middle
    // of the text.
    EXPECT_EQ(ValueToText(Text + 2 * Index, FB_PRINT_HEX | FB_PRINT_ZERO_PAD, Bytes[Index], 2), 2u);
  }
  EXPECT_EQ(Narrow(Text), "001FA0FF");
  // Four bytes give eight characters and one last terminator, 18 bytes in all; from there on the
  // guard must be intact.
  EXPECT_EQ(FirstTouched(Arena, (2 * sizeof Bytes + 1) * sizeof(CHAR16)), ArenaSize);
}

}  // namespace
