// The sample platform's question callbacks (see callbacks.h).
#include "samples/callbacks.h"

#include "platform/fb.h"
#include "platform/lib.h"

namespace corvane::samples {

namespace {

// Answers just one call, the temperature read on RETRIEVE. All others get EFI_UNSUPPORTED, which
// SampleQuestionCallback hands back unchanged.
EFI_STATUS MainCallback(EFI_HII_HANDLE, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                        EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *) {
  if (Id == kQTemperature && Action == EFI_BROWSER_ACTION_RETRIEVE && Value != nullptr) {
    // A sensor that follows the clock, so a refresh shows a new reading.
    EFI_TIME Now{};
    // Returns before Value is written, so a failed clock read leaves it as it was.
    if (gRT->GetTime(&Now, nullptr) != EFI_SUCCESS) return EFI_DEVICE_ERROR;
    // The reading moves one step every two seconds and stays within 40 to 49: at 1 minute 30
    // seconds, 90 / 2 % 10 is 5, giving 45.
    Value->u8 = (UINT8)(40 + (Now.Minute * 60 + Now.Second) / 2 % 10);
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS AdvancedCallback(EFI_HII_HANDLE, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                            EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *) {
  // Checked once here because both CHANGING branches below dereference Value.
  if (Value == nullptr) return EFI_UNSUPPORTED;
  if (Action == EFI_BROWSER_ACTION_CHANGING && Id == kQCores) {
    // Odd counts above 1 are refused: 1 and 4 pass, 3 is denied.
    return Value->u8 > 1 && Value->u8 % 2 != 0 ? EFI_ACCESS_DENIED : EFI_SUCCESS;
  }
  if (Action == EFI_BROWSER_ACTION_CHANGING && Id == kQFanDuty) {
    // Rounds to the nearest ten by integer division and returns the result through Value: 44
    // becomes 40, 45 becomes 50.
    Value->u8 = (UINT8)((Value->u8 + 5) / 10 * 10);
    return EFI_SUCCESS;
  }
  // The values were already checked or rounded on CHANGING, so CHANGED only acknowledges them.
  if (Action == EFI_BROWSER_ACTION_CHANGED && (Id == kQCores || Id == kQFanDuty)) return EFI_SUCCESS;
  return EFI_UNSUPPORTED;
}

EFI_STATUS SecurityCallback(EFI_HII_HANDLE HiiHandle, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                            EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *) {
  if (Id != kQPassword || Action != EFI_BROWSER_ACTION_CHANGED || Value == nullptr) return EFI_UNSUPPORTED;
  CHAR16 Name[] = u"AdminPassword";
  EFI_GUID Guid = SAMPLE_SECURITY_STORE_GUID;
  // String id 0 means there is no text to fetch. Setting a variable with size 0 deletes it, so the
  // password is removed.
  if (Value->string == 0) {
    gRT->SetVariable(Name, &Guid, SAMPLE_VARIABLE_ATTRIBUTES, 0, nullptr);
    return EFI_SUCCESS;
  }
  EFI_GUID StringGuid = EFI_HII_STRING_PROTOCOL_GUID;
  EFI_HII_STRING_PROTOCOL *Strings = nullptr;
  if (gBS->LocateProtocol(&StringGuid, nullptr, (VOID **)&Strings) != EFI_SUCCESS) return EFI_NOT_READY;
  CHAR16 Text[32] = {};
  // GetString counts in bytes: 64 here, or 31 characters and the terminator. A longer string fails
  // the call, and the stored password stays unchanged.
  UINTN Size = sizeof Text;
  EFI_STATUS Status = Strings->GetString(Strings, "en-US", HiiHandle, Value->string, Text, &Size, nullptr);
  if (Status != EFI_SUCCESS) return Status;
  // Guarantees that StrLen below stops inside the array.
  Text[31] = 0;
  // Stored without a terminator, so five characters take 10 bytes and a reader must go by the
  // variable's size.
  return gRT->SetVariable(Name, &Guid, SAMPLE_VARIABLE_ATTRIBUTES, StrLen(Text) * sizeof(CHAR16), Text);
}

EFI_STATUS ExitCallback(EFI_HII_HANDLE, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                        EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *Request) {
  // Accepted for any question id and before Request is checked, since nothing is written to it at
  // this stage.
  if (Action == EFI_BROWSER_ACTION_CHANGING) return EFI_SUCCESS;
  if (Action != EFI_BROWSER_ACTION_CHANGED || Request == nullptr) return EFI_UNSUPPORTED;
  // Nothing is saved or discarded here; the chosen request is handed back through Request for the
  // caller to carry out.
  switch (Id) {
    case kQSaveExit: *Request = EFI_BROWSER_ACTION_REQUEST_SUBMIT; break;
    case kQDiscardExit: *Request = EFI_BROWSER_ACTION_REQUEST_EXIT; break;
    case kQSave: *Request = 0xC003; break;
    case kQDiscard: *Request = FB_REQUEST_LOAD_PREVIOUS; break;
    case kQDefaults: *Request = FB_REQUEST_DEFAULTS_STANDARD; break;
    case kQMfgDefaults: *Request = 0xE002; break;
    default: return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

}  // namespace

// Form set 2 has no case because none of its questions needs a callback answer, so it gets
// EFI_UNSUPPORTED like an unknown number.
EFI_STATUS SampleQuestionCallback(UINTN FormSet, EFI_HII_HANDLE HiiHandle,
                                  EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                                  UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                  EFI_BROWSER_ACTION_REQUEST *Request) {
  switch (FormSet) {
    case 0:
      return MainCallback(HiiHandle, Action, QuestionId, Type, Value, Request);
    case 1:
      return AdvancedCallback(HiiHandle, Action, QuestionId, Type, Value, Request);
    case 3:
      return SecurityCallback(HiiHandle, Action, QuestionId, Type, Value, Request);
    case 4:
      return ExitCallback(HiiHandle, Action, QuestionId, Type, Value, Request);
    default:
      return EFI_UNSUPPORTED;
  }
}

}  // namespace corvane::samples
