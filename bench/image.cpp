// Listing a 16 MiB flash image: a descriptor, an LZMA-packed DXE volume with
// 32 setup modules (each packed again, by standard compression or LZMA, half
// with bare packages), and incompressible filler files up to 16 MiB.
#include <benchmark/benchmark.h>

#include "hii/firmware_fixture.h"
#include "image/image.h"

namespace {

const hii::Bytes &SixteenMiB() {
  static const hii::Bytes Image = [] {
    hii::VendorImageOptions O;
    O.ExtraModules = 30;
    O.QuestionsPerModule = 200;
    uint64_t Without = hii::MakeVendorFlashImage(O).Image.size();
    O.FillerBytes = (16u << 20) - Without - 0x10000;
    hii::Bytes Out = hii::MakeVendorFlashImage(O).Image;
    Out.resize(16u << 20, 0xFF);
    return Out;
  }();
  return Image;
}

void BM_ListSixteenMiBImage(benchmark::State &State) {
  const hii::Bytes &Image = SixteenMiB();
  size_t Lists = 0;
  for (auto _ : State) {
    ImageScan Scan;
    std::string Error;
    if (!ScanFirmwareFile(Image.data(), Image.size(), "bench.rom", Scan, Error)) State.SkipWithError(Error.c_str());
    Lists = Scan.PackageLists.size();
    benchmark::DoNotOptimize(Scan.PackageLists.data());
  }
  State.counters["form_sets"] = (double)Lists;
  State.SetBytesProcessed((int64_t)State.iterations() * (int64_t)Image.size());
}
BENCHMARK(BM_ListSixteenMiBImage)->Unit(benchmark::kMillisecond);

}  // namespace
