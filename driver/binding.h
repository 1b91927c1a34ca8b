// Binding the display engine and the services offered around it: the menu
// list built from menu providers, the utility interface's popups and the
// nesting test that the engine parts share.
#pragma once

#include "driver/formset_error.h"
#include "driver/private.h"

// Chooses and opens the display engine: the one "UCR" forces, else the first
// installed of the four candidates. The open command gets a byte that is 1
// when HandleCount is above 1. On success the bound-engine GUID is announced.
// EFI_ALREADY_STARTED (an engine is bound or a SendForm is in progress,
// nothing changed); the LocateProtocol status when the chosen engine, or
// every candidate, is missing; the open command's status (nothing bound).
EFI_STATUS BindDisplayEngine(UINTN HandleCount);

// Closes and forgets the bound engine, but only outside SendForm.
VOID UnbindDisplayEngine(VOID);

// TRUE while a SendForm runs inside another one.
BOOLEAN IsNestedSendForm(VOID);

// Rebuilds Menus from the menu providers, in menu order (the menu-order
// interface's list, else the built-in one): one entry per caller handle that
// a provider names. FormSetGuid is not used. EFI_SUCCESS, or
// EFI_OUT_OF_RESOURCES with Menus left empty.
EFI_STATUS BuildMenuList(EFI_HII_HANDLE *Handles, UINTN HandleCount, const EFI_GUID *FormSetGuid);

// The menu order used when no menu-order interface is installed.
extern const EFI_GUID BuiltInMenuOrder[6];

// The byte the open command receives when a utility function binds the
// engine outside SendForm: no caller's handle list exists then, so it is the
// single-handle value.
#define FB_UTILITY_OPEN_HANDLE_COUNT 1

// Members of the installed interfaces that live in these files.
EFI_STATUS EFIAPI SendForm(const EFI_FORM_BROWSER2_PROTOCOL *This, EFI_HII_HANDLE *Handles,
                           UINTN HandleCount, EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                           const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);
EFI_STATUS EFIAPI DispatchUserAction(FB_DISPLAY_ENGINE_PROTOCOL *Engine, UINT32 Code,
                                     UINT16 Revision, VOID *Arguments);
UINT32 EFIAPI UtilityOperation3(VOID *Pointer1, UINT32 Value1, UINT32 Value2, VOID *Pointer2,
                                UINT32 Value3, UINT32 Value4);
VOID EFIAPI UtilityMessagePopup(CHAR16 *Title, UINT32 Style, UINT32 LineCount, CHAR16 **Lines);
UINT32 EFIAPI UtilityDialog(CHAR16 *Title, CHAR16 *Line, VOID *Reserved, UINT32 Style,
                            UINT32 ButtonCount, UINT32 Value, CHAR16 **Buttons);

