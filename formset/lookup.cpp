// Finding a form of a parsed form set.
#include "formset/formset.h"

FB_FORM *LookupForm(FB_FORM_SET *FormSet, UINT16 FormId) {
  if (FormSet == nullptr) {
    return nullptr;
  }
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    if (FormId == 0 || Form->FormId == FormId) {
      return Form;
    }
  }
  return nullptr;
}
