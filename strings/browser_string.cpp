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

// One attempt in one language: asks for the size, then for the text.
static CHAR16 *FetchString(EFI_HII_STRING_PROTOCOL *Hii, const CHAR8 *Language,
                           EFI_HII_HANDLE Handle, EFI_STRING_ID Id) {
  UINTN Size = 0;
  CHAR16 *Text = nullptr;
  EFI_STATUS Status = Hii->GetString(Hii, Language, Handle, Id, nullptr, &Size, nullptr);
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
