// Variable stores the walk finds in an image: an NV data volume with a
// standard store, and the vendor's NVAR store and StdDefaults files.
#include <gtest/gtest.h>

#include "hii/firmware_fixture.h"
#include "hii/varstore_builder.h"
#include "image/image.h"
#include "image/varstore.h"

namespace {

using hii::Bytes;

// Takes the place of the file system GUID in the volume header; the body of that volume is a
// variable store, not FFS files.
const EFI_GUID kNvDataVolume = {0xFFF12B8D, 0x7696, 0x4C8B, {0xA9, 0x85, 0x27, 0x47, 0x07, 0x5B, 0x4F, 0x50}};
const EFI_GUID kSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};

// Gives the first variable that matches both name and store, or null; the GUID is not compared.
// The pointer leads into S.Variables, so it holds only while that scan result is left unchanged.
const ImageVariable *Find(const ImageScan &S, const std::u16string &Name, const std::string &Store) {
  for (const ImageVariable &V : S.Variables) {
    if (V.Name == Name && V.Store == Store) return &V;
  }
  return nullptr;
}

TEST(ImageVariables, StoresBesideTheSetupModulesAreRead) {
  // The same variable twice, first as a deleted record and then live. Only the live bytes 5, 6, 7,
  // 8 may be reported.
  Bytes Vss = hii::BuildVssStore(hii::VssKind::Authenticated,
                                 {{u"Setup", kSetupGuid, {1, 2, 3, 4}, hii::kVssDeleted},
                                  {u"Setup", kSetupGuid, {5, 6, 7, 8}}},
                                 0x800);
  hii::NvarStoreBuilder Nvar;
  Nvar.Add({.Name = u"Setup", .Guid = kSetupGuid, .Data = {9, 9}});
  hii::NvarStoreBuilder Defaults;
  // This name is stored as ASCII, yet the lookup below expects it as the same UTF-16 text as the
  // others. Each store holds different data, so a mix-up between them would show.
  Defaults.Add({.Name = u"Setup", .Guid = kSetupGuid, .Data = {0, 1}, .AsciiName = true});

  hii::VendorImageOptions O;
  O.ExtraVolumes.push_back(hii::FirmwareVolumeOf(Vss, {.FileSystem = kNvDataVolume}));
  // The NVAR store is the raw file's whole body, while the defaults sit inside a raw section, so
  // the walk has to reach them by two routes.
  O.ExtraVolumes.push_back(hii::FirmwareVolume(
      {hii::FfsFile(kNvarStoreFileGuid, hii::kFileTypeRaw, Nvar.Build(0x100)),
       hii::FfsFile(kStdDefaultsFileGuid, hii::kFileTypeFreeform, hii::RawSection(Defaults.Build(0x100)))}));
  hii::VendorImage Image = hii::MakeVendorFlashImage(O);
  ImageScan S;
  std::string Error;
  ASSERT_TRUE(ScanFirmwareFile(Image.Image.data(), Image.Image.size(), "vendor.rom", S, Error)) << Error;
  EXPECT_TRUE(S.Warnings.empty());
  EXPECT_EQ(S.PackageLists.size(), 2u);

  const ImageVariable *Standard = Find(S, u"Setup", "AVS");
  ASSERT_NE(Standard, nullptr);
  EXPECT_EQ(Standard->Data, (Bytes{5, 6, 7, 8}));
  const ImageVariable *Vendor = Find(S, u"Setup", "NVAR");
  ASSERT_NE(Vendor, nullptr);
  EXPECT_EQ(Vendor->Data, (Bytes{9, 9}));
  const ImageVariable *Default = Find(S, u"Setup", "StdDefaults");
  ASSERT_NE(Default, nullptr);
  EXPECT_EQ(Default->Data, (Bytes{0, 1}));
  // One per store; a reported deleted record would make it four.
  EXPECT_EQ(S.Variables.size(), 3u);
}

// The store is the entire input, with no volume around it. A scan that finds variables but no
// package list still succeeds.
TEST(ImageVariables, AStoreAloneIsAUsableFile) {
  Bytes Vss = hii::BuildVssStore(hii::VssKind::Plain, {{u"Lang", kSetupGuid, {'e', 'n'}}});
  ImageScan S;
  std::string Error;
  ASSERT_TRUE(ScanFirmwareFile(Vss.data(), Vss.size(), "nvram.bin", S, Error)) << Error;
  ASSERT_EQ(S.Variables.size(), 1u);
  EXPECT_EQ(S.Variables[0].Name, u"Lang");
  EXPECT_TRUE(S.PackageLists.empty());
}

}  // namespace
