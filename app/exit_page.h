// What `run` adds around the form sets of its files: its own Exit page (a
// form set of action questions whose driver turns each into the browser's
// action request) and a menu for every form set, in the order the files
// were given, with the Exit page last, so that the menu bar reaches them all.
#pragma once

#include <memory>
#include <vector>

#include "hii/hii.h"
#include "platform/fb.h"
#include "samples/config_driver.h"

namespace corvane::app {

class RunMenus {
 public:
  RunMenus() = default;
  ~RunMenus();
  RunMenus(const RunMenus &) = delete;
  RunMenus &operator=(const RunMenus &) = delete;

  // Registers the Exit page under a driver of its own and appends its
  // package-list handle to Handles, then installs the menu order and one
  // menu provider per handle. EFI_SUCCESS, or the first failing service's
  // status with everything undone.
  EFI_STATUS Install(std::vector<EFI_HII_HANDLE> *Handles);
  // Takes everything away again; nothing happens when nothing is installed.
  void Remove();

 private:
  std::unique_ptr<samples::VariableConfigDriver> Driver_;
  hii::Bytes List_;
  std::vector<EFI_GUID> MenuGuids_;  // ended by the zero GUID
  std::vector<FB_MENU_PROVIDER_PROTOCOL> Providers_;
  std::vector<EFI_HANDLE> ProviderHandles_;
  FB_MENU_ORDER_PROTOCOL Order_{};
  EFI_HANDLE OrderHandle_ = nullptr;
};

}  // namespace corvane::app
