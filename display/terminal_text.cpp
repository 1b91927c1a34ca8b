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

UINTN TeWrapLine(const CHAR16 *Text, UINTN Width, const CHAR16 **Next) {
  *Next = nullptr;
  if (Text == nullptr || Text[0] == 0) {
    return 0;
  }
  if (Width == 0) {
    Width = 1;
  }
  UINTN Length = 0;
  UINTN LastSpace = 0;
  BOOLEAN HaveSpace = FALSE;
  while (Text[Length] != 0 && Text[Length] != u'\r' && Text[Length] != u'\n') {
    if (Length == Width) {
      // Too long: break at the last space, or in the word when there is none.
      UINTN Cut = (Text[Width] == u' ' || !HaveSpace) ? Width : LastSpace;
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
    Length++;
  }
  const CHAR16 *Rest = Text + Length;
  if (*Rest == u'\r') {
    Rest++;
  }
  if (*Rest == u'\n') {
    Rest++;
  }
  *Next = (*Rest != 0 || Rest != Text + Length) ? Rest : nullptr;
  if (*Next != nullptr && **Next == 0) {
    *Next = nullptr;
  }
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
