// The format engine behind BufferPrint and the print service.
#include "platform/lib.h"
#include "print/print.h"

namespace {

const CHAR16 NullStringText[] = u"<null string>";

// Copies Length characters of Text to Buffer from Index while room remains
// before Limit; returns the new index.
UINTN CopyText(CHAR16 *Buffer, UINTN Index, UINTN Limit, const CHAR16 *Text, UINTN Length) {
  for (UINTN Position = 0; Position < Length && Index < Limit; Position++) {
    Buffer[Index++] = Text[Position];
  }
  return Index;
}

// Right-fills a string argument with spaces until Width characters came from
// this directive.
UINTN FillString(CHAR16 *Buffer, UINTN Index, UINTN Limit, UINTN Produced, UINTN Width) {
  while (Produced < Width && Index < Limit) {
    Buffer[Index++] = u' ';
    Produced++;
  }
  return Index;
}

}  // namespace

// Each argument occupies one 64-bit slot, whatever its conversion.
#define NEXT_SLOT(Marker) ((UINT64)VA_ARG(Marker, UINT64))
#define NEXT_POINTER(Type, Marker) ((Type *)(UINTN)NEXT_SLOT(Marker))

UINTN EFIAPI BufferPrintV(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, VA_LIST Marker) {
  if (Buffer == nullptr || Format == nullptr) return 0;
  UINTN Capacity = BufferSize / sizeof(CHAR16);
  // Without room for the terminator the caller gets nothing, not a write past
  // the buffer.
  if (Capacity == 0) return 0;
  UINTN Limit = Capacity - 1;  // characters that fit before the terminator
  UINTN Index = 0;
  CHAR16 Scratch[FB_PRINT_SCRATCH_LENGTH];

  while (*Format != 0 && Index < Limit) {
    CHAR16 Character = *Format++;
    if (Character != u'%') {
      // A line feed becomes CR LF only when both fit; otherwise it stays alone.
      if (Character == u'\n' && Index + 1 < Limit) Buffer[Index++] = u'\r';
      Buffer[Index++] = Character;
      continue;
    }

    UINTN Flags = 0;
    UINTN Width = 0;
    CHAR16 Conversion = 0;
    // A format that ends inside the directive ends the output here; the
    // terminator is never stepped over.
    while (Conversion == 0 && *Format != 0) {
      Character = *Format++;
      switch (Character) {
        case u'-': Flags |= FB_PRINT_LEFT_JUSTIFY; break;
        case u'+': Flags |= FB_PRINT_SIGN; break;
        case u' ': Flags |= FB_PRINT_SPACE; break;
        case u',': Flags |= FB_PRINT_THOUSANDS; break;
        case u'l':
        case u'L': Flags |= FB_PRINT_LONG; break;
        case u'*': Width = (UINTN)NEXT_SLOT(Marker); break;
        case u'0': case u'1': case u'2': case u'3': case u'4':
        case u'5': case u'6': case u'7': case u'8': case u'9':
          if (Character == u'0') Flags |= FB_PRINT_ZERO_PAD;
          Width = (UINTN)(Character - u'0');
          while (*Format >= u'0' && *Format <= u'9') {
            Width = Width * 10 + (UINTN)(*Format++ - u'0');
          }
          break;
        default: Conversion = Character; break;
      }
    }
    if (Conversion == 0) break;

    switch (Conversion) {
      case u'd': {
        UINT64 Slot = NEXT_SLOT(Marker);
        INT64 Value = (Flags & FB_PRINT_LONG) ? (INT64)Slot : (INT64)(INT32)(UINT32)Slot;
        UINTN Length = DecimalToText(Scratch, Value, Flags, Width);
        Index = CopyText(Buffer, Index, Limit, Scratch, Length);
        break;
      }
      case u'X':
        Flags |= FB_PRINT_ZERO_PAD;
        Width = 16;
        [[fallthrough]];
      case u'x': {
        UINT64 Value = NEXT_SLOT(Marker);
        if ((Flags & FB_PRINT_LONG) == 0) Value = (UINT32)Value;
        UINTN Length = HexToText(Scratch, Value, Flags, Width);
        Index = CopyText(Buffer, Index, Limit, Scratch, Length);
        break;
      }
      case u's':
      case u'S': {
        const CHAR16 *Text = NEXT_POINTER(const CHAR16, Marker);
        if (Text == nullptr) Text = NullStringText;
        UINTN Start = Index;
        while (*Text != 0 && Index < Limit) Buffer[Index++] = *Text++;
        Index = FillString(Buffer, Index, Limit, Index - Start, Width);
        break;
      }
      case u'a': {
        const CHAR8 *Text = NEXT_POINTER(const CHAR8, Marker);
        UINTN Start = Index;
        if (Text == nullptr) {
          Index = CopyText(Buffer, Index, Limit, NullStringText, FB_ARRAY_SIZE(NullStringText) - 1);
        } else {
          while (*Text != 0 && Index < Limit) Buffer[Index++] = (CHAR16)(UINT8)*Text++;
        }
        Index = FillString(Buffer, Index, Limit, Index - Start, Width);
        break;
      }
      case u'c':
        Buffer[Index++] = (CHAR16)(NEXT_SLOT(Marker) & 0xFFFF);
        break;
      // %g, %t and %r format straight into the rest of the buffer; the
      // nested call writes at most the room left before our terminator.
      case u'g': {
        const EFI_GUID *Guid = NEXT_POINTER(const EFI_GUID, Marker);
        if (Guid != nullptr) {
          Index += FormatGuidText(Guid, Buffer + Index, BufferSize - Index * sizeof(CHAR16));
        }
        break;
      }
      case u't': {
        const EFI_TIME *Time = NEXT_POINTER(const EFI_TIME, Marker);
        if (Time != nullptr) {
          UINTN Written = BufferPrint(Buffer + Index, BufferSize - Index * sizeof(CHAR16),
                                      u"%02d/%02d/%04d  %02d:%02d", (UINT64)Time->Month,
                                      (UINT64)Time->Day, (UINT64)Time->Year, (UINT64)Time->Hour,
                                      (UINT64)Time->Minute);
          if (Written > 0) Index += Written - 1;
        }
        break;
      }
      case u'r': {
        EFI_STATUS Status = (EFI_STATUS)NEXT_SLOT(Marker);
        Index += FormatStatusText(Status, Buffer + Index, BufferSize - Index * sizeof(CHAR16));
        break;
      }
      default:
        // "%%" and any unknown conversion print the conversion character.
        Buffer[Index++] = Conversion;
        break;
    }
  }

  Buffer[Index] = 0;
  return Index + 1;
}

UINTN EFIAPI BufferPrint(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...) {
  VA_LIST Marker;
  VA_START(Marker, Format);
  UINTN Written = BufferPrintV(Buffer, BufferSize, Format, Marker);
  VA_END(Marker);
  return Written;
}
