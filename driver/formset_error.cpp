// The error popup naming a form set and a form.
#include "driver/binding.h"
#include "formset/model.h"
#include "print/print.h"
#include "strings/strings.h"

// Composes a popup from a form set's title, an optional form title and a message, and shows it
// through UtilityMessagePopup. All strings are pool memory released at one exit label, so a failed
// allocation or title lookup skips the popup silently.
#define FORMSET_ERROR_TITLE_SIZE 1024

VOID ShowFormSetError(struct FB_FORM_SET *FormSet, struct FB_FORM *Form, const CHAR16 *Message,
                      EFI_STATUS Status) {
  if (Message == nullptr) {
    Message = u"";
  }
  // The extra 256 bytes leave room for 128 characters of status text and terminator: a
  // 10-character message gets 276 bytes.
  UINTN MessageSize = StrLen(Message) * sizeof(CHAR16) + 256;
  CHAR16 *Title = (CHAR16 *)AllocateZeroPool(FORMSET_ERROR_TITLE_SIZE);
  CHAR16 *Text = (CHAR16 *)AllocateZeroPool(MessageSize);
  CHAR16 *FormSetTitle = nullptr;
  CHAR16 *FormTitle = nullptr;
  if (Title == nullptr || Text == nullptr || FormSet == nullptr) {
    goto Done;
  }
  FormSetTitle = GetBrowserString(FormSet->FormSetTitle, FormSet->HiiHandle);
  if (FormSetTitle == nullptr) {
    goto Done;
  }
  if (Form != nullptr) {
    FormTitle = GetBrowserString(Form->FormTitle, FormSet->HiiHandle);
    if (FormTitle == nullptr) {
      goto Done;
    }
    BufferPrint(Title, FORMSET_ERROR_TITLE_SIZE, u"%s FormSet, %s Form\n", FormSetTitle, FormTitle);
  } else {
    BufferPrint(Title, FORMSET_ERROR_TITLE_SIZE, u"%s FormSet\n", FormSetTitle);
  }
  if (Status != EFI_SUCCESS) {
    BufferPrint(Text, MessageSize, u"%s. Status: 0x%x.", Message, Status);
  } else {
    // This call counts characters, whereas BufferPrint takes bytes.
    StrCpyS(Text, MessageSize / sizeof(CHAR16), Message);
  }
  {
    // The block exists because a goto may not jump over an initialized variable into its scope.
    CHAR16 *Lines[1] = {Text};
    UtilityMessagePopup(Title, FB_POPUP_STYLE_ERROR, 1, Lines);
  }

Done:
  FreePool(FormSetTitle);
  FreePool(FormTitle);
  FreePool(Title);
  FreePool(Text);
}
