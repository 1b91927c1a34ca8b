// Configuration headers, request elements and the hexadecimal conversions.
#include "fixture.h"
#include "storage/config_string.h"

namespace fbtest {
namespace {

// Converts bytes, a device path and a question's storage position to the texts used in
// configuration requests, and hexadecimal text back to bytes. The conversion and header calls take
// the buffer size in and out: a buffer that is too small gets EFI_BUFFER_TOO_SMALL and the needed
// size. The two byte conversions treat the buffer as little-endian, so its last byte holds the
// leading digits.
TEST(HexText, BytesToHexTextWritesTheLastByteFirst) {
  struct Case {
    hii::Bytes In;
    const char16_t *Out;
  };
  const Case Cases[] = {{{0x0A, 0x00}, u"000A"}, {{0x34, 0x12}, u"1234"}, {{0xFF}, u"FF"}, {{}, u""}};
  for (const Case &C : Cases) {
    CHAR16 Text[16];
    // Counted in characters, whereas BuildConfigHdr further down counts in bytes.
    UINTN Size = 16;
    ASSERT_EQ(BytesToHexText(Text, &Size, C.In.data(), C.In.size()), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(Text), C.Out);
  }
  CHAR16 Small[4];
  UINTN Size = 4;
  UINT8 Two[2] = {1, 2};
  EXPECT_EQ(BytesToHexText(Small, &Size, Two, 2), EFI_BUFFER_TOO_SMALL);
  // Four digits and the terminator.
  EXPECT_EQ(Size, 5u);
}

// Pairs are taken from the end of the digits, so with an odd count the first digit gets a byte of
// its own: 123 is 0x23, then 0x01. Reading ends at the first unit that is no hexadecimal digit,
// and bytes past the result stay untouched.
TEST(HexText, HexTextToBytesFillsFromTheLastDigit) {
  struct Case {
    const char16_t *Text;
    hii::Bytes Out;     // the four-byte buffer afterwards (0xEE: untouched)
    UINTN Count;
    UINTN Digits;
  };
  const Case Cases[] = {
      {u"1234", {0x34, 0x12, 0xEE, 0xEE}, 2, 4},
      {u"123", {0x23, 0x01, 0xEE, 0xEE}, 2, 3},
      {u"1F&x", {0x1F, 0xEE, 0xEE, 0xEE}, 1, 2},
      {u"aBcDeF01", {0x01, 0xEF, 0xCD, 0xAB}, 4, 8},
      {u"&1", {0xEE, 0xEE, 0xEE, 0xEE}, 0, 0},
  };
  for (const Case &C : Cases) {
    UINT8 Buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    UINTN Count = 4, Digits = 99;
    ASSERT_EQ(HexTextToBytes(Buffer, &Count, reinterpret_cast<const CHAR16 *>(C.Text), &Digits), EFI_SUCCESS);
    EXPECT_EQ(hii::Bytes(Buffer, Buffer + 4), C.Out) << (const char *)nullptr;
    EXPECT_EQ(Count, C.Count);
    EXPECT_EQ(Digits, C.Digits);
  }
  UINT8 Buffer[2] = {0xEE, 0xEE};
  UINTN Count = 2;
  EXPECT_EQ(HexTextToBytes(Buffer, &Count, u"12345", nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Count, 3u);
  EXPECT_EQ(Buffer[0], 0xEE);
}

TEST(DevicePath, SizeIncludesTheEndNode) {
  hii::Bytes Path = VendorDevicePath();
  EXPECT_EQ(DevicePathSize(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data())), Path.size());
  EXPECT_EQ(DevicePathSize(nullptr), 0u);
  // The node length of 0 would keep a walk on the same node for ever, so the size is 0 although an
  // end node follows.
  hii::Bytes Stuck = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 0, 0, 0x7F, 0xFF, 4, 0};
  EXPECT_EQ(DevicePathSize(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Stuck.data())), 0u);
}

TEST_F(FormSetTest, ConfigHdrOfThePlatformSetupGuid) {
  EFI_GUID Guid = EFI_HII_PLATFORM_SETUP_FORMSET_GUID;
  UINTN Size = 0;
  ASSERT_EQ(BuildConfigHdr(nullptr, &Size, &Guid, u"Cfg", DriverHandle), EFI_BUFFER_TOO_SMALL);
  std::vector<CHAR16> Out(Size / 2);
  ASSERT_EQ(BuildConfigHdr(Out.data(), &Size, &Guid, u"Cfg", DriverHandle), EFI_SUCCESS);
  // Name characters take four digits each, C being 0043; the GUID and path bytes keep their memory
  // order.
  EXPECT_EQ(std::u16string(Out.data()),
            u"GUID=719903934585044bb45e32eb8326040e&NAME=004300660067&PATH=01041400"
            u"4c3d2e1f6a5b7849"  // kVendorGuid as it lies in memory
            u"8695a4b3c2d1e0f9"
            u"7fff0400");
  EXPECT_EQ(BuildConfigHdr(nullptr, &Size, &Guid, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(FormSetTest, RequestElementOfABufferQuestion) {
  FB_STORAGE Buffer = {};
  Buffer.StorageType = FB_STORE_BUFFER;
  FB_STORAGE NameValue = {};
  NameValue.StorageType = FB_STORE_NAME_VALUE;
  FB_STATEMENT Statement = {};
  EXPECT_EQ(BuildRequestElement(&Statement), EFI_NOT_FOUND);
  Statement.Storage = &NameValue;
  EXPECT_EQ(BuildRequestElement(&Statement), EFI_SUCCESS);
  EXPECT_EQ(Statement.RequestElement, nullptr);
  Statement.Storage = &Buffer;
  Statement.VarStoreInfo = 0x1A;
  Statement.ValueWidth = 2;
  ASSERT_EQ(BuildRequestElement(&Statement), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Statement.RequestElement), u"&OFFSET=1A&WIDTH=2");
  // The element is a pool block that the caller has to release.
  FreePool(Statement.RequestElement);
}

}  // namespace
}  // namespace fbtest
