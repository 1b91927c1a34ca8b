// Defaults: a question's default from its driver, its DEFAULT opcodes, its
// flagged options or the last-resort rule; applied at opening and on request.
#include "storage/internal.h"

#include "expression/expression.h"
#include "platform/ifr.h"
#include "browser/browser.h"

namespace {

// The browser action of the driver's default callback for DefaultId, or
// FALSE when the id has none.
BOOLEAN DefaultAction(UINT16 DefaultId, EFI_BROWSER_ACTION *Action) {
  // The standard, manufacturing and safe ids are 0, 1 and 2 and their actions follow in the same
  // order, so adding the id is enough. The later tests rely on the platform, hardware and firmware
  // ranges starting at rising ids.
  if (DefaultId <= EFI_HII_DEFAULT_CLASS_SAFE) {
    *Action = EFI_BROWSER_ACTION_DEFAULT_STANDARD + DefaultId;
  } else if (DefaultId < EFI_HII_DEFAULT_CLASS_PLATFORM_BEGIN) {
    // Ids between safe and the platform range, such as 3, end here.
    return FALSE;
  } else if (DefaultId < EFI_HII_DEFAULT_CLASS_HARDWARE_BEGIN) {
    *Action = EFI_BROWSER_ACTION_DEFAULT_PLATFORM;
  } else if (DefaultId < EFI_HII_DEFAULT_CLASS_FIRMWARE_BEGIN) {
    *Action = EFI_BROWSER_ACTION_DEFAULT_HARDWARE;
  } else {
    *Action = EFI_BROWSER_ACTION_DEFAULT_FIRMWARE;
  }
  return TRUE;
}

// A form without a form set counts as not loaded. The answer decides whether GetQuestionDefault
// asks the driver and whether its last-resort rule may apply.
BOOLEAN IsLoaded(const FB_FORM *Form) { return Form->FormSet != nullptr && Form->FormSet->Loaded; }

BOOLEAN TakesDefaults(const FB_STATEMENT *Statement) {
  return Statement->OpCode == EFI_IFR_ONE_OF_OP || Statement->OpCode == EFI_IFR_NUMERIC_OP ||
         Statement->OpCode == EFI_IFR_CHECKBOX_OP;
}

// A checkbox's default from its own flags: on when the flag of the id is set.
// EFI_NOT_FOUND when the id has no flag or the flag is clear.
EFI_STATUS CheckBoxFlagDefault(FB_STATEMENT *Statement, UINT16 DefaultId) {
  UINT8 Flag = DefaultId == EFI_HII_DEFAULT_CLASS_STANDARD        ? EFI_IFR_CHECKBOX_DEFAULT
               : DefaultId == EFI_HII_DEFAULT_CLASS_MANUFACTURING ? EFI_IFR_CHECKBOX_DEFAULT_MFG
                                                                  : 0;
  // For ids other than standard and manufacturing Flag is 0, so the test holds and the value stays
  // as it is.
  if ((Statement->Flags & Flag) == 0) {
    return EFI_NOT_FOUND;
  }
  // All value bytes are cleared first, so nothing of a former value remains beside the 1 in byte
  // 0.
  ZeroMem(ValueBytes(&Statement->Value), FB_VALUE_BYTES);
  ValueBytes(&Statement->Value)[0] = 1;
  CopyMem(&Statement->EditValue, &Statement->Value, sizeof(FB_VALUE));
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS AskDriverDefault(FB_FORM *Form, FB_STATEMENT *Statement, UINT16 DefaultId) {
  if (Form == nullptr || Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Statement->HeaderFlags & EFI_IFR_FLAG_CALLBACK) == 0) {
    return EFI_UNSUPPORTED;
  }
  EFI_BROWSER_ACTION Action = 0;
  if (!DefaultAction(DefaultId, &Action)) {
    return EFI_UNSUPPORTED;
  }
  // The driver writes into this copy, so a callback that fails halfway leaves the question's own
  // value intact.
  FB_VALUE *Copy = (FB_VALUE *)AllocateCopyPool(sizeof(FB_VALUE), &Statement->Value);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS Status = CallQuestionCallback(gBrowserPrivate->Selection, Form, Statement, Action, Copy->Type,
                                           (EFI_IFR_TYPE_VALUE *)ValueBytes(Copy), &Request);
  if (!EFI_ERROR(Status)) {
    // The driver's value is still taken below in this case; only the status tells the caller about
    // the exit request.
    if (Request == EFI_BROWSER_ACTION_REQUEST_EXIT) {
      Status = EFI_ABORTED;
    }
    CopyMem(&Statement->Value, Copy, sizeof(FB_VALUE));
    CopyMem(&Statement->EditValue, Copy, sizeof(FB_VALUE));
  }
  FreePool(Copy);
  return Status;
}

// Tries the sources in a fixed order: the driver when the form set is loaded, a DEFAULT opcode of
// this id, the flags of the checkbox or options, then the last-resort rule. Sources that supply a
// value store it in both Value and EditValue, but nothing is written to the storage here.
EFI_STATUS GetQuestionDefault(FB_FORM *Form, FB_STATEMENT *Statement, UINT16 DefaultId) {
  if (Form == nullptr || Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Statement->QuestionId == 0) {
    return EFI_NOT_FOUND;
  }
  if (!TakesDefaults(Statement)) {
    return EFI_NOT_FOUND;
  }
  // Kept for the end: a loaded form without another default returns this status, which is an error
  // by then because a success has already returned.
  EFI_STATUS DriverStatus = EFI_UNSUPPORTED;
  if (IsLoaded(Form)) {
    DriverStatus = AskDriverDefault(Form, Statement, DefaultId);
    if (!EFI_ERROR(DriverStatus)) {
      return DriverStatus;
    }
  }
  FB_FOR_EACH(FB_QUESTION_DEFAULT, Default, &Statement->DefaultList, DefaultLink) {
    if (Default->DefaultId != DefaultId) {
      continue;
    }
    if (Default->ValueExpr != nullptr) {
      // A failing expression ends the search; flags and the last-resort rule are not tried after
      // it.
      EFI_STATUS Status = EvaluateExpression(Form, Default->ValueExpr, FALSE);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      CopyMem(&Statement->Value, &Default->ValueExpr->Result, sizeof(FB_VALUE));
    } else {
      CopyMem(&Statement->Value, &Default->Value, sizeof(FB_VALUE));
    }
    CopyMem(&Statement->EditValue, &Statement->Value, sizeof(FB_VALUE));
    return EFI_SUCCESS;
  }
  if (Statement->OpCode == EFI_IFR_CHECKBOX_OP) {
    // A checkbox without a default of this id keeps its value.
    EFI_STATUS Status = CheckBoxFlagDefault(Statement, DefaultId);
    return EFI_ERROR(Status) && IsLoaded(Form) ? DriverStatus : Status;
  }
  if (!ListIsEmpty(&Statement->OptionList)) {
    // Options carry flags for these two classes only, so a question with options has nothing to
    // offer for another id.
    if (DefaultId != EFI_HII_DEFAULT_CLASS_STANDARD && DefaultId != EFI_HII_DEFAULT_CLASS_MANUFACTURING) {
      return EFI_UNSUPPORTED;
    }
    UINT8 Flag = DefaultId == EFI_HII_DEFAULT_CLASS_STANDARD ? EFI_IFR_OPTION_DEFAULT : EFI_IFR_OPTION_DEFAULT_MFG;
    FB_FOR_EACH(FB_OPTION, Option, &Statement->OptionList, OptionLink) {
      if ((Option->Flags & Flag) != 0) {
        // Only the value bytes are copied, so the question keeps its own type.
        CopyMem(ValueBytes(&Statement->Value), ValueBytes(&Option->Value), FB_VALUE_BYTES);
        CopyMem(&Statement->EditValue, &Statement->Value, sizeof(FB_VALUE));
        return EFI_SUCCESS;
      }
    }
  }
  // A question without options that has no default for another id, such as safe, reports success
  // with its value unchanged.
  if (DefaultId != EFI_HII_DEFAULT_CLASS_STANDARD && DefaultId != EFI_HII_DEFAULT_CLASS_MANUFACTURING) {
    return EFI_SUCCESS;
  }
  // The last-resort rule below serves only form sets that are not loaded yet; a loaded one keeps
  // the current value.
  if (IsLoaded(Form)) {
    return DriverStatus;
  }
  if (Statement->OpCode == EFI_IFR_ONE_OF_OP) {
    if (Statement->OptionList.Next != nullptr) {
      FB_OPTION *First = FB_RECORD(Statement->OptionList.Next, FB_OPTION, OptionLink);
      CopyMem(&Statement->Value, &First->Value, sizeof(FB_VALUE));
    }
  } else {
    // Only numerics get here, as checkboxes have returned above. The minimum is written as 64
    // bits, so no bytes of an earlier value remain in those eight.
    WriteUnaligned64(ValueBytes(&Statement->Value), Statement->MinValue);
  }
  CopyMem(&Statement->EditValue, &Statement->Value, sizeof(FB_VALUE));
  return EFI_SUCCESS;
}

EFI_STATUS LoadFormDefaults(FB_FORM *Form, UINT16 DefaultId) {
  if (Form == nullptr) {
    return EFI_SUCCESS;
  }
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    if (IsQuestionDisabled(Form, Statement, TRUE)) {
      continue;
    }
    // A question without a usable default keeps its value and does not stop the rest of the form,
    // which is why the function returns success in any case.
    if (EFI_ERROR(GetQuestionDefault(Form, Statement, DefaultId))) {
      continue;
    }
    // A question without a storage takes neither branch: its default stays in the statement alone.
    if (Statement->Storage != nullptr && Statement->Storage->StorageType != FB_STORE_EFI_VARIABLE) {
      SetQuestionValue(Form, Statement, FALSE);
      if (IsLoaded(Form)) {
        RetrieveQuestionValue(Form, Statement);
      }
    } else if (Statement->Storage != nullptr && IsLoaded(Form)) {
      // The variable is written by the next save; reading the form again
      // must not bring its old contents back.
      Statement->PendingDefault = 1;
      Form->Modified = 1;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS LoadAllDefaults(UINT16 DefaultId) {
  FB_FOR_EACH(FB_FORM_SET, FormSet, &gBrowserPrivate->FormSetCache, CacheLink) {
    FB_NAME_INDEX Index;
    // The index covers the whole form set, so it is opened once around all its forms and closed
    // before the next form set.
    NameIndexBegin(&Index, FormSet, nullptr);
    FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
      Form->Modified = 0;
      LoadFormDefaults(Form, DefaultId);
      // Set whatever the outcome, so every cached form ends up marked as modified even when none
      // of its questions had a default.
      Form->Modified = 1;
    }
    NameIndexEnd(&Index);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ExtractFormSetDefaults(FB_FORM_SET *FormSet, UINT16 DefaultId) {
  // Installed before the null test, so the refresh hook is set even when no form set is given.
  gRefreshQuestionValue = GetQuestionValue;
  if (FormSet == nullptr) {
    return EFI_SUCCESS;
  }
  FB_NAME_INDEX Index;
  NameIndexBegin(&Index, FormSet, nullptr);
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    // Unlike in LoadAllDefaults the mark stays clear afterwards, unless LoadFormDefaults sets it
    // for a pending variable.
    Form->Modified = 0;
    LoadFormDefaults(Form, DefaultId);
  }
  // Runs after every form has had its defaults applied and while the index is still open.
  LoadFormSetStorages(FormSet);
  NameIndexEnd(&Index);
  return EFI_SUCCESS;
}
