// The format engine on the texts the driver composes most: configuration
// request fragments and messages.
#include <benchmark/benchmark.h>

#include "bench/ratio.h"

#include "platform/uefi.h"
#include "print/print.h"

namespace {

// Times BufferPrint on two formats, one with two hexadecimal numbers, the other with a string and
// two decimals. Neither benchmark sets a counter, so the ratio summary prints no line for them.
void BM_ConfigFragment(benchmark::State &State) {
  CHAR16 Buffer[64];
  UINT64 Offset = 0x1A;
  for (auto _ : State) {
    benchmark::DoNotOptimize(Offset);
    // sizeof passes the capacity in bytes: 128 for these 64 CHAR16, not the number of characters.
    UINTN Written = BufferPrint(Buffer, sizeof Buffer, u"&OFFSET=%x&WIDTH=%x", Offset, (UINT64)4);
    benchmark::DoNotOptimize(Written);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConfigFragment);

void BM_Message(benchmark::State &State) {
  CHAR16 Buffer[128];
  const CHAR16 *Name = u"Advanced Chipset Configuration";
  for (auto _ : State) {
    benchmark::DoNotOptimize(Name);
    // The pointer goes through UINTN to UINT64, so all three arguments have one width.
    UINTN Written = BufferPrint(Buffer, sizeof Buffer, u"Form set %s: %d questions, %d changed",
                                (UINT64)(UINTN)Name, (UINT64)1234, (UINT64)7);
    benchmark::DoNotOptimize(Written);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Message);

}  // namespace

CORVANE_BENCH_MAIN()
