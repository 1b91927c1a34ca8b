// The browser's language: CurrentLanguage, SavedLanguage and "PlatformLang".
#include "strings/strings.h"

CHAR8 CurrentLanguage[FB_LANGUAGE_SIZE];
CHAR8 SavedLanguage[FB_LANGUAGE_SIZE];
const CHAR8 FbEnglishLanguage[] = "en-US";

static CHAR16 PlatformLangName[] = u"PlatformLang";
static EFI_GUID GlobalVariableGuid = EFI_GLOBAL_VARIABLE;

EFI_STATUS ReadPlatformLang(CHAR8 *Language) {
  UINTN DataSize = FB_PLATFORM_LANG_MAX;
  // The buffer is larger than the read, so a value without its terminator
  // still ends in zeros.
  ZeroMem(Language, FB_LANGUAGE_SIZE);
  EFI_STATUS Status = gRT->GetVariable(PlatformLangName, &GlobalVariableGuid, nullptr,
                                       &DataSize, Language);
  if (EFI_ERROR(Status)) {
    ZeroMem(Language, FB_LANGUAGE_SIZE);
    AsciiStrCpyS(Language, FB_LANGUAGE_SIZE, FbEnglishLanguage);
  }
  return Status;
}

VOID WritePlatformLang(VOID) {
  gRT->SetVariable(PlatformLangName, &GlobalVariableGuid,
                   EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                       EFI_VARIABLE_RUNTIME_ACCESS,
                   AsciiStrSize(CurrentLanguage), CurrentLanguage);
}

VOID ClearBrowserLanguages(VOID) {
  ZeroMem(CurrentLanguage, sizeof(CurrentLanguage));
  ZeroMem(SavedLanguage, sizeof(SavedLanguage));
}
