// Members of the installed interfaces whose work is not in this driver yet:
// SendForm and BrowserCallback, the user-action dispatch, and the utility
// functions that reach the display engine. Each answers as if no engine or
// browser state were available, so a caller gets a clear refusal.
#include "driver/driver.h"

EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *, EFI_HII_HANDLE *, UINTN,
                           EFI_GUID *, EFI_FORM_ID, const EFI_SCREEN_DESCRIPTOR *,
                           EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *, EFI_STRING,
                                  BOOLEAN, const EFI_GUID *, const CHAR16 *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI DispatchUserAction(FB_DISPLAY_ENGINE_PROTOCOL *, UINT32, UINT16, VOID *) {
  return EFI_UNSUPPORTED;
}

// The results a utility caller gets when no display engine can be bound.
UINT32 EFIAPI UtilityOperation3(VOID *, UINT32, UINT32, VOID *, UINT32, UINT32) { return 0; }

VOID EFIAPI UtilityMessagePopup(CHAR16 *, UINT32, UINT32, CHAR16 **) {}

UINT32 EFIAPI UtilityDialog(CHAR16 *, CHAR16 *, VOID *, UINT32, UINT32, UINT32, CHAR16 **) {
  return 0xFFFFFFFFU;
}
