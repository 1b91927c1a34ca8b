// The firmware-file scan under arbitrary bytes: whatever it yields must be
// whole package lists, every warning must name the file and an offset, and a
// refusal must say why and yield nothing.
#include <cstdint>
#include <string>

#include "fuzz/check.h"
#include "image/image.h"
#include "image/packages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  ImageScan Out;
  std::string Error;
  bool Found = ScanFirmwareFile(Data, Size, "fuzz.bin", Out, Error);
  if (!Found) {
    Check(Error.rfind("fuzz.bin: offset 0x", 0) == 0);
    Check(Out.PackageLists.empty() && Out.Variables.empty());
  }
  for (const ImagePackageList &L : Out.PackageLists) {
    size_t Length = 0;
    Check(fwimage::PackageListValid(L.Bytes.data(), L.Bytes.size(), &Length) && Length == L.Bytes.size());
    Check(!L.Where.empty());
  }
  for (const std::string &W : Out.Warnings) Check(W.rfind("fuzz.bin: offset 0x", 0) == 0);
  return 0;
}
