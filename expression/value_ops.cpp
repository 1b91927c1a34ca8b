// String, conversion and matching operations of the evaluator.
#include "expression/expression.h"
#include "formset/formset.h"
#include "platform/ifr.h"
#include "platform/protocols.h"
#include "print/print.h"
#include "strings/strings.h"

// Located once, kept for the driver's life.
static EFI_UNICODE_COLLATION_PROTOCOL *mCollation;

// The block is freed before the state is cleared, because clearing first would lose its only
// address here. Afterwards the stack is empty and the next push can start a new block.
VOID ReleaseExpressionState(VOID) {
  FreePool(gExpressionStack.Bottom);
  ForgetExpressionState();
}

// Frees nothing, so a stack block that is still owned must go through ReleaseExpressionState
// instead. A zeroed stack has a null Top, which GrowValueStack reads as no entries and no
// capacity.
VOID ForgetExpressionState(VOID) {
  mCollation = nullptr;
  ZeroMem(&gExpressionStack, sizeof(gExpressionStack));
  gExpressionFrameBase = 0;
}

// Must succeed before mCollation is used. A failure is not remembered, so the next call asks the
// boot services again.
EFI_STATUS LocateCollation(VOID) {
  if (mCollation != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_GUID Guid = EFI_UNICODE_COLLATION_PROTOCOL_GUID;
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&Guid, nullptr, &Interface);
  if (!EFI_ERROR(Status)) {
    // A success status with a null interface becomes a failure here, so that callers may
    // dereference mCollation after checking the status alone.
    if (Interface == nullptr) {
      return EFI_NOT_FOUND;
    }
    mCollation = (EFI_UNICODE_COLLATION_PROTOCOL *)Interface;
  }
  return Status;
}

const CHAR16 *ExpressionEmptyText(VOID) { return EmptyText != nullptr ? EmptyText : u""; }

// Changes a to z in place and leaves other characters alone, accented letters included. It needs
// no collation protocol, so EvalFind and EvalToUint work without one.
VOID UpperCaseLetters(CHAR16 *Text) {
  if (Text == nullptr) {
    return;
  }
  for (; *Text != 0; Text++) {
    if (*Text >= u'a' && *Text <= u'z') {
      *Text = (CHAR16)(*Text - u'a' + u'A');
    }
  }
}

// SawZero lets the hexadecimal reader tell "0x1F" from "x1F" once the zeros are gone. Blanks are
// skipped only ahead of the zeros.
static const CHAR16 *SkipBlanksAndZeros(const CHAR16 *Text, BOOLEAN *SawZero) {
  while (*Text == u' ' || *Text == u'\t') {
    Text++;
  }
  *SawZero = FALSE;
  while (*Text == u'0') {
    Text++;
    *SawZero = TRUE;
  }
  return Text;
}

// For " 0x1F" the blank and the zero are skipped, the x is accepted because a zero came before it,
// and the digits give 1 * 16 + 15 = 31. Reading stops at the first character that is no
// hexadecimal digit, so a text without digits gives 0. Past 16 significant digits only the low 64
// bits remain.
UINT64 HexTextToUint64(const CHAR16 *Text) {
  if (Text == nullptr) {
    return 0;
  }
  BOOLEAN SawZero;
  Text = SkipBlanksAndZeros(Text, &SawZero);
  if (*Text == u'x' || *Text == u'X') {
    if (!SawZero) {
      return 0;
    }
    Text++;
  }
  UINT64 Value = 0;
  for (;; Text++) {
    UINT64 Digit;
    if (*Text >= u'0' && *Text <= u'9') {
      Digit = (UINT64)(*Text - u'0');
    } else if (*Text >= u'A' && *Text <= u'F') {
      Digit = (UINT64)(*Text - u'A' + 10);
    } else if (*Text >= u'a' && *Text <= u'f') {
      Digit = (UINT64)(*Text - u'a' + 10);
    } else {
      break;
    }
    Value = Value * 16 + Digit;
  }
  return Value;
}

// Stops at the first character that is no decimal digit: "0042 ms" gives 42 and "-5" gives 0. A
// number too large for 64 bits wraps around.
UINT64 DecimalTextToUint64(const CHAR16 *Text) {
  if (Text == nullptr) {
    return 0;
  }
  BOOLEAN SawZero;
  Text = SkipBlanksAndZeros(Text, &SawZero);
  UINT64 Value = 0;
  for (; *Text >= u'0' && *Text <= u'9'; Text++) {
    Value = Value * 10 + (UINT64)(*Text - u'0');
  }
  return Value;
}

namespace {

// Pops a STRING operand and fetches its text (the caller frees it).
EFI_STATUS PopText(FB_FORM_SET *FormSet, CHAR16 **Text) {
  *Text = nullptr;
  FB_VALUE V;
  EFI_STATUS Status = PopExpressionValue(&V);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (V.Type != EFI_IFR_TYPE_STRING) {
    return EFI_UNSUPPORTED;
  }
  *Text = FetchExpressionText(FormSet, V.Value.string);
  return *Text == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// Pops an integer operand and gives its 64-bit view.
EFI_STATUS PopInteger(UINT64 *Number) {
  FB_VALUE V;
  EFI_STATUS Status = PopExpressionValue(&V);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The integer types have the lowest type numbers, so one comparison admits all of them and
  // refuses booleans, strings and the rest.
  if (V.Type > EFI_IFR_TYPE_NUM_SIZE_64) {
    return EFI_UNSUPPORTED;
  }
  *Number = V.Value.u64;
  return EFI_SUCCESS;
}

// R becomes STRING with a new string holding Text.
EFI_STATUS NewStringResult(FB_FORM_SET *FormSet, const CHAR16 *Text, FB_VALUE *R) {
  if (FormSet == nullptr || FormSet->HiiHandle == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STRING_ID Id = NewBrowserString(Text, FormSet->HiiHandle);
  // String id 0 is never a valid new string, so it signals failure. R is written only after this
  // check.
  if (Id == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  *R = FB_VALUE{};
  R->Type = EFI_IFR_TYPE_STRING;
  R->Value.string = Id;
  return EFI_SUCCESS;
}

// Index of the first occurrence of Search in Text at or after Start, or
// all ones. An empty Search is found at Start.
UINT64 FindText(const CHAR16 *Text, UINTN Length, const CHAR16 *Search, UINTN Start) {
  UINTN SearchLength = StrLen(Search);
  // The sum stands on the left because Length - SearchLength would wrap for a Search longer than
  // the text. With Length 5 and SearchLength 2 the last index tried is 3.
  for (UINTN Index = Start; Index + SearchLength <= Length; Index++) {
    if (CompareMem(Text + Index, Search, SearchLength * sizeof(CHAR16)) == 0) {
      return Index;
    }
  }
  return ~0ULL;
}

}  // namespace

EFI_STATUS EvalChangeCase(FB_FORM_SET *FormSet, BOOLEAN Upper, FB_VALUE *R) {
  EFI_STATUS Status = LocateCollation();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Needs no initial value: PopText sets it to null before anything can fail, so the release at
  // the end is given a defined pointer.
  CHAR16 *Text;
  Status = PopText(FormSet, &Text);
  if (!EFI_ERROR(Status)) {
    if (Upper) {
      mCollation->StrUpr(mCollation, Text);
    } else {
      mCollation->StrLwr(mCollation, Text);
    }
    Status = NewStringResult(FormSet, Text, R);
  }
  FreePool(Text);
  return Status;
}

// Value as unsigned decimal or lower-case hexadecimal without leading zeros,
// into Text, which holds at least 21 characters.
static VOID UnsignedToText(UINT64 Value, BOOLEAN Hex, CHAR16 *Text) {
  if (Hex) {
    ValueToText(Text, FB_PRINT_HEX, (INT64)Value, 0);
    for (CHAR16 *At = Text; *At != 0; At++) {
      if (*At >= u'A' && *At <= u'F') {
        *At = (CHAR16)(*At - u'A' + u'a');
      }
    }
    return;
  }
  // The printer reads decimal as signed: print all but the last digit, which
  // keeps the number below 2^63, then add that digit.
  UINTN Count = Value / 10 == 0 ? 0 : ValueToText(Text, 0, (INT64)(Value / 10), 0);
  Text[Count] = (CHAR16)(u'0' + Value % 10);
  Text[Count + 1] = 0;
}

// Integers are formatted as Format asks and booleans become fixed words, each as a new string. A
// string operand passes through with its own id, and Format is not looked at for it or for a
// boolean.
EFI_STATUS EvalToString(FB_FORM_SET *FormSet, UINT8 Format, FB_VALUE *R) {
  FB_VALUE A;
  EFI_STATUS Status = PopExpressionValue(&A);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (A.Type <= EFI_IFR_TYPE_NUM_SIZE_64) {
    CHAR16 Text[30];
    switch (Format) {
      case EFI_IFR_STRING_UNSIGNED_DEC: UnsignedToText(A.Value.u64, FALSE, Text); break;
      case EFI_IFR_STRING_SIGNED_DEC: BufferPrint(Text, sizeof(Text), u"%ld", A.Value.u64); break;
      case EFI_IFR_STRING_LOWERCASE_HEX: UnsignedToText(A.Value.u64, TRUE, Text); break;
      case EFI_IFR_STRING_UPPERCASE_HEX: BufferPrint(Text, sizeof(Text), u"%lX", A.Value.u64); break;
      default: return EFI_UNSUPPORTED;
    }
    return NewStringResult(FormSet, Text, R);
  }
  if (A.Type == EFI_IFR_TYPE_BOOLEAN) {
    return NewStringResult(FormSet, A.Value.b ? u"True" : u"False", R);
  }
  if (A.Type == EFI_IFR_TYPE_STRING) {
    *R = A;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EvalToUint(FB_FORM_SET *FormSet, FB_VALUE *R) {
  FB_VALUE A;
  EFI_STATUS Status = PopExpressionValue(&A);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Integers, booleans, times, dates and strings have type numbers below OTHER and go on; the
  // remaining types are refused.
  if (A.Type >= EFI_IFR_TYPE_OTHER) {
    return EFI_UNSUPPORTED;
  }
  if (A.Type == EFI_IFR_TYPE_STRING) {
    CHAR16 *Text = FetchExpressionText(FormSet, A.Value.string);
    if (Text == nullptr) {
      return EFI_NOT_FOUND;
    }
    UpperCaseLetters(Text);
    // Upper-casing first lets one search cover both "0x" and "0X". Thus "0x1f" is read as
    // hexadecimal 31, while "25" has no prefix and is read as decimal 25.
    SetUint64(R, StrStr(Text, u"0X") != nullptr ? HexTextToUint64(Text) : DecimalTextToUint64(Text));
    FreePool(Text);
    return EFI_SUCCESS;
  }
  *R = A;
  // Only the type changes; the value bytes stay as they were popped.
  R->Type = EFI_IFR_TYPE_NUM_SIZE_64;
  return EFI_SUCCESS;
}

EFI_STATUS EvalCatenate(FB_FORM_SET *FormSet, FB_VALUE *R) {
  CHAR16 *First = nullptr;
  CHAR16 *Second = nullptr;
  CHAR16 *Joined = nullptr;
  // The right-hand text was pushed last and so comes off first. Swapping the two pops would
  // reverse the result.
  EFI_STATUS Status = PopText(FormSet, &Second);
  if (!EFI_ERROR(Status)) {
    Status = PopText(FormSet, &First);
  }
  if (!EFI_ERROR(Status)) {
    UINTN FirstSize = StrSize(First);
    UINTN SecondSize = StrSize(Second);
    Joined = (CHAR16 *)AllocatePool(FirstSize + SecondSize);
    if (Joined == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      // First is copied without its terminator, and Second then starts in that place and brings
      // its own. For "ab" and "c" that is 4 bytes followed by 4, within the 6 + 4 allocated.
      CopyMem(Joined, First, FirstSize - sizeof(CHAR16));
      CopyMem((UINT8 *)Joined + FirstSize - sizeof(CHAR16), Second, SecondSize);
      Status = NewStringResult(FormSet, Joined, R);
    }
  }
  FreePool(First);
  FreePool(Second);
  FreePool(Joined);
  return Status;
}

EFI_STATUS EvalMatch(FB_FORM_SET *FormSet, FB_VALUE *R) {
  EFI_STATUS Status = LocateCollation();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 *String = nullptr;
  CHAR16 *Pattern = nullptr;
  // The string is on top of the stack with the pattern below it, and MetaiMatch takes them in that
  // same order. Its comparison ignores case and understands wildcards.
  Status = PopText(FormSet, &String);
  if (!EFI_ERROR(Status)) {
    Status = PopText(FormSet, &Pattern);
  }
  if (!EFI_ERROR(Status)) {
    SetBoolean(R, mCollation->MetaiMatch(mCollation, String, Pattern));
  }
  FreePool(String);
  FreePool(Pattern);
  return Status;
}

EFI_STATUS EvalFind(FB_FORM_SET *FormSet, UINT8 Format, FB_VALUE *R) {
  if (Format > EFI_IFR_FF_CASE_INSENSITIVE) {
    return EFI_UNSUPPORTED;
  }
  UINT64 Start = 0;
  CHAR16 *Search = nullptr;
  CHAR16 *Text = nullptr;
  EFI_STATUS Status = PopInteger(&Start);
  if (!EFI_ERROR(Status)) {
    Status = PopText(FormSet, &Search);
  }
  if (!EFI_ERROR(Status)) {
    Status = PopText(FormSet, &Text);
  }
  if (!EFI_ERROR(Status)) {
    if (Format == EFI_IFR_FF_CASE_INSENSITIVE) {
      // Both texts are copies owned by this function, so folding them in place leaves the stored
      // strings alone. Folding only one would miss matches.
      UpperCaseLetters(Search);
      UpperCaseLetters(Text);
    }
    UINTN Length = StrLen(Text);
    // Start is compared while still 64 bits wide, before the cast to UINTN. A start at or past the
    // end gives all ones even for an empty Search; in "hello", "l" from 3 gives 3 and from 5 gives
    // all ones.
    SetUint64(R, Start >= Length ? ~0ULL : FindText(Text, Length, Search, (UINTN)Start));
  }
  FreePool(Search);
  FreePool(Text);
  return Status;
}

EFI_STATUS EvalMid(FB_FORM_SET *FormSet, FB_VALUE *R) {
  UINT64 Length = 0;
  UINT64 Position = 0;
  CHAR16 *Text = nullptr;
  EFI_STATUS Status = PopInteger(&Length);
  if (!EFI_ERROR(Status)) {
    Status = PopInteger(&Position);
  }
  if (!EFI_ERROR(Status)) {
    Status = PopText(FormSet, &Text);
  }
  if (!EFI_ERROR(Status)) {
    UINTN TextLength = StrLen(Text);
    if (Length == 0 || Position >= TextLength) {
      Status = NewStringResult(FormSet, ExpressionEmptyText(), R);
    } else {
      // The fetched text is our own copy, so the piece is cut out in place.
      if (Length < TextLength - Position) {
        // Position is below TextLength here, so the subtraction in the test cannot wrap, and a
        // huge Length simply keeps the rest of the text. For "abcdef" with Position 2 and Length
        // 3, 3 is less than 4, so index 5 is cut and "cde" remains.
        Text[Position + Length] = 0;
      }
      Status = NewStringResult(FormSet, Text + Position, R);
    }
  }
  FreePool(Text);
  return Status;
}

EFI_STATUS EvalToken(FB_FORM_SET *FormSet, FB_VALUE *R) {
  UINT64 Number = 0;
  CHAR16 *Delimiter = nullptr;
  CHAR16 *Text = nullptr;
  EFI_STATUS Status = PopInteger(&Number);
  if (!EFI_ERROR(Status)) {
    Status = PopText(FormSet, &Delimiter);
  }
  if (!EFI_ERROR(Status)) {
    Status = PopText(FormSet, &Text);
  }
  if (!EFI_ERROR(Status)) {
    const CHAR16 *Token = ExpressionEmptyText();
    UINTN DelimiterLength = StrLen(Delimiter);
    // An empty delimiter would be found at Position each time without moving it, so it is kept out
    // of the walk and gives the empty text.
    if (DelimiterLength != 0) {
      UINTN Length = StrLen(Text);
      UINTN Position = 0;
      BOOLEAN Found = TRUE;
      // Every step moves past at least one character, so the walk ends
      // within the text whatever the token number.
      for (UINT64 Count = 0; Count < Number; Count++) {
        UINT64 Next = FindText(Text, Length, Delimiter, Position);
        if (Next == ~0ULL) {
          Found = FALSE;
          break;
        }
        Position = (UINTN)Next + DelimiterLength;
      }
      // In "a;b;c", token 1 steps to Position 2, finds the next delimiter at 3 and yields "b". The
      // last token has no delimiter after it and runs to the end of the text; a number past the
      // last token leaves Token empty.
      if (Found) {
        UINT64 End = FindText(Text, Length, Delimiter, Position);
        if (End != ~0ULL) {
          Text[End] = 0;
        }
        Token = Text + Position;
      }
    }
    // Token may point into Text, so the new string has to be made before Text is freed.
    Status = NewStringResult(FormSet, Token, R);
  }
  FreePool(Delimiter);
  FreePool(Text);
  return Status;
}

EFI_STATUS EvalSpan(FB_FORM_SET *FormSet, UINT8 Flags, FB_VALUE *R) {
  UINT64 Start = 0;
  CHAR16 *Ranges = nullptr;
  CHAR16 *Text = nullptr;
  EFI_STATUS Status = PopInteger(&Start);
  if (!EFI_ERROR(Status)) {
    Status = PopText(FormSet, &Ranges);
  }
  if (!EFI_ERROR(Status)) {
    Status = PopText(FormSet, &Text);
  }
  if (!EFI_ERROR(Status)) {
    UINTN Length = StrLen(Text);
    // An empty text is refused here for every Start, since its Length is 0.
    if (Start >= Length) {
      Status = EFI_UNSUPPORTED;
    } else {
      UINTN Index = (UINTN)Start;
      for (; Index < Length; Index++) {
        CHAR16 C = Text[Index];
        BOOLEAN InRange = FALSE;
        // Ranges holds pairs of low and high characters, both inclusive: "09AF" accepts 0 to 9 and
        // A to F. Looking for the first non-match in "12G4" from 0 stops at index 2.
        for (const CHAR16 *Pair = Ranges; *Pair != 0 && !InRange; Pair += 2) {
          CHAR16 High = Pair[1];  // a last unpaired character pairs with 0
          InRange = Pair[0] <= C && C <= High;
          // The terminator has been reached, and another step of two would read beyond it. The
          // unpaired character matches nothing, because C is never 0 inside the text.
          if (High == 0) {
            break;
          }
        }
        if ((Flags == EFI_IFR_FLAGS_FIRST_MATCHING && InRange) ||
            (Flags == EFI_IFR_FLAGS_FIRST_NON_MATCHING && !InRange)) {
          break;
        }
      }
      // When no character ends the walk, Index equals Length, and that is the result.
      SetUint64(R, Index);
    }
  }
  FreePool(Ranges);
  FreePool(Text);
  return Status;
}
