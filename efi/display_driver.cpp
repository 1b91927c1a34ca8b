// CorvaneDisplay.efi: the terminal display engine as a boot-service driver
// over the firmware's text console (ConOut, and ConIn-Ex or SimpleTextIn),
// offering the form display-engine interface the browser binds.
#include "display/terminal.h"
#include "efi/efi.h"

namespace {

EFI_STATUS EFIAPI DisplayUnload(EFI_HANDLE) { return TerminalEngineUninstall(); }

}  // namespace

extern "C" EFI_STATUS EFIAPI CorvaneDisplayEntry(EFI_HANDLE ImageHandle,
                                                 EFI_SYSTEM_TABLE *SystemTable) {
  SetPlatformTables(SystemTable);
  if (SystemTable->ConOut == nullptr || SystemTable->ConIn == nullptr) {
    return EFI_UNSUPPORTED;  // no console to draw on
  }
  EFI_STATUS Status = TerminalEngineInstall(nullptr, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = SetImageUnload(ImageHandle, DisplayUnload);
  if (EFI_ERROR(Status)) {
    TerminalEngineUninstall();
  }
  return Status;
}
