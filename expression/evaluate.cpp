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
// that differ, 0 when equal.
static INT64 CompareTexts(const CHAR16 *TextA, const CHAR16 *TextB) {
  UINTN Index = 0;
  while (TextA[Index] != 0 && TextA[Index] == TextB[Index]) {
    Index++;
  }
  return (INT64)TextA[Index] - (INT64)TextB[Index];
}

EFI_STATUS CompareValues(const FB_VALUE *A, const FB_VALUE *B, EFI_HII_HANDLE HiiHandle, INT64 *Result) {
  if (A->Type >= EFI_IFR_TYPE_OTHER || B->Type >= EFI_IFR_TYPE_OTHER) {
    return EFI_INVALID_PARAMETER;
  }
  if (A->Type == EFI_IFR_TYPE_STRING || B->Type == EFI_IFR_TYPE_STRING) {
    if (A->Type != B->Type) {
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
      *Result = CompareTexts(ShortA, ShortB);
      return EFI_SUCCESS;
    }
    if (StatusA != EFI_BUFFER_TOO_SMALL && StatusB != EFI_BUFFER_TOO_SMALL) {
      return EFI_INVALID_PARAMETER;
    }
    CHAR16 *TextA = GetBrowserString(IdA, HiiHandle);
    CHAR16 *TextB = TextA == nullptr ? nullptr : GetBrowserString(IdB, HiiHandle);
    EFI_STATUS Status = EFI_INVALID_PARAMETER;
    if (TextA != nullptr && TextB != nullptr) {
      *Result = CompareTexts(TextA, TextB);
      Status = EFI_SUCCESS;
    }
    FreePool(TextA);
    FreePool(TextB);
    return Status;
  }
  INT64 Difference = (INT64)(A->Value.u64 - B->Value.u64);
  *Result = Difference > 0 ? 1 : (Difference < 0 ? -1 : 0);
  return EFI_SUCCESS;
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

EFI_STATUS EvalComparison(const EvalContext *Context, UINT8 OpCode, FB_VALUE *R) {
  FB_VALUE A, B;
  EFI_STATUS Status = PopTwo(&B, &A);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (B.Type == EFI_IFR_TYPE_TIME || B.Type == EFI_IFR_TYPE_DATE || B.Type > EFI_IFR_TYPE_STRING) {
    return EFI_INVALID_PARAMETER;
  }
  INT64 Order = 0;
  if (EFI_ERROR(CompareValues(&A, &B, Context->HiiHandle, &Order))) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Holds = FALSE;
  switch (OpCode) {
    case EFI_IFR_EQUAL_OP: Holds = Order == 0; break;
    case EFI_IFR_NOT_EQUAL_OP: Holds = Order != 0; break;
    case EFI_IFR_GREATER_THAN_OP: Holds = Order > 0; break;
    case EFI_IFR_GREATER_EQUAL_OP: Holds = Order >= 0; break;
    case EFI_IFR_LESS_THAN_OP: Holds = Order < 0; break;
    default: Holds = Order <= 0; break;  // EFI_IFR_LESS_EQUAL_OP
  }
  SetBoolean(R, Holds);
  return EFI_SUCCESS;
}

EFI_STATUS EvalArithmetic(UINT8 OpCode, FB_VALUE *R) {
  FB_VALUE A, B;
  EFI_STATUS Status = PopTwo(&B, &A);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!IsArithmetic(&A) || !IsArithmetic(&B)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 X = A.Value.u64;
  UINT64 Y = B.Value.u64;
  UINT64 Z = 0;
  switch (OpCode) {
    case EFI_IFR_BITWISE_AND_OP: Z = X & Y; break;
    case EFI_IFR_BITWISE_OR_OP: Z = X | Y; break;
    case EFI_IFR_SHIFT_LEFT_OP: Z = X << (Y % 64); break;
    case EFI_IFR_SHIFT_RIGHT_OP: Z = X >> (Y % 64); break;
    case EFI_IFR_ADD_OP: Z = X + Y; break;
    case EFI_IFR_SUBTRACT_OP: Z = X - Y; break;
    case EFI_IFR_MULTIPLY_OP: Z = X * Y; break;
    default:  // EFI_IFR_DIVIDE_OP, EFI_IFR_MODULO_OP
      if (Y == 0) {
        return EFI_INVALID_PARAMETER;
      }
      Z = OpCode == EFI_IFR_DIVIDE_OP ? X / Y : X % Y;
      break;
  }
  SetUint64(R, Z);
  return EFI_SUCCESS;
}

EFI_STATUS EvalLogic(UINT8 OpCode, FB_VALUE *R) {
  FB_VALUE A, B;
  EFI_STATUS Status = PopTwo(&B, &A);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (A.Type != EFI_IFR_TYPE_BOOLEAN || B.Type != EFI_IFR_TYPE_BOOLEAN) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN X = A.Value.b != 0;
  BOOLEAN Y = B.Value.b != 0;
  SetBoolean(R, OpCode == EFI_IFR_AND_OP ? (X && Y) : (X || Y));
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

// Runs one op; on success R is pushed by the caller.
EFI_STATUS RunOp(const EvalContext *Context, FB_EXPRESSION_OP *Op, FB_VALUE *R) {
  FB_STATEMENT *Question;
  FB_STATEMENT *Other;
  FB_VALUE A;
  EFI_STATUS Status;
  INT64 Order;

  switch (Op->OpCode) {
    case EFI_IFR_EQ_ID_VAL_OP:
      Question = FindQuestion(Context->FormSet, Context->Form, Op->QuestionId);
      if (Question == nullptr) {
        return EFI_NOT_FOUND;
      }
      if (EFI_ERROR(CompareValues(QuestionValue(Question, Context->UseEditValue), &Op->Value, nullptr, &Order))) {
        return EFI_INVALID_PARAMETER;
      }
      SetBoolean(R, Order == 0);
      return EFI_SUCCESS;

    case EFI_IFR_EQ_ID_ID_OP:
      Question = FindQuestion(Context->FormSet, Context->Form, Op->QuestionId);
      Other = FindQuestion(Context->FormSet, Context->Form, Op->QuestionId2);
      if (Question == nullptr || Other == nullptr) {
        return EFI_NOT_FOUND;
      }
      // The second question is always read committed.
      if (EFI_ERROR(CompareValues(QuestionValue(Question, Context->UseEditValue), &Other->Value,
                                  Context->HiiHandle, &Order))) {
        return EFI_INVALID_PARAMETER;
      }
      SetBoolean(R, Order == 0);
      return EFI_SUCCESS;

    case EFI_IFR_EQ_ID_VAL_LIST_OP: {
      Question = FindQuestion(Context->FormSet, Context->Form, Op->QuestionId);
      if (Question == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      UINT16 Value = QuestionValue(Question, Context->UseEditValue)->Value.u16;
      BOOLEAN Found = FALSE;
      for (UINTN Index = 0; Op->ValueList != nullptr && Index < Op->ListLength && !Found; Index++) {
        Found = ReadUnaligned16(&Op->ValueList[Index]) == Value;
      }
      SetBoolean(R, Found);
      return EFI_SUCCESS;
    }

    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP:
      return EvalLogic(Op->OpCode, R);

    case EFI_IFR_NOT_OP:
      Status = PopExpressionValue(&A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (A.Type != EFI_IFR_TYPE_BOOLEAN) {
        return EFI_INVALID_PARAMETER;
      }
      SetBoolean(R, A.Value.b == 0);
      return EFI_SUCCESS;

    case EFI_IFR_TO_LOWER_OP:
    case EFI_IFR_TO_UPPER_OP:
      return EvalChangeCase(Context->FormSet, Op->OpCode == EFI_IFR_TO_UPPER_OP, R);

    case EFI_IFR_MAP_OP:
      return EvalMap(Context, Op, R);

    case EFI_IFR_VERSION_OP:
    case EFI_IFR_UINT8_OP:
    case EFI_IFR_UINT16_OP:
    case EFI_IFR_UINT32_OP:
    case EFI_IFR_UINT64_OP:
    case EFI_IFR_TRUE_OP:
    case EFI_IFR_FALSE_OP:
    case EFI_IFR_STRING_REF1_OP:
    case EFI_IFR_ZERO_OP:
    case EFI_IFR_ONE_OP:
    case EFI_IFR_ONES_OP:
    case EFI_IFR_UNDEFINED_OP:
      CopyValueParts(R, &Op->Value);
      return EFI_SUCCESS;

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

    case EFI_IFR_EQUAL_OP:
    case EFI_IFR_NOT_EQUAL_OP:
    case EFI_IFR_GREATER_THAN_OP:
    case EFI_IFR_GREATER_EQUAL_OP:
    case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_LESS_EQUAL_OP:
      return EvalComparison(Context, Op->OpCode, R);

    case EFI_IFR_BITWISE_NOT_OP:
      Status = PopExpressionValue(&A);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (!IsArithmetic(&A)) {
        return EFI_INVALID_PARAMETER;
      }
      SetUint64(R, ~A.Value.u64);
      return EFI_SUCCESS;

    case EFI_IFR_BITWISE_AND_OP:
    case EFI_IFR_BITWISE_OR_OP:
    case EFI_IFR_SHIFT_LEFT_OP:
    case EFI_IFR_SHIFT_RIGHT_OP:
    case EFI_IFR_ADD_OP:
    case EFI_IFR_SUBTRACT_OP:
    case EFI_IFR_MULTIPLY_OP:
    case EFI_IFR_DIVIDE_OP:
    case EFI_IFR_MODULO_OP:
      return EvalArithmetic(Op->OpCode, R);

    case EFI_IFR_RULE_REF_OP: {
      FB_EXPRESSION *Rule = FindRule(Context->Form, Op->RuleId);
      if (Rule == nullptr) {
        return EFI_NOT_FOUND;
      }
      Status = EvaluateExpression(Context->Form, Rule, Context->UseEditValue);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      CopyValueParts(R, &Rule->Result);
      return EFI_SUCCESS;
    }

    case EFI_IFR_QUESTION_REF1_OP:
    case EFI_IFR_THIS_OP:
      Question = FindQuestion(Context->FormSet, Context->Form, Op->QuestionId);
      if (Question == nullptr) {
        return EFI_NOT_FOUND;
      }
      CopyValueParts(R, QuestionValue(Question, Context->UseEditValue));
      return EFI_SUCCESS;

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

EFI_STATUS EvaluateExpression(FB_FORM *Form, FB_EXPRESSION *Expression, BOOLEAN UseEditValue) {
  if (Expression == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Expression->Result.Type = EFI_IFR_TYPE_OTHER;
  if (mEvaluationDepth >= FB_EXPRESSION_MAX_DEPTH) {
    return EFI_INVALID_PARAMETER;
  }
  mEvaluationDepth++;
  UINTN SavedFrameBase = gExpressionFrameBase;
  UINTN FrameStart = ValueStackDepth(&gExpressionStack);
  gExpressionFrameBase = FrameStart;

  EvalContext Context;
  Context.Form = Form;
  Context.FormSet = Form != nullptr ? Form->FormSet : nullptr;
  Context.HiiHandle = Context.FormSet != nullptr ? Context.FormSet->HiiHandle : nullptr;
  Context.UseEditValue = UseEditValue;

  EFI_STATUS Status = EFI_SUCCESS;
  FB_FOR_EACH(FB_EXPRESSION_OP, Op, &Expression->OpList, OpLink) {
    FB_VALUE R;
    SetBoolean(&R, FALSE);
    Status = RunOp(&Context, Op, &R);
    if (!EFI_ERROR(Status)) {
      Status = PushExpressionValue(&R);
    }
    if (EFI_ERROR(Status)) {
      break;
    }
  }

  FB_VALUE Result;
  if (!EFI_ERROR(Status)) {
    Status = PopExpressionValue(&Result);
  }
  if (!EFI_ERROR(Status)) {
    FB_VALUE Extra;
    if (PopExpressionValue(&Extra) != EFI_ACCESS_DENIED) {
      Status = EFI_INVALID_PARAMETER;
    }
  }
  if (!EFI_ERROR(Status)) {
    CopyValueParts(&Expression->Result, &Result);
  }

  // Whatever a failed evaluation left in its frame is dropped, so repeated
  // failures (a refreshed form, say) cannot make the stack grow without end.
  if (gExpressionStack.Bottom != nullptr) {
    gExpressionStack.Top = gExpressionStack.Bottom + FrameStart;
  }
  gExpressionFrameBase = SavedFrameBase;
  mEvaluationDepth--;
  return Status;
}
