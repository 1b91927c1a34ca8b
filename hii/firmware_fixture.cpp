// The vendor-like flash image; see firmware_fixture.h.
#include "hii/firmware_fixture.h"

namespace hii {

namespace {

// Index lands in both Data1 and the last two bytes, high byte first: 0x0102 ends the GUID in 01
// 02. Only its low 16 bits reach those bytes.
EFI_GUID NumberedGuid(uint32_t Base, uint32_t Index) {
  return EFI_GUID{Base + Index, 0x5A17, 0x4C2E, {0x8D, 0x3B, 0x61, 0x0F, 0x9E, 0x24, (uint8_t)(Index >> 8), (uint8_t)Index}};
}

// The file GUID doubles as the package list GUID, so a list found in the image can be matched to
// its module.
SetupModuleInfo MakeModule(uint32_t Index, const std::string &Name, bool Bare, uint32_t Questions) {
  SetupModuleInfo M;
  M.FileGuid = NumberedGuid(0x899407D0, Index);
  M.Name = Name;
  M.Bare = Bare;
  BigFormSetOptions Options;
  Options.Questions = Questions;
  Options.Forms = 2;
  Options.FormSetGuid = NumberedGuid(0x7B59104A, Index);
  Options.PackageListGuid = M.FileGuid;
  Options.VarStoreGuid = NumberedGuid(0xEC87D643, Index);
  // Index 0 gives "Setup", index 1 "Setup1"; the display name plays no part.
  Options.VarStoreName = Index == 0 ? "Setup" : "Setup" + std::to_string(Index);
  Options.Languages = Index % 2 == 0 ? std::vector<std::string>{"en-US", "fr-FR"}
                                     : std::vector<std::string>{"en-US", "de-DE", "fr-FR"};
  M.FormSet = MakeBigVendorFormSet(Options);
  M.FormSetGuid = Options.FormSetGuid;
  return M;
}

// Bytes that neither compression can shrink.
Bytes Noise(uint64_t Size, uint32_t Seed) {
  Bytes Out(Size);
  // Xorshift would stay at zero forever. The 32-bit seed alters only the low half of this
  // constant, so the state starts nonzero, and equal seeds repeat the same bytes.
  uint64_t X = 0x9E3779B97F4A7C15ull ^ Seed;
  for (auto &B : Out) {
    X ^= X << 13;
    X ^= X >> 7;
    X ^= X << 17;
    B = (uint8_t)X;
  }
  return Out;
}

}  // namespace

// Compression 1 packs the inner sections with the UEFI standard method, 2 with GUID-defined LZMA;
// any other value leaves them plain. The dependency section stays outside the packing in each
// case.
Bytes SetupModuleFile(const SetupModuleInfo &Module, uint8_t Compression) {
  PeOptions Pe;
  if (Module.Bare) {
    // A vendor build's .data: some variables, the forms array, more
    // variables, then the strings array with one package per language.
    Pe.Data = {0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0};
    PutBytes(Pe.Data, BarePackageArray({FormsPackage(Module.FormSet.Ifr)}));
    Pe.Data.insert(Pe.Data.end(), 24, 0x5A);
    PutBytes(Pe.Data, BarePackageArray(Module.FormSet.StringPackages));
  } else {
    Pe.HiiResource = Module.FormSet.PackageList;
    Pe.Data = {1, 2, 3, 4};
  }
  Bytes Inner = Sections({Pe32Section(Pe32Image(Pe)), UserInterfaceSection(Ucs2(Module.Name)),
                          VersionSection(1, u"1.0")});
  Bytes Body;
  if (Compression == 1) {
    Body = Sections({Section(kSectionDxeDepex, {0x06, 0x08}), CompressionSection(1, Inner)});
  } else if (Compression == 2) {
    Body = Sections({Section(kSectionDxeDepex, {0x06, 0x08}), LzmaSection(Inner)});
  } else {
    // Inner is already a run of aligned sections. The 6-byte dependency section is padded to 8, so
    // that alignment survives the join.
    Body = Sections({Section(kSectionDxeDepex, {0x06, 0x08}), Inner});
  }
  return FfsFile(Module.FileGuid, kFileTypeDriver, Body);
}

VendorImage MakeVendorFlashImage(const VendorImageOptions &Options) {
  VendorImage Out;
  Out.Modules.push_back(MakeModule(0, "Setup", false, Options.QuestionsPerModule));
  Out.Modules.push_back(MakeModule(1, "AdvancedSetup", true, Options.QuestionsPerModule));
  for (uint32_t I = 0; I < Options.ExtraModules; I++)
    Out.Modules.push_back(MakeModule(2 + I, "VendorPage" + std::to_string(I), I % 2 == 1, Options.QuestionsPerModule));

  std::vector<Bytes> DxeFiles;
  DxeFiles.push_back(FfsFile(EFI_GUID{0xD6A2CB7F, 0x6A18, 0x4E2F, {0xB4, 0x3B, 0x99, 0x20, 0xA7, 0x33, 0x70, 0x0A}},
                             kFileTypeDriver, Sections({Pe32Section(Pe32Image({})), UserInterfaceSection(u"DxeCore")})));
  for (size_t I = 0; I < Out.Modules.size(); I++) {
    // Modules 2 to 7 get 0, 2, 1, 0, 1, 2.
    uint8_t Compression = I == 0 ? 1 : I == 1 ? 2 : (I % 3 == 2 ? 0 : (uint8_t)(1 + I % 2));
    DxeFiles.push_back(SetupModuleFile(Out.Modules[I], Compression));
  }
  Out.DxeVolume = FirmwareVolume(DxeFiles);

  // The DXE volume, LZMA-packed as COMPRESSION type 2, in a volume-image file.
  Bytes DxeFile = FfsFile(EFI_GUID{0x5C60F367, 0xA505, 0x419A, {0x85, 0x9E, 0x2A, 0x4F, 0xF6, 0xCA, 0x6F, 0xE5}},
                          kFileTypeVolumeImage, CompressionSection(2, VolumeImageSection(Out.DxeVolume)));
  std::vector<Bytes> BiosFiles = {DxeFile};
  uint32_t Seed = 1;
  // Splits the filler into files of at most 1 MiB: 2.5 MiB gives 1, 1 and 0.5. Seed advances with
  // each file, so GUIDs and contents differ; zero bytes adds no file. Headers and padding come on
  // top of FillerBytes.
  for (uint64_t Left = Options.FillerBytes; Left > 0; Seed++) {
    uint64_t Chunk = std::min<uint64_t>(Left, 1u << 20);
    BiosFiles.push_back(FfsFile(NumberedGuid(0x3F1A0000, Seed), kFileTypeRaw, Noise(Chunk, Seed)));
    Left -= Chunk;
  }
  Bytes Bios;
  // Volumes are joined without padding, so their total size sets the main volume's offset.
  for (const Bytes &V : Options.ExtraVolumes) PutBytes(Bios, V);
  PutBytes(Bios, FirmwareVolume(BiosFiles));
  // With a descriptor the BIOS bytes start at FlashImage's default base, 0x1000; without one, at
  // 0.
  Out.Image = Options.Descriptor ? FlashImage(Bios) : Bios;
  return Out;
}

}  // namespace hii
