// Announcing a GUID to its protocol-notify listeners.
#include "browser/browser.h"

VOID AnnounceGuid(const EFI_GUID *Guid) {
  EFI_HANDLE Handle = nullptr;
  EFI_GUID *Protocol = const_cast<EFI_GUID *>(Guid);
  if (!EFI_ERROR(gBS->InstallProtocolInterface(&Handle, Protocol, EFI_NATIVE_INTERFACE, nullptr))) {
    gBS->UninstallProtocolInterface(Handle, Protocol, nullptr);
  }
}
