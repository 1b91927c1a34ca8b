// Starts and stops the HII services with the firmware: the HII database,
// string, configuration-routing, image and font protocols on one handle, the
// device-path-from-text protocol on another, and Unicode collation (both
// GUIDs) on a third. This file is the hosted firmware's own: the services
// themselves are freestanding and shared with the firmware HII driver.
#include <cstdlib>

#include "host/hii_internal.h"
#include "host/internal.h"

namespace {

EFI_GUID gHiiDatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
EFI_GUID gHiiStringGuid = EFI_HII_STRING_PROTOCOL_GUID;
EFI_GUID gHiiConfigRoutingGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;
EFI_GUID gHiiImageGuid = EFI_HII_IMAGE_PROTOCOL_GUID;
EFI_GUID gHiiFontGuid = EFI_HII_FONT_PROTOCOL_GUID;
EFI_GUID gDevicePathFromTextGuid = EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID;
EFI_GUID gCollationGuid = EFI_UNICODE_COLLATION_PROTOCOL_GUID;
EFI_GUID gCollation2Guid = EFI_UNICODE_COLLATION_PROTOCOL2_GUID;

EFI_HANDLE gHiiHandle = nullptr;
EFI_HANDLE gDevicePathTextHandle = nullptr;
EFI_HANDLE gCollationHandle = nullptr;

// The services' own records stay off the pool, so that the pool counts show
// what callers hold.
VOID *HostHiiAllocate(UINTN Size) { return std::malloc(Size != 0 ? Size : 1); }
VOID HostHiiFree(VOID *Block) { std::free(Block); }

}  // namespace

EFI_STATUS HostHiiStart(EFI_SYSTEM_TABLE *St) {
  EFI_BOOT_SERVICES *Bs = St->BootServices;
  HiiSetAllocator(HostHiiAllocate, HostHiiFree);
  HiiDatabaseReset();
  gHiiHandle = nullptr;
  gDevicePathTextHandle = nullptr;
  gCollationHandle = nullptr;
  EFI_STATUS Status = Bs->InstallMultipleProtocolInterfaces(
      &gHiiHandle, &gHiiDatabaseGuid, &gHostHiiDatabase, &gHiiStringGuid, &gHostHiiString,
      &gHiiConfigRoutingGuid, &gHostHiiConfigRouting, &gHiiImageGuid, &gHostHiiImage,
      &gHiiFontGuid, &gHostHiiFont, nullptr);
  if (!EFI_ERROR(Status)) {
    Status = Bs->InstallMultipleProtocolInterfaces(&gDevicePathTextHandle,
                                                   &gDevicePathFromTextGuid,
                                                   &gHostDevicePathFromText, nullptr);
  }
  if (!EFI_ERROR(Status)) {
    Status = Bs->InstallMultipleProtocolInterfaces(&gCollationHandle, &gCollationGuid,
                                                   &gHostUnicodeCollation, &gCollation2Guid,
                                                   &gHostUnicodeCollation2, nullptr);
  }
  if (EFI_ERROR(Status)) {
    HostHiiStop();
  }
  return Status;
}

void HostHiiStop(void) {
  EFI_SYSTEM_TABLE *St = HostSystemTable();
  if (St != nullptr) {
    EFI_BOOT_SERVICES *Bs = St->BootServices;
    if (gCollationHandle != nullptr) {
      Bs->UninstallMultipleProtocolInterfaces(gCollationHandle, &gCollationGuid,
                                              &gHostUnicodeCollation, &gCollation2Guid,
                                              &gHostUnicodeCollation2, nullptr);
    }
    if (gDevicePathTextHandle != nullptr) {
      Bs->UninstallMultipleProtocolInterfaces(gDevicePathTextHandle, &gDevicePathFromTextGuid,
                                              &gHostDevicePathFromText, nullptr);
    }
    if (gHiiHandle != nullptr) {
      Bs->UninstallMultipleProtocolInterfaces(
          gHiiHandle, &gHiiDatabaseGuid, &gHostHiiDatabase, &gHiiStringGuid, &gHostHiiString,
          &gHiiConfigRoutingGuid, &gHostHiiConfigRouting, &gHiiImageGuid, &gHostHiiImage,
          &gHiiFontGuid, &gHostHiiFont, nullptr);
    }
  }
  gHiiHandle = nullptr;
  gDevicePathTextHandle = nullptr;
  gCollationHandle = nullptr;
  HiiDatabaseReset();
}
