// SendForm: argument checks, the outermost call's preparation (language,
// browser strings, menu list, display engine) and the nesting count, with
// the live selection saved around a nested call.
#include "browser/browser.h"
#include "driver/binding.h"
#include "strings/strings.h"

EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles,
                           UINTN HandleCount, EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                           const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  FB_PRIVATE *Private = gBrowserPrivate;
  if (This == nullptr || Handles == nullptr || HandleCount == 0 || Private == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  if (Private->SendFormDepth > 0) {
    // A driver may not open the browser while it answers these.
    if (Private->CallbackAction == EFI_BROWSER_ACTION_RETRIEVE ||
        Private->CallbackAction == EFI_BROWSER_ACTION_FORM_OPEN ||
        Private->CallbackAction == EFI_BROWSER_ACTION_FORM_CLOSE) {
      return EFI_UNSUPPORTED;
    }
    PushSelection(Private->Selection);
  } else {
    if (CurrentLanguage[0] == 0) {
      ReadPlatformLang(SavedLanguage);
      AsciiStrCpyS(CurrentLanguage, FB_LANGUAGE_SIZE, SavedLanguage);
    }
    LoadBrowserStrings();
    EFI_STATUS Status = BuildMenuList(Handles, HandleCount, FormSetGuid);
    if (EFI_ERROR(Status)) {
      ReleaseBrowserStrings();
      return Status;
    }
    Status = BindDisplayEngine(HandleCount);
    if (EFI_ERROR(Status) && Status != EFI_ALREADY_STARTED) {
      ReleaseBrowserStrings();
      return Status;
    }
    Private->LanguageChanged = 0;
    Private->ExitAll = 0;
  }

  Private->SendFormDepth++;
  EFI_STATUS Status =
      RunSendForm(Handles, HandleCount, FormSetGuid, FormId, ScreenDimensions, ActionRequest);
  Private->SendFormDepth--;

  if (Private->SendFormDepth == 0) {
    UnbindDisplayEngine();
    ReleaseBrowserStrings();
  } else {
    PopSelection(Private->Selection);
  }
  return Status;
}
