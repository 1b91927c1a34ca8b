// Filling storages from their drivers when a form set opens, and sending them
// back when the user or a driver asks for a save.
#include "formset/formset.h"
#include "storage/internal.h"

#include "print/print.h"

namespace {

#define REPORT_BUFFER_SIZE 1024

EFI_HII_CONFIG_ACCESS_PROTOCOL *AccessOf(FB_FORM_SET *FormSet, FB_STATEMENT *Statement) {
  if (Statement != nullptr && Statement->DeviceConfigAccess != nullptr) {
    return Statement->DeviceConfigAccess;
  }
  return FormSet == nullptr ? nullptr : FormSet->ConfigAccess;
}

// The request of one device question: its block of a buffer storage, or its
// own item of a name/value storage (which has no request element).
EFI_STATUS DeviceQuestionRequest(FB_STATEMENT *Statement, FB_STORAGE *Storage, CHAR16 **Request) {
  *Request = nullptr;
  if (Storage->ConfigHdr == nullptr) {
    return EFI_NOT_READY;
  }
  // Every refusal comes before the text is started, so none leaves it behind.
  if (Storage->StorageType == FB_STORE_NAME_VALUE) {
    if (Statement->VarName == nullptr) {
      return EFI_NOT_FOUND;
    }
  } else {
    if (Statement->RequestElement == nullptr) {
      return EFI_NOT_FOUND;
    }
    if (!QuestionFitsStorage(Statement, Storage)) {
      return EFI_BAD_BUFFER_SIZE;
    }
  }
  FB_TEXT Text = {};
  TextAppend(&Text, Storage->ConfigHdr);
  if (Storage->StorageType == FB_STORE_NAME_VALUE) {
    TextAppend(&Text, u"&");
    TextAppend(&Text, Statement->VarName);
  } else {
    TextAppend(&Text, Statement->RequestElement);
  }
  *Request = TextTake(&Text);
  return *Request == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// BlockToConfig of Request over a buffer storage's working bytes.
EFI_STATUS ResponseOfRequest(FB_STORAGE *Storage, const CHAR16 *Request, CHAR16 **Response) {
  *Response = nullptr;
  if (Storage->EditBuffer == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_STRING Progress = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = ConfigRouting();
  EFI_STATUS Status = Routing->BlockToConfig(Routing, (EFI_STRING)Request, Storage->EditBuffer,
                                             Storage->Size, Response, &Progress);
  if (EFI_ERROR(Status)) {
    *Response = nullptr;
  }
  return Status;
}

// Asks Access for the blocks of Request (which it frees) and takes the
// answer, without its ALTCFG sections, into Storage's working and committed
// copies.
EFI_STATUS ExtractIntoStorage(EFI_HII_CONFIG_ACCESS_PROTOCOL *Access, CHAR16 *Request, FB_STORAGE *Storage) {
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  EFI_STATUS Status = Access->ExtractConfig(Access, Request, &Progress, &Results);
  FreePool(Request);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Results == nullptr) {
    return EFI_NOT_FOUND;
  }
  CutAltConfig(Results);
  Status = ApplyResponseToStorage(Storage, Results, TRUE);
  FreePool(Results);
  return Status;
}

// Whether a question of Form (other than a device question) uses Storage.
BOOLEAN FormUsesStorage(FB_FORM *Form, FB_STORAGE *Storage) {
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    if (Statement->Storage == Storage && Statement->DeviceConfigAccess == nullptr) {
      return TRUE;
    }
  }
  return FALSE;
}

// Loads the device questions of every form that use Storage.
EFI_STATUS LoadStorageDeviceQuestions(FB_FORM_SET *FormSet, FB_STORAGE *Storage) {
  if (!MayHaveDeviceQuestions(FormSet)) {
    return EFI_SUCCESS;
  }
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    for (FB_STATEMENT *Question = NextDeviceQuestion(Form, nullptr); Question != nullptr;
         Question = NextDeviceQuestion(Form, Question)) {
      if (Question->Storage != Storage) {
        continue;
      }
      EFI_STATUS Status = LoadDeviceQuestion(Form, Question, Storage);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  return EFI_SUCCESS;
}

// Reads the whole variable of an EFI-buffer storage into a pool block of
// *Size bytes (at least 1 allocated). EFI_NOT_FOUND when it does not exist;
// a variable that keeps growing between reads gives EFI_BUFFER_TOO_SMALL.
EFI_STATUS ReadWholeVariable(FB_STORAGE *Storage, UINT8 **Data, UINTN *Size, UINT32 *Attributes = nullptr) {
  *Data = nullptr;
  *Size = 0;
  if (Storage->Name == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Wanted = Storage->Size == 0 ? 1 : Storage->Size;
  EFI_STATUS Status = EFI_BUFFER_TOO_SMALL;
  for (UINTN Attempt = 0; Attempt < 4 && Status == EFI_BUFFER_TOO_SMALL; Attempt++) {
    UINT8 *Block = (UINT8 *)AllocateZeroPool(Wanted);
    if (Block == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN Got = Wanted;
    Status = gRT->GetVariable(Storage->Name, &Storage->Guid, Attributes, &Got, Block);
    if (!EFI_ERROR(Status)) {
      // Only what the firmware says it wrote, and never past the block.
      *Data = Block;
      *Size = FB_MIN(Got, Wanted);
      return EFI_SUCCESS;
    }
    FreePool(Block);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      if (Got <= Wanted) {
        return EFI_DEVICE_ERROR;
      }
      Wanted = Got;
    }
  }
  return Status;
}

// Fills an EFI-buffer storage from its variable. A missing variable keeps the
// defaults; a shorter one fills what it covers; a longer one gives its first
// Size bytes. The committed copy takes the result; a failed read leaves both.
EFI_STATUS LoadEfiBuffer(FB_STORAGE *Storage) {
  if (Storage->EditBuffer == nullptr || Storage->Buffer == nullptr) {
    return EFI_SUCCESS;
  }
  UINT8 *Data = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = ReadWholeVariable(Storage, &Data, &Size);
  if (Status != EFI_NOT_FOUND && EFI_ERROR(Status)) {
    return Status;
  }
  if (Data != nullptr) {
    CopyMem(Storage->EditBuffer, Data, FB_MIN(Size, (UINTN)Storage->Size));
    FreePool(Data);
  }
  CopyMem(Storage->Buffer, Storage->EditBuffer, Storage->Size);
  return EFI_SUCCESS;
}

// Marks in Scope (Size bytes) the bytes of Storage that questions of Form use.
VOID MarkFormBytes(FB_FORM *Form, FB_STORAGE *Storage, UINT8 *Scope) {
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    if (Statement->Storage == Storage && QuestionFitsStorage(Statement, Storage)) {
      SetMem(Scope + Statement->VarStoreInfo, Statement->ValueWidth, 1);
    }
  }
}

}  // namespace

EFI_STATUS SaveEfiBuffer(FB_FORM_SET *FormSet, FB_STORAGE *Storage, FB_FORM *Form) {
  if (FormSet == nullptr || Storage == nullptr || Storage->StorageType != FB_STORE_EFI_BUFFER) {
    return EFI_INVALID_PARAMETER;
  }
  if (Storage->EditBuffer == nullptr || Storage->Buffer == nullptr || Storage->Size == 0) {
    return EFI_SUCCESS;
  }
  UINTN Size = Storage->Size;
  // Changed[i] is 1 for a byte this save writes: one the user changed, and,
  // for a form's save, one of that form's questions.
  UINT8 *Changed = (UINT8 *)AllocateZeroPool(Size);
  if (Changed == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Form != nullptr) {
    MarkFormBytes(Form, Storage, Changed);
  } else {
    SetMem(Changed, Size, 1);
  }
  BOOLEAN Any = FALSE;
  for (UINTN Index = 0; Index < Size; Index++) {
    Changed[Index] = (Changed[Index] && Storage->EditBuffer[Index] != Storage->Buffer[Index]) ? 1 : 0;
    Any = Any || Changed[Index];
  }
  if (!Any) {
    FreePool(Changed);
    return EFI_SUCCESS;
  }
  // The variable is read again so that its bytes past Size (a firmware update
  // may have grown it) and bytes this browser did not change are kept as the
  // firmware holds them now.
  UINT8 *Current = nullptr;
  UINTN CurrentSize = 0;
  UINT32 CurrentAttributes = 0;
  EFI_STATUS Status = ReadWholeVariable(Storage, &Current, &CurrentSize, &CurrentAttributes);
  if (Status == EFI_NOT_FOUND) {
    Status = EFI_SUCCESS;
    CurrentAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  }
  // A write without any access attribute deletes the variable, so an opcode
  // that names none keeps the attributes the variable has.
  UINT32 Attributes = Storage->Attributes;
  if ((Attributes & (EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS)) == 0) {
    Attributes = CurrentAttributes;
  }
  UINT8 *Whole = nullptr;
  UINTN WholeSize = FB_MAX(Size, CurrentSize);
  if (!EFI_ERROR(Status)) {
    Whole = (UINT8 *)AllocateZeroPool(WholeSize);
    Status = Whole == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }
  if (!EFI_ERROR(Status)) {
    for (UINTN Index = 0; Index < WholeSize; Index++) {
      if (Index < Size && Changed[Index]) {
        Whole[Index] = Storage->EditBuffer[Index];
      } else if (Index < CurrentSize) {
        Whole[Index] = Current[Index];
      } else {
        Whole[Index] = Storage->Buffer[Index];
      }
    }
    Status = gRT->SetVariable(Storage->Name, &Storage->Guid, Attributes, WholeSize, Whole);
  }
  if (EFI_ERROR(Status)) {
    // The working copy stays as the user left it, for another try.
    ReportStorageError(FormSet, Storage, nullptr, Status, TRUE);
  } else {
    for (UINTN Index = 0; Index < Size; Index++) {
      if (Changed[Index]) {
        Storage->Buffer[Index] = Storage->EditBuffer[Index];
      }
    }
  }
  FreePool(Whole);
  FreePool(Current);
  FreePool(Changed);
  return Status;
}

BOOLEAN QuestionFitsStorage(const FB_STATEMENT *Statement, const FB_STORAGE *Storage) {
  if (Statement == nullptr || Storage == nullptr || Storage->EditBuffer == nullptr) {
    return FALSE;
  }
  return (UINT32)Statement->VarStoreInfo + Statement->ValueWidth <= Storage->Size;
}

EFI_STATUS LoadFormSetStorages(FB_FORM_SET *FormSet) {
  if (FormSet == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A variable's committed copy starts as the defaults: one that a failure
  // leaves unloaded then shows no change, so no save writes the defaults over
  // the variable.
  FB_FOR_EACH(FB_STORAGE, Storage, &FormSet->StorageList, StorageLink) {
    if (Storage->StorageType == FB_STORE_EFI_BUFFER && Storage->Buffer != nullptr &&
        Storage->EditBuffer != nullptr) {
      CopyMem(Storage->Buffer, Storage->EditBuffer, Storage->Size);
    }
  }
  // After a driver's storage failed, the others stay unloaded; variables do
  // not depend on the driver and are still read.
  EFI_STATUS Failed = EFI_SUCCESS;
  FB_FOR_EACH(FB_STORAGE, Storage, &FormSet->StorageList, StorageLink) {
    if (EFI_ERROR(Failed) && Storage->StorageType != FB_STORE_EFI_BUFFER) {
      continue;
    }
    EFI_STATUS Status = LoadStorage(FormSet, Storage);
    if (EFI_ERROR(Status)) {
      ReportStorageError(FormSet, Storage, nullptr, Status, FALSE);
      if (!EFI_ERROR(Failed)) {
        Failed = Status;
      }
    }
  }
  if (EFI_ERROR(Failed)) {
    return Failed;
  }
  RefreshFormSetValues(FormSet);
  return EFI_SUCCESS;
}

EFI_STATUS LoadStorage(FB_FORM_SET *FormSet, FB_STORAGE *Storage) {
  if (FormSet == nullptr || Storage == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Storage->StorageType == FB_STORE_EFI_VARIABLE) {
    return EFI_SUCCESS;
  }
  if (Storage->StorageType == FB_STORE_EFI_BUFFER) {
    return LoadEfiBuffer(Storage);
  }
  CHAR16 *Request = nullptr;
  EFI_STATUS Status = BuildStorageRequest(FormSet, Storage, &Request, FALSE);
  if (Status == EFI_NOT_READY) {
    return Status;
  }
  if (Status == EFI_NOT_FOUND) {
    // No question of the form set's own driver uses the storage; those of
    // device drivers still take their blocks, or a save would send them the
    // defaults in place of their settings.
    return LoadStorageDeviceQuestions(FormSet, Storage);
  }
  if (EFI_ERROR(Status)) {
    FreePool(Request);
    return EFI_SUCCESS;
  }
  if (FormSet->ConfigAccess == nullptr) {
    FreePool(Request);
    return EFI_INVALID_PARAMETER;
  }
  Status = ExtractIntoStorage(FormSet->ConfigAccess, Request, Storage);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return LoadStorageDeviceQuestions(FormSet, Storage);
}

EFI_STATUS LoadDeviceQuestion(FB_FORM *Form, FB_STATEMENT *Statement, FB_STORAGE *Storage) {
  if (Form == nullptr || Statement == nullptr || Storage == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access = AccessOf(Form->FormSet, Statement);
  if (Access == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A UEFI variable is read whole, not through the device's driver.
  if (Storage->StorageType == FB_STORE_EFI_VARIABLE || Storage->StorageType == FB_STORE_EFI_BUFFER) {
    return EFI_SUCCESS;
  }
  CHAR16 *Request = nullptr;
  EFI_STATUS Status = DeviceQuestionRequest(Statement, Storage, &Request);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return ExtractIntoStorage(Access, Request, Storage);
}

VOID RefreshFormSetValues(FB_FORM_SET *FormSet) {
  if (FormSet == nullptr) {
    return;
  }
  UINT32 Count = 0;
  FB_STATEMENT *Table = StatementTable(FormSet, &Count);
  if (Table != nullptr) {
    // The parse bound every question to a storage of this form set, so
    // without a buffer storage no question has bytes to take.
    BOOLEAN AnyBuffer = FALSE;
    FB_FOR_EACH(FB_STORAGE, Storage, &FormSet->StorageList, StorageLink) {
      AnyBuffer = AnyBuffer || IsBufferStorage(Storage);
    }
    for (UINT32 Index = 0; AnyBuffer && Index < Count; Index++) {
      FB_STATEMENT *Statement = &Table[Index];
      if (Statement->Signature == FB_STATEMENT_SIGNATURE && IsBufferStorage(Statement->Storage)) {
        RefreshQuestionFromStorage(Statement, Statement->Storage);
      }
    }
    return;
  }
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
      if (IsBufferStorage(Statement->Storage)) {
        RefreshQuestionFromStorage(Statement, Statement->Storage);
      }
    }
  }
}

VOID RefreshQuestionFromStorage(FB_STATEMENT *Statement, FB_STORAGE *Storage) {
  if (!IsBufferStorage(Storage) || !QuestionFitsStorage(Statement, Storage)) {
    return;
  }
  const UINT8 *Source = Storage->EditBuffer + Statement->VarStoreInfo;
  UINTN Width = Statement->ValueWidth;
  if (Statement->ValueBuffer != nullptr) {
    // The question's own buffers hold ValueBufferSize bytes.
    Width = FB_MIN(Width, (UINTN)Statement->ValueBufferSize);
    CopyMem(Statement->ValueBuffer, Source, Width);
    if (Statement->EditBuffer != nullptr) {
      CopyMem(Statement->EditBuffer, Statement->ValueBuffer, Width);
    }
    return;
  }
  Width = FB_MIN(Width, (UINTN)FB_VALUE_BYTES);
  CopyMem(ValueBytes(&Statement->Value), Source, Width);
  CopyMem(ValueBytes(&Statement->EditValue), ValueBytes(&Statement->Value), Width);
}

VOID ReportStorageError(FB_FORM_SET *FormSet, const FB_STORAGE *Storage, const CHAR16 *Name, EFI_STATUS Status,
                        BOOLEAN Save) {
  FB_DISPLAY_ENGINE_PROTOCOL *Engine = gBrowserPrivate->DisplayEngine;
  if (Name == nullptr && Storage != nullptr) {
    Name = Storage->Name;
  }
  BOOLEAN Variable = Storage != nullptr && (Storage->StorageType == FB_STORE_EFI_VARIABLE ||
                                            Storage->StorageType == FB_STORE_EFI_BUFFER);
  CHAR16 *Lines[3] = {};
  UINTN Count = Status == EFI_NOT_FOUND && Storage != nullptr ? 3 : 2;
  for (UINTN Index = 0; Index < Count; Index++) {
    Lines[Index] = (CHAR16 *)AllocateZeroPool(REPORT_BUFFER_SIZE);
  }
  if (Lines[0] != nullptr && Lines[1] != nullptr && (Count == 2 || Lines[2] != nullptr) && Engine != nullptr &&
      FormSet != nullptr) {
    BufferPrint(Lines[0], REPORT_BUFFER_SIZE, u"Formset %g", &FormSet->FormSetGuid);
    const CHAR16 *Verb = Save ? u"save" : u"load";
    if (Name != nullptr) {
      BufferPrint(Lines[1], REPORT_BUFFER_SIZE, u"Failed to %s storage: %s. Status: %r.", Verb, Name, Status);
    } else if (Storage != nullptr) {
      // A name/value storage, or a variable store declared without a name.
      BufferPrint(Lines[1], REPORT_BUFFER_SIZE, u"Failed to %s storage: GUID %g (no name). Status: %r.", Verb,
                  &Storage->Guid, Status);
    } else {
      BufferPrint(Lines[1], REPORT_BUFFER_SIZE, u"Failed to %s storage. Status: %r.", Verb, Status);
    }
    if (Count == 3 && Variable) {
      BufferPrint(Lines[2], REPORT_BUFFER_SIZE, u"Not found: the UEFI variable %s of GUID %g.",
                  Name != nullptr ? Name : u"(no name)", &Storage->Guid);
    } else if (Count == 3) {
      BufferPrint(Lines[2], REPORT_BUFFER_SIZE, u"Not found: the driver holds no settings for storage GUID %g%s%s.",
                  &Storage->Guid, Name != nullptr ? u" name " : u"", Name != nullptr ? Name : u"");
    }
    Engine->MessagePopup((CHAR16 *)u"Warning", FB_POPUP_STYLE_WARNING, Count, Lines);
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    FreePool(Lines[Index]);
  }
}

EFI_STATUS RouteResponse(FB_FORM_SET *FormSet, EFI_HII_CONFIG_ACCESS_PROTOCOL *Access,
                         FB_STORAGE *Storage, CHAR16 *Response) {
  if (Access == nullptr || Response == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STRING Progress = nullptr;
  EFI_STATUS Status = Access->RouteConfig(Access, Response, &Progress);
  if (EFI_ERROR(Status)) {
    ReportStorageError(FormSet, Storage, nullptr, Status, TRUE);
    return Status;
  }
  if (Progress == nullptr) {
    return EFI_SUCCESS;
  }
  if (*Progress == 0) {
    return Status;
  }
  ReportStorageError(FormSet, Storage, nullptr, EFI_DEVICE_ERROR, TRUE);
  return EFI_DEVICE_ERROR;
}

FB_STATEMENT *NextDeviceQuestion(FB_FORM *Form, FB_STATEMENT *Statement) {
  if (Form == nullptr) {
    return nullptr;
  }
  FB_LIST_LINK *Link = Statement == nullptr ? Form->StatementList.Next : Statement->StatementLink.Next;
  for (; Link != nullptr; Link = Link->Next) {
    FB_STATEMENT *Each = FB_RECORD(Link, FB_STATEMENT, StatementLink);
    if (Each->DeviceConfigAccess != nullptr) {
      return Each;
    }
  }
  return nullptr;
}

EFI_STATUS SubmitDeviceQuestion(FB_FORM *Form, FB_STATEMENT *Statement) {
  EFI_STATUS Status = ValidateQuestion(Form, Statement, FB_CHECK_NO_SUBMIT);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FB_STORAGE *Storage = Statement->Storage;
  if (Storage == nullptr || Storage->StorageType == FB_STORE_EFI_VARIABLE ||
      Storage->StorageType == FB_STORE_EFI_BUFFER) {
    return EFI_SUCCESS;
  }
  CHAR16 *Response = nullptr;
  if (Storage->StorageType == FB_STORE_NAME_VALUE) {
    // A name/value item travels as its own &name=value pair.
    CHAR16 *Value = nullptr;
    if (Statement->VarName == nullptr) {
      return EFI_NOT_FOUND;
    }
    Status = GetNameValue(Storage, Statement->VarName, &Value);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    FB_TEXT Text = {};
    TextAppend(&Text, Storage->ConfigHdr);
    TextAppend(&Text, u"&");
    TextAppend(&Text, Statement->VarName);
    TextAppend(&Text, u"=");
    TextAppend(&Text, Value);
    FreePool(Value);
    Response = TextTake(&Text);
    if (Response == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  } else {
    CHAR16 *Request = nullptr;
    Status = DeviceQuestionRequest(Statement, Storage, &Request);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = ResponseOfRequest(Storage, Request, &Response);
    FreePool(Request);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  Status = RouteResponse(Form->FormSet, Statement->DeviceConfigAccess, Storage, Response);
  FreePool(Response);
  return Status;
}

EFI_STATUS SubmitFormSet(FB_FORM_SET *FormSet) {
  if (FormSet == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Whether everything pending reached its home, so no form holds unsaved
  // edits any more.
  BOOLEAN AllSaved = TRUE;
  // A variable is written whole, so a failing no-submit check anywhere in the
  // form set keeps every variable of it from being saved; checked once.
  INTN VariablesRefused = -1;
  FB_FOR_EACH(FB_STORAGE, Storage, &FormSet->StorageList, StorageLink) {
    if (Storage->StorageType == FB_STORE_EFI_BUFFER) {
      if (VariablesRefused < 0) {
        VariablesRefused = 0;
        FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
          if (EFI_ERROR(CheckNoSubmit(Form))) {
            VariablesRefused = 1;
            break;
          }
        }
      }
      if (VariablesRefused == 1 || EFI_ERROR(SaveEfiBuffer(FormSet, Storage, nullptr))) {
        AllSaved = FALSE;
      }
      continue;
    }
    CHAR16 *Response = nullptr;
    EFI_STATUS Built = BuildStorageResponse(FormSet, Storage, &Response, TRUE);
    if (EFI_ERROR(Built)) {
      // The other failures are expected (nothing to save, a no-submit
      // condition, an EFI-variable storage); a storage that cannot be named
      // loses the user's changes, which the user is told.
      if (Built == EFI_NOT_READY) {
        ReportStorageError(FormSet, Storage, nullptr, Built, TRUE);
      }
      if (Built != EFI_NOT_FOUND && Storage->StorageType != FB_STORE_EFI_VARIABLE) {
        AllSaved = FALSE;
      }
      FreePool(Response);
      continue;
    }
    if (EFI_ERROR(RouteResponse(FormSet, FormSet->ConfigAccess, Storage, Response))) {
      AllSaved = FALSE;
    }
    FreePool(Response);
  }
  if (EFI_ERROR(SavePendingDefaults(FormSet, nullptr))) {
    AllSaved = FALSE;
  }
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    if (EFI_ERROR(CheckNoSubmit(Form))) {
      AllSaved = FALSE;
      continue;
    }
    for (FB_STATEMENT *Question = NextDeviceQuestion(Form, nullptr); Question != nullptr;
         Question = NextDeviceQuestion(Form, Question)) {
      EFI_STATUS Status = SubmitDeviceQuestion(Form, Question);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  if (AllSaved) {
    FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
      Form->Modified = 0;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS SubmitAllFormSets(VOID) {
  EFI_STATUS Status = EFI_SUCCESS;
  FB_FOR_EACH(FB_FORM_SET, FormSet, &gBrowserPrivate->FormSetCache, CacheLink) {
    Status = SubmitFormSet(FormSet);
  }
  return Status;
}

EFI_STATUS SubmitForm(FB_FORM *Form) {
  if (Form == nullptr || Form->FormSet == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = CheckNoSubmit(Form);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FB_FORM_SET *FormSet = Form->FormSet;
  FB_FOR_EACH(FB_STORAGE, Storage, &FormSet->StorageList, StorageLink) {
    CHAR16 *Response = nullptr;
    if (Storage->StorageType == FB_STORE_BUFFER) {
      FB_TEXT List = {};
      EFI_STATUS Ignored = EFI_SUCCESS;
      Status = CollectRequestElements(FormSet, Form, Storage, FALSE, &List, &Ignored);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (List.Length == 0) {
        TextFree(&List);
        continue;
      }
      if (Storage->ConfigHdr == nullptr) {
        TextFree(&List);
        ReportStorageError(FormSet, Storage, nullptr, EFI_NOT_READY, TRUE);
        return EFI_NOT_READY;
      }
      FB_TEXT Request = {};
      TextAppend(&Request, Storage->ConfigHdr);
      TextAppendN(&Request, List.Text, List.Length);
      TextFree(&List);
      CHAR16 *RequestText = TextTake(&Request);
      if (RequestText == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      Status = ResponseOfRequest(Storage, RequestText, &Response);
      FreePool(RequestText);
    } else if (Storage->StorageType == FB_STORE_EFI_BUFFER) {
      Status = SaveEfiBuffer(FormSet, Storage, Form);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      continue;
    } else if (Storage->StorageType == FB_STORE_NAME_VALUE) {
      if (!FormUsesStorage(Form, Storage)) {
        continue;
      }
      Status = BuildStorageResponse(FormSet, Storage, &Response, FALSE);
      if (Status == EFI_NOT_READY) {
        ReportStorageError(FormSet, Storage, nullptr, Status, TRUE);
      }
    } else {
      continue;
    }
    if (EFI_ERROR(Status)) {
      FreePool(Response);
      return Status;
    }
    Status = RouteResponse(FormSet, FormSet->ConfigAccess, Storage, Response);
    FreePool(Response);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  Status = SavePendingDefaults(FormSet, Form);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (FB_STATEMENT *Question = NextDeviceQuestion(Form, nullptr); Question != nullptr;
       Question = NextDeviceQuestion(Form, Question)) {
    Status = SubmitDeviceQuestion(Form, Question);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  Form->Modified = 0;
  return Status;
}

EFI_STATUS CheckAllNoSubmit(VOID) {
  FB_FOR_EACH(FB_FORM_SET, FormSet, &gBrowserPrivate->FormSetCache, CacheLink) {
    FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
      EFI_STATUS Status = CheckNoSubmit(Form);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  return EFI_SUCCESS;
}

BOOLEAN AnyFormModified(VOID) {
  FB_FOR_EACH(FB_FORM_SET, FormSet, &gBrowserPrivate->FormSetCache, CacheLink) {
    FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
      if (Form->Modified) {
        return TRUE;
      }
    }
  }
  return FALSE;
}
