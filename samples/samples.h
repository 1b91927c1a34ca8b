// The built-in sample platform: five drivers whose form sets sit under the
// menu providers of the built-in menu order (Main, Advanced, Boot, Security,
// Exit). Together they use every question kind, the three storage kinds and
// the clock, callbacks that refuse, rewrite, retrieve and request actions,
// inconsistent-if and no-submit-if checks, suppress, gray-out and disable
// conditions, standard and manufacturing defaults, a password, a refreshing
// value and a reference into another form set. Every setting lives in a UEFI
// variable.
#pragma once

#include <string>
#include <vector>

#include "hii/hii.h"
#include "platform/fb.h"

namespace corvane::samples {

// One form set of the platform, as its driver publishes it.
struct SampleFormSet {
  std::string Name;       // "main", "advanced", "boot", "security", "exit"
  EFI_GUID FormSetGuid;
  EFI_GUID MenuGuid;      // the menu provider it is published under
  hii::Bytes PackageList;  // header, forms, strings (en-US, fr-FR), end
};

// The form sets in menu order. Built afresh on every call.
std::vector<SampleFormSet> SampleFormSets();

// GUIDs of the platform's storages (buffer and name/value storages and the
// EFI-variable storage's variables).
extern const EFI_GUID kMainStoreGuid;      // "MainSetup": asset tag, CPU temperature
extern const EFI_GUID kAdvancedStoreGuid;  // "AdvancedSetup"
extern const EFI_GUID kPcieStoreGuid;      // name/value: "MaxPayload", "Aspm"
extern const EFI_GUID kBootVarGuid;        // "BootTimeout", "QuietBoot", "BootSequence"
extern const EFI_GUID kSecurityStoreGuid;  // "SecuritySetup", and "AdminPassword"
extern const EFI_GUID kAdvancedFormSetGuid;

// Layout of "AdvancedSetup".
struct AdvancedSetup {
  uint8_t TurboMode;      // 0
  uint8_t PowerProfile;   // 1: 0 balanced, 1 performance, 2 power saver
  uint8_t TurboRatio;     // 2
  uint8_t Reserved;       // 3
  uint32_t MemoryBase;    // 4
  uint8_t ActiveCores;    // 8 (the driver refuses odd counts above 1)
  uint8_t FanDuty;        // 9 (the driver rounds to tens)
  uint8_t LegacyUsb;      // 10
  uint8_t CStates;        // 11
  uint8_t Reserved2[4];   // 12
};
static_assert(sizeof(AdvancedSetup) == 16, "AdvancedSetup");

// Installs the platform into the running hosted firmware: each driver's
// handle with its device path and configuration interface, its package list
// in the HII database, its storages' variables (created with their initial
// values when absent) and its menu provider. Handles receives the package
// lists in menu order. EFI_ALREADY_STARTED when it is installed already;
// otherwise the first failing service's status, with the platform removed.
EFI_STATUS InstallSamplePlatform(std::vector<EFI_HII_HANDLE> *Handles);

// Removes what InstallSamplePlatform installed; call it before the firmware
// stops. Nothing happens when the platform is not installed.
void RemoveSamplePlatform();

}  // namespace corvane::samples
