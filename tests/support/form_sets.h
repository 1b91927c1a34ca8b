// Releasing the cached form sets of one package list, for tests, fuzz
// targets and benchmarks that open form sets without a SendForm (SendForm
// itself releases what each nesting level loaded).
#pragma once

#include "driver/private.h"
#include "formset/formset.h"

// Unlinks and releases every loaded cached form set of Handle, clearing the
// menu entries that named them. EFI_SUCCESS, or EFI_NOT_FOUND when none was
// released.
inline EFI_STATUS DropFormSetsOfHandle(EFI_HII_HANDLE Handle) {
  BOOLEAN Released = FALSE;
  FB_FOR_EACH_SAFE(FB_FORM_SET, Cached, &gBrowserPrivate->FormSetCache, CacheLink) {
    if (Cached->HiiHandle == Handle && Cached->Loaded) {
      ListRemove(&Cached->CacheLink);
      for (UINT32 Index = 0; Index < gBrowserPrivate->MenuCount; Index++) {
        if (gBrowserPrivate->Menus[Index].FormSet == Cached) {
          gBrowserPrivate->Menus[Index].FormSet = nullptr;
        }
      }
      FreeFormSet(Cached);
      Released = TRUE;
    }
  }
  return Released ? EFI_SUCCESS : EFI_NOT_FOUND;
}
