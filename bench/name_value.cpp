// A form whose questions all keep their values in one name/value storage, one
// item per question: opening its form set (parse, defaults written into the
// items, the storage's request, the driver's answer scanned back into the
// items) and then reading the form's values, as showing it does; then the
// release. 1,000 to 50,000 questions, so the cost per question shows whether
// item lookups stay constant.
// Counter: ns per question (per_question).
#include <benchmark/benchmark.h>

#include "bench/ratio.h"

#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "formset/formset.h"
#include "hii/hii.h"
#include "host/host.h"
#include "storage/storage.h"

namespace {

const EFI_GUID kFormSetGuid = {0x8A1C3D76, 0x1111, 0x4F00, {0xD0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const EFI_GUID kStoreGuid = {0x8A1C3D76, 0x2222, 0x4F00, {0xD0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const EFI_GUID kVendorGuid = {0x8A1C3D76, 0x3333, 0x4F00, {0xD0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

// Answers "&Name&Name..." with "&Name=5A&Name=5A...", in one pass.
EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING Request, EFI_STRING *Progress,
                          EFI_STRING *Results) {
  std::u16string In(reinterpret_cast<const char16_t *>(Request));
  size_t Path = In.find(u"&PATH=");
  size_t At = In.find(u'&', Path + 1);
  std::u16string Out = In.substr(0, At);
  while (At != std::u16string::npos) {
    size_t Next = In.find(u'&', At + 1);
    Out.append(In, At, Next == std::u16string::npos ? std::u16string::npos : Next - At);
    Out += u"=5A";
    At = Next;
  }
  *Results = AllocateCopyString(reinterpret_cast<const CHAR16 *>(Out.c_str()));
  *Progress = Request + In.size();
  return *Results == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING, EFI_STRING *) {
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                           EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL gAccess = {Extract, Route, Callback};

// One-byte numeric questions on one form, each on its own item "N<index>".
hii::Bytes MakeList(uint32_t Questions) {
  hii::StringTable Strings({"en-US"});
  EFI_STRING_ID Title = Strings.Add("Setup");
  std::vector<EFI_STRING_ID> Names;
  for (uint32_t Index = 0; Index < Questions; Index++) Names.push_back(Strings.Add("N" + std::to_string(Index)));
  hii::IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, Title, 0).VarStoreNameValue(1, kStoreGuid).Form(1, Title);
  for (uint32_t Index = 0; Index < Questions; Index++) {
    Ifr.Numeric({.Prompt = Title,
                 .QuestionId = static_cast<EFI_QUESTION_ID>(Index + 1),
                 .VarStoreId = 1,
                 .VarStoreInfo = Names[Index]},
                EFI_IFR_NUMERIC_SIZE_1, 0, 0xFF, 1);
  }
  Ifr.End().End();
  return hii::PackageListBuilder(kFormSetGuid).Forms(Ifr).Strings(Strings.Packages()).Build();
}

// One firmware and driver for every run: the driver keeps module state for
// its whole life.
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
    FormBrowserEntryPoint(nullptr, St);
    Path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
    hii::PutGuid(Path, kVendorGuid);
    Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    EFI_GUID PathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
    EFI_GUID AccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
    gBS->InstallMultipleProtocolInterfaces(&Driver, &PathGuid, Path.data(), &AccessGuid, &gAccess, nullptr);
  }
  std::vector<UINT8> Path;
  EFI_HANDLE Driver = nullptr;
};

Firmware &Host() {
  static Firmware Instance;
  return Instance;
}

// The package list of Questions questions, a list GUID of its own per size.
const hii::Bytes &ListOf(uint32_t Questions) {
  static std::map<uint32_t, hii::Bytes> Made;
  hii::Bytes &List = Made[Questions];
  if (List.empty()) {
    List = MakeList(Questions);
    List[15] = static_cast<UINT8>(Questions >> 8);
  }
  return List;
}

EFI_HII_HANDLE Register(const hii::Bytes &List) {
  EFI_HANDLE Driver = Host().Driver;
  EFI_HII_HANDLE Handle = nullptr;
  EFI_HII_DATABASE_PROTOCOL *Db = gBrowserPrivate->HiiDatabase;
  Db->NewPackageList(Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), Driver, &Handle);
  return Handle;
}

// Opens the form set, reads the form's values and releases it all; false
// (with the benchmark told) when a step fails.
bool OpenReadAndDrop(benchmark::State &State, EFI_HII_HANDLE Handle) {
  EFI_GUID Any = {};
  FB_FORM_SET *FormSet = nullptr;
  if (EFI_ERROR(OpenFormSet(Handle, &Any, &FormSet, TRUE))) {
    State.SkipWithError("OpenFormSet failed");
    return false;
  }
  FormSet->Loaded = 1;
  if (EFI_ERROR(LoadFormValues(LookupForm(FormSet, 1)))) {
    State.SkipWithError("LoadFormValues failed");
    return false;
  }
  DropFormSetsOfHandle(Handle);
  return true;
}

void PerQuestion(benchmark::State &State, uint32_t Questions) {
  State.counters["per_question"] = benchmark::Counter(static_cast<double>(Questions) * State.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void OpenAndReadNameValues(benchmark::State &State) {
  uint32_t Questions = static_cast<uint32_t>(State.range(0));
  EFI_HII_HANDLE Handle = Register(ListOf(Questions));
  for (auto _ : State) {
    if (!OpenReadAndDrop(State, Handle)) {
      break;
    }
  }
  PerQuestion(State, Questions);
  EFI_HII_DATABASE_PROTOCOL *Db = gBrowserPrivate->HiiDatabase;
  Db->RemovePackageList(Db, Handle);
}

BENCHMARK(OpenAndReadNameValues)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same as the first time in a program: each iteration runs on a firmware
// started (and given the package list) just before it, not timed, so the
// pool has no memory of its own yet. Between the iterations above the pool
// keeps its memory, as a long-lived firmware pool does; this is the cost
// without that.
void OpenAndReadNameValuesCold(benchmark::State &State) {
  uint32_t Questions = static_cast<uint32_t>(State.range(0));
  const hii::Bytes &List = ListOf(Questions);
  for (auto _ : State) {
    State.PauseTiming();
    Host().Restart();
    EFI_HII_HANDLE Handle = Register(List);
    State.ResumeTiming();
    if (!OpenReadAndDrop(State, Handle)) {
      break;
    }
    // The list goes, so that the next run may register it again.
    State.PauseTiming();
    EFI_HII_DATABASE_PROTOCOL *Db = gBrowserPrivate->HiiDatabase;
    Db->RemovePackageList(Db, Handle);
    State.ResumeTiming();
  }
  PerQuestion(State, Questions);
}

BENCHMARK(OpenAndReadNameValuesCold)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

CORVANE_BENCH_MAIN()
