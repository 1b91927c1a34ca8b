// The form-set error popup. The display-engine binding that draws it is not
// part of the driver yet; until it is, each call is kept in gLastFormSetError
// so that the parser's failures can be observed.
#include "driver/formset_error.h"

FB_FORMSET_ERROR_RECORD gLastFormSetError;

VOID ShowFormSetError(struct FB_FORM_SET *FormSet, struct FB_FORM *Form, const CHAR16 *Message,
                      EFI_STATUS Status) {
  gLastFormSetError.Calls++;
  gLastFormSetError.FormSet = FormSet;
  gLastFormSetError.Form = Form;
  gLastFormSetError.Status = Status;
  UINTN Length = 0;
  if (Message != nullptr) {
    Length = StrnLenS(Message, FB_FORMSET_ERROR_MESSAGE_LENGTH - 1);
    CopyMem(gLastFormSetError.Message, Message, Length * sizeof(CHAR16));
  }
  gLastFormSetError.Message[Length] = 0;
}
