// One question's value: reading it from its home (a storage, a UEFI variable,
// the clock, an expression or the driver's RETRIEVE callback), storing it back,
// and checking its conditions.
#include "storage/internal.h"

#include "expression/expression.h"
#include "platform/ifr.h"
#include "browser/browser.h"
#include "strings/strings.h"

namespace {

// Besides the zero GUID, this is the GUID that lets a buffer storage other than a UEFI variable be
// shared between form sets; ShareStorageValue tests for both.
const EFI_GUID kSharedStorageGuid = {0xE947FCF9, 0xDD01, 0x4965, {0xB8, 0x08, 0x32, 0xA7, 0xB6, 0x81, 0x56, 0x57}};

BOOLEAN IsClockQuestion(const FB_STATEMENT *Statement) {
  return Statement->OpCode == EFI_IFR_DATE_OP || Statement->OpCode == EFI_IFR_TIME_OP;
}

// Keeps just the bits that choose between the current time, the wakeup time and neither. With
// neither, the date or time is a plain value held by the question, and the clock is left alone.
UINT8 ClockFlags(const FB_STATEMENT *Statement) { return (UINT8)(Statement->Flags & EFI_QF_DATE_STORAGE); }

// Where the question's own bytes are: its buffer, or the value bytes of Value.
UINT8 *OwnBytes(FB_STATEMENT *Statement, UINTN *Capacity) {
  // Capacity is in bytes. ValueWidth can exceed it, so callers compare the two or clamp through
  // OwnWidth before they copy. The pointer leads into the statement's own data and must not be
  // freed.
  if (Statement->ValueBuffer != nullptr) {
    *Capacity = Statement->ValueBufferSize;
    return Statement->ValueBuffer;
  }
  *Capacity = FB_VALUE_BYTES;
  return ValueBytes(&Statement->Value);
}

// ValueWidth bounded by what the question's own buffers hold.
UINTN OwnWidth(FB_STATEMENT *Statement) {
  UINTN Capacity = 0;
  OwnBytes(Statement, &Capacity);
  // A width of 40 with a 32-byte buffer gives 32. Copies between ValueBuffer and EditBuffer use
  // this width as well, so EditBuffer has to be at least as large as ValueBuffer.
  return FB_MIN((UINTN)Statement->ValueWidth, Capacity);
}

// Copies the question's value into its working copy.
VOID CopyToWorking(FB_STATEMENT *Statement) {
  // A question with a buffer keeps its data there, and the bytes inside Value are not copied.
  // Without a buffer just the value bytes move, and the type in EditValue stays as it was.
  if (Statement->ValueBuffer != nullptr) {
    if (Statement->EditBuffer != nullptr) {
      CopyMem(Statement->EditBuffer, Statement->ValueBuffer, OwnWidth(Statement));
    }
  } else {
    CopyMem(ValueBytes(&Statement->EditValue), ValueBytes(&Statement->Value), FB_VALUE_BYTES);
  }
}

// Sets the value and its working copy together, so that they start out equal. The result's type is
// not taken over: its bytes are read under the type the question already has.
VOID TakeResultBytes(FB_STATEMENT *Statement, const FB_EXPRESSION *Expression) {
  CopyMem(ValueBytes(&Statement->Value), ValueBytes(&Expression->Result), FB_VALUE_BYTES);
  CopyMem(ValueBytes(&Statement->EditValue), ValueBytes(&Expression->Result), FB_VALUE_BYTES);
}

// Any flag other than QF_DATE_STORAGE_TIME reads the wakeup time, so callers first turn away
// questions whose flags name neither clock. GetWakeupTime requires the two booleans; their values
// are not used.
EFI_STATUS ReadClock(const FB_STATEMENT *Statement, EFI_TIME *Time) {
  ZeroMem(Time, sizeof(*Time));
  if (ClockFlags(Statement) == QF_DATE_STORAGE_TIME) {
    return gRT->GetTime(Time, nullptr);
  }
  BOOLEAN Enabled = FALSE;
  BOOLEAN Pending = FALSE;
  return gRT->GetWakeupTime(&Enabled, &Pending, Time);
}

// Packs the clock fields in the byte order of an IFR date or time value. The date 2024-03-09
// becomes E8 07 03 09, the year taking two bytes with the low one first.
VOID ClockToValue(FB_STATEMENT *Statement, const EFI_TIME *Time) {
  UINT8 *Bytes = ValueBytes(&Statement->Value);
  if (Statement->OpCode == EFI_IFR_DATE_OP) {
    WriteUnaligned16(Bytes, Time->Year);
    Bytes[2] = Time->Month;
    Bytes[3] = Time->Day;
  } else {
    Bytes[0] = Time->Hour;
    Bytes[1] = Time->Minute;
    Bytes[2] = Time->Second;
  }
}

// Overwrites the date fields or the time fields and leaves the rest of Time alone, so the caller
// must fill Time from the clock beforehand.
VOID ValueToClock(FB_STATEMENT *Statement, EFI_TIME *Time) {
  const UINT8 *Bytes = ValueBytes(&Statement->Value);
  if (Statement->OpCode == EFI_IFR_DATE_OP) {
    Time->Year = ReadUnaligned16(Bytes);
    Time->Month = Bytes[2];
    Time->Day = Bytes[3];
  } else {
    Time->Hour = Bytes[0];
    Time->Minute = Bytes[1];
    Time->Second = Bytes[2];
  }
}

FB_SELECTION *LiveSelection(VOID) { return gBrowserPrivate->Selection; }

VOID MarkRefresh(VOID) {
  FB_SELECTION *Selection = LiveSelection();
  // A selection already set to go to another form keeps that action; replacing it with a refresh
  // would lose the jump.
  if (Selection != nullptr && Selection->Action != FB_SEL_GOTO) {
    Selection->Action = FB_SEL_REFRESH;
  }
}

// The text of a string question in its own bytes, as a terminated pool copy
// read only within those bytes.
CHAR16 *OwnText(FB_STATEMENT *Statement) {
  UINTN Capacity = 0;
  const CHAR16 *Text = (const CHAR16 *)OwnBytes(Statement, &Capacity);
  // The stored bytes may lack a terminator, so the search stops at the capacity: 8 bytes give at
  // most 4 characters, copied into room for 5. The zeroed pool supplies the terminator. The caller
  // frees the copy and must expect null when memory runs out.
  UINTN Length = StrnLenS(Text, Capacity / sizeof(CHAR16));
  CHAR16 *Copy = (CHAR16 *)AllocateZeroPool((Length + 1) * sizeof(CHAR16));
  if (Copy != nullptr) {
    CopyMem(Copy, Text, Length * sizeof(CHAR16));
  }
  return Copy;
}

// Loads the question from its storage's working data, so edits other questions have made there but
// not saved are seen. When it returns an error, the question's bytes are still the old ones.
EFI_STATUS ReadStorage(FB_STATEMENT *Statement) {
  FB_STORAGE *Storage = Statement->Storage;
  UINTN Capacity = 0;
  UINT8 *Destination = OwnBytes(Statement, &Capacity);
  if (IsBufferStorage(Storage)) {
    // The copy takes ValueWidth bytes unclamped, so both ends are checked first: the range inside
    // the storage and the room in the question. A misfit is an error here, not a shortened value.
    if (!QuestionFitsStorage(Statement, Storage) || Statement->ValueWidth > Capacity) {
      return EFI_BAD_BUFFER_SIZE;
    }
    CopyMem(Destination, Storage->EditBuffer + Statement->VarStoreInfo, Statement->ValueWidth);
    CopyToWorking(Statement);
    return EFI_SUCCESS;
  }
  // The item's text is read in place: the same text GetNameValue would copy.
  FB_NAME_VALUE *Item = FindNameItem(Storage, Statement->VarName);
  // A question without a VarName ends here too, since FindNameItem returns null for a null name.
  if (Item == nullptr) {
    return EFI_NOT_FOUND;
  }
  const CHAR16 *Text = Item->EditValue == nullptr ? u"" : Item->EditValue;
  if (Statement->Value.Type == EFI_IFR_TYPE_STRING) {
    // The driver's text is cut to the question's buffer, terminator included.
    UINTN Room = Capacity / sizeof(CHAR16);
    // A 10-byte buffer has room for 5 characters, so at most 4 are copied before the terminator.
    // With room for none, Room - 1 would wrap round to a huge length.
    if (Room > 0) {
      UINTN Length = FB_MIN(StrLen(Text), Room - 1);
      CopyMem(Destination, Text, Length * sizeof(CHAR16));
      ((CHAR16 *)Destination)[Length] = 0;
    }
  } else {
    UINTN Count = OwnWidth(Statement);
    HexTextToBytes(Destination, &Count, Text, nullptr);
  }
  CopyToWorking(Statement);
  return EFI_SUCCESS;
}

// Writes from the question's value, not from its working copy, so SetQuestionValue has to commit
// the edit first. For a buffer storage this changes EditBuffer in memory and saves nothing.
EFI_STATUS WriteStorage(FB_STATEMENT *Statement) {
  FB_STORAGE *Storage = Statement->Storage;
  UINTN Capacity = 0;
  UINT8 *Source = OwnBytes(Statement, &Capacity);
  if (IsBufferStorage(Storage)) {
    if (!QuestionFitsStorage(Statement, Storage) || Statement->ValueWidth > Capacity) {
      return EFI_BAD_BUFFER_SIZE;
    }
    CopyMem(Storage->EditBuffer + Statement->VarStoreInfo, Source, Statement->ValueWidth);
    return EFI_SUCCESS;
  }
  // The value hex of a plain value fits a local buffer; a string or a wider
  // buffer takes pool memory.
  CHAR16 Local[2 * FB_VALUE_BYTES + 1];
  CHAR16 *Text = nullptr;
  if (Statement->Value.Type == EFI_IFR_TYPE_STRING) {
    Text = OwnText(Statement);
  } else {
    UINTN Width = OwnWidth(Statement);
    // Counted in characters: two hex digits for each byte and a terminator, so 4 bytes need 9.
    UINTN Size = 2 * Width + 1;
    Text = Size <= FB_ARRAY_SIZE(Local) ? Local : (CHAR16 *)AllocateZeroPool(Size * sizeof(CHAR16));
    if (Text != nullptr) {
      BytesToHexText(Text, &Size, Source, Width);
    }
  }
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A missing name becomes a status rather than an early return, so that pool text is still
  // released below.
  EFI_STATUS Status = Statement->VarName == nullptr ? EFI_NOT_FOUND
                                                    : SetNameValue(Storage, Statement->VarName, Text, FALSE);
  if (Text != Local) {
    FreePool(Text);
  }
  return Status;
}

// Reads a per-question EFI variable into the question's own bytes. A missing
// or larger variable leaves them as they were.
VOID ReadQuestionVariable(FB_STATEMENT *Statement) {
  UINTN Capacity = 0;
  UINT8 *Destination = OwnBytes(Statement, &Capacity);
  // Size tells GetVariable how much room there is; a larger variable makes it fail without filling
  // the buffer. A shorter one replaces just the leading bytes, and those after it keep their
  // earlier contents.
  UINTN Size = OwnWidth(Statement);
  if (Statement->VarName != nullptr) {
    gRT->GetVariable(Statement->VarName, &Statement->Storage->Guid, nullptr, &Size, Destination);
  }
}

// Writes a per-question EFI variable from the question's own bytes.
EFI_STATUS WriteQuestionVariable(FB_STATEMENT *Statement) {
  if (Statement->VarName == nullptr) {
    return EFI_NOT_FOUND;
  }
  UINTN Capacity = 0;
  UINT8 *Source = OwnBytes(Statement, &Capacity);
  EFI_STATUS Status = gRT->SetVariable(Statement->VarName, &Statement->Storage->Guid,
                                       Statement->Storage->Attributes, OwnWidth(Statement), Source);
  // The mark is cleared only once the variable is written. After a failure the default stays
  // pending, so GetQuestionValue does not read the old variable over it and SavePendingDefaults
  // can try again.
  if (!EFI_ERROR(Status)) {
    Statement->PendingDefault = 0;
  }
  return Status;
}

// Whether storing a value puts it into a working copy that waits for a save,
// rather than writing its home at once.
BOOLEAN KeepsWorkingCopy(const FB_STORAGE *Storage) {
  return Storage != nullptr && Storage->StorageType != FB_STORE_EFI_VARIABLE;
}

}  // namespace

// Tries the sources in a fixed order and stops at the first that applies: the value expression,
// the read expression, the clock or the held value when there is no storage, the question's own
// EFI variable, and last the storage followed by the RETRIEVE callback. The value and its working
// copy are set together on these paths.
EFI_STATUS GetQuestionValue(FB_FORM *Form, FB_STATEMENT *Statement, BOOLEAN SkipStorage) {
  if (Form == nullptr || Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Statements without a question id hold no value to read. Returning success lets LoadFormValues
  // pass over them in a form's statement list.
  if (Statement->QuestionId == 0) {
    return EFI_SUCCESS;
  }
  if (Statement->ValueExpr != nullptr) {
    EFI_STATUS Status = EvaluateExpression(Form, Statement->ValueExpr, FALSE);
    if (!EFI_ERROR(Status)) {
      TakeResultBytes(Statement, Statement->ValueExpr);
    }
    return Status;
  }
  // Unlike the value expression, a read expression that fails or gives a result of an unsuitable
  // type is not an error: the question is then read from its usual home.
  if (Statement->ReadExpr != nullptr && Form->IsStandardForm == 1) {
    EFI_STATUS Status = EvaluateExpression(Form, Statement->ReadExpr, FALSE);
    if (!EFI_ERROR(Status) && Statement->ReadExpr->Result.Type < EFI_IFR_TYPE_OTHER) {
      TakeResultBytes(Statement, Statement->ReadExpr);
      return EFI_SUCCESS;
    }
  }
  FB_STORAGE *Storage = Statement->Storage;
  if (Storage == nullptr) {
    if (IsClockQuestion(Statement)) {
      UINT8 Flags = ClockFlags(Statement);
      // With neither clock selected, the value and the working copy are both left as they are.
      if (Flags != QF_DATE_STORAGE_TIME && Flags != QF_DATE_STORAGE_WAKEUP) {
        return EFI_SUCCESS;
      }
      EFI_TIME Time;
      EFI_STATUS Status = ReadClock(Statement, &Time);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      ClockToValue(Statement, &Time);
    }
    CopyMem(ValueBytes(&Statement->EditValue), ValueBytes(&Statement->Value), FB_VALUE_BYTES);
    return EFI_SUCCESS;
  }
  if (Storage->StorageType == FB_STORE_EFI_VARIABLE) {
    // A default taken on request stays until it is saved or discarded.
    if (!Statement->PendingDefault) {
      ReadQuestionVariable(Statement);
    }
    // Runs for a pending default as well, so the working copy shows the default and not an earlier
    // edit.
    CopyToWorking(Statement);
    return EFI_SUCCESS;
  }
  // SkipStorage leaves out the storage read but not the callback, which then receives the value
  // the question already holds.
  if (!SkipStorage) {
    EFI_STATUS Status = ReadStorage(Statement);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // The callback has to come after the read: it is handed the value just loaded, and its answer
  // replaces that value.
  EFI_STATUS Status = RetrieveQuestionValue(Form, Statement);
  // RetrieveQuestionValue gives EFI_UNSUPPORTED for a question without the callback flag, which is
  // no failure here.
  return Status == EFI_UNSUPPORTED ? EFI_SUCCESS : Status;
}

EFI_STATUS LoadFormValues(FB_FORM *Form) {
  if (Form == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_NAME_INDEX Index;
  // The scope covers the name/value storages of the form set, so each is hashed at most once for
  // the whole loop, provided memory allows.
  NameIndexBegin(&Index, Form->FormSet, nullptr);
  EFI_STATUS Status = EFI_SUCCESS;
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    Status = GetQuestionValue(Form, Statement, FALSE);
    if (EFI_ERROR(Status)) {
      // Leaves the loop rather than the function. Index lives on this stack frame and is linked
      // into the active scopes, so returning without NameIndexEnd would leave later lookups
      // following a dead pointer. Statements after the failing one are not read.
      break;
    }
  }
  NameIndexEnd(&Index);
  // A warning status from the last statement is turned into plain success.
  return EFI_ERROR(Status) ? Status : EFI_SUCCESS;
}

// Commits the working copy as the question's value and then stores it in its home. SkipStorage
// stops before a storage or variable is written, but a clock question still sets the clock.
EFI_STATUS SetQuestionValue(FB_FORM *Form, FB_STATEMENT *Statement, BOOLEAN SkipStorage) {
  if (Form == nullptr || Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Statement->QuestionId == 0 || Statement->ValueExpr != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // Evaluated before the question is touched, so that a failure leaves its value, its storage and
  // the form's Modified flag alone. Only the status is used here, not the result.
  if (Statement->WriteExpr != nullptr && Form->IsStandardForm == 1) {
    Status = EvaluateExpression(Form, Statement->WriteExpr, FALSE);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // Every store into a working copy is an edit that a save must still write,
  // or leaving would lose it without a warning.
  BOOLEAN Loaded = Form->FormSet != nullptr && Form->FormSet->Loaded;
  // The flag is assigned, not just raised: while the form set is still loading it becomes 0, so
  // values stored during loading do not count as edits. A variable written at once adds no edit,
  // but with SkipStorage it does, because its home is then out of date.
  Form->Modified =
      ((Form->Modified || SkipStorage || KeepsWorkingCopy(Statement->Storage)) && Loaded) ? 1 : 0;

  // Must precede the stores below, which all take their bytes from the value and not from the
  // working copy.
  CopyMem(ValueBytes(&Statement->Value), ValueBytes(&Statement->EditValue), FB_VALUE_BYTES);
  if (Statement->ValueBuffer != nullptr && Statement->EditBuffer != nullptr) {
    CopyMem(Statement->ValueBuffer, Statement->EditBuffer, OwnWidth(Statement));
  }

  FB_STORAGE *Storage = Statement->Storage;
  if (Storage == nullptr) {
    if (IsClockQuestion(Statement)) {
      UINT8 Flags = ClockFlags(Statement);
      if (Flags != QF_DATE_STORAGE_TIME && Flags != QF_DATE_STORAGE_WAKEUP) {
        return EFI_SUCCESS;
      }
      EFI_TIME Time;
      // SetTime and SetWakeupTime take a complete time, while the question holds half of one.
      // Reading first means that setting the date to 2024-03-09 keeps the hour, minute and second.
      Status = ReadClock(Statement, &Time);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      ValueToClock(Statement, &Time);
      // Passing TRUE also switches the wakeup alarm on, not just its time.
      return Flags == QF_DATE_STORAGE_TIME ? gRT->SetTime(&Time) : gRT->SetWakeupTime(TRUE, &Time);
    }
    if (Statement->OpCode == EFI_IFR_STRING_OP && LiveSelection() != nullptr) {
      // Set directly, so unlike MarkRefresh this also replaces an FB_SEL_GOTO action.
      LiveSelection()->Action = FB_SEL_REFRESH;
    }
    return Status;
  }
  if (!SkipStorage) {
    if (Storage->StorageType == FB_STORE_EFI_VARIABLE) {
      return WriteQuestionVariable(Statement);
    }
    EFI_STATUS Written = WriteStorage(Statement);
    // For a buffer storage, a successful write keeps the status left by the write expression. For
    // a name/value storage the write's own status is returned, warnings included.
    if (Storage->StorageType == FB_STORE_NAME_VALUE || EFI_ERROR(Written)) {
      Status = Written;
    }
  }
  // Also reached when the storage write failed or was skipped.
  MarkRefresh();
  return Status;
}

// A narrower commit than SetQuestionValue: it evaluates no expression, leaves the form's Modified
// flag alone and writes neither variables nor name/value items. RetrieveQuestionValue uses it to
// take in the driver's answer.
EFI_STATUS CommitEditValue(FB_STATEMENT *Statement) {
  if (Statement == nullptr || Statement->QuestionId == 0) {
    return EFI_SUCCESS;
  }
  CopyMem(ValueBytes(&Statement->Value), ValueBytes(&Statement->EditValue), FB_VALUE_BYTES);
  if (Statement->ValueBuffer != nullptr && Statement->EditBuffer != nullptr) {
    CopyMem(Statement->ValueBuffer, Statement->EditBuffer, OwnWidth(Statement));
  }
  FB_STORAGE *Storage = Statement->Storage;
  // A string stops at the question's own buffers; other types are copied on into the storage's
  // working buffer, so that questions reading the same bytes agree.
  if (IsBufferStorage(Storage) && Statement->Value.Type != EFI_IFR_TYPE_STRING) {
    UINTN Capacity = 0;
    UINT8 *Source = OwnBytes(Statement, &Capacity);
    if (!QuestionFitsStorage(Statement, Storage) || Statement->ValueWidth > Capacity) {
      return EFI_BAD_BUFFER_SIZE;
    }
    CopyMem(Storage->EditBuffer + Statement->VarStoreInfo, Source, Statement->ValueWidth);
  }
  return EFI_SUCCESS;
}

// Offers the current value to the driver and takes back what it leaves there. A string travels as
// a string id, so its text is registered before the call and fetched again afterwards.
EFI_STATUS RetrieveQuestionValue(FB_FORM *Form, FB_STATEMENT *Statement) {
  if (Form == nullptr || Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((Statement->HeaderFlags & EFI_IFR_FLAG_CALLBACK) == 0) {
    return EFI_UNSUPPORTED;
  }
  // The driver is not called for a password; the value already loaded stands.
  if (Statement->OpCode == EFI_IFR_PASSWORD_OP) {
    return EFI_SUCCESS;
  }
  // The driver writes into this copy, so when the callback fails the question keeps the value it
  // had.
  FB_VALUE *Copy = (FB_VALUE *)AllocateCopyPool(sizeof(FB_VALUE), &Statement->Value);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_HII_HANDLE Handle = Form->FormSet == nullptr ? nullptr : Form->FormSet->HiiHandle;
  BOOLEAN IsString = Copy->Type == EFI_IFR_TYPE_STRING;
  EFI_STRING_ID SentId = 0;
  if (IsString) {
    CHAR16 *Text = OwnText(Statement);
    SentId = Text == nullptr ? 0 : NewBrowserString(Text, Handle);
    FreePool(Text);
    // Replaces the leading bytes of the copy with the id, which is what the callback expects for a
    // string. It is 0 when the text could not be copied.
    WriteUnaligned16(ValueBytes(Copy), SentId);
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_STATUS Status = CallQuestionCallback(LiveSelection(), Form, Statement, EFI_BROWSER_ACTION_RETRIEVE,
                                           Copy->Type, (EFI_IFR_TYPE_VALUE *)ValueBytes(Copy), &Request);
  if (IsString) {
    EFI_STRING_ID ReturnedId = ReadUnaligned16(ValueBytes(Copy));
    // The same id coming back means the driver chose no other string, and 0 names none; in both
    // cases the text in the question's buffers stays.
    if (!EFI_ERROR(Status) && ReturnedId != 0 && ReturnedId != SentId) {
      // The driver named another string: its text becomes the question's
      // value, cut to the question's buffer.
      CHAR16 *Text = GetBrowserString(ReturnedId, Handle);
      if (Text != nullptr && Statement->EditBuffer != nullptr) {
        UINTN Room = Statement->ValueBufferSize / sizeof(CHAR16);
        if (Room > 0) {
          UINTN Length = FB_MIN(StrLen(Text), Room - 1);
          // Clearing the whole buffer supplies the terminator and removes the tail of a longer
          // earlier text. The new text goes into the working buffer because CommitEditValue below
          // copies it from there into ValueBuffer.
          ZeroMem(Statement->EditBuffer, Statement->ValueBufferSize);
          CopyMem(Statement->EditBuffer, Text, Length * sizeof(CHAR16));
        }
      }
      FreePool(Text);
    }
    // Only the string made for the call is emptied, never one the driver owns.
    if (SentId != 0) {
      BlankBrowserString(SentId, Handle);
    }
  }
  if (!EFI_ERROR(Status)) {
    // An exit request turns success into EFI_ABORTED, which stops LoadFormValues. The driver's
    // value is still committed, as the test around this was made before the status changed.
    if (Request == EFI_BROWSER_ACTION_REQUEST_EXIT) {
      Status = EFI_ABORTED;
    }
    CopyMem(&Statement->EditValue, Copy, sizeof(FB_VALUE));
    CommitEditValue(Statement);
  }
  FreePool(Copy);
  return Status;
}

EFI_STATUS RevertEditValue(FB_STATEMENT *Statement) {
  if (Statement == nullptr) {
    return EFI_SUCCESS;
  }
  // ReadQuestionVariable uses the storage's GUID, hence the test for a storage. The mark is
  // dropped before the working copy is rebuilt, so the default is no longer written by
  // SavePendingDefaults.
  if (Statement->PendingDefault && Statement->Storage != nullptr) {
    // Discarding drops a default not yet saved: the variable holds the value.
    Statement->PendingDefault = 0;
    ReadQuestionVariable(Statement);
    CopyToWorking(Statement);
  }
  // Copies the whole value, type included, where CopyToWorking moves just the bytes.
  CopyMem(&Statement->EditValue, &Statement->Value, sizeof(FB_VALUE));
  if (Statement->ValueBuffer != nullptr && Statement->EditBuffer != nullptr) {
    CopyMem(Statement->EditBuffer, Statement->ValueBuffer, OwnWidth(Statement));
  }
  return EFI_SUCCESS;
}

// With Evaluate FALSE the result of the last evaluation is used again. A question counts as
// enabled when the expression is missing, fails or gives something other than a boolean.
BOOLEAN IsQuestionDisabled(FB_FORM *Form, FB_STATEMENT *Statement, BOOLEAN Evaluate) {
  if (Statement == nullptr || Statement->DisableExpr == nullptr) {
    return FALSE;
  }
  if (Evaluate && EFI_ERROR(EvaluateExpression(Form, Statement->DisableExpr, FALSE))) {
    return FALSE;
  }
  const FB_VALUE *Result = &Statement->DisableExpr->Result;
  return Result->Type == EFI_IFR_TYPE_BOOLEAN && ValueBytes(Result)[0] != 0;
}

// Runs the conditions of one kind in list order and stops at the first that fails or holds.
// EFI_NOT_READY means a condition held and the value is refused; other errors come from the
// arguments or the evaluation.
EFI_STATUS ValidateQuestion(FB_FORM *Form, FB_STATEMENT *Statement, UINT8 CheckKind) {
  if (Form == nullptr || Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_LIST_HEAD *List = nullptr;
  if (CheckKind == FB_CHECK_INCONSISTENT) {
    List = &Statement->InconsistentList;
  } else if (CheckKind == FB_CHECK_NO_SUBMIT) {
    List = &Statement->NoSubmitList;
  } else {
    return EFI_UNSUPPORTED;
  }
  FB_FOR_EACH(FB_EXPRESSION, Expression, List, ExprLink) {
    EFI_STATUS Status = EvaluateExpression(Form, Expression, TRUE);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    // These expressions describe the bad case, so zero means the value passes this one.
    if (ValueBytes(&Expression->Result)[0] == 0) {
      continue;
    }
    // A condition without a message refuses the value silently.
    if (Expression->Error == 0) {
      return EFI_NOT_READY;
    }
    EFI_HII_HANDLE Handle = Form->FormSet == nullptr ? nullptr : Form->FormSet->HiiHandle;
    CHAR16 *Error = GetBrowserString(Expression->Error, Handle);
    CHAR16 *Continue = GetBrowserString(FB_STR_CONTINUE, gBrowserPrivate->BrowserHiiHandle);
    FB_DISPLAY_ENGINE_PROTOCOL *Engine = gBrowserPrivate->DisplayEngine;
    // The dialog needs both texts and a display engine. Without them the message is skipped, but
    // the value is refused all the same.
    if (Error != nullptr && Continue != nullptr && Engine != nullptr) {
      CHAR16 *Lines[1] = {Error};
      CHAR16 *Buttons[1] = {Continue};
      Engine->Dialog(MessageTitle, 1, Lines, nullptr, FB_DIALOG_STYLE_WARNING, 1, 0, Buttons);
    }
    // Lines and Buttons point at these texts, so they are freed only after the dialog returns.
    FreePool(Error);
    FreePool(Continue);
    return EFI_NOT_READY;
  }
  return EFI_SUCCESS;
}

EFI_STATUS CheckNoSubmit(FB_FORM *Form) {
  if (Form == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    // ValidateQuestion would accept an empty list anyway; this just saves the call.
    if (ListIsEmpty(&Statement->NoSubmitList)) {
      continue;
    }
    EFI_STATUS Status = ValidateQuestion(Form, Statement, FB_CHECK_NO_SUBMIT);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// Copies the question's bytes into the matching storage of the cached form sets, at the same
// offset, and refreshes each form set it changed. The form set named by TargetFormSetGuid is left
// out.
EFI_STATUS ShareStorageValue(FB_STATEMENT *Statement) {
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_STORAGE *Storage = Statement->Storage;
  if (!IsBufferStorage(Storage)) {
    return EFI_UNSUPPORTED;
  }
  // Form sets that name the same UEFI variable show the same bytes.
  BOOLEAN Variable = Storage->StorageType == FB_STORE_EFI_BUFFER;
  // A storage that is not a UEFI variable has no variable name to match on, so it is shared only
  // under the shared GUID or the zero GUID.
  if (!Variable && !CompareGuid(&Storage->Guid, &kSharedStorageGuid) && !IsZeroGuid(&Storage->Guid)) {
    return EFI_UNSUPPORTED;
  }
  UINTN Capacity = 0;
  UINT8 *Source = OwnBytes(Statement, &Capacity);
  // The source side is the same for each copy and is checked once. The target side is checked per
  // storage below, because matching storages may differ in size.
  if (Statement->ValueWidth > Capacity) {
    return EFI_BAD_BUFFER_SIZE;
  }
  FB_FOR_EACH(FB_FORM_SET, FormSet, &gBrowserPrivate->FormSetCache, CacheLink) {
    if (CompareGuid(&FormSet->FormSetGuid, &Statement->TargetFormSetGuid)) {
      continue;
    }
    FB_FOR_EACH(FB_STORAGE, Other, &FormSet->StorageList, StorageLink) {
      if (Other->StorageType != Storage->StorageType || !CompareGuid(&Other->Guid, &Storage->Guid)) {
        continue;
      }
      if (Variable && (Other->Name == nullptr || Storage->Name == nullptr ||
                       StrCmp(Other->Name, Storage->Name) != 0)) {
        continue;
      }
      // The question's own variable already holds the value.
      if (QuestionFitsStorage(Statement, Other) && !(Variable && Other == Storage)) {
        CopyMem(Other->EditBuffer + Statement->VarStoreInfo, Source, Statement->ValueWidth);
        RefreshFormSetValues(FormSet);
      }
      // Only the first matching storage of a form set is considered, even when the question does
      // not fit it.
      break;
    }
  }
  return EFI_SUCCESS;
}

// Writes the defaults still waiting in one form, or in all forms of the set when Form is null.
EFI_STATUS SavePendingDefaults(FB_FORM_SET *FormSet, FB_FORM *Form) {
  if (FormSet == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  FB_FOR_EACH(FB_FORM, Each, &FormSet->FormList, FormLink) {
    if (Form != nullptr && Each != Form) {
      continue;
    }
    FB_FOR_EACH(FB_STATEMENT, Statement, &Each->StatementList, StatementLink) {
      if (!Statement->PendingDefault || Statement->Storage == nullptr) {
        continue;
      }
      EFI_STATUS Status = WriteQuestionVariable(Statement);
      if (EFI_ERROR(Status)) {
        ReportStorageError(FormSet, Statement->Storage, Statement->VarName, Status, TRUE);
        // Going on after a failure gives the remaining defaults their chance. The last failure is
        // the one returned, and a default that failed stays pending.
        Result = Status;
      }
    }
  }
  return Result;
}
