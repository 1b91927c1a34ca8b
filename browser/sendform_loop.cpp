// The body of SendForm: loading the form sets of the caller's handles, the
// selection loop that moves between forms and form sets, and the release of
// everything the call loaded.
#include "browser/browser.h"
#include "browser/services_used.h"
#include "driver/binding.h"
#include "expression/expression.h"

UINT8 ResetRequired;
UINT8 ResetRequested;
UINT8 FormsChanged;
EFI_HII_HANDLE FormsChangedHandle;

EFI_STATUS EFIAPI FormsPackageNotify(UINT8, const EFI_GUID *, const EFI_HII_PACKAGE_HEADER *,
                                     EFI_HII_HANDLE Handle, EFI_HII_DATABASE_NOTIFY_TYPE) {
  FormsChanged = 1;
  FormsChangedHandle = Handle;
  return EFI_SUCCESS;
}

VOID WipePasswordValues(FB_FORM *Form) {
  if (Form == nullptr) {
    return;
  }
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    if (Statement->OpCode != EFI_IFR_PASSWORD_OP || Statement->MaxValue == 0 ||
        Statement->ValueBuffer == nullptr) {
      continue;
    }
    // The typed text never reaches past the buffer the question owns. The
    // working copy holds the text as typed, so it goes too.
    UINT64 Bytes = FB_MIN(Statement->MaxValue * 2, (UINT64)Statement->ValueBufferSize);
    ZeroMem(Statement->ValueBuffer, (UINTN)Bytes);
    if (Statement->EditBuffer != nullptr) {
      ZeroMem(Statement->EditBuffer, (UINTN)Bytes);
    }
  }
}

EFI_STATUS SwitchToMenu(UINTN Index) {
  FB_PRIVATE *Private = gBrowserPrivate;
  if (Index >= Private->MenuCount) {
    return EFI_NOT_FOUND;
  }
  FB_SELECTION *Selection = Private->Selection;
  FB_MENU_ENTRY *Entry = &Private->Menus[Index];
  Selection->Handle = Entry->HiiHandle;
  Selection->FormId = 0;
  Selection->QuestionId = 0;
  Selection->Statement = nullptr;
  Selection->FormSet = Entry->FormSet;
  Selection->Form = Entry->FormSet != nullptr ? LookupForm(Entry->FormSet, 0) : nullptr;
  Selection->Action = FB_SEL_GOTO;
  if (Entry->FormSet != nullptr) {
    CopyGuid(&Selection->FormSetGuid, &Entry->FormSet->FormSetGuid);
  }
  return EFI_SUCCESS;
}

// The interface installed under a form set's GUID that names its package list.
typedef struct {
  VOID *Reserved;
  EFI_HII_HANDLE HiiHandle;
} FORM_SET_PROVIDER;

EFI_STATUS OpenFormSetByGuid(FB_SELECTION *Selection) {
  FORM_SET_PROVIDER *Provider = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&Selection->FormSetGuid, nullptr, (VOID **)&Provider);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Provider == nullptr) {
    return EFI_NOT_FOUND;
  }
  FB_FORM_SET *FormSet = nullptr;
  if (LookupCachedFormSet(Provider->HiiHandle, &Selection->FormSetGuid, &FormSet)) {
    return EFI_ALREADY_STARTED;
  }
  // Opened into the cache, loaded, so that the SendForm level that opened it
  // releases it (its LoadDepth is that level) and a second visit finds it.
  Status = OpenFormSet(Provider->HiiHandle, &Selection->FormSetGuid, &FormSet, TRUE);
  if (EFI_ERROR(Status)) {
    ReleaseFailedFormSet(FormSet);
    return Status;
  }
  FormSet->Loaded = 1;
  Selection->FormSet = FormSet;
  Selection->Handle = FormSet->HiiHandle;
  return EFI_SUCCESS;
}

// Evaluates Form's suppress condition: EFI_SUCCESS when the form may be shown.
static EFI_STATUS CheckFormSuppress(FB_FORM *Form) {
  if (Form->FormSuppress == nullptr) {
    return EFI_SUCCESS;
  }
  if (EFI_ERROR(EvaluateExpression(Form, Form->FormSuppress, FALSE)) ||
      Form->FormSuppress->Result.Type != EFI_IFR_TYPE_BOOLEAN) {
    return EFI_INVALID_PARAMETER;
  }
  return Form->FormSuppress->Result.Value.b ? EFI_ACCESS_DENIED : EFI_SUCCESS;
}

// Moves the selection to the form set its FormSetGuid names, when that is not
// the current one. A failed switch leaves it on the current form set and
// returns FALSE.
static BOOLEAN ResolveFormSet(FB_SELECTION *Selection) {
  FB_PRIVATE *Private = gBrowserPrivate;
  if (Selection->FormSet != nullptr &&
      CompareGuid(&Selection->FormSetGuid, &Selection->FormSet->FormSetGuid)) {
    return TRUE;
  }
  for (UINTN Index = 0; Index < Private->MenuCount; Index++) {
    FB_FORM_SET *MenuFormSet = Private->Menus[Index].FormSet;
    if (MenuFormSet != nullptr && CompareGuid(&MenuFormSet->FormSetGuid, &Selection->FormSetGuid)) {
      // SwitchToMenu clears FormId; the wanted form survives the switch.
      EFI_FORM_ID FormId = Selection->FormId;
      EFI_QUESTION_ID QuestionId = Selection->QuestionId;
      SwitchToMenu(Index);
      Selection->FormId = FormId;
      Selection->QuestionId = QuestionId;
      return TRUE;
    }
  }
  FB_FORM_SET *Previous = Selection->FormSet;
  EFI_HII_HANDLE PreviousHandle = Selection->Handle;
  FB_FORM_SET *Found = LookupFormSetByGuid(&Selection->FormSetGuid);
  BOOLEAN Switched = TRUE;
  if (Found != nullptr) {
    Selection->FormSet = Found;
    Selection->Handle = Found->HiiHandle;
  } else if (EFI_ERROR(OpenFormSetByGuid(Selection))) {
    Selection->FormSet = Previous;
    Selection->Handle = PreviousHandle;
    Switched = FALSE;
  }
  if (Selection->FormSet != nullptr) {
    CopyGuid(&Selection->FormSetGuid, &Selection->FormSet->FormSetGuid);
  }
  return Switched;
}

EFI_STATUS SelectionLoop(FB_SELECTION *Selection) {
  ResetRequired = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  for (;;) {
    EFI_FORM_ID WantedForm = Selection->FormId;
    FB_FORM_SET *Before = Selection->FormSet;
    if (!ResolveFormSet(Selection)) {
      // The wanted form belongs to the form set that could not be entered;
      // looked up in the current one it would end the browser. The form
      // shown before stays.
      Selection->FormId = 0;
      WantedForm = 0;
    }
    if (Selection->FormSet == nullptr) {
      return EFI_NOT_FOUND;
    }
    if (WantedForm != 0 || Selection->FormSet != Before) {
      // A new form set starts at the wanted form, or at its first one.
      Selection->Form = LookupForm(Selection->FormSet, Selection->FormId);
    }
    if (Selection->Form == nullptr) {
      return EFI_NOT_FOUND;
    }
    Status = CheckFormSuppress(Selection->Form);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = ProcessForm(Selection);
    if (EFI_ERROR(Status)) {
      WipePasswordValues(Selection->Form);
      return Status;
    }
    if (Selection->Action != FB_SEL_GOTO) {
      WipePasswordValues(Selection->Form);
    }
    if (Selection->Action == FB_SEL_LEAVE || Selection->Action == FB_SEL_RELOAD ||
        Selection->Action == FB_SEL_EXIT) {
      return Status;
    }
  }
}

// Releases what this SendForm level loaded: every cached form set opened
// while this level or a deeper one ran. Form sets of enclosing levels keep
// their lower LoadDepth and survive; menu entries that named a released form
// set fall back to a surviving form set of their handle.
static VOID ReleaseLevelFormSets(UINT64 Level) {
  FB_PRIVATE *Private = gBrowserPrivate;
  FB_FOR_EACH_SAFE(FB_FORM_SET, FormSet, &Private->FormSetCache, CacheLink) {
    if (FormSet->LoadDepth < Level) {
      continue;
    }
    for (UINT32 Index = 0; Index < Private->MenuCount; Index++) {
      if (Private->Menus[Index].FormSet == FormSet) {
        Private->Menus[Index].FormSet = nullptr;
      }
    }
    ListRemove(&FormSet->CacheLink);
    FreeFormSet(FormSet);
  }
  for (UINT32 Index = 0; Index < Private->MenuCount; Index++) {
    FB_MENU_ENTRY *Entry = &Private->Menus[Index];
    if (Entry->FormSet != nullptr) {
      continue;
    }
    FB_FOR_EACH(FB_FORM_SET, FormSet, &Private->FormSetCache, CacheLink) {
      if (FormSet->Loaded && FormSet->HiiHandle == Entry->HiiHandle) {
        Entry->FormSet = FormSet;
        break;
      }
    }
  }
}

EFI_STATUS RunSendForm(EFI_HII_HANDLE *Handles, UINTN HandleCount, EFI_GUID *FormSetGuid,
                       EFI_FORM_ID FormId, const EFI_SCREEN_DESCRIPTOR *,
                       EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  FB_PRIVATE *Private = gBrowserPrivate;
  FB_SELECTION *Selection = Private->Selection;
  EFI_GUID Guid = {};
  if (FormSetGuid != nullptr) {
    CopyGuid(&Guid, FormSetGuid);
  }

  EFI_HANDLE NotifyHandle = nullptr;
  EFI_STATUS Status = Private->HiiDatabase->RegisterPackageNotify(
      Private->HiiDatabase, EFI_HII_PACKAGE_FORMS, nullptr, FormsPackageNotify,
      EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, &NotifyHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  if (Private->SendFormDepth > 1) {
    ZeroMem(Selection, sizeof(FB_SELECTION));
  } else {
    ResetRequested = 0;
  }
  UINT64 Level = Private->SendFormDepth;
  Selection->Signature = FB_SELECTION_SIGNATURE;
  Selection->Level = Level;
  if (FormSetGuid != nullptr) {
    CopyGuid(&Selection->FormSetGuid, FormSetGuid);
  }

  FB_FORM_SET *FormSet = nullptr;
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    if (LookupCachedFormSet(Handles[Index], &Guid, &FormSet)) {
      continue;
    }
    EFI_GUID AnyFormSet = {};
    FormSet = nullptr;
    Status = OpenFormSet(Handles[Index], &AnyFormSet, &FormSet, TRUE);
    if (EFI_ERROR(Status)) {
      ShowFormSetError(FormSet, nullptr, u"Failed to initialize FormSet", Status);
      goto Cleanup;
    }
    AttachFormSetToMenu(FormSet);
    FormSet->Loaded = 1;
  }

  FormSet = nullptr;
  if (FormSetGuid != nullptr) {
    FormSet = LookupFormSetByGuid(&Guid);
  } else {
    Selection->Handle = Private->MenuCount == 0 ? Handles[0] : Private->Menus[0].HiiHandle;
    FB_FOR_EACH(FB_FORM_SET, Cached, &Private->FormSetCache, CacheLink) {
      if (Cached->HiiHandle == Selection->Handle) {
        FormSet = Cached;
        break;
      }
    }
  }
  if (FormSet == nullptr) {
    Status = EFI_NOT_FOUND;
    goto Cleanup;
  }
  Selection->FormSet = FormSet;
  Selection->Form = LookupForm(FormSet, FormId);
  Selection->Handle = FormSet->HiiHandle;
  if (!IsZeroGuid(&FormSet->FormSetGuid)) {
    CopyGuid(&Selection->FormSetGuid, &FormSet->FormSetGuid);
  }

  for (;;) {
    Status = SelectionLoop(Selection);
    if (EFI_ERROR(Status)) {
      break;
    }
    if (Selection->Action == FB_SEL_EXIT) {
      PopOwnSelection(Selection);
      break;
    }
    if (Selection->Action != FB_SEL_GOTO && Selection->Action != FB_SEL_RELOAD) {
      break;
    }
  }
  if (ActionRequest != nullptr) {
    *ActionRequest = ResetRequired || ResetRequested ? EFI_BROWSER_ACTION_REQUEST_RESET
                                   : EFI_BROWSER_ACTION_REQUEST_NONE;
  }

Cleanup:
  // Nothing this level made may outlive it: the refresh entries name its
  // statements, the saved selections its form sets.
  ClearRefreshList();
  DiscardSavedSelections(Level);
  ReleaseLevelFormSets(Level);
  Private->HiiDatabase->UnregisterPackageNotify(Private->HiiDatabase, NotifyHandle);
  ZeroMem(Selection, sizeof(FB_SELECTION));
  return Status;
}
