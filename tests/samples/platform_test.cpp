// The sample platform installed into the hosted firmware: its menu
// providers, its variables, and its drivers' configuration interfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "hii/hii.h"
#include "host/host.h"
#include "platform/fb.h"
#include "platform/lib.h"
#include "samples/config_driver.h"
#include "samples/samples.h"

using namespace corvane::samples;

namespace {

// Checks the sample platform from the outside: through the protocols it publishes, the variables
// it writes and the configuration strings its drivers accept. Each fixture test starts the
// firmware and installs the platform, then tears both down again. AccessOf turns a package list
// handle into a driver's configuration interface and its path text, the path goes into a request
// header, and the driver's answer is compared as text while Variable confirms what was really
// stored. The last test needs no firmware, because it walks the raw bytes of the package lists.
class SamplePlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(HostFirmwareStart(), nullptr);
    ASSERT_EQ(InstallSamplePlatform(&Handles), EFI_SUCCESS);
  }
  void TearDown() override {
    // The platform comes down while the firmware is still running, in the reverse order of SetUp.
    RemoveSamplePlatform();
    HostFirmwareStop();
  }

  // Returns the raw bytes, or an empty vector on any failure. A variable longer than 64 bytes
  // counts as a failure too, so a larger setting needs a larger buffer here.
  std::vector<uint8_t> Variable(const char16_t *Name, const EFI_GUID &Guid) {
    EFI_GUID G = Guid;
    UINT8 Data[64];
    UINTN Size = sizeof Data;
    if (gRT->GetVariable((CHAR16 *)Name, &G, nullptr, &Size, Data) != EFI_SUCCESS) return {};
    return std::vector<uint8_t>(Data, Data + Size);
  }

  // The configuration interface on the driver handle that owns Handle.
  EFI_HII_CONFIG_ACCESS_PROTOCOL *AccessOf(EFI_HII_HANDLE Handle, std::u16string *Path) {
    EFI_GUID DbGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
    EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
    EXPECT_EQ(gBS->LocateProtocol(&DbGuid, nullptr, (VOID **)&Db), EFI_SUCCESS);
    EFI_HANDLE Driver = nullptr;
    // The driver handle is the one the package list was registered with, so one lookup leads to
    // both the configuration interface and the device path.
    EXPECT_EQ(Db->GetPackageListHandle(Db, Handle, &Driver), EFI_SUCCESS);
    EFI_GUID AccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
    EFI_GUID PathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
    EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = nullptr;
    UINT8 *DevicePath = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(Driver, &AccessGuid, (VOID **)&Access), EFI_SUCCESS);
    EXPECT_EQ(gBS->HandleProtocol(Driver, &PathGuid, (VOID **)&DevicePath), EFI_SUCCESS);
    *Path = HeaderHex(DevicePath, 24);  // one vendor node and the end node
    return Access;
  }

  // Path must already be the hex text that AccessOf produces, since it is appended unchanged while
  // the GUID and name are encoded here.
  static std::u16string Header(const EFI_GUID &Guid, const std::u16string &Name, const std::u16string &Path) {
    return u"GUID=" + HeaderHex((const uint8_t *)&Guid, sizeof Guid) + u"&NAME=" + NameHex(Name) +
           u"&PATH=" + Path;
  }

  // Takes ownership of a pool string: the text is copied out and the pool block freed, so the
  // caller's pointer is dead afterwards.
  static std::u16string Take(EFI_STRING Text) {
    std::u16string S;
    for (size_t I = 0; Text != nullptr && Text[I] != 0; ++I) S.push_back((char16_t)Text[I]);
    FreePool(Text);
    return S;
  }

  // The order matters: tests match entries to menus by index, and Handles[1] is the list whose
  // driver keeps both the AdvancedSetup and the PCIe settings.
  std::vector<EFI_HII_HANDLE> Handles;
};

TEST_F(SamplePlatform, MenuProvidersNameThePackageListsInMenuOrder) {
  ASSERT_EQ(Handles.size(), 5u);
  const EFI_GUID Menus[] = {FB_MENU_1_GUID, FB_MENU_2_GUID, FB_MENU_3_GUID, FB_MENU_4_GUID, FB_MENU_5_GUID};
  for (size_t I = 0; I < 5; ++I) {
    EFI_GUID G = Menus[I];
    FB_MENU_PROVIDER_PROTOCOL *Provider = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&G, nullptr, (VOID **)&Provider), EFI_SUCCESS) << I;
    EXPECT_EQ(Provider->HiiHandle, Handles[I]);
  }
  // A second install without a removal in between must be refused.
  EXPECT_EQ(InstallSamplePlatform(nullptr), EFI_ALREADY_STARTED);
}

TEST_F(SamplePlatform, SettingsStartInVariablesAndSurviveAReinstall) {
  std::vector<uint8_t> Advanced = Variable(u"AdvancedSetup", kAdvancedStoreGuid);
  // The size is asserted first because the copy below reads sizeof A bytes from the vector.
  ASSERT_EQ(Advanced.size(), sizeof(AdvancedSetup));
  AdvancedSetup A;
  std::memcpy(&A, Advanced.data(), sizeof A);
  EXPECT_EQ(A.TurboRatio, 35);
  EXPECT_EQ(A.MemoryBase, 0x80000000u);
  // Variables hold little-endian bytes, so a 16-bit timeout of 5 reads back as 5, 0.
  EXPECT_EQ(Variable(u"BootTimeout", kBootVarGuid), (std::vector<uint8_t>{5, 0}));
  EXPECT_EQ(Variable(u"BootSequence", kBootVarGuid), (std::vector<uint8_t>{1, 3, 2, 4}));
  EXPECT_EQ(Variable(u"MaxPayload", kPcieStoreGuid), (std::vector<uint8_t>{128, 0}));

  // A value already stored is kept when the platform starts again.
  EFI_GUID G = kBootVarGuid;
  UINT16 Timeout = 9;
  // UEFI refuses to rewrite an existing variable with different attributes, so this uses the
  // platform's own kVariableAttributes.
  ASSERT_EQ(gRT->SetVariable((CHAR16 *)u"BootTimeout", &G, kVariableAttributes, 2, &Timeout), EFI_SUCCESS);
  // Only the platform restarts. The firmware keeps running, and with it the variable store that
  // must still hold the 9.
  RemoveSamplePlatform();
  ASSERT_EQ(InstallSamplePlatform(&Handles), EFI_SUCCESS);
  EXPECT_EQ(Variable(u"BootTimeout", kBootVarGuid), (std::vector<uint8_t>{9, 0}));
}

TEST_F(SamplePlatform, BufferStorageRoundTripsThroughConfigStrings) {
  std::u16string Path;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = AccessOf(Handles[1], &Path);
  ASSERT_NE(Access, nullptr);
  std::u16string Hdr = Header(kAdvancedStoreGuid, u"AdvancedSetup", Path);

  // Offsets and widths in configuration strings are hexadecimal. This asks for one byte at 2 and
  // four bytes at 4.
  std::u16string Request = Hdr + u"&OFFSET=2&WIDTH=1&OFFSET=4&WIDTH=4";
  EFI_STRING Progress = nullptr, Results = nullptr;
  ASSERT_EQ(Access->ExtractConfig(Access, (EFI_STRING)Request.c_str(), &Progress, &Results), EFI_SUCCESS);
  std::u16string Response = Take(Results);
  EXPECT_EQ(Response.rfind(Hdr, 0), 0u);
  EXPECT_NE(Response.find(u"&OFFSET=2&WIDTH=1&VALUE=23"), std::u16string::npos);
  // A value is written as a number with its highest digit first, so the stored bytes 00 00 00 80
  // appear as 80000000. Likewise 23 above is decimal 35.
  EXPECT_NE(Response.find(u"&OFFSET=4&WIDTH=4&VALUE=80000000"), std::u16string::npos);

  std::u16string Config = Hdr + u"&OFFSET=2&WIDTH=1&VALUE=2d";
  ASSERT_EQ(Access->RouteConfig(Access, (EFI_STRING)Config.c_str(), &Progress), EFI_SUCCESS);
  // On success Progress points at the terminating null, which shows that the whole string was
  // consumed.
  EXPECT_EQ(*Progress, 0);
  EXPECT_EQ(Variable(u"AdvancedSetup", kAdvancedStoreGuid)[2], 45);

  // A block past the storage's end is refused and nothing is written.
  std::u16string Past = Hdr + u"&OFFSET=2&WIDTH=1&VALUE=11&OFFSET=f&WIDTH=4&VALUE=01020304";
  // The storage is 16 bytes long, and a block at 0xf of width 4 would end at 19. The first block
  // is valid by itself, so byte 2 staying 45 instead of becoming 0x11 shows that no partial write
  // happened.
  EXPECT_NE(Access->RouteConfig(Access, (EFI_STRING)Past.c_str(), &Progress), EFI_SUCCESS);
  EXPECT_EQ(Variable(u"AdvancedSetup", kAdvancedStoreGuid)[2], 45);

  // Two storages in one request: one answer each, joined.
  std::u16string NvHdr = u"GUID=" + HeaderHex((const uint8_t *)&kPcieStoreGuid, 16) + u"&NAME=&PATH=" + Path;
  // A new GUID= element starts the second request. The answers must come back in request order,
  // joined by a single '&'.
  std::u16string Both = Hdr + u"&OFFSET=9&WIDTH=1&" + NvHdr + u"&Aspm";
  ASSERT_EQ(Access->ExtractConfig(Access, (EFI_STRING)Both.c_str(), &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ(Take(Results), Hdr + u"&OFFSET=9&WIDTH=1&VALUE=32&" + NvHdr + u"&Aspm=00");

  // Without a request the driver answers with everything it keeps.
  ASSERT_EQ(Access->ExtractConfig(Access, nullptr, &Progress, &Results), EFI_SUCCESS);
  Response = Take(Results);
  // WIDTH=10 is hexadecimal, so this one block covers all 16 bytes of the buffer storage.
  EXPECT_NE(Response.find(u"&OFFSET=0&WIDTH=10&VALUE="), std::u16string::npos);
  EXPECT_NE(Response.find(u"&MaxPayload=0080&Aspm=00"), std::u16string::npos);
}

TEST_F(SamplePlatform, NameValueItemsRoundTripAndStrangersAreRefused) {
  std::u16string Path;
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = AccessOf(Handles[1], &Path);
  std::u16string Hdr = u"GUID=" + HeaderHex((const uint8_t *)&kPcieStoreGuid, 16) + u"&NAME=&PATH=" + Path;
  EFI_STRING Progress = nullptr, Results = nullptr;
  std::u16string Request = Hdr + u"&MaxPayload&Aspm";
  ASSERT_EQ(Access->ExtractConfig(Access, (EFI_STRING)Request.c_str(), &Progress, &Results), EFI_SUCCESS);
  EXPECT_EQ(Take(Results), Hdr + u"&MaxPayload=0080&Aspm=00");

  std::u16string Config = Hdr + u"&MaxPayload=0200&Aspm=1";
  ASSERT_EQ(Access->RouteConfig(Access, (EFI_STRING)Config.c_str(), &Progress), EFI_SUCCESS);
  // The text 0200 is 512, stored low byte first. The single digit in Aspm=1 shows that values need
  // not be padded to full width.
  EXPECT_EQ(Variable(u"MaxPayload", kPcieStoreGuid), (std::vector<uint8_t>{0x00, 0x02}));
  EXPECT_EQ(Variable(u"Aspm", kPcieStoreGuid), (std::vector<uint8_t>{1}));

  // The first entry has a known storage but an unknown item, the second a header that matches none
  // of the driver's storages. Both must give the same status.
  const std::u16string Bad[] = {
      Hdr + u"&Unknown",                                               // no such item
      u"GUID=" + HeaderHex((const uint8_t *)&kBootVarGuid, 16) + u"&NAME=" + NameHex(u"X") + u"&PATH=" + Path,
  };
  for (const std::u16string &B : Bad) {
    EXPECT_EQ(Access->ExtractConfig(Access, (EFI_STRING)B.c_str(), &Progress, &Results), EFI_NOT_FOUND);
  }
  // 10000 is 65536, one more than 16 bits can hold. The others are a value that is not hexadecimal
  // and an item without a value.
  const std::u16string BadRoutes[] = {Hdr + u"&MaxPayload=10000", Hdr + u"&Aspm=zz", Hdr + u"&Aspm"};
  for (const std::u16string &B : BadRoutes) {
    EXPECT_EQ(Access->RouteConfig(Access, (EFI_STRING)B.c_str(), &Progress), EFI_INVALID_PARAMETER);
  }
  EXPECT_EQ(Variable(u"Aspm", kPcieStoreGuid), (std::vector<uint8_t>{1}));
}

// Every question kind appears somewhere on the platform, each storage kind is
// declared, and the clock holds the date and time.
TEST(SampleFormSets, CoverEveryQuestionKindAndStorageKind) {
  std::set<uint8_t> Seen;
  for (const SampleFormSet &Set : SampleFormSets()) {
    const hii::Bytes &L = Set.PackageList;
    size_t At = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
    while (At + 4 <= L.size()) {
      // A package header is a 24-bit little-endian length followed by an 8-bit type. The length
      // includes these four bytes, so a smaller one is rejected before it could stall the walk.
      uint32_t Length = L[At] | L[At + 1] << 8 | L[At + 2] << 16;
      uint8_t Type = L[At + 3];
      ASSERT_GE(Length, 4u);
      if (Type == EFI_HII_PACKAGE_FORMS) {
        for (size_t Op = At + 4; Op + 2 <= At + Length;) {
          // The low seven bits are the opcode's length and the top bit marks an opened scope, so
          // it is masked off.
          uint8_t Size = L[Op + 1] & 0x7F;
          ASSERT_GE(Size, 2);
          // Opcodes are gathered across all form sets, so the platform as a whole must cover the
          // list, not each set.
          Seen.insert(L[Op]);
          if (L[Op] == EFI_IFR_DATE_OP || L[Op] == EFI_IFR_TIME_OP) {
            // Byte 13 follows the 2-byte opcode header and the 11-byte question header, which
            // makes it the flags byte. Its 0x30 bits select the storage, and 0x10 means the
            // current time.
            EXPECT_EQ(L[Op + 13] & 0x30, 0x10) << "date and time live in the clock";
          }
          Op += Size;
        }
      }
      At += Length;
    }
  }
  for (uint8_t Op : {EFI_IFR_NUMERIC_OP, EFI_IFR_CHECKBOX_OP, EFI_IFR_ONE_OF_OP, EFI_IFR_STRING_OP,
                     EFI_IFR_PASSWORD_OP, EFI_IFR_ORDERED_LIST_OP, EFI_IFR_DATE_OP, EFI_IFR_TIME_OP,
                     EFI_IFR_ACTION_OP, EFI_IFR_REF_OP, EFI_IFR_TEXT_OP,
                     EFI_IFR_VARSTORE_OP, EFI_IFR_VARSTORE_NAME_VALUE_OP, EFI_IFR_VARSTORE_EFI_OP,
                     EFI_IFR_SUPPRESS_IF_OP, EFI_IFR_GRAY_OUT_IF_OP, EFI_IFR_DISABLE_IF_OP,
                     EFI_IFR_INCONSISTENT_IF_OP, EFI_IFR_NO_SUBMIT_IF_OP, EFI_IFR_REFRESH_OP,
                     EFI_IFR_DEFAULTSTORE_OP}) {
    // The cast to int makes the opcode print as a number, since a uint8_t would be streamed as a
    // character.
    EXPECT_TRUE(Seen.count(Op)) << "opcode 0x" << std::hex << int(Op);
  }
}

}  // namespace
