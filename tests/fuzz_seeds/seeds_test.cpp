// The seed corpora of the package-list, configuration-string and form-set
// load fuzz targets, made with the hii/ builders. The test checks that the
// committed seeds are what the builders make; run it with
// CORVANE_WRITE_SEEDS=1 to write them afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "hii/hii.h"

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

void CheckCorpus(const std::string &Target, const std::map<std::string, Bytes> &Seeds) {
  std::filesystem::path Dir = std::filesystem::path(__FILE__).parent_path() / "../../fuzz/corpus" / Target;
  bool Write = std::getenv("CORVANE_WRITE_SEEDS") != nullptr;
  if (Write) std::filesystem::create_directories(Dir);
  for (const auto &[Name, Data] : Seeds) {
    std::filesystem::path File = Dir / ("seed_" + Name);
    if (Write) std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char *>(Data.data()), Data.size());
    std::ifstream In(File, std::ios::binary);
    ASSERT_TRUE(In.good()) << File;
    Bytes Committed((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Committed, Data) << File;
  }
}

TEST(FuzzSeeds, CommittedSeedsAreWhatTheBuildersMake) {
  CheckCorpus("package_list", PackageListSeeds());
  CheckCorpus("config_string", ConfigSeeds());
  CheckCorpus("formset_load", FormSetLoadSeeds());
  CheckCorpus("formset_show", FormSetShowSeeds());
}

}  // namespace
