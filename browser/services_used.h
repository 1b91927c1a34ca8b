// Form-set loading and storage operations the engine calls, declared here
// until their own folders publish them.
#pragma once

#include "driver/private.h"
#include "formset/formset.h"

EFI_STATUS OpenFormSet(EFI_HII_HANDLE Handle, EFI_GUID *FormSetGuid, FB_FORM_SET **FormSet,
                       BOOLEAN Link);
EFI_STATUS ReopenFormSet(FB_FORM_SET **FormSet, FB_SELECTION *Selection, BOOLEAN Link);
EFI_STATUS ReopenAllFormSets(FB_SELECTION *Selection);
EFI_STATUS AttachFormSetToMenu(FB_FORM_SET *FormSet);
BOOLEAN LookupCachedFormSet(EFI_HII_HANDLE Handle, const EFI_GUID *FormSetGuid,
                            FB_FORM_SET **FormSet);
FB_FORM_SET *LookupFormSetByGuid(const EFI_GUID *FormSetGuid);
EFI_STATUS DropFormSetsOfHandle(EFI_HII_HANDLE Handle);

EFI_STATUS GetQuestionValue(FB_FORM *Form, FB_STATEMENT *Statement, BOOLEAN SkipStorage);
EFI_STATUS LoadFormValues(FB_FORM *Form);
EFI_STATUS SetQuestionValue(FB_FORM *Form, FB_STATEMENT *Statement, BOOLEAN SkipStorage);
EFI_STATUS RevertEditValue(FB_STATEMENT *Statement);
BOOLEAN IsQuestionDisabled(FB_FORM *Form, FB_STATEMENT *Statement, BOOLEAN Evaluate);
EFI_STATUS ValidateQuestion(FB_FORM *Form, FB_STATEMENT *Statement, UINT8 CheckKind);
EFI_STATUS ShareStorageValue(FB_STATEMENT *Statement);
EFI_STATUS SubmitAllFormSets(VOID);
EFI_STATUS SubmitForm(FB_FORM *Form);
BOOLEAN AnyFormModified(VOID);
EFI_STATUS LoadAllDefaults(UINT16 DefaultId);
EFI_STATUS ApplyResponseToStorage(FB_STORAGE *Storage, CHAR16 *Response, BOOLEAN Committed);
EFI_STATUS ParseConfigHdr(const CHAR16 *Text, EFI_GUID *Guid, CHAR16 **Name);
EFI_HII_HANDLE HiiHandleFromDevicePath(EFI_HII_DATABASE_PROTOCOL *HiiDatabase,
                                       EFI_DEVICE_PATH_PROTOCOL *DevicePath);
EFI_STATUS HexTextToBytes(UINT8 *Bytes, UINTN *Count, const CHAR16 *Text, UINTN *Digits);
