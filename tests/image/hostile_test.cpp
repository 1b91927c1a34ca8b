// Damaged and hostile firmware files: each bad part gets one line naming the
// file, the offset and what is wrong; what can be read still is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "hii/firmware_fixture.h"
#include "image/image.h"

namespace {

using hii::Bytes;

const EFI_GUID kGuid = {0x4D1E2F3A, 0x5B6C, 0x4D7E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};
const EFI_GUID kOtherGuid = {0x0A1B2C3D, 0x4E5F, 0x4A6B, {0x9C, 0x8D, 0x7E, 0x6F, 0x5A, 0x4B, 0x3C, 0x2D}};

hii::BigFormSet Small() {
  hii::BigFormSetOptions O;
  O.Questions = 6;
  O.Forms = 1;
  return hii::MakeBigVendorFormSet(O);
}

Bytes ModuleSections(const hii::BigFormSet &F) {
  return hii::Sections({hii::Pe32Section(hii::Pe32Image({.HiiResource = F.PackageList, .Data = {}})),
                        hii::UserInterfaceSection(u"Setup")});
}

std::string Lines(const std::vector<std::string> &L) {
  std::string Out;
  for (const std::string &S : L) Out += S + "\n";
  return Out;
}

size_t Find(const Bytes &Haystack, const Bytes &Needle) {
  return (size_t)(std::search(Haystack.begin(), Haystack.end(), Needle.begin(), Needle.end()) - Haystack.begin());
}

std::string Hex(size_t V) {
  char T[24];
  snprintf(T, sizeof(T), "0x%zx", V);
  return T;
}

TEST(HostileImages, EachBadPartGetsOneLineAndTheRestIsRead) {
  hii::BigFormSet F = Small();
  Bytes Good = hii::FfsFile(kOtherGuid, hii::kFileTypeDriver, ModuleSections(F));
  struct Case {
    const char *Name;
    std::function<Bytes(size_t *At)> Make;  // the file; At gets the offset the line must name
    const char *Says;
    size_t Lists = 1;  // the good module's, and what came before the damage
  } Cases[] = {
      {"damaged standard-compressed stream",
       [&](size_t *At) {
         Bytes Section = hii::CompressionSection(1, ModuleSections(F));
         Bytes Bad = Section;
         for (size_t I = 30; I < Bad.size(); I += 7) Bad[I] ^= 0x5A;
         Bytes V = hii::FirmwareVolume({hii::FfsFile(kGuid, hii::kFileTypeDriver, Bad), Good});
         *At = Find(V, Bad);
         return V;
       },
       "the standard-compressed section cannot be unpacked: "},
      {"damaged LZMA stream",
       [&](size_t *At) {
         Bytes Bad = hii::LzmaSection(ModuleSections(F));
         for (size_t I = 60; I < Bad.size(); I += 5) Bad[I] ^= 0xA5;
         Bytes V = hii::FirmwareVolume({hii::FfsFile(kGuid, hii::kFileTypeDriver, Bad), Good});
         *At = Find(V, Bad);
         return V;
       },
       "the LZMA section cannot be unpacked: "},
      {"unknown guided encoding",
       [&](size_t *At) {
         Bytes S = hii::GuidDefinedSection(kOtherGuid, 0x01, {1, 2, 3, 4});
         Bytes V = hii::FirmwareVolume({hii::FfsFile(kGuid, hii::kFileTypeDriver, S), Good});
         *At = Find(V, S);
         return V;
       },
       "cannot be unpacked: its GUID names an encoding that cannot be unpacked here"},
      {"unpacked size past the limit",
       [&](size_t *At) {
         Bytes S = hii::CompressionSection(1, {1, 2, 3});
         uint32_t Huge = 300u << 20;
         std::memcpy(S.data() + 4, &Huge, 4);   // the section's word
         std::memcpy(S.data() + 13, &Huge, 4);  // the stream's word
         Bytes V = hii::FirmwareVolume({hii::FfsFile(kGuid, hii::kFileTypeDriver, S), Good});
         *At = Find(V, S);
         return V;
       },
       "is over the unpack limit"},
      {"section longer than its file",
       [&](size_t *At) {
         Bytes S = ModuleSections(F);
         Bytes V = hii::FirmwareVolume({hii::FfsFile(kGuid, hii::kFileTypeDriver, hii::Sections({S, hii::RawSection({9})})), Good});
         size_t Raw = Find(V, hii::RawSection({9}));
         V[Raw] = 0x40;  // 64 bytes, past the file's end
         // The header checksum does not cover the data; the file stays valid.
         *At = Raw;
         return V;
       },
       "a section's length 0x40 does not fit its file", 2},
      {"garbage between files",
       [&](size_t *At) {
         Bytes V = hii::FirmwareVolume({hii::FfsFile(kGuid, hii::kFileTypeRaw, Bytes(64, 0x11)), Good});
         size_t First = 72;
         std::fill(V.begin() + (long)First, V.begin() + (long)First + 24, 0x33);  // its header
         *At = First;
         return V;
       },
       "no valid file header in bytes 0x48-0xa0 of the volume"},
      {"file past the end of its volume",
       [&](size_t *At) {
         Bytes V = hii::FirmwareVolume({Good, hii::FfsFile(kGuid, hii::kFileTypeRaw, Bytes(64, 0x11))});
         size_t Second = Find(V, Bytes((const uint8_t *)&kGuid, (const uint8_t *)&kGuid + 16));
         V.resize(Second + 40);
         // The volume keeps its length: it is cut, as a partial dump is.
         *At = 0;
         return V;
       },
       "runs past its container"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    size_t At = 0;
    Bytes File = C.Make(&At);
    ImageScan S;
    std::string Error;
    ASSERT_TRUE(ScanFirmwareFile(File.data(), File.size(), "bad.rom", S, Error)) << Error;
    ASSERT_EQ(S.PackageLists.size(), C.Lists);
    EXPECT_EQ(S.PackageLists.back().Bytes, F.PackageList);
    ASSERT_GE(S.Warnings.size(), 1u);
    EXPECT_EQ(S.Warnings[0].rfind("bad.rom: offset " + Hex(At) + ": ", 0), 0u) << Lines(S.Warnings);
    EXPECT_NE(S.Warnings[0].find(C.Says), std::string::npos) << Lines(S.Warnings);
  }
}

TEST(HostileImages, ANothingFileFailsWithOneLine) {
  hii::BigFormSet F = Small();
  Bytes Volume = hii::FirmwareVolume({hii::FfsFile(kGuid, hii::kFileTypeDriver, ModuleSections(F))});
  Bytes BadChecksum = hii::FirmwareVolume({hii::FfsFile(kGuid, hii::kFileTypeRaw, Bytes(100, 0x3C))});
  BadChecksum[50] ^= 1;
  struct Case {
    const char *Name;
    Bytes Input;
    std::string Error;
  } Cases[] = {
      {"empty", {}, "x.bin: offset 0x0: no firmware volume, module, variable store or package list found"},
      {"text", Bytes(5000, 'a'), "x.bin: offset 0x0: no firmware volume, module, variable store or package list found"},
      {"volume header checksum", BadChecksum,
       "x.bin: offset 0x0: a firmware volume header is damaged (length or checksum); the volume is skipped"},
  };
  for (const Case &C : Cases) {
    ImageScan S;
    std::string Error;
    EXPECT_FALSE(ScanFirmwareFile(C.Input.data(), C.Input.size(), "x.bin", S, Error)) << C.Name;
    EXPECT_EQ(Error, C.Error) << C.Name;
  }
  // A damaged volume whose module still holds a whole package list: the
  // list is found in the bytes, and the damage is named.
  Volume[50] ^= 1;
  ImageScan S;
  std::string Error;
  ASSERT_TRUE(ScanFirmwareFile(Volume.data(), Volume.size(), "x.bin", S, Error));
  ASSERT_EQ(S.PackageLists.size(), 1u);
  EXPECT_EQ(S.PackageLists[0].Bytes, F.PackageList);
  EXPECT_EQ(S.Warnings, std::vector<std::string>{Cases[2].Error});
}

TEST(HostileImages, NestingAndUnpackingStayBounded) {
  hii::BigFormSet F = Small();
  // Volumes in volume-image sections, twenty deep: the walk stops at its
  // depth limit with a line, and nothing below is read.
  Bytes Inner = hii::FirmwareVolume({hii::FfsFile(kGuid, hii::kFileTypeDriver, ModuleSections(F))});
  for (int I = 0; I < 20; I++)
    Inner = hii::FirmwareVolume({hii::FfsFile(kOtherGuid, hii::kFileTypeVolumeImage, hii::VolumeImageSection(Inner))});
  ImageScan S;
  std::string Error;
  EXPECT_FALSE(ScanFirmwareFile(Inner.data(), Inner.size(), "deep.fd", S, Error));
  EXPECT_NE(Error.find("volumes nest too deep"), std::string::npos) << Error;

  // CRC32 sections inside each other, which need no unpacking, nest too.
  Bytes Nested = ModuleSections(F);
  for (int I = 0; I < 40; I++) Nested = hii::GuidDefinedSection(hii::kCrc32SectionGuid, 0x03, Nested, {0, 0, 0, 0});
  Bytes Crc = hii::FfsFile(kGuid, hii::kFileTypeDriver, Nested);
  EXPECT_FALSE(ScanFirmwareFile(Crc.data(), Crc.size(), "crc.ffs", S, Error));
  EXPECT_NE(Error.find("sections nest too deep"), std::string::npos) << Error;

  // Sections that each unpack to 100 MiB: the third passes the 256 MiB the
  // whole scan may unpack, and is refused by name; a module after it is read.
  Bytes Zeros(100u << 20, 0);
  // (A dependency section, which the walk steps over, so that only the
  // unpacking costs time.)
  Bytes Bomb = hii::LzmaSection(hii::Section(hii::kSectionDxeDepex, Zeros));
  Bytes Volume = hii::FirmwareVolume({hii::FfsFile(kGuid, hii::kFileTypeFreeform, hii::Sections({Bomb, Bomb, Bomb})),
                                      hii::FfsFile(kOtherGuid, hii::kFileTypeDriver, ModuleSections(F))});
  ASSERT_TRUE(ScanFirmwareFile(Volume.data(), Volume.size(), "bomb.fd", S, Error)) << Error;
  ASSERT_EQ(S.Warnings.size(), 1u) << Lines(S.Warnings);
  EXPECT_NE(S.Warnings[0].find("the LZMA section cannot be unpacked: the unpacked size 0x6400008 is over the unpack limit"),
            std::string::npos)
      << S.Warnings[0];
  EXPECT_EQ(S.PackageLists.size(), 1u);
}

}  // namespace
