// Jumps between two form sets, each one pushing the selection it leaves on
// the saved-selection stack, as a user does who follows cross-form-set
// references: 1,000, 10,000 and 40,000 of them in one SendForm, then F10 and
// its "Yes". The display engine is a minimal one in this file that answers
// every form it is shown with the next jump, so that the figure is the
// browser's own (the form pass of each jump, the history, the exit that
// frees it). Counter per_jump: ns per jump.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/ratio.h"
#include "driver/driver.h"
#include "formset/model.h"
#include "hii/hii.h"
#include "host/host.h"
#include "platform/lib.h"

namespace {

const EFI_GUID kSets[2] = {
    {0x4E1A7C20, 0x5B3D, 0x4F61, {0x8A, 0x92, 0x13, 0xC4, 0x5D, 0x6E, 0x7F, 0x01}},
    {0x4E1A7C20, 0x5B3D, 0x4F61, {0x8A, 0x92, 0x13, 0xC4, 0x5D, 0x6E, 0x7F, 0x02}},
};

// The engine: each form shown is answered with a jump to the other form
// set, until the jumps are used up; then F10, and "Yes" to its dialog.
struct JumpingEngine {
  FB_DISPLAY_ENGINE_PROTOCOL Protocol{};
  UINT64 Remaining = 0;
  UINT64 Shown = 0;
};
JumpingEngine gEngine;

EFI_STATUS EFIAPI Command(FB_CORE_SERVICE_PROTOCOL *Core, UINT32 Code, UINT32, VOID *) {
  if (Code != FB_DISPLAY_SHOW_FORM) return EFI_SUCCESS;
  gEngine.Shown++;
  FB_FORM_SET *FormSet = nullptr;
  FB_FORM *Form = nullptr;
  Core->GetCurrentSelection(&FormSet, &Form);
  if (gEngine.Remaining > 0) {
    gEngine.Remaining--;
    EFI_HII_REF Ref{};
    Ref.FormId = 1;
    Ref.FormSetGuid = CompareGuid(&FormSet->FormSetGuid, &kSets[0]) ? kSets[1] : kSets[0];
    return Core->DispatchUserAction(&gEngine.Protocol, FB_USER_GOTO_FORM_SET, FB_INTERFACE_VERSION, &Ref);
  }
  EFI_KEY_DATA Key{};
  Key.Key.ScanCode = SCAN_F10;
  FB_HOT_KEY_ARGS Args{&Key, nullptr};
  return Core->DispatchUserAction(&gEngine.Protocol, FB_USER_HOT_KEY, FB_INTERFACE_VERSION, &Args);
}

VOID EFIAPI Popup(CHAR16 *, UINT32, UINT32, CHAR16 **) {}
UINT32 EFIAPI Operation3(VOID *, UINT32, UINT32, VOID *, UINT32, UINT32) { return 0; }
UINT32 EFIAPI Dialog(CHAR16 *, UINT32, CHAR16 **, VOID *, UINT32, UINT32, UINT32, CHAR16 **) { return 0; }

struct Firmware {
  std::vector<EFI_HII_HANDLE> Handles;
  Firmware() {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    if (St == nullptr || EFI_ERROR(FormBrowserEntryPoint(nullptr, St))) {
      std::fprintf(stderr, "bench_history: the firmware did not start\n");
      std::exit(1);
    }
    gEngine.Protocol = {0, Command, Popup, Operation3, Dialog};
    EFI_GUID EngineGuid = FB_DISPLAY_ENGINE_1_GUID;
    EFI_HANDLE EngineHandle = nullptr;
    gBS->InstallProtocolInterface(&EngineHandle, &EngineGuid, EFI_NATIVE_INTERFACE, &gEngine.Protocol);
    EFI_HII_DATABASE_PROTOCOL *Db = gBrowserPrivate->HiiDatabase;
    for (const EFI_GUID &Guid : kSets) {
      hii::StringTable Strings;
      EFI_STRING_ID Title = Strings.Add(Guid.Data4[7] == 1 ? "First" : "Second");
      hii::IfrBuilder Ifr;
      Ifr.FormSet(Guid, Title, 0).Form(1, Title).Text(Title).End().End();
      hii::Bytes List = hii::PackageListBuilder(Guid).Forms(Ifr).Strings(Strings.Packages()).Build();
      EFI_HII_HANDLE Handle = nullptr;
      if (EFI_ERROR(Db->NewPackageList(Db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), nullptr,
                                       &Handle))) {
        std::fprintf(stderr, "bench_history: the package list was refused\n");
        std::exit(1);
      }
      Handles.push_back(Handle);
    }
  }
};

void BM_JumpsBetweenFormSets(benchmark::State &State) {
  static Firmware Host;
  UINT64 Jumps = static_cast<UINT64>(State.range(0));
  EFI_FORM_BROWSER2_PROTOCOL *Browser = gBrowserPrivate->FormBrowser2;
  for (auto _ : State) {
    gEngine.Remaining = Jumps;
    gEngine.Shown = 0;
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    EFI_STATUS Status = Browser->SendForm(Browser, Host.Handles.data(), Host.Handles.size(), nullptr, 0, nullptr,
                                          &Request);
    if (EFI_ERROR(Status) || gEngine.Remaining != 0 || gEngine.Shown != Jumps + 1) {
      State.SkipWithError("the jumps did not all happen");
      break;
    }
  }
  State.counters["per_jump"] = benchmark::Counter(static_cast<double>(Jumps) * State.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_JumpsBetweenFormSets)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

CORVANE_BENCH_MAIN()
