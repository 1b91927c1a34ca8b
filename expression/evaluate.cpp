// The postfix evaluator of IFR expressions over the shared expression stack.
#include "driver/driver.h"
#include "expression/expression.h"
#include "formset/formset.h"
#include "platform/ifr.h"
#include "strings/strings.h"

FB_VALUE_STACK gExpressionStack;
UINTN gExpressionFrameBase;
FB_REFRESH_QUESTION_VALUE gRefreshQuestionValue;

// Evaluations currently running, outermost included.
static UINTN mEvaluationDepth;

EFI_STATUS PushExpressionValue(const FB_VALUE *Value) { return PushValue(&gExpressionStack, Value); }

EFI_STATUS PopExpressionValue(FB_VALUE *Value) {
  const FB_VALUE *Floor = gExpressionStack.Bottom == nullptr ? nullptr : gExpressionStack.Bottom + gExpressionFrameBase;
  return PopValue(Floor, &gExpressionStack, Value);
}

CHAR16 *FetchExpressionText(FB_FORM_SET *FormSet, EFI_STRING_ID Id) {
  if (FormSet == nullptr || FormSet->HiiHandle == nullptr) {
    return nullptr;
  }
  return GetBrowserString(Id, FormSet->HiiHandle);
}

// ---------------------------------------------------------------------------
// Lookups.

static FB_STATEMENT *FindQuestionInForm(FB_FORM *Form, UINT16 QuestionId) {
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    if (Statement->QuestionId == QuestionId) {
      return Statement;
    }
  }
  return nullptr;
}

FB_STATEMENT *FindQuestion(FB_FORM_SET *FormSet, FB_FORM *Form, UINT16 QuestionId) {
  if (QuestionId == 0) {
    return nullptr;
  }
  FB_STATEMENT *Question = nullptr;
  // A question whose id no other statement shares is the one either walk
  // below would find; the form set's index gives it at once.
  BOOLEAN Indexed = FALSE;
  if (FormSet != nullptr && (Form == nullptr || Form->FormSet == FormSet)) {
    Question = IndexedQuestion(FormSet, QuestionId, &Indexed);
  }
  if (!Indexed && Form != nullptr) {
    Question = FindQuestionInForm(Form, QuestionId);
  }
  if (!Indexed && Question == nullptr && FormSet != nullptr) {
    FB_FOR_EACH(FB_FORM, Other, &FormSet->FormList, FormLink) {
      Question = FindQuestionInForm(Other, QuestionId);
      if (Question != nullptr) {
        break;
      }
    }
  }
  if (Question != nullptr && FormSet != nullptr && FormSet->Loaded && FormSet->ValuesStale &&
      Question->Storage != nullptr && Question->Storage->StorageType != FB_STORE_EFI_VARIABLE &&
      gRefreshQuestionValue != nullptr) {
    // A driver changed the storage behind the browser's back; the lookup
    // still answers with the question, refreshed or not.
    gRefreshQuestionValue(Form, Question, TRUE);
  }
  return Question;
}

FB_EXPRESSION *FindRule(FB_FORM *Form, UINT8 RuleId) {
  if (Form == nullptr) {
    return nullptr;
  }
  BOOLEAN Indexed = FALSE;
  FB_EXPRESSION *Rule = IndexedRule(Form, RuleId, &Indexed);
  if (Indexed) {
    return Rule;
  }
  FB_FOR_EACH(FB_EXPRESSION, Expression, &Form->ExprList, ExprLink) {
    if (Expression->Kind == FB_EXPR_RULE && Expression->RuleId == RuleId) {
      return Expression;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Comparison.

// Case-sensitive order of two texts: the difference of the first code units
// that differ, 0 when equal. The first Known units of both texts are known
// to be readable (the shorter text's terminator among them); they are
// compared four at a time, as long as the four are equal and none ends the
// text.
static INT64 CompareTexts(const CHAR16 *TextA, const CHAR16 *TextB, UINTN Known) {
  UINTN Index = 0;
  for (; Index + 4 <= Known; Index += 4) {
    UINT64 WordA;
    UINT64 WordB;
    __builtin_memcpy(&WordA, TextA + Index, sizeof(WordA));
    __builtin_memcpy(&WordB, TextB + Index, sizeof(WordB));
    // Non-zero exactly when one of the four units of WordA is zero.
    UINT64 Ends = (WordA - 0x0001000100010001ULL) & ~WordA & 0x8000800080008000ULL;
    if (WordA != WordB || Ends != 0) {
      break;
    }
  }
  while (TextA[Index] != 0 && TextA[Index] == TextB[Index]) {
    Index++;
  }
  return (INT64)TextA[Index] - (INT64)TextB[Index];
}

// The order of two values that are numbers, BOOLEAN, TIME or DATE in any mix
// (by the signed difference of their 64-bit views); FALSE, with *Result
// untouched, when either is of another type.
static inline BOOLEAN NumericOrder(const FB_VALUE *A, const FB_VALUE *B, INT64 *Result) {
  if (A->Type > EFI_IFR_TYPE_DATE || B->Type > EFI_IFR_TYPE_DATE) {
    return FALSE;
  }
  INT64 Difference = (INT64)(A->Value.u64 - B->Value.u64);
  *Result = (Difference > 0) - (Difference < 0);
  return TRUE;
}

EFI_STATUS CompareValues(const FB_VALUE *A, const FB_VALUE *B, EFI_HII_HANDLE HiiHandle, INT64 *Result) {
  if (NumericOrder(A, B, Result)) {
    return EFI_SUCCESS;
  }
  // Past the numbers, only two texts compare.
  if (A->Type != EFI_IFR_TYPE_STRING || B->Type != EFI_IFR_TYPE_STRING) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STRING_ID IdA = A->Value.string;
  EFI_STRING_ID IdB = B->Value.string;
  if (IdA == 0 || IdB == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (IdA == IdB) {
    *Result = 0;
    return EFI_SUCCESS;
  }
  if (HiiHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Short texts, the usual case, are compared in buffers on the stack.
  CHAR16 ShortA[64];
  CHAR16 ShortB[64];
  UINTN SizeA = sizeof(ShortA);
  UINTN SizeB = sizeof(ShortB);
  EFI_STATUS StatusA = GetBrowserStringInto(IdA, HiiHandle, ShortA, &SizeA);
  EFI_STATUS StatusB = StatusA == EFI_SUCCESS ? GetBrowserStringInto(IdB, HiiHandle, ShortB, &SizeB) : StatusA;
  if (StatusA == EFI_SUCCESS && StatusB == EFI_SUCCESS) {
    *Result = CompareTexts(ShortA, ShortB, FB_MIN(SizeA, SizeB) / sizeof(CHAR16));
    return EFI_SUCCESS;
  }
  if (StatusA != EFI_BUFFER_TOO_SMALL && StatusB != EFI_BUFFER_TOO_SMALL) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *TextA = GetBrowserString(IdA, HiiHandle);
  CHAR16 *TextB = TextA == nullptr ? nullptr : GetBrowserString(IdB, HiiHandle);
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (TextA != nullptr && TextB != nullptr) {
    *Result = CompareTexts(TextA, TextB, 0);
    Status = EFI_SUCCESS;
  }
  FreePool(TextA);
  FreePool(TextB);
  return Status;
}

// ---------------------------------------------------------------------------
// Ops.

VOID SetBoolean(FB_VALUE *R, BOOLEAN Value) { WriteValueParts(R, EFI_IFR_TYPE_BOOLEAN, Value ? TRUE : FALSE); }

VOID SetUint64(FB_VALUE *R, UINT64 Value) { WriteValueParts(R, EFI_IFR_TYPE_NUM_SIZE_64, Value); }

namespace {

// What one op needs to know about the evaluation it runs in.
struct EvalContext {
  FB_FORM *Form;
  FB_FORM_SET *FormSet;
  EFI_HII_HANDLE HiiHandle;
  BOOLEAN UseEditValue;
};

const FB_VALUE *QuestionValue(const FB_STATEMENT *Question, BOOLEAN UseEditValue) {
  return UseEditValue ? &Question->EditValue : &Question->Value;
}

BOOLEAN IsInteger(const FB_VALUE *V) { return V->Type <= EFI_IFR_TYPE_NUM_SIZE_64; }

// Arithmetic and bitwise operands: numbers, BOOLEAN, TIME and DATE.
BOOLEAN IsArithmetic(const FB_VALUE *V) { return V->Type <= EFI_IFR_TYPE_DATE; }

EFI_STATUS PopTwo(FB_VALUE *B, FB_VALUE *A) {
  EFI_STATUS Status = PopExpressionValue(B);
  if (!EFI_ERROR(Status)) {
    Status = PopExpressionValue(A);
  }
  return Status;
}

// Pops an operand that names a question or a string by its 16-bit id; any
// other operand names nothing.
EFI_STATUS PopIdOperand(UINT16 *Id) {
  FB_VALUE A;
  EFI_STATUS Status = PopExpressionValue(&A);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!IsInteger(&A) || A.Value.u64 > 0xFFFF) {
    return EFI_NOT_FOUND;
  }
  *Id = (UINT16)A.Value.u64;
  return EFI_SUCCESS;
}

// Pops a question id operand (QUESTION_REF2/3) and pushes that question's
// value into R.
EFI_STATUS QuestionByOperand(const EvalContext *Context, FB_VALUE *R) {
  UINT16 QuestionId = 0;
  EFI_STATUS Status = PopIdOperand(&QuestionId);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FB_STATEMENT *Question = FindQuestion(Context->FormSet, Context->Form, QuestionId);
  if (Question == nullptr) {
    return EFI_NOT_FOUND;
  }
  CopyValueParts(R, QuestionValue(Question, Context->UseEditValue));
  return EFI_SUCCESS;
}

EFI_STATUS EvalToBoolean(const EvalContext *Context, FB_VALUE *R) {
  FB_VALUE A;
  EFI_STATUS Status = PopExpressionValue(&A);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (A.Type <= EFI_IFR_TYPE_DATE) {
    SetBoolean(R, A.Value.u64 != 0);
    return EFI_SUCCESS;
  }
  if (A.Type == EFI_IFR_TYPE_STRING) {
    CHAR16 *Text = FetchExpressionText(Context->FormSet, A.Value.string);
    if (Text == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    SetBoolean(R, StrCmp(Text, u"true") == 0);
    FreePool(Text);
    return EFI_SUCCESS;
  }
  CopyValueParts(R, &A);
  return EFI_SUCCESS;
}

EFI_STATUS EvalLength(const EvalContext *Context, FB_VALUE *R) {
  FB_VALUE A;
  EFI_STATUS Status = PopExpressionValue(&A);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (A.Type != EFI_IFR_TYPE_STRING) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Text = FetchExpressionText(Context->FormSet, A.Value.string);
  if (Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SetUint64(R, StrLen(Text));
  FreePool(Text);
  return EFI_SUCCESS;
}

EFI_STATUS EvalStringRef2(const EvalContext *Context, FB_VALUE *R) {
  EFI_STRING_ID Id = 0;
  EFI_STATUS Status = PopIdOperand(&Id);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Context->HiiHandle == nullptr) {
    return EFI_NOT_FOUND;  // no package list to hold the string
  }
  CHAR16 *Text = GetBrowserString(Id, Context->HiiHandle);
  if (Text != nullptr) {
    FreePool(Text);
  } else {
    Id = NewBrowserString(ExpressionEmptyText(), Context->HiiHandle);
    if (Id == 0) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  *R = FB_VALUE{};
  R->Type = EFI_IFR_TYPE_STRING;
  R->Value.string = Id;
  return EFI_SUCCESS;
}

EFI_STATUS EvalConditional(FB_VALUE *R) {
  FB_VALUE T, F, K;
  EFI_STATUS Status = PopTwo(&T, &F);
  if (!EFI_ERROR(Status)) {
    Status = PopExpressionValue(&K);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (K.Type != EFI_IFR_TYPE_BOOLEAN) {
    return EFI_INVALID_PARAMETER;
  }
  CopyValueParts(R, K.Value.b ? &T : &F);
  return EFI_SUCCESS;
}

EFI_STATUS EvalMap(const EvalContext *Context, FB_EXPRESSION_OP *Op, FB_VALUE *R) {
  FB_VALUE A;
  EFI_STATUS Status = PopExpressionValue(&A);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FB_LIST_LINK *Link = Op->MapList.Next;
  if (Link == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  while (Link != nullptr) {
    FB_EXPRESSION *Match = FB_RECORD(Link, FB_EXPRESSION, ExprLink);
    Status = EvaluateExpression(Context->Form, Match, Context->UseEditValue);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    INT64 Order = 0;
    Status = CompareValues(&A, &Match->Result, nullptr, &Order);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    FB_LIST_LINK *ValueLink = Link->Next;
    if (ValueLink == nullptr) {
      return EFI_INVALID_PARAMETER;  // a match expression without its value
    }
    if (Order == 0) {
      FB_EXPRESSION *Value = FB_RECORD(ValueLink, FB_EXPRESSION, ExprLink);
      Status = EvaluateExpression(Context->Form, Value, Context->UseEditValue);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      *R = Value->Result;
      return EFI_SUCCESS;
    }
    Link = ValueLink->Next;
  }
  *R = FB_VALUE{};
  R->Type = EFI_IFR_TYPE_UNDEFINED;
  return EFI_SUCCESS;
}

// Runs one of the ops that EvaluateExpression does not carry out in its own
// loop: they pop their operands from the current frame, and on success R is
// pushed by the caller.
// Kept out of line, so that the loop of EvaluateExpression stays small.
__attribute__((noinline)) EFI_STATUS RunOp(const EvalContext *Context, FB_EXPRESSION_OP *Op, FB_VALUE *R) {
  FB_VALUE A;
  EFI_STATUS Status;

  switch (Op->OpCode) {
    case EFI_IFR_TO_LOWER_OP:
    case EFI_IFR_TO_UPPER_OP:
      return EvalChangeCase(Context->FormSet, Op->OpCode == EFI_IFR_TO_UPPER_OP, R);

    case EFI_IFR_MAP_OP:
      return EvalMap(Context, Op, R);

    case EFI_IFR_MATCH_OP:
      return EvalMatch(Context->FormSet, R);

    case EFI_IFR_GET_OP:
      return EvalGet(Op, R);

    case EFI_IFR_SET_OP: {
      EFI_STATUS Status = EvalSet(Op, R);
      // A value set into a working copy is an edit that a save must still write.
      if (!EFI_ERROR(Status) && Op->VarStorage != nullptr &&
          Op->VarStorage->StorageType != FB_STORE_EFI_VARIABLE && Context->Form != nullptr &&
          Context->FormSet != nullptr && Context->FormSet->Loaded) {
        Context->Form->Modified = 1;
      }
      return Status;
    }

    case EFI_IFR_QUESTION_REF2_OP:
      return QuestionByOperand(Context, R);

    case EFI_IFR_QUESTION_REF3_OP:
      if (Op->DevicePath == 0) {
        return QuestionByOperand(Context, R);
      }
      // A question of another device's form set cannot be reached from here;
      // the operand is dropped unexamined.
      Status = PopExpressionValue(&A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      *R = FB_VALUE{};
      R->Type = EFI_IFR_TYPE_NUM_SIZE_8;
      return EFI_SUCCESS;

    case EFI_IFR_TO_UINT_OP:
      return EvalToUint(Context->FormSet, R);

    case EFI_IFR_TO_STRING_OP:
      return EvalToString(Context->FormSet, Op->Format, R);

    case EFI_IFR_TO_BOOLEAN_OP:
      return EvalToBoolean(Context, R);

    case EFI_IFR_MID_OP:
      return EvalMid(Context->FormSet, R);

    case EFI_IFR_FIND_OP:
      return EvalFind(Context->FormSet, Op->Format, R);

    case EFI_IFR_TOKEN_OP:
      return EvalToken(Context->FormSet, R);

    case EFI_IFR_SPAN_OP:
      return EvalSpan(Context->FormSet, Op->SpanFlags, R);

    case EFI_IFR_CATENATE_OP:
      return EvalCatenate(Context->FormSet, R);

    case EFI_IFR_STRING_REF2_OP:
      return EvalStringRef2(Context, R);

    case EFI_IFR_CONDITIONAL_OP:
      return EvalConditional(R);

    case EFI_IFR_LENGTH_OP:
      return EvalLength(Context, R);

    case EFI_IFR_DUP_OP:
      Status = PopExpressionValue(&A);
      if (!EFI_ERROR(Status)) {
        Status = PushExpressionValue(&A);
      }
      if (!EFI_ERROR(Status)) {
        CopyValueParts(R, &A);
      }
      return Status;

    case EFI_IFR_SECURITY_OP: {
      EFI_GUID Access;
      ReadSetupAccess(&Access);
      SetBoolean(R, CompareGuid(&Op->Guid, &Access));
      return EFI_SUCCESS;
    }

    default:
      return EFI_SUCCESS;  // R stays BOOLEAN FALSE
  }
}

}  // namespace

namespace {

// Z = X op Y for the bitwise and arithmetic ops; FALSE for a zero divisor.
inline BOOLEAN Arithmetic(UINT8 OpCode, UINT64 X, UINT64 Y, UINT64 *Z) {
  switch (OpCode) {
    case EFI_IFR_BITWISE_AND_OP: *Z = X & Y; return TRUE;
    case EFI_IFR_BITWISE_OR_OP: *Z = X | Y; return TRUE;
    case EFI_IFR_SHIFT_LEFT_OP: *Z = X << (Y % 64); return TRUE;
    case EFI_IFR_SHIFT_RIGHT_OP: *Z = X >> (Y % 64); return TRUE;
    case EFI_IFR_ADD_OP: *Z = X + Y; return TRUE;
    case EFI_IFR_SUBTRACT_OP: *Z = X - Y; return TRUE;
    case EFI_IFR_MULTIPLY_OP: *Z = X * Y; return TRUE;
    default:  // EFI_IFR_DIVIDE_OP, EFI_IFR_MODULO_OP
      if (Y == 0) {
        return FALSE;
      }
      *Z = OpCode == EFI_IFR_DIVIDE_OP ? X / Y : X % Y;
      return TRUE;
  }
}

// Whether a comparison op holds for an order of -1, 0 or 1 (or a difference
// of texts).
inline BOOLEAN OrderHolds(UINT8 OpCode, INT64 Order) {
  switch (OpCode) {
    case EFI_IFR_EQUAL_OP: return Order == 0;
    case EFI_IFR_NOT_EQUAL_OP: return Order != 0;
    case EFI_IFR_GREATER_THAN_OP: return Order > 0;
    case EFI_IFR_GREATER_EQUAL_OP: return Order >= 0;
    case EFI_IFR_LESS_THAN_OP: return Order < 0;
    default: return Order <= 0;  // EFI_IFR_LESS_EQUAL_OP
  }
}

// What the loop of EvaluateExpression does with an opcode: one of its own
// cases, or (OP_OTHER) RunOp. A table rather than a switch on the opcode
// itself, so that dispatch is one load and one jump.
enum : UINT8 {
  OP_OTHER,
  OP_CONSTANT,
  OP_QUESTION,
  OP_EQ_ID_VAL,
  OP_EQ_ID_ID,
  OP_EQ_ID_VAL_LIST,
  OP_AND_OR,
  OP_NOT,
  OP_COMPARE,
  OP_ARITHMETIC,
  OP_BITWISE_NOT,
  OP_RULE_REF,
};

struct OpKindTable {
  UINT8 Of[256];
};

constexpr UINT8 kConstantOps[] = {EFI_IFR_VERSION_OP, EFI_IFR_UINT8_OP,  EFI_IFR_UINT16_OP,      EFI_IFR_UINT32_OP,
                                   EFI_IFR_UINT64_OP,  EFI_IFR_TRUE_OP,   EFI_IFR_FALSE_OP,       EFI_IFR_STRING_REF1_OP,
                                   EFI_IFR_ZERO_OP,    EFI_IFR_ONE_OP,    EFI_IFR_ONES_OP,        EFI_IFR_UNDEFINED_OP};
constexpr UINT8 kCompareOps[] = {EFI_IFR_EQUAL_OP,         EFI_IFR_NOT_EQUAL_OP, EFI_IFR_GREATER_THAN_OP,
                                 EFI_IFR_GREATER_EQUAL_OP, EFI_IFR_LESS_THAN_OP, EFI_IFR_LESS_EQUAL_OP};
constexpr UINT8 kArithmeticOps[] = {EFI_IFR_BITWISE_AND_OP, EFI_IFR_BITWISE_OR_OP, EFI_IFR_SHIFT_LEFT_OP,
                                    EFI_IFR_SHIFT_RIGHT_OP, EFI_IFR_ADD_OP,        EFI_IFR_SUBTRACT_OP,
                                    EFI_IFR_MULTIPLY_OP,    EFI_IFR_DIVIDE_OP,     EFI_IFR_MODULO_OP};

constexpr OpKindTable MakeOpKinds() {
  OpKindTable Table{};
  for (UINT8 OpCode : kConstantOps) {
    Table.Of[OpCode] = OP_CONSTANT;
  }
  for (UINT8 OpCode : kCompareOps) {
    Table.Of[OpCode] = OP_COMPARE;
  }
  for (UINT8 OpCode : kArithmeticOps) {
    Table.Of[OpCode] = OP_ARITHMETIC;
  }
  Table.Of[EFI_IFR_QUESTION_REF1_OP] = OP_QUESTION;
  Table.Of[EFI_IFR_THIS_OP] = OP_QUESTION;
  Table.Of[EFI_IFR_EQ_ID_VAL_OP] = OP_EQ_ID_VAL;
  Table.Of[EFI_IFR_EQ_ID_ID_OP] = OP_EQ_ID_ID;
  Table.Of[EFI_IFR_EQ_ID_VAL_LIST_OP] = OP_EQ_ID_VAL_LIST;
  Table.Of[EFI_IFR_AND_OP] = OP_AND_OR;
  Table.Of[EFI_IFR_OR_OP] = OP_AND_OR;
  Table.Of[EFI_IFR_NOT_OP] = OP_NOT;
  Table.Of[EFI_IFR_BITWISE_NOT_OP] = OP_BITWISE_NOT;
  Table.Of[EFI_IFR_RULE_REF_OP] = OP_RULE_REF;
  return Table;
}

constexpr OpKindTable kOpKinds = MakeOpKinds();

// Whether the frame from Floor to Top holds at least Count values; compared
// in bytes, which spares a division by the 23-byte entry size.
inline BOOLEAN Holds(const FB_VALUE *Top, const FB_VALUE *Floor, UINTN Count) {
  return (UINTN)((const UINT8 *)Top - (const UINT8 *)Floor) >= Count * sizeof(FB_VALUE);
}

inline UINTN ByteOffset(const FB_VALUE *Bottom, const FB_VALUE *At) {
  return (UINTN)((const UINT8 *)At - (const UINT8 *)Bottom);
}

inline FB_VALUE *AtOffset(FB_VALUE *Bottom, UINTN Bytes) { return (FB_VALUE *)((UINT8 *)Bottom + Bytes); }

// CopyValueParts of an entry whose type and first 8 bytes the caller holds
// already: only the rest is read from the entry.
inline VOID CopyHeldValue(FB_VALUE *To, const FB_VALUE *From, UINT8 Type, UINT64 Low) {
  UINT8 *D = (UINT8 *)To;
  const UINT8 *S = (const UINT8 *)From;
  UINT64 W9;
  UINT32 W17;
  UINT16 W21;
  __builtin_memcpy(&W9, S + 9, 8);
  __builtin_memcpy(&W17, S + 17, 4);
  __builtin_memcpy(&W21, S + 21, 2);
  __asm__("" : "+r"(W9), "+r"(W17), "+r"(W21));
  D[0] = Type;
  __builtin_memcpy(D + 1, &Low, 8);
  __builtin_memcpy(D + 9, &W9, 8);
  __builtin_memcpy(D + 17, &W17, 4);
  __builtin_memcpy(D + 21, &W21, 2);
}

// A rule whose ops run in the loop of the evaluation that referred to it.
struct RuleFrame {
  FB_LIST_LINK *Resume;    // the op after the reference
  FB_EXPRESSION *Rule;
  UINTN CallerFloor;       // the caller's frame floor, in bytes from Bottom
};

}  // namespace

// The ops of real pages (constants, question tests, logic, comparisons,
// arithmetic, rule references) are carried out here on the stack slots
// themselves: operands are read where they lie and the result is written over
// the first of them. A referenced rule's ops run in this same loop, in a frame
// of their own that starts at the current top, so the one value the rule
// leaves is already where its reference pushes it. Top, the frame's floor and
// the block's end live in locals while the loop runs; before any call that
// may use the stack (the other ops, a question refresh, growing the block)
// Top is written back, and all three are read again after it.
EFI_STATUS EvaluateExpression(FB_FORM *Form, FB_EXPRESSION *Expression, BOOLEAN UseEditValue) {
  if (Expression == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Read first: every op of the evaluation waits for it.
  FB_LIST_LINK *Link = Expression->OpList.Next;
  Expression->Result.Type = EFI_IFR_TYPE_OTHER;
  UINTN SavedDepth = mEvaluationDepth;
  if (SavedDepth >= FB_EXPRESSION_MAX_DEPTH) {
    return EFI_INVALID_PARAMETER;
  }
  FB_FORM_SET *FormSet = Form != nullptr ? Form->FormSet : nullptr;

  // The frame starts at the current top. Positions that must survive the
  // block being moved (by a grow) are kept as byte offsets from Bottom,
  // which also spares dividing by the 23-byte entry size on the fast path.
  FB_VALUE *Top = gExpressionStack.Top;
  FB_VALUE *Floor = Top;
  // The type and first 8 bytes of the entry under Top, kept in registers as
  // well: the next op nearly always reads them, and reading them back from
  // the stack would wait for the write just made. Every write of that entry
  // in the loop sets them, and ReadBack reloads them after a call that may
  // have pushed. They are read only where the frame holds the entry.
  UINT8 TopType = 0;
  UINT64 TopLow = 0;
  // Writes of the entry under Top.
  auto Put = [&](FB_VALUE *At, UINT8 Type, UINT64 Low) {
    WriteValueParts(At, Type, Low);
    TopType = Type;
    TopLow = Low;
  };
  auto PutCopy = [&](FB_VALUE *At, const FB_VALUE *From) {
    TopType = From->Type;
    TopLow = From->Value.u64;
    CopyValueParts(At, From);
  };
  // The form set's indexes: questions can be taken from it except while
  // values are stale, since FindQuestion then refreshes them (and a refresh
  // may evaluate, on this stack).
  const FB_STATEMENT_POOL_HEADER *Indexes = StatementPoolHeader(FormSet);
  auto QuestionIndex = [&]() -> const FB_STATEMENT_POOL_HEADER * {
    if (Indexes == nullptr || Indexes->QuestionSlots == nullptr || (FormSet->Loaded && FormSet->ValuesStale)) {
      return nullptr;
    }
    return Indexes;
  };
  const FB_STATEMENT_POOL_HEADER *Questions = QuestionIndex();
  // Each inline rule counts as one nesting level, so there are never more
  // rule frames than FB_EXPRESSION_MAX_DEPTH less the outermost evaluation.
  RuleFrame Rules[FB_EXPRESSION_MAX_DEPTH];
  UINTN RuleCount = 0;
  // While the loop runs, the globals stay as they were at entry; WriteBack
  // hands them the loop's state for one call that may use the stack, and
  // ReadBack takes it back and restores them. So every exit finds them as
  // the caller left them: the frame (and whatever a failure left in it) is
  // dropped, and repeated failures (a refreshed form, say) cannot make the
  // stack grow without end.
  // What WriteBack found in the globals (the caller's frame base and this
  // evaluation's start), and the floor it handed over.
  UINTN SavedFrameBase = 0;
  UINTN FrameStart = 0;
  UINTN FloorBytes = 0;
  auto WriteBack = [&]() {
    SavedFrameBase = gExpressionFrameBase;
    FrameStart = ByteOffset(gExpressionStack.Bottom, gExpressionStack.Top);
    FloorBytes = ByteOffset(gExpressionStack.Bottom, Floor);
    gExpressionStack.Top = Top;
    gExpressionFrameBase = FloorBytes / sizeof(FB_VALUE);
    mEvaluationDepth = SavedDepth + 1 + RuleCount;
  };
  auto ReadBack = [&]() {
    Top = gExpressionStack.Top;
    Floor = AtOffset(gExpressionStack.Bottom, FloorBytes);
    if (Top != gExpressionStack.Bottom) {
      TopType = Top[-1].Type;
      TopLow = Top[-1].Value.u64;
    }
    Questions = QuestionIndex();
    gExpressionStack.Top = AtOffset(gExpressionStack.Bottom, FrameStart);
    gExpressionFrameBase = SavedFrameBase;
    mEvaluationDepth = SavedDepth;
  };
  // Room for one more value at Top.
  auto Room = [&]() -> EFI_STATUS {
    if (Top != gExpressionStack.End) {
      return EFI_SUCCESS;
    }
    WriteBack();
    EFI_STATUS Grown = GrowValueStack(&gExpressionStack);
    ReadBack();
    return Grown;
  };
  // FindQuestion, answered from the form set's index when it can be.
  auto Lookup = [&](UINT16 QuestionId) -> FB_STATEMENT * {
    if (Questions != nullptr && QuestionId != 0) {
      BOOLEAN Indexed = FALSE;
      FB_STATEMENT *Found = IndexedQuestionIn(FormSet, Questions, QuestionId, &Indexed);
      if (Indexed) {
        return Found;
      }
    }
    WriteBack();
    FB_STATEMENT *Found = FindQuestion(FormSet, Form, QuestionId);
    ReadBack();
    return Found;
  };
  auto HiiHandle = [&]() -> EFI_HII_HANDLE { return FormSet != nullptr ? FormSet->HiiHandle : nullptr; };

  EFI_STATUS Status = EFI_SUCCESS;
  FB_STATEMENT *Question;
  FB_STATEMENT *Other;
  const FB_VALUE *Value;
  const FB_VALUE *With;
  EFI_HII_HANDLE Texts;
  INT64 Order;
  UINT64 Number;

  FB_EXPRESSION_OP *Op = nullptr;
  // Each op moves on to the one after it; the end of a list and a rule
  // reference go to NextOp with Link set themselves.
  for (;; Link = Op->OpLink.Next) {
  NextOp:
    if (Link == nullptr) {
      // The end of an op list: its frame must hold exactly its one value.
      if (ByteOffset(Floor, Top) != sizeof(FB_VALUE)) {
        Status = Top == Floor ? EFI_ACCESS_DENIED : EFI_INVALID_PARAMETER;
        goto Done;
      }
      if (RuleCount == 0) {
        CopyHeldValue(&Expression->Result, Top - 1, TopType, TopLow);
        goto Done;
      }
      // The rule's value stays on the stack as the value of its reference.
      RuleFrame *Finished = &Rules[--RuleCount];
      CopyHeldValue(&Finished->Rule->Result, Top - 1, TopType, TopLow);
      Floor = AtOffset(gExpressionStack.Bottom, Finished->CallerFloor);
      Link = Finished->Resume;
      goto NextOp;
    }
    Op = FB_RECORD(Link, FB_EXPRESSION_OP, OpLink);

    switch (kOpKinds.Of[Op->OpCode]) {
      case OP_CONSTANT:
        Status = Room();
        if (EFI_ERROR(Status)) {
          goto Done;
        }
        PutCopy(Top++, &Op->Value);
        continue;

      case OP_QUESTION:
        Question = Lookup(Op->QuestionId);
        if (Question == nullptr) {
          Status = EFI_NOT_FOUND;
          goto Done;
        }
        Status = Room();
        if (EFI_ERROR(Status)) {
          goto Done;
        }
        PutCopy(Top++, QuestionValue(Question, UseEditValue));
        continue;

      case OP_EQ_ID_VAL:
        Question = Lookup(Op->QuestionId);
        if (Question == nullptr) {
          Status = EFI_NOT_FOUND;
          goto Done;
        }
        With = &Op->Value;
        Texts = nullptr;
        goto CompareQuestion;

      case OP_EQ_ID_ID:
        // The second question is always read committed, and texts are
        // compared by their content.
        Question = Lookup(Op->QuestionId);
        Other = Lookup(Op->QuestionId2);
        if (Question == nullptr || Other == nullptr) {
          Status = EFI_NOT_FOUND;
          goto Done;
        }
        With = &Other->Value;
        Texts = HiiHandle();
        goto CompareQuestion;

      case OP_EQ_ID_VAL_LIST: {
        Question = Lookup(Op->QuestionId);
        if (Question == nullptr) {
          Status = EFI_INVALID_PARAMETER;
          goto Done;
        }
        UINT16 Wanted = QuestionValue(Question, UseEditValue)->Value.u16;
        BOOLEAN Found = FALSE;
        for (UINTN Index = 0; Op->ValueList != nullptr && Index < Op->ListLength && !Found; Index++) {
          Found = ReadUnaligned16(&Op->ValueList[Index]) == Wanted;
        }
        Number = Found;
        goto PushBoolean;
      }

      case OP_AND_OR:
        if (!Holds(Top, Floor, 2)) {
          Status = EFI_ACCESS_DENIED;
          goto Done;
        }
        if (TopType != EFI_IFR_TYPE_BOOLEAN || Top[-2].Type != EFI_IFR_TYPE_BOOLEAN) {
          Status = EFI_INVALID_PARAMETER;
          goto Done;
        }
        Number = Op->OpCode == EFI_IFR_AND_OP ? (Top[-2].Value.b != 0 && (BOOLEAN)TopLow != 0)
                                              : (Top[-2].Value.b != 0 || (BOOLEAN)TopLow != 0);
        Top--;
        Put(Top - 1, EFI_IFR_TYPE_BOOLEAN, Number);
        continue;

      case OP_NOT:
        if (!Holds(Top, Floor, 1)) {
          Status = EFI_ACCESS_DENIED;
          goto Done;
        }
        if (TopType != EFI_IFR_TYPE_BOOLEAN) {
          Status = EFI_INVALID_PARAMETER;
          goto Done;
        }
        Put(Top - 1, EFI_IFR_TYPE_BOOLEAN, (BOOLEAN)TopLow == 0);
        continue;

      case OP_COMPARE: {
        if (!Holds(Top, Floor, 2)) {
          Status = EFI_ACCESS_DENIED;
          goto Done;
        }
        const FB_VALUE *A = Top - 2;
        const FB_VALUE *B = Top - 1;
        // Only the later operand's type is tested here; CompareValues
        // refuses the rest.
        if (TopType == EFI_IFR_TYPE_TIME || TopType == EFI_IFR_TYPE_DATE || TopType > EFI_IFR_TYPE_STRING) {
          Status = EFI_INVALID_PARAMETER;
          goto Done;
        }
        if (A->Type <= EFI_IFR_TYPE_DATE && TopType <= EFI_IFR_TYPE_DATE) {
          INT64 Difference = (INT64)(A->Value.u64 - TopLow);  // as NumericOrder
          Order = (Difference > 0) - (Difference < 0);
        } else if (EFI_ERROR(CompareValues(A, B, HiiHandle(), &Order))) {
          Status = EFI_INVALID_PARAMETER;
          goto Done;
        }
        Top--;
        Put(Top - 1, EFI_IFR_TYPE_BOOLEAN, OrderHolds(Op->OpCode, Order));
        continue;
      }

      case OP_ARITHMETIC:
        if (!Holds(Top, Floor, 2)) {
          Status = EFI_ACCESS_DENIED;
          goto Done;
        }
        if (!IsArithmetic(Top - 2) || TopType > EFI_IFR_TYPE_DATE ||
            !Arithmetic(Op->OpCode, Top[-2].Value.u64, TopLow, &Number)) {
          Status = EFI_INVALID_PARAMETER;
          goto Done;
        }
        Top--;
        Put(Top - 1, EFI_IFR_TYPE_NUM_SIZE_64, Number);
        continue;

      case OP_BITWISE_NOT:
        if (!Holds(Top, Floor, 1)) {
          Status = EFI_ACCESS_DENIED;
          goto Done;
        }
        if (TopType > EFI_IFR_TYPE_DATE) {
          Status = EFI_INVALID_PARAMETER;
          goto Done;
        }
        Put(Top - 1, EFI_IFR_TYPE_NUM_SIZE_64, ~TopLow);
        continue;

      case OP_RULE_REF: {
        FB_EXPRESSION *Rule = Indexes != nullptr && Indexes->RuleSlots != nullptr
                                  ? IndexedRuleIn(Indexes, Form, Op->RuleId)
                                  : FindRule(Form, Op->RuleId);
        if (Rule == nullptr) {
          Status = EFI_NOT_FOUND;
          goto Done;
        }
        // As a nested evaluation would: the rule's result is OTHER until it
        // succeeds, and the rule is one more level of nesting.
        Rule->Result.Type = EFI_IFR_TYPE_OTHER;
        if (SavedDepth + 1 + RuleCount >= FB_EXPRESSION_MAX_DEPTH) {
          Status = EFI_INVALID_PARAMETER;
          goto Done;
        }
        // Three plain writes: merged into one wide write, the reads of its
        // halves at the rule's end could not be served from it.
        FB_LIST_LINK *Resume = Op->OpLink.Next;
        __asm__("" : "+r"(Resume), "+r"(Rule));
        Rules[RuleCount].Resume = Resume;
        Rules[RuleCount].Rule = Rule;
        Rules[RuleCount].CallerFloor = ByteOffset(gExpressionStack.Bottom, Floor);
        RuleCount++;
        Floor = Top;
        Link = Rule->OpList.Next;
        goto NextOp;
      }

      case OP_OTHER: {
        EvalContext Context = {Form, FormSet, HiiHandle(), UseEditValue};
        FB_VALUE R;
        SetBoolean(&R, FALSE);
        WriteBack();
        Status = RunOp(&Context, Op, &R);
        if (!EFI_ERROR(Status)) {
          Status = PushExpressionValue(&R);
        }
        ReadBack();
        if (EFI_ERROR(Status)) {
          goto Done;
        }
        continue;
      }

      default:
        __builtin_unreachable();  // kOpKinds holds only the kinds above
    }

  CompareQuestion:
    // EQ_ID_VAL and EQ_ID_ID: the question's value equals With.
    Value = QuestionValue(Question, UseEditValue);
    if (Value->Type <= EFI_IFR_TYPE_DATE && With->Type <= EFI_IFR_TYPE_DATE) {
      Number = Value->Value.u64 == With->Value.u64;  // what NumericOrder gives 0 for
    } else if (EFI_ERROR(CompareValues(Value, With, Texts, &Order))) {
      Status = EFI_INVALID_PARAMETER;
      goto Done;
    } else {
      Number = Order == 0;
    }

  PushBoolean:
    Status = Room();
    if (EFI_ERROR(Status)) {
      goto Done;
    }
    Put(Top++, EFI_IFR_TYPE_BOOLEAN, Number);
  }

Done:
  // The globals are as at entry (see WriteBack), which ends this frame and
  // any rule frames still open.
  return Status;
}
