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

// Until the display engine is bound to the driver, ShowFormSetError records
// its last call here, and this record is the place to observe it.
#define FB_FORMSET_ERROR_MESSAGE_LENGTH 256

typedef struct {
  UINTN Calls;                                        // calls since start
  struct FB_FORM_SET *FormSet;                        // of the last call
  struct FB_FORM *Form;                               // of the last call
  EFI_STATUS Status;                                  // of the last call
  CHAR16 Message[FB_FORMSET_ERROR_MESSAGE_LENGTH];    // last message, cut to fit
} FB_FORMSET_ERROR_RECORD;

extern FB_FORMSET_ERROR_RECORD gLastFormSetError;
