// One run of the hosted firmware with the browser driver in it, and the
// package-list files loaded into its HII database, each under a generic
// variable-backed configuration driver.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/package_file.h"
#include "formset/model.h"
#include "platform/fb.h"
#include "samples/config_driver.h"

namespace corvane::app {

// A form set as loaded for inspection (not for a SendForm).
struct LoadedFormSet {
  const PackageFile *File = nullptr;
  EFI_HII_HANDLE Handle = nullptr;
  FB_FORM_SET *FormSet = nullptr;
};

class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Starts the firmware and the browser driver.
  bool Start(std::string *Error);

  // For a run of the browser: starts the real-time clock at the host's time
  // (unless CORVANE_FIXED_CLOCK is set, as tests do, for the fixed start) and
  // opens the variable store at Vars, if given, for the session (read only
  // when asked). False with Error "VARS: problem" when the store can't be
  // used.
  // Over: the store's variables are laid over those already held (a firmware
  // image's) instead of replacing them.
  bool PrepareRun(const std::string &Vars, bool ReadOnly, std::string *Error, bool Over = false);
  bool StoreReadOnly() const { return StoreReadOnly_; }

  // Closes the store after the browser ended with exit code Result. When a
  // change did not reach the store, Err gets one line naming it and why, and
  // the result becomes kExitNotSaved (unless it was already a worse one).
  int FinishRun(int Result, std::ostream &Err);

  // Registers every file's package list under a driver of its own, then
  // parses each of its form sets once to learn its storages and their
  // default contents, which the file's driver keeps from then on. For each
  // form set parsed, Visit (when given) sees the model before it is
  // released. Error is "FILE: problem" for a list the HII database refuses
  // or a form set that fails to parse. With Keep false each file's list
  // leaves the database again once its form sets were visited (inspection
  // only: memory then stays that of the largest file, not of them all).
  // With Skipped given, a list FromImage that fails is left out with a line
  // there ("FILE: problem; skipped") instead of failing the load.
  bool LoadFiles(const std::vector<PackageFile> &Files,
                 const std::function<void(const LoadedFormSet &)> &Visit, std::string *Error,
                 bool Keep = true, std::vector<std::string> *Skipped = nullptr);

  // With variables already in the firmware (a firmware image's), Visit must
  // see the storages as the drivers hold them: each form set's storages are
  // loaded again once its driver knows them.
  void ReloadStoragesForVisit(bool Reload) { ReloadForVisit_ = Reload; }

  // Asked before LoadFiles of one kept file: its first form set, the one
  // SendForm would open for the file's handle, is not released after its
  // parse but stays in the browser's cache, its storages loaded again once
  // the driver knows them, so that SendForm shows it without parsing it a
  // second time. ShownFormSetGuid then names it for SendForm (null when
  // nothing was kept: several files, or a storage that would not load).
  void KeepParsedFormSet() { KeepParsed_ = true; }
  const EFI_GUID *ShownFormSetGuid() const { return Kept_ != nullptr ? &KeptGuid_ : nullptr; }

  const std::vector<EFI_HII_HANDLE> &Handles() const { return Handles_; }
  EFI_FORM_BROWSER2_PROTOCOL *Browser() const { return Browser_; }

  void Stop();

 private:
  void Seed(samples::VariableConfigDriver &Driver, FB_FORM_SET *FormSet);

  bool Started_ = false;
  bool ReloadForVisit_ = false;
  bool KeepParsed_ = false;
  FB_FORM_SET *Kept_ = nullptr;  // still cached under KeptHandle_
  EFI_HII_HANDLE KeptHandle_ = nullptr;
  EFI_GUID KeptGuid_{};
  std::string Store_;
  bool StoreReadOnly_ = false;
  EFI_FORM_BROWSER2_PROTOCOL *Browser_ = nullptr;
  std::vector<std::unique_ptr<samples::VariableConfigDriver>> Drivers_;
  std::vector<EFI_HII_HANDLE> Handles_;
};

// The name of a status ("EFI_NOT_FOUND"), or its number.
std::string StatusName(EFI_STATUS Status);

}  // namespace corvane::app
