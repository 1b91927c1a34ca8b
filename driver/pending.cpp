// Members of the installed interfaces whose work is not in this driver yet:
// BrowserCallback. It answers as if no browser state were available, so a
// caller gets a clear refusal.
#include "driver/driver.h"

EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *, UINTN *, EFI_STRING,
                                  BOOLEAN, const EFI_GUID *, const CHAR16 *) {
  return EFI_UNSUPPORTED;
}
