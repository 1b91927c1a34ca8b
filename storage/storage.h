// Storages: configuration strings exchanged with drivers, loading and saving
// storages, one question's value and its home, defaults, and BrowserCallback.
// The ConfigHdr, request-element and hex helpers are in config_string.h.
#pragma once

#include "driver/private.h"
#include "formset/model.h"
#include "storage/config_string.h"

// ---------------------------------------------------------------------------
// Configuration strings.

// The ConfigRequest of Storage: its ConfigHdr and the distinct request
// elements of the form set's questions on it (a buffer storage; an element
// whose text the list already holds is left out, as is a question that does
// not fit the storage or has its own device driver), or "&Name" of every item
// (a name/value storage). With Validate set, a form whose no-submit check fails
// is skipped and the status of the last form's check is returned with the
// request. EFI_NOT_FOUND with a null request when no question of a buffer
// storage takes part; EFI_NOT_READY with a null request for a storage that
// has no ConfigHdr (its driver handle has no device path) and would otherwise
// be asked for; EFI_INVALID_PARAMETER for an EFI-variable storage or null
// arguments; EFI_OUT_OF_RESOURCES.
EFI_STATUS BuildStorageRequest(FB_FORM_SET *FormSet, FB_STORAGE *Storage, CHAR16 **Request,
                               BOOLEAN Validate);

// The ConfigResp of Storage: BlockToConfig of its request over EditBuffer (a
// buffer storage), or its ConfigHdr and "&Name=EditValue" of every item (a
// name/value storage). The statuses of BuildStorageRequest and BlockToConfig.
EFI_STATUS BuildStorageResponse(FB_FORM_SET *FormSet, FB_STORAGE *Storage, CHAR16 **Response,
                                BOOLEAN Validate);

// Puts a ConfigResp into Storage's working copy (and the committed copy when
// Committed is set): ConfigToBlock for a buffer storage, a scan of its
// &name=value pairs, cut in place, for a name/value storage.
// EFI_INVALID_PARAMETER for an EFI-variable storage or null arguments.
EFI_STATUS ApplyResponseToStorage(FB_STORAGE *Storage, CHAR16 *Response, BOOLEAN Committed);

// Ends Text at its first "ALTCFG", so alternative configurations are ignored.
VOID CutAltConfig(CHAR16 *Text);

// A pool copy of the working text of the item Name of Storage, in *Value.
// EFI_NOT_FOUND (and *Value null) when no item has that name.
EFI_STATUS GetNameValue(FB_STORAGE *Storage, const CHAR16 *Name, CHAR16 **Value);

// Replaces the working text (and the committed one when Committed is set) of
// the item Name of Storage by a copy of Value. EFI_NOT_FOUND when no item has
// that name; EFI_OUT_OF_RESOURCES with the item unchanged.
EFI_STATUS SetNameValue(FB_STORAGE *Storage, const CHAR16 *Name, const CHAR16 *Value,
                        BOOLEAN Committed);

// Reads the GUID (and, when Name is not null, the decoded NAME) of a ConfigHdr.
// EFI_INVALID_PARAMETER for null arguments or a text of 43 characters or
// fewer; EFI_SUCCESS with nothing written when character 37 is not "&";
// EFI_OUT_OF_RESOURCES. *Name is a pool string the caller frees, or null.
EFI_STATUS ParseConfigHdr(const CHAR16 *Text, EFI_GUID *Guid, CHAR16 **Name);

// The package list whose driver handle carries exactly DevicePath, or null.
EFI_HII_HANDLE HiiHandleFromDevicePath(EFI_HII_DATABASE_PROTOCOL *HiiDatabase,
                                       EFI_DEVICE_PATH_PROTOCOL *DevicePath);

// *Target becomes a pool copy of Source (the old string is freed).
// EFI_OUT_OF_RESOURCES leaves *Target as it was.
EFI_STATUS ReplaceString(CHAR16 **Target, const CHAR16 *Source);
// Appends Source to *Target (a null *Target takes a copy of Source).
// EFI_OUT_OF_RESOURCES leaves *Target as it was.
EFI_STATUS AppendString(CHAR16 **Target, const CHAR16 *Source);

// ---------------------------------------------------------------------------
// Storage load and save.

// Loads every storage of FormSet from its driver, then refreshes the buffer-
// storage questions. A failing storage gives a "Warning" popup; the driver's
// storages after it stay unloaded (named EFI variables are still read), the
// questions are not refreshed, and the first failure's status is returned.
EFI_STATUS LoadFormSetStorages(FB_FORM_SET *FormSet);
// Fills Storage from the form set's driver, then its device questions from
// theirs. A storage no question uses is left alone (EFI_SUCCESS), and so is
// the form set's driver when only device questions use the storage.
// EFI_NOT_READY, with no request sent, for a storage without ConfigHdr;
// otherwise the driver's and the routing's statuses.
EFI_STATUS LoadStorage(FB_FORM_SET *FormSet, FB_STORAGE *Storage);
// EFI_NOT_READY, with no request sent, for a storage without ConfigHdr.
EFI_STATUS LoadDeviceQuestion(FB_FORM *Form, FB_STATEMENT *Statement, FB_STORAGE *Storage);
// Copies the storage bytes of every buffer-storage question into its value.
VOID RefreshFormSetValues(FB_FORM_SET *FormSet);
VOID RefreshQuestionFromStorage(FB_STATEMENT *Statement, FB_STORAGE *Storage);
// The "Warning" popup of a failed load (Save FALSE) or save (Save TRUE) of
// Storage, named by Name when given (a question's own variable), else by its
// own name, else by its GUID; a "not found" says what was missing.
VOID ReportStorageError(FB_FORM_SET *FormSet, const FB_STORAGE *Storage, const CHAR16 *Name, EFI_STATUS Status,
                        BOOLEAN Save);
// RouteConfig of Response through Access, reporting a failure or text the
// driver left unprocessed (EFI_DEVICE_ERROR).
EFI_STATUS RouteResponse(FB_FORM_SET *FormSet, EFI_HII_CONFIG_ACCESS_PROTOCOL *Access,
                         FB_STORAGE *Storage, CHAR16 *Response);
// The next statement of Form after Statement (the first for null) that has its
// own DeviceConfigAccess, or null.
FB_STATEMENT *NextDeviceQuestion(FB_FORM *Form, FB_STATEMENT *Statement);
EFI_STATUS SubmitDeviceQuestion(FB_FORM *Form, FB_STATEMENT *Statement);
// Saves every storage of FormSet, then its device questions. A storage
// without ConfigHdr is not sent: a "Warning" popup with EFI_NOT_READY, and the
// save goes on.
EFI_STATUS SubmitFormSet(FB_FORM_SET *FormSet);
EFI_STATUS SubmitAllFormSets(VOID);
// Saves the blocks and items of Form's own questions, then its device
// questions; stops at the first failure. A storage without ConfigHdr that the
// form uses: a "Warning" popup and EFI_NOT_READY.
EFI_STATUS SubmitForm(FB_FORM *Form);
BOOLEAN AnyFormModified(VOID);
// Writes the variable of an EFI-buffer storage when bytes of its working copy
// differ from the committed copy: every byte (Form null) or only those of
// Form's questions. The variable is read again first, so that bytes not
// changed here and bytes past Size stay as the firmware holds them; it is
// never cut. A failed write is reported as a failed save, leaves the working
// copy as it is and returns the status. EFI_INVALID_PARAMETER for another
// kind of storage.
EFI_STATUS SaveEfiBuffer(FB_FORM_SET *FormSet, FB_STORAGE *Storage, FB_FORM *Form);
// The no-submit checks of every form of every cached form set, in order; the
// first failure (after its popup) is returned, so a save can be refused as a
// whole before anything is written.
EFI_STATUS CheckAllNoSubmit(VOID);

// ---------------------------------------------------------------------------
// Question values.

// TRUE when Statement's bytes lie within its buffer storage: VarStoreInfo +
// ValueWidth do not pass the storage's Size and the storage has its buffers.
BOOLEAN QuestionFitsStorage(const FB_STATEMENT *Statement, const FB_STORAGE *Storage);

// Reads Statement's value from its home into Value and EditValue.
// EFI_BAD_BUFFER_SIZE for a buffer-storage question that does not fit its
// storage (nothing read); otherwise as the home, expression or callback says.
EFI_STATUS GetQuestionValue(FB_FORM *Form, FB_STATEMENT *Statement, BOOLEAN SkipStorage);
EFI_STATUS LoadFormValues(FB_FORM *Form);
// Takes EditValue into Value and writes it to the home (not to a buffer or
// name/value storage when SkipStorage is set). EFI_BAD_BUFFER_SIZE for a
// buffer-storage question that does not fit its storage (nothing written).
EFI_STATUS SetQuestionValue(FB_FORM *Form, FB_STATEMENT *Statement, BOOLEAN SkipStorage);
EFI_STATUS CommitEditValue(FB_STATEMENT *Statement);
EFI_STATUS RetrieveQuestionValue(FB_FORM *Form, FB_STATEMENT *Statement);
EFI_STATUS RevertEditValue(FB_STATEMENT *Statement);
BOOLEAN IsQuestionDisabled(FB_FORM *Form, FB_STATEMENT *Statement, BOOLEAN Evaluate);
// CheckKind 0: inconsistent-if; 1: no-submit-if.
#define FB_CHECK_INCONSISTENT 0
#define FB_CHECK_NO_SUBMIT 1
EFI_STATUS ValidateQuestion(FB_FORM *Form, FB_STATEMENT *Statement, UINT8 CheckKind);
EFI_STATUS CheckNoSubmit(FB_FORM *Form);
EFI_STATUS ShareStorageValue(FB_STATEMENT *Statement);
// Writes the defaults that per-question EFI-variable questions of FormSet
// (of Form alone, when not null) took on request. A failed write is reported
// as a failed save and keeps the default pending; the last failure is
// returned.
EFI_STATUS SavePendingDefaults(FB_FORM_SET *FormSet, FB_FORM *Form);

// ---------------------------------------------------------------------------
// Defaults.

EFI_STATUS GetQuestionDefault(FB_FORM *Form, FB_STATEMENT *Statement, UINT16 DefaultId);
EFI_STATUS AskDriverDefault(FB_FORM *Form, FB_STATEMENT *Statement, UINT16 DefaultId);
EFI_STATUS LoadFormDefaults(FB_FORM *Form, UINT16 DefaultId);
EFI_STATUS LoadAllDefaults(UINT16 DefaultId);
// Also sets the evaluator's question-refresh hook to GetQuestionValue, since a
// form set being opened is the first that could need it.
EFI_STATUS ExtractFormSetDefaults(FB_FORM_SET *FormSet, UINT16 DefaultId);

// ---------------------------------------------------------------------------
// BrowserCallback. The interface member checks nothing more and calls this.
EFI_STATUS RunBrowserCallback(UINTN *ResultsDataSize, EFI_STRING ResultsData, BOOLEAN RetrieveData,
                              const EFI_GUID *VariableGuid, const CHAR16 *VariableName);
