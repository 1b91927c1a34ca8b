// Device paths from text: the node forms, instances, and text that does not
// convert.
#include "hii_fixture.h"

namespace {

// Adds the text conversion protocol to the HII fixture. Tests compare whole paths as bytes through
// Take, which also frees them, so the inherited TearDown check for leftover pool blocks covers the
// converter too.
class DevicePathTextTest : public HiiTest {
 public:
  void SetUp() override {
    // Has to come first: it starts the firmware and sets the boot services that Locate calls.
    HiiTest::SetUp();
    Locate(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID, &FromText);
  }

  // The path's bytes up to and including its end-entire node.
  static Bytes Take(EFI_DEVICE_PATH_PROTOCOL *Path) {
    Bytes Out;
    const auto *At = reinterpret_cast<const UINT8 *>(Path);
    while (true) {
      // A node's length sits in bytes 2 and 3 and includes its 4-byte header. Nodes follow each
      // other without padding, hence the unaligned read.
      UINT16 Length = ReadUnaligned16(At + 2);
      Out.insert(Out.end(), At, At + Length);
      // The subtype matters: an end-instance node has the same type, and stopping there would lose
      // the remaining instances.
      if (At[0] == END_DEVICE_PATH_TYPE && At[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
        break;
      }
      At += Length;
    }
    // Take owns the path from here on, so callers must not use the pointer afterwards.
    FreePool(Path);
    return Out;
  }

  EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *FromText = nullptr;
};

const Bytes kEnd{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
const Bytes kEndInstance{END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE, 4, 0};
// 93039971-8545-4B04-B45E-32EB8326040E as it lies in memory.
const Bytes kGuidBytes{0x71, 0x99, 0x03, 0x93, 0x45, 0x85, 0x04, 0x4B,
                       0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E};

Bytes Node(UINT8 Type, UINT8 SubType, const Bytes &Body) {
  // Only the low length byte is filled in, so a node must stay below 256 bytes.
  Bytes Out{Type, SubType, static_cast<UINT8>(4 + Body.size()), 0};
  Append(&Out, Body);
  return Out;
}

Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes Out;
  for (const auto &Part : Parts) {
    Append(&Out, Part);
  }
  return Out;
}

TEST_F(DevicePathTextTest, NodeFormsConvert) {
  // The GUID followed by two data bytes, which makes nodes of 4 + 18 = 22 bytes. In memory the
  // GUID's first three fields are little-endian, so 8545 becomes 45 85, while the rest keeps the
  // text's order.
  Bytes VendorData = kGuidBytes;
  Append(&VendorData, {0x01, 0xAB});
  const Bytes PciRoot0 = Node(ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x03, 0x0A, 0, 0, 0, 0});
  // Pci takes device then function, but the node stores the function first: Pci(0x1F,0x2) gives 02
  // 1F. PNP0A03 and 0x0A0341D0 are the same id, stored as D0 41 03 0A. Path takes type, subtype
  // and raw hex data.
  struct Case {
    std::u16string Text;
    Bytes Expected;
  } Cases[] = {
      {u"VenHw(93039971-8545-4B04-B45E-32EB8326040E)",
       Cat({Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, kGuidBytes), kEnd})},
      {u"VenMsg(93039971-8545-4b04-b45e-32eb8326040e,01AB)",
       Cat({Node(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, VendorData), kEnd})},
      {u"VenMedia(93039971-8545-4B04-B45E-32EB8326040E,01ab)",
       Cat({Node(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, VendorData), kEnd})},
      {u"PciRoot(0)/Pci(0x1F,0x2)",
       Cat({PciRoot0, Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {0x02, 0x1F}), kEnd})},
      {u"PcieRoot(0x1)", Cat({Node(ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x08, 0x0A, 1, 0, 0, 0}),
                              kEnd})},
      {u"Acpi(PNP0A03,0)", Cat({PciRoot0, kEnd})},
      {u"Acpi(0x0A0341D0,10)", Cat({Node(ACPI_DEVICE_PATH, ACPI_DP, {0xD0, 0x41, 0x03, 0x0A, 10, 0, 0, 0}), kEnd})},
      {u"Path(1,1,0203)", Cat({Node(HARDWARE_DEVICE_PATH, HW_PCI_DP, {0x02, 0x03}), kEnd})},
      {u"PciRoot(0),PciRoot(0)", Cat({PciRoot0, kEndInstance, PciRoot0, kEnd})},
      {u"", kEnd},
  };
  for (auto &Item : Cases) {
    EFI_DEVICE_PATH_PROTOCOL *Path = FromText->ConvertTextToDevicePath(Item.Text.c_str());
    // Stops the test on null, because Take reads through the pointer.
    ASSERT_NE(Path, nullptr) << std::string(Item.Text.begin(), Item.Text.end());
    EXPECT_EQ(Take(Path), Item.Expected) << std::string(Item.Text.begin(), Item.Text.end());
  }
}

TEST_F(DevicePathTextTest, TextThatDoesNotConvertGivesNull) {
  // Two range limits: a PCI device number has five bits, so 0x1F is the highest and 0x20 fails,
  // and a subtype is one byte, so 300 doesn't fit.
  const char16_t *Bad[] = {
      u"VenHw()",
      u"VenHw(93039971-8545-4B04-B45E-32EB8326040)",    // GUID one digit short
      u"VenHw(93039971-8545-4B04-B45E-32EB8326040E,1)",  // odd data digits
      u"VenHw(93039971-8545-4B04-B45E-32EB8326040E,zz)",
      u"Pci(0x20,0)",                                    // device out of range
      u"Pci(1)",
      u"PciRoot(x)",
      u"PciRoot(0)/",
      u"Acpi(PNPXYZW,0)",
      u"Unknown(1)",
      u"PciRoot(0",
      u"Path(1,300)",
  };
  for (const char16_t *Text : Bad) {
    EXPECT_EQ(FromText->ConvertTextToDevicePath(Text), nullptr)
        << std::string(Text, Text + std::char_traits<char16_t>::length(Text));
  }
  EXPECT_EQ(FromText->ConvertTextToDevicePath(nullptr), nullptr);
}

TEST_F(DevicePathTextTest, DeviceNodeIsOneNodeFollowedByAnEnd) {
  EFI_DEVICE_PATH_PROTOCOL *Node =
      FromText->ConvertTextToDeviceNode(u"VenHw(93039971-8545-4B04-B45E-32EB8326040E)");
  ASSERT_NE(Node, nullptr);
  // The local variable hides the helper of the same name, hence the leading colons.
  EXPECT_EQ(Take(Node), Cat({::Node(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, kGuidBytes), kEnd}));
  // Valid as a path, but it holds two nodes, so it isn't accepted as a single one.
  EXPECT_EQ(FromText->ConvertTextToDeviceNode(u"PciRoot(0)/Pci(0,0)"), nullptr);
  EXPECT_EQ(FromText->ConvertTextToDeviceNode(nullptr), nullptr);
}

}  // namespace
