// Integer-to-text converters of the format engine and the evaluator.
#include "platform/lib.h"
#include "print/print.h"

namespace {

const CHAR8 DigitTable[] = "0123456789ABCDEF";

// The converters build their text least significant first; this writes it
// out the right way round and terminates it.
UINTN WriteReversed(CHAR16 *Buffer, const CHAR16 *LeastFirst, UINTN Length) {
  for (UINTN Position = 0; Position < Length; Position++) {
    Buffer[Position] = LeastFirst[Length - 1 - Position];
  }
  Buffer[Length] = 0;
  return Length;
}

}  // namespace

UINTN HexToText(CHAR16 *Buffer, UINT64 Value, UINTN Flags, UINTN Width) {
  Width = FB_MIN(Width, (UINTN)FB_PRINT_MAX_WIDTH);
  CHAR16 Text[FB_PRINT_SCRATCH_LENGTH];
  UINTN Length = 0;
  do {
    Text[Length++] = (CHAR16)DigitTable[Value & 0xF];
    Value >>= 4;
  } while (Value != 0);
  if ((Flags & FB_PRINT_LEFT_JUSTIFY) == 0) {
    CHAR16 Fill = (Flags & FB_PRINT_ZERO_PAD) ? u'0' : u' ';
    while (Length < Width) Text[Length++] = Fill;
  }
  if (Width != 0 && Length > Width) Length = Width;
  return WriteReversed(Buffer, Text, Length);
}

UINTN DecimalToText(CHAR16 *Buffer, INT64 Value, UINTN Flags, UINTN Width) {
  Width = FB_MIN(Width, (UINTN)FB_PRINT_MAX_WIDTH);
  CHAR16 Text[FB_PRINT_SCRATCH_LENGTH];
  BOOLEAN Negative = Value < 0;
  // Unsigned negation, so the most negative value converts too.
  UINT64 Magnitude = Negative ? 0 - (UINT64)Value : (UINT64)Value;
  UINTN Length = 0;
  UINTN Digits = 0;
  do {
    Text[Length++] = (CHAR16)(u'0' + Magnitude % 10);
    Magnitude /= 10;
    Digits++;
    if ((Flags & FB_PRINT_THOUSANDS) && Digits % 3 == 0 && Magnitude != 0) Text[Length++] = u',';
  } while (Magnitude != 0);
  if (Negative) Text[Length++] = u'-';
  if ((Flags & FB_PRINT_LEFT_JUSTIFY) == 0) {
    // Zeros would land before the sign, so negative values fill with spaces.
    CHAR16 Fill = ((Flags & FB_PRINT_ZERO_PAD) && !Negative) ? u'0' : u' ';
    while (Length < Width) Text[Length++] = Fill;
  }
  if (Width != 0 && Length > Width) Length = Width;
  return WriteReversed(Buffer, Text, Length);
}

UINTN ValueToText(CHAR16 *Buffer, UINTN Flags, INT64 Value, UINTN Width) {
  if (Width == 0) {
    Flags &= ~(UINTN)FB_PRINT_ZERO_PAD;
    Width = 37;
  }
  if (Flags & FB_PRINT_THOUSANDS) Flags &= ~(UINTN)FB_PRINT_ZERO_PAD;
  UINT64 Radix = (Flags & FB_PRINT_HEX) ? 16 : 10;
  UINT64 Magnitude = (UINT64)Value;
  UINTN Count = 0;
  UINTN Room = Width;  // width left for fill and digits
  if (Radix == 10 && Value < 0) {
    Buffer[Count++] = u'-';
    Magnitude = 0 - (UINT64)Value;
    Room--;
  }
  CHAR8 Digits[24];
  UINTN DigitCount = 0;
  do {
    Digits[DigitCount++] = DigitTable[Magnitude % Radix];
    Magnitude /= Radix;
  } while (Magnitude != 0);
  if (Flags & FB_PRINT_ZERO_PAD) {
    for (UINTN Filled = DigitCount; Filled < Room && Count < Width; Filled++) Buffer[Count++] = u'0';
  }
  for (UINTN Left = DigitCount; Left > 0 && Count < Width; Left--) {
    Buffer[Count++] = (CHAR16)Digits[Left - 1];
    if ((Flags & FB_PRINT_THOUSANDS) && Left > 1 && (Left - 1) % 3 == 0 && Count < Width) {
      Buffer[Count++] = u',';
    }
  }
  // Count never exceeds Width, and the buffer holds Width + 1 characters.
  Buffer[Count] = 0;
  return Count;
}
