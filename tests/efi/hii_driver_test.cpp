// The firmware HII driver (efi/hii_driver.cpp) on the hosted firmware: it
// keeps services that pass its probe, replaces those that fail it on their
// own handle, installs what is missing, and its unload puts everything back.
#include <gtest/gtest.h>

#include "efi/efi.h"
#include "host/host.h"
#include "platform/hii.h"
#include "platform/protocols.h"

extern "C" EFI_STATUS EFIAPI CorvaneHiiEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

namespace {

EFI_GUID DatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
EFI_GUID StringGuid = EFI_HII_STRING_PROTOCOL_GUID;
EFI_GUID RoutingGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;
EFI_GUID FromTextGuid = EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID;
EFI_GUID MarkerGuid = CORVANE_HII_DRIVER_GUID;
EFI_GUID LoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;

VOID *Located(EFI_GUID *Guid) {
  VOID *Interface = nullptr;
  return gBS->LocateProtocol(Guid, nullptr, &Interface) == EFI_SUCCESS ? Interface : nullptr;
}

EFI_HANDLE HandleOf(EFI_GUID *Guid) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (gBS->LocateHandleBuffer(ByProtocol, Guid, nullptr, &Count, &Handles) != EFI_SUCCESS) {
    return nullptr;
  }
  EFI_HANDLE First = Handles[0];
  gBS->FreePool(Handles);
  return First;
}

// A database that refuses every package list, as U-Boot's does with forms,
// and a routing service that converts nothing.
EFI_STATUS EFIAPI RefuseList(CONST EFI_HII_DATABASE_PROTOCOL *, CONST EFI_HII_PACKAGE_LIST_HEADER *,
                             EFI_HANDLE, EFI_HII_HANDLE *) {
  return EFI_INVALID_PARAMETER;
}
EFI_STATUS EFIAPI NoBlocks(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *, CONST EFI_STRING, CONST UINT8 *,
                           CONST UINTN, EFI_STRING *Config, EFI_STRING *) {
  *Config = nullptr;
  return EFI_UNSUPPORTED;
}

class HiiDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    St = HostFirmwareStart();
    ASSERT_NE(St, nullptr);
    Image.Revision = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
    ASSERT_EQ(gBS->InstallProtocolInterface(&ImageHandle, &LoadedImageGuid, EFI_NATIVE_INTERFACE,
                                            &Image),
              EFI_SUCCESS);
  }
  void TearDown() override { HostFirmwareStop(); }

  EFI_SYSTEM_TABLE *St = nullptr;
  EFI_HANDLE ImageHandle = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL Image{};
};

TEST_F(HiiDriver, KeepsAbleServicesAndStartsOnce) {
  VOID *Database = Located(&DatabaseGuid);
  VOID *Routing = Located(&RoutingGuid);
  ASSERT_EQ(CorvaneHiiEntry(ImageHandle, St), EFI_SUCCESS);
  EXPECT_EQ(Located(&DatabaseGuid), Database);
  EXPECT_EQ(Located(&RoutingGuid), Routing);
  EXPECT_NE(HandleOf(&MarkerGuid), nullptr);
  ASSERT_NE(Image.Unload, nullptr);
  // The probe list is gone again.
  auto *Db = static_cast<EFI_HII_DATABASE_PROTOCOL *>(Database);
  UINTN Size = 0;
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr),
            EFI_NOT_FOUND);
  EXPECT_EQ(CorvaneHiiEntry(ImageHandle, St), EFI_ALREADY_STARTED);

  EXPECT_EQ(Image.Unload(ImageHandle), EFI_SUCCESS);
  EXPECT_EQ(HandleOf(&MarkerGuid), nullptr);
  EXPECT_EQ(Located(&DatabaseGuid), Database);
}

TEST_F(HiiDriver, ReplacesUnableServicesInstallsMissingOnesAndPutsThemBack) {
  auto *Host = static_cast<EFI_HII_DATABASE_PROTOCOL *>(Located(&DatabaseGuid));
  auto *HostRouting = static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(Located(&RoutingGuid));
  VOID *HostString = Located(&StringGuid);
  VOID *FromText = Located(&FromTextGuid);
  EFI_HANDLE HiiHandle = HandleOf(&DatabaseGuid);
  EFI_HANDLE FromTextHandle = HandleOf(&FromTextGuid);
  ASSERT_NE(Host, nullptr);
  EFI_HII_DATABASE_PROTOCOL Refusing = *Host;
  Refusing.NewPackageList = RefuseList;
  EFI_HII_CONFIG_ROUTING_PROTOCOL Stub = *HostRouting;
  Stub.BlockToConfig = NoBlocks;
  ASSERT_EQ(gBS->ReinstallProtocolInterface(HiiHandle, &DatabaseGuid, Host, &Refusing), EFI_SUCCESS);
  ASSERT_EQ(gBS->ReinstallProtocolInterface(HiiHandle, &RoutingGuid, HostRouting, &Stub),
            EFI_SUCCESS);
  ASSERT_EQ(gBS->UninstallProtocolInterface(FromTextHandle, &FromTextGuid, FromText), EFI_SUCCESS);

  ASSERT_EQ(CorvaneHiiEntry(ImageHandle, St), EFI_SUCCESS);
  // Ours stand where the failing ones stood; the string service goes with
  // the database; the missing one is there again.
  EXPECT_EQ(Located(&DatabaseGuid), Host);
  EXPECT_EQ(HandleOf(&DatabaseGuid), HiiHandle);
  EXPECT_EQ(Located(&RoutingGuid), HostRouting);
  EXPECT_EQ(Located(&StringGuid), HostString);
  EXPECT_EQ(Located(&FromTextGuid), FromText);

  ASSERT_EQ(Image.Unload(ImageHandle), EFI_SUCCESS);
  EXPECT_EQ(Located(&DatabaseGuid), &Refusing);
  EXPECT_EQ(Located(&RoutingGuid), &Stub);
  EXPECT_EQ(Located(&FromTextGuid), nullptr);
  EXPECT_EQ(HandleOf(&MarkerGuid), nullptr);
  // Put the host's own back before it stops.
  gBS->ReinstallProtocolInterface(HiiHandle, &DatabaseGuid, &Refusing, Host);
  gBS->ReinstallProtocolInterface(HiiHandle, &RoutingGuid, &Stub, HostRouting);
}

}  // namespace
