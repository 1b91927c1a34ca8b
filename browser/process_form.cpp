// One form on screen: FORM_OPEN, values and expressions, the display engine,
// then the drivers' CHANGING/CHANGED/RETRIEVE callbacks, the check and commit
// of a changed value, "back", and FORM_CLOSE.
#include "browser/browser.h"
#include "browser/services_used.h"
#include "driver/binding.h"
#include "expression/expression.h"
#include "strings/strings.h"

// ---------------------------------------------------------------------------
// Callbacks.

static EFI_HII_CONFIG_ACCESS_PROTOCOL *CallbackTarget(FB_FORM *Form, FB_STATEMENT *Statement) {
  if (Statement->DeviceConfigAccess != nullptr) {
    return Statement->DeviceConfigAccess;
  }
  return Form != nullptr && Form->FormSet != nullptr ? Form->FormSet->ConfigAccess : nullptr;
}

// The actions that take the browser off the form; a request made them, and
// later steps of the same pass may not turn them back into a refresh.
static BOOLEAN IsLeavingAction(UINT32 Action) {
  return Action == FB_SEL_EXIT || Action == FB_SEL_LEAVE || Action == FB_SEL_BACK;
}

static BOOLEAN IsKnownBrowserAction(EFI_BROWSER_ACTION Action) {
  return Action >= 0x1000 || Action <= EFI_BROWSER_ACTION_FORM_CLOSE;
}

EFI_STATUS CallQuestionCallback(FB_SELECTION *Selection, FB_FORM *Form, FB_STATEMENT *Statement,
                                EFI_BROWSER_ACTION Action, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                EFI_BROWSER_ACTION_REQUEST *Request) {
  FB_PRIVATE *Private = gBrowserPrivate;
  if (Selection == nullptr || Statement == nullptr || !IsKnownBrowserAction(Action)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Target = CallbackTarget(Form, Statement);
  if (Target == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (Statement->QuestionId == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // A driver may run a nested SendForm from these two; the stack gives this
  // level its selection back afterwards.
  BOOLEAN Guarded = Action == EFI_BROWSER_ACTION_CHANGING || Action == EFI_BROWSER_ACTION_CHANGED;
  UINT32 ActionBefore = Selection->Action;
  if (Guarded) {
    EFI_STATUS Pushed = PushSelection(Selection);
    if (EFI_ERROR(Pushed)) {
      return Pushed;
    }
  }
  EFI_BROWSER_ACTION_REQUEST LocalRequest = EFI_BROWSER_ACTION_REQUEST_NONE;
  if (Request == nullptr) {
    Request = &LocalRequest;
  }
  if (Form != nullptr && Form->FormSet != nullptr) {
    Form->FormSet->ValuesStale = 0;
  }
  Private->Utility->SelectQuestionId = 0;
  Private->CallbackAction = Action;
  EFI_STATUS Status = Target->Callback(Target, Action, Statement->QuestionId, Type, Value, Request);
  if (Guarded) {
    EFI_STATUS Popped = PopSelection(Selection);
    if (EFI_ERROR(Popped)) {
      Private->CallbackAction = FB_NO_CALLBACK_ACTION;
      return Popped;
    }
    // Leaving decided before this callback (by the request of an earlier
    // one) stands; the pop would otherwise turn it into a refresh.
    if (IsLeavingAction(ActionBefore) && Selection->Action != FB_SEL_EXIT) {
      Selection->Action = ActionBefore;
    }
  }
  // The request concerns the form the callback was made for. After a guarded
  // callback the selection names that form again, re-attached if a nested
  // call reloaded its form set; an unguarded one (FORM_CLOSE of the form that
  // "back" left) may be for a form the selection no longer names.
  FB_FORM *RequestForm = Guarded || Form == nullptr ? Selection->Form : Form;
  HandleActionRequest(Selection, RequestForm, Action, *Request);
  if (Private->Utility->SelectQuestionId != 0) {
    Selection->QuestionId = Private->Utility->SelectQuestionId;
    Private->Utility->SelectQuestionId = 0;
  }
  Private->CallbackAction = FB_NO_CALLBACK_ACTION;
  return Status;
}

// Tells Statement's driver that Form opens or closes. FALSE when the
// driver's request reloaded the form sets: Form went with its form set and
// the walk over its statements must stop.
static BOOLEAN NotifyQuestionOfForm(FB_FORM *Form, FB_STATEMENT *Statement, EFI_BROWSER_ACTION Action,
                                    EFI_STATUS *Status) {
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  UINT32 Reloads = FormSetReloads;
  *Status = CallQuestionCallback(gBrowserPrivate->Selection, Form, Statement, Action,
                                 Statement->Value.Type, nullptr, &Request);
  return Reloads == FormSetReloads ? TRUE : FALSE;
}

EFI_STATUS NotifyFormOpen(FB_FORM *Form) {
  EFI_STATUS Status = EFI_SUCCESS;
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    if ((Statement->HeaderFlags & EFI_IFR_FLAG_CALLBACK) == 0 ||
        IsQuestionDisabled(Form, Statement, TRUE)) {
      continue;
    }
    if (!NotifyQuestionOfForm(Form, Statement, EFI_BROWSER_ACTION_FORM_OPEN, &Status)) {
      break;
    }
  }
  return Status;
}

EFI_STATUS NotifyFormClose(FB_FORM *Form) {
  EFI_STATUS Status = EFI_SUCCESS;
  if (Form == nullptr) {
    return Status;
  }
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    if ((Statement->HeaderFlags & EFI_IFR_FLAG_CALLBACK) == 0) {
      continue;
    }
    if (!NotifyQuestionOfForm(Form, Statement, EFI_BROWSER_ACTION_FORM_CLOSE, &Status)) {
      break;  // the form went with its form set
    }
  }
  return Status;
}

// The copy of a question's value handed to a driver. A string value travels
// as a temporary string of the form set's package list made from the typed
// text.
typedef struct {
  FB_VALUE Value;
  EFI_STRING_ID TemporaryString;
  EFI_HII_HANDLE Handle;
} VALUE_COPY;

static VOID MakeValueCopy(VALUE_COPY *Copy, FB_FORM_SET *FormSet, FB_STATEMENT *Statement) {
  ZeroMem(Copy, sizeof(*Copy));
  CopyMem(&Copy->Value, &Statement->Value, sizeof(FB_VALUE));
  Copy->Handle = FormSet->HiiHandle;
  if (Copy->Value.Type == EFI_IFR_TYPE_STRING && Statement->ValueBuffer != nullptr) {
    // The buffer holds the text; it is passed on only up to its own end.
    UINTN Chars = Statement->ValueBufferSize / sizeof(CHAR16);
    CHAR16 *Text = (CHAR16 *)AllocateZeroPool((Chars + 1) * sizeof(CHAR16));
    if (Text != nullptr) {
      CopyMem(Text, Statement->ValueBuffer, Chars * sizeof(CHAR16));
      Copy->TemporaryString = NewBrowserString(Text, Copy->Handle);
      FreePool(Text);
    }
    Copy->Value.Value.string = Copy->TemporaryString;
  }
}

static VOID ReleaseValueCopy(VALUE_COPY *Copy) {
  if (Copy->TemporaryString != 0) {
    BlankBrowserString(Copy->TemporaryString, Copy->Handle);
    Copy->TemporaryString = 0;
  }
}

// ---------------------------------------------------------------------------
// Reloading form sets while saved selections and the refresh list name them.

// Before a reload: saved selections on the form sets about to be replaced
// (Only, or every cached one) keep their form set's GUID and form id and
// lose their pointers, which the reload frees.
static VOID DetachSavedSelections(FB_FORM_SET *Only) {
  FB_FOR_EACH(FB_SELECTION, Saved, &gBrowserPrivate->SavedSelections, Link) {
    if (Saved->FormSet == nullptr || (Only != nullptr && Saved->FormSet != Only)) {
      continue;
    }
    if (Saved->FormId == 0 && Saved->Form != nullptr) {
      Saved->FormId = Saved->Form->FormId;
    }
    CopyGuid(&Saved->FormSetGuid, &Saved->FormSet->FormSetGuid);
    Saved->FormSet = nullptr;
    Saved->Form = nullptr;
    Saved->Statement = nullptr;
  }
}

// After a reload: detached saved selections name the cached form set of
// their GUID again.
static VOID ReattachSavedSelections(VOID) {
  FB_FOR_EACH(FB_SELECTION, Saved, &gBrowserPrivate->SavedSelections, Link) {
    if (Saved->FormSet != nullptr) {
      continue;
    }
    Saved->FormSet = LookupFormSetByGuid(&Saved->FormSetGuid);
    Saved->Form = Saved->FormSet != nullptr ? LookupForm(Saved->FormSet, Saved->FormId) : nullptr;
  }
}

// Reopens the selection's form set from the HII database. The new record
// keeps the old one's LoadDepth, so that it is still released by the SendForm
// level that loaded it and by no other.
UINT32 FormSetReloads;

static EFI_STATUS ReloadCurrentFormSet(FB_SELECTION *Selection) {
  FormSetReloads++;
  FB_FORM_SET *FormSet = Selection->FormSet;
  UINT64 LoadDepth = FormSet->LoadDepth;
  ClearRefreshList();
  DetachSavedSelections(FormSet);
  EFI_STATUS Status = ReopenFormSet(&FormSet, Selection, TRUE);
  if (EFI_ERROR(Status)) {
    // The old record is still whole; it stays the cached one.
    ListAppend(&gBrowserPrivate->FormSetCache, &FormSet->CacheLink);
  } else {
    FormSet->LoadDepth = LoadDepth;
  }
  ReattachSavedSelections();
  return Status;
}

EFI_STATUS ReloadAllFormSets(FB_SELECTION *Selection) {
  FormSetReloads++;
  FB_PRIVATE *Private = gBrowserPrivate;
  UINTN Count = ListCount(&Private->FormSetCache);
  UINT64 *Depths = (UINT64 *)AllocateZeroPool(FB_MAX(Count, (UINTN)1) * sizeof(UINT64));
  UINTN Index = 0;
  if (Depths != nullptr) {
    FB_FOR_EACH(FB_FORM_SET, FormSet, &Private->FormSetCache, CacheLink) {
      Depths[Index++] = FormSet->LoadDepth;
    }
  }
  ClearRefreshList();
  DetachSavedSelections(nullptr);
  EFI_STATUS Status = ReopenAllFormSets(Selection);
  if (Depths != nullptr && ListCount(&Private->FormSetCache) == Count) {
    Index = 0;
    FB_FOR_EACH(FB_FORM_SET, FormSet, &Private->FormSetCache, CacheLink) {
      FormSet->LoadDepth = Depths[Index++];
    }
  }
  FreePool(Depths);
  ReattachSavedSelections();
  return Status;
}

// A forms package of the shown form set was removed by a driver: reload it.
static VOID ReloadIfFormsChanged(FB_SELECTION *Selection) {
  if (FormsChanged && Selection->FormSet != nullptr &&
      FormsChangedHandle == Selection->FormSet->HiiHandle) {
    ReloadCurrentFormSet(Selection);
  }
  FormsChangedHandle = nullptr;
  FormsChanged = 0;
}

// ---------------------------------------------------------------------------
// Display preparation.

UINT16 ComputeDisplaySubClass(FB_FORM_SET *FormSet, FB_FORM *Form) {
  if (FormSet->SubClass != 0) {
    return FormSet->SubClass;
  }
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    if (Statement->Help == 0) {
      continue;
    }
    CHAR16 *Text = GetBrowserString(Statement->Help, FormSet->HiiHandle);
    BOOLEAN HasText = Text == nullptr || Text[0] != 0;
    FreePool(Text);
    if (HasText) {
      return 0;
    }
  }
  return 2;
}

EFI_STATUS EvaluateFormExpressions(FB_FORM *Form, BOOLEAN UseEditValue) {
  FB_FOR_EACH(FB_EXPRESSION, Expression, &Form->ExprList, ExprLink) {
    if (Expression->Kind == FB_EXPR_INCONSISTENT || Expression->Kind == FB_EXPR_NO_SUBMIT ||
        Expression->Kind == FB_EXPR_WRITE ||
        (Expression->Kind == FB_EXPR_READ && Form->IsStandardForm != 1)) {
      continue;
    }
    EFI_STATUS Status = EvaluateExpression(Form, Expression, UseEditValue);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// The form pass.

// TRUE when the value of an editable question differs from its storage's
// working copy, or cannot be compared there (name/value and EFI-variable
// storages keep no byte image, so their questions always commit).
static BOOLEAN ValueDiffersFromStorage(FB_STATEMENT *Statement) {
  FB_STORAGE *Storage = Statement->Storage;
  if (Statement->ValueWidth == 0) {
    return FALSE;
  }
  if (!IsBufferStorage(Storage) || Storage->EditBuffer == nullptr) {
    return TRUE;
  }
  const UINT8 *Bytes;
  UINTN Available;
  if (Statement->ValueBuffer != nullptr) {
    Bytes = Statement->ValueBuffer;
    Available = Statement->ValueBufferSize;
  } else {
    Bytes = Statement->Value.Value.Bytes;
    Available = sizeof(EFI_IFR_TYPE_VALUE);
  }
  UINTN Offset = Statement->VarStoreInfo;
  UINTN Width = Statement->ValueWidth;
  if (Width > Available || Offset + Width > Storage->Size) {
    // Out of the storage's bounds: the store itself reports it.
    return TRUE;
  }
  return CompareMem(Bytes, Storage->EditBuffer + Offset, Width) != 0;
}

// Takes over the value a driver's CHANGING callback left in Copy.
static EFI_STATUS AdoptChangedValue(FB_FORM_SET *FormSet, FB_STATEMENT *Statement,
                                    const VALUE_COPY *Copy) {
  CopyMem(&Statement->Value, &Copy->Value, sizeof(FB_VALUE));
  CopyMem(&Statement->EditValue, &Copy->Value, sizeof(FB_VALUE));
  if (Copy->Value.Type != EFI_IFR_TYPE_STRING) {
    return EFI_SUCCESS;
  }
  CHAR16 *Text = GetBrowserString(Copy->Value.Value.string, FormSet->HiiHandle);
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Bytes = FB_MIN((UINTN)Statement->ValueWidth, (UINTN)Statement->ValueBufferSize);
  UINTN Chars = FB_MIN(StrLen(Text), Bytes / sizeof(CHAR16));
  if (Statement->ValueBuffer != nullptr) {
    ZeroMem(Statement->ValueBuffer, Bytes);
    CopyMem(Statement->ValueBuffer, Text, Chars * sizeof(CHAR16));
  }
  if (Statement->EditBuffer != nullptr) {
    ZeroMem(Statement->EditBuffer, Bytes);
    CopyMem(Statement->EditBuffer, Text, Chars * sizeof(CHAR16));
  }
  FreePool(Text);
  return EFI_SUCCESS;
}

EFI_STATUS ProcessForm(FB_SELECTION *Selection) {
  FB_PRIVATE *Private = gBrowserPrivate;
  EFI_STATUS Status = EFI_SUCCESS;

  FormsChanged = 0;
  NotifyFormOpen(Selection->Form);
  if (FormsChanged) {
    ReloadIfFormsChanged(Selection);
    Selection->Action = FB_SEL_RELOAD;
    return EFI_SUCCESS;
  }

  for (;;) {
    ResetRequired = 0;
    BOOLEAN RefFollowed = FALSE;

    if (Private->LanguageChanged) {
      Private->LanguageChanged = 0;
      ReleaseBrowserStrings();
      ReadPlatformLang(CurrentLanguage);
      LoadBrowserStrings();
    }

    Status = LoadFormValues(Selection->Form);
    if (EFI_ERROR(Status)) {
      PopOwnSelection(Selection);
      return Status;
    }
    Selection->Form->DisplaySubClass = ComputeDisplaySubClass(Selection->FormSet, Selection->Form);
    Status = EvaluateFormExpressions(Selection->Form, TRUE);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    RebuildRefreshList(Selection->Form);

    Selection->Action = FB_SEL_NONE;
    FB_FORM_CONTEXT Context = {};
    Context.TopLevel = IsTopLevel() ? 1 : 0;
    if (IsNestedSendForm() || Selection->QuestionId != 0) {
      Private->DisplayEngine->Command(Private->CoreService, FB_DISPLAY_HIGHLIGHT,
                                      FB_INTERFACE_VERSION, &Selection->QuestionId);
      Selection->QuestionId = 0;
    }
    Status = Private->DisplayEngine->Command(Private->CoreService, FB_DISPLAY_FORM_CONTEXT,
                                             FB_INTERFACE_VERSION, &Context);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    StartRefreshTimer();
    Status = Private->DisplayEngine->Command(Private->CoreService, FB_DISPLAY_SHOW_FORM,
                                             FB_INTERFACE_VERSION, nullptr);
    StopRefreshTimer();
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Selection->Action == FB_SEL_EXIT) {
      return Status;
    }

    FB_STATEMENT *S = Selection->Statement;
    if (S != nullptr) {
      FB_FORM_SET *FormSet = Selection->FormSet;
      BOOLEAN HasCallback = (S->HeaderFlags & EFI_IFR_FLAG_CALLBACK) != 0;
      BOOLEAN CallbackEligible =
          HasCallback && (Selection->Action == FB_SEL_REFRESH ||
                          Selection->Action == FB_SEL_ACTION ||
                          (Selection->Action == FB_SEL_GOTO && S->OpCode == EFI_IFR_REF_OP));
      if (S->HeaderFlags & EFI_IFR_FLAG_RESET_REQUIRED) {
        ResetRequired = 1;
      }
      FormsChanged = 0;
      BOOLEAN Editable = S->QuestionId != 0 && S->ValueExpr == nullptr && S->Storage != nullptr &&
                         (S->HeaderFlags & EFI_IFR_FLAG_READ_ONLY) == 0;
      BOOLEAN Committed = FALSE;

      // CHANGING: the driver may refuse or rewrite the change.
      if (CallbackEligible && S->OpCode != EFI_IFR_PASSWORD_OP && FormSet->ConfigAccess != nullptr) {
        VALUE_COPY Copy;
        MakeValueCopy(&Copy, FormSet, S);
        EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
        UINT32 Reloads = FormSetReloads;
        EFI_STATUS Callback =
            CallQuestionCallback(Selection, Selection->Form, S, EFI_BROWSER_ACTION_CHANGING,
                                 Copy.Value.Type, &Copy.Value.Value, &Request);
        if (Reloads != FormSetReloads) {
          // The request reloaded the form sets: the statement is gone, and
          // so is the change to it.
          ReleaseValueCopy(&Copy);
          S = nullptr;
          goto Navigation;
        }
        if (Editable && EFI_ERROR(Callback)) {
          Status = GetQuestionValue(Selection->Form, S, FALSE);
        } else if (Editable) {
          Status = AdoptChangedValue(FormSet, S, &Copy);
          if (EFI_ERROR(Status)) {
            ReleaseValueCopy(&Copy);
            return Status;
          }
        } else if (S->OpCode == EFI_IFR_REF_OP) {
          if (Callback == EFI_SUCCESS || Callback == EFI_UNSUPPORTED) {
            RefFollowed = TRUE;
          } else {
            PopOwnSelection(Selection);
            Selection->Action = FB_SEL_REFRESH;
            Selection->FormId = 0;
          }
        }
        ReleaseValueCopy(&Copy);
        if (FormsChanged) {
          ReloadIfFormsChanged(Selection);
          S = Selection->Statement;
          FormSet = Selection->FormSet;
          if (S == nullptr) {
            // The statement went with the reloaded form set.
            goto Navigation;
          }
        }
      }

      // Check and commit.
      if (S->OpCode != EFI_IFR_PASSWORD_OP) {
        EFI_STATUS Check = ValidateQuestion(Selection->Form, S, 0);
        if (Editable && EFI_ERROR(Check)) {
          Status = GetQuestionValue(Selection->Form, S, FALSE);
        } else if (Editable) {
          if (ValueDiffersFromStorage(S)) {
            UINT32 Requested = Selection->Action;
            Status = SetQuestionValue(Selection->Form, S, FALSE);
            if (IsLeavingAction(Requested)) {
              Selection->Action = Requested;
            }
            if (!EFI_ERROR(Status)) {
              Committed = TRUE;
              ShareStorageValue(S);
            }
          }
        } else if (S->OpCode == EFI_IFR_REF_OP && EFI_ERROR(Check)) {
          PopOwnSelection(Selection);
          Selection->Action = FB_SEL_REFRESH;
          RefFollowed = FALSE;
          Status = Check;
        }
      }

      // CHANGED.
      BOOLEAN SkipChanged = (Editable && !Committed) || S->OpCode == EFI_IFR_REF_OP ||
                            S->OpCode == EFI_IFR_PASSWORD_OP ||
                            (S->OpCode == EFI_IFR_ACTION_OP && Selection->Action != FB_SEL_ACTION);
      if (!SkipChanged && CallbackEligible && FormSet->ConfigAccess != nullptr) {
        VALUE_COPY Copy;
        MakeValueCopy(&Copy, FormSet, S);
        EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
        UINT32 Reloads = FormSetReloads;
        CallQuestionCallback(Selection, Selection->Form, S, EFI_BROWSER_ACTION_CHANGED,
                             Copy.Value.Type, &Copy.Value.Value, &Request);
        ReleaseValueCopy(&Copy);
        if (Reloads != FormSetReloads) {
          S = nullptr;
          goto Navigation;
        }
      }

      if (FormsChanged && Selection->Action == FB_SEL_REFRESH) {
        Selection->Action = FB_SEL_RELOAD;
      }
      if (S->OpCode == EFI_IFR_ACTION_OP && Selection->Action == FB_SEL_ACTION) {
        Selection->Action = FB_SEL_REFRESH;
      }
    }

  Navigation:
    // The form "back" leaves; it gets FORM_CLOSE when back lands in another
    // package list, since the selection then names the form returned to.
    FB_FORM *Closing = Selection->Form;
    if (Selection->Action == FB_SEL_BACK) {
      FB_SELECTION Previous;
      CopyMem(&Previous, Selection, sizeof(FB_SELECTION));
      Status = PeekSelection(&Previous);
      if (EFI_ERROR(Status)) {
        Selection->Action = FB_SEL_REFRESH;
      } else if (Previous.Level < Selection->Level) {
        Selection->Action = FB_SEL_LEAVE;
      } else {
        Status = PopSelection(Selection);
      }
    }

    // RETRIEVE after a followed reference, without the selection guard.
    if (RefFollowed && S != nullptr) {
      EFI_HII_CONFIG_ACCESS_PROTOCOL *Target = CallbackTarget(Selection->Form, S);
      if (Target != nullptr && S->QuestionId != 0) {
        VALUE_COPY Copy;
        MakeValueCopy(&Copy, Selection->FormSet, S);
        EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
        if (Selection->FormSet != nullptr) {
          Selection->FormSet->ValuesStale = 0;
        }
        Private->Utility->SelectQuestionId = 0;
        Private->CallbackAction = EFI_BROWSER_ACTION_RETRIEVE;
        Target->Callback(Target, EFI_BROWSER_ACTION_RETRIEVE, S->QuestionId, Copy.Value.Type,
                         &Copy.Value.Value, &Request);
        HandleActionRequest(Selection, Selection->Form, EFI_BROWSER_ACTION_RETRIEVE, Request);
        if (Private->Utility->SelectQuestionId != 0) {
          Selection->QuestionId = Private->Utility->SelectQuestionId;
          Private->Utility->SelectQuestionId = 0;
        }
        Private->CallbackAction = FB_NO_CALLBACK_ACTION;
        ReleaseValueCopy(&Copy);
      }
    }

    if (Selection->Action == FB_SEL_REFRESH) {
      continue;
    }
    NotifyFormClose(Closing);
    return Status;
  }
}
