// ScanFirmwareFile over the kinds of file users have: flash images, capsules,
// volumes, FFS files, PE images, raw sections and package lists, built with
// the firmware builders; and over damaged ones.
#include <gtest/gtest.h>

#include <cstring>

#include "hii/firmware_fixture.h"
#include "hii/varstore_builder.h"
#include "image/image.h"

namespace {

using hii::Bytes;

// The tests build firmware from the inside out: a form set's package list goes into an executable
// image, that into sections, a file, a volume and perhaps a capsule. Scan runs the scanner over
// the result, and the tests compare the package lists it returns with the bytes that went in. They
// also check the Where text, which names the containers passed on the way from the outermost to
// the innermost.
const EFI_GUID kModuleGuid = {0x1C3B7E90, 0x44A2, 0x4D61, {0x9F, 0x05, 0x3E, 0x8A, 0x21, 0x7C, 0xB4, 0x16}};
const EFI_GUID kFreeformGuid = {0x2E5D8A14, 0x9B37, 0x4F0C, {0x86, 0x11, 0x5D, 0x2A, 0xE9, 0x04, 0x7B, 0x33}};

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(A)) == 0; }

// A wrong verdict is recorded without ending the test, since a gtest assertion that returns early
// cannot be used in a function with a result. The caller then still gets whatever the scan
// collected.
ImageScan Scan(const Bytes &File, bool Expect = true, const std::string &Name = "fw.bin") {
  ImageScan Out;
  std::string Error;
  bool Ok = ScanFirmwareFile(File.data(), File.size(), Name, Out, Error);
  EXPECT_EQ(Ok, Expect) << Error;
  return Out;
}

std::string AllWarnings(const ImageScan &S) {
  std::string Out;
  for (const std::string &W : S.Warnings) Out += W + "\n";
  return Out;
}

// One form with eight questions keeps the many containers built from it small. The number of
// languages can be varied by the caller.
hii::BigFormSet SmallFormSet(const std::vector<std::string> &Languages = {"en-US", "fr-FR"}) {
  hii::BigFormSetOptions O;
  O.Questions = 8;
  O.Forms = 1;
  O.Languages = Languages;
  return hii::MakeBigVendorFormSet(O);
}

TEST(ScanFirmwareFile, FindsBothSetupModulesOfTheFlashImage) {
  hii::VendorImage Image = hii::MakeVendorFlashImage();
  ImageScan S = Scan(Image.Image);
  EXPECT_TRUE(S.Warnings.empty()) << AllWarnings(S);
  // The loop below indexes both lists, so a wrong count has to stop the test here.
  ASSERT_EQ(S.PackageLists.size(), 2u);
  // The scan must report the modules in the order in which the fixture lists them.
  for (size_t I = 0; I < 2; I++) {
    const hii::SetupModuleInfo &M = Image.Modules[I];
    const ImagePackageList &L = S.PackageLists[I];
    EXPECT_EQ(L.ModuleName, M.Name);
    EXPECT_TRUE(SameGuid(L.FileGuid, M.FileGuid));
    if (!M.Bare) {
      // The HII resource's list, byte for byte.
      EXPECT_EQ(L.Bytes, M.FormSet.PackageList);
    } else {
      // The list built from bare packages: the module's GUID, its forms and
      // its string packages, as the driver would have published them.
      Bytes Expected = M.FormSet.PackageList;
      // A package list starts with its 16-byte GUID, so this swaps the owner and leaves the length
      // and the packages as they are.
      std::memcpy(Expected.data(), &M.FileGuid, 16);
      EXPECT_EQ(L.Bytes, Expected);
    }
  }
  const std::string DxeFile = "file 5C60F367-A505-419A-859E-2A4FF6CA6FE5";
  // Each slash goes one container deeper. The offset of a volume counts from the start of the data
  // that holds it: the inner one is at 0x4 of the decompressed section, although the outer volume
  // itself starts at 0x1000.
  EXPECT_EQ(S.PackageLists[0].Where, "BIOS region/volume@0x1000/" + DxeFile +
                                         "/LZMA-compressed section/volume@0x4/file " +
                                         ImageGuidText(Image.Modules[0].FileGuid) +
                                         "/standard-compressed section/PE32 HII resource");
  // The offset of the packages inside the image depends on how the fixture lays it out, so just
  // the text before it is checked.
  EXPECT_NE(S.PackageLists[1].Where.find("/LZMA section/PE32 data@0x"), std::string::npos) << S.PackageLists[1].Where;
  // The two volumes are the outer one and the one inside the compressed section, both visible in
  // the first module's path.
  EXPECT_EQ(S.Volumes, 2u);
}

TEST(ScanFirmwareFile, OpensEveryKindOfFileThatHoldsTheModule) {
  hii::BigFormSet F = SmallFormSet();
  Bytes Pe = hii::Pe32Image({.HiiResource = F.PackageList, .Data = {}});
  // The same sections are reused by most cases below, so those differ only in the wrapping around
  // them.
  Bytes Sections = hii::Sections({hii::Pe32Section(Pe), hii::UserInterfaceSection(u"Setup")});
  Bytes File = hii::FfsFile(kModuleGuid, hii::kFileTypeDriver, Sections);
  Bytes Volume = hii::FirmwareVolume({File});
  // Each case hides the same package list behind a different wrapping. A file on its own has no
  // volume header to tell its erase polarity, so the scanner must cope with both values from the
  // file alone. In the freeform case the image is empty and the list lies in a section next to it.
  struct Case {
    const char *Name;
    Bytes Input;
    // Not every layer adds a step. A plain section around an image leaves no trace, and neither
    // does the CRC32 section, while a compressed section does. The volume placed after 0x1234
    // filler bytes must show exactly that offset.
    const char *Where;
  } Cases[] = {
      {"package list", F.PackageList, "package list"},
      {"PE32+ driver", Pe, "PE32 HII resource"},
      {"PE32 driver", hii::Pe32Image({.HiiResource = F.PackageList, .Data = {}, .Pe32Plus = false}), "PE32 HII resource"},
      {"raw PE32 section", hii::Pe32Section(Pe), "PE32 HII resource"},
      {"FFS file", File, "file 1C3B7E90-44A2-4D61-9F05-3E8A217CB416/PE32 HII resource"},
      {"FFS file, erase polarity 0", hii::FfsFile(kModuleGuid, hii::kFileTypeDriver, Sections, {.ErasePolarity = false}),
       "file 1C3B7E90-44A2-4D61-9F05-3E8A217CB416/PE32 HII resource"},
      {"volume", Volume, "volume@0x0/file 1C3B7E90-44A2-4D61-9F05-3E8A217CB416/PE32 HII resource"},
      {"volume, erase polarity 0, extended header",
       hii::FirmwareVolume({hii::FfsFile(kModuleGuid, hii::kFileTypeDriver, Sections, {.ErasePolarity = false})},
                           {.ErasePolarity = false, .ExtendedHeader = true, .Name = kFreeformGuid}),
       "volume@0x0/file 1C3B7E90-44A2-4D61-9F05-3E8A217CB416/PE32 HII resource"},
      {"capsule", hii::Capsule(kFreeformGuid, Volume), "capsule/volume@0x20/file 1C3B7E90-44A2-4D61-9F05-3E8A217CB416/PE32 HII resource"},
      {"volume at an odd place", [&] { Bytes B(0x1234, 0xFF); B.insert(B.end(), Volume.begin(), Volume.end()); return B; }(),
       "volume@0x1234/file 1C3B7E90-44A2-4D61-9F05-3E8A217CB416/PE32 HII resource"},
      {"FFS3 large file",
       hii::FirmwareVolume({hii::FfsFile(kModuleGuid, hii::kFileTypeDriver, Sections, {.Large = true})},
                           {.FileSystem = hii::kFfs3FileSystem}),
       "volume@0x0/file 1C3B7E90-44A2-4D61-9F05-3E8A217CB416/PE32 HII resource"},
      {"file with a data checksum",
       hii::FirmwareVolume({hii::FfsFile(kModuleGuid, hii::kFileTypeDriver, Sections, {.DataChecksum = true})}),
       "volume@0x0/file 1C3B7E90-44A2-4D61-9F05-3E8A217CB416/PE32 HII resource"},
      {"freeform section beside the image",
       hii::FfsFile(kModuleGuid, hii::kFileTypeDriver,
                    hii::Sections({hii::Pe32Section(hii::Pe32Image({})), hii::FreeformSection(kFreeformGuid, F.PackageList),
                                   hii::UserInterfaceSection(u"Setup")})),
       "file 1C3B7E90-44A2-4D61-9F05-3E8A217CB416/freeform section"},
      {"Tiano and CRC32 guided sections",
       hii::FfsFile(kModuleGuid, hii::kFileTypeDriver,
                    hii::GuidDefinedSection(hii::kCrc32SectionGuid, 0x03,
                                            hii::GuidDefinedSection(hii::kTianoSectionGuid, 1,
                                                                    hii::UefiCompress(Sections, 2)),
                                            {0, 0, 0, 0})),  // the CRC, not checked
       "file 1C3B7E90-44A2-4D61-9F05-3E8A217CB416/Tiano-compressed section/PE32 HII resource"},
      {"LZMA-F86 section",
       hii::FfsFile(kModuleGuid, hii::kFileTypeDriver, hii::LzmaSection(Sections, true)),
       "file 1C3B7E90-44A2-4D61-9F05-3E8A217CB416/LZMA-F86 section/PE32 HII resource"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    ImageScan S = Scan(C.Input);
    // The CRC of the guided section is four zero bytes, so this also checks that its value raises
    // no warning.
    EXPECT_TRUE(S.Warnings.empty()) << AllWarnings(S);
    ASSERT_EQ(S.PackageLists.size(), 1u);
    // The bytes must come out unchanged whatever the wrapping, including after decompression.
    EXPECT_EQ(S.PackageLists[0].Bytes, F.PackageList);
    EXPECT_EQ(S.PackageLists[0].Where, C.Where);
  }
}

TEST(ScanFirmwareFile, BarePackagesOfATeImageBecomeTheFilesList) {
  hii::BigFormSet F = SmallFormSet({"en-US"});
  // The form package and the string packages go in as two separate arrays, one after the other.
  // The scanner has to find both and join them into one list, forms first, to match the list
  // expected below.
  Bytes Data = hii::BarePackageArray({hii::FormsPackage(F.Ifr)});
  hii::PutBytes(Data, hii::BarePackageArray(F.StringPackages));
  Bytes File = hii::FfsFile(kModuleGuid, hii::kFileTypeDriver,
                            hii::Sections({hii::TeSection(hii::TeImage(Data)), hii::UserInterfaceSection(u"Early")}));
  ImageScan S = Scan(File);
  EXPECT_TRUE(S.Warnings.empty()) << AllWarnings(S);
  ASSERT_EQ(S.PackageLists.size(), 1u);
  // The list a driver publishes carries its file's GUID.
  Bytes Expected = F.PackageList;
  std::memcpy(Expected.data(), &kModuleGuid, 16);
  EXPECT_EQ(S.PackageLists[0].Bytes, Expected);
  // The name comes from the user interface section beside the image.
  EXPECT_EQ(S.PackageLists[0].ModuleName, "Early");
  // Finding the text at position 0 means that the path starts with it; the offset that follows is
  // left open.
  EXPECT_EQ(S.PackageLists[0].Where.rfind("file 1C3B7E90-44A2-4D61-9F05-3E8A217CB416/TE data@0x", 0), 0u);
}

}  // namespace
