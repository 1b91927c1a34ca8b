// The browser engine: the body of SendForm and its selection loop, the
// per-form processing with the drivers' callbacks, action requests and the
// confirmation flows, the dispatcher of the display engine's user actions,
// and the refresh timer.
#pragma once

#include "driver/private.h"
#include "formset/model.h"
#include "platform/ifr.h"

// ---------------------------------------------------------------------------
// Selection loop and the saved-selection stack.

// The caller's ActionRequest becomes RESET at the end of RunSendForm when set.
extern UINT8 ResetRequired;
// A driver asked for a reset during the outermost SendForm. Unlike
// ResetRequired, which each form pass clears, it lasts until that call ends,
// so a request made from FORM_OPEN, RETRIEVE or FORM_CLOSE reaches the caller.
extern UINT8 ResetRequested;
// Set by FormsPackageNotify when a forms package was removed, with the
// package list it was removed from; read and cleared by ProcessForm.
extern UINT8 FormsChanged;
extern EFI_HII_HANDLE FormsChangedHandle;

// Puts a copy of Selection on top of the saved-selection stack.
// EFI_SUCCESS, or EFI_OUT_OF_RESOURCES with nothing changed.
EFI_STATUS PushSelection(const FB_SELECTION *Selection);

// Rewrites the top entry's Action (EXIT under ExitAll; ACTION and GOTO kept;
// else REFRESH for the same package list as Selection, RELOAD for another),
// copies it over Selection and frees it. EFI_INVALID_PARAMETER for a null
// Selection, EFI_NOT_FOUND for an empty stack.
EFI_STATUS PopSelection(FB_SELECTION *Selection);

// Rewrites the top entry's Action in place (REFRESH for the same package list
// as Buffer, GOTO for another) and copies it into Buffer; the entry stays.
// EFI_NOT_FOUND for an empty stack.
EFI_STATUS PeekSelection(FB_SELECTION *Buffer);

// Pops the top saved selection into Selection only when this SendForm level
// pushed it (its Level is Selection's or deeper), so that leaving never takes
// an enclosing level's selection.
VOID PopOwnSelection(FB_SELECTION *Selection);

// TRUE in the outermost SendForm while nothing is saved on the stack.
BOOLEAN IsTopLevel(VOID);

// Frees every saved selection whose Level is Level or deeper: those left by
// an exit from below the first form of a SendForm level, which name form
// sets that the level's cleanup releases.
VOID DiscardSavedSelections(UINT64 Level);

// The body of SendForm: loads a form set per handle, shows the first one and
// runs the selection loop until an exit. Returns the last loop status, the
// load failure, EFI_NOT_FOUND when no form set matches, or the package-notify
// registration failure. ActionRequest, when given, is written once the loop
// has run.
EFI_STATUS RunSendForm(EFI_HII_HANDLE *Handles, UINTN HandleCount, EFI_GUID *FormSetGuid,
                       EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *ScreenDimensions,
                       EFI_BROWSER_ACTION_REQUEST *ActionRequest);

// Resolves the selection's form set and form and processes forms until the
// selection leaves, reloads or exits. EFI_NOT_FOUND (no such form),
// EFI_ACCESS_DENIED (form suppressed), EFI_INVALID_PARAMETER (the suppress
// expression fails or is not boolean), or ProcessForm's status.
EFI_STATUS SelectionLoop(FB_SELECTION *Selection);

// Enters menu entry Index: its handle, form set and first form, Action GOTO.
// EFI_NOT_FOUND for an index outside the menu list.
EFI_STATUS SwitchToMenu(UINTN Index);

// Opens the form set named by the selection's FormSetGuid through the
// interface installed under that GUID (its second pointer-sized field is the
// package-list handle). The form set is owned by the running SendForm level,
// which releases it when it ends. EFI_ALREADY_STARTED when the cache already
// holds it; the LocateProtocol or open status on failure.
EFI_STATUS OpenFormSetByGuid(FB_SELECTION *Selection);

// Zeroes the typed text of every password question of Form.
VOID WipePasswordValues(FB_FORM *Form);

// HII database notification for removed forms packages.
EFI_STATUS EFIAPI FormsPackageNotify(UINT8 PackageType, const EFI_GUID *PackageGuid,
                                     const EFI_HII_PACKAGE_HEADER *Package, EFI_HII_HANDLE Handle,
                                     EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

// ---------------------------------------------------------------------------
// Form processing.

// The record handed to the display engine with FB_DISPLAY_FORM_CONTEXT.
typedef struct {
  UINT8 TopLevel;  // 1 when IsTopLevel holds
  UINT8 Reserved0[3];
  UINT32 Reserved1;
} FB_FORM_CONTEXT;
static_assert(sizeof(FB_FORM_CONTEXT) == 8, "FB_FORM_CONTEXT");
static_assert(offsetof(FB_FORM_CONTEXT, Reserved1) == 4, "FB_FORM_CONTEXT.Reserved1");

// Shows the selection's form and carries out what the user and the drivers'
// callbacks asked for. On return the selection's Action tells SelectionLoop
// what comes next. Statuses: the value-read, expression or display-command
// failures, EFI_NOT_FOUND for a string a driver returned without text, or
// the status kept from the last check, commit or undo.
EFI_STATUS ProcessForm(FB_SELECTION *Selection);

// Makes one question callback to the statement's driver and handles the
// request it answers. EFI_INVALID_PARAMETER (no selection, unknown action, or
// question id 0), EFI_UNSUPPORTED (no driver interface), a push or pop
// failure, else the callback's status.
EFI_STATUS CallQuestionCallback(FB_SELECTION *Selection, FB_FORM *Form, FB_STATEMENT *Statement,
                                EFI_BROWSER_ACTION Action, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                EFI_BROWSER_ACTION_REQUEST *Request);

// FORM_OPEN to every enabled callback question of Form, FORM_CLOSE to every
// callback question. The status of the last callback, EFI_SUCCESS for none.
EFI_STATUS NotifyFormOpen(FB_FORM *Form);
EFI_STATUS NotifyFormClose(FB_FORM *Form);

// The form set's SubClass, or 2 when it is 0 and no statement of Form has a
// help text (0 when one has, or when a help text cannot be read).
UINT16 ComputeDisplaySubClass(FB_FORM_SET *FormSet, FB_FORM *Form);

// Counts the reloads of form sets. A request that a driver answers from a
// callback may reload them (previous values), which frees every statement
// and form the caller of that callback holds; callers compare the count
// before and after to know.
extern UINT32 FormSetReloads;

// Reopens every cached form set (dropping pending changes) while keeping the
// saved selections, the refresh list and each form set's owning SendForm
// level valid. The status of the reopen.
EFI_STATUS ReloadAllFormSets(FB_SELECTION *Selection);

// Evaluates the display conditions of Form (not the check or write ones, and
// the read ones only on standard forms). The first error.
EFI_STATUS EvaluateFormExpressions(FB_FORM *Form, BOOLEAN UseEditValue);

// ---------------------------------------------------------------------------
// Action requests and confirmations.

// The browser's own request codes.
#define FB_REQUEST_SAVE_EXIT 0xC001
#define FB_REQUEST_SAVE 0xC003
#define FB_REQUEST_DEFAULTS_MANUFACTURING 0xE002
#define FB_REQUEST_DEFAULTS_VENDOR 0xE004
#define FB_DEFAULT_ID_VENDOR 0xF40E

// Carries out the request a driver answered from a callback of Action.
VOID HandleActionRequest(FB_SELECTION *Selection, FB_FORM *Form, EFI_BROWSER_ACTION Action,
                         EFI_BROWSER_ACTION_REQUEST Request);

// The confirmation flows. Each answers EFI_ABORTED when the user does not
// choose "Yes".
EFI_STATUS ConfirmSaveAndExit(VOID);
EFI_STATUS ConfirmSaveNow(VOID);
EFI_STATUS ConfirmExit(VOID);
// EFI_ACCESS_DENIED without administrator access.
EFI_STATUS ConfirmLoadDefaults(UINT16 DefaultId);
EFI_STATUS ConfirmLoadPrevious(VOID);

// Puts every enabled question of Form back to its value before editing.
EFI_STATUS DiscardFormEdits(FB_FORM *Form);

// Installs and at once uninstalls a null interface under Guid, which wakes
// the listeners of that GUID.
VOID AnnounceGuid(const EFI_GUID *Guid);

// Tells the driver of the notified menu's form set about Code through the
// utility interface. EFI_NOT_FOUND when no such menu or form set exists.
EFI_STATUS NotifyMenuProvider(UINT64 Code);

// ---------------------------------------------------------------------------
// User-action dispatch.

EFI_STATUS HandleHotKey(FB_HOT_KEY_ARGS *Args);
EFI_STATUS GotoForm(EFI_HII_REF *Ref);
EFI_STATUS GotoFormSet(EFI_HII_REF *Ref);
EFI_STATUS GotoDevicePath(EFI_HII_REF *Ref);
EFI_STATUS SelectMenu(FB_MENU_ARGS *Args);
EFI_STATUS SelectStatement(FB_STATEMENT_ARGS *Args);
EFI_STATUS ChangeValue(FB_VALUE_ARGS *Args);

// TRUE for a configuration string that starts with "GUID=" and can hold one.
BOOLEAN IsGuidConfigString(const CHAR16 *Text);

// Routes an action question's configuration string to its driver and into
// the matching buffer storage's working copy.
EFI_STATUS RouteActionConfig(FB_SELECTION *Selection, FB_STATEMENT *Statement);

// Hands a typed password to the driver in a CHANGED callback.
EFI_STATUS PasswordCallback(FB_FORM *Form, FB_STATEMENT *Statement);

// ---------------------------------------------------------------------------
// Refresh.

#define FB_REFRESH_ENTRY_SIGNATURE FB_SIGNATURE_32('S', 'r', 'e', 'y')

// One question of the shown form that is re-read at its interval.
typedef struct {
  UINT32 Signature;
  UINT32 Reserved;
  FB_LIST_LINK Link;
  FB_FORM_SET *FormSet;
  FB_FORM *Form;
  FB_STATEMENT *Statement;
} FB_REFRESH_ENTRY;
static_assert(sizeof(FB_REFRESH_ENTRY) == 48, "FB_REFRESH_ENTRY");
static_assert(offsetof(FB_REFRESH_ENTRY, Link) == 8, "FB_REFRESH_ENTRY.Link");
static_assert(offsetof(FB_REFRESH_ENTRY, FormSet) == 24, "FB_REFRESH_ENTRY.FormSet");
static_assert(offsetof(FB_REFRESH_ENTRY, Statement) == 40, "FB_REFRESH_ENTRY.Statement");

// Timer period in 100 ns units: 5 ms.
#define FB_REFRESH_PERIOD 50000

EFI_STATUS RebuildRefreshList(FB_FORM *Form);
VOID AddRefreshEntry(FB_FORM_SET *FormSet, FB_FORM *Form, FB_STATEMENT *Statement);
VOID ClearRefreshList(VOID);
// EFI_NOT_FOUND for an empty refresh list; else the event or timer status.
EFI_STATUS StartRefreshTimer(VOID);
EFI_STATUS StopRefreshTimer(VOID);
VOID EFIAPI RefreshTimerNotify(EFI_EVENT Event, VOID *Context);
VOID RefreshTick(VOID);
