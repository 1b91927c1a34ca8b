// Opening a form set whose questions all use one buffer storage: parse,
// defaults, the storage's request (with its element filter), the driver's
// answer through the hosted routing, and the refresh of every question; then
// the release. 12,500 to 50,000 questions, so the cost per question shows
// whether the open stays linear. Counter: ns per question (per_question).
#include <benchmark/benchmark.h>

#include "bench/ratio.h"

#include <vector>

#include "driver/driver.h"
#include "formset/formset.h"
#include "formset/load.h"
#include "hii/hii.h"
#include "host/host.h"

namespace {

const EFI_GUID kFormSetGuid = {0x8A1C3D75, 0x1111, 0x4F00, {0xD0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const EFI_GUID kStoreGuid = {0x8A1C3D75, 0x2222, 0x4F00, {0xD0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const UINT16 kStoreSize = 0xFFFF;

std::vector<UINT8> gBlock(kStoreSize, 0x5A);

EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING Request, EFI_STRING *Progress,
                          EFI_STRING *Results) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = gBrowserPrivate->HiiConfigRouting;
  return Routing->BlockToConfig(Routing, Request, gBlock.data(), gBlock.size(), Results, Progress);
}

EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING, EFI_STRING *) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                           EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL gAccess = {Extract, Route, Callback};

// Questions one byte each at offsets 0, 1, 2, ... (so every element is
// distinct), 1,000 to a form.
hii::Bytes MakeList(uint32_t Questions) {
  hii::StringTable Strings({"en-US"});
  EFI_STRING_ID Title = Strings.Add("Setup");
  hii::IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, Title, 0).VarStore(kStoreGuid, 1, kStoreSize, "Setup");
  for (uint32_t Index = 0; Index < Questions; Index++) {
    if (Index % 1000 == 0) {
      if (Index > 0) Ifr.End();
      Ifr.Form(static_cast<EFI_FORM_ID>(Index / 1000 + 1), Title);
    }
    Ifr.Numeric({.Prompt = Title,
                 .QuestionId = static_cast<EFI_QUESTION_ID>(Index + 1),
                 .VarStoreId = 1,
                 .VarStoreInfo = static_cast<uint16_t>(Index)},
                EFI_IFR_NUMERIC_SIZE_1, 0, 0xFF, 1);
  }
  Ifr.End().End();
  return hii::PackageListBuilder(kFormSetGuid).Forms(Ifr).Strings(Strings.Packages()).Build();
}

// One firmware and driver for every run: the driver keeps module state (its
// parse stacks) for its whole life.
struct Firmware {
  Firmware() {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    FormBrowserEntryPoint(nullptr, St);
    Path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
    hii::PutGuid(Path, kStoreGuid);
    Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    EFI_GUID PathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
    EFI_GUID AccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
    gBS->InstallMultipleProtocolInterfaces(&Driver, &PathGuid, Path.data(), &AccessGuid, &gAccess, nullptr);
  }
  std::vector<UINT8> Path;
  EFI_HANDLE Driver = nullptr;
};

void OpenOneStorage(benchmark::State &State) {
  static Firmware Host;
  uint32_t Questions = static_cast<uint32_t>(State.range(0));
  hii::Bytes List = MakeList(Questions);
  List[15] = static_cast<UINT8>(Questions >> 8);  // a package-list GUID of its own per size
  EFI_HII_HANDLE Handle = nullptr;
  EFI_HII_DATABASE_PROTOCOL *Db = gBrowserPrivate->HiiDatabase;
  Db->NewPackageList(Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), Host.Driver, &Handle);

  for (auto _ : State) {
    EFI_GUID Any = {};
    FB_FORM_SET *FormSet = nullptr;
    if (EFI_ERROR(OpenFormSet(Handle, &Any, &FormSet, TRUE))) {
      State.SkipWithError("OpenFormSet failed");
      break;
    }
    FormSet->Loaded = 1;
    DropFormSetsOfHandle(Handle);
  }
  State.counters["per_question"] = benchmark::Counter(static_cast<double>(Questions) * State.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  Db->RemovePackageList(Db, Handle);
}

BENCHMARK(OpenOneStorage)->Arg(12500)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

CORVANE_BENCH_MAIN()
