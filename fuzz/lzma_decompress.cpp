// The LZMA section decompressor under arbitrary bodies: the first byte picks
// the x86 filter; success gives the declared size when one is declared.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "image/decompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) return 0;
  std::vector<UINT8> Out;
  std::string Error;
  const uint64_t Limit = 1u << 22;
  if (fwimage::DecompressLzma(Data + 1, Size - 1, (Data[0] & 1) != 0, Limit, Out, Error)) {
    Check(Size >= 14 && Out.size() <= Limit);
    uint64_t Declared = 0;
    for (int I = 7; I >= 0; I--) Declared = Declared << 8 | Data[6 + I];
    Check(Declared == ~0ull || Out.size() == Declared);
  } else {
    Check(!Error.empty() && Out.empty());
  }
  return 0;
}
