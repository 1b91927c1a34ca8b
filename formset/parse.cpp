// The IFR walk: opcode classes and counts, the scope, open-expression and
// map-list stacks, the expression step, the statement dispatch, END handling,
// skip mode and the failure path.
#include "driver/formset_error.h"
#include "formset/parse_state.h"
#include "platform/ifr.h"
#include "print/print.h"

FB_PARSE_STATE gParse;
BOOLEAN gValueKeyMode;

// The three parse stacks keep their blocks for the driver's lifetime.
static FB_VALUE_STACK mScopeStack;
static FB_VALUE_STACK mExprStack;
static FB_VALUE_STACK mMapListStack;

VOID ReleaseParserState(VOID) {
  FreePool(mScopeStack.Bottom);
  FreePool(mExprStack.Bottom);
  FreePool(mMapListStack.Bottom);
  ForgetParserState();
}

VOID ForgetParserState(VOID) {
  ZeroMem(&mScopeStack, sizeof(mScopeStack));
  ZeroMem(&mExprStack, sizeof(mExprStack));
  ZeroMem(&mMapListStack, sizeof(mMapListStack));
  ZeroMem(&gParse, sizeof(gParse));
  gValueKeyMode = FALSE;
}

// A scope entry holds the opener's byte in Bytes[0]; Bytes[1] is set for an
// expression opcode that was skipped (no expression to join), whose END must
// then do nothing either.
#define SCOPE_SKIPPED 1

#define FB_PARSE_MESSAGE_SIZE 256

// ---------------------------------------------------------------------------
// Opcode classes and counts.

BOOLEAN OpcodeBelongsToExpression(UINT8 OpCode) {
  return (OpCode >= EFI_IFR_EQ_ID_VAL_OP && OpCode <= EFI_IFR_NOT_OP) ||
         (OpCode >= EFI_IFR_TO_LOWER_OP && OpCode <= EFI_IFR_MAP_OP) || OpCode == EFI_IFR_VERSION_OP ||
         (OpCode >= EFI_IFR_MATCH_OP && OpCode <= EFI_IFR_SET_OP) ||
         (OpCode >= EFI_IFR_EQUAL_OP && OpCode <= EFI_IFR_SPAN_OP) || OpCode == EFI_IFR_CATENATE_OP ||
         OpCode == EFI_IFR_SECURITY_OP;
}

// Statement records an opcode makes: a blank line and itself for a subtitle.
static UINT32 StatementRecordsOf(UINT8 OpCode) {
  switch (OpCode) {
    case EFI_IFR_SUBTITLE_OP:
      return 2;
    case EFI_IFR_TEXT_OP:
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_RESET_BUTTON_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      return 1;
    default:
      return 0;
  }
}

EFI_STATUS TallyOpcodes(const FB_FORM_SET *FormSet, FB_OPCODE_TALLY *Tally) {
  if (FormSet == nullptr || Tally == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Tally->StatementCount = 0;
  Tally->SubtitleCount = 0;
  Tally->ExprOpCount = 0;
  Tally->StatementRecordCount = 0;
  Tally->QuestionCount = 0;
  Tally->RuleCount = 0;
  const UINT8 *Data = FormSet->IfrData;
  UINT32 Length = FormSet->IfrLength;
  if (Data == nullptr) {
    return Length == 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  }
  UINT32 Offset = 0;
  while (Offset < Length) {
    if (Length - Offset < sizeof(EFI_IFR_OP_HEADER)) {
      return EFI_INVALID_PARAMETER;
    }
    UINT8 OpCode = Data[Offset];
    UINT32 OpLen = Data[Offset + 1] & EFI_IFR_OP_LENGTH_MASK;
    if (OpLen < sizeof(EFI_IFR_OP_HEADER) || OpLen > Length - Offset) {
      return EFI_INVALID_PARAMETER;
    }
    if (OpcodeBelongsToExpression(OpCode)) {
      Tally->ExprOpCount++;
    } else {
      Tally->StatementCount++;
      if (OpCode == EFI_IFR_SUBTITLE_OP) {
        Tally->SubtitleCount++;
      }
      UINT32 Records = StatementRecordsOf(OpCode);
      Tally->StatementRecordCount += Records;
      Tally->QuestionCount += (Records == 1 && OpCode != EFI_IFR_TEXT_OP) ? 1 : 0;
      Tally->RuleCount += OpCode == EFI_IFR_RULE_OP ? 1 : 0;
    }
    Offset += OpLen;
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Parse stacks.

static EFI_STATUS PushByte(FB_VALUE_STACK *Stack, UINT8 Byte) {
  FB_VALUE Entry;
  SetMem(&Entry, sizeof(Entry), 0);
  Entry.Type = EFI_IFR_TYPE_NUM_SIZE_8;
  Entry.Value.u8 = Byte;
  return PushValue(Stack, &Entry);
}

static EFI_STATUS PushAddress(FB_VALUE_STACK *Stack, const VOID *Address) {
  FB_VALUE Entry;
  SetMem(&Entry, sizeof(Entry), 0);
  Entry.Type = EFI_IFR_TYPE_NUM_SIZE_64;
  Entry.Value.u64 = (UINT64)(UINTN)Address;
  return PushValue(Stack, &Entry);
}

static EFI_STATUS PopAddress(FB_VALUE_STACK *Stack, VOID **Address) {
  FB_VALUE Entry;
  EFI_STATUS Status = PopValue(nullptr, Stack, &Entry);
  if (!EFI_ERROR(Status)) {
    *Address = (VOID *)(UINTN)Entry.Value.u64;
  }
  return Status;
}

static EFI_STATUS ScopeStackPush(UINT8 OpCode) { return PushByte(&mScopeStack, OpCode); }

static EFI_STATUS ScopeStackPop(UINT8 *OpCode, BOOLEAN *Skipped) {
  FB_VALUE Entry;
  EFI_STATUS Status = PopValue(nullptr, &mScopeStack, &Entry);
  if (!EFI_ERROR(Status)) {
    *OpCode = Entry.Value.Bytes[0];
    *Skipped = (Entry.Value.Bytes[1] == SCOPE_SKIPPED) ? TRUE : FALSE;
  }
  return Status;
}

// The innermost open scope's opener, without removing it.
static BOOLEAN ScopeStackPeek(UINT8 *OpCode) {
  if (ValueStackDepth(&mScopeStack) == 0) {
    return FALSE;
  }
  *OpCode = mScopeStack.Top[-1].Value.Bytes[0];
  return TRUE;
}

static VOID MarkTopScopeSkipped(VOID) {
  if (ValueStackDepth(&mScopeStack) > 0) {
    mScopeStack.Top[-1].Value.Bytes[1] = SCOPE_SKIPPED;
  }
}

static VOID ScopeStackClear(VOID) { ResetValueStack(&mScopeStack); }
static VOID ExprStackClear(VOID) { ResetValueStack(&mExprStack); }
static VOID MapListStackClear(VOID) { ResetValueStack(&mMapListStack); }

// ---------------------------------------------------------------------------
// Failure path.

static EFI_STATUS ParseFailure(EFI_STATUS Status) {
  CHAR16 *Message = (CHAR16 *)AllocateZeroPool(FB_PARSE_MESSAGE_SIZE);
  if (Message != nullptr) {
    BufferPrint(Message, FB_PARSE_MESSAGE_SIZE, u"Failed to parse OpCode: 0x%x", (UINTN)gParse.OpCode);
  }
  ShowFormSetError(gParse.FormSet, gParse.Form, Message != nullptr ? Message : u"", Status);
  FreePool(Message);
  return Status;
}

// ---------------------------------------------------------------------------
// Expressions.

// A new empty expression of Kind, made the open expression.
static FB_EXPRESSION *OpenNewExpression(UINT8 Kind) {
  FB_EXPRESSION *Expression = NewExpressionRecord();
  if (Expression != nullptr) {
    Expression->Kind = Kind;
    gParse.OpenExpr = Expression;
    gParse.OpTail = &Expression->OpList;
    // A single-opcode flag left by an opener that got no opcode belongs to
    // that opener; the new expression takes every opcode until it closes.
    gParse.SingleOpcode = FALSE;
  }
  return Expression;
}

static VOID AppendToFormExprList(FB_EXPRESSION *Expression) {
  AppendAtTail(&gParse.FormExprTail, &Expression->ExprLink);
}

// Expressions that no form holds go to the form set's loose list.
static VOID AppendToLooseList(FB_EXPRESSION *Expression) {
  AppendAtTail(&gParse.LooseTail, &Expression->ExprLink);
}

// Whether the opcode after the one being handled opens a scope.
static BOOLEAN NextOpcodeHasScope(VOID) {
  UINT32 Next = gParse.NextOffset;
  if (Next >= gParse.FormSet->IfrLength || gParse.FormSet->IfrLength - Next < sizeof(EFI_IFR_OP_HEADER)) {
    return FALSE;
  }
  return (gParse.FormSet->IfrData[Next + 1] & EFI_IFR_OP_SCOPE_BIT) != 0 ? TRUE : FALSE;
}

// Ends the open expression. A form-set-level DISABLE_IF condition is
// evaluated as it closes: TRUE skips everything up to its END.
static EFI_STATUS CloseOpenExpression(VOID) {
  FB_EXPRESSION *Closed = gParse.OpenExpr;
  gParse.OpenExpr = nullptr;
  gParse.OpTail = nullptr;
  if (Closed == nullptr || gParse.DisableSlot != Closed || gParse.Form != nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EvaluateExpression(nullptr, Closed, FALSE);
  if (EFI_ERROR(Status)) {
    return ParseFailure(Status);
  }
  if (Closed->Result.Type != EFI_IFR_TYPE_BOOLEAN) {
    return ParseFailure(EFI_INVALID_PARAMETER);
  }
  if (Closed->Result.Value.b != 0) {
    gParse.SkipMode = TRUE;
    gParse.SkipDepth = 0;
  }
  return EFI_SUCCESS;
}

static EFI_STATUS ExpressionStep(const UINT8 *OpCode) {
  BOOLEAN Scope = (OpCode[1] & EFI_IFR_OP_SCOPE_BIT) != 0 ? TRUE : FALSE;
  // An expression opcode with nothing to join (no open expression, no open
  // MAP) is stepped over, and so is its END; vendor IFR carries such opcodes.
  if (gParse.OpenExpr == nullptr && gParse.MapDepth == 0) {
    if (Scope) {
      MarkTopScopeSkipped();
    }
    return EFI_SUCCESS;
  }
  if (gParse.ExprOpCount >= gParse.ExprOpCapacity) {
    return ParseFailure(EFI_OUT_OF_RESOURCES);
  }
  FB_EXPRESSION_OP *Record = &gParse.FormSet->ExprOpPool[gParse.ExprOpCount];
  ZeroTableEntries(Record, sizeof(*Record));
  Record->Signature = FB_EXPRESSION_OP_SIGNATURE;
  Record->OpCode = OpCode[0];
  ListInit(&Record->MapList);
  EFI_STATUS Status = FillExpressionOperands(Record, OpCode);
  if (EFI_ERROR(Status)) {
    return ParseFailure(Status);
  }
  gParse.ExprOpCount++;

  if (gParse.OpenExpr == nullptr) {
    // The first opcode of an entry of the innermost MAP.
    FB_EXPRESSION *Entry = NewExpressionRecord();
    if (Entry == nullptr) {
      FreePool(Record->ValueList);
      FreePool(Record->VarName);
      Record->ValueList = nullptr;
      Record->VarName = nullptr;
      return ParseFailure(EFI_OUT_OF_RESOURCES);
    }
    AppendAtTail(&gParse.MapTail, &Entry->ExprLink);
    gParse.OpenExpr = Entry;
    gParse.OpTail = &Entry->OpList;
    gParse.SingleOpcode = Scope ? FALSE : TRUE;
  }
  AppendAtTail(&gParse.OpTail, &Record->OpLink);

  if (Record->OpCode == EFI_IFR_MAP_OP) {
    if (gParse.MapList != nullptr) {
      Status = PushAddress(&mMapListStack, gParse.MapTail);
      if (!EFI_ERROR(Status)) {
        Status = PushAddress(&mMapListStack, gParse.MapList);
      }
      if (EFI_ERROR(Status)) {
        return ParseFailure(Status);
      }
    }
    Status = PushAddress(&mExprStack, gParse.OpenExpr);
    if (EFI_ERROR(Status)) {
      return ParseFailure(Status);
    }
    gParse.MapList = &Record->MapList;
    gParse.MapTail = &Record->MapList;
    gParse.MapDepth++;
    gParse.OpenExpr = nullptr;
    gParse.OpTail = nullptr;
    return EFI_SUCCESS;
  }
  if (gParse.SingleOpcode) {
    gParse.SingleOpcode = FALSE;
    return CloseOpenExpression();
  }
  return EFI_SUCCESS;
}

// END of a MAP scope: the enclosing map list and expression are current again.
static EFI_STATUS EndMap(VOID) {
  // The MAP opcode whose entries are closing is the last opcode of the
  // expression that is reopened.
  FB_EXPRESSION_OP *MapOp =
      gParse.MapList != nullptr ? FB_RECORD(gParse.MapList, FB_EXPRESSION_OP, MapList) : nullptr;
  VOID *Address = nullptr;
  if (ValueStackDepth(&mMapListStack) >= 2) {
    PopAddress(&mMapListStack, &Address);
    gParse.MapList = (FB_LIST_HEAD *)Address;
    PopAddress(&mMapListStack, &Address);
    gParse.MapTail = (FB_LIST_LINK *)Address;
  } else {
    gParse.MapList = nullptr;
    gParse.MapTail = nullptr;
  }
  EFI_STATUS Status = PopAddress(&mExprStack, &Address);
  if (EFI_ERROR(Status)) {
    return EFI_ACCESS_DENIED;
  }
  gParse.OpenExpr = (FB_EXPRESSION *)Address;
  gParse.OpTail = MapOp != nullptr ? &MapOp->OpLink : ListLast(&gParse.OpenExpr->OpList);
  if (gParse.OpTail == nullptr) {
    gParse.OpTail = &gParse.OpenExpr->OpList;
  }
  if (gParse.MapDepth > 0) {
    gParse.MapDepth--;
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// END.

static EFI_STATUS EndStep(VOID) {
  UINT8 Opener = 0;
  BOOLEAN Skipped = FALSE;
  if (EFI_ERROR(ScopeStackPop(&Opener, &Skipped))) {
    ScopeStackClear();
    return ParseFailure(EFI_ACCESS_DENIED);
  }
  if (Skipped) {
    return EFI_SUCCESS;
  }
  switch (Opener) {
    case EFI_IFR_FORM_OP:
    case EFI_IFR_FORM_MAP_OP:
      gParse.Form = nullptr;
      gParse.FormScope = FALSE;
      return EFI_SUCCESS;
    case EFI_IFR_SUBTITLE_OP:
      gParse.SubtitleScope = FALSE;
      return EFI_SUCCESS;
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      gParse.OptionScope = FALSE;
      return EFI_SUCCESS;
    case EFI_IFR_ONE_OF_OPTION_OP:
      gParse.Option = nullptr;
      return EFI_SUCCESS;
    case EFI_IFR_SUPPRESS_IF_OP:
      if (gParse.OptionScope) {
        gParse.OptionSuppress = nullptr;
      } else if (gParse.FormScope) {
        gParse.SuppressSlot = nullptr;
      } else {
        gParse.PendingFormSuppress = nullptr;
      }
      return EFI_SUCCESS;
    case EFI_IFR_GRAY_OUT_IF_OP:
      gParse.GrayOutSlot = nullptr;
      return EFI_SUCCESS;
    case EFI_IFR_DISABLE_IF_OP:
      gParse.DisableSlot = nullptr;
      gParse.SkipMode = FALSE;
      return EFI_SUCCESS;
    case EFI_IFR_FORM_SET_OP:
      // Just past this END, whatever length it gives itself.
      gParse.FormSet->IfrLength = gParse.NextOffset;
      return EFI_SUCCESS;
    case EFI_IFR_MAP_OP:
      return EndMap();
    case EFI_IFR_DEFAULT_OP:
      gParse.DefaultScope = FALSE;
      return EFI_SUCCESS;
    case EFI_IFR_WARNING_IF_OP:
      // The warning's own condition ends with its scope.
      if (gParse.OpenExpr != nullptr && gParse.OpenExpr->Kind == FB_EXPR_WARNING) {
        gParse.OpenExpr = nullptr;
        gParse.OpTail = nullptr;
      }
      return EFI_SUCCESS;
    default:
      break;
  }
  if (OpcodeBelongsToExpression(Opener)) {
    return CloseOpenExpression();
  }
  return EFI_SUCCESS;
}

// Skip mode: only DISABLE_IF nesting and END matter until the END of the
// DISABLE_IF that turned it on.
static EFI_STATUS SkipStep(UINT8 OpCode) {
  if (OpCode == EFI_IFR_DISABLE_IF_OP) {
    gParse.SkipDepth++;
    return EFI_SUCCESS;
  }
  if (OpCode != EFI_IFR_END_OP) {
    return EFI_SUCCESS;
  }
  UINT8 Opener = 0;
  BOOLEAN Skipped = FALSE;
  if (EFI_ERROR(ScopeStackPop(&Opener, &Skipped))) {
    return EFI_ACCESS_DENIED;
  }
  if (Opener == EFI_IFR_DISABLE_IF_OP) {
    if (gParse.SkipDepth == 0) {
      gParse.SkipMode = FALSE;
      gParse.DisableSlot = nullptr;
    } else {
      gParse.SkipDepth--;
    }
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Statement dispatch.

static EFI_STATUS NeedForm(VOID) { return gParse.Form != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER; }
static EFI_STATUS NeedStatement(VOID) {
  return gParse.Statement != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

static VOID SetImageOrAnimation(UINT8 OpCode, UINT16 Id) {
  UINT8 Opener = 0;
  if (!ScopeStackPeek(&Opener)) {
    return;
  }
  BOOLEAN Image = (OpCode == EFI_IFR_IMAGE_OP) ? TRUE : FALSE;
  if (Opener == EFI_IFR_FORM_OP || Opener == EFI_IFR_FORM_MAP_OP) {
    if (gParse.Form != nullptr) {
      *(Image ? &gParse.Form->ImageId : &gParse.Form->AnimationId) = Id;
    }
  } else if (Opener == EFI_IFR_ONE_OF_OPTION_OP) {
    if (gParse.Option != nullptr) {
      *(Image ? &gParse.Option->ImageId : &gParse.Option->AnimationId) = Id;
    }
  } else if (Opener == EFI_IFR_FORM_SET_OP) {
    *(Image ? &gParse.FormSet->ImageId : &gParse.FormSet->AnimationId) = Id;
  } else if (gParse.Statement != nullptr) {
    *(Image ? &gParse.Statement->ImageId : &gParse.Statement->AnimationId) = Id;
  }
}

// Opens a condition expression of Kind; null when out of memory.
static EFI_STATUS OpenCondition(UINT8 Kind, FB_EXPRESSION **Made) {
  FB_EXPRESSION *Expression = OpenNewExpression(Kind);
  if (Expression == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Made = Expression;
  return EFI_SUCCESS;
}

static EFI_STATUS StatementStep(const UINT8 *OpCode) {
  BOOLEAN Scope = (OpCode[1] & EFI_IFR_OP_SCOPE_BIT) != 0 ? TRUE : FALSE;
  FB_EXPRESSION *Expression = nullptr;
  EFI_STATUS Status = EFI_SUCCESS;

  switch (OpCode[0]) {
    case EFI_IFR_FORM_OP:
    case EFI_IFR_FORM_MAP_OP: {
      FB_FORM *Form = nullptr;
      Status = BuildForm(OpCode, &Form);
      if (Status == EFI_INVALID_PARAMETER && OpCode[0] == EFI_IFR_FORM_MAP_OP && Form == nullptr) {
        return Status;  // a map with no method: no message
      }
      if (EFI_ERROR(Status)) {
        break;
      }
      gParse.Form = Form;
      if (Scope) {
        gParse.FormScope = TRUE;
      }
      break;
    }

    case EFI_IFR_SUBTITLE_OP:
    case EFI_IFR_TEXT_OP:
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_RESET_BUTTON_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_ORDERED_LIST_OP:
      Status = BuildStatementOpcode(OpCode);
      if (EFI_ERROR(Status)) {
        break;
      }
      if (Scope) {
        if (OpCode[0] == EFI_IFR_SUBTITLE_OP) {
          gParse.SubtitleScope = TRUE;
        } else if (OpCode[0] == EFI_IFR_ONE_OF_OP || OpCode[0] == EFI_IFR_ORDERED_LIST_OP) {
          gParse.OptionScope = TRUE;
        }
      }
      break;

    case EFI_IFR_IMAGE_OP:
    case EFI_IFR_ANIMATION_OP:
      SetImageOrAnimation(OpCode[0], OpUint16(OpCode, 2));
      break;

    case EFI_IFR_ONE_OF_OPTION_OP:
      Status = BuildOption(OpCode);
      break;

    case EFI_IFR_SUPPRESS_IF_OP:
      Status = OpenCondition(FB_EXPR_SUPPRESS, &Expression);
      if (EFI_ERROR(Status)) {
        break;
      }
      if (gParse.Form != nullptr) {
        AppendToFormExprList(Expression);
      } else {
        AppendToLooseList(Expression);
      }
      if (gParse.OptionScope) {
        gParse.OptionSuppress = Expression;
      } else if (gParse.FormScope) {
        gParse.SuppressSlot = Expression;
      } else {
        gParse.PendingFormSuppress = Expression;
      }
      break;

    case EFI_IFR_FORM_SET_OP:
      Status = ReadFormSetOpcode(OpCode);
      break;

    case EFI_IFR_NO_SUBMIT_IF_OP:
    case EFI_IFR_INCONSISTENT_IF_OP: {
      Status = NeedStatement();
      if (EFI_ERROR(Status)) {
        break;
      }
      BOOLEAN NoSubmit = (OpCode[0] == EFI_IFR_NO_SUBMIT_IF_OP) ? TRUE : FALSE;
      Status = OpenCondition(NoSubmit ? FB_EXPR_NO_SUBMIT : FB_EXPR_INCONSISTENT, &Expression);
      if (EFI_ERROR(Status)) {
        break;
      }
      Expression->Error = OpUint16(OpCode, 2);
      AppendAtTail(NoSubmit ? &gParse.NoSubmitTail : &gParse.InconsistentTail, &Expression->ExprLink);
      break;
    }

    case EFI_IFR_RULE_OP:
    case EFI_IFR_GRAY_OUT_IF_OP:
      Status = NeedForm();
      if (EFI_ERROR(Status)) {
        break;
      }
      Status = OpenCondition(OpCode[0] == EFI_IFR_RULE_OP ? FB_EXPR_RULE : FB_EXPR_GRAY_OUT, &Expression);
      if (EFI_ERROR(Status)) {
        break;
      }
      AppendToFormExprList(Expression);
      if (OpCode[0] == EFI_IFR_RULE_OP) {
        Expression->RuleId = OpByte(OpCode, 2);
        IndexRule(&gParse.Indexes, gParse.Form, Expression);
      } else {
        gParse.GrayOutSlot = Expression;
      }
      break;

    case EFI_IFR_REFRESH_OP:
      Status = NeedStatement();
      if (!EFI_ERROR(Status)) {
        Status = ReadRefreshOpcode(OpCode);
      }
      break;

    case EFI_IFR_DISABLE_IF_OP:
      Status = OpenCondition(FB_EXPR_DISABLE, &Expression);
      if (EFI_ERROR(Status)) {
        break;
      }
      if (gParse.Form != nullptr) {
        AppendToFormExprList(Expression);
      } else {
        AppendToLooseList(Expression);
      }
      gParse.SkipMode = FALSE;
      gParse.DisableSlot = Expression;
      gParse.SingleOpcode = NextOpcodeHasScope() ? FALSE : TRUE;
      break;

    case EFI_IFR_VARSTORE_OP:
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
    case EFI_IFR_VARSTORE_EFI_OP:
      Status = BuildStorage(OpCode);
      break;

    case EFI_IFR_VARSTORE_DEVICE_OP:
      Status = NeedStatement();
      if (!EFI_ERROR(Status)) {
        BindDeviceConfigAccess(OpCode, gParse.FormSet, gParse.Statement);
      }
      break;

    case EFI_IFR_END_OP:
      return EndStep();

    case EFI_IFR_READ_OP:
    case EFI_IFR_WRITE_OP:
      Status = NeedForm();
      if (!EFI_ERROR(Status)) {
        Status = NeedStatement();
      }
      if (EFI_ERROR(Status)) {
        break;
      }
      Status = OpenCondition(OpCode[0] == EFI_IFR_READ_OP ? FB_EXPR_READ : FB_EXPR_WRITE, &Expression);
      if (EFI_ERROR(Status)) {
        break;
      }
      AppendToFormExprList(Expression);
      if (OpCode[0] == EFI_IFR_READ_OP) {
        gParse.Statement->ReadExpr = Expression;
      } else {
        gParse.Statement->WriteExpr = Expression;
      }
      gParse.SingleOpcode = NextOpcodeHasScope() ? FALSE : TRUE;
      break;

    case EFI_IFR_VALUE_OP:
      Status = NeedForm();
      if (!EFI_ERROR(Status)) {
        if (gParse.DefaultScope) {
          Status = gParse.Default != nullptr ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
        } else {
          Status = NeedStatement();
        }
      }
      if (EFI_ERROR(Status)) {
        break;
      }
      Status = OpenCondition(FB_EXPR_VALUE, &Expression);
      if (EFI_ERROR(Status)) {
        break;
      }
      AppendToFormExprList(Expression);
      if (gParse.DefaultScope) {
        gParse.Default->ValueExpr = Expression;
      } else {
        gParse.Statement->ValueExpr = Expression;
      }
      break;

    case EFI_IFR_DEFAULT_OP:
      Status = BuildDefault(OpCode);
      if (!EFI_ERROR(Status) && Scope) {
        gParse.DefaultScope = TRUE;
      }
      break;

    case EFI_IFR_DEFAULTSTORE_OP:
      Status = BuildDefaultStore(OpCode);
      break;

    case EFI_IFR_GUID_OP:
      ReadGuidOpcode(OpCode);
      break;

    case EFI_IFR_MODAL_TAG_OP:
      Status = NeedForm();
      if (!EFI_ERROR(Status)) {
        gParse.Form->Modal = 1;
      }
      break;

    case EFI_IFR_WARNING_IF_OP:
      // Its condition gets an expression of its own, kept with the form set,
      // so that its opcodes never join the suppress or gray-out condition
      // that is open around the question.
      Status = OpenCondition(FB_EXPR_WARNING, &Expression);
      if (!EFI_ERROR(Status)) {
        AppendToLooseList(Expression);
      }
      break;

    default:
      // LOCKED, REFRESH_ID, MATCH2 and unknown opcodes: only their scope counts.
      break;
  }
  if (EFI_ERROR(Status)) {
    return ParseFailure(Status);
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// The walk.

static VOID ResetParseState(FB_FORM_SET *FormSet) {
  SetMem(&gParse, sizeof(gParse), 0);
  gParse.FormSet = FormSet;
  gParse.DataLength = FormSet->IfrLength;
}

// Clears Size bytes a word at a time: table blocks are 8-byte aligned and
// both record sizes are multiples of 8, and the tables are the largest
// blocks of a form set.
VOID ZeroTableEntries(VOID *Start, UINTN Size) {
  volatile UINT64 *Words = (volatile UINT64 *)Start;
  for (UINTN Index = 0; Index < Size / 8; Index++) {
    Words[Index] = 0;
  }
}
static_assert(sizeof(FB_STATEMENT) % 8 == 0 && sizeof(FB_EXPRESSION_OP) % 8 == 0 &&
                  sizeof(FB_STATEMENT_POOL_HEADER) % 8 == 0,
              "tables are cleared in words");

// The tables are cleared entry by entry as the walk takes them, so that each
// entry is written while it is in the cache rather than cleared in one sweep
// and written again later; whatever the walk leaves untaken is cleared when it
// ends. Either way every entry is zero but for what the parse put there.
static VOID ClearUntakenEntries(FB_FORM_SET *FormSet) {
  if (FormSet->StatementPool != nullptr && gParse.StatementCount < gParse.StatementCapacity) {
    ZeroTableEntries(FormSet->StatementPool + gParse.StatementCount,
                     (UINTN)(gParse.StatementCapacity - gParse.StatementCount) * sizeof(FB_STATEMENT));
  }
  if (FormSet->ExprOpPool != nullptr && gParse.ExprOpCount < gParse.ExprOpCapacity) {
    ZeroTableEntries(FormSet->ExprOpPool + gParse.ExprOpCount,
                     (UINTN)(gParse.ExprOpCapacity - gParse.ExprOpCount) * sizeof(FB_EXPRESSION_OP));
  }
}

// Allocates the statement table (behind its header) and the opcode table.
static EFI_STATUS AllocatePools(FB_FORM_SET *FormSet, const FB_OPCODE_TALLY *Tally) {
  UINT64 Statements = Tally->StatementRecordCount;
  UINT8 *Block = (UINT8 *)AllocatePool(sizeof(FB_STATEMENT_POOL_HEADER) + Statements * sizeof(FB_STATEMENT));
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroTableEntries(Block, sizeof(FB_STATEMENT_POOL_HEADER));
  FB_STATEMENT_POOL_HEADER *Header = (FB_STATEMENT_POOL_HEADER *)Block;
  ListInit(&Header->LooseExprList);
  Header->Capacity = (UINT32)Statements;
  FormSet->StatementPool = (FB_STATEMENT *)(Block + sizeof(FB_STATEMENT_POOL_HEADER));
  gParse.StatementCapacity = (UINT32)Statements;
  gParse.LooseTail = &Header->LooseExprList;

  // An empty table still gets a block, so that a pool pointer always names one.
  UINTN ExprBytes = (UINTN)Tally->ExprOpCount * sizeof(FB_EXPRESSION_OP);
  FormSet->ExprOpPool = (FB_EXPRESSION_OP *)AllocatePool(ExprBytes != 0 ? ExprBytes : 8);
  if (FormSet->ExprOpPool == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gParse.ExprOpCapacity = Tally->ExprOpCount;
  StartFormSetIndexes(&gParse.Indexes, Tally->QuestionCount, Tally->RuleCount);
  return EFI_SUCCESS;
}

static EFI_STATUS WalkOpcodes(FB_FORM_SET *FormSet) {
  UINT32 Offset = 0;
  while (Offset < FormSet->IfrLength) {
    const UINT8 *OpCode = FormSet->IfrData + Offset;
    gParse.OpCode = OpCode[0];
    if (FormSet->IfrLength - Offset < sizeof(EFI_IFR_OP_HEADER)) {
      return ParseFailure(EFI_INVALID_PARAMETER);
    }
    UINT32 Length = OpCode[1] & EFI_IFR_OP_LENGTH_MASK;
    if (Length < sizeof(EFI_IFR_OP_HEADER) || Length > FormSet->IfrLength - Offset) {
      return ParseFailure(EFI_INVALID_PARAMETER);
    }
    gParse.NextOffset = Offset + Length;
    if ((OpCode[1] & EFI_IFR_OP_SCOPE_BIT) != 0) {
      EFI_STATUS Pushed = ScopeStackPush(OpCode[0]);
      if (EFI_ERROR(Pushed)) {
        return ParseFailure(Pushed);
      }
    }
    EFI_STATUS Status;
    if (gParse.SkipMode) {
      Status = SkipStep(OpCode[0]);
    } else if (OpcodeBelongsToExpression(OpCode[0])) {
      Status = ExpressionStep(OpCode);
    } else {
      Status = StatementStep(OpCode);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Offset += Length;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ParseIfrFormSet(FB_FORM_SET *FormSet) {
  if (FormSet == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ResetParseState(FormSet);
  ListInit(&FormSet->StorageList);
  ListInit(&FormSet->DefaultStoreList);
  ListInit(&FormSet->FormList);
  gParse.FormTail = &FormSet->FormList;
  gParse.StorageTail = &FormSet->StorageList;
  gParse.DefaultStoreTail = &FormSet->DefaultStoreList;
  ScopeStackClear();
  ExprStackClear();
  MapListStackClear();

  // A malformed opcode stops the count; the walk then fails on it.
  FB_OPCODE_TALLY Tally;
  TallyOpcodes(FormSet, &Tally);
  EFI_STATUS Status = AllocatePools(FormSet, &Tally);
  if (EFI_ERROR(Status)) {
    Status = ParseFailure(Status);
  } else if (FormSet->IfrLength != 0) {
    Status = FormSet->IfrData != nullptr ? WalkOpcodes(FormSet) : ParseFailure(EFI_INVALID_PARAMETER);
  }
  ClearUntakenEntries(FormSet);
  FreePool(gParse.Storages);
  gParse.Storages = nullptr;
  // The indexes were filled as the records were made, while they were in the
  // cache; a walk of the finished form set would read every record again.
  if (Status == EFI_SUCCESS) {
    PublishFormSetIndexes(FormSet, &gParse.Indexes);
  } else {
    DropFormSetIndexes(&gParse.Indexes);
  }
  return Status;
}
