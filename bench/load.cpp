// Opening a vendor form set as SendForm does (OpenFormSet: export, find,
// copy, parse, standard defaults, then every storage filled by its driver's
// ExtractConfig over the hosted routing) at 1,000, 10,000 and 50,000
// questions on one buffer storage, and building and routing the storage's
// response back, as a save does. Counter per_question: ns per question.
//
// One buffer storage holds at most 64 KiB, about 10,000 of the generator's
// questions. The 50,000-question form set is five generated parts of 10,000
// spliced under one FORM_SET, with the later parts' storage declarations
// dropped, so that every question of every part lies on the first part's
// storage (the parts share its layout, as forms that show the same settings
// do).
#include <benchmark/benchmark.h>

#include "bench/ratio.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "driver/driver.h"
#include "formset/formset.h"
#include "formset/load.h"
#include "hii/hii.h"
#include "host/host.h"
#include "storage/storage.h"
#include "tests/scale/block_driver.h"

namespace {

const EFI_GUID kVendorGuid = {0x0B7E2C94, 0x61D3, 0x4F5A, {0x8C, 0x27, 0x9E, 0x40, 0xB1, 0x6D, 0x53, 0xA8}};
constexpr uint32_t kPart = 10000;

struct Firmware {
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  std::unique_ptr<scale::BlockDriver> Driver;
  std::map<uint32_t, EFI_HII_HANDLE> Lists;

  Firmware() { Start(); }
  // A fresh firmware, driver and database, on a pool that has no memory of
  // its own yet (as in the first run of a process): nothing of earlier runs.
  // The package lists are registered again when next asked for.
  void Restart() {
    HostFirmwareStop();
    HostPoolDropRetained();
    Lists.clear();
    Start();
  }
  void Start() {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    SetPlatformTables(St);
    FormBrowserEntryPoint(nullptr, St);
    Database = scale::Database();
    Driver = std::make_unique<scale::BlockDriver>();
    Driver->Install(kVendorGuid, 0x10000);
  }
};

Firmware &Host() {
  static Firmware Instance;
  return Instance;
}

// Offset of the first FORM opcode of a generated form set.
size_t FirstForm(const hii::Bytes &Ifr) {
  size_t At = 0;
  while (At + 2 <= Ifr.size() && Ifr[At] != EFI_IFR_FORM_OP) {
    At += Ifr[At + 1] & EFI_IFR_OP_LENGTH_MASK;
  }
  return At;
}

// The package list of a form set of Questions questions on one storage.
hii::Bytes MakeList(uint32_t Questions) {
  hii::BigFormSetOptions Options;
  Options.Questions = Questions < kPart ? Questions : kPart;
  hii::BigFormSet First = hii::MakeBigVendorFormSet(Options);
  if (Questions <= kPart) {
    return First.PackageList;
  }
  hii::Bytes Ifr(First.Ifr.begin(), First.Ifr.end() - 2);  // without its END
  for (uint32_t Made = kPart; Made < Questions; Made += kPart) {
    hii::BigFormSet Part = hii::MakeBigVendorFormSet(Options);
    Ifr.insert(Ifr.end(), Part.Ifr.begin() + FirstForm(Part.Ifr), Part.Ifr.end() - 2);
  }
  Ifr.push_back(EFI_IFR_END_OP);
  Ifr.push_back(2);
  return hii::PackageListBuilder(Options.PackageListGuid).Forms(Ifr).Strings(First.StringPackages).Build();
}

EFI_HII_HANDLE ListOf(uint32_t Questions) {
  Firmware &F = Host();
  auto Found = F.Lists.find(Questions);
  if (Found != F.Lists.end()) {
    return Found->second;
  }
  // Each size is its own package list; the driver registers them all, each
  // with its own list GUID.
  static std::map<uint32_t, hii::Bytes> Made;
  hii::Bytes &List = Made[Questions];
  if (List.empty()) {
    List = MakeList(Questions);
    List[0] = static_cast<uint8_t>(List[0] ^ (Questions & 0xFF));
    List[1] = static_cast<uint8_t>(List[1] ^ (Questions >> 8));
  }
  EFI_HII_HANDLE Handle = nullptr;
  F.Database->NewPackageList(F.Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                             F.Driver->Handle, &Handle);
  F.Lists[Questions] = Handle;
  return Handle;
}

// The fastest of the repetitions, the figure least disturbed by other work on
// the machine.
double Fastest(const std::vector<double> &Runs) { return *std::min_element(Runs.begin(), Runs.end()); }

void PerQuestion(benchmark::State &State) {
  double Questions = static_cast<double>(State.range(0));
  State.counters["questions"] = Questions;
  State.counters["per_question"] = benchmark::Counter(static_cast<double>(State.iterations()) * Questions,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

FB_FORM_SET *Open(benchmark::State &State, EFI_HII_HANDLE Handle) {
  EFI_GUID Guid = {};
  FB_FORM_SET *FormSet = nullptr;
  if (EFI_ERROR(OpenFormSet(Handle, &Guid, &FormSet, TRUE))) {
    State.SkipWithError("OpenFormSet failed");
  }
  FormSet->Loaded = 1;
  return FormSet;
}

void BM_OpenFormSet(benchmark::State &State) {
  EFI_HII_HANDLE Handle = ListOf(static_cast<uint32_t>(State.range(0)));
  // A first open grows the driver's parse stacks, which it keeps.
  Open(State, Handle);
  DropFormSetsOfHandle(Handle);
  UINT64 Extracts = Host().Driver->Extracts;
  for (auto _ : State) {
    Open(State, Handle);
    State.PauseTiming();
    DropFormSetsOfHandle(Handle);
    State.ResumeTiming();
  }
  if (Host().Driver->Extracts == Extracts) {
    State.SkipWithError("the storage was never filled from the driver");
  }
  PerQuestion(State);
}
BENCHMARK(BM_OpenFormSet)->ComputeStatistics("min", Fastest)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same open as the first one of a program: each iteration runs on a
// firmware started (and given the package list) just before it, not timed,
// so the pool has no memory of its own yet. Between the iterations of
// BM_OpenFormSet the pool keeps its memory, as a long-lived firmware pool
// does; this is the cost without that.
void BM_OpenFormSetCold(benchmark::State &State) {
  uint32_t Questions = static_cast<uint32_t>(State.range(0));
  for (auto _ : State) {
    State.PauseTiming();
    Host().Restart();
    EFI_HII_HANDLE Handle = ListOf(Questions);
    State.ResumeTiming();
    Open(State, Handle);
    State.PauseTiming();
    DropFormSetsOfHandle(Handle);
    State.ResumeTiming();
  }
  PerQuestion(State);
}
BENCHMARK(BM_OpenFormSetCold)->ComputeStatistics("min", Fastest)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The save path of the storage: its response built over the working bytes
// (request elements, BlockToConfig) and routed to the driver (ConfigToBlock).
void BM_SaveStorage(benchmark::State &State) {
  EFI_HII_HANDLE Handle = ListOf(static_cast<uint32_t>(State.range(0)));
  FB_FORM_SET *FormSet = Open(State, Handle);
  FB_STORAGE *Storage = FB_RECORD(FormSet->StorageList.Next, FB_STORAGE, StorageLink);
  for (auto _ : State) {
    CHAR16 *Response = nullptr;
    if (EFI_ERROR(BuildStorageResponse(FormSet, Storage, &Response, FALSE))) {
      State.SkipWithError("BuildStorageResponse failed");
      break;
    }
    EFI_STRING Progress = nullptr;
    if (EFI_ERROR(FormSet->ConfigAccess->RouteConfig(FormSet->ConfigAccess, Response, &Progress))) {
      State.SkipWithError("RouteConfig failed");
    }
    FreePool(Response);
  }
  DropFormSetsOfHandle(Handle);
  PerQuestion(State);
}
BENCHMARK(BM_SaveStorage)->ComputeStatistics("min", Fastest)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

CORVANE_BENCH_MAIN()
