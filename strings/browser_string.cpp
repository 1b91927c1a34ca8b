// Strings by id from any package list, the browser's two held texts, and the
// temporary en-US strings through which string values reach driver callbacks.
#include "strings/strings.h"

#include "driver/private.h"
#include "platform/hii.h"

CHAR16 *EmptyText = nullptr;
CHAR16 *MessageTitle = nullptr;

// Kept from the first NewBrowserString or BlankBrowserString on.
static EFI_HII_DATABASE_PROTOCOL *StringDatabase = nullptr;
static EFI_HII_STRING_PROTOCOL *StringService = nullptr;

// Texts up to this many characters are fetched in one call, through a buffer
// on the stack; longer ones take a second call once their size is known.
#define SHORT_TEXT_CHARS 64

// One attempt in one language into Buffer of *Size bytes. *Size becomes the
// size of the text (terminator included) on success, never more than the
// buffer, and the size the text needs on EFI_BUFFER_TOO_SMALL.
static EFI_STATUS FetchStringInto(EFI_HII_STRING_PROTOCOL *Hii, const CHAR8 *Language, EFI_HII_HANDLE Handle,
                                  EFI_STRING_ID Id, CHAR16 *Buffer, UINTN *Size) {
  UINTN Given = *Size;
  EFI_STATUS Status = Hii->GetString(Hii, Language, Handle, Id, Buffer, &Given, nullptr);
  if (Status == EFI_BUFFER_TOO_SMALL || (Status == EFI_SUCCESS && Given < *Size)) {
    *Size = Given;
  }
  return Status;
}

// One attempt in one language: a short text straight into a stack buffer and
// copied out; a longer one by its size, then its text.
static CHAR16 *FetchString(EFI_HII_STRING_PROTOCOL *Hii, const CHAR8 *Language,
                           EFI_HII_HANDLE Handle, EFI_STRING_ID Id) {
  CHAR16 Short[SHORT_TEXT_CHARS];
  UINTN Size = sizeof(Short);
  EFI_STATUS Status = FetchStringInto(Hii, Language, Handle, Id, Short, &Size);
  if (Status == EFI_SUCCESS) {
    Short[SHORT_TEXT_CHARS - 1] = 0;
    return (CHAR16 *)AllocateCopyPool((StrLen(Short) + 1) * sizeof(CHAR16), Short);
  }
  CHAR16 *Text = nullptr;
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Text = static_cast<CHAR16 *>(AllocateZeroPool(Size));
    if (Text == nullptr) {
      return nullptr;
    }
    Status = Hii->GetString(Hii, Language, Handle, Id, Text, &Size, nullptr);
  }
  if (EFI_ERROR(Status) || Text == nullptr) {
    FreePool(Text);
    return nullptr;
  }
  return Text;
}

EFI_STATUS GetBrowserStringInto(EFI_STRING_ID Id, EFI_HII_HANDLE Handle, CHAR16 *Buffer, UINTN *Size) {
  if (gBrowserPrivate == nullptr || gBrowserPrivate->HiiString == nullptr || Buffer == nullptr || Size == nullptr ||
      *Size < sizeof(CHAR16)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_STRING_PROTOCOL *Hii = gBrowserPrivate->HiiString;
  UINTN Given = *Size;
  EFI_STATUS Status = FetchStringInto(Hii, CurrentLanguage, Handle, Id, Buffer, Size);
  if (EFI_ERROR(Status) && Status != EFI_BUFFER_TOO_SMALL && AsciiStrCmp(CurrentLanguage, FbEnglishLanguage) != 0) {
    *Size = Given;
    Status = FetchStringInto(Hii, FbEnglishLanguage, Handle, Id, Buffer, Size);
  }
  if (Status == EFI_SUCCESS) {
    Buffer[Given / sizeof(CHAR16) - 1] = 0;
    return EFI_SUCCESS;
  }
  return Status == EFI_BUFFER_TOO_SMALL ? EFI_BUFFER_TOO_SMALL : EFI_NOT_FOUND;
}

CHAR16 *GetBrowserString(EFI_STRING_ID Id, EFI_HII_HANDLE Handle) {
  if (gBrowserPrivate == nullptr || gBrowserPrivate->HiiString == nullptr) {
    return nullptr;
  }
  EFI_HII_STRING_PROTOCOL *Hii = gBrowserPrivate->HiiString;
  CHAR16 *Text = FetchString(Hii, CurrentLanguage, Handle, Id);
  if (Text == nullptr && AsciiStrCmp(CurrentLanguage, FbEnglishLanguage) != 0) {
    Text = FetchString(Hii, FbEnglishLanguage, Handle, Id);
  }
  return Text;
}

static BOOLEAN LocateStringServices(VOID) {
  if (StringService != nullptr) {
    return TRUE;
  }
  EFI_GUID DatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
  EFI_GUID StringGuid = EFI_HII_STRING_PROTOCOL_GUID;
  VOID *Database = nullptr;
  VOID *Strings = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&DatabaseGuid, nullptr, &Database)) ||
      EFI_ERROR(gBS->LocateProtocol(&StringGuid, nullptr, &Strings))) {
    return FALSE;
  }
  StringDatabase = static_cast<EFI_HII_DATABASE_PROTOCOL *>(Database);
  StringService = static_cast<EFI_HII_STRING_PROTOCOL *>(Strings);
  return TRUE;
}

EFI_STRING_ID NewBrowserString(const CHAR16 *Text, EFI_HII_HANDLE Handle) {
  EFI_STRING_ID Id = 0;
  if (!LocateStringServices()) {
    return 0;
  }
  if (EFI_ERROR(StringService->NewString(StringService, Handle, &Id, FbEnglishLanguage,
                                         nullptr, const_cast<CHAR16 *>(Text), nullptr))) {
    return 0;
  }
  return Id;
}

VOID BlankBrowserString(EFI_STRING_ID Id, EFI_HII_HANDLE Handle) {
  CHAR16 Empty[1] = {0};
  if (!LocateStringServices()) {
    return;
  }
  StringService->SetString(StringService, Handle, Id, FbEnglishLanguage, Empty, nullptr);
}

VOID LoadBrowserStrings(VOID) {
  EFI_HII_HANDLE Handle = gBrowserPrivate != nullptr ? gBrowserPrivate->BrowserHiiHandle : nullptr;
  EmptyText = GetBrowserString(FB_STR_EMPTY, Handle);
  MessageTitle = GetBrowserString(FB_STR_MESSAGE, Handle);
}

VOID ResetBrowserStrings(VOID) {
  EmptyText = nullptr;
  MessageTitle = nullptr;
  StringDatabase = nullptr;
  StringService = nullptr;
}

VOID ReleaseBrowserStrings(VOID) {
  FreePool(EmptyText);
  FreePool(MessageTitle);
  EmptyText = nullptr;
  MessageTitle = nullptr;
}
