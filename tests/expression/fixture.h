// Shared fixture of the evaluator tests: a hosted firmware with the HII
// services, one registered package list of strings, and model records built
// in place (forms, questions, storages, expressions) for local cases.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/private.h"
#include "expression/expression.h"
#include "formset/formset.h"
#include "hii/hii.h"
#include "host/host.h"
#include "platform/ifr.h"
#include "platform/protocols.h"
#include "strings/strings.h"

namespace exprtest {

// ---------------------------------------------------------------------------
// Values.

inline FB_VALUE Val(UINT8 Type, UINT64 Bits) {
  FB_VALUE V{};
  V.Type = Type;
  V.Value.u64 = Bits;
  return V;
}
inline FB_VALUE U8(UINT8 N) { return Val(EFI_IFR_TYPE_NUM_SIZE_8, N); }
inline FB_VALUE U16(UINT16 N) { return Val(EFI_IFR_TYPE_NUM_SIZE_16, N); }
inline FB_VALUE U32(UINT32 N) { return Val(EFI_IFR_TYPE_NUM_SIZE_32, N); }
inline FB_VALUE U64(UINT64 N) { return Val(EFI_IFR_TYPE_NUM_SIZE_64, N); }
inline FB_VALUE Bool(bool B) { return Val(EFI_IFR_TYPE_BOOLEAN, B ? 1 : 0); }
inline FB_VALUE Str(EFI_STRING_ID Id) { return Val(EFI_IFR_TYPE_STRING, Id); }
inline FB_VALUE DateVal(UINT16 Year, UINT8 Month, UINT8 Day) {
  return Val(EFI_IFR_TYPE_DATE, Year | ((UINT64)Month << 16) | ((UINT64)Day << 24));
}
inline FB_VALUE TimeVal(UINT8 Hour, UINT8 Minute, UINT8 Second) {
  return Val(EFI_IFR_TYPE_TIME, Hour | ((UINT64)Minute << 8) | ((UINT64)Second << 16));
}

// ---------------------------------------------------------------------------
// Op records, filled as the parser fills them.

inline FB_EXPRESSION_OP Op(UINT8 OpCode) {
  FB_EXPRESSION_OP O{};
  O.Signature = FB_EXPRESSION_OP_SIGNATURE;
  O.OpCode = OpCode;
  return O;
}
inline FB_EXPRESSION_OP Const(UINT8 OpCode, FB_VALUE V) {
  FB_EXPRESSION_OP O = Op(OpCode);
  O.Value = V;
  return O;
}
inline FB_EXPRESSION_OP PushU8(UINT8 N) { return Const(EFI_IFR_UINT8_OP, U8(N)); }
inline FB_EXPRESSION_OP PushU16(UINT16 N) { return Const(EFI_IFR_UINT16_OP, U16(N)); }
inline FB_EXPRESSION_OP PushU32(UINT32 N) { return Const(EFI_IFR_UINT32_OP, U32(N)); }
inline FB_EXPRESSION_OP PushU64(UINT64 N) { return Const(EFI_IFR_UINT64_OP, U64(N)); }
inline FB_EXPRESSION_OP PushTrue() { return Const(EFI_IFR_TRUE_OP, Bool(true)); }
inline FB_EXPRESSION_OP PushFalse() { return Const(EFI_IFR_FALSE_OP, Bool(false)); }
inline FB_EXPRESSION_OP PushZero() { return Const(EFI_IFR_ZERO_OP, U8(0)); }
inline FB_EXPRESSION_OP PushOne() { return Const(EFI_IFR_ONE_OP, U8(1)); }
inline FB_EXPRESSION_OP PushOnes() { return Const(EFI_IFR_ONES_OP, U64(~0ULL)); }
inline FB_EXPRESSION_OP PushUndefined() { return Const(EFI_IFR_UNDEFINED_OP, Val(EFI_IFR_TYPE_OTHER, 0)); }
inline FB_EXPRESSION_OP PushVersion() { return Const(EFI_IFR_VERSION_OP, U16(0x02F0)); }
inline FB_EXPRESSION_OP PushString(EFI_STRING_ID Id) { return Const(EFI_IFR_STRING_REF1_OP, Str(Id)); }
// A constant of any type, for operand-type cases (DATE, TIME, ...).
inline FB_EXPRESSION_OP PushAny(FB_VALUE V) { return Const(EFI_IFR_UINT64_OP, V); }
inline FB_EXPRESSION_OP WithFormat(UINT8 OpCode, UINT8 Format) {
  FB_EXPRESSION_OP O = Op(OpCode);
  O.Format = Format;
  O.SpanFlags = Format;
  return O;
}
inline FB_EXPRESSION_OP QuestionOp(UINT8 OpCode, UINT16 Id, UINT16 Id2 = 0) {
  FB_EXPRESSION_OP O = Op(OpCode);
  O.QuestionId = Id;
  O.QuestionId2 = Id2;
  return O;
}
inline FB_EXPRESSION_OP EqIdVal(UINT16 Id, UINT16 Value) {
  FB_EXPRESSION_OP O = QuestionOp(EFI_IFR_EQ_ID_VAL_OP, Id);
  O.Value = U16(Value);
  return O;
}
inline FB_EXPRESSION_OP RuleRef(UINT8 RuleId) {
  FB_EXPRESSION_OP O = Op(EFI_IFR_RULE_REF_OP);
  O.RuleId = RuleId;
  return O;
}

// ---------------------------------------------------------------------------
// Records. Everything lives in deques so addresses stay put while links
// point at them; the evaluator never frees model records.

class Model {
 public:
  Model() {
    FormSet.Signature = FB_FORM_SET_SIGNATURE;
    ListInit(&FormSet.FormList);
    ListInit(&FormSet.StorageList);
    ListInit(&FormSet.DefaultStoreList);
  }

  FB_FORM *AddForm(UINT16 FormId) {
    FB_FORM &F = Forms.emplace_back();
    F.Signature = FB_FORM_SIGNATURE;
    F.FormSet = &FormSet;
    F.FormId = FormId;
    ListInit(&F.ExprList);
    ListInit(&F.StatementList);
    ListAppend(&FormSet.FormList, &F.FormLink);
    return &F;
  }

  FB_STATEMENT *AddQuestion(FB_FORM *Form, UINT16 QuestionId, FB_VALUE Value, FB_VALUE EditValue) {
    FB_STATEMENT &S = Statements.emplace_back();
    S.Signature = FB_STATEMENT_SIGNATURE;
    S.QuestionId = QuestionId;
    S.Value = Value;
    S.EditValue = EditValue;
    ListInit(&S.DefaultList);
    ListInit(&S.OptionList);
    ListInit(&S.InconsistentList);
    ListInit(&S.NoSubmitList);
    ListAppend(&Form->StatementList, &S.StatementLink);
    return &S;
  }
  FB_STATEMENT *AddQuestion(FB_FORM *Form, UINT16 QuestionId, FB_VALUE Value) {
    return AddQuestion(Form, QuestionId, Value, Value);
  }

  FB_STORAGE *AddStorage(UINT8 Type, UINT16 Size = 0) {
    FB_STORAGE &S = Storages.emplace_back();
    S.RecordLength = FB_STORAGE_SIZE;
    S.Signature = FB_STORAGE_SIGNATURE;
    S.StorageType = Type;
    S.Size = Size;
    ListInit(&S.NameValueList);
    if (Size != 0) {
      Bytes.emplace_back(Size, 0);
      S.EditBuffer = Bytes.back().data();
      Bytes.emplace_back(Size, 0);
      S.Buffer = Bytes.back().data();
    }
    ListAppend(&FormSet.StorageList, &S.StorageLink);
    return &S;
  }

  // A name/value item; its texts are pool blocks, as the storage code keeps them.
  FB_NAME_VALUE *AddNameValue(FB_STORAGE *Storage, const char16_t *Name, const char16_t *Text) {
    FB_NAME_VALUE &N = NameValues.emplace_back();
    N.Signature = FB_NAME_VALUE_SIGNATURE;
    N.Name = Keep(Name);
    N.Value = AllocateCopyString(Text);
    N.EditValue = AllocateCopyString(Text);
    ListAppend(&Storage->NameValueList, &N.NameValueLink);
    return &N;
  }

  // An expression of Kind over Ops, in no list.
  FB_EXPRESSION *Expr(const std::vector<FB_EXPRESSION_OP> &OpList, UINT8 Kind = FB_EXPR_SUPPRESS) {
    FB_EXPRESSION &E = Exprs.emplace_back();
    E.Signature = FB_EXPRESSION_SIGNATURE;
    E.Kind = Kind;
    ListInit(&E.OpList);
    for (const FB_EXPRESSION_OP &O : OpList) {
      FB_EXPRESSION_OP &Stored = Ops.emplace_back(O);
      ListInit(&Stored.MapList);
      ListAppend(&E.OpList, &Stored.OpLink);
      Last = &Stored;
    }
    return &E;
  }

  // A rule in Form's ExprList.
  FB_EXPRESSION *Rule(FB_FORM *Form, UINT8 RuleId, const std::vector<FB_EXPRESSION_OP> &OpList) {
    FB_EXPRESSION *E = Expr(OpList, FB_EXPR_RULE);
    E->RuleId = RuleId;
    ListAppend(&Form->ExprList, &E->ExprLink);
    return E;
  }

  // Appends Entries (alternately match and value expressions) to the MapList
  // of the last op made.
  void MapEntries(FB_EXPRESSION_OP *MapOp, const std::vector<FB_EXPRESSION *> &Entries) {
    for (FB_EXPRESSION *E : Entries) ListAppend(&MapOp->MapList, &E->ExprLink);
  }

  UINT16 *List(const std::vector<UINT16> &Values) {
    Lists.push_back(Values);
    return Lists.back().data();
  }
  CHAR16 *Keep(const char16_t *Text) {
    Texts.emplace_back(Text);
    return Texts.back().data();
  }

  FB_FORM_SET FormSet{};
  FB_EXPRESSION_OP *Last = nullptr;  // the op made last

 private:
  std::deque<FB_FORM> Forms;
  std::deque<FB_STATEMENT> Statements;
  std::deque<FB_STORAGE> Storages;
  std::deque<FB_NAME_VALUE> NameValues;
  std::deque<FB_EXPRESSION> Exprs;
  std::deque<FB_EXPRESSION_OP> Ops;
  std::deque<std::vector<UINT16>> Lists;
  std::deque<std::vector<UINT8>> Bytes;
  std::deque<std::u16string> Texts;
};

// ---------------------------------------------------------------------------
// Fixture.

class ExpressionTest : public ::testing::Test {
 protected:
  // Texts registered in the form set's package list, ids from 1 in order.
  static const std::vector<std::u16string> &Texts();

  void SetUp() override;
  void TearDown() override;

  // Id of a registered text (fails the test when it is not among Texts()).
  EFI_STRING_ID Id(const std::u16string &Text);
  // Text of a string of the form set's package list, or "<none>".
  std::u16string TextOf(EFI_STRING_ID StringId);
  // Result of a string-typed expression as text.
  std::u16string ResultText(const FB_EXPRESSION *E) { return TextOf(E->Result.Value.string); }

  EFI_STATUS Eval(FB_EXPRESSION *E, BOOLEAN UseEditValue = FALSE) {
    return EvaluateExpression(Form, E, UseEditValue);
  }

  // Evaluates E on Form and checks the outcome: the status; on success the
  // result's type and 64-bit view, on failure a result of type OTHER (a
  // stale result must not survive); and an empty stack and frame after it.
  void ExpectOutcome(FB_EXPRESSION *E, BOOLEAN UseEditValue, EFI_STATUS Status, UINT8 Type, UINT64 Bits) {
    E->Result = Val(EFI_IFR_TYPE_NUM_SIZE_64, 0x5A5A);
    EXPECT_EQ(Eval(E, UseEditValue), Status);
    if (Status == EFI_SUCCESS) {
      EXPECT_EQ(E->Result.Type, Type);
      EXPECT_EQ(E->Result.Value.u64, Bits);
    } else {
      EXPECT_EQ(E->Result.Type, EFI_IFR_TYPE_OTHER);
    }
    EXPECT_EQ(ValueStackDepth(&gExpressionStack), 0u);
    EXPECT_EQ(gExpressionFrameBase, 0u);
  }

  EFI_SYSTEM_TABLE *SystemTable = nullptr;
  Model M;
  FB_FORM *Form = nullptr;  // form 1 of M's form set
};

// "QueryString" for test messages.
std::string Narrow(const std::u16string &Text);

}  // namespace exprtest
