// Strings by id from any package list, the browser's two held texts, and the
// temporary en-US strings through which string values reach driver callbacks.
#include "strings/strings.h"

#include "driver/private.h"
#if __has_include("platform/hii.h")
#include "platform/hii.h"
#else
// Until the HII declarations are on this branch: the string service's
// members the browser calls, in their fixed order.
struct EFI_FONT_INFO;
struct EFI_HII_DATABASE_PROTOCOL;
struct EFI_HII_STRING_PROTOCOL {
  EFI_STATUS(EFIAPI *NewString)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                EFI_STRING_ID *StringId, const CHAR8 *Language,
                                const CHAR16 *LanguageName, const EFI_STRING String,
                                const EFI_FONT_INFO *StringFontInfo);
  EFI_STATUS(EFIAPI *GetString)(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language,
                                EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                                EFI_STRING String, UINTN *StringSize,
                                EFI_FONT_INFO **StringFontInfo);
  EFI_STATUS(EFIAPI *SetString)(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                EFI_STRING_ID StringId, const CHAR8 *Language,
                                const EFI_STRING String, const EFI_FONT_INFO *StringFontInfo);
  VOID *GetLanguages;
  VOID *GetSecondaryLanguages;
};
#define EFI_HII_DATABASE_PROTOCOL_GUID \
  {0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}}
#define EFI_HII_STRING_PROTOCOL_GUID \
  {0x0FD96974, 0x23AA, 0x4CDC, {0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A}}
#endif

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

VOID ReleaseBrowserStrings(VOID) {
  FreePool(EmptyText);
  FreePool(MessageTitle);
  EmptyText = nullptr;
  MessageTitle = nullptr;
}
