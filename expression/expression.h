// Expressions: the growable value stack (also used by the parser for its
// scope tracking) and the postfix evaluator of IFR expressions with its
// string, conversion and matching operations.
#pragma once

#include "platform/lib.h"

// Model records of formset/; declared here by tag so that the parser can use
// the value stack without a cycle between the two headers.
struct FB_FORM_SET;
struct FB_FORM;
struct FB_STATEMENT;
struct FB_EXPRESSION;
struct FB_EXPRESSION_OP;

// ---------------------------------------------------------------------------
// Value stack.

// A growable array of values. Bottom and End bound the block, Top is the next
// free entry. All three are null until the first push.
typedef struct {
  FB_VALUE *Bottom;
  FB_VALUE *End;
  FB_VALUE *Top;
} FB_VALUE_STACK;

// Entries added to a stack each time it grows.
#define FB_VALUE_STACK_STEP 256

// Replaces the block by one FB_VALUE_STACK_STEP entries larger (the first
// block holds FB_VALUE_STACK_STEP), keeping the entries and Top's index.
// EFI_SUCCESS, or EFI_OUT_OF_RESOURCES with the stack unchanged.
EFI_STATUS GrowValueStack(FB_VALUE_STACK *Stack);

// Copies a value in the pieces that WriteValueParts writes (type byte, then 8,
// 8, 4 and 2 bytes of the union). Values on the evaluator's path are always
// written and read in these same pieces, so that each read is served from
// the one write before it instead of waiting for several narrower writes to
// reach the cache (what a plain 23-byte copy right after a SetBoolean does).
static inline VOID CopyValueParts(FB_VALUE *To, const FB_VALUE *From) {
  UINT8 *D = (UINT8 *)To;
  const UINT8 *S = (const UINT8 *)From;
  UINT64 W1, W9;
  UINT32 W17;
  UINT16 W21;
  __builtin_memcpy(&W1, S + 1, 8);
  __builtin_memcpy(&W9, S + 9, 8);
  __builtin_memcpy(&W17, S + 17, 4);
  __builtin_memcpy(&W21, S + 21, 2);
  // Keeps the compiler from merging the pieces into wider accesses.
  __asm__("" : "+r"(W1), "+r"(W9), "+r"(W17), "+r"(W21));
  D[0] = S[0];
  __builtin_memcpy(D + 1, &W1, 8);
  __builtin_memcpy(D + 9, &W9, 8);
  __builtin_memcpy(D + 17, &W17, 4);
  __builtin_memcpy(D + 21, &W21, 2);
}

// Writes a whole value of Type whose union holds Low in its first 8 bytes
// and zeros after them. The zeros go in two overlapping 8-byte writes (bytes
// 15 to 22, then 9 to 16): each piece that CopyValueParts reads lies within
// the latest write that touches it, so it is still served from that write.
// (Written the other way round, bytes 9 to 16 would come from two writes and
// the read would wait until both reached the cache.)
static inline VOID WriteValueParts(FB_VALUE *To, UINT8 Type, UINT64 Low) {
  UINT8 *D = (UINT8 *)To;
  UINT64 Zero8 = 0;
  __asm__("" : "+r"(Low), "+r"(Zero8));
  D[0] = Type;
  __builtin_memcpy(D + 1, &Low, 8);
  __builtin_memcpy(D + 15, &Zero8, 8);
  __builtin_memcpy(D + 9, &Zero8, 8);
}
static_assert(sizeof(FB_VALUE) == 23, "the pieces cover the whole value");

// Copies Value to Top and advances Top, growing the block when it is full.
// EFI_SUCCESS, or EFI_OUT_OF_RESOURCES with the stack unchanged.
// Inline: values move on every op, and a call per move cost more than the move.
static inline EFI_STATUS PushValue(FB_VALUE_STACK *Stack, const FB_VALUE *Value) {
  if (Stack->Top == Stack->End) {
    EFI_STATUS Status = GrowValueStack(Stack);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  CopyValueParts(Stack->Top, Value);
  Stack->Top++;
  return EFI_SUCCESS;
}

// Moves Top back one entry and copies that entry to Value. EFI_ACCESS_DENIED
// when Top is at Floor (or below it): entries under Floor belong to someone
// else. A null Floor means the stack's Bottom.
static inline EFI_STATUS PopValue(const FB_VALUE *Floor, FB_VALUE_STACK *Stack, FB_VALUE *Value) {
  if (Floor == nullptr) {
    Floor = Stack->Bottom;
  }
  if (Stack->Top == nullptr || Stack->Top <= Floor) {
    return EFI_ACCESS_DENIED;
  }
  Stack->Top--;
  CopyValueParts(Value, Stack->Top);
  return EFI_SUCCESS;
}

// Empties the stack; the block is kept for later pushes.
VOID ResetValueStack(FB_VALUE_STACK *Stack);

// Number of entries on the stack.
static inline UINTN ValueStackDepth(const FB_VALUE_STACK *Stack) {
  return Stack->Top == nullptr ? 0 : (UINTN)(Stack->Top - Stack->Bottom);
}

// ---------------------------------------------------------------------------
// The expression stack and its frame base.
//
// One stack serves every evaluation. An evaluation owns the entries above
// Bottom + gExpressionFrameBase; nested evaluations (a rule, a MAP entry, a
// value expression run while a question is looked up) raise the frame base
// for their duration, so they can neither see nor pop the entries of the
// evaluation that started them.

extern FB_VALUE_STACK gExpressionStack;
extern UINTN gExpressionFrameBase;

// How deeply evaluations may nest (rules referring to rules, MAP entries,
// refreshed questions). A rule that refers to itself, directly or through
// other rules, stops here with EFI_INVALID_PARAMETER instead of exhausting
// the call stack.
#define FB_EXPRESSION_MAX_DEPTH 32

// Pushes onto / pops from the current frame of the expression stack.
EFI_STATUS PushExpressionValue(const FB_VALUE *Value);
EFI_STATUS PopExpressionValue(FB_VALUE *Value);

// ---------------------------------------------------------------------------
// Evaluator.

// Evaluates Expression against the questions and rules of Form (and of the
// other forms of its form set) and stores the value in Expression->Result.
// UseEditValue non-zero makes question references read EditValue, zero
// Value. Form may be null (a condition met before any form): questions,
// rules and strings are then not found.
//
// Result's type is EFI_IFR_TYPE_OTHER on every failure. Statuses:
// EFI_SUCCESS; EFI_ACCESS_DENIED (an op or the end found the frame empty);
// EFI_INVALID_PARAMETER (wrong operand types, malformed MAP, more than one
// value left, division by zero, nesting deeper than FB_EXPRESSION_MAX_DEPTH);
// EFI_NOT_FOUND (questions, rules, string texts); EFI_UNSUPPORTED (GET/SET
// without storage, unsupported conversions); EFI_OUT_OF_RESOURCES; and the
// statuses of the clock, variable and collation services.
EFI_STATUS EvaluateExpression(FB_FORM *Form, FB_EXPRESSION *Expression, BOOLEAN UseEditValue);

// The first statement with QuestionId, searched in Form, then in every form
// of FormSet's FormList in order; null for id 0 or when none has it. While
// FormSet is Loaded with ValuesStale set, a found question with a non-EFI-
// variable storage first has its value obtained afresh through
// gRefreshQuestionValue.
FB_STATEMENT *FindQuestion(FB_FORM_SET *FormSet, FB_FORM *Form, UINT16 QuestionId);

// The first rule of Form's ExprList with RuleId, or null.
FB_EXPRESSION *FindRule(FB_FORM *Form, UINT8 RuleId);

// Compares two values: integers, BOOLEAN, TIME and DATE by the signed
// difference of their 64-bit views; STRING values by id and then by text
// (read from HiiHandle's package list; null handle: equal ids only).
// *Result gets -1, 0 or 1 for numbers, the difference of the first
// differing characters for texts; it is written only on success.
// EFI_INVALID_PARAMETER for types OTHER and above, mixed STRING and
// non-STRING, string id 0, or a text that cannot be read.
EFI_STATUS CompareValues(const FB_VALUE *A, const FB_VALUE *B, EFI_HII_HANDLE HiiHandle, INT64 *Result);

// The question-value refresh that FindQuestion calls while a driver's
// storage changes are pending (GetQuestionValue with SkipStorage set). It
// lives above the evaluator, in storage/, which sets this pointer when it
// is built; while it is null no refresh takes place.
typedef EFI_STATUS (*FB_REFRESH_QUESTION_VALUE)(FB_FORM *Form, FB_STATEMENT *Question, BOOLEAN SkipStorage);
extern FB_REFRESH_QUESTION_VALUE gRefreshQuestionValue;

// ---------------------------------------------------------------------------
// Value operations. Each pops its operands from the current frame and
// leaves its result in R (the evaluator pushes it). Unless stated otherwise:
// a wrong operand type gives EFI_UNSUPPORTED, a STRING whose text is missing
// EFI_NOT_FOUND, an empty frame EFI_ACCESS_DENIED, and a new string that
// cannot be added EFI_OUT_OF_RESOURCES. FormSet may be null; then no text
// can be read or made (EFI_NOT_FOUND).

// The text of string Id in FormSet's package list, a pool copy the caller
// frees; null when there is no form set or no such text.
CHAR16 *FetchExpressionText(FB_FORM_SET *FormSet, EFI_STRING_ID Id);

// The browser's empty text, or a blank one while the browser's strings are
// not loaded.
const CHAR16 *ExpressionEmptyText(VOID);

// GET and SET on the storage, offset, type, width and name of Op (or on the
// real-time clock when Op has no storage). Offsets and widths are checked
// against the storage's Size and the value union: EFI_INVALID_PARAMETER when
// they do not fit; EFI_UNSUPPORTED without storage unless the type is DATE
// or TIME, and for an unknown storage kind; EFI_NOT_FOUND for a missing
// name/value item; otherwise the clock's or the variable service's status.
EFI_STATUS EvalGet(FB_EXPRESSION_OP *Op, FB_VALUE *R);
EFI_STATUS EvalSet(FB_EXPRESSION_OP *Op, FB_VALUE *R);

// R becomes a BOOLEAN (TRUE or FALSE) or a 64-bit number, its other bytes zero.
VOID SetBoolean(FB_VALUE *R, BOOLEAN Value);
VOID SetUint64(FB_VALUE *R, UINT64 Value);

// Locates the Unicode collation interface once and keeps it.
EFI_STATUS LocateCollation(VOID);

// Forgets the expression stack and the located collation protocol without
// releasing them: called at driver entry, when a hosted firmware that owned
// them may have been stopped (and its pool released) since the last run.
VOID ForgetExpressionState(VOID);
// Frees the expression stack's block (the driver is being unloaded).
VOID ReleaseExpressionState(VOID);

// TO_LOWER (Upper FALSE) and TO_UPPER (Upper TRUE) through the collation
// interface.
EFI_STATUS EvalChangeCase(FB_FORM_SET *FormSet, BOOLEAN Upper, FB_VALUE *R);
// TO_STRING with the op's Format (0 to 3 for integers).
EFI_STATUS EvalToString(FB_FORM_SET *FormSet, UINT8 Format, FB_VALUE *R);
// TO_UINT.
EFI_STATUS EvalToUint(FB_FORM_SET *FormSet, FB_VALUE *R);
// CATENATE: the earlier-pushed text first.
EFI_STATUS EvalCatenate(FB_FORM_SET *FormSet, FB_VALUE *R);
// MATCH: the last-pushed text against the earlier-pushed pattern.
EFI_STATUS EvalMatch(FB_FORM_SET *FormSet, FB_VALUE *R);
// FIND with the op's Format (0 case-sensitive, 1 case-insensitive).
EFI_STATUS EvalFind(FB_FORM_SET *FormSet, UINT8 Format, FB_VALUE *R);
// MID.
EFI_STATUS EvalMid(FB_FORM_SET *FormSet, FB_VALUE *R);
// TOKEN.
EFI_STATUS EvalToken(FB_FORM_SET *FormSet, FB_VALUE *R);
// SPAN with the op's flags (0 first matching, 1 first non-matching).
EFI_STATUS EvalSpan(FB_FORM_SET *FormSet, UINT8 Flags, FB_VALUE *R);

// Replaces a to z by A to Z in place; nothing else changes. Ignores null.
VOID UpperCaseLetters(CHAR16 *Text);
// Hexadecimal text (leading blanks and zeros, an optional x after a zero)
// to a number, modulo 2^64; null gives 0.
UINT64 HexTextToUint64(const CHAR16 *Text);
// Decimal text (leading blanks and zeros, no sign) to a number, modulo
// 2^64; null gives 0.
UINT64 DecimalTextToUint64(const CHAR16 *Text);
