// The loaded image's unload callback, set by each driver image at entry.
#include "efi/efi.h"

EFI_STATUS SetImageUnload(EFI_HANDLE ImageHandle, EFI_IMAGE_UNLOAD Unload) {
  EFI_GUID LoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &LoadedImageGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface)->Unload = Unload;
  return EFI_SUCCESS;
}
