// A question in whose scope an EFI_IFR_VARSTORE_DEVICE_OP names a device gets
// that device's configuration interface.
#include "fixture.h"

namespace fbtest {
namespace {

// Gives DriverHandle a configuration interface, installs a second device without one, and parses
// four check boxes whose scopes name a device by string id. The named text has to lead to an
// installed device, and just the first question ends up with the interface. The last part calls
// TextToDevicePath directly and compares the bytes it builds.
TEST_F(FormSetTest, VarStoreDeviceBindsTheDevicesConfigAccess) {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access = {};
  EFI_GUID AccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
  ASSERT_EQ(gBS->InstallProtocolInterface(&DriverHandle, &AccessGuid, EFI_NATIVE_INTERFACE, &Access), EFI_SUCCESS);
  // A second device whose vendor node has another GUID.
  EFI_GUID OtherGuid = kStoreGuid;
  hii::Bytes OtherPath = VendorDevicePath(OtherGuid);
  // A null handle makes the firmware create a new one.
  EFI_HANDLE Other = nullptr;
  EFI_GUID PathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Other, &PathGuid, EFI_NATIVE_INTERFACE, OtherPath.data()), EFI_SUCCESS);

  hii::StringTable S;
  S.Add("Title");
  EFI_STRING_ID Vendor = S.Add("VenHw(1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9)");
  EFI_STRING_ID Pci = S.Add("PciRoot(0x0)/Pci(0x1,0x0)");
  EFI_STRING_ID Unknown = S.Add("VenHw(01234567-89AB-CDEF-0123-456789ABCDEF)");
  hii::IfrBuilder Ifr;
  // Id 99 lies past the four strings added above, so the last box names a device without text.
  Ifr.FormSet(kFormSetGuid, 1, 0)
      .Form(1, 1)
        .CheckBox({.Prompt = 1, .QuestionId = 1}, 0, true).VarStoreDevice(Vendor).End()
        .CheckBox({.Prompt = 1, .QuestionId = 2}, 0, true).VarStoreDevice(Pci).End()
        .CheckBox({.Prompt = 1, .QuestionId = 3}, 0, true).VarStoreDevice(Unknown).End()
        .CheckBox({.Prompt = 1, .QuestionId = 4}, 0, true).VarStoreDevice(99).End()
      .EndAll();
  ASSERT_EQ(EntryStatus, EFI_SUCCESS);
  // The parse succeeds although three of the questions name no usable device; they are left with a
  // null interface.
  ASSERT_EQ(Parse(Ifr, S), EFI_SUCCESS);
  FB_FORM *F = Form(0);
  EXPECT_EQ(Statement(F, 0)->DeviceConfigAccess, &Access);
  EXPECT_EQ(Statement(F, 1)->DeviceConfigAccess, nullptr);  // not a hardware vendor node
  EXPECT_EQ(Statement(F, 2)->DeviceConfigAccess, nullptr);  // no device has that GUID
  EXPECT_EQ(Statement(F, 3)->DeviceConfigAccess, nullptr);  // no text
  EXPECT_EQ(HostPoolBadFrees(), 0u);

  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EXPECT_EQ(TextToDevicePath(u"VenHw(1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9)", nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(TextToDevicePath(u"VenHw(1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9)", &Path), EFI_SUCCESS);
  ASSERT_NE(Path, nullptr);
  // The local Path hides the fixture's member, hence this-> for the expected bytes.
  EXPECT_EQ(hii::Bytes(reinterpret_cast<UINT8 *>(Path), reinterpret_cast<UINT8 *>(Path) + this->Path.size()),
            this->Path);
  FreePool(Path);
}

}  // namespace
}  // namespace fbtest
