// Parsing synthetic vendor form sets of 1,000, 10,000 and 50,000 questions
// (with suppress and gray-out conditions, rules, checks, defaults and value
// expressions), beside a bare TallyOpcodes walk of the same bytes. Counters:
// ns per opcode (per_opcode, inverted rate) and bytes per second.
#include <benchmark/benchmark.h>

#include "bench/ratio.h"

#include <map>
#include <vector>

#include "driver/driver.h"
#include "formset/formset.h"
#include "hii/hii.h"
#include "host/host.h"

namespace {

const EFI_GUID kFormSetGuid = hii::BigFormSetOptions().FormSetGuid;

// The generator keeps one storage of at most 64 KiB, about 10,000 questions;
// larger form sets are made of several generated parts, each with its own
// storage, spliced under one FORM_SET.
hii::Bytes MakeIfr(uint32_t Questions) {
  const uint32_t Part = 10000;
  hii::Bytes Ifr;
  uint32_t Made = 0;
  for (EFI_VARSTORE_ID Id = 1; Made < Questions; Id++) {
    hii::BigFormSetOptions Options;
    Options.Questions = Questions - Made < Part ? Questions - Made : Part;
    Options.Forms = 8;
    Options.VarStoreId = Id;
    Options.Languages = {"en-US"};
    hii::BigFormSet Big = hii::MakeBigVendorFormSet(Options);
    size_t Header = Big.Ifr[1] & EFI_IFR_OP_LENGTH_MASK;
    if (Made == 0) {
      Ifr.insert(Ifr.end(), Big.Ifr.begin(), Big.Ifr.begin() + Header);
    }
    Ifr.insert(Ifr.end(), Big.Ifr.begin() + Header, Big.Ifr.end() - 2);  // without its END
    Made += Options.Questions;
  }
  Ifr.push_back(EFI_IFR_END_OP);
  Ifr.push_back(2);
  return Ifr;
}

struct Firmware {
  Firmware() { Start(); }
  // A fresh firmware and driver, on a pool that has no memory of its own yet
  // (as in the first run of a process): nothing of earlier runs.
  void Restart() {
    HostFirmwareStop();
    HostPoolDropRetained();
    Start();
  }
  void Start() {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    SetPlatformTables(St);
    FormBrowserEntryPoint(nullptr, St);
    Path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
    hii::PutGuid(Path, kFormSetGuid);
    Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    EFI_GUID PathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
    gBS->InstallProtocolInterface(&Driver, &PathGuid, EFI_NATIVE_INTERFACE, Path.data());
  }
  hii::Bytes Path;
  EFI_HANDLE Driver = nullptr;
};

Firmware &Host() {
  static Firmware Instance;
  return Instance;
}

const hii::Bytes &Ifr(uint32_t Questions) {
  static std::map<uint32_t, hii::Bytes> Made;
  auto It = Made.find(Questions);
  if (It == Made.end()) {
    It = Made.emplace(Questions, MakeIfr(Questions)).first;
  }
  return It->second;
}

FB_FORM_SET *NewFormSet(const hii::Bytes &Data) {
  FB_FORM_SET *FormSet = static_cast<FB_FORM_SET *>(AllocateZeroPool(sizeof(FB_FORM_SET)));
  FormSet->Signature = FB_FORM_SET_SIGNATURE;
  FormSet->FormSetGuid = kFormSetGuid;
  FormSet->DriverHandle = Host().Driver;
  FormSet->IfrData = const_cast<UINT8 *>(Data.data());
  FormSet->IfrLength = static_cast<UINT32>(Data.size());
  return FormSet;
}

UINT64 OpcodeCount(const hii::Bytes &Data) {
  FB_FORM_SET *FormSet = NewFormSet(Data);
  FB_OPCODE_TALLY Tally;
  TallyOpcodes(FormSet, &Tally);
  FreePool(FormSet);
  return (UINT64)Tally.StatementCount + Tally.ExprOpCount;
}

void Report(benchmark::State &State, const hii::Bytes &Data) {
  UINT64 Opcodes = OpcodeCount(Data);
  State.SetBytesProcessed((int64_t)(State.iterations() * Data.size()));
  State.counters["opcodes"] = (double)Opcodes;
  State.counters["per_opcode"] = benchmark::Counter((double)(State.iterations() * Opcodes),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ParseIfrFormSet(benchmark::State &State) {
  Host();
  const hii::Bytes &Data = Ifr((uint32_t)State.range(0));
  for (auto _ : State) {
    FB_FORM_SET *FormSet = NewFormSet(Data);
    EFI_STATUS Status = ParseIfrFormSet(FormSet);
    if (EFI_ERROR(Status)) {
      State.SkipWithError("parse failed");
    }
    State.PauseTiming();
    FormSet->IfrData = nullptr;  // the bytes are the benchmark's
    FreeFormSet(FormSet);
    State.ResumeTiming();
  }
  Report(State, Data);
}
BENCHMARK(BM_ParseIfrFormSet)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The same parse as the first one of a program: each iteration runs on a
// firmware started just before it (not timed), so the pool has no memory of
// its own yet and every page the parse writes is faulted in. The pool keeps
// memory between the iterations of BM_ParseIfrFormSet, as a long-lived
// firmware pool does; this is the cost without that.
void BM_ParseIfrFormSetCold(benchmark::State &State) {
  const hii::Bytes &Data = Ifr((uint32_t)State.range(0));
  for (auto _ : State) {
    State.PauseTiming();
    Host().Restart();
    FB_FORM_SET *FormSet = NewFormSet(Data);
    State.ResumeTiming();
    EFI_STATUS Status = ParseIfrFormSet(FormSet);
    if (EFI_ERROR(Status)) {
      State.SkipWithError("parse failed");
    }
    State.PauseTiming();
    FormSet->IfrData = nullptr;
    FreeFormSet(FormSet);
    State.ResumeTiming();
  }
  Report(State, Data);
}
BENCHMARK(BM_ParseIfrFormSetCold)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_TallyOpcodes(benchmark::State &State) {
  Host();
  const hii::Bytes &Data = Ifr((uint32_t)State.range(0));
  FB_FORM_SET *FormSet = NewFormSet(Data);
  for (auto _ : State) {
    FB_OPCODE_TALLY Tally;
    benchmark::DoNotOptimize(TallyOpcodes(FormSet, &Tally));
    benchmark::DoNotOptimize(Tally);
  }
  FreePool(FormSet);
  Report(State, Data);
}
BENCHMARK(BM_TallyOpcodes)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The pool traffic of one parse on its own: its two tables, and as many
// small blocks as the parse leaves live besides them, of their average size,
// allocated and cleared (timed) and freed (not timed). It shows how much of
// the parse's cost per opcode at each size is the hosted pool's own.
void BM_PoolTrafficOfAParse(benchmark::State &State) {
  Host();
  const hii::Bytes &Data = Ifr((uint32_t)State.range(0));
  FB_FORM_SET *FormSet = NewFormSet(Data);
  FB_OPCODE_TALLY Tally;
  TallyOpcodes(FormSet, &Tally);
  UINTN Tables[2] = {sizeof(FB_STATEMENT_POOL_HEADER) + (UINTN)Tally.StatementRecordCount * sizeof(FB_STATEMENT),
                     (UINTN)Tally.ExprOpCount * sizeof(FB_EXPRESSION_OP)};
  UINT64 Blocks0 = 0, Bytes0 = 0, Blocks1 = 0, Bytes1 = 0;
  HostPoolStats(&Blocks0, &Bytes0);
  ParseIfrFormSet(FormSet);
  HostPoolStats(&Blocks1, &Bytes1);
  FormSet->IfrData = nullptr;
  FreeFormSet(FormSet);
  UINT64 Small = Blocks1 - Blocks0 - 2;
  UINTN Average = (UINTN)((Bytes1 - Bytes0 - Tables[0] - Tables[1]) / (Small ? Small : 1));
  std::vector<VOID *> Made(Small + 2);
  for (auto _ : State) {
    Made[0] = AllocateZeroPool(Tables[0]);
    Made[1] = AllocateZeroPool(Tables[1]);
    for (UINT64 Index = 0; Index < Small; Index++) {
      Made[Index + 2] = AllocateZeroPool(Average);
    }
    State.PauseTiming();
    for (VOID *Block : Made) {
      FreePool(Block);
    }
    State.ResumeTiming();
  }
  State.counters["blocks"] = (double)(Small + 2);
  Report(State, Data);
}
BENCHMARK(BM_PoolTrafficOfAParse)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace

CORVANE_BENCH_MAIN()
