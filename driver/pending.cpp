// Members of the installed interfaces whose work is not in this driver yet:
// SendForm, BrowserCallback and the user-action dispatch. Each answers as if
// no browser state were available, so a caller gets a clear refusal.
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
