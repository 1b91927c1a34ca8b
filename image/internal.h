// What the image readers share: little-endian reads, the layouts' constants,
// and the walk's state (where a buffer came from, warnings, unpack budget).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/packages.h"

namespace fwimage {

inline uint16_t Le16(const UINT8 *P) { return (uint16_t)(P[0] | P[1] << 8); }
inline uint32_t Le24(const UINT8 *P) { return (uint32_t)P[0] | (uint32_t)P[1] << 8 | (uint32_t)P[2] << 16; }
inline uint32_t Le32(const UINT8 *P) { return Le24(P) | (uint32_t)P[3] << 24; }
inline uint64_t Le64(const UINT8 *P) { return Le32(P) | (uint64_t)Le32(P + 4) << 32; }
inline EFI_GUID ReadGuid(const UINT8 *P) {
  EFI_GUID Guid;
  std::memcpy(&Guid, P, sizeof(Guid));
  return Guid;
}
inline bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(A)) == 0; }
inline bool IsZeroGuid(const EFI_GUID &G) { return SameGuid(G, EFI_GUID{}); }

std::string Hex(uint64_t Value);  // "0x1a2b"

// GUIDs of the formats read here.
extern const EFI_GUID kFfs2Guid;          // EFI_FIRMWARE_FILE_SYSTEM2_GUID
extern const EFI_GUID kFfs3Guid;          // EFI_FIRMWARE_FILE_SYSTEM3_GUID
extern const EFI_GUID kLzmaGuid;          // LZMA custom decompress
extern const EFI_GUID kLzmaF86Guid;       // LZMA with the x86 branch filter
extern const EFI_GUID kTianoGuid;         // Tiano custom decompress
extern const EFI_GUID kCrc32Guid;         // CRC32 guided section (data is plain)

// Firmware volume header.
constexpr size_t kFvHeaderFixed = 56;     // up to the block map
constexpr uint32_t kFvSignature = 0x4856465F;  // "_FVH"
constexpr size_t kFvSignatureOffset = 40;
constexpr uint32_t kFvErasePolarity = 0x00000800;

// FFS files.
constexpr size_t kFfsHeader = 24;
constexpr size_t kFfsHeader2 = 32;
constexpr UINT8 kFfsAttribLargeFile = 0x01;
constexpr UINT8 kFfsAttribChecksum = 0x40;
constexpr UINT8 kFileHeaderConstruction = 0x01;
constexpr UINT8 kFileHeaderValid = 0x02;
constexpr UINT8 kFileDataValid = 0x04;
constexpr UINT8 kFileMarkedForUpdate = 0x08;
constexpr UINT8 kFileDeleted = 0x10;
constexpr UINT8 kFileHeaderInvalid = 0x20;
constexpr UINT8 kFileTypeRaw = 0x01;
constexpr UINT8 kFileTypeFreeform = 0x02;
constexpr UINT8 kFileTypeVolumeImage = 0x0B;
constexpr UINT8 kFileTypePad = 0xF0;

// Section types.
constexpr UINT8 kSectionCompression = 0x01;
constexpr UINT8 kSectionGuidDefined = 0x02;
constexpr UINT8 kSectionDisposable = 0x03;
constexpr UINT8 kSectionPe32 = 0x10;
constexpr UINT8 kSectionPic = 0x11;
constexpr UINT8 kSectionTe = 0x12;
constexpr UINT8 kSectionVersion = 0x14;
constexpr UINT8 kSectionUserInterface = 0x15;
constexpr UINT8 kSectionVolumeImage = 0x17;
constexpr UINT8 kSectionFreeform = 0x18;
constexpr UINT8 kSectionRaw = 0x19;
constexpr UINT16 kGuidedProcessingRequired = 0x01;

// Where a buffer came from. Offsets inside a buffer that is the file itself
// are file offsets (Base + offset); a buffer unpacked from a section has no
// file offsets of its own, so its messages name the section's file offset.
struct Origin {
  std::string Path;   // location prefix for Where, "" at the top
  bool InFile = true;
  uint64_t Base = 0;  // file offset of byte 0, or of the outermost packed section
};

// Collected while one FFS file's sections are walked: a module is one file.
struct Module {
  EFI_GUID FileGuid{};
  std::string Name;
  bool HasName = false;
  std::vector<size_t> Lists;         // indexes of its package lists in the scan
  std::vector<BareForms> Forms;      // bare packages of its images and sections
  std::vector<StringGroup> Groups;
  int Blobs = 0;                     // blobs scanned so far (images, sections)
};

class Walker {
 public:
  Walker(const std::string &FileName, ImageScan &Out) : FileName_(FileName), Out_(Out) {}

  const std::string &FileName() const { return FileName_; }
  ImageScan &Out() { return Out_; }

  // "FILE: offset 0x..: What" for a place in a buffer of the given origin.
  std::string Message(const Origin &From, uint64_t Offset, const std::string &What) const;
  void Warn(const Origin &From, uint64_t Offset, const std::string &What);

  // Volumes: finds every volume in [Data, Data+Size) and walks it. Returns
  // how many were found.
  // Offset is Data's place in the buffer of From; Region names a flash
  // region for Where, or null.
  size_t FindVolumes(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset, const char *Region);
  // Checks a volume header at Data (Size bytes left in its container); on
  // success Length is the volume's length, possibly cut to Size.
  bool VolumeHeaderValid(const UINT8 *Data, size_t Size, uint64_t *Length) const;
  void WalkVolume(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset);
  // One FFS file, header included.
  void WalkFile(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset);
  // A sequence of sections, 4-byte aligned from Data.
  void WalkSections(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset, Module &Mod);
  // A PE32/PE32+ or TE image of a module.
  void ScanImage(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset, Module &Mod,
                 bool Te);
  // Package lists and bare packages in a blob of a module (freeform or raw
  // section data, a whole file of unknown kind).
  void ScanBlob(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset, Module &Mod,
                const std::string &What);
  // Bare packages of one blob, stepping over the ranges in Skip.
  void ScanBare(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset, Module &Mod,
                const std::string &What, const std::vector<std::pair<size_t, size_t>> &Skip);
  // A COMPRESSION or GUID_DEFINED section (header of Header bytes).
  void Unpack(const UINT8 *Section, size_t Size, size_t Header, const Origin &From, uint64_t Offset, Module &Mod);
  // Pairs the module's bare packages and names its package lists.
  void FinishModule(Module &Mod);
  // Variable stores: a store of any kind, or the body of a store file.
  bool TryVariableStore(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset);
  void WarnFromStore(const Origin &From, uint64_t Offset, const std::string &Line);
  bool TryVariableStoreFile(const EFI_GUID &FileGuid, const UINT8 *Data, size_t Size, const Origin &From,
                            uint64_t Offset);

  // Unpack budget shared by every decompression of the scan.
  uint64_t BudgetLeft() const { return kImageUnpackLimit - Unpacked_; }
  void Spend(uint64_t Bytes) { Unpacked_ += Bytes; }

  // Nesting of volumes in sections in volumes; deeper input is refused.
  static constexpr int kMaxDepth = 16;
  int Depth = 0;

  // Package lists of the module being walked, with where they were found.
  void AddPackageList(std::vector<UINT8> Bytes, Module &Mod, const std::string &Where);

 private:
  std::string FileName_;
  ImageScan &Out_;
  uint64_t Unpacked_ = 0;
};

// True if Data starts with an FFS file of a valid state (either erase
// polarity) that fits Size; FileSize gets its length.
bool FfsFileAt(const UINT8 *Data, size_t Size, uint64_t *FileSize);

// Path component helpers.
std::string Join(const std::string &Path, const std::string &Part);
Origin Inside(const Origin &From, uint64_t Offset, const std::string &Part);  // same buffer
Origin Unpacked(const Origin &From, uint64_t SectionOffset, const std::string &Part);  // new buffer

}  // namespace fwimage
