// Reading firmware files: flash images (with or without an Intel flash
// descriptor), capsules, firmware volumes, FFS files, PE32/PE32+ and TE
// images, raw sections and plain HII package lists. The scan finds the HII
// package lists a driver would publish and the variables of the image's
// variable stores, so the browser can open a vendor's setup pages offline.
//
// Hosted code over the standard library and liblzma. Nothing here trusts the
// input: every length, offset and count is checked against its container,
// every loop is bounded, and all unpacking together stays below
// kImageUnpackLimit bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/varstore.h"
#include "platform/uefi.h"

// All sections unpacked during one scan together may not exceed this.
constexpr uint64_t kImageUnpackLimit = 256ull << 20;

struct ImagePackageList {
  std::vector<UINT8> Bytes;  // a complete EFI_HII_PACKAGE_LIST_HEADER + packages + END
  std::string ModuleName;    // USER_INTERFACE section text, "" if none
  EFI_GUID FileGuid;         // FFS file name GUID (zero if not from an FFS file)
  std::string Where;         // human-readable location, e.g. "volume@0x10000/file 8A1B.../PE32 HII resource"
};

// One FFS file met by the walk, in walk order (nested volumes included).
struct ImageFile {
  EFI_GUID Guid;
  UINT8 Type;               // EFI_FV_FILETYPE_*
  std::string ModuleName;   // USER_INTERFACE section text, "" if none
  std::string Where;        // location of the file itself
};

struct ImageScan {
  std::vector<ImagePackageList> PackageLists;
  std::vector<ImageVariable> Variables;  // from every variable store found
  std::vector<std::string> Warnings;     // one line per part skipped
  std::vector<ImageFile> Files;          // every FFS file walked
  size_t Volumes = 0;                    // firmware volumes walked (nested ones included)
};

// Scans any firmware file (flash image with or without descriptor, capsule,
// volume, FFS file, PE32+, raw section, or a plain package list). False with
// Error set ("FILE: offset 0x..: what is wrong") when nothing usable was found.
bool ScanFirmwareFile(const UINT8 *Data, size_t Size, const std::string &FileName, ImageScan &Out,
                      std::string &Error);

// "8C8CE578-8A3D-4F1C-9935-896185C32DD3".
std::string ImageGuidText(const EFI_GUID &Guid);
