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

// Takes back everything a successful entry registered (interfaces, package
// list, device-path handle, events, user-access tracking), for firmware that
// unloads the driver. EFI_NOT_STARTED when the driver is not running,
// EFI_ACCESS_DENIED while a SendForm is in progress.
extern "C" EFI_STATUS EFIAPI FormBrowserUnload(EFI_HANDLE ImageHandle);

// The browser's vendor device path: one hardware vendor node whose data is a
// per-boot number and zeros, then the end node.
typedef struct FB_PACKED {
  VENDOR_DEVICE_PATH Vendor;
  UINT32 UniqueId;  // low 32 bits of a monotonic count taken at entry
  UINT8 Reserved[12];
  EFI_DEVICE_PATH_PROTOCOL End;
} FB_BROWSER_DEVICE_PATH;
static_assert(sizeof(FB_BROWSER_DEVICE_PATH) == 40, "FB_BROWSER_DEVICE_PATH");
static_assert(offsetof(FB_BROWSER_DEVICE_PATH, UniqueId) == 20, "FB_BROWSER_DEVICE_PATH.UniqueId");
static_assert(offsetof(FB_BROWSER_DEVICE_PATH, Reserved) == 24, "FB_BROWSER_DEVICE_PATH.Reserved");
static_assert(offsetof(FB_BROWSER_DEVICE_PATH, End) == 36, "FB_BROWSER_DEVICE_PATH.End");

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
// Members of the installed interfaces.

// EFI_FORM_BROWSER2_PROTOCOL.
EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles,
                           UINTN HandleCount, EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                           const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);
EFI_STATUS EFIAPI BrowserCallback(const EFI_FORM_BROWSER2_PROTOCOL *This,
                                  UINTN *ResultsDataSize, EFI_STRING ResultsData,
                                  BOOLEAN RetrieveData, const EFI_GUID *VariableGuid,
                                  const CHAR16 *VariableName);

// FB_CORE_SERVICE_PROTOCOL.
EFI_STATUS EFIAPI DispatchUserAction(FB_DISPLAY_ENGINE_PROTOCOL *Engine, UINT32 Code,
                                     UINT16 Revision, VOID *Arguments);
// The menu count and array of the private data; EFI_SUCCESS, or
// EFI_INVALID_PARAMETER for a null out pointer.
EFI_STATUS EFIAPI GetMenuList(UINT32 *Count, FB_MENU_ENTRY **Menus);
// The live selection's form set and form; EFI_DEVICE_ERROR (nothing written)
// while it has no form set, EFI_INVALID_PARAMETER for a null out pointer.
EFI_STATUS EFIAPI GetCurrentSelection(FB_FORM_SET **FormSet, FB_FORM **Form);
// The browser's package list, 11 and the hot-key table; EFI_SUCCESS, or
// EFI_INVALID_PARAMETER for a null out pointer.
EFI_STATUS EFIAPI GetHotKeys(EFI_HII_HANDLE *BrowserHiiHandle, UINT32 *Count,
                             FB_HOT_KEY **HotKeys);
// The browser's hot keys, in the order the display engine is given them.
extern FB_HOT_KEY BrowserHotKeys[FB_HOT_KEY_COUNT];

// FB_BROWSER_UTILITY_PROTOCOL functions.
EFI_STATUS EFIAPI UtilityUnsupported(VOID);
UINT32 EFIAPI UtilityOperation3(VOID *Pointer1, UINT32 Value1, UINT32 Value2, VOID *Pointer2,
                                UINT32 Value3, UINT32 Value4);
VOID EFIAPI UtilityMessagePopup(CHAR16 *Title, UINT32 Style, UINT32 LineCount, CHAR16 **Lines);
UINT32 EFIAPI UtilityDialog(CHAR16 *Title, CHAR16 *Line, VOID *Reserved, UINT32 Style,
                            UINT32 ButtonCount, UINT32 Value, CHAR16 **Buttons);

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

// Closes the events InitUserAccess created and forgets the user manager;
// used only when the entry fails.
VOID StopUserAccess(VOID);

// Forgets the user manager and the events without closing them: called at
// driver entry, when they may belong to a hosted firmware that has been
// stopped since (a failed entry must not close them in the new one).
VOID ForgetUserAccess(VOID);

VOID EFIAPI UserManagerNotify(EFI_EVENT Event, VOID *Context);
VOID EFIAPI UserProfileChangedNotify(EFI_EVENT Event, VOID *Context);
