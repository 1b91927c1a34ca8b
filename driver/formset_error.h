// The error popup that names a form set (and a form): "Failed to parse
// OpCode: 0x%x", "Failed to initialize FormSet", "Requested action is not
// implemented.".
#pragma once

#include "platform/lib.h"

struct FB_FORM_SET;
struct FB_FORM;

// Shows Message with Status for FormSet and Form (or no form) through the
// bound display engine. Nothing is returned; a missing title means no popup.
VOID ShowFormSetError(struct FB_FORM_SET *FormSet, struct FB_FORM *Form, const CHAR16 *Message,
                      EFI_STATUS Status);
