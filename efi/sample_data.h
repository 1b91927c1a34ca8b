// The sample platform as data for the firmware setup application, made at
// build time by tools/efi/export_samples.cpp.
#pragma once

#include "platform/uefi.h"

// One form set: its package list and the menu it is published under.
typedef struct {
  const char *Name;
  EFI_GUID MenuGuid;
  UINT16 ProviderWord6;  // the menu provider's flags (FB_MENU_EXIT_PAGE)
  const UINT8 *PackageList;
  UINTN Size;
} SAMPLE_FORM_SET;

// One variable the sample drivers keep a storage in, with its starting
// contents: a buffer storage's bytes, or one name/value item's number.
typedef struct {
  const CHAR16 *Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  const UINT8 *Data;
  UINTN Size;
} SAMPLE_VARIABLE;

extern const SAMPLE_FORM_SET gSampleFormSets[];
extern const UINTN gSampleFormSetCount;
extern const SAMPLE_VARIABLE gSampleVariables[];
extern const UINTN gSampleVariableCount;
