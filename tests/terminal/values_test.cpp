// The terminal engine's value rules on hand-built statements: numbers by
// size and display flags, date and time fields, ordered lists and string
// limits held to their buffers, and wrapping of help texts.
#include <gtest/gtest.h>

#include <string>

#include "display/terminal_internal.h"

namespace {

FB_STATEMENT Numeric(UINT8 Flags, UINT64 Min, UINT64 Max, UINT64 Step = 0) {
  FB_STATEMENT S{};
  S.OpCode = EFI_IFR_NUMERIC_OP;
  S.Flags = Flags;
  S.MinValue = Min;
  S.MaxValue = Max;
  S.Step = Step;
  return S;
}

std::u16string Format(const FB_STATEMENT &S, UINT64 Value) {
  CHAR16 Buffer[32];
  TeFormatNumber(&S, Value, Buffer, 32);
  return std::u16string(Buffer);
}

TEST(TerminalValues, NumbersByDisplayFlagsAndSize) {
  const UINT8 U8 = EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC;
  const UINT8 S16 = EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_INT_DEC;
  const UINT8 H32 = EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_HEX;
  const UINT8 U64 = EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_UINT_DEC;
  struct Case {
    UINT8 Flags;
    const char16_t *Typed;
    bool Parses;
    UINT64 Value;
    const char16_t *Shown;  // how the parsed value is shown again
  };
  const Case Cases[] = {
      {U8, u"255", true, 255, u"255"},
      {U8, u"256", false, 0, nullptr},  // does not fit one byte
      {U8, u"-1", false, 0, nullptr},   // no sign on unsigned numbers
      {U8, u" 7 ", true, 7, u"7"},
      {U8, u"", false, 0, nullptr},
      {S16, u"-32768", true, 0x8000, u"-32768"},
      {S16, u"-32769", false, 0, nullptr},
      {S16, u"32767", true, 0x7FFF, u"32767"},
      {S16, u"32768", false, 0, nullptr},
      {H32, u"0x1f", true, 0x1F, u"0x1F"},
      {H32, u"DEADBEEF", true, 0xDEADBEEF, u"0xDEADBEEF"},
      {H32, u"100000000", false, 0, nullptr},
      {H32, u"12g", false, 0, nullptr},
      {U64, u"18446744073709551615", true, ~0ULL, u"18446744073709551615"},
      {U64, u"18446744073709551616", false, 0, nullptr},  // past 64 bits
  };
  for (const Case &C : Cases) {
    FB_STATEMENT S = Numeric(C.Flags, 0, ~0ULL);
    UINT64 Value = 0;
    std::string Label(C.Typed, C.Typed + std::char_traits<char16_t>::length(C.Typed));
    ASSERT_EQ(TeParseNumber(&S, C.Typed, &Value) != 0, C.Parses) << Label;
    if (C.Parses) {
      EXPECT_EQ(Value, C.Value) << Label;
      EXPECT_EQ(Format(S, Value), C.Shown) << Label;
    }
  }
}

TEST(TerminalValues, RangeAndStepsStayWithinTheQuestionsBounds) {
  FB_STATEMENT U = Numeric(EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC, 10, 60, 7);
  EXPECT_FALSE(TeNumberInRange(&U, 9));
  EXPECT_TRUE(TeNumberInRange(&U, 10));
  EXPECT_TRUE(TeNumberInRange(&U, 60));
  EXPECT_FALSE(TeNumberInRange(&U, 61));
  EXPECT_EQ(TeStepNumber(&U, 10, TRUE), 17u);
  EXPECT_EQ(TeStepNumber(&U, 55, TRUE), 60u);  // held at the maximum
  EXPECT_EQ(TeStepNumber(&U, 12, FALSE), 10u);
  EXPECT_EQ(TeStepNumber(&U, 3, FALSE), 10u);  // a value below the range comes into it

  // Signed ranges compare as signed: -5 .. 5 held in a byte.
  FB_STATEMENT S = Numeric(EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_INT_DEC, 0xFB, 5);
  EXPECT_TRUE(TeNumberInRange(&S, 0xFB));
  EXPECT_TRUE(TeNumberInRange(&S, 0));
  EXPECT_FALSE(TeNumberInRange(&S, 0xFA));
  EXPECT_FALSE(TeNumberInRange(&S, 6));
  EXPECT_EQ(TeStepNumber(&S, 0xFB, FALSE), 0xFBu);
  EXPECT_EQ(TeStepNumber(&S, 0xFF, TRUE), 0u);
  EXPECT_EQ(TeStepNumber(&S, 5, TRUE), 5u);

  // Step 0 means 1; the top of a 64-bit range does not wrap.
  FB_STATEMENT W = Numeric(EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_UINT_HEX, 0, ~0ULL);
  EXPECT_EQ(TeStepNumber(&W, ~0ULL, TRUE), ~0ULL);
  EXPECT_EQ(TeStepNumber(&W, 0, FALSE), 0u);
  EXPECT_EQ(TeStepNumber(&W, 4, TRUE), 5u);
}

TEST(TerminalValues, DateFieldsFollowTheCalendarAndSuppression) {
  FB_STATEMENT D{};
  D.OpCode = EFI_IFR_DATE_OP;
  D.EditValue.Type = EFI_IFR_TYPE_DATE;
  D.EditValue.Value.date = {2024, 1, 31};
  CHAR16 Text[32];
  UINTN Columns[3];
  TeFormatDateTime(&D, Text, 32, Columns);
  EXPECT_EQ(std::u16string(Text), u"01/31/2024");
  EXPECT_EQ(Columns[2], 6u);
  // February of a leap year pulls day 31 back to 29; of another year, to 28.
  ASSERT_TRUE(TeSetField(&D, 0, 2));
  EXPECT_EQ(D.EditValue.Value.date.Day, 29);
  ASSERT_TRUE(TeSetField(&D, 2, 2023));
  EXPECT_EQ(D.EditValue.Value.date.Day, 28);
  EXPECT_FALSE(TeSetField(&D, 1, 29));  // no 29 February 2023
  EXPECT_FALSE(TeSetField(&D, 0, 13));
  EXPECT_FALSE(TeSetField(&D, 2, 1899));
  TeStepField(&D, 1, TRUE);  // day 28 -> wraps to 1
  EXPECT_EQ(D.EditValue.Value.date.Day, 1);
  TeStepField(&D, 0, FALSE);  // month 2 -> 1
  EXPECT_EQ(D.EditValue.Value.date.Month, 1);

  FB_STATEMENT T{};
  T.OpCode = EFI_IFR_TIME_OP;
  T.Flags = QF_TIME_SECOND_SUPPRESS;
  T.EditValue.Value.time = {23, 59, 0};
  TeFormatDateTime(&T, Text, 32, nullptr);
  EXPECT_EQ(std::u16string(Text), u"23:59");
  EXPECT_FALSE(TeFieldShown(&T, 2));
  TeStepField(&T, 0, TRUE);
  EXPECT_EQ(T.EditValue.Value.time.Hour, 0);
  EXPECT_FALSE(TeSetField(&T, 1, 60));
}

TEST(TerminalValues, OrderedListsAndStringsStayInsideTheirBuffers) {
  UINT8 Buffer[6] = {3, 1, 2, 5, 4, 0};
  FB_STATEMENT L{};
  L.OpCode = EFI_IFR_ORDERED_LIST_OP;
  L.ElementType = EFI_IFR_TYPE_NUM_SIZE_16;
  L.MaxContainers = 10;  // more than the 6-byte buffer holds
  L.ValueBufferSize = sizeof Buffer;
  EXPECT_EQ(TeListCount(&L, Buffer), 3u);
  EXPECT_EQ(TeListGet(&L, Buffer, 1), 0x0502u);
  ASSERT_TRUE(TeListMove(&L, Buffer, 0, FALSE));
  EXPECT_EQ(TeListGet(&L, Buffer, 0), 0x0502u);
  EXPECT_EQ(TeListGet(&L, Buffer, 1), 0x0103u);
  EXPECT_FALSE(TeListMove(&L, Buffer, 0, TRUE));
  EXPECT_FALSE(TeListMove(&L, Buffer, 2, FALSE));
  L.ElementType = EFI_IFR_TYPE_STRING;  // no element width: nothing to show
  EXPECT_EQ(TeListCount(&L, Buffer), 0u);

  CHAR16 Text[5] = {};
  FB_STATEMENT S{};
  S.OpCode = EFI_IFR_STRING_OP;
  S.EditBuffer = (UINT8 *)Text;
  S.ValueBufferSize = sizeof Text;
  S.MaxValue = 20;  // more than the buffer holds with its terminator
  EXPECT_EQ(TeStringLimit(&S), 4u);
  S.MaxValue = 3;
  EXPECT_EQ(TeStringLimit(&S), 3u);
  S.ValueBufferSize = 2;  // no room for a character and a terminator
  EXPECT_EQ(TeStringLimit(&S), 0u);
}

TEST(TerminalValues, PasswordShowsWhetherOneIsInstalled) {
  // With a storage the stored text tells; without one only what this run set.
  FB_STORAGE Storage{};
  CHAR16 Stored[8] = {u'k', u'e', u'y'};
  FB_STATEMENT S{};
  S.OpCode = EFI_IFR_PASSWORD_OP;
  S.QuestionId = 0x42;
  S.Storage = &Storage;
  S.EditBuffer = (UINT8 *)Stored;
  S.ValueBufferSize = sizeof Stored;
  BOOLEAN Known = FALSE;
  EXPECT_TRUE(TePasswordInstalled(&S, &Known));
  EXPECT_TRUE(Known);
  Stored[0] = 0;
  EXPECT_FALSE(TePasswordInstalled(&S, &Known));
  EXPECT_TRUE(Known);
  S.Storage = nullptr;
  EXPECT_FALSE(TePasswordInstalled(&S, &Known));
  EXPECT_FALSE(Known);
  TeRememberPassword(&S, TRUE);
  EXPECT_TRUE(TePasswordInstalled(&S, &Known));
  EXPECT_TRUE(Known);
  TeRememberPassword(&S, FALSE);  // cleared again: the same entry
  EXPECT_FALSE(TePasswordInstalled(&S, &Known));
  EXPECT_TRUE(Known);
  EXPECT_EQ(gTe.PasswordCount, 1u);
}

TEST(TerminalValues, CharactersTakeTheirEastAsianWidth) {
  struct Case {
    CHAR16 Char;
    UINTN Width;
  };
  const Case Cases[] = {
      {u'A', 1},      {0x00E9, 1}, {0x2500, 1},  // Latin, box drawing
      {0x3042, 2},    {0x4E2D, 2}, {0xAC00, 2},  // kana, ideograph, Hangul
      {0xFF21, 2},    {0xFF61, 1},               // full-width A, half-width katakana
      {0xFFF0, 0},    {0xFFF1, 0},               // the narrow and wide markers
  };
  for (const Case &C : Cases) EXPECT_EQ(TeCharWidth(C.Char), C.Width) << std::hex << (unsigned)C.Char;
  EXPECT_EQ(TeTextWidth(u"\uFFF1AB\uFFF0C\u6F22", TE_WHOLE_TEXT), 7u);
  EXPECT_EQ(TeTextWidth(u"\u6F22\u5B57abc", 3), 5u);
}

TEST(TerminalValues, HelpTextWrapsAtSpacesAndLineBreaks) {
  struct Case {
    const char16_t *Text;
    UINTN Width;
    std::vector<std::u16string> Lines;
  };
  const Case Cases[] = {
      {u"Seconds to wait for a key", 10, {u"Seconds to", u"wait for a", u"key"}},
      {u"Supercalifragilistic", 8, {u"Supercal", u"ifragili", u"stic"}},
      {u"one\r\ntwo\nthree", 20, {u"one", u"two", u"three"}},
      {u"a\n\nb", 20, {u"a", u"", u"b"}},
      {u"", 5, {}},
      // Widths are screen columns: wide characters take two, and a text of
      // them breaks between any two.
      {u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8", 6,
       {u"\u65E5\u672C\u8A9E", u"\u306E\u30C6\u30AD", u"\u30B9\u30C8"}},
      {u"Boot \u8D77\u52D5\u9806\u5E8F", 8, {u"Boot \u8D77", u"\u52D5\u9806\u5E8F"}},
      // After the wide marker every character takes two columns; the
      // markers take none.
      {u"\uFFF1AB\uFFF0CD", 4, {u"\uFFF1AB\uFFF0", u"CD"}},
  };
  for (const Case &C : Cases) {
    std::vector<std::u16string> Got;
    const CHAR16 *Line = C.Text;
    while (Line != nullptr && Line[0] != 0) {
      const CHAR16 *Next = nullptr;
      UINTN Length = TeWrapLine(Line, C.Width, &Next);
      Got.emplace_back(Line, Length);
      Line = Next;
    }
    EXPECT_EQ(Got, C.Lines);
    EXPECT_EQ(TeWrapCount(C.Text, C.Width), C.Lines.size());
  }
}

}  // namespace
