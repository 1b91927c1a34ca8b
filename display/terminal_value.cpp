// What the engine reads from statements: whether they are shown and can be
// chosen, and their values as text, with the number, date, time, option
// and ordered-list rules of the editors.
#include "display/terminal_internal.h"

namespace {

// Shifting a 64-bit value by 64 is undefined, so eight bytes get the full mask directly. Size 2
// gives 0xFFFF.
UINT64 SizeMask(UINTN Size) { return Size >= 8 ? ~0ULL : ((1ULL << (Size * 8)) - 1); }

// Flipping the sign bit and subtracting it again copies it into all higher bits. With Size 1, 0xFE
// becomes 0x7E, minus 0x80 is -2; 0x05 becomes 0x85 and returns to 5. Bits above Size are masked
// off first, so callers may pass unmasked values.
INT64 SignExtend(UINT64 Value, UINTN Size) {
  if (Size >= 8) {
    return (INT64)Value;
  }
  UINT64 Sign = 1ULL << (Size * 8 - 1);
  Value &= SizeMask(Size);
  return (INT64)((Value ^ Sign) - Sign);
}

// Works byte by byte from the highest one, so Bytes needs no alignment: 34 12 gives 0x1234. A
// Width of 0 reads nothing and gives 0, which TeValueNumber relies on for types without a number.
UINT64 ReadLittle(const UINT8 *Bytes, UINTN Width) {
  UINT64 Value = 0;
  for (UINTN Index = Width; Index > 0; Index--) {
    Value = (Value << 8) | Bytes[Index - 1];
  }
  return Value;
}

// Bits of Value above Width are dropped, and bytes beyond Width keep their content, so one date
// field can be written without disturbing its neighbours.
VOID WriteLittle(UINT8 *Bytes, UINTN Width, UINT64 Value) {
  for (UINTN Index = 0; Index < Width; Index++) {
    Bytes[Index] = (UINT8)(Value >> (8 * Index));
  }
}

// Appends the decimal digits of Value; Buffer has room for BufferChars.
VOID AppendDecimal(CHAR16 *Buffer, UINTN BufferChars, UINTN *Length, UINT64 Value, UINTN MinDigits) {
  // The largest 64-bit value has 20 decimal digits, hence the limit of 20 in both loops. Digits
  // are collected lowest first.
  CHAR16 Digits[21];
  UINTN Count = 0;
  do {
    Digits[Count++] = (CHAR16)(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0 && Count < 20);
  // Pads with leading zeros: Value 5 with MinDigits 2 comes out as "05". A longer number is not
  // shortened.
  while (Count < MinDigits && Count < 20) {
    Digits[Count++] = u'0';
  }
  // Copies backwards to put the highest digit first. One place stays reserved for the terminator,
  // so a full buffer loses the low digits.
  while (Count > 0 && *Length + 1 < BufferChars) {
    Buffer[(*Length)++] = Digits[--Count];
  }
  Buffer[*Length] = 0;
}

// Drops the character when only the terminator's place is left. BufferChars must not be 0, because
// the terminator is written in either case.
VOID AppendChar(CHAR16 *Buffer, UINTN BufferChars, UINTN *Length, CHAR16 Char) {
  if (*Length + 1 < BufferChars) {
    Buffer[(*Length)++] = Char;
  }
  Buffer[*Length] = 0;
}

// The field helpers below treat every statement that is not a date as a time.
BOOLEAN IsDate(const FB_STATEMENT *Statement) { return Statement->OpCode == EFI_IFR_DATE_OP; }

// Ranges of the date and time fields, in shown order.
VOID FieldRange(const FB_STATEMENT *Statement, UINTN Field, UINTN *Low, UINTN *High) {
  if (IsDate(Statement)) {
    // The highest day depends on the year and month held at this moment, so the range must be
    // fetched anew after either changes: 29 for February 2024, 28 for February 2023.
    const UINT8 *Bytes = Statement->EditValue.Value.Bytes;
    UINT16 Year = (UINT16)ReadLittle(Bytes, 2);
    UINT8 Month = Bytes[2];
    static const UINTN DateLow[3] = {1, 1, 1900};
    static const UINTN DateHigh[3] = {12, 31, 9999};
    *Low = DateLow[Field];
    *High = Field == 1 ? TeDaysInMonth(Year, Month) : DateHigh[Field];
  } else {
    static const UINTN TimeHigh[3] = {23, 59, 59};
    *Low = 0;
    *High = TimeHigh[Field];
  }
}

// Where a field sits in the value bytes, and how wide it is.
VOID FieldPlace(const FB_STATEMENT *Statement, UINTN Field, UINTN *Offset, UINTN *Width) {
  if (IsDate(Statement)) {
    // Fields are numbered as shown, but the value starts with the year: 15 March 2024 is stored as
    // E8 07 03 0F, so the month is at offset 2.
    static const UINTN DateOffset[3] = {2, 3, 0};  // month, day, year
    *Offset = DateOffset[Field];
    *Width = Field == 2 ? 2 : 1;
  } else {
    *Offset = Field;  // hour, minute, second
    *Width = 1;
  }
}

// Statements outside this list can't be selected, and the read-only flag is ignored for them.
BOOLEAN IsQuestionOpCode(UINT8 OpCode) {
  switch (OpCode) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_RESET_BUTTON_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      return TRUE;
    default:
      return FALSE;
  }
}

// Room for two brackets and the terminator, which the zeroed pool supplies. Inner stays with the
// caller, who also has to free the result; nullptr means the allocation failed.
CHAR16 *Bracketed(const CHAR16 *Inner) {
  UINTN Length = StrLen(Inner);
  CHAR16 *Text = (CHAR16 *)AllocateZeroPool((Length + 3) * sizeof(CHAR16));
  if (Text != nullptr) {
    Text[0] = u'[';
    CopyMem(Text + 1, Inner, Length * sizeof(CHAR16));
    Text[Length + 1] = u']';
  }
  return Text;
}

}  // namespace

// Only looks at the result already stored in the expression and evaluates nothing. A missing
// expression or a result that is not boolean counts as false, so such a condition neither hides
// nor dims a statement.
BOOLEAN TeExpressionTrue(const FB_EXPRESSION *Expression) {
  return (Expression != nullptr && Expression->Result.Type == EFI_IFR_TYPE_BOOLEAN &&
          Expression->Result.Value.b != 0)
             ? TRUE
             : FALSE;
}

BOOLEAN TeStatementHidden(const FB_STATEMENT *Statement) {
  // A disabled question is as good as absent: it is not shown at all.
  return (TeExpressionTrue(Statement->SuppressExpr) || TeExpressionTrue(Statement->DisableExpr)) ? TRUE
                                                                                                 : FALSE;
}

// The gray-out condition applies to any statement, the read-only flag only to questions.
BOOLEAN TeStatementDimmed(const FB_STATEMENT *Statement) {
  // Read-only questions are shown like grayed-out ones: to be looked at.
  return (TeExpressionTrue(Statement->GrayOutExpr) ||
          (IsQuestionOpCode(Statement->OpCode) && (Statement->HeaderFlags & EFI_IFR_FLAG_READ_ONLY) != 0))
             ? TRUE
             : FALSE;
}

BOOLEAN TeStatementSelectable(const FB_STATEMENT *Statement) {
  return (IsQuestionOpCode(Statement->OpCode) && !TeStatementHidden(Statement) &&
          !TeStatementDimmed(Statement))
             ? TRUE
             : FALSE;
}

// Stricter than TeStatementSelectable: a computed question can still be selected, but not changed.
BOOLEAN TeStatementEditable(const FB_STATEMENT *Statement) {
  // A value computed by an expression is only shown.
  return (TeStatementSelectable(Statement) && Statement->ValueExpr == nullptr) ? TRUE : FALSE;
}

// Tells whether stepping makes sense for this question. Strings, passwords and ordered lists are
// editable yet have no next value, so they end in the default case.
BOOLEAN TeStatementSteps(const FB_STATEMENT *Statement) {
  if (!TeStatementEditable(Statement)) {
    return FALSE;
  }
  switch (Statement->OpCode) {
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
      return TRUE;
    case EFI_IFR_NUMERIC_OP:
      // With equal limits there is no other value to step to.
      return Statement->MinValue != Statement->MaxValue ? TRUE : FALSE;
    case EFI_IFR_ONE_OF_OP: {
      // Another option to step to, or a value no option names.
      UINTN Shown = 0;
      FB_FOR_EACH(FB_OPTION, Option, &Statement->OptionList, OptionLink) {
        if (TeOptionShown(Option)) {
          Shown++;
        }
      }
      // With a single shown option, a step helps only while the value is something else: if only
      // option 1 is shown and the value is 7, stepping can still lead to 1.
      return (Shown > 1 ||
              (Shown == 1 && TeFindOption(Statement, TeValueNumber(&Statement->EditValue)) == nullptr))
                 ? TRUE
                 : FALSE;
    }
    default:
      return FALSE;
  }
}

// ---------------------------------------------------------------------------
// Numbers.

UINTN TeNumberSize(const FB_STATEMENT *Statement) {
  // The size bits hold an exponent: 0, 1, 2 and 3 stand for 1, 2, 4 and 8 bytes.
  return (UINTN)1 << (Statement->Flags & EFI_IFR_NUMERIC_SIZE);
}

// Signedness comes from the display mode alone, so a hexadecimal question is always unsigned.
BOOLEAN TeNumberSigned(const FB_STATEMENT *Statement) {
  return (Statement->Flags & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_INT_DEC ? TRUE : FALSE;
}

BOOLEAN TeNumberHex(const FB_STATEMENT *Statement) {
  return (Statement->Flags & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_UINT_HEX ? TRUE : FALSE;
}

// Returns the raw bits without extending the sign: -2 in a one-byte question comes back as 0xFE.
// Use SignExtend before comparing such values.
UINT64 TeNumberValue(const FB_STATEMENT *Statement) {
  return ReadLittle(Statement->EditValue.Value.Bytes, TeNumberSize(Statement));
}

// Stores Value cut to the question's size, without checking it against the limits; TeNumberInRange
// does that.
VOID TeSetNumberValue(FB_STATEMENT *Statement, UINT64 Value) {
  UINTN Size = TeNumberSize(Statement);
  static const UINT8 Types[4] = {EFI_IFR_TYPE_NUM_SIZE_8, EFI_IFR_TYPE_NUM_SIZE_16,
                                 EFI_IFR_TYPE_NUM_SIZE_32, EFI_IFR_TYPE_NUM_SIZE_64};
  // Clears all eight bytes so that nothing of a wider earlier value remains above the new one.
  ZeroMem(Statement->EditValue.Value.Bytes, 8);
  WriteLittle(Statement->EditValue.Value.Bytes, Size, Value);
  // The type must match the written width, because TeValueNumber takes its width from the type and
  // not from the flags.
  Statement->EditValue.Type = Types[Statement->Flags & EFI_IFR_NUMERIC_SIZE];
}

// Writes "0x" and upper-case digits for hexadecimal questions, otherwise decimal with a minus sign
// where needed. Text that does not fit is cut but stays terminated.
VOID TeFormatNumber(const FB_STATEMENT *Statement, UINT64 Value, CHAR16 *Buffer, UINTN BufferChars) {
  UINTN Size = TeNumberSize(Statement);
  UINTN Length = 0;
  if (BufferChars == 0) {
    return;
  }
  Buffer[0] = 0;
  Value &= SizeMask(Size);
  if (TeNumberHex(Statement)) {
    AppendChar(Buffer, BufferChars, &Length, u'0');
    AppendChar(Buffer, BufferChars, &Length, u'x');
    BOOLEAN Started = FALSE;
    // Walks from the top digit down and skips leading zeros. The last digit is written regardless,
    // so 0 shows as "0x0".
    for (INTN Shift = 60; Shift >= 0; Shift -= 4) {
      UINTN Digit = (UINTN)(Value >> Shift) & 0xF;
      if (Digit != 0 || Started || Shift == 0) {
        Started = TRUE;
        AppendChar(Buffer, BufferChars, &Length, (CHAR16)(Digit < 10 ? u'0' + Digit : u'A' + Digit - 10));
      }
    }
    return;
  }
  if (TeNumberSigned(Statement)) {
    INT64 Signed = SignExtend(Value, Size);
    if (Signed < 0) {
      AppendChar(Buffer, BufferChars, &Length, u'-');
      // Negating as unsigned also works for the most negative 64-bit value, whose magnitude does
      // not fit INT64.
      AppendDecimal(Buffer, BufferChars, &Length, 0 - (UINT64)Signed, 1);
      return;
    }
  }
  AppendDecimal(Buffer, BufferChars, &Length, Value, 1);
}

// Accepts spaces around the number, an optional "0x" in hexadecimal questions and a minus sign in
// signed ones. Value is written only on success. Only the question's width is checked here; its
// minimum and maximum are left to TeNumberInRange.
BOOLEAN TeParseNumber(const FB_STATEMENT *Statement, const CHAR16 *Text, UINT64 *Value) {
  UINTN Size = TeNumberSize(Statement);
  while (*Text == u' ') {
    Text++;
  }
  BOOLEAN Negative = FALSE;
  UINT64 Base = TeNumberHex(Statement) ? 16 : 10;
  // The prefix does not count as a digit, so "0x" alone fails the check for Digits below.
  if (Base == 16 && Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X')) {
    Text += 2;
  } else if (Base == 10 && TeNumberSigned(Statement) && *Text == u'-') {
    Negative = TRUE;
    Text++;
  }
  UINT64 Result = 0;
  UINTN Digits = 0;
  for (; *Text != 0 && *Text != u' '; Text++, Digits++) {
    UINT64 Digit;
    CHAR16 Char = *Text;
    if (Char >= u'0' && Char <= u'9') {
      Digit = Char - u'0';
    } else if (Base == 16 && Char >= u'a' && Char <= u'f') {
      Digit = Char - u'a' + 10;
    } else if (Base == 16 && Char >= u'A' && Char <= u'F') {
      Digit = Char - u'A' + 10;
    } else {
      return FALSE;
    }
    // Tested before multiplying, since the product could wrap unnoticed. In base 10,
    // 1844674407370955161 may still take a final 5, but not a 6.
    if (Result > (~0ULL - Digit) / Base) {
      return FALSE;  // does not fit 64 bits
    }
    Result = Result * Base + Digit;
  }
  while (*Text == u' ') {
    Text++;
  }
  // The digit loop stops at the first space. If anything but spaces follows, as in "1 2", the text
  // is refused.
  if (Digits == 0 || *Text != 0) {
    return FALSE;
  }
  if (TeNumberSigned(Statement)) {
    UINT64 Limit = 1ULL << (Size * 8 - 1);  // magnitude of the most negative value
    // The negative side reaches one further: in one byte the limit is 128, so "-128" is accepted
    // and stored as 0x80, while "128" is refused.
    if (Negative ? Result > Limit : Result >= Limit) {
      return FALSE;
    }
    *Value = (Negative ? 0 - Result : Result) & SizeMask(Size);
    return TRUE;
  }
  if (Result > SizeMask(Size)) {
    return FALSE;
  }
  *Value = Result;
  return TRUE;
}

// For signed questions the limits are raw bits too and get extended like the value. With one-byte
// limits 0xF6 (-10) and 0x0A, 0xFE passes as -2, though as an unsigned number it would exceed the
// maximum.
BOOLEAN TeNumberInRange(const FB_STATEMENT *Statement, UINT64 Value) {
  UINTN Size = TeNumberSize(Statement);
  if (TeNumberSigned(Statement)) {
    INT64 Signed = SignExtend(Value, Size);
    return (Signed >= SignExtend(Statement->MinValue, Size) &&
            Signed <= SignExtend(Statement->MaxValue, Size))
               ? TRUE
               : FALSE;
  }
  Value &= SizeMask(Size);
  return (Value >= Statement->MinValue && Value <= Statement->MaxValue) ? TRUE : FALSE;
}

// Moves by the question's step and stops at the limits instead of wrapping as TeStepField does.
// From 8 with a step of 5 and a maximum of 10, going up gives 10. A step of 0 counts as 1.
UINT64 TeStepNumber(const FB_STATEMENT *Statement, UINT64 Value, BOOLEAN Up) {
  UINTN Size = TeNumberSize(Statement);
  UINT64 Step = Statement->Step != 0 ? Statement->Step : 1;
  if (TeNumberSigned(Statement)) {
    INT64 Current = SignExtend(Value, Size);
    INT64 Low = SignExtend(Statement->MinValue, Size);
    INT64 High = SignExtend(Statement->MaxValue, Size);
    INT64 Next;
    if (Up) {
      Next = (Current >= High || (UINT64)(High - Current) < Step) ? High : Current + (INT64)Step;
    } else {
      Next = (Current <= Low || (UINT64)(Current - Low) < Step) ? Low : Current - (INT64)Step;
    }
    return (UINT64)Next & SizeMask(Size);
  }
  UINT64 Current = Value & SizeMask(Size);
  UINT64 Low = Statement->MinValue;
  UINT64 High = Statement->MaxValue;
  if (Up) {
    // Compares the distance left with the step, because Current + Step could wrap past 64 bits.
    // The first test keeps the subtraction from going below zero.
    return (Current >= High || High - Current < Step) ? High : Current + Step;
  }
  return (Current <= Low || Current - Low < Step) ? Low : Current - Step;
}

// ---------------------------------------------------------------------------
// Dates and times.

UINTN TeDaysInMonth(UINT16 Year, UINT8 Month) {
  static const UINT8 Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Keeps the table index valid. A month that is not set yet allows every day up to 31.
  if (Month < 1 || Month > 12) {
    return 31;
  }
  // Century years are leap years only when divisible by 400: 2000 and 2024 are, 1900 is not.
  BOOLEAN Leap = ((Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0) ? TRUE : FALSE;
  return (Month == 2 && Leap) ? 29 : Days[Month - 1];
}

// The flags name what to suppress, so a field is shown when its bit is clear. Field numbers past
// the third count as hidden.
BOOLEAN TeFieldShown(const FB_STATEMENT *Statement, UINTN Field) {
  if (Field >= 3) {
    return FALSE;
  }
  UINT8 Flag;
  if (IsDate(Statement)) {
    static const UINT8 DateFlags[3] = {EFI_QF_DATE_MONTH_SUPPRESS, EFI_QF_DATE_DAY_SUPPRESS,
                                       EFI_QF_DATE_YEAR_SUPPRESS};
    Flag = DateFlags[Field];
  } else {
    static const UINT8 TimeFlags[3] = {QF_TIME_HOUR_SUPPRESS, QF_TIME_MINUTE_SUPPRESS,
                                       QF_TIME_SECOND_SUPPRESS};
    Flag = TimeFlags[Field];
  }
  return (Statement->Flags & Flag) == 0 ? TRUE : FALSE;
}

// Field must be below 3, as the offset table is not guarded here. Suppressed fields can be read as
// well.
UINTN TeFieldValue(const FB_STATEMENT *Statement, UINTN Field) {
  UINTN Offset, Width;
  FieldPlace(Statement, Field, &Offset, &Width);
  return (UINTN)ReadLittle(Statement->EditValue.Value.Bytes + Offset, Width);
}

// Refuses an unknown field or a value outside its range and then leaves the statement unchanged.
BOOLEAN TeSetField(FB_STATEMENT *Statement, UINTN Field, UINTN Value) {
  if (Field >= 3) {
    return FALSE;
  }
  UINTN Low, High;
  FieldRange(Statement, Field, &Low, &High);
  if (Value < Low || Value > High) {
    return FALSE;
  }
  UINTN Offset, Width;
  FieldPlace(Statement, Field, &Offset, &Width);
  UINT8 *Bytes = Statement->EditValue.Value.Bytes;
  WriteLittle(Bytes + Offset, Width, Value);
  if (IsDate(Statement)) {
    // A shorter month (or a year without 29 February) pulls the day back.
    UINTN Days = TeDaysInMonth((UINT16)ReadLittle(Bytes, 2), Bytes[2]);
    // Must follow the write, so that the day is measured against the new month and year: 31
    // January 2023 moved to February becomes 28 February.
    if (Bytes[3] > Days) {
      Bytes[3] = (UINT8)Days;
    }
  }
  return TRUE;
}

// Wraps within the field and carries nothing over: minute 59 goes up to 0 and the hour stays the
// same.
VOID TeStepField(FB_STATEMENT *Statement, UINTN Field, BOOLEAN Up) {
  if (Field >= 3) {
    return;
  }
  UINTN Low, High;
  FieldRange(Statement, Field, &Low, &High);
  UINTN Value = TeFieldValue(Statement, Field);
  // A value outside the range, such as month 0, has no sensible neighbour and starts again at the
  // low end in both directions.
  if (Value < Low || Value > High) {
    Value = Low;
  } else if (Up) {
    Value = Value >= High ? Low : Value + 1;
  } else {
    Value = Value <= Low ? High : Value - 1;
  }
  // Going through TeSetField also pulls the day back when the month or year was stepped.
  TeSetField(Statement, Field, Value);
}

UINTN TeFieldDigits(const FB_STATEMENT *Statement, UINTN Field) {
  return (IsDate(Statement) && Field == 2) ? 4 : 2;
}

// FieldColumn may be null; otherwise it needs three entries and receives where each field starts
// in Buffer. For "03/15/2024" these are 0, 3 and 6. The brackets TeValueText adds are not counted.
VOID TeFormatDateTime(const FB_STATEMENT *Statement, CHAR16 *Buffer, UINTN BufferChars,
                      UINTN *FieldColumn) {
  UINTN Length = 0;
  if (BufferChars == 0) {
    return;
  }
  Buffer[0] = 0;
  CHAR16 Separator = IsDate(Statement) ? u'/' : u':';
  BOOLEAN First = TRUE;
  for (UINTN Field = 0; Field < 3; Field++) {
    if (FieldColumn != nullptr) {
      // Set before the field is tested, so that a hidden field has a column too. A shown field
      // that follows a separator is corrected below: with the day hidden, "03/2024" gives 0, 2 and
      // 3.
      FieldColumn[Field] = Length;
    }
    if (!TeFieldShown(Statement, Field)) {
      continue;
    }
    // Tracks shown fields rather than field 0, so hiding the first one leaves no leading
    // separator.
    if (!First) {
      AppendChar(Buffer, BufferChars, &Length, Separator);
      if (FieldColumn != nullptr) {
        FieldColumn[Field] = Length;
      }
    }
    First = FALSE;
    AppendDecimal(Buffer, BufferChars, &Length, TeFieldValue(Statement, Field),
                  TeFieldDigits(Statement, Field));
  }
}

// ---------------------------------------------------------------------------
// Options and ordered lists.

BOOLEAN TeOptionShown(const FB_OPTION *Option) {
  return TeExpressionTrue(Option->SuppressExpr) ? FALSE : TRUE;
}

// Returns 0 for types that are not plain numbers. TeFindOption skips such options, and TeListCount
// treats such a list as empty.
UINTN TeOptionWidth(UINT8 Type) {
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:
      return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
      return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
      return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64:
      return 8;
    default:
      return 0;
  }
}

// A type without a numeric width also reads as 0, so a caller who must tell it from a real zero
// has to check TeOptionWidth.
UINT64 TeValueNumber(const FB_VALUE *Value) {
  return ReadLittle(Value->Value.Bytes, TeOptionWidth(Value->Type));
}

// Returns the first shown option with this number, still owned by the statement's list. The width
// test matters for Value 0, which an option of a non-numeric type would otherwise match.
FB_OPTION *TeFindOption(const FB_STATEMENT *Statement, UINT64 Value) {
  FB_FOR_EACH(FB_OPTION, Option, &Statement->OptionList, OptionLink) {
    if (TeOptionShown(Option) && TeOptionWidth(Option->Value.Type) != 0 &&
        TeValueNumber(&Option->Value) == Value) {
      return Option;
    }
  }
  return nullptr;
}

UINTN TeListElementWidth(const FB_STATEMENT *Statement) {
  return TeOptionWidth(Statement->ElementType);
}

// The first zero element ends the list: one-byte elements 03 01 02 00 count as 3.
UINTN TeListCount(const FB_STATEMENT *Statement, const UINT8 *Buffer) {
  UINTN Width = TeListElementWidth(Statement);
  if (Buffer == nullptr || Width == 0) {
    return 0;
  }
  // The element count is bounded by the buffer as well as by the question.
  UINTN Capacity = FB_MIN((UINTN)Statement->MaxContainers, (UINTN)Statement->ValueBufferSize / Width);
  UINTN Count = 0;
  // The capacity is tested first, so a completely filled buffer is not read past its end.
  while (Count < Capacity && ReadLittle(Buffer + Count * Width, Width) != 0) {
    Count++;
  }
  return Count;
}

// Index is not checked; TeListMove validates it against TeListCount before calling.
UINT64 TeListGet(const FB_STATEMENT *Statement, const UINT8 *Buffer, UINTN Index) {
  UINTN Width = TeListElementWidth(Statement);
  return ReadLittle(Buffer + Index * Width, Width);
}

// Writing 0 makes the list end at Index for TeListCount.
VOID TeListSet(const FB_STATEMENT *Statement, UINT8 *Buffer, UINTN Index, UINT64 Value) {
  UINTN Width = TeListElementWidth(Statement);
  WriteLittle(Buffer + Index * Width, Width, Value);
}

// Swaps an element with its neighbour and returns FALSE if there is none in that direction. The
// last element can't move down into the terminating zero. In 3, 1, 2, moving index 2 up gives 3,
// 2, 1.
BOOLEAN TeListMove(const FB_STATEMENT *Statement, UINT8 *Buffer, UINTN Index, BOOLEAN Up) {
  UINTN Count = TeListCount(Statement, Buffer);
  if (Index >= Count || (Up && Index == 0) || (!Up && Index + 1 >= Count)) {
    return FALSE;
  }
  UINTN Other = Up ? Index - 1 : Index + 1;
  UINT64 Saved = TeListGet(Statement, Buffer, Index);
  TeListSet(Statement, Buffer, Index, TeListGet(Statement, Buffer, Other));
  TeListSet(Statement, Buffer, Other, Saved);
  return TRUE;
}

// Look at Known before using the result: FALSE also comes back when nothing is known about the
// password.
BOOLEAN TePasswordInstalled(const FB_STATEMENT *Statement, BOOLEAN *Known) {
  *Known = FALSE;
  if (Statement->Storage != nullptr) {
    // The browser reads a stored password into the edit buffer each pass.
    *Known = TRUE;
    return (Statement->EditBuffer != nullptr && Statement->ValueBufferSize >= sizeof(CHAR16) &&
            ReadLittle(Statement->EditBuffer, 2) != 0)
               ? TRUE
               : FALSE;
  }
  // Without storage there is no value to inspect, so the answer is what TeRememberPassword last
  // noted for this question.
  for (UINTN Index = 0; Index < gTe.PasswordCount; Index++) {
    if (gTe.PasswordQuestions[Index] == Statement->QuestionId) {
      *Known = TRUE;
      return gTe.PasswordSet[Index];
    }
  }
  return FALSE;
}

// Updates the entry of a question already noted, or appends a new one.
VOID TeRememberPassword(const FB_STATEMENT *Statement, BOOLEAN Installed) {
  UINTN Index = 0;
  while (Index < gTe.PasswordCount && gTe.PasswordQuestions[Index] != Statement->QuestionId) {
    Index++;
  }
  // Reached only when the table is full and the question is not in it, so known questions can
  // still be updated.
  if (Index == FB_ARRAY_SIZE(gTe.PasswordQuestions)) {
    return;  // more password questions than the engine keeps in mind
  }
  gTe.PasswordQuestions[Index] = Statement->QuestionId;
  gTe.PasswordSet[Index] = Installed;
  if (Index == gTe.PasswordCount) {
    gTe.PasswordCount++;
  }
}

// Counts characters without the terminator; 0 means there is no room for text. A 20-byte buffer
// allows 9 characters, or 5 if MaxValue is 5. A MaxValue of 0 sets no limit of its own.
UINTN TeStringLimit(const FB_STATEMENT *Statement) {
  if (Statement->EditBuffer == nullptr || Statement->ValueBufferSize < 2 * sizeof(CHAR16)) {
    return 0;
  }
  UINTN Room = Statement->ValueBufferSize / sizeof(CHAR16) - 1;  // keeps the terminator
  if (Statement->MaxValue != 0 && Statement->MaxValue < Room) {
    return (UINTN)Statement->MaxValue;
  }
  return Room;
}

// The caller frees the returned text. nullptr means that there is nothing to show or that memory
// ran out.
CHAR16 *TeValueText(EFI_HII_HANDLE Handle, const FB_STATEMENT *Statement) {
  CHAR16 Buffer[64];
  switch (Statement->OpCode) {
    case EFI_IFR_ONE_OF_OP: {
      FB_OPTION *Option = TeFindOption(Statement, TeValueNumber(&Statement->EditValue));
      CHAR16 *Text = Option != nullptr ? TeGetString(Handle, Option->Option) : nullptr;
      if (Text == nullptr) {
        // No option names the value: the number itself is shown.
        FB_STATEMENT Plain;
        ZeroMem(&Plain, sizeof(Plain));
        // A blank statement is used because the question's own flags could select a narrower size
        // or hexadecimal. These show the full value in decimal, such as "[7]".
        Plain.Flags = EFI_IFR_NUMERIC_SIZE_8 | EFI_IFR_DISPLAY_UINT_DEC;
        TeFormatNumber(&Plain, TeValueNumber(&Statement->EditValue), Buffer, FB_ARRAY_SIZE(Buffer));
        return Bracketed(Buffer);
      }
      CHAR16 *Result = Bracketed(Text);
      FreePool(Text);
      return Result;
    }
    case EFI_IFR_PASSWORD_OP: {
      BOOLEAN Known = FALSE;
      BOOLEAN Installed = TePasswordInstalled(Statement, &Known);
      // An unknown state shows nothing rather than claiming that no password is set.
      return Known ? Bracketed(Installed ? u"Installed" : u"Not Installed") : nullptr;
    }
    case EFI_IFR_CHECKBOX_OP:
      return Bracketed(Statement->EditValue.Value.b != 0 ? u"X" : u" ");
    case EFI_IFR_NUMERIC_OP:
      TeFormatNumber(Statement, TeNumberValue(Statement), Buffer, FB_ARRAY_SIZE(Buffer));
      return Bracketed(Buffer);
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
      TeFormatDateTime(Statement, Buffer, FB_ARRAY_SIZE(Buffer), nullptr);
      return Bracketed(Buffer);
    case EFI_IFR_STRING_OP: {
      // The edit buffer need not be terminated: read it within its size.
      UINTN Chars = Statement->EditBuffer != nullptr ? Statement->ValueBufferSize / sizeof(CHAR16) : 0;
      // The extra zeroed character ends the copy even when the edit buffer is full. Without an
      // edit buffer the result is "[]".
      CHAR16 *Copy = (CHAR16 *)AllocateZeroPool((Chars + 1) * sizeof(CHAR16));
      if (Copy == nullptr) {
        return nullptr;
      }
      if (Chars != 0) {
        CopyMem(Copy, Statement->EditBuffer, Chars * sizeof(CHAR16));
      }
      CHAR16 *Result = Bracketed(Copy);
      FreePool(Copy);
      return Result;
    }
    // Returned as it is, without the brackets the question values get.
    case EFI_IFR_TEXT_OP:
      return TeGetString(Handle, Statement->TextTwo);
    default:
      return nullptr;
  }
}
