// The variable-store reader under arbitrary bytes: read as a store handed in
// directly and as the body of the vendor's defaults file. Whatever it takes
// must lie inside the input, and a refusal must leave nothing behind.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "image/varstore.h"

namespace {

void CheckRead(bool IsStore, size_t Size, const std::vector<ImageVariable> &Variables,
               const std::vector<std::string> &Warnings) {
  if (!IsStore) {
    Check(Variables.empty() && Warnings.empty());
    return;
  }
  size_t Taken = 0;
  for (const ImageVariable &V : Variables) {
    Check(!V.Name.empty());
    Check(V.Offset < Size);
    Check(V.Data.size() <= Size);
    Check(!V.Store.empty());
    Taken += V.Data.size() + V.Name.size();
    for (char16_t C : V.Name) Check(C != 0);
  }
  // Every copy taken occupies its own bytes of the store.
  Check(Taken <= Size);
  for (const std::string &W : Warnings) Check(!W.empty() && W.find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  std::vector<ImageVariable> Variables;
  std::vector<std::string> Warnings;
  bool IsStore = ReadVariableStore(Data, Size, Variables, Warnings);
  CheckRead(IsStore, Size, Variables, Warnings);

  Variables.clear();
  Warnings.clear();
  IsStore = ReadVariableStoreFile(kStdDefaultsFileGuid, Data, Size, Variables, Warnings);
  CheckRead(IsStore, Size, Variables, Warnings);
  for (const ImageVariable &V : Variables) Check(V.Store == "StdDefaults");
  return 0;
}
