// The bare-package search and pairing under arbitrary data: every package
// found lies inside the input and checks out again, and every list built
// from them is a whole package list.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "fuzz/check.h"
#include "image/packages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<fwimage::BareForms> Forms;
  std::vector<fwimage::StringGroup> Groups;
  std::vector<std::pair<size_t, size_t>> Lists;
  // The budget grows with the input but has a floor, so 100 bytes give 16 * 100 + 4096 = 5696.
  // Size is widened first so the product cannot wrap where size_t has 32 bits.
  uint64_t Work = 16 * (uint64_t)Size + 4096;
  fwimage::FindBarePackages(Data, Size, 0, {}, Forms, Groups, &Work, &Lists);
  for (const auto &L : Lists) {
    size_t Length = 0;
    // These bounds come first because the next check subtracts the two offsets and reads Data from
    // the lower one.
    Check(L.first < L.second && L.second <= Size);
    Check(fwimage::PackageListValid(Data + L.first, L.second - L.first, &Length) && Length == L.second - L.first);
  }
  for (const fwimage::BareForms &F : Forms) {
    // The size match must precede memcmp, which reads F.Bytes.size() bytes from Data + F.Begin.
    Check(F.Begin < F.End && F.End <= Size && F.Bytes.size() == F.End - F.Begin);
    Check(std::memcmp(F.Bytes.data(), Data + F.Begin, F.Bytes.size()) == 0);
    size_t Length = 0;
    Check(fwimage::FormsPackageValid(F.Bytes.data(), F.Bytes.size(), &Length, nullptr, nullptr) &&
          Length == F.Bytes.size());
  }
  for (const fwimage::StringGroup &G : Groups) {
    Check(!G.Packs.empty() && G.End <= Size);
    for (const fwimage::StringPack &P : G.Packs) {
      size_t Length = 0;
      Check(fwimage::StringsPackageValid(P.Bytes.data(), P.Bytes.size(), &Length, nullptr, nullptr));
    }
  }
  // Pairing runs on forms and groups that passed the loops above, so a failure here points to the
  // pairing step.
  for (const fwimage::PairedList &L : fwimage::PairBarePackages(Forms, Groups, EFI_GUID{})) {
    size_t Length = 0;
    Check(fwimage::PackageListValid(L.Bytes.data(), L.Bytes.size(), &Length) && Length == L.Bytes.size());
  }
  return 0;
}
