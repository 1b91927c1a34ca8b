// Corvane.efi: the browser driver as a firmware image that can be unloaded.
#include "driver/driver.h"
#include "efi/efi.h"

extern "C" EFI_STATUS EFIAPI CorvaneBrowserEntry(EFI_HANDLE ImageHandle,
                                                 EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = FormBrowserEntryPoint(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = SetImageUnload(ImageHandle, FormBrowserUnload);
  if (EFI_ERROR(Status)) {
    FormBrowserUnload(ImageHandle);
  }
  return Status;
}
