// Starts and stops the HII services with the firmware.
#include "host/internal.h"

EFI_STATUS HostHiiStart(EFI_SYSTEM_TABLE *St) {
  (void)St;
  return EFI_SUCCESS;
}

void HostHiiStop(void) {}
