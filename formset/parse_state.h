// The state of one IFR walk, shared by the walk (parse.cpp) and the record
// builders (records.cpp, operands.cpp). Only formset/ includes this header.
#pragma once

#include "expression/expression.h"
#include "formset/formset.h"

// Kind of a warning condition's expression. It is kept with the form set and
// never evaluated, so no list of a form or statement ever holds one.
#define FB_EXPR_WARNING 9

// One storage of the form set being parsed, with the tail of its name/value
// list so that binding many questions to it stays linear.
typedef struct {
  FB_STORAGE *Storage;
  FB_LIST_LINK *NameValueTail;
} FB_STORAGE_SLOT;

typedef struct {
  FB_FORM_SET *FormSet;
  UINT32 DataLength;  // IfrLength at the start: the bytes of IfrData

  UINT8 OpCode;       // the opcode being handled; 0 before the first
  UINT32 NextOffset;  // where the opcode after it starts

  FB_FORM *Form;  // current form, or null
  FB_STATEMENT *Statement;
  FB_OPTION *Option;
  FB_QUESTION_DEFAULT *Default;

  // Open expression and where its next opcode record goes.
  FB_EXPRESSION *OpenExpr;
  FB_LIST_LINK *OpTail;
  BOOLEAN SingleOpcode;

  // Innermost open MAP: its list of entries, the list's tail, and the depth.
  FB_LIST_HEAD *MapList;
  FB_LIST_LINK *MapTail;
  UINTN MapDepth;

  BOOLEAN FormScope;
  BOOLEAN OptionScope;
  BOOLEAN DefaultScope;
  BOOLEAN SubtitleScope;
  BOOLEAN SkipMode;
  UINTN SkipDepth;

  // Slots: null when off.
  FB_EXPRESSION *OptionSuppress;
  FB_EXPRESSION *PendingFormSuppress;
  FB_EXPRESSION *SuppressSlot;
  FB_EXPRESSION *GrayOutSlot;
  FB_EXPRESSION *DisableSlot;

  // Table entries handed out and available.
  UINT32 StatementCount;
  UINT32 StatementCapacity;
  UINT32 ExprOpCount;
  UINT32 ExprOpCapacity;

  // Tails of the lists appended to, so that no append walks a list.
  FB_LIST_LINK *FormTail;          // FormSet->FormList
  FB_LIST_LINK *StorageTail;       // FormSet->StorageList
  FB_LIST_LINK *DefaultStoreTail;  // FormSet->DefaultStoreList
  FB_LIST_LINK *LooseTail;         // the pool header's LooseExprList
  FB_LIST_LINK *StatementTail;     // Form->StatementList
  FB_LIST_LINK *FormExprTail;      // Form->ExprList
  FB_LIST_LINK *OptionTail;        // Statement->OptionList
  FB_LIST_LINK *DefaultTail;       // Statement->DefaultList
  FB_LIST_LINK *InconsistentTail;  // Statement->InconsistentList
  FB_LIST_LINK *NoSubmitTail;      // Statement->NoSubmitList

  // Storages in stream order, for lookups by VarStoreId.
  FB_STORAGE_SLOT *Storages;
  UINT32 StorageCount;
  UINT32 StorageCapacity;
  UINT32 LastStorageSlot;  // slot found by the last lookup
  EFI_VARSTORE_ID LastStorageId;
  BOOLEAN LastStorageValid;
  // Question and rule indexes, handed to the form set when the parse succeeds.
  FB_FORM_INDEXES Indexes;
} FB_PARSE_STATE;

extern FB_PARSE_STATE gParse;

// Reads of an opcode's fields that give zero for bytes the opcode does not
// hold, so that no field is read past the opcode's own length.
UINT8 OpByte(const UINT8 *OpCode, UINTN Offset);
UINT16 OpUint16(const UINT8 *OpCode, UINTN Offset);
UINT32 OpUint32(const UINT8 *OpCode, UINTN Offset);
UINT64 OpUint64(const UINT8 *OpCode, UINTN Offset);
UINTN OpLength(const UINT8 *OpCode);

// The first storage with VarStoreId, or null; *Slot gets its slot index.
FB_STORAGE *FindStorageSlot(EFI_VARSTORE_ID VarStoreId, UINT32 *Slot);

// Makes the current statement; FB_STATEMENT or null when there is no form.
FB_STATEMENT *NewStatementRecord(const UINT8 *OpCode, FB_FORM_SET *FormSet, FB_FORM *Form);
// A statement with its question header and storage binding; null also when
// VarStoreId names no storage declared before the question.
FB_STATEMENT *NewQuestionRecord(const UINT8 *OpCode, FB_FORM_SET *FormSet, FB_FORM *Form);

// Record builders, one per statement-class opcode they serve. Each returns
// EFI_SUCCESS, or the status the parse fails with (through its message).
EFI_STATUS BuildStatementOpcode(const UINT8 *OpCode);  // TEXT, SUBTITLE, questions
EFI_STATUS BuildOption(const UINT8 *OpCode);
EFI_STATUS BuildDefault(const UINT8 *OpCode);
EFI_STATUS BuildDefaultStore(const UINT8 *OpCode);
EFI_STATUS BuildForm(const UINT8 *OpCode, FB_FORM **Form);
EFI_STATUS BuildStorage(const UINT8 *OpCode);
EFI_STATUS ReadFormSetOpcode(const UINT8 *OpCode);
VOID ReadGuidOpcode(const UINT8 *OpCode);
EFI_STATUS ReadRefreshOpcode(const UINT8 *OpCode);

// Fills an expression opcode record's operands from its opcode. EFI_SUCCESS;
// EFI_INVALID_PARAMETER for an opcode too short for its operands, a GET or
// SET naming no storage or a place outside a buffer storage, or THIS before
// any question; EFI_OUT_OF_RESOURCES. On failure nothing stays allocated.
EFI_STATUS FillExpressionOperands(FB_EXPRESSION_OP *Record, const UINT8 *OpCode);

// Clears Size bytes (a multiple of 8) of a table at an 8-byte aligned Start.
VOID ZeroTableEntries(VOID *Start, UINTN Size);

// Appends Link after *Tail and makes it the tail.
static inline VOID AppendAtTail(FB_LIST_LINK **Tail, FB_LIST_LINK *Link) {
  ListAppendAfter(*Tail, Link);
  *Tail = Link;
}
