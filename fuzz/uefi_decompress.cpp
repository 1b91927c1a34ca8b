// The UEFI standard (and Tiano) decompressor under arbitrary streams: the
// first byte picks the variant; success gives exactly the declared size.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "image/decompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) return 0;
  int Version = (Data[0] & 1) ? 2 : 1;
  std::vector<UINT8> Out;
  std::string Error;
  if (fwimage::DecompressUefi(Data + 1, Size - 1, Version, 1u << 22, Out, Error)) {
    Check(Size >= 9);
    uint32_t Declared = Data[5] | Data[6] << 8 | Data[7] << 16 | (uint32_t)Data[8] << 24;
    Check(Out.size() == Declared);
  } else {
    Check(!Error.empty() && Out.empty());
  }
  return 0;
}
