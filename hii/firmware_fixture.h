// A vendor-like flash image for tests, benchmarks and the command's tests:
// an Intel flash descriptor, a BIOS region with a firmware volume whose
// DXE volume is LZMA-compressed inside a volume-image file, and in it two
// setup modules packed again (one by the UEFI standard compression, one by
// GUID-defined LZMA): "Setup" publishes its forms through the PE `HII`
// resource, "AdvancedSetup" leaves bare packages in its data section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hii/firmware_builder.h"

namespace hii {

struct SetupModuleInfo {
  EFI_GUID FileGuid;
  std::string Name;          // the USER_INTERFACE text
  EFI_GUID FormSetGuid;
  BigFormSet FormSet;        // what the module holds
  bool Bare;                 // bare packages in .data, not an HII resource
};

struct VendorImageOptions {
  uint32_t QuestionsPerModule = 24;
  // Further setup modules beyond the two, each in the DXE volume; every
  // third is left uncompressed, the others alternate between the two
  // compressions. For benchmarks.
  uint32_t ExtraModules = 0;
  // Filler files of incompressible data in the BIOS volume, to reach a size.
  uint64_t FillerBytes = 0;
  // Volumes placed in the BIOS region before the main one (e.g. an NV
  // store volume made with the variable-store builders).
  std::vector<Bytes> ExtraVolumes;
  bool Descriptor = true;
};

struct VendorImage {
  Bytes Image;
  Bytes DxeVolume;                      // the inner volume, before compression
  std::vector<SetupModuleInfo> Modules; // in walk order
};

VendorImage MakeVendorFlashImage(const VendorImageOptions &Options = {});

// One setup module's FFS file (sections as in the flash image).
Bytes SetupModuleFile(const SetupModuleInfo &Module, uint8_t Compression);

}  // namespace hii
