// Loading form sets from the HII database, the driver's form-set cache, and
// the release of form sets whose load failed.
#pragma once

#include "driver/private.h"
#include "formset/model.h"

// Finds a form set in the package list exported for Handle and gives a pool
// copy of its IFR, from its FORM_SET opcode to the end of its forms package.
// A null or all-zero *FormSetGuid asks for the first form set; a GUID matches
// a form set of that GUID, one of its class GUIDs, or (the platform-setup
// GUID) a form set with no class GUIDs. When any form set was asked for and
// FormSetGuid is not null, the GUID found is written back.
// Statuses: EFI_SUCCESS; EFI_NOT_FOUND (no such form set, or an empty list);
// EFI_INVALID_PARAMETER (a null out pointer, or a package or opcode length of
// 0 or running past the exported data, met before a match); EFI_OUT_OF_RESOURCES;
// the export's own failure.
EFI_STATUS FetchFormSetIfr(EFI_HII_HANDLE Handle, EFI_GUID *FormSetGuid, UINT32 *IfrLength,
                           UINT8 **IfrData);

// Allocates a form set for Handle, gives it out at once through *FormSet,
// links it into the cache when Link is set, then fetches, parses and applies
// the standard defaults and the drivers' data. FormSetGuid may not be null; the
// zero GUID asks for the first form set. The record never becomes Loaded here.
// On failure the record stays given out (and linked) holding what was built:
// release it with ReleaseFailedFormSet. EFI_OUT_OF_RESOURCES with no record
// when the record itself cannot be allocated; EFI_INVALID_PARAMETER for null
// arguments; otherwise the first failing step's status.
EFI_STATUS OpenFormSet(EFI_HII_HANDLE Handle, EFI_GUID *FormSetGuid, FB_FORM_SET **FormSet,
                       BOOLEAN Link);

// Loads *FormSet afresh. On success the new record replaces the old one in
// *FormSet (and in the selection, when it shows that form set), is Loaded,
// is linked and attached to its menu when Link is set, and the old record is
// released. On failure the old record is unlinked but kept and *FormSet
// still names it; a new record that failed is released. EFI_INVALID_PARAMETER
// for a null pointer, else OpenFormSet's status.
EFI_STATUS ReopenFormSet(FB_FORM_SET **FormSet, FB_SELECTION *Selection, BOOLEAN Link);

// Reopens every cached form set; the cache ends with the same number of form
// sets in the same order (a form set that fails to reopen stays as it was).
// Always EFI_SUCCESS.
EFI_STATUS ReopenAllFormSets(FB_SELECTION *Selection);

// Gives FormSet to the first menu entry of its HII handle. Always EFI_SUCCESS.
EFI_STATUS AttachFormSetToMenu(FB_FORM_SET *FormSet);

// The first loaded cached form set of Handle with FormSetGuid. An all-zero
// GUID matches the handle's platform-setup form set: one whose FORM_SET has no
// class GUIDs or names the platform-setup GUID among them.
BOOLEAN LookupCachedFormSet(EFI_HII_HANDLE Handle, const EFI_GUID *FormSetGuid,
                            FB_FORM_SET **FormSet);

// The first cached form set, loaded or not, with FormSetGuid; null for a null
// GUID or none.
FB_FORM_SET *LookupFormSetByGuid(const EFI_GUID *FormSetGuid);

// Unlinks and releases every loaded cached form set of Handle. EFI_SUCCESS, or
// EFI_NOT_FOUND when none was released.
EFI_STATUS DropFormSetsOfHandle(EFI_HII_HANDLE Handle);

// Releases a form set whose load failed, unlinking it from the cache first
// when it is linked. The SendForm call that created it calls this after its
// error popup. Ignores null.
VOID ReleaseFailedFormSet(FB_FORM_SET *FormSet);
