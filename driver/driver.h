// The driver's surface: the entry point, the browser package list, the vendor
// device-path handle, the settings-reloaded notification and the current
// user's setup access.
#pragma once

#include "driver/private.h"
#include "platform/user.h"

// The driver's entry point. Returns EFI_SUCCESS, EFI_OUT_OF_RESOURCES, or the
// status of the first failing service call (EFI_NOT_FOUND for a missing HII
// protocol); after a failure nothing it registered stays registered.
extern "C" EFI_STATUS EFIAPI FormBrowserEntryPoint(EFI_HANDLE ImageHandle,
                                                   EFI_SYSTEM_TABLE *SystemTable);

// Builds a package list with the given GUID from Count length-prefixed blocks
// (each a little-endian 32-bit total length, counting its own four bytes, then
// the packages), ending with an end package. Returns a pool copy the caller
// frees, or null when it cannot be allocated or a block is shorter than its
// length prefix.
VOID *BuildPackageList(UINTN Count, const EFI_GUID *PackageListGuid, ...);

// Builds the browser's vendor device path and installs it on a new handle.
// Returns EFI_SUCCESS, EFI_OUT_OF_RESOURCES or the install's status.
EFI_STATUS CreateHiiDriverHandle(EFI_HANDLE *Handle);

// Installs under the settings-reloaded GUID make the browser reload its
// strings at the next form pass.
VOID EFIAPI SettingsReloadedNotify(EFI_EVENT Event, VOID *Context);

// ---------------------------------------------------------------------------
// Setup access of the current user.

// The current user's setup-access GUID: the administrator GUID until a user
// manager reports a user, then the GUID of that user's access policy, or all
// zeros when the policy has no setup entry.
extern EFI_GUID CurrentSetupAccess;

// Copies CurrentSetupAccess at raised priority, so a profile change cannot
// tear it while it is read.
VOID ReadSetupAccess(EFI_GUID *Access);

// Sets the administrator access and starts following the user manager and
// the user-profile changes. Failures are not reported.
VOID InitUserAccess(VOID);

// Reads the current user's setup access into CurrentSetupAccess. Returns
// EFI_SUCCESS (also when there is no current user), EFI_NOT_FOUND when the
// policy has no usable setup entry (the access becomes all zeros), or the
// status of a failing user-manager call (access unchanged).
EFI_STATUS RefreshUserAccess(VOID);

// Finds the first user-information record of type InfoType of profile User.
// On success hands out the record (pool, the caller frees it) when Record is
// not null, and its information handle when InfoHandle is not null. Returns
// EFI_SUCCESS, EFI_NOT_FOUND, EFI_OUT_OF_RESOURCES, or the status of a
// failing user-manager call.
EFI_STATUS FindUserInfo(EFI_USER_PROFILE_HANDLE User, UINT8 InfoType, EFI_USER_INFO **Record,
                        EFI_USER_INFO_HANDLE *InfoHandle);

VOID EFIAPI UserManagerNotify(EFI_EVENT Event, VOID *Context);
VOID EFIAPI UserProfileChangedNotify(EFI_EVENT Event, VOID *Context);
