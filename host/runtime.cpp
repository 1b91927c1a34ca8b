// Runtime services beyond the clock and the variables: reset requests and the
// services a hosted firmware does not offer.
#include "host/internal.h"

namespace {

struct ResetRecord {
  bool Requested = false;
  UINT32 Type = 0;
  EFI_STATUS Status = EFI_SUCCESS;
};

ResetRecord gReset;

}  // namespace

void HostRuntimeStart(void) { gReset = ResetRecord(); }

void HostRuntimeStop(void) { gReset = ResetRecord(); }

extern "C" BOOLEAN HostResetRequested(UINT32 *ResetType, EFI_STATUS *ResetStatus) {
  if (ResetType != nullptr) {
    *ResetType = gReset.Type;
  }
  if (ResetStatus != nullptr) {
    *ResetStatus = gReset.Status;
  }
  return gReset.Requested ? TRUE : FALSE;
}

// The host never resets: it records the request for whoever runs the
// firmware, after the reset-system group has been told, and returns.
VOID EFIAPI HostResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize,
                            VOID *ResetData) {
  (void)DataSize;
  (void)ResetData;
  HostSignalEventGroup(&gHostEventGroupResetSystem);
  gReset.Requested = true;
  gReset.Type = static_cast<UINT32>(ResetType);
  gReset.Status = ResetStatus;
}

EFI_STATUS EFIAPI HostSetVirtualAddressMap(UINTN, UINTN, UINT32, EFI_MEMORY_DESCRIPTOR *) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HostConvertPointer(UINTN, VOID **) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI HostUpdateCapsule(EFI_CAPSULE_HEADER **, UINTN, EFI_PHYSICAL_ADDRESS) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI HostQueryCapsuleCapabilities(EFI_CAPSULE_HEADER **, UINTN, UINT64 *,
                                               EFI_RESET_TYPE *) {
  return EFI_UNSUPPORTED;
}
