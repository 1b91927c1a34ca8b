// The browser's outside interfaces: the form-browser interface every platform
// calls, the display engine the browser drives, the core-service and utility
// interfaces it offers in return, menu providers, and the records that cross
// between separately built drivers.
#pragma once

#include "platform/hii.h"
#include "platform/lib.h"

struct FB_FORM_SET;
struct FB_FORM;
struct FB_STATEMENT;

// ---------------------------------------------------------------------------
// GUIDs.

// The core-service interface; also the GUID of the browser's package list.
#define FB_CORE_SERVICE_GUID \
  {0x6194865C, 0x4DD3, 0x4D7E, {0xA0, 0xF3, 0xC0, 0xDD, 0xE1, 0x1E, 0xDE, 0x6C}}
#define FB_BROWSER_PACKAGE_LIST_GUID FB_CORE_SERVICE_GUID
#define FB_BROWSER_UTILITY_GUID \
  {0xD617FF8A, 0x0967, 0x470D, {0x9C, 0x6F, 0xA7, 0xB4, 0x0A, 0xE4, 0x27, 0x03}}
// Announced after a display engine was bound.
#define FB_DISPLAY_BOUND_GUID \
  {0xE28B5CE5, 0x75D9, 0x41A1, {0x97, 0xB0, 0x8C, 0xEF, 0x24, 0x4E, 0xB6, 0x36}}
// Installs under it make the browser reload its strings.
#define FB_SETTINGS_RELOADED_GUID \
  {0x217156CA, 0x424F, 0x4B32, {0x86, 0xEE, 0xB5, 0xE0, 0x45, 0x5E, 0xD8, 0x5E}}
// Announced when the user leaves the browser without saving.
#define FB_SETUP_DISCARDED_GUID \
  {0xC778417C, 0x0FAA, 0x42F2, {0x98, 0x27, 0x7A, 0x52, 0x1C, 0xD7, 0xDA, 0xDE}}
// Vendor GUID of the node of the browser's device path.
#define FB_BROWSER_DEVICE_PATH_GUID \
  {0x0F0B1735, 0x87A0, 0x4193, {0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE}}
// Vendor GUID of the "UCR" variable that forces the display engine.
#define FB_DISPLAY_ENGINE_CHOICE_GUID \
  {0x14A22A97, 0x8424, 0x489E, {0x9E, 0xAD, 0xDC, 0x09, 0x25, 0x56, 0x58, 0xB5}}

// Display engines, in the order they are tried.
#define FB_DISPLAY_ENGINE_1_GUID \
  {0x0FB39F98, 0xDD2F, 0x4F08, {0xBC, 0x3F, 0x88, 0x35, 0x2B, 0x9D, 0x25, 0xFA}}
#define FB_DISPLAY_ENGINE_2_GUID \
  {0xBC0F3C01, 0xFBEC, 0x401D, {0x8A, 0x51, 0x60, 0x40, 0xDD, 0xC5, 0xE1, 0xA1}}
#define FB_DISPLAY_ENGINE_3_GUID \
  {0x65449251, 0x5A9A, 0x441E, {0x84, 0xD9, 0xAF, 0xBF, 0x65, 0x4D, 0x10, 0xDF}}
#define FB_DISPLAY_ENGINE_4_GUID \
  {0xC36F83CC, 0x903D, 0x476E, {0xBD, 0x54, 0x9D, 0x43, 0xB1, 0xD3, 0xDC, 0xBD}}
// The engine a non-zero "UCR" selects.
#define FB_DISPLAY_ENGINE_UCR_GUID FB_DISPLAY_ENGINE_3_GUID

// The optional menu-order interface.
#define FB_MENU_ORDER_GUID \
  {0xF5261E18, 0xF373, 0x40BA, {0x87, 0xFD, 0x7F, 0x1C, 0x30, 0x0C, 0xBB, 0xFF}}
// Menu providers of the built-in menu order, in that order.
#define FB_MENU_1_GUID \
  {0x821D8B77, 0x246D, 0x4E96, {0x8E, 0x10, 0x34, 0x67, 0xD5, 0x6A, 0xB1, 0xBB}}
#define FB_MENU_2_GUID \
  {0x821D8B77, 0x246D, 0x4E96, {0x8E, 0x10, 0x34, 0x67, 0xD5, 0x6A, 0xB1, 0xBA}}
#define FB_MENU_3_GUID \
  {0xEF6619EE, 0xF77D, 0x4A8C, {0x86, 0x93, 0xD6, 0x0D, 0x6A, 0xA5, 0x67, 0x02}}
#define FB_MENU_4_GUID \
  {0x348CA223, 0x637B, 0x4430, {0xBA, 0xF3, 0x1C, 0xE5, 0xD3, 0x22, 0xB3, 0xFD}}
#define FB_MENU_5_GUID \
  {0x687A830D, 0x55FB, 0x415A, {0x95, 0x20, 0x18, 0x27, 0x89, 0x35, 0x32, 0x84}}
// The menu whose driver is told about loaded defaults and discarded changes.
#define FB_NOTIFIED_MENU_GUID FB_MENU_4_GUID

// Codes written to the utility interface's NotificationCode before the
// notified menu's driver is called.
#define FB_REQUEST_DEFAULTS_STANDARD 0xE001
#define FB_REQUEST_LOAD_PREVIOUS 0xC002

// Every call across the browser/display-engine boundary carries this version.
#define FB_INTERFACE_VERSION 1

// ---------------------------------------------------------------------------
// The form-browser interface.

#define EFI_FORM_BROWSER2_PROTOCOL_GUID \
  {0xB9D4C360, 0xBCFB, 0x4F9B, {0x92, 0x98, 0x53, 0xC1, 0x36, 0x98, 0x22, 0x58}}

// Screen area offered to the browser (not used by it).
typedef struct {
  UINTN LeftColumn;
  UINTN RightColumn;
  UINTN TopRow;
  UINTN BottomRow;
} EFI_SCREEN_DESCRIPTOR;
static_assert(sizeof(EFI_SCREEN_DESCRIPTOR) == 32, "EFI_SCREEN_DESCRIPTOR");
static_assert(offsetof(EFI_SCREEN_DESCRIPTOR, BottomRow) == 24, "EFI_SCREEN_DESCRIPTOR.BottomRow");

struct EFI_FORM_BROWSER2_PROTOCOL;
typedef EFI_STATUS(EFIAPI *EFI_SEND_FORM2)(const EFI_FORM_BROWSER2_PROTOCOL *This,
                                           EFI_HII_HANDLE *Handle, UINTN HandleCount,
                                           EFI_GUID *FormSetGuid, EFI_FORM_ID FormId,
                                           const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                                           EFI_BROWSER_ACTION_REQUEST *ActionRequest);
typedef EFI_STATUS(EFIAPI *EFI_BROWSER_CALLBACK2)(const EFI_FORM_BROWSER2_PROTOCOL *This,
                                                  UINTN *ResultsDataSize,
                                                  EFI_STRING ResultsData, BOOLEAN RetrieveData,
                                                  const EFI_GUID *VariableGuid,
                                                  const CHAR16 *VariableName);

// Shows form sets and gives drivers access to the browser's pending data.
struct EFI_FORM_BROWSER2_PROTOCOL {
  EFI_SEND_FORM2 SendForm;
  EFI_BROWSER_CALLBACK2 BrowserCallback;
};
static_assert(sizeof(EFI_FORM_BROWSER2_PROTOCOL) == 16, "EFI_FORM_BROWSER2_PROTOCOL");
static_assert(offsetof(EFI_FORM_BROWSER2_PROTOCOL, BrowserCallback) == 8, "BrowserCallback");

// ---------------------------------------------------------------------------
// The live selection: where the browser stands and what it does next.

// Action values of FB_SELECTION (3 is not used).
#define FB_SEL_NONE 0     // close and reopen the form
#define FB_SEL_REFRESH 1  // show the same form again
#define FB_SEL_RELOAD 2   // enter the selection loop again
#define FB_SEL_EXIT 4     // the whole browser ends
#define FB_SEL_BACK 5     // back to the previously shown form
#define FB_SEL_LEAVE 6    // this SendForm level ends
#define FB_SEL_ACTION 7   // send the action question's CHANGED callback
#define FB_SEL_GOTO 8     // resolve FormSetGuid and FormId anew

#define FB_SELECTION_SIGNATURE FB_SIGNATURE_32('F', 'C', 'S', 'S')

// The selection; copies of it make up the saved-selection stack.
typedef struct FB_SELECTION {
  UINT32 Signature;
  FB_LIST_LINK Link;                // only while a copy sits on the stack
  EFI_HII_HANDLE Handle;            // package list of the current form set
  UINT32 Action;                    // FB_SEL_*
  EFI_GUID FormSetGuid;             // form set wanted or shown
  EFI_FORM_ID FormId;               // form wanted; 0 keeps the current one
  EFI_QUESTION_ID QuestionId;       // question to highlight; 0 = none
  struct FB_FORM_SET *FormSet;
  struct FB_FORM *Form;
  struct FB_STATEMENT *Statement;   // statement acted on last
  UINT64 Level;                     // SendFormDepth when its RunSendForm began
} FB_SELECTION;
static_assert(sizeof(FB_SELECTION) == 88, "FB_SELECTION");
static_assert(offsetof(FB_SELECTION, Link) == 8, "FB_SELECTION.Link");
static_assert(offsetof(FB_SELECTION, Handle) == 24, "FB_SELECTION.Handle");
static_assert(offsetof(FB_SELECTION, Action) == 32, "FB_SELECTION.Action");
static_assert(offsetof(FB_SELECTION, FormSetGuid) == 36, "FB_SELECTION.FormSetGuid");
static_assert(offsetof(FB_SELECTION, FormId) == 52, "FB_SELECTION.FormId");
static_assert(offsetof(FB_SELECTION, QuestionId) == 54, "FB_SELECTION.QuestionId");
static_assert(offsetof(FB_SELECTION, FormSet) == 56, "FB_SELECTION.FormSet");
static_assert(offsetof(FB_SELECTION, Form) == 64, "FB_SELECTION.Form");
static_assert(offsetof(FB_SELECTION, Statement) == 72, "FB_SELECTION.Statement");
static_assert(offsetof(FB_SELECTION, Level) == 80, "FB_SELECTION.Level");

// ---------------------------------------------------------------------------
// Menus and hot keys, read in place by the display engine.

// One entry of the top-level menu list.
typedef struct FB_MENU_ENTRY {
  UINT64 Reserved0;
  EFI_HII_HANDLE HiiHandle;          // package list the provider names
  UINT16 ProviderWord4;              // copied from offset 4 of the provider
  UINT16 ProviderWord6;              // copied from offset 6 of the provider
  UINT32 Reserved1;
  struct FB_FORM_SET *FormSet;       // null until the form set is attached
} FB_MENU_ENTRY;
static_assert(sizeof(FB_MENU_ENTRY) == 32, "FB_MENU_ENTRY");
static_assert(offsetof(FB_MENU_ENTRY, HiiHandle) == 8, "FB_MENU_ENTRY.HiiHandle");
static_assert(offsetof(FB_MENU_ENTRY, ProviderWord4) == 16, "FB_MENU_ENTRY.ProviderWord4");
static_assert(offsetof(FB_MENU_ENTRY, ProviderWord6) == 18, "FB_MENU_ENTRY.ProviderWord6");
static_assert(offsetof(FB_MENU_ENTRY, FormSet) == 24, "FB_MENU_ENTRY.FormSet");

// A menu provider, installed by another driver under its menu's GUID.
// Bytes 0 to 3 are the provider's own.
typedef struct {
  UINT32 Reserved;
  UINT16 Word4;
  UINT16 Word6;
  EFI_HII_HANDLE HiiHandle;
} FB_MENU_PROVIDER_PROTOCOL;
static_assert(sizeof(FB_MENU_PROVIDER_PROTOCOL) == 16, "FB_MENU_PROVIDER_PROTOCOL");
static_assert(offsetof(FB_MENU_PROVIDER_PROTOCOL, Word4) == 4, "FB_MENU_PROVIDER_PROTOCOL.Word4");
static_assert(offsetof(FB_MENU_PROVIDER_PROTOCOL, Word6) == 6, "FB_MENU_PROVIDER_PROTOCOL.Word6");
static_assert(offsetof(FB_MENU_PROVIDER_PROTOCOL, HiiHandle) == 8,
              "FB_MENU_PROVIDER_PROTOCOL.HiiHandle");
// This system's display engines read this bit of Word6 as "the menu is the
// Exit page" (Esc on a top-level form leads there); the browser only copies it.
#define FB_MENU_EXIT_PAGE 0x0001

// The menu-order interface: the menu GUIDs in order, ended by the zero GUID.
typedef struct {
  EFI_GUID *MenuGuids;
} FB_MENU_ORDER_PROTOCOL;
static_assert(sizeof(FB_MENU_ORDER_PROTOCOL) == 8, "FB_MENU_ORDER_PROTOCOL");

// One row of the hot-key table. The reserved bytes at 4 keep the key data at
// offset 12, so they are bytes rather than a 64-bit field.
typedef struct {
  UINT32 Size;  // 28
  UINT8 Reserved0[8];
  EFI_KEY_DATA KeyData;
  UINT32 Reserved1;
} FB_HOT_KEY;
static_assert(sizeof(FB_HOT_KEY) == 28, "FB_HOT_KEY");
static_assert(offsetof(FB_HOT_KEY, Reserved0) == 4, "FB_HOT_KEY.Reserved0");
static_assert(offsetof(FB_HOT_KEY, KeyData) == 12, "FB_HOT_KEY.KeyData");
static_assert(offsetof(FB_HOT_KEY, Reserved1) == 24, "FB_HOT_KEY.Reserved1");

#define FB_HOT_KEY_COUNT 11

// ---------------------------------------------------------------------------
// The display engine, installed by another driver.

struct FB_CORE_SERVICE_PROTOCOL;
struct FB_DISPLAY_ENGINE_PROTOCOL;

// Command codes.
#define FB_DISPLAY_OPEN 0        // data: a byte, 1 when SendForm got several handles
#define FB_DISPLAY_SHOW_FORM 1   // no data; returns after the user's action
#define FB_DISPLAY_CLOSE 3       // no data
#define FB_DISPLAY_HIGHLIGHT 4   // data: the 16-bit question id to highlight
#define FB_DISPLAY_FORM_CONTEXT 7  // data: the form context of the form pass

// Popup and dialog styles.
#define FB_POPUP_STYLE_WARNING 0x00
#define FB_POPUP_STYLE_ERROR 0x02
#define FB_DIALOG_STYLE_CONFIRM 0xF1
#define FB_DIALOG_STYLE_WARNING 0xF4

typedef EFI_STATUS(EFIAPI *FB_DISPLAY_COMMAND)(struct FB_CORE_SERVICE_PROTOCOL *CoreService,
                                               UINT32 Code, UINT32 Version, VOID *Data);
typedef VOID(EFIAPI *FB_DISPLAY_MESSAGE_POPUP)(CHAR16 *Title, UINT32 Style, UINT32 LineCount,
                                               CHAR16 **Lines);
typedef UINT32(EFIAPI *FB_DISPLAY_OPERATION3)(VOID *Pointer1, UINT32 Value1, UINT32 Value2,
                                              VOID *Pointer2, UINT32 Value3, UINT32 Value4);
typedef UINT32(EFIAPI *FB_DISPLAY_DIALOG)(CHAR16 *Title, UINT32 LineCount, CHAR16 **Lines,
                                          VOID *Reserved, UINT32 Style, UINT32 ButtonCount,
                                          UINT32 Value, CHAR16 **Buttons);

// The display engine: draws forms, menus and popups for the browser.
typedef struct FB_DISPLAY_ENGINE_PROTOCOL {
  UINT64 Reserved;
  FB_DISPLAY_COMMAND Command;
  FB_DISPLAY_MESSAGE_POPUP MessagePopup;
  FB_DISPLAY_OPERATION3 Operation3;
  FB_DISPLAY_DIALOG Dialog;  // answers the index of the chosen button
} FB_DISPLAY_ENGINE_PROTOCOL;
static_assert(sizeof(FB_DISPLAY_ENGINE_PROTOCOL) == 40, "FB_DISPLAY_ENGINE_PROTOCOL");
static_assert(offsetof(FB_DISPLAY_ENGINE_PROTOCOL, Command) == 8, "Engine.Command");
static_assert(offsetof(FB_DISPLAY_ENGINE_PROTOCOL, MessagePopup) == 16, "Engine.MessagePopup");
static_assert(offsetof(FB_DISPLAY_ENGINE_PROTOCOL, Operation3) == 24, "Engine.Operation3");
static_assert(offsetof(FB_DISPLAY_ENGINE_PROTOCOL, Dialog) == 32, "Engine.Dialog");

// ---------------------------------------------------------------------------
// The core-service interface, handed to the display engine.

typedef EFI_STATUS(EFIAPI *FB_DISPATCH_USER_ACTION)(FB_DISPLAY_ENGINE_PROTOCOL *Engine,
                                                    UINT32 Code, UINT16 Revision,
                                                    VOID *Arguments);
typedef EFI_STATUS(EFIAPI *FB_GET_MENU_LIST)(UINT32 *Count, FB_MENU_ENTRY **Menus);
typedef EFI_STATUS(EFIAPI *FB_GET_CURRENT_SELECTION)(struct FB_FORM_SET **FormSet,
                                                     struct FB_FORM **Form);
typedef EFI_STATUS(EFIAPI *FB_GET_HOT_KEYS)(EFI_HII_HANDLE *BrowserHiiHandle, UINT32 *Count,
                                            FB_HOT_KEY **HotKeys);

// What the browser offers the display engine.
typedef struct FB_CORE_SERVICE_PROTOCOL {
  UINT64 Size;  // 0x28, the size of this record
  FB_DISPATCH_USER_ACTION DispatchUserAction;
  FB_GET_MENU_LIST GetMenuList;
  FB_GET_CURRENT_SELECTION GetCurrentSelection;
  FB_GET_HOT_KEYS GetHotKeys;
} FB_CORE_SERVICE_PROTOCOL;
static_assert(sizeof(FB_CORE_SERVICE_PROTOCOL) == 0x28, "FB_CORE_SERVICE_PROTOCOL");
static_assert(offsetof(FB_CORE_SERVICE_PROTOCOL, DispatchUserAction) == 8, "DispatchUserAction");
static_assert(offsetof(FB_CORE_SERVICE_PROTOCOL, GetMenuList) == 16, "GetMenuList");
static_assert(offsetof(FB_CORE_SERVICE_PROTOCOL, GetCurrentSelection) == 24,
              "GetCurrentSelection");
static_assert(offsetof(FB_CORE_SERVICE_PROTOCOL, GetHotKeys) == 32, "GetHotKeys");

// User-action codes of DispatchUserAction (1 and 7 are not supported).
#define FB_USER_HOT_KEY 0
#define FB_USER_GOTO_FORM 2
#define FB_USER_GOTO_FORM_SET 3
#define FB_USER_GOTO_DEVICE 4
#define FB_USER_SELECT_MENU 5
#define FB_USER_SELECT_STATEMENT 6
#define FB_USER_VALUE_CHANGED 8

// Form id of a FB_USER_GOTO_FORM reference that means "back".
#define FB_FORM_ID_BACK 0xFFFF

// Argument of FB_USER_HOT_KEY.
typedef struct {
  EFI_KEY_DATA *Key;
  struct FB_STATEMENT *Statement;  // under the cursor, or null
} FB_HOT_KEY_ARGS;
static_assert(sizeof(FB_HOT_KEY_ARGS) == 16, "FB_HOT_KEY_ARGS");
static_assert(offsetof(FB_HOT_KEY_ARGS, Statement) == 8, "FB_HOT_KEY_ARGS.Statement");

// Argument of FB_USER_SELECT_MENU.
typedef struct {
  UINT32 Index;
} FB_MENU_ARGS;
static_assert(sizeof(FB_MENU_ARGS) == 4, "FB_MENU_ARGS");

// Argument of FB_USER_SELECT_STATEMENT.
typedef struct {
  struct FB_STATEMENT *Statement;
  UINT32 ResultAction;  // written by the browser: the selection's Action
} FB_STATEMENT_ARGS;
static_assert(sizeof(FB_STATEMENT_ARGS) == 16, "FB_STATEMENT_ARGS");
static_assert(offsetof(FB_STATEMENT_ARGS, ResultAction) == 8, "FB_STATEMENT_ARGS.ResultAction");

// Argument of FB_USER_VALUE_CHANGED.
typedef struct {
  struct FB_FORM *Form;
  struct FB_STATEMENT *Statement;  // its EditValue or EditBuffer holds the value
  UINT8 SkipStorage;               // 1: store in the statement only
  UINT8 Reserved[3];
  UINT32 ResultAction;  // written by the browser: 0 when the check failed
} FB_VALUE_ARGS;
static_assert(sizeof(FB_VALUE_ARGS) == 24, "FB_VALUE_ARGS");
static_assert(offsetof(FB_VALUE_ARGS, Statement) == 8, "FB_VALUE_ARGS.Statement");
static_assert(offsetof(FB_VALUE_ARGS, SkipStorage) == 16, "FB_VALUE_ARGS.SkipStorage");
static_assert(offsetof(FB_VALUE_ARGS, ResultAction) == 20, "FB_VALUE_ARGS.ResultAction");

// The reference record of codes 2, 3 and 4 is EFI_HII_REF (platform/value.h).
static_assert(offsetof(EFI_HII_REF, FormId) == 2, "EFI_HII_REF.FormId");
static_assert(offsetof(EFI_HII_REF, FormSetGuid) == 4, "EFI_HII_REF.FormSetGuid");
static_assert(offsetof(EFI_HII_REF, DevicePath) == 20, "EFI_HII_REF.DevicePath");

// ---------------------------------------------------------------------------
// The utility interface, through which other drivers reach the engine's
// popups and exchange a few fields with the browser during callbacks.

typedef EFI_STATUS(EFIAPI *FB_UTILITY_UNSUPPORTED)(VOID);
typedef UINT32(EFIAPI *FB_UTILITY_OPERATION3)(VOID *Pointer1, UINT32 Value1, UINT32 Value2,
                                              VOID *Pointer2, UINT32 Value3, UINT32 Value4);
typedef VOID(EFIAPI *FB_UTILITY_MESSAGE_POPUP)(CHAR16 *Title, UINT32 Style, UINT32 LineCount,
                                               CHAR16 **Lines);
typedef UINT32(EFIAPI *FB_UTILITY_DIALOG)(CHAR16 *Title, CHAR16 *Line, VOID *Reserved,
                                          UINT32 Style, UINT32 ButtonCount, UINT32 Value,
                                          CHAR16 **Buttons);

typedef struct FB_BROWSER_UTILITY_PROTOCOL {
  EFI_KEY_DATA KeyData;            // the last hot key reported to the browser
  EFI_QUESTION_ID SelectQuestionId;  // a callback's request to highlight a question
  UINT16 Reserved;
  UINT64 NotificationCode;         // 0, or FB_REQUEST_* while the menu is notified
  FB_UTILITY_UNSUPPORTED Unsupported1;
  FB_UTILITY_OPERATION3 Operation3;
  FB_UTILITY_MESSAGE_POPUP MessagePopup;
  FB_UTILITY_DIALOG Dialog;
  FB_UTILITY_UNSUPPORTED Unsupported5;
} FB_BROWSER_UTILITY_PROTOCOL;
static_assert(sizeof(FB_BROWSER_UTILITY_PROTOCOL) == 64, "FB_BROWSER_UTILITY_PROTOCOL");
static_assert(offsetof(FB_BROWSER_UTILITY_PROTOCOL, SelectQuestionId) == 12, "SelectQuestionId");
static_assert(offsetof(FB_BROWSER_UTILITY_PROTOCOL, Reserved) == 14, "Utility.Reserved");
static_assert(offsetof(FB_BROWSER_UTILITY_PROTOCOL, NotificationCode) == 16, "NotificationCode");
static_assert(offsetof(FB_BROWSER_UTILITY_PROTOCOL, Unsupported1) == 24, "Utility function 1");
static_assert(offsetof(FB_BROWSER_UTILITY_PROTOCOL, Operation3) == 32, "Utility function 2");
static_assert(offsetof(FB_BROWSER_UTILITY_PROTOCOL, MessagePopup) == 40, "Utility function 3");
static_assert(offsetof(FB_BROWSER_UTILITY_PROTOCOL, Dialog) == 48, "Utility function 4");
static_assert(offsetof(FB_BROWSER_UTILITY_PROTOCOL, Unsupported5) == 56, "Utility function 5");
