// Interim body of the engine's question-callback route, so that the storage
// operations (RETRIEVE, driver defaults) can be linked and used before the
// browser engine is in. It checks the arguments, picks the driver interface
// and makes the call with the running action recorded, as the engine's
// version does; it does not save the selection around the call and does not
// act on the request the driver answers. The engine's CallQuestionCallback
// replaces this file.
#include "browser/browser.h"

EFI_STATUS CallQuestionCallback(FB_SELECTION *Selection, FB_FORM *Form, FB_STATEMENT *Statement,
                                EFI_BROWSER_ACTION Action, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                EFI_BROWSER_ACTION_REQUEST *Request) {
  if (Selection == nullptr || Form == nullptr || Statement == nullptr ||
      (Action < EFI_BROWSER_ACTION_DEFAULT_STANDARD && Action > EFI_BROWSER_ACTION_FORM_CLOSE)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Target = Statement->DeviceConfigAccess;
  if (Target == nullptr && Form->FormSet != nullptr) {
    Target = Form->FormSet->ConfigAccess;
  }
  if (Target == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (Statement->QuestionId == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Form->FormSet != nullptr) {
    Form->FormSet->ValuesStale = 0;
  }
  gBrowserPrivate->CallbackAction = Action;
  EFI_STATUS Status = Target->Callback(Target, Action, Statement->QuestionId, Type, Value, Request);
  gBrowserPrivate->CallbackAction = FB_NO_CALLBACK_ACTION;
  return Status;
}
