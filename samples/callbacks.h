// The sample platform's question callbacks and question ids, in the core's
// freestanding dialect: the hosted sample drivers and the firmware setup
// application (efi/) answer with the same code.
#pragma once

#include "platform/hii.h"

namespace corvane::samples {

// Question ids.
enum : EFI_QUESTION_ID {
  kQDate = 0x101, kQTime, kQTemperature, kQAssetTag,
  kQTurbo = 0x201, kQProfile, kQRatio, kQMemoryBase, kQCores, kQFanDuty, kQLegacyUsb, kQCStates,
  kQPcieLink, kQMaxPayload, kQAspm,
  kQTimeout = 0x301, kQQuietBoot, kQBootOrder, kQCpuLink,
  kQPassword = 0x401, kQSecureBoot, kQTpm,
  kQSaveExit = 0x501, kQDiscardExit, kQSave, kQDiscard, kQDefaults, kQMfgDefaults,
};

// "SecuritySetup" and "AdminPassword" live under this GUID.
#define SAMPLE_SECURITY_STORE_GUID \
  {0x5D3E2A10, 0x1C4B, 0x4F6E, {0x9A, 0x21, 0x33, 0x0B, 0x7E, 0x10, 0x04, 0x01}}

// Attributes of every variable the sample drivers write.
#define SAMPLE_VARIABLE_ATTRIBUTES \
  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)

// The callback of the driver of form set FormSet (0 Main, 1 Advanced,
// 2 Boot, 3 Security, 4 Exit), whose package list is HiiHandle: a sensor
// read on RETRIEVE, refused or rounded values on CHANGING, the password
// kept in a variable, and the Exit page's action requests. EFI_UNSUPPORTED
// for every call it does not handle.
EFI_STATUS SampleQuestionCallback(UINTN FormSet, EFI_HII_HANDLE HiiHandle,
                                  EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                                  UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                  EFI_BROWSER_ACTION_REQUEST *Request);

}  // namespace corvane::samples
