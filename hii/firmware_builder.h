// Builders for firmware files: sections, FFS files, firmware volumes, PE32+
// and TE images, flash images with a descriptor, capsules, and the two
// compressions of sections (LZMA through liblzma, and the UEFI standard
// compression through a small compressor of our own, for fixtures only).
//
//   hii::Bytes Module = hii::FfsFile(guid, hii::kFileTypeDriver,
//       hii::Sections({hii::Pe32Section(hii::Pe32Image({.HiiResource = list})),
//                      hii::UserInterfaceSection(u"Setup")}));
//   hii::Bytes Volume = hii::FirmwareVolume({Module});
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hii/hii.h"

namespace hii {

extern const EFI_GUID kFfs2FileSystem;
extern const EFI_GUID kFfs3FileSystem;
extern const EFI_GUID kLzmaSectionGuid;
extern const EFI_GUID kLzmaF86SectionGuid;
extern const EFI_GUID kTianoSectionGuid;
extern const EFI_GUID kCrc32SectionGuid;

constexpr uint8_t kFileTypeRaw = 0x01;
constexpr uint8_t kFileTypeFreeform = 0x02;
constexpr uint8_t kFileTypeDriver = 0x07;
constexpr uint8_t kFileTypeApplication = 0x09;
constexpr uint8_t kFileTypeVolumeImage = 0x0B;
constexpr uint8_t kFileTypePad = 0xF0;

constexpr uint8_t kSectionCompression = 0x01;
constexpr uint8_t kSectionGuidDefined = 0x02;
constexpr uint8_t kSectionPe32 = 0x10;
constexpr uint8_t kSectionTe = 0x12;
constexpr uint8_t kSectionDxeDepex = 0x13;
constexpr uint8_t kSectionVersion = 0x14;
constexpr uint8_t kSectionUserInterface = 0x15;
constexpr uint8_t kSectionVolumeImage = 0x17;
constexpr uint8_t kSectionFreeform = 0x18;
constexpr uint8_t kSectionRaw = 0x19;

// --- Compression.
// An LZMA section body: properties, 64-bit unpacked size, stream; X86 runs
// the x86 branch filter first.
Bytes LzmaCompress(const Bytes &Data, bool X86 = false);
// The UEFI standard compression (Version 1) or its Tiano variant (2): a
// greedy LZ77 with per-block Huffman trees, BlockTokens symbols a block.
Bytes UefiCompress(const Bytes &Data, int Version = 1, size_t BlockTokens = 0x4000);

// --- Sections. A section longer than 24 bits gets the extended header.
Bytes Section(uint8_t Type, const Bytes &Body);
// Sections one after another, each 4-byte aligned (zero padding).
Bytes Sections(const std::vector<Bytes> &List);
Bytes Pe32Section(const Bytes &Image);
Bytes TeSection(const Bytes &Image);
Bytes RawSection(const Bytes &Data);
Bytes UserInterfaceSection(const std::u16string &Name);
Bytes VersionSection(uint16_t Build, const std::u16string &Text);
Bytes FreeformSection(const EFI_GUID &SubType, const Bytes &Data);
Bytes VolumeImageSection(const Bytes &Volume);
// COMPRESSION section around Inner sections: Method 0 none, 1 standard
// (UefiCompress), 2 LZMA.
Bytes CompressionSection(uint8_t Method, const Bytes &Inner);
// GUID_DEFINED section: the header, Extra (e.g. a CRC32's value), then Data
// at the data offset.
Bytes GuidDefinedSection(const EFI_GUID &Guid, uint16_t Attributes, const Bytes &Data, const Bytes &Extra = {});
// GUID-defined LZMA (or LZMA-F86) section around Inner sections.
Bytes LzmaSection(const Bytes &Inner, bool X86 = false);

// --- FFS files.
struct FfsOptions {
  bool ErasePolarity = true;  // state bits stored inverted, as in a volume erased to 0xFF
  bool Large = false;         // the extended header with a 64-bit size
  bool DataChecksum = false;  // FFS_ATTRIB_CHECKSUM with a real data checksum
  uint8_t State = 0x07;       // header construction, header valid, data valid
};
Bytes FfsFile(const EFI_GUID &Name, uint8_t Type, const Bytes &Body, const FfsOptions &Options = {});

// --- Volumes.
struct VolumeOptions {
  EFI_GUID FileSystem = {0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};
  bool ErasePolarity = true;
  uint64_t Size = 0;          // 0: the files rounded up to 4 KiB
  bool ExtendedHeader = false;
  EFI_GUID Name = {};         // of the extended header
};
// A volume of files (8-byte aligned, erased bytes between and after them).
Bytes FirmwareVolume(const std::vector<Bytes> &Files, const VolumeOptions &Options = {});
// A volume whose body is Body as it is (NV data volumes and the like).
Bytes FirmwareVolumeOf(const Bytes &Body, const VolumeOptions &Options);

// --- Images.
struct PeOptions {
  Bytes HiiResource;  // a package list for the HII resource, or empty
  Bytes Data;         // the .data section's bytes (bare packages go here)
  bool Pe32Plus = true;
};
Bytes Pe32Image(const PeOptions &Options);
// A TE image whose one section holds Data.
Bytes TeImage(const Bytes &Data);

// --- Whole files.
// A flash image: a descriptor at 0 whose BIOS region (from BiosBase, rounded
// up to 4 KiB) holds Bios; the rest erased. Size 0 fits the BIOS region.
Bytes FlashImage(const Bytes &Bios, uint32_t BiosBase = 0x1000, uint64_t Size = 0);
// A capsule header (HeaderSize 0x1C + Pad) in front of Payload.
Bytes Capsule(const EFI_GUID &Guid, const Bytes &Payload, uint32_t Pad = 4);

// Bare packages the way vendor builds leave them in .data: each package
// array prefixed with its 32-bit length.
Bytes BarePackageArray(const std::vector<Bytes> &Packages);

}  // namespace hii
