// Requests that drivers answer from their callbacks, the browser's
// confirmation flows (save, exit, defaults, previous values) and the
// notifications that follow them.
#include "browser/browser.h"
#include "browser/services_used.h"
#include "driver/binding.h"
#include "driver/driver.h"
#include "strings/strings.h"

// Decides what follows when a driver's callback answers with a request. HandleActionRequest first
// checks that the request may come from that callback's action, then acts itself or enters a
// Confirm flow. A flow asks through AskUser, changes the form sets and records the next step in
// Selection->Action, which the selection loop reads later. CurrentLanguage and SavedLanguage are
// shared by the flows: a save moves the saved one forward, a discard or reload goes back to it.
static const EFI_GUID SettingsReloadedGuid = FB_SETTINGS_RELOADED_GUID;
static const EFI_GUID SetupDiscardedGuid = FB_SETUP_DISCARDED_GUID;
static const EFI_GUID NotifiedMenuGuid = FB_NOTIFIED_MENU_GUID;
static const EFI_GUID AdminAccessGuid = EFI_USER_INFO_ACCESS_SETUP_ADMIN_GUID;

// Dialog answer when the dialog closed without a choice.
#define DIALOG_NO_CHOICE 0xFFFFFFFFU
// The index of "Yes" in AskUser's Buttons array, so the two must change together.
#define DIALOG_YES 0

EFI_STATUS NotifyMenuProvider(UINT64 Code) {
  FB_PRIVATE *Private = gBrowserPrivate;
  FB_MENU_PROVIDER_PROTOCOL *Provider = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(const_cast<EFI_GUID *>(&NotifiedMenuGuid), nullptr,
                                          (VOID **)&Provider);
  if (EFI_ERROR(Status) || Provider == nullptr) {
    return EFI_NOT_FOUND;
  }
  FB_FOR_EACH(FB_FORM_SET, FormSet, &Private->FormSetCache, CacheLink) {
    // A form set of the provider's package list without a ConfigAccess is passed over, and the
    // search goes on to the next one.
    if (FormSet->HiiHandle != Provider->HiiHandle || FormSet->ConfigAccess == nullptr) {
      continue;
    }
    EFI_IFR_TYPE_VALUE Scratch = {};
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    // The callback has no parameter for Code, so the driver can read it from the utility interface
    // during this call only; it is zeroed right after.
    Private->Utility->NotificationCode = Code;
    // Question id 0 names no question. The callback's status and the Request it fills are dropped,
    // so its answer cannot start another confirmation from here.
    FormSet->ConfigAccess->Callback(FormSet->ConfigAccess, EFI_BROWSER_ACTION_CHANGING, 0, 0,
                                    &Scratch, &Request);
    Private->Utility->NotificationCode = 0;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// One message line, "Yes" and "No", in the current language. Answers the
// engine's choice, DIALOG_NO_CHOICE when the texts or the engine are missing.
static UINT32 AskUser(EFI_STRING_ID Title, EFI_STRING_ID Message, UINT32 Style) {
  EFI_HII_HANDLE Handle = gBrowserPrivate->BrowserHiiHandle;
  CHAR16 *TitleText = GetBrowserString(Title, Handle);
  CHAR16 *MessageText = GetBrowserString(Message, Handle);
  CHAR16 *Buttons[2] = {GetBrowserString(FB_STR_YES, Handle), GetBrowserString(FB_STR_NO, Handle)};
  UINT32 Answer = DIALOG_NO_CHOICE;
  // All four texts must be there before the dialog opens. If one is missing, the answer stays
  // DIALOG_NO_CHOICE, which no caller takes for a "Yes".
  if (TitleText != nullptr && MessageText != nullptr && Buttons[0] != nullptr &&
      Buttons[1] != nullptr) {
    Answer = UtilityDialog(TitleText, MessageText, nullptr, Style, 2, 0, Buttons);
  }
  FreePool(TitleText);
  FreePool(MessageText);
  FreePool(Buttons[0]);
  FreePool(Buttons[1]);
  return Answer;
}

// Drops a language change that was not saved: the text goes back to SavedLanguage first, because
// WritePlatformLang takes no argument and has to find it in place.
static VOID RestoreSavedLanguage(VOID) {
  AsciiStrCpyS(CurrentLanguage, FB_LANGUAGE_SIZE, SavedLanguage);
  WritePlatformLang();
}

EFI_STATUS ConfirmSaveAndExit(VOID) {
  if (AskUser(FB_STR_SETUP_CONFIRMATION, FB_STR_CONFIRM_SAVE_EXIT, FB_DIALOG_STYLE_CONFIRM) !=
      DIALOG_YES) {
    return EFI_ABORTED;
  }
  // A failing no-submit condition refuses the whole save: its message was
  // shown once, every edit stays and the browser stays where it is.
  EFI_STATUS Status = CheckAllNoSubmit();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  SubmitAllFormSets();
  ResetRequired = 1;
  gBrowserPrivate->Selection->Action = FB_SEL_EXIT;
  // Action ends the current selection only; ExitAll makes the saved selections of enclosing levels
  // exit too when they are popped.
  gBrowserPrivate->ExitAll = 1;
  return EFI_SUCCESS;
}

EFI_STATUS ConfirmSaveNow(VOID) {
  if (AskUser(FB_STR_SETUP_CONFIRMATION, FB_STR_CONFIRM_SAVE_NOW, FB_DIALOG_STYLE_CONFIRM) !=
      DIALOG_YES) {
    return EFI_ABORTED;
  }
  EFI_STATUS Status = CheckAllNoSubmit();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = SubmitAllFormSets();
  // From here on the current language is the one RestoreSavedLanguage returns to, so a later exit
  // or reload does not undo it.
  AsciiStrCpyS(SavedLanguage, FB_LANGUAGE_SIZE, CurrentLanguage);
  return Status;
}

// Each path returns EFI_SUCCESS, even when the user stays, so the outcome is in Selection->Action
// and not in the status.
EFI_STATUS ConfirmExit(VOID) {
  FB_SELECTION *Selection = gBrowserPrivate->Selection;
  // With nothing modified there is no question to ask, yet the language is still put back and the
  // listeners are still told.
  if (!AnyFormModified()) {
    Selection->Action = FB_SEL_EXIT;
    RestoreSavedLanguage();
    NotifyMenuProvider(FB_REQUEST_LOAD_PREVIOUS);
    AnnounceGuid(&SetupDiscardedGuid);
    return EFI_SUCCESS;
  }
  UINT32 Answer = AskUser(FB_STR_SETUP_WARNING, FB_STR_CONFIRM_UNSAVED_EXIT, FB_DIALOG_STYLE_WARNING);
  if (Answer == DIALOG_YES && EFI_ERROR(CheckAllNoSubmit())) {
    // Saving is refused: stay, with every edit kept.
    return EFI_SUCCESS;
  }
  // "Yes" and "No" both leave; a dialog closed without a choice does not touch Action.
  if (Answer != DIALOG_NO_CHOICE) {
    Selection->Action = FB_SEL_EXIT;
  }
  if (Answer == DIALOG_YES) {
    SubmitAllFormSets();
    ResetRequired = 1;
  } else {
    AnnounceGuid(&SetupDiscardedGuid);
    RestoreSavedLanguage();
  }
  return EFI_SUCCESS;
}

EFI_STATUS ConfirmLoadDefaults(UINT16 DefaultId) {
  EFI_GUID Access;
  // Access is checked before the dialog, so a user without administrator rights is refused without
  // being asked.
  ReadSetupAccess(&Access);
  if (!CompareGuid(&Access, &AdminAccessGuid)) {
    return EFI_ACCESS_DENIED;
  }
  if (AskUser(FB_STR_SETUP_CONFIRMATION, FB_STR_CONFIRM_LOAD_DEFAULTS, FB_DIALOG_STYLE_CONFIRM) !=
      DIALOG_YES) {
    return EFI_ABORTED;
  }
  // Defaults are loaded with English as the current language. Remembered is needed for the failure
  // path alone: on success English stays, while SavedLanguage keeps the earlier saved language for
  // a later discard.
  CHAR8 Remembered[FB_LANGUAGE_SIZE];
  AsciiStrCpyS(Remembered, FB_LANGUAGE_SIZE, CurrentLanguage);
  AsciiStrCpyS(CurrentLanguage, FB_LANGUAGE_SIZE, FbEnglishLanguage);
  WritePlatformLang();
  EFI_STATUS Status = LoadAllDefaults(DefaultId);
  if (EFI_ERROR(Status)) {
    AsciiStrCpyS(CurrentLanguage, FB_LANGUAGE_SIZE, Remembered);
    WritePlatformLang();
    return Status;
  }
  AnnounceGuid(&SettingsReloadedGuid);
  NotifyMenuProvider(FB_REQUEST_DEFAULTS_STANDARD);
  gBrowserPrivate->LanguageChanged = 1;
  FB_SELECTION *Selection = gBrowserPrivate->Selection;
  Selection->Statement = nullptr;
  Selection->QuestionId = 0xFFFF;
  Selection->Action = FB_SEL_REFRESH;
  return Status;
}

EFI_STATUS ConfirmLoadPrevious(VOID) {
  if (AskUser(FB_STR_SETUP_CONFIRMATION, FB_STR_CONFIRM_LOAD_PREVIOUS, FB_DIALOG_STYLE_CONFIRM) !=
      DIALOG_YES) {
    return EFI_ABORTED;
  }
  FB_SELECTION *Selection = gBrowserPrivate->Selection;
  ReloadAllFormSets(Selection);
  RestoreSavedLanguage();
  AnnounceGuid(&SettingsReloadedGuid);
  NotifyMenuProvider(FB_REQUEST_LOAD_PREVIOUS);
  // The reload frees the statements of the cached form sets, so the old pointer must not survive
  // into the refresh.
  Selection->Statement = nullptr;
  Selection->QuestionId = 0xFFFF;
  Selection->Action = FB_SEL_REFRESH;
  return EFI_SUCCESS;
}

EFI_STATUS DiscardFormEdits(FB_FORM *Form) {
  if (Form == nullptr) {
    return EFI_SUCCESS;
  }
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    // Disabled questions keep their edit value; only this form is walked, so edits on other forms
    // stay.
    if (!IsQuestionDisabled(Form, Statement, FALSE)) {
      RevertEditValue(Statement);
    }
  }
  return EFI_SUCCESS;
}

// The browser actions a request of the table is carried out for.
#define FROM_CHANGING (1U << EFI_BROWSER_ACTION_CHANGING)
#define FROM_CHANGED (1U << EFI_BROWSER_ACTION_CHANGED)
#define FROM_FORM_OPEN (1U << EFI_BROWSER_ACTION_FORM_OPEN)
#define FROM_FORM_CLOSE (1U << EFI_BROWSER_ACTION_FORM_CLOSE)
#define FROM_VALUE_CALLBACKS (FROM_CHANGING | FROM_CHANGED | FROM_FORM_CLOSE)

static BOOLEAN ActionAllowed(EFI_BROWSER_ACTION Action, UINT32 Allowed) {
  // The bound comes first because action numbers go far beyond 31, where the shift would be
  // undefined. FORM_OPEN is 3, giving bit 8: 0x13 refuses it, while the defaults requests, which
  // add that bit, accept it.
  return Action <= EFI_BROWSER_ACTION_FORM_CLOSE && (Allowed & (1U << Action)) != 0;
}

// A known request from an action outside its mask is dropped without a message. The statuses of
// the flows are not passed on, so callers learn the result from Selection->Action. Loading
// previous values can free Form, so it must not be used after that flow.
VOID HandleActionRequest(FB_SELECTION *Selection, FB_FORM *Form, EFI_BROWSER_ACTION Action,
                         EFI_BROWSER_ACTION_REQUEST Request) {
  switch (Request) {
    case EFI_BROWSER_ACTION_REQUEST_NONE:
      return;
    case EFI_BROWSER_ACTION_REQUEST_RESET:
      // Both flags are set whatever the action; only CHANGING and CHANGED also end the selection
      // at once.
      ResetRequired = 1;
      ResetRequested = 1;
      if (ActionAllowed(Action, FROM_CHANGING | FROM_CHANGED)) {
        Selection->Action = FB_SEL_EXIT;
      }
      return;
    case EFI_BROWSER_ACTION_REQUEST_SUBMIT:
    case FB_REQUEST_SAVE_EXIT:
      if (ActionAllowed(Action, FROM_VALUE_CALLBACKS)) {
        ConfirmSaveAndExit();
      }
      return;
    case EFI_BROWSER_ACTION_REQUEST_EXIT:
      if (ActionAllowed(Action, FROM_VALUE_CALLBACKS)) {
        // A nested SendForm leaves its own level without the unsaved-changes dialog; otherwise the
        // exit goes through ConfirmExit.
        if (IsNestedSendForm()) {
          Selection->Action = FB_SEL_LEAVE;
        } else {
          ConfirmExit();
        }
      }
      return;
    case EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT:
    case EFI_BROWSER_ACTION_REQUEST_FORM_APPLY:
      if (ActionAllowed(Action, FROM_VALUE_CALLBACKS)) {
        SubmitForm(Form);
        // The two requests differ only in what follows the submit: APPLY redraws the same form,
        // SUBMIT_EXIT goes back.
        Selection->Action =
            Request == EFI_BROWSER_ACTION_REQUEST_FORM_APPLY ? FB_SEL_REFRESH : FB_SEL_BACK;
      }
      return;
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT:
    case EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD:
      if (ActionAllowed(Action, FROM_VALUE_CALLBACKS)) {
        DiscardFormEdits(Form);
        Selection->Action =
            Request == EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD ? FB_SEL_REFRESH : FB_SEL_BACK;
      }
      return;
    case FB_REQUEST_LOAD_PREVIOUS:
      if (ActionAllowed(Action, FROM_VALUE_CALLBACKS)) {
        ConfirmLoadPrevious();
      }
      return;
    case FB_REQUEST_SAVE:
      if (ActionAllowed(Action, FROM_VALUE_CALLBACKS)) {
        ConfirmSaveNow();
      }
      return;
    case FB_REQUEST_DEFAULTS_STANDARD:
    case FB_REQUEST_DEFAULTS_MANUFACTURING:
    case FB_REQUEST_DEFAULTS_VENDOR:
      // Defaults are the one group also accepted from FORM_OPEN.
      if (ActionAllowed(Action, FROM_VALUE_CALLBACKS | FROM_FORM_OPEN)) {
        UINT16 DefaultId = Request == FB_REQUEST_DEFAULTS_STANDARD        ? 0
                           : Request == FB_REQUEST_DEFAULTS_MANUFACTURING ? 1
                                                                          : FB_DEFAULT_ID_VENDOR;
        ConfirmLoadDefaults(DefaultId);
      }
      return;
    default:
      // Form may be null here, in which case the error is reported against the selection's form
      // set.
      ShowFormSetError(Form != nullptr ? Form->FormSet : Selection->FormSet, Form,
                       u"Requested action is not implemented.", EFI_INVALID_PARAMETER);
      return;
  }
}
