// Starting the firmware and loading package-list files for the command.
#include "app/session.h"

#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "display/scripted.h"
#include "display/text.h"
#include "driver/driver.h"
#include "formset/formset.h"
#include "formset/load.h"
#include "host/host.h"
#include "storage/storage.h"
#include "platform/lib.h"

namespace corvane::app {

// Runs the hosted firmware for one session and fills it with package lists. Start brings up the
// firmware and the browser driver, which LoadFiles needs before it can register a list and parse
// its form sets. Each form set teaches its file's driver the storages and default contents through
// Seed. PrepareRun and FinishRun bracket a browser run, opening the variable store and then
// reporting writes that failed. Stop unwinds what the members record: the kept form set, the
// store, the drivers and the firmware.
std::string StatusName(EFI_STATUS Status) {
  switch (Status) {
    case EFI_SUCCESS: return "EFI_SUCCESS";
    case EFI_LOAD_ERROR: return "EFI_LOAD_ERROR";
    case EFI_INVALID_PARAMETER: return "EFI_INVALID_PARAMETER";
    case EFI_UNSUPPORTED: return "EFI_UNSUPPORTED";
    case EFI_BUFFER_TOO_SMALL: return "EFI_BUFFER_TOO_SMALL";
    case EFI_NOT_READY: return "EFI_NOT_READY";
    case EFI_DEVICE_ERROR: return "EFI_DEVICE_ERROR";
    case EFI_OUT_OF_RESOURCES: return "EFI_OUT_OF_RESOURCES";
    case EFI_VOLUME_CORRUPTED: return "EFI_VOLUME_CORRUPTED";
    case EFI_NOT_FOUND: return "EFI_NOT_FOUND";
    case EFI_ACCESS_DENIED: return "EFI_ACCESS_DENIED";
    case EFI_ABORTED: return "EFI_ABORTED";
    case EFI_ALREADY_STARTED: return "EFI_ALREADY_STARTED";
    case EFI_WRITE_PROTECTED: return "EFI_WRITE_PROTECTED";
    case EFI_BAD_BUFFER_SIZE: return "EFI_BAD_BUFFER_SIZE";
    default: return display::Hex(Status);
  }
}

// Stop returns at once when nothing is started, so an earlier explicit call does no harm.
Session::~Session() { Stop(); }

bool Session::Start(std::string *Error) {
  EFI_SYSTEM_TABLE *St = HostFirmwareStart();
  if (St == nullptr) {
    *Error = "the hosted firmware did not start";
    return false;
  }
  // Set before the driver's entry point runs, so that Stop still shuts the firmware down when a
  // later step here fails.
  Started_ = true;
  EFI_STATUS Status = FormBrowserEntryPoint(nullptr, St);
  if (Status != EFI_SUCCESS) {
    *Error = "the browser driver did not start (" + StatusName(Status) + ")";
    return false;
  }
  EFI_GUID BrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
  if (gBS->LocateProtocol(&BrowserGuid, nullptr, (VOID **)&Browser_) != EFI_SUCCESS) {
    *Error = "the browser driver offers no form-browser interface";
    return false;
  }
  return true;
}

bool Session::PrepareRun(const std::string &Vars, bool ReadOnly, std::string *Error, bool Over) {
  const char *Fixed = std::getenv("CORVANE_FIXED_CLOCK");
  // An empty value counts as unset, and the clock then starts at the host's time.
  if (Fixed == nullptr || *Fixed == 0) HostClockStartAtHostTime();
  if (Vars.empty()) return true;
  EFI_STATUS Status = HostVariableStoreOpen(
      Vars.c_str(), (ReadOnly ? HOST_VARIABLE_STORE_READ_ONLY : 0) | (Over ? HOST_VARIABLE_STORE_OVER : 0));
  if (Status != EFI_SUCCESS) {
    std::string Problem = HostVariableStoreProblem();
    *Error = Vars + ": " + (Problem.empty() ? "cannot be used as the variable store (" + StatusName(Status) + ")" : Problem);
    return false;
  }
  // Recorded only once the store is open: a non-empty Store_ is what tells FinishRun and Stop that
  // there is a store to detach.
  Store_ = Vars;
  StoreReadOnly_ = ReadOnly;
  return true;
}

int Session::FinishRun(int Result, std::ostream &Err) {
  if (Store_.empty()) return Result;
  // The count and the problem text are both taken while the store is still attached.
  UINT64 Lost = HostVariableStoreFailedSaves();
  std::string Problem = HostVariableStoreProblem();
  HostVariableStoreAttach(nullptr);
  if (Lost == 0) return Result;
  Err << Store_ << ": not saved (" << Lost << (Lost == 1 ? " write" : " writes") << " failed): " << Problem
      << "\n";
  return Result == kExitSuccess || Result == kExitExpectation ? kExitNotSaved : Result;
}

void Session::Stop() {
  if (!Started_) return;
  if (Kept_ != nullptr) {
    // SendForm may have reloaded it; what is cached for the handle now goes.
    DropFormSetsOfHandle(KeptHandle_);
    Kept_ = nullptr;
  }
  if (!Store_.empty()) HostVariableStoreAttach(nullptr);
  Store_.clear();
  // The drivers are destroyed while the firmware they were started in is still running.
  Drivers_.clear();
  Handles_.clear();
  HostFirmwareStop();
  Started_ = false;
}

// Teaches Driver the storages of FormSet with their contents after the
// standard defaults, unless it keeps them already.
void Session::Seed(samples::VariableConfigDriver &Driver, FB_FORM_SET *FormSet) {
  FB_FOR_EACH(FB_STORAGE, Storage, &FormSet->StorageList, StorageLink) {
    if (Storage->StorageType == FB_STORE_BUFFER && Storage->Name != nullptr && Storage->Size != 0) {
      std::u16string Name;
      for (size_t I = 0; I < 256 && Storage->Name[I] != 0; ++I) Name.push_back((char16_t)Storage->Name[I]);
      // Form sets of one file can share a storage; the first one seeded decides its contents.
      if (Driver.KeepsBuffer(Storage->Guid, Name)) continue;
      // Stays all zeros when the storage has no edit buffer.
      std::vector<uint8_t> Initial(Storage->Size, 0);
      if (Storage->EditBuffer != nullptr) std::memcpy(Initial.data(), Storage->EditBuffer, Storage->Size);
      Driver.AddBuffer({Storage->Guid, Name, Initial});
    } else if (Storage->StorageType == FB_STORE_NAME_VALUE) {
      FB_FOR_EACH(FB_NAME_VALUE, Item, &Storage->NameValueList, NameValueLink) {
        if (Item->Name == nullptr) continue;
        std::u16string Name;
        for (size_t I = 0; I < 256 && Item->Name[I] != 0; ++I) Name.push_back((char16_t)Item->Name[I]);
        if (Driver.KeepsNameValue(Storage->Guid, Name)) continue;
        // The width is the widest question on the item.
        uint16_t Width = 0;
        FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
          FB_FOR_EACH(FB_STATEMENT, S, &Form->StatementList, StatementLink) {
            // A question counts only if it uses this very storage object as well as the same name,
            // since another storage may hold an item of that name.
            if (S->Storage == Storage && S->VarName != nullptr && StrCmp(S->VarName, (CHAR16 *)Name.c_str()) == 0) {
              Width = FB_MAX(Width, S->ValueWidth);
            }
          }
        }
        // An item no question uses has width 0 and is left out, as is one wider than the 8 bytes
        // Value can hold.
        if (Width == 0 || Width > 8) continue;
        uint64_t Value = 0;
        // The edited value takes precedence over the stored one.
        const CHAR16 *Text = Item->EditValue != nullptr ? Item->EditValue : Item->Value;
        // Reads up to 16 hex digits, which fill the 64 bits, and stops at the first other
        // character: "1F" gives 1, then 1 * 16 + 15 = 31. Missing or empty text gives 0.
        for (size_t I = 0; Text != nullptr && I < 16 && Text[I] != 0; ++I) {
          CHAR16 C = Text[I];
          int D = C >= '0' && C <= '9' ? C - '0' : C >= 'a' && C <= 'f' ? C - 'a' + 10 : C >= 'A' && C <= 'F' ? C - 'A' + 10 : -1;
          if (D < 0) break;
          Value = Value << 4 | (uint64_t)D;
        }
        Driver.AddNameValueItem(Storage->Guid, {Name, Width, Value});
      }
    }
  }
}

// When this returns false, files already kept by the call stay registered until Stop.
bool Session::LoadFiles(const std::vector<PackageFile> &Files,
                        const std::function<void(const LoadedFormSet &)> &Visit, std::string *Error,
                        bool Keep, std::vector<std::string> *Skipped) {
  for (size_t N = 0; N < Files.size(); ++N) {
    const PackageFile &File = Files[N];
    // The last two bytes carry the file's index, high byte first, to tell the drivers apart: file
    // 258 ends in 01 02.
    EFI_GUID Vendor = {0x3C4D5E6F, 0x7081, 0x4293, {0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9, (UINT8)(N >> 8), (UINT8)N}};
    // Owned by this pass of the loop until it is moved into Drivers_ at the end; on every other
    // way out the driver is destroyed.
    auto Driver = std::make_unique<samples::VariableConfigDriver>(Vendor);
    // Without the form set's own driver every change is accepted as made.
    Driver->SetCallback([](samples::VariableConfigDriver &, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8,
                           EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) -> EFI_STATUS {
      return Action == EFI_BROWSER_ACTION_CHANGING || Action == EFI_BROWSER_ACTION_CHANGED ? EFI_SUCCESS
                                                                                         : EFI_UNSUPPORTED;
    });
    EFI_STATUS Status = Driver->Start((const EFI_HII_PACKAGE_LIST_HEADER *)File.List.data());
    if (Status != EFI_SUCCESS) {
      *Error = File.Path + ": the HII database refused the package list (" + StatusName(Status) + ")";
      if (Skipped != nullptr && File.FromImage) {
        Skipped->push_back(*Error + "; skipped");
        continue;
      }
      return false;
    }
    EFI_HII_HANDLE Handle = Driver->HiiHandle();
    bool Broken = false;
    // A parse failure is reported through the browser's error popup; a
    // silent engine catches its text for the one-line error.
    display::ScriptedEngine Catcher({}, File.Path);
    Catcher.Install();
    for (const EFI_GUID &Guid : File.FormSets) {
      EFI_GUID Wanted = Guid;
      FB_FORM_SET *FormSet = nullptr;
      // The transcript keeps growing over the file's form sets; this mark cuts out the text shown
      // for the present one.
      size_t Before = Catcher.Transcript().size();
      // Compares addresses, not GUID values, so a later form set with the same GUID as the first
      // is not kept as well.
      bool KeepThis = KeepParsed_ && Keep && Files.size() == 1 && &Guid == &File.FormSets.front();
      Status = OpenFormSet(Handle, &Wanted, &FormSet, KeepThis ? TRUE : FALSE);
      if (Status != EFI_SUCCESS) {
        std::string Shown = Catcher.Transcript().substr(Before);
        std::string Detail = StatusName(Status);
        size_t Line = Shown.find("Failed to parse");
        // Takes the rest of that line; without a newline the count is huge and substr stops at the
        // end of the text.
        if (Line != std::string::npos) Detail = Shown.substr(Line, Shown.find('\n', Line) - Line);
        *Error = File.Path + ": form set " + display::GuidText(Guid) + " does not parse: " + Detail;
        if (FormSet != nullptr) ReleaseFailedFormSet(FormSet);
        if (Skipped != nullptr && File.FromImage) {
          Skipped->push_back(*Error + "; skipped");
          // Form sets of this file that parsed earlier have already been seen by Visit; only the
          // rest of the file is dropped.
          Broken = true;
          break;
        }
        return false;
      }
      // Must come before the reload below, which reads the storages through the driver that learns
      // them here.
      Seed(*Driver, FormSet);
      if (ReloadForVisit_ && Visit) LoadFormSetStorages(FormSet);
      // The form set pointer is good only during the call, as the model is freed right after it
      // unless it is kept.
      if (Visit) Visit({&File, Handle, FormSet});
      if (KeepThis) {
        Kept_ = FormSet;
        KeptHandle_ = Handle;
        KeptGuid_ = FormSet->FormSetGuid;
      } else {
        FreeFormSet(FormSet);
      }
    }
    // The first form set may have been kept before a later one of the same file failed; it must
    // not outlast the file's driver.
    if (Broken && Kept_ != nullptr && KeptHandle_ == Handle) {
      ReleaseFailedFormSet(Kept_);
      Kept_ = nullptr;
    }
    // Waits until all form sets of the file have been seeded, and comes before the kept form set
    // loads its storages again.
    if (Keep && !Broken) Driver->EnsureVariables();
    if (Kept_ != nullptr && KeptHandle_ == Handle) {
      // Its storages failed to load before the driver knew them; now they
      // load as in SendForm's own open. Should one still fail, SendForm opens
      // the form set afresh, so that its warning is shown where it belongs.
      size_t Before = Catcher.Transcript().size();
      Kept_->Loaded = 1;
      // Newly shown text counts as a failure even when the status is a success. Dropping the form
      // set makes ShownFormSetGuid return null.
      if (LoadFormSetStorages(Kept_) != EFI_SUCCESS || Catcher.Transcript().size() != Before) {
        ReleaseFailedFormSet(Kept_);
        Kept_ = nullptr;
      }
    }
    // The catcher stays installed up to here because the reload above is judged by its transcript.
    Catcher.Uninstall();
    if (!Keep || Broken) continue;
    // Handles_ and Drivers_ grow together, so the same index in both belongs to the same file.
    // Skipped files have no entry, so that index can differ from the one in Files.
    Handles_.push_back(Handle);
    Drivers_.push_back(std::move(Driver));
  }
  return true;
}

}  // namespace corvane::app
