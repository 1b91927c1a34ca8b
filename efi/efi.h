// Shared by the firmware images of efi/: the GUIDs that mark a running
// Corvane driver and the unload hook of a loaded image.
#pragma once

#include "platform/image.h"
#include "platform/lib.h"

// Installed (with a null interface) on the handle of the HII driver while it
// runs, so that the setup application can tell it is there.
#define CORVANE_HII_DRIVER_GUID \
  {0x4C0F7B2E, 0x91A3, 0x4D5E, {0x8B, 0x6C, 0x2D, 0x1E, 0x0F, 0x3A, 0x5B, 0x01}}

// Sets the unload callback of the image ImageHandle. EFI_SUCCESS, or the
// status of the loaded-image lookup.
EFI_STATUS SetImageUnload(EFI_HANDLE ImageHandle, EFI_IMAGE_UNLOAD Unload);
