// The seed corpora of the image fuzz targets (scan, both decompressors, the
// bare-package search), made with the firmware builders. The test checks
// that the committed seeds are what the builders make; run it with
// CORVANE_WRITE_SEEDS=1 to write them afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "hii/firmware_fixture.h"

namespace {

using hii::Bytes;
const EFI_GUID kGuid = {0x6B1F3C28, 0x0D4E, 0x4A97, {0xB2, 0x5C, 0x71, 0x8E, 0x03, 0xA6, 0xD9, 0x42}};

// The forms, strings and package list made here feed seeds of all four targets, so changing an
// option means writing the committed seeds afresh.
hii::BigFormSet Tiny() {
  hii::BigFormSetOptions O;
  O.Questions = 3;
  O.Forms = 1;
  O.Languages = {"en-US", "fr-FR"};
  return hii::MakeBigVendorFormSet(O);
}

// The leading byte tells the variants of a decompressor seed apart and is no part of the packed
// stream: 0 goes with version 1 or plain LZMA, 1 with version 2 or the x86 filter.
Bytes Prefixed(uint8_t First, const Bytes &Rest) {
  Bytes Out = {First};
  Out.insert(Out.end(), Rest.begin(), Rest.end());
  return Out;
}

// The outer key is the target's directory under the corpus, the inner key the file name after
// "seed_". The bytes are compared exactly, so the builders must give the same output on every run.
std::map<std::string, std::map<std::string, Bytes>> Seeds() {
  std::map<std::string, std::map<std::string, Bytes>> Out;
  hii::BigFormSet F = Tiny();
  Bytes Bare = hii::BarePackageArray({hii::FormsPackage(F.Ifr)});
  Bytes Strings = hii::BarePackageArray(F.StringPackages);
  // Forms first, then strings directly behind them, with no package list header around either.
  Bare.insert(Bare.end(), Strings.begin(), Strings.end());
  Bytes Sections = hii::Sections({hii::Pe32Section(hii::Pe32Image({.HiiResource = F.PackageList, .Data = {}})),
                                  hii::UserInterfaceSection(u"Setup")});

  auto &Scan = Out["image_scan"];
  hii::VendorImageOptions Small;
  Small.QuestionsPerModule = 3;
  Scan["flash"] = hii::MakeVendorFlashImage(Small).Image;
  Scan["volume_standard"] = hii::FirmwareVolume({hii::FfsFile(kGuid, hii::kFileTypeDriver,
                                                              hii::CompressionSection(1, Sections))});
  Scan["ffs_lzma"] = hii::FfsFile(kGuid, hii::kFileTypeDriver, hii::LzmaSection(Sections, true));
  // With the resource left empty, the packages can be found only in the data section.
  Scan["pe_bare"] = hii::Pe32Image({.HiiResource = {}, .Data = Bare});
  Scan["capsule_ffs3"] = hii::Capsule(kGuid, hii::FirmwareVolume({hii::FfsFile(kGuid, hii::kFileTypeDriver, Sections,
                                                                              {.Large = true})},
                                                                {.FileSystem = hii::kFfs3FileSystem}));
  Scan["package_list"] = F.PackageList;

  auto &Uefi = Out["uefi_decompress"];
  Uefi["efi"] = Prefixed(0, hii::UefiCompress(F.PackageList, 1, 300));
  Uefi["tiano"] = Prefixed(1, hii::UefiCompress(Sections, 2));
  auto &Lzma = Out["lzma_decompress"];
  Lzma["plain"] = Prefixed(0, hii::LzmaCompress(F.PackageList));
  Lzma["x86"] = Prefixed(1, hii::LzmaCompress(hii::Pe32Image({}), true));
  Out["package_scan"]["bare"] = Bare;
  Out["package_scan"]["pe"] = hii::Pe32Image({.HiiResource = {}, .Data = Bare});
  return Out;
}

TEST(ImageSeeds, CommittedSeedsAreWhatTheBuildersMake) {
  // Only the variable's presence counts: even an empty value or 0 turns writing on.
  bool Write = std::getenv("CORVANE_WRITE_SEEDS") != nullptr;
  for (const auto &[Target, Files] : Seeds()) {
    std::filesystem::path Dir = std::filesystem::path(__FILE__).parent_path() / "../../fuzz/corpus" / Target;
    if (Write) std::filesystem::create_directories(Dir);
    for (const auto &[Name, Data] : Files) {
      std::filesystem::path File = Dir / ("seed_" + Name);
      // The temporary stream is closed at the end of this statement, so the read below sees the
      // whole file. A failed write shows up there as a missing or different file.
      if (Write) std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char *>(Data.data()), Data.size());
      std::ifstream In(File, std::ios::binary);
      ASSERT_TRUE(In.good()) << File;
      // The parentheses around the first argument keep this from being parsed as a function
      // declaration.
      Bytes Committed((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
      EXPECT_EQ(Committed, Data) << File;
    }
  }
}

}  // namespace
