// Form sets: the model records (model.h), the IFR parser that builds them,
// the construction of each record from its opcode, and their release.
#pragma once

#include "formset/load.h"
#include "formset/model.h"

// ---------------------------------------------------------------------------
// Lookups.

// The first form of FormSet's FormList whose FormId is FormId; FormId 0 gives
// the first form. Null for an empty list or no match.
FB_FORM *LookupForm(FB_FORM_SET *FormSet, UINT16 FormId);

// ---------------------------------------------------------------------------
// Parsing.

// Opcode counts of a stream, as sized before a parse. The counts are 32-bit:
// a large form set holds well over 65535 opcodes of either class.
typedef struct {
  UINT32 StatementCount;  // statement-class opcodes
  UINT32 SubtitleCount;   // EFI_IFR_SUBTITLE_OP opcodes (each may need a blank line too)
  UINT32 ExprOpCount;     // expression-class opcodes
  // Statement records the stream can make: one per statement or question
  // opcode, two per SUBTITLE. The statement table is sized by this count,
  // since the other statement-class opcodes (END, options, defaults,
  // conditions, storages, ...) never take an entry.
  UINT32 StatementRecordCount;
  // Question opcodes and RULE opcodes, the most the question and rule
  // indexes are sized for.
  UINT32 QuestionCount;
  UINT32 RuleCount;
} FB_OPCODE_TALLY;

// Counts the opcodes of FormSet's IfrData up to IfrLength. The walk stops at
// the first opcode of length 0 or one that runs past IfrLength; the counts
// then cover the opcodes before it and the result is EFI_INVALID_PARAMETER.
// Otherwise EFI_SUCCESS (an empty stream counts nothing).
EFI_STATUS TallyOpcodes(const FB_FORM_SET *FormSet, FB_OPCODE_TALLY *Tally);

// TRUE for the opcodes that go into expressions rather than statements.
BOOLEAN OpcodeBelongsToExpression(UINT8 OpCode);

// Turns FormSet's IfrData into its record tree. The loader fills IfrData,
// IfrLength, FormSetGuid, HiiHandle, DriverHandle and ConfigAccess first.
// On success IfrLength ends just past the form set's own END. On failure the
// records made so far stay in the form set, consistently linked, for the
// caller to release with FreeFormSet; every failure except the three below
// also shows "Failed to parse OpCode: 0x%x" through ShowFormSetError.
// Statuses:
//   EFI_SUCCESS;
//   EFI_OUT_OF_RESOURCES  the statement or expression-opcode table, a record,
//                         or a parse stack that cannot grow;
//   EFI_INVALID_PARAMETER a FORM_SET with another GUID; an opcode of length 0
//                         or running past IfrLength, or too short for the
//                         fields it must carry; a statement, question, option,
//                         default or condition with nothing to attach to; a
//                         question naming no storage declared before it; a
//                         form-set-level DISABLE_IF that needs a form or does
//                         not give a boolean; and, without the message, a
//                         FORM_MAP with no method;
//   EFI_ACCESS_DENIED     an END with no open scope; without the message, an
//                         END of a MAP with no open expression and an END met
//                         while skipping with no open scope;
//   the status of a failed form-set-level DISABLE_IF evaluation.
EFI_STATUS ParseIfrFormSet(FB_FORM_SET *FormSet);

// Forgets the parse stacks without releasing them: called at driver entry,
// when a hosted firmware that owned their blocks may have been stopped since.
VOID ForgetParserState(VOID);
// Frees the parse stacks' blocks (the driver is being unloaded).
VOID ReleaseParserState(VOID);

// The value-key mode: switched by two GUID opcodes, kept from one parse to the
// next (a form set that leaves it on passes it on). Off at driver start.
extern BOOLEAN gValueKeyMode;

// ---------------------------------------------------------------------------
// Expressions the form set owns that no form or statement list holds: the
// form-level suppress conditions, the form-set-level disable conditions and
// the warning conditions of questions. They are kept in a header placed just
// ahead of StatementPool in the same pool block, so they need no field of the
// fixed form-set record and go with the form set.

// One slot of the question index: a question id and the pool entry of the
// first statement (in form and statement order) that has it.
typedef struct {
  UINT16 QuestionId;  // 0: an empty slot
  UINT16 Duplicated;  // 1: a later statement has the same id
  UINT32 Statement;   // index into StatementPool
} FB_QUESTION_SLOT;
static_assert(sizeof(FB_QUESTION_SLOT) == 8, "FB_QUESTION_SLOT size");

// One slot of the rule index: the first rule (in the form's expression
// order) of a form with a given rule id.
typedef struct {
  struct FB_FORM *Form;  // null: an empty slot
  FB_EXPRESSION *Rule;
} FB_RULE_SLOT;
static_assert(sizeof(FB_RULE_SLOT) == 16, "FB_RULE_SLOT size");

typedef struct {
  FB_LIST_HEAD LooseExprList;  // FB_EXPRESSION by ExprLink, in stream order
  UINT32 Capacity;             // FB_STATEMENT entries in the pool
  UINT32 QuestionMask;         // slots of QuestionSlots less one (a power of two less one)
  FB_QUESTION_SLOT *QuestionSlots;  // the question index, or null
  FB_RULE_SLOT *RuleSlots;          // the rule index, or null
  UINT32 RuleMask;                  // slots of RuleSlots less one
  UINT32 DeviceQuestions;           // statements bound to a device's configuration access
} FB_STATEMENT_POOL_HEADER;
static_assert(sizeof(FB_STATEMENT_POOL_HEADER) == 48, "FB_STATEMENT_POOL_HEADER size");
static_assert(offsetof(FB_STATEMENT_POOL_HEADER, QuestionSlots) == 24, "FB_STATEMENT_POOL_HEADER.QuestionSlots");
static_assert(offsetof(FB_STATEMENT_POOL_HEADER, RuleSlots) == 32, "FB_STATEMENT_POOL_HEADER.RuleSlots");
static_assert(offsetof(FB_STATEMENT_POOL_HEADER, DeviceQuestions) == 44, "FB_STATEMENT_POOL_HEADER.DeviceQuestions");

// The header of FormSet's StatementPool, or null when it has none.
// Inline, with the index lookups below: expressions look questions and rules
// up on nearly every op.
static inline FB_STATEMENT_POOL_HEADER *StatementPoolHeader(FB_FORM_SET *FormSet) {
  if (FormSet == nullptr || FormSet->StatementPool == nullptr) {
    return nullptr;
  }
  return (FB_STATEMENT_POOL_HEADER *)((UINT8 *)FormSet->StatementPool - sizeof(FB_STATEMENT_POOL_HEADER));
}

// FALSE only for a parsed form set none of whose statements was bound to a
// device's configuration access, so that the walks that look for such
// questions (once per storage) can be skipped for nearly every form set.
static inline BOOLEAN MayHaveDeviceQuestions(FB_FORM_SET *FormSet) {
  FB_STATEMENT_POOL_HEADER *Header = StatementPoolHeader(FormSet);
  return (Header == nullptr || Header->DeviceQuestions != 0) ? TRUE : FALSE;
}

// The statements of a parsed form set, in form and list order, are the
// taken entries of its statement table, in table order (the parse appends
// each entry it takes to the current form, and the lists do not change
// afterwards). Reading them by index lets the processor fetch many records
// at once, where following the lists waits for each record before it can
// ask for the next. Count gets the table's length (untaken entries have no
// signature); null, with Count 0, for a form set without a table, whose
// callers walk the lists.
static inline FB_STATEMENT *StatementTable(FB_FORM_SET *FormSet, UINT32 *Count) {
  FB_STATEMENT_POOL_HEADER *Header = StatementPoolHeader(FormSet);
  *Count = Header != nullptr ? Header->Capacity : 0;
  return Header != nullptr ? FormSet->StatementPool : nullptr;
}

// The question and rule indexes of a form set, filled while it is parsed
// (in stream order, which is the order of the forms and their lists) and
// handed to the form set's pool header when the parse succeeds, so that
// finding a question or a rule costs the same however many the form set
// holds. Without memory for them the form set simply has no index.
typedef struct {
  FB_QUESTION_SLOT *QuestionSlots;
  FB_RULE_SLOT *RuleSlots;
  UINT32 QuestionMask;
  UINT32 RuleMask;
} FB_FORM_INDEXES;

// Allocates empty indexes for up to Questions questions and Rules rules.
VOID StartFormSetIndexes(FB_FORM_INDEXES *Indexes, UINT32 Questions, UINT32 Rules);
// Records the question of pool entry Statement (none for id 0); an id met
// again is marked as held by more than one statement.
VOID IndexQuestion(FB_FORM_INDEXES *Indexes, UINT16 QuestionId, UINT32 Statement);
// Records Rule as Form's rule of its RuleId, unless Form has one already.
VOID IndexRule(FB_FORM_INDEXES *Indexes, FB_FORM *Form, FB_EXPRESSION *Rule);
// Hands the indexes to FormSet's pool header (or frees them when it has
// none or already has indexes); Indexes is empty afterwards.
VOID PublishFormSetIndexes(FB_FORM_SET *FormSet, FB_FORM_INDEXES *Indexes);
// Frees indexes that were never published.
VOID DropFormSetIndexes(FB_FORM_INDEXES *Indexes);

// The one statement of FormSet with QuestionId, or null when none has it;
// *Usable is FALSE (and the caller walks the lists) when the form set has no
// index or more than one statement has that id.
// Question ids are mostly consecutive and questions are made and read in
// id order, so an id below the slot count takes the slot of its own number:
// neighbours share cache lines, and filling or reading a large index streams
// through it instead of landing anywhere in it. The bits above the mask are
// spread by a multiplier, so ids that differ only there do not pile up.
static inline UINT32 QuestionHash(UINT16 QuestionId, UINT32 Mask) {
  // The same slot for an id within the mask, taken by a branch, so that a
  // lookup does not wait for the multiply.
  if (__builtin_expect(QuestionId <= Mask, 1)) {
    return QuestionId;
  }
  return ((UINT32)QuestionId + (((UINT32)QuestionId & ~Mask) * 0x9E3779B1U >> 16)) & Mask;
}

// The same for a caller that holds FormSet's pool header, which has a
// question index, and a question id other than 0.
static inline FB_STATEMENT *IndexedQuestionIn(FB_FORM_SET *FormSet, const FB_STATEMENT_POOL_HEADER *Header,
                                              UINT16 QuestionId, BOOLEAN *Usable) {
  *Usable = FALSE;
  const FB_QUESTION_SLOT *Index = Header->QuestionSlots;
  UINT32 At = QuestionHash(QuestionId, Header->QuestionMask);
  while (Index[At].QuestionId != 0) {
    if (Index[At].QuestionId == QuestionId) {
      if (Index[At].Duplicated != 0) {
        return nullptr;
      }
      *Usable = TRUE;
      return &FormSet->StatementPool[Index[At].Statement];
    }
    At = (At + 1) & Header->QuestionMask;
  }
  *Usable = TRUE;
  return nullptr;
}

static inline FB_STATEMENT *IndexedQuestion(FB_FORM_SET *FormSet, UINT16 QuestionId, BOOLEAN *Usable) {
  *Usable = FALSE;
  FB_STATEMENT_POOL_HEADER *Header = StatementPoolHeader(FormSet);
  if (Header == nullptr || Header->QuestionSlots == nullptr || QuestionId == 0) {
    return nullptr;
  }
  return IndexedQuestionIn(FormSet, Header, QuestionId, Usable);
}

// The first rule of Form with RuleId, or null when Form has none; *Usable is
// FALSE (and the caller walks Form's expressions) when Form's form set has no
// rule index.
// Form records are pool blocks; the low bits of their addresses say little.
static inline UINT32 RuleHash(const FB_FORM *Form, UINT8 RuleId) {
  UINT64 Key = ((UINT64)(UINTN)Form >> 4) * 257 + RuleId;
  return (UINT32)((Key * 0x9E3779B97F4A7C15ULL) >> 40);
}

// The same for a caller that holds the pool header of Form's form set,
// which has a rule index.
static inline FB_EXPRESSION *IndexedRuleIn(const FB_STATEMENT_POOL_HEADER *Header, const FB_FORM *Form,
                                           UINT8 RuleId) {
  const FB_RULE_SLOT *Index = Header->RuleSlots;
  UINT32 At = RuleHash(Form, RuleId) & Header->RuleMask;
  while (Index[At].Form != nullptr) {
    if (Index[At].Form == Form && Index[At].Rule->RuleId == RuleId) {
      return Index[At].Rule;
    }
    At = (At + 1) & Header->RuleMask;
  }
  return nullptr;
}

static inline FB_EXPRESSION *IndexedRule(FB_FORM *Form, UINT8 RuleId, BOOLEAN *Usable) {
  *Usable = FALSE;
  FB_STATEMENT_POOL_HEADER *Header = Form != nullptr ? StatementPoolHeader(Form->FormSet) : nullptr;
  if (Header == nullptr || Header->RuleSlots == nullptr) {
    return nullptr;
  }
  *Usable = TRUE;
  return IndexedRuleIn(Header, Form, RuleId);
}

// ---------------------------------------------------------------------------
// Record construction. OpCode points at an opcode already checked to lie
// within IfrData; each builder reads only the bytes its opcode holds.

// An empty expression ("FEXP", kind 0, empty OpList), or null when out of
// memory; owned by whoever links it.
FB_EXPRESSION *NewExpressionRecord(VOID);

// A new storage ("FFST", RecordLength 112, empty NameValueList) appended to
// FormSet's StorageList; null when out of memory.
FB_STORAGE *NewStorageRecord(FB_FORM_SET *FormSet);

// Fills Storage's ConfigHdr from its GUID, its name (buffer storages only)
// and FormSet's DriverHandle. EFI_SUCCESS, EFI_OUT_OF_RESOURCES or the
// builder's status.
EFI_STATUS MakeStorageConfigHdr(FB_FORM_SET *FormSet, FB_STORAGE *Storage);

// Binds Statement's DeviceConfigAccess to the configuration interface of the
// handle whose device path starts with the same hardware vendor node as the
// text of the VARSTORE_DEVICE opcode's string. EFI_SUCCESS; EFI_NOT_FOUND
// (no such text or handle); EFI_DEVICE_ERROR (the text names no hardware
// vendor node); EFI_NOT_READY (no text-to-path service); the statuses of the
// handle services.
EFI_STATUS BindDeviceConfigAccess(const UINT8 *OpCode, FB_FORM_SET *FormSet, FB_STATEMENT *Statement);

// Converts Text with the device-path-from-text service, located on first use
// and kept. EFI_INVALID_PARAMETER for a null DevicePath; EFI_NOT_READY when
// the service is not there; else EFI_SUCCESS with *DevicePath the converted
// path (null when the text converts to none), which the caller frees.
EFI_STATUS TextToDevicePath(const CHAR16 *Text, EFI_DEVICE_PATH_PROTOCOL **DevicePath);

// Forgets the kept text-to-path service without using it: called at driver
// entry, when it may belong to a hosted firmware that has been stopped since.
VOID ForgetDevicePathService(VOID);

// ---------------------------------------------------------------------------
// Release. Each function unlinks every member before releasing it; a form set
// in the driver's cache must be unlinked by the caller before FreeFormSet.

VOID FreeFormSet(FB_FORM_SET *FormSet);
VOID FreeForm(FB_FORM *Form);
VOID FreeStatementContents(FB_STATEMENT *Statement);
VOID FreeStorage(FB_STORAGE *Storage);
VOID FreeExpression(FB_EXPRESSION *Expression);
