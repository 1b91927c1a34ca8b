// Texts: the language the browser shows, strings of package lists, and
// wrapping text into lines.
#include "display/terminal_internal.h"

namespace {

EFI_GUID gGlobalVariable = EFI_GLOBAL_VARIABLE;

CHAR16 *FetchString(EFI_HII_HANDLE Handle, EFI_STRING_ID Id, const CHAR8 *Language) {
  EFI_HII_STRING_PROTOCOL *Hii = gTe.HiiString;
  UINTN Size = 0;
  EFI_STATUS Status = Hii->GetString(Hii, Language, Handle, Id, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL || Size < sizeof(CHAR16)) {
    return nullptr;
  }
  // One spare character keeps the text terminated whatever the service wrote.
  CHAR16 *Text = (CHAR16 *)AllocateZeroPool(Size + sizeof(CHAR16));
  if (Text == nullptr) {
    return nullptr;
  }
  Status = Hii->GetString(Hii, Language, Handle, Id, Text, &Size, nullptr);
  if (EFI_ERROR(Status)) {
    FreePool(Text);
    return nullptr;
  }
  return Text;
}

}  // namespace

VOID TeReadLanguage(VOID) {
  // The browser keeps its language in step with "PlatformLang"; so does the
  // engine, with the browser's own fallback.
  CHAR8 Buffer[sizeof(gTe.Language)];
  UINTN Size = sizeof(Buffer) - 1;
  ZeroMem(Buffer, sizeof(Buffer));
  EFI_STATUS Status = EFI_NOT_FOUND;
  if (gRT != nullptr) {
    Status = gRT->GetVariable((CHAR16 *)u"PlatformLang", &gGlobalVariable, nullptr, &Size, Buffer);
  }
  if (EFI_ERROR(Status) || Buffer[0] == 0) {
    AsciiStrCpyS(gTe.Language, sizeof(gTe.Language), "en-US");
    return;
  }
  Buffer[sizeof(Buffer) - 1] = 0;
  AsciiStrCpyS(gTe.Language, sizeof(gTe.Language), Buffer);
}

CHAR16 *TeGetString(EFI_HII_HANDLE Handle, EFI_STRING_ID Id) {
  if (gTe.HiiString == nullptr || Handle == nullptr || Id == 0) {
    return nullptr;
  }
  CHAR16 *Text = FetchString(Handle, Id, gTe.Language);
  if (Text == nullptr && AsciiStrCmp(gTe.Language, "en-US") != 0) {
    Text = FetchString(Handle, Id, "en-US");
  }
  return Text;
}

namespace {

// East Asian wide and full-width ranges of the basic multilingual plane
// (Unicode's EastAsianWidth W and F), in order.
const struct {
  UINT16 First, Last;
} gWideRanges[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x3247}, {0x3250, 0x4DBF},
    {0x4E00, 0xA4CF}, {0xA960, 0xA97F}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
    {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
};

// Width of Char in the mode the markers set so far; a marker changes the
// mode and takes no column.
UINTN CellWidth(CHAR16 Char, BOOLEAN *Wide) {
  if (Char == TE_NARROW_CHAR || Char == TE_WIDE_CHAR) {
    *Wide = Char == TE_WIDE_CHAR ? TRUE : FALSE;
    return 0;
  }
  UINTN Width = TeCharWidth(Char);
  return *Wide ? 2 : Width;
}

}  // namespace

UINTN TeCharWidth(CHAR16 Char) {
  if (Char == TE_NARROW_CHAR || Char == TE_WIDE_CHAR) {
    return 0;
  }
  if (Char < gWideRanges[0].First) {
    return 1;
  }
  for (UINTN Index = 0; Index < FB_ARRAY_SIZE(gWideRanges); Index++) {
    if (Char < gWideRanges[Index].First) {
      break;
    }
    if (Char <= gWideRanges[Index].Last) {
      return 2;
    }
  }
  return 1;
}

UINTN TeTextWidth(const CHAR16 *Text, UINTN Chars) {
  UINTN Width = 0;
  BOOLEAN Wide = FALSE;
  for (UINTN Index = 0; Text != nullptr && Index < Chars && Text[Index] != 0; Index++) {
    Width += CellWidth(Text[Index], &Wide);
  }
  return Width;
}

UINTN TeWrapLine(const CHAR16 *Text, UINTN Width, const CHAR16 **Next) {
  *Next = nullptr;
  if (Text == nullptr || Text[0] == 0) {
    return 0;
  }
  if (Width == 0) {
    Width = 1;
  }
  UINTN Length = 0;
  UINTN Used = 0;
  UINTN LastSpace = 0;
  BOOLEAN HaveSpace = FALSE;
  BOOLEAN Wide = FALSE;
  BOOLEAN PreviousWide = FALSE;
  while (Text[Length] != 0 && Text[Length] != u'\r' && Text[Length] != u'\n') {
    UINTN CharWidth = CellWidth(Text[Length], &Wide);
    if (Used + CharWidth > Width && Length > 0) {
      // Too long: break at the last space, or in the word when there is
      // none; text of wide characters breaks between any two of them.
      BOOLEAN AnyBreak = (CharWidth == 2 || PreviousWide) ? TRUE : FALSE;
      UINTN Cut = (Text[Length] == u' ' || AnyBreak || !HaveSpace) ? Length : LastSpace;
      const CHAR16 *Rest = Text + Cut;
      while (*Rest == u' ') {
        Rest++;
      }
      *Next = (*Rest != 0) ? Rest : nullptr;
      return Cut;
    }
    if (Text[Length] == u' ') {
      LastSpace = Length;
      HaveSpace = TRUE;
    }
    if (CharWidth != 0) {
      PreviousWide = CharWidth == 2 ? TRUE : FALSE;
    }
    Used += CharWidth;
    Length++;
  }
  const CHAR16 *Rest = Text + Length;
  if (*Rest == u'\r') {
    Rest++;
  }
  if (*Rest == u'\n') {
    Rest++;
  }
  *Next = (*Rest != 0) ? Rest : nullptr;
  return Length;
}

UINTN TeWrapCount(const CHAR16 *Text, UINTN Width) {
  UINTN Count = 0;
  const CHAR16 *Line = Text;
  while (Line != nullptr && Line[0] != 0) {
    const CHAR16 *Next = nullptr;
    TeWrapLine(Line, Width, &Next);
    Count++;
    Line = Next;
  }
  return Count;
}

VOID TeCopyLine(CHAR16 *Buffer, UINTN BufferChars, const CHAR16 *Source, UINTN Length) {
  if (BufferChars == 0) {
    return;
  }
  UINTN Count = FB_MIN(Length, BufferChars - 1);
  for (UINTN Index = 0; Index < Count; Index++) {
    Buffer[Index] = Source[Index];
  }
  Buffer[Count] = 0;
}
