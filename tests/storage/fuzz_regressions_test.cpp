// Faults the fuzz targets found in the storage folder, each kept as the
// smallest form set that shows it.
#include "storage/driver_fixture.h"

using namespace storage_test;

namespace {

const EFI_GUID kFormSet = {0x4E2A7C19, 0x6B30, 0x4D85, {0xA1, 0x9F, 0x27, 0xC4, 0x0E, 0x5B, 0x83, 0x6D}};
const EFI_GUID kStore = {0x4E2A7C19, 0x6B31, 0x4D85, {0xA1, 0x9F, 0x27, 0xC4, 0x0E, 0x5B, 0x83, 0x6D}};

// A device question on a name/value storage whose name id has no text gets
// no request. Refusing it must not leave the request's half-built text
// behind: every open of such a form set used to leak a pool block.
TEST_F(DriverTest, RefusedDeviceRequestLeavesNoBlockBehind) {
  TestDriver *Owner = AddDriver(kVendorA);
  TestDriver *Device = AddDriver(kVendorB);
  hii::StringTable Strings;
  EFI_STRING_ID T = Strings.Add("T");
  EFI_STRING_ID Path = Strings.Add("VenHw(9D0B7C12-3E5A-4C2F-B16E-084AD27519C3)");
  const EFI_STRING_ID NoText = 0x55;
  hii::IfrBuilder Ifr;
  Ifr.FormSet(kFormSet, T, 0)
      .VarStoreNameValue(1, kStore)
      .Form(1, T)
        .CheckBox({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = NoText}, 0, true)
          .VarStoreDevice(Path)
        .End()
      .EndAll();
  EFI_HII_HANDLE Handle = Register(Owner, Ifr, Strings);
  // The first open grows the parse stacks, which the driver keeps.
  ASSERT_NE(Open(Handle), nullptr);
  ASSERT_EQ(DropFormSetsOfHandle(Handle), EFI_SUCCESS);
  UINT64 Before = LiveBlocks();
  FB_FORM_SET *Set = Open(Handle);
  ASSERT_NE(Set, nullptr);
  FB_STATEMENT *Q = Question(Set, 1);
  ASSERT_NE(Q, nullptr);
  EXPECT_EQ(Q->DeviceConfigAccess, &Device->Access);
  EXPECT_EQ(Q->VarName, nullptr);
  EXPECT_TRUE(Device->Requests.empty());
  ASSERT_EQ(DropFormSetsOfHandle(Handle), EFI_SUCCESS);
  EXPECT_EQ(LiveBlocks(), Before);
}

}  // namespace
