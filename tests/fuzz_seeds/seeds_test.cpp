// The seed corpora of the package-list, configuration-string, form-set load,
// form-set show and user-access fuzz targets, made with the hii/ builders.
// The tests check that the committed seeds are what the builders make (run
// with CORVANE_WRITE_SEEDS=1 to write them afresh), and that each committed
// seed reaches the product as far as it was made to: a seed refused at its
// first byte would fuzz nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "driver/driver.h"
#include "formset/formset.h"
#include "formset/load.h"
#include "hii/hii.h"
#include "host/host.h"
#include "scale/block_driver.h"

namespace {

using hii::Bytes;
using hii::IfrBuilder;
using hii::IfrValue;

const EFI_GUID kFormSetGuid = {0x6E0B8C5A, 0x13F2, 0x4D7E, {0xB4, 0x29, 0x5A, 0x01, 0xC7, 0x9E, 0x32, 0x6D}};
const EFI_GUID kStoreGuid = {0x3C5A8E21, 0x0F47, 0x4B9D, {0xA2, 0x6C, 0x18, 0xD4, 0x7E, 0x93, 0x05, 0xBF}};
const EFI_GUID kListGuid = {0x58A1C3E7, 0x2D94, 0x4B06, {0x8E, 0x71, 0x0C, 0xF5, 0x3A, 0x62, 0x9D, 0xB4}};
// The vendor GUID of the config_string target's driver, so that seeds can
// route to it.
const EFI_GUID kConfigVendorGuid = {0x77C0A2D1, 0x5E3B, 0x4A96, {0x8F, 0x14, 0x2B, 0x6D, 0x90, 0xC3, 0x5A, 0xE8}};

std::string HeaderHex(const void *Data, size_t Count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string Out;
  for (size_t Index = 0; Index < Count; Index++) {
    UINT8 Byte = static_cast<const UINT8 *>(Data)[Index];
    Out += kDigits[Byte >> 4];
    Out += kDigits[Byte & 15];
  }
  return Out;
}

std::string NameHex(const std::string &Name) {
  std::string Out;
  for (unsigned char C : Name) Out += "00" + HeaderHex(&C, 1);
  return Out;
}

std::string ConfigHdr(const std::string &Name) {
  Bytes Path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
  hii::PutGuid(Path, kConfigVendorGuid);
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return "GUID=" + HeaderHex(&kStoreGuid, sizeof(kStoreGuid)) + "&NAME=" + NameHex(Name) + "&PATH=" +
         HeaderHex(Path.data(), Path.size());
}

// A config_string input: the mode and block-size byte, then the text as
// single bytes (Wide false) or UCS-2 pairs.
Bytes ConfigSeed(uint8_t BlockSize, const std::string &Text, bool Wide = false) {
  Bytes Out = {static_cast<uint8_t>(BlockSize << 1 | (Wide ? 1 : 0))};
  for (char C : Text) {
    Out.push_back(static_cast<uint8_t>(C));
    if (Wide) Out.push_back(0);
  }
  return Out;
}

// Every kind of storage and most question kinds, with defaults, options and
// checks, over the ids the form-set target's string table defines.
Bytes StoragesIfr() {
  IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0)
      .DefaultStore(1, 0)
      .DefaultStore(1, 1)
      .VarStore(kStoreGuid, 1, 32, "Cfg")
      .VarStoreNameValue(2, kStoreGuid)
      .VarStoreEfi(3, kStoreGuid, 7, 8, "Var")
      .Form(1, 1)
        .Subtitle(1)
        .CheckBox({.Prompt = 1, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0}, 0, true)
          .Default(0, IfrValue::Bool(true))
        .End()
        .Numeric({.Prompt = 2, .QuestionId = 2, .VarStoreId = 1, .VarStoreInfo = 2}, EFI_IFR_NUMERIC_SIZE_2, 0, 100, 1,
                 true)
          .Default(1, IfrValue::U16(7))
          .InconsistentIf(1).This().Uint16(90).GreaterThan().End()
          .WarningIf(1, 2).This().Uint16(50).Equal().End()
        .End()
        .OneOf({.Prompt = 4, .QuestionId = 3, .VarStoreId = 2, .VarStoreInfo = 4}, EFI_IFR_NUMERIC_SIZE_1)
          .OneOfOption(1, EFI_IFR_OPTION_DEFAULT, IfrValue::U8(1))
          .OneOfOption(1, 0, IfrValue::U8(2))
        .End()
        .String({.Prompt = 2, .QuestionId = 4, .VarStoreId = 2, .VarStoreInfo = 2}, 1, 8)
        .OrderedList({.Prompt = 1, .QuestionId = 5, .VarStoreId = 1, .VarStoreInfo = 8}, 4)
          .OneOfOption(1, 0, IfrValue::U16(1))
          .OneOfOption(1, 0, IfrValue::U16(2))
        .End()
        .Date({.Prompt = 1, .QuestionId = 6, .VarStoreId = 3, .VarStoreInfo = 0})
        .Time({.Prompt = 1, .QuestionId = 7})
        .Ref({.Prompt = 1, .QuestionId = 8}, 2)
      .End()
      .Form(2, 1)
        .SuppressIf().EqIdVal(1, 0)
          .Numeric({.Prompt = 2, .QuestionId = 9, .VarStoreId = 1, .VarStoreInfo = 24}, EFI_IFR_NUMERIC_SIZE_4, 0, 9,
                   1)
        .End()
        .CheckBox({.Prompt = 1, .QuestionId = 10, .VarStoreId = 1, .VarStoreInfo = 31}, 0, true)
          .Value().Get(1, 2, EFI_IFR_TYPE_NUM_SIZE_16).Uint16(7).Equal().End()
        .End()
      .EndAll();
  return Ifr.Data();
}

std::map<std::string, Bytes> PackageListSeeds() {
  std::map<std::string, Bytes> Out;
  hii::BigFormSetOptions Options;
  Options.Questions = 24;
  Options.Forms = 2;
  Out["vendor"] = hii::MakeBigVendorFormSet(Options).PackageList;

  // Strings in three languages with skips, duplicates, a counted block and
  // a font block, beside a device-path and a GUID package.
  hii::StringPackageBuilder English("en-US;en-GB", 1);
  English.String("English");
  English.Strings({u"One", u"Two", u"Three"});
  English.Skip(3);
  English.Duplicate(2);
  English.Raw({EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 13, 0, 1, 19, 0, 0, 0, 0, 0, 'A', 0});
  English.Raw({EFI_HII_SIBT_STRING_UCS2_FONT, 1, 'F', 0, 0, 0});
  hii::StringPackageBuilder French("fr-FR");
  French.String("Francais");
  French.Skip(300);
  French.String("Loin");
  Bytes Path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
  hii::PutGuid(Path, kStoreGuid);
  Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  Out["strings"] = hii::PackageListBuilder(kListGuid)
                       .Strings(English.Build())
                       .Strings(French.Build())
                       .DevicePath(Path)
                       .GuidPackage(kStoreGuid, {1, 2, 3})
                       .Forms(StoragesIfr())
                       .Build();

  // A string package whose blocks stop at an unknown type, and a list that
  // ends without its END package.
  hii::StringPackageBuilder Broken("de-DE");
  Broken.String("Gut");
  Broken.Raw({0x7E, 1, 2});
  Out["broken_strings"] = hii::PackageListBuilder(kListGuid).Strings(Broken.Build()).Build();
  Out["no_end"] = hii::PackageListBuilder(kListGuid).Forms(StoragesIfr()).Build(false);
  return Out;
}

std::map<std::string, Bytes> ConfigSeeds() {
  std::map<std::string, Bytes> Out;
  std::string Cfg = ConfigHdr("Cfg");
  Out["request"] = ConfigSeed(32, Cfg + "&OFFSET=0&WIDTH=4&OFFSET=1A&WIDTH=2");
  Out["response"] = ConfigSeed(32, Cfg + "&OFFSET=2&WIDTH=2&VALUE=00ff&OFFSET=8&WIDTH=1&VALUE=7");
  Out["altcfg"] = ConfigSeed(16, Cfg + "&OFFSET=0&WIDTH=1&VALUE=1&" + Cfg + "&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=0");
  Out["name_value"] = ConfigSeed(4, ConfigHdr("") + "&A=1F&B=hello&NAME=&Item7=0");
  Out["answer_items"] = ConfigSeed(8, ConfigHdr("") + "&Speed=0010&Mode=1&Label=hello&" + ConfigHdr("") + "&ALTCFG=0001&Mode=0");
  Out["wide"] = ConfigSeed(8, Cfg + "&OFFSET=0&WIDTH=8&VALUE=0123456789abcdef", true);
  Out["too_big"] = ConfigSeed(2, Cfg + "&OFFSET=1&WIDTH=ffffffffffffffff&VALUE=1");
  return Out;
}

std::map<std::string, Bytes> FormSetLoadSeeds() {
  std::map<std::string, Bytes> Out;
  Out["storages"] = StoragesIfr();
  hii::BigFormSetOptions Options;
  Options.Questions = 40;
  Options.Forms = 3;
  Out["vendor"] = hii::MakeBigVendorFormSet(Options).Ifr;
  IfrBuilder Past;
  Past.FormSet(kFormSetGuid, 1, 0)
      .VarStore(kStoreGuid, 1, 4, "Cfg")
      .Form(1, 1)
        .Numeric({.Prompt = 1, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 2}, EFI_IFR_NUMERIC_SIZE_8, 0, 9, 1)
        .String({.Prompt = 1, .QuestionId = 2, .VarStoreId = 1, .VarStoreInfo = 0xFFF0}, 1, 200)
      .EndAll();
  Out["past_storage"] = Past.Data();
  return Out;
}

// A formset_show input: the action count, the actions, then the IFR.
Bytes ShowSeed(const Bytes &Actions, const Bytes &Ifr) {
  Bytes Out = {static_cast<uint8_t>(Actions.size())};
  Out.insert(Out.end(), Actions.begin(), Actions.end());
  Out.insert(Out.end(), Ifr.begin(), Ifr.end());
  return Out;
}

std::map<std::string, Bytes> FormSetShowSeeds() {
  std::map<std::string, Bytes> Out;
  // Action bytes: bits 0-2 the action, bits 3-7 which statement or form.
  auto Act = [](uint8_t Action, uint8_t Which) { return static_cast<uint8_t>(Action | Which << 3); };
  hii::BigFormSetOptions Options;
  Options.Questions = 40;
  Options.Forms = 3;
  // To the second form, a changed value, save and exit, yes.
  Out["vendor_save"] = ShowSeed({Act(5, 1), Act(2, 3), Act(3, 0), 0}, hii::MakeBigVendorFormSet(Options).Ifr);
  // A statement chosen, Enter on another, defaults, back, Esc.
  Out["storages_walk"] = ShowSeed({Act(1, 2), Act(7, 1), Act(4, 0), 0, Act(6, 0), Act(0, 0)}, StoragesIfr());
  return Out;
}

// A user-access input: the flags byte, then each record with its 16-bit length.
Bytes UserAccessSeed(uint8_t Flags, const std::vector<Bytes> &Records) {
  Bytes Out = {Flags};
  for (const Bytes &R : Records) {
    Out.push_back(static_cast<uint8_t>(R.size()));
    Out.push_back(static_cast<uint8_t>(R.size() >> 8));
    Out.insert(Out.end(), R.begin(), R.end());
  }
  return Out;
}

void Put32(Bytes &Out, uint32_t Value) {
  for (int Shift = 0; Shift < 32; Shift += 8) Out.push_back(static_cast<uint8_t>(Value >> Shift));
}

// A user-information record (24-byte header) of Type over Body; InfoSize is
// the real size unless given.
Bytes InfoRecord(uint8_t Type, const Bytes &Body, int64_t InfoSize = -1) {
  Bytes Out(16, 0);
  Out.push_back(Type);
  Out.insert(Out.end(), {0, 0, 0});
  Put32(Out, InfoSize >= 0 ? static_cast<uint32_t>(InfoSize) : static_cast<uint32_t>(24 + Body.size()));
  Out.insert(Out.end(), Body.begin(), Body.end());
  return Out;
}

// An access-control entry: Type, Size (the real size unless given), data.
Bytes AccessEntry(uint32_t Type, const Bytes &Data, int64_t Size = -1) {
  Bytes Out;
  Put32(Out, Type);
  Put32(Out, Size >= 0 ? static_cast<uint32_t>(Size) : static_cast<uint32_t>(8 + Data.size()));
  Out.insert(Out.end(), Data.begin(), Data.end());
  return Out;
}

const EFI_GUID kNormal = EFI_USER_INFO_ACCESS_SETUP_NORMAL_GUID;

Bytes GuidOf(const EFI_GUID &Guid) {
  const uint8_t *Raw = reinterpret_cast<const uint8_t *>(&Guid);
  return Bytes(Raw, Raw + sizeof(Guid));
}

std::map<std::string, Bytes> UserAccessSeeds() {
  std::map<std::string, Bytes> Out;
  Bytes Permit = AccessEntry(EFI_USER_INFO_ACCESS_PERMIT_LOAD, Bytes(4, 0));
  Bytes Setup = AccessEntry(EFI_USER_INFO_ACCESS_SETUP, GuidOf(kNormal));
  Bytes Policy = InfoRecord(EFI_USER_INFO_ACCESS_POLICY_RECORD, [&] {
    Bytes B = Permit;
    B.insert(B.end(), Setup.begin(), Setup.end());
    return B;
  }());
  Out["normal_user"] = UserAccessSeed(0, {InfoRecord(EFI_USER_INFO_NAME_RECORD, Bytes(6, 'a')), Policy});
  Out["over_reported"] = UserAccessSeed(1, {Policy});
  Out["nobody"] = UserAccessSeed(2, {Policy});
  // A setup entry too short for its GUID, and a record claiming more than it holds.
  Out["short_setup"] = UserAccessSeed(
      0, {InfoRecord(EFI_USER_INFO_ACCESS_POLICY_RECORD, AccessEntry(EFI_USER_INFO_ACCESS_SETUP, GuidOf(kNormal), 20))});
  Out["claims_more"] = UserAccessSeed(0, {InfoRecord(EFI_USER_INFO_ACCESS_POLICY_RECORD, Setup, 200)});
  return Out;
}

// The committed seeds of Target, checked against what the builders make.
std::map<std::string, Bytes> CheckCorpus(const std::string &Target, const std::map<std::string, Bytes> &Seeds) {
  std::filesystem::path Dir = std::filesystem::path(__FILE__).parent_path() / "../../fuzz/corpus" / Target;
  bool Write = std::getenv("CORVANE_WRITE_SEEDS") != nullptr;
  if (Write) std::filesystem::create_directories(Dir);
  std::map<std::string, Bytes> Committed;
  for (const auto &[Name, Data] : Seeds) {
    std::filesystem::path File = Dir / ("seed_" + Name);
    if (Write) std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char *>(Data.data()), Data.size());
    std::ifstream In(File, std::ios::binary);
    EXPECT_TRUE(In.good()) << File;
    Committed[Name] = Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Committed[Name], Data) << File;
  }
  return Committed;
}

// A running firmware with the browser driver, and a driver that answers
// storage requests from a block, as the fuzz targets have.
class SeedsReach : public ::testing::Test {
 protected:
  void SetUp() override {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    ASSERT_NE(St, nullptr);
    SetPlatformTables(St);
    ASSERT_EQ(FormBrowserEntryPoint(nullptr, St), EFI_SUCCESS);
    Database = gBrowserPrivate->HiiDatabase;
    ASSERT_TRUE(Driver.Install(kConfigVendorGuid, 0x100));
  }
  void TearDown() override { HostFirmwareStop(); }

  // Registers Ifr with strings whose ids 1 to 4 exist, and opens its first
  // form set as SendForm would; the status of the open.
  EFI_STATUS Open(const Bytes &Ifr) {
    hii::StringTable Table({"en-US", "fr-FR"});
    for (const char *Text : {"Title", "Speed", "Mode", "x"}) Table.Add(Text);
    Bytes List = hii::PackageListBuilder(kListGuid).Forms(Ifr).Strings(Table.Packages()).Build();
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Database->NewPackageList(Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                       Driver.Handle, &Handle),
              EFI_SUCCESS);
    EFI_GUID Any = {};
    FB_FORM_SET *FormSet = nullptr;
    EFI_STATUS Status = OpenFormSet(Handle, &Any, &FormSet, FALSE);
    if (EFI_ERROR(Status)) {
      ReleaseFailedFormSet(FormSet);
    } else {
      FreeFormSet(FormSet);
    }
    Database->RemovePackageList(Database, Handle);
    return Status;
  }

  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  scale::BlockDriver Driver;
};

TEST_F(SeedsReach, PackageListSeedsAreTakenOrRefusedAsMade) {
  std::map<std::string, Bytes> Seeds = CheckCorpus("package_list", PackageListSeeds());
  for (const auto &[Name, Data] : Seeds) {
    SCOPED_TRACE(Name);
    Bytes List = Data;
    EFI_HII_HANDLE Handle = nullptr;
    EFI_STATUS Status = Database->NewPackageList(
        Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), Driver.Handle, &Handle);
    // Only the list without its END package is not a package list.
    EXPECT_EQ(Status, Name == "no_end" ? EFI_INVALID_PARAMETER : EFI_SUCCESS);
    if (Status != EFI_SUCCESS) continue;
    // The strings are there to be read: string 1 of the first language.
    CHAR16 Text[64] = {};
    UINTN Size = sizeof(Text);
    const char *Language = Name == "broken_strings" ? "de-DE" : Name == "vendor" ? "en-US" : "en-US";
    EXPECT_EQ(gBrowserPrivate->HiiString->GetString(gBrowserPrivate->HiiString, Language, Handle, 1, Text, &Size,
                                                    nullptr),
              EFI_SUCCESS);
    EXPECT_NE(Text[0], 0);
    EXPECT_EQ(Database->RemovePackageList(Database, Handle), EFI_SUCCESS);
  }
}

TEST_F(SeedsReach, ConfigurationSeedsReachTheRouting) {
  std::map<std::string, Bytes> Seeds = CheckCorpus("config_string", ConfigSeeds());
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = gBrowserPrivate->HiiConfigRouting;
  for (const auto &[Name, Data] : Seeds) {
    SCOPED_TRACE(Name);
    ASSERT_FALSE(Data.empty());
    bool Wide = (Data[0] & 1) != 0;
    std::vector<CHAR16> Text;
    for (size_t I = 1; I < Data.size(); I += Wide ? 2 : 1) {
      Text.push_back(static_cast<CHAR16>(Wide && I + 1 < Data.size() ? Data[I] | Data[I + 1] << 8 : Data[I]));
    }
    Text.push_back(0);
    // Each seed names the driver's storage: routing finds its driver.
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = Routing->RouteConfig(Routing, Text.data(), &Progress);
    // A request has no values and alternative configurations are not
    // routed; the rest reach the driver (the too-big one is refused there).
    if (Name == "request" || Name == "altcfg") {
      EXPECT_EQ(Status, EFI_INVALID_PARAMETER);
    } else if (Name == "too_big") {
      EXPECT_TRUE(EFI_ERROR(Status));
    } else {
      EXPECT_EQ(Status, EFI_SUCCESS);
    }
    EXPECT_TRUE(Progress >= Text.data() && Progress < Text.data() + Text.size());
  }
  EXPECT_GT(Driver.Routes, 0u);
}

TEST_F(SeedsReach, FormSetSeedsOpen) {
  for (const auto &[Name, Data] : CheckCorpus("formset_load", FormSetLoadSeeds())) {
    SCOPED_TRACE(Name);
    // The question past its storage is the one seed made to be refused.
    EXPECT_EQ(Open(Data), Name == "past_storage" ? EFI_INVALID_PARAMETER : EFI_SUCCESS);
  }
  for (const auto &[Name, Data] : CheckCorpus("formset_show", FormSetShowSeeds())) {
    SCOPED_TRACE(Name);
    ASSERT_FALSE(Data.empty());
    size_t Actions = Data[0] & 15;
    ASSERT_LT(Actions + 1, Data.size());
    EXPECT_EQ(Open(Bytes(Data.begin() + 1 + static_cast<long>(Actions), Data.end())), EFI_SUCCESS);
  }
}

// The user manager of the user-access seeds: the records as they are.
struct SeedManager {
  EFI_USER_MANAGER_PROTOCOL Protocol = {};
  std::vector<Bytes> Records;
  bool OverReports = false;
  bool Nobody = false;
};
SeedManager *gSeedManager = nullptr;

EFI_STATUS EFIAPI SeedCurrent(const EFI_USER_MANAGER_PROTOCOL *, EFI_USER_PROFILE_HANDLE *User) {
  *User = gSeedManager->Nobody ? nullptr : reinterpret_cast<EFI_USER_PROFILE_HANDLE>(1);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SeedNextInfo(const EFI_USER_MANAGER_PROTOCOL *, EFI_USER_PROFILE_HANDLE, EFI_USER_INFO_HANDLE *Info) {
  UINTN Next = reinterpret_cast<UINTN>(*Info) + 1;
  *Info = Next > gSeedManager->Records.size() ? nullptr : reinterpret_cast<EFI_USER_INFO_HANDLE>(Next);
  return *Info == nullptr ? EFI_NOT_FOUND : EFI_SUCCESS;
}

EFI_STATUS EFIAPI SeedGetInfo(const EFI_USER_MANAGER_PROTOCOL *, EFI_USER_PROFILE_HANDLE, EFI_USER_INFO_HANDLE Info,
                              EFI_USER_INFO *Buffer, UINTN *Size) {
  const Bytes &Record = gSeedManager->Records[reinterpret_cast<UINTN>(Info) - 1];
  if (*Size < Record.size() || Buffer == nullptr) {
    *Size = Record.size() + (gSeedManager->OverReports ? 16 : 0);
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Record.data(), Record.size());
  *Size = Record.size();
  return EFI_SUCCESS;
}

TEST(UserAccessSeeds, EachGivesTheAccessItWasMadeFor) {
  const EFI_GUID Admin = EFI_USER_INFO_ACCESS_SETUP_ADMIN_GUID;
  const EFI_GUID Zero = {};
  struct Expected {
    EFI_STATUS Status;
    const EFI_GUID *Access;
  };
  const std::map<std::string, Expected> Outcomes = {
      {"normal_user", {EFI_SUCCESS, &kNormal}},   {"over_reported", {EFI_SUCCESS, &kNormal}},
      {"nobody", {EFI_SUCCESS, &Admin}},          {"short_setup", {EFI_NOT_FOUND, &Zero}},
      {"claims_more", {EFI_NOT_FOUND, &Admin}},
  };
  for (const auto &[Name, Data] : CheckCorpus("user_access", UserAccessSeeds())) {
    SCOPED_TRACE(Name);
    SeedManager Manager;
    gSeedManager = &Manager;
    Manager.Protocol.Current = SeedCurrent;
    Manager.Protocol.GetNextInfo = SeedNextInfo;
    Manager.Protocol.GetInfo = SeedGetInfo;
    Manager.OverReports = (Data[0] & 1) != 0;
    Manager.Nobody = (Data[0] & 2) != 0;
    for (size_t At = 1; At + 2 <= Data.size();) {
      size_t Length = Data[At] | Data[At + 1] << 8;
      At += 2;
      ASSERT_LE(At + Length, Data.size());
      Manager.Records.emplace_back(Data.begin() + static_cast<long>(At), Data.begin() + static_cast<long>(At + Length));
      At += Length;
    }
    // The manager is there when the driver starts, as on the fuzz target.
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    ASSERT_NE(St, nullptr);
    EFI_GUID Guid = EFI_USER_MANAGER_PROTOCOL_GUID;
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, &Manager.Protocol), EFI_SUCCESS);
    ASSERT_EQ(FormBrowserEntryPoint(nullptr, St), EFI_SUCCESS);
    CurrentSetupAccess = Admin;
    EXPECT_EQ(RefreshUserAccess(), Outcomes.at(Name).Status);
    EFI_GUID Access;
    ReadSetupAccess(&Access);
    EXPECT_EQ(std::memcmp(&Access, Outcomes.at(Name).Access, sizeof(Access)), 0);
    ForgetUserAccess();
    HostFirmwareStop();
    gSeedManager = nullptr;
  }
}

}  // namespace