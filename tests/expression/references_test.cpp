// Question and rule references, nested evaluations and their frames, MAP,
// SECURITY, and evaluation without a form.
#include "fixture.h"

#include "platform/user.h"

namespace exprtest {
namespace {

class References : public ExpressionTest {
 protected:
  void SetUp() override {
    ExpressionTest::SetUp();
    Other = M.AddForm(2);
    // Question 10: committed 3, being edited to 4. Question 11 lives on the
    // other form. Question 12 is a string question. A second question 10 on
    // the other form is never found: the first match wins.
    M.AddQuestion(Form, 10, U8(3), U8(4));
    M.AddQuestion(Other, 11, U16(0x1234), U16(0x5678));
    M.AddQuestion(Form, 12, Str(Id(u"ab")), Str(Id(u"cd")));
    M.AddQuestion(Other, 10, U8(99));
  }
  FB_FORM *Other = nullptr;
};

struct Case {
  const char *Name;
  std::vector<FB_EXPRESSION_OP> Ops;
  BOOLEAN UseEditValue = FALSE;
  EFI_STATUS Status = EFI_SUCCESS;
  UINT8 Type = EFI_IFR_TYPE_BOOLEAN;
  UINT64 Bits = 0;
};

TEST_F(References, QuestionValues) {
  FB_EXPRESSION_OP ValList = QuestionOp(EFI_IFR_EQ_ID_VAL_LIST_OP, 11);
  ValList.ListLength = 3;
  ValList.ValueList = M.List({1, 0x1234, 7});
  FB_EXPRESSION_OP EmptyList = QuestionOp(EFI_IFR_EQ_ID_VAL_LIST_OP, 11);
  FB_EXPRESSION_OP MissingList = QuestionOp(EFI_IFR_EQ_ID_VAL_LIST_OP, 77);
  MissingList.ListLength = 1;
  MissingList.ValueList = M.List({1});
  FB_EXPRESSION_OP Ref3Path = Op(EFI_IFR_QUESTION_REF3_OP);
  Ref3Path.DevicePath = 5;

  const std::vector<Case> Cases = {
      {.Name = "EQ_ID_VAL committed", .Ops = {EqIdVal(10, 3)}, .Bits = 1},
      {.Name = "EQ_ID_VAL edited", .Ops = {EqIdVal(10, 3)}, .UseEditValue = TRUE, .Bits = 0},
      {.Name = "EQ_ID_VAL on another form", .Ops = {EqIdVal(11, 0x1234)}, .Bits = 1},
      {.Name = "EQ_ID_VAL unknown", .Ops = {EqIdVal(77, 0)}, .Status = EFI_NOT_FOUND},
      {.Name = "EQ_ID_VAL id 0", .Ops = {EqIdVal(0, 0)}, .Status = EFI_NOT_FOUND},
      {.Name = "EQ_ID_VAL string question", .Ops = {EqIdVal(12, 1)}, .Status = EFI_INVALID_PARAMETER},
      // The second question is read committed whatever the flag says.
      {.Name = "EQ_ID_ID edit vs committed",
       .Ops = {QuestionOp(EFI_IFR_EQ_ID_ID_OP, 10, 10)},
       .UseEditValue = TRUE,
       .Bits = 0},
      {.Name = "EQ_ID_ID committed", .Ops = {QuestionOp(EFI_IFR_EQ_ID_ID_OP, 10, 10)}, .Bits = 1},
      {.Name = "EQ_ID_ID texts", .Ops = {QuestionOp(EFI_IFR_EQ_ID_ID_OP, 12, 12)}, .UseEditValue = TRUE, .Bits = 0},
      {.Name = "EQ_ID_ID missing", .Ops = {QuestionOp(EFI_IFR_EQ_ID_ID_OP, 10, 77)}, .Status = EFI_NOT_FOUND},
      {.Name = "EQ_ID_VAL_LIST hit", .Ops = {ValList}, .Bits = 1},
      {.Name = "EQ_ID_VAL_LIST miss on the edit value", .Ops = {ValList}, .UseEditValue = TRUE, .Bits = 0},
      {.Name = "EQ_ID_VAL_LIST empty", .Ops = {EmptyList}, .Bits = 0},
      {.Name = "EQ_ID_VAL_LIST unknown", .Ops = {MissingList}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "QUESTION_REF1", .Ops = {QuestionOp(EFI_IFR_QUESTION_REF1_OP, 11)}, .Type = EFI_IFR_TYPE_NUM_SIZE_16, .Bits = 0x1234},
      {.Name = "QUESTION_REF1 edited",
       .Ops = {QuestionOp(EFI_IFR_QUESTION_REF1_OP, 11)},
       .UseEditValue = TRUE,
       .Type = EFI_IFR_TYPE_NUM_SIZE_16,
       .Bits = 0x5678},
      {.Name = "QUESTION_REF1 of a string pushes its id",
       .Ops = {QuestionOp(EFI_IFR_QUESTION_REF1_OP, 12)},
       .Type = EFI_IFR_TYPE_STRING,
       .Bits = Id(u"ab")},
      {.Name = "THIS", .Ops = {QuestionOp(EFI_IFR_THIS_OP, 10)}, .Type = EFI_IFR_TYPE_NUM_SIZE_8, .Bits = 3},
      {.Name = "THIS without a question", .Ops = {QuestionOp(EFI_IFR_THIS_OP, 0)}, .Status = EFI_NOT_FOUND},
      {.Name = "QUESTION_REF2", .Ops = {PushU32(11), Op(EFI_IFR_QUESTION_REF2_OP)}, .Type = EFI_IFR_TYPE_NUM_SIZE_16, .Bits = 0x1234},
      {.Name = "QUESTION_REF2 above 16 bits",
       .Ops = {PushU32(0x1000A), Op(EFI_IFR_QUESTION_REF2_OP)},
       .Status = EFI_NOT_FOUND},
      {.Name = "QUESTION_REF2 of a boolean", .Ops = {PushTrue(), Op(EFI_IFR_QUESTION_REF2_OP)}, .Status = EFI_NOT_FOUND},
      {.Name = "QUESTION_REF3 here", .Ops = {PushU8(10), Op(EFI_IFR_QUESTION_REF3_OP)}, .Type = EFI_IFR_TYPE_NUM_SIZE_8, .Bits = 3},
      {.Name = "QUESTION_REF3 elsewhere", .Ops = {PushString(1), Ref3Path}, .Type = EFI_IFR_TYPE_NUM_SIZE_8, .Bits = 0},
      {.Name = "QUESTION_REF3 elsewhere, no operand", .Ops = {Ref3Path}, .Status = EFI_ACCESS_DENIED},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectOutcome(M.Expr(C.Ops), C.UseEditValue, C.Status, C.Type, C.Bits);
  }
}

TEST_F(References, StaleValuesAreRefreshedThroughTheHook) {
  static std::vector<UINT16> Refreshed;
  Refreshed.clear();
  gRefreshQuestionValue = [](FB_FORM *, FB_STATEMENT *Question, BOOLEAN SkipStorage) -> EFI_STATUS {
    EXPECT_TRUE(SkipStorage);
    Refreshed.push_back(Question->QuestionId);
    Question->Value = U8(42);
    return EFI_SUCCESS;
  };
  FB_STORAGE *Buffer = M.AddStorage(FB_STORE_BUFFER, 4);
  FB_STORAGE *Variable = M.AddStorage(FB_STORE_EFI_VARIABLE);
  M.AddQuestion(Form, 20, U8(1))->Storage = Buffer;
  M.AddQuestion(Form, 21, U8(1))->Storage = Variable;
  FB_EXPRESSION *E20 = M.Expr({QuestionOp(EFI_IFR_QUESTION_REF1_OP, 20)});
  FB_EXPRESSION *E21 = M.Expr({QuestionOp(EFI_IFR_QUESTION_REF1_OP, 21)});

  // Not stale: nothing is refreshed.
  M.FormSet.Loaded = 1;
  ASSERT_EQ(Eval(E20), EFI_SUCCESS);
  EXPECT_EQ(E20->Result.Value.u8, 1);
  // Stale but not loaded: still nothing.
  M.FormSet.Loaded = 0;
  M.FormSet.ValuesStale = 1;
  ASSERT_EQ(Eval(E20), EFI_SUCCESS);
  EXPECT_TRUE(Refreshed.empty());
  // Loaded and stale: the buffer question is refreshed before it is read,
  // the EFI-variable one and the storage-less one are not.
  M.FormSet.Loaded = 1;
  ASSERT_EQ(Eval(E20), EFI_SUCCESS);
  EXPECT_EQ(E20->Result.Value.u8, 42);
  ASSERT_EQ(Eval(E21), EFI_SUCCESS);
  ASSERT_EQ(Eval(M.Expr({EqIdVal(10, 3)})), EFI_SUCCESS);
  EXPECT_EQ(Refreshed, std::vector<UINT16>({20}));
}

TEST_F(References, RulesRunInTheirOwnFrame) {
  M.Rule(Form, 1, {QuestionOp(EFI_IFR_QUESTION_REF1_OP, 10), PushU8(1), Op(EFI_IFR_ADD_OP)});
  // Pops more than it pushes: must not reach into the caller's values.
  M.Rule(Form, 2, {Op(EFI_IFR_ADD_OP)});
  M.Rule(Form, 3, {RuleRef(3)});                 // refers to itself
  M.Rule(Form, 4, {RuleRef(5), Op(EFI_IFR_NOT_OP)});  // 4 and 5 refer to each other
  M.Rule(Form, 5, {RuleRef(4)});
  M.Rule(Other, 6, {PushTrue()});  // rules are looked up in the given form only

  FB_EXPRESSION *Uses = M.Expr({PushU8(5), RuleRef(1), Op(EFI_IFR_MULTIPLY_OP)});
  ASSERT_EQ(Eval(Uses, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Uses->Result.Value.u64, 25u);  // edit value 4, plus 1, times 5
  ASSERT_EQ(Eval(Uses, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Uses->Result.Value.u64, 20u);

  struct {
    const char *Name;
    FB_EXPRESSION *E;
    EFI_STATUS Status;
  } Failures[] = {
      {"nested pop below its frame", M.Expr({PushU8(1), PushU8(2), RuleRef(2), Op(EFI_IFR_ADD_OP)}), EFI_ACCESS_DENIED},
      {"self reference", M.Expr({RuleRef(3)}), EFI_INVALID_PARAMETER},
      {"mutual reference", M.Expr({PushTrue(), RuleRef(4), Op(EFI_IFR_AND_OP)}), EFI_INVALID_PARAMETER},
      {"rule of another form", M.Expr({RuleRef(6)}), EFI_NOT_FOUND},
      {"no such rule", M.Expr({RuleRef(9)}), EFI_NOT_FOUND},
  };
  for (auto &F : Failures) {
    SCOPED_TRACE(F.Name);
    EXPECT_EQ(Eval(F.E), F.Status);
    EXPECT_EQ(F.E->Result.Type, EFI_IFR_TYPE_OTHER);
    EXPECT_EQ(ValueStackDepth(&gExpressionStack), 0u);
    EXPECT_EQ(gExpressionFrameBase, 0u);
  }
  // After all that, evaluations still work from a clean stack.
  ASSERT_EQ(Eval(Uses), EFI_SUCCESS);
  EXPECT_EQ(Uses->Result.Value.u64, 20u);
}

TEST_F(References, RuleResultsAndFailures) {
  FB_EXPRESSION *NoMatch = M.Rule(Form, 1, {PushU8(2), Op(EFI_IFR_MAP_OP)});
  FB_EXPRESSION_OP *Map = M.Last;
  M.MapEntries(Map, {M.Expr({PushU8(1)}), M.Expr({PushU8(9)})});
  M.Rule(Form, 2, {PushUndefined()});
  M.Rule(Form, 3, {PushTrue(), PushTrue()});                        // leaves two values
  M.Rule(Form, 4, {});                                              // leaves none
  M.Rule(Form, 5, {PushTrue(), PushU8(1), Op(EFI_IFR_AND_OP)});     // fails midway
  M.Rule(Form, 6, {PushU8(3), Op(EFI_IFR_DUP_OP), Op(EFI_IFR_ADD_OP)});  // an op of the slow path
  M.Rule(Form, 7, {Op(EFI_IFR_DUP_OP)});  // the slow path must see the rule's own frame
  M.Rule(Form, 8, {RuleRef(6), RuleRef(6), Op(EFI_IFR_MULTIPLY_OP)});

  const std::vector<Case> Cases = {
      {.Name = "a rule's undefined result is pushed as it is", .Ops = {RuleRef(1)}, .Type = EFI_IFR_TYPE_UNDEFINED},
      {.Name = "a rule of UNDEFINED gives OTHER", .Ops = {RuleRef(2)}, .Type = EFI_IFR_TYPE_OTHER},
      {.Name = "and that is no boolean", .Ops = {RuleRef(2), Op(EFI_IFR_NOT_OP)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "two values left in the rule",
       .Ops = {PushTrue(), RuleRef(3), Op(EFI_IFR_AND_OP)},
       .Status = EFI_INVALID_PARAMETER},
      {.Name = "no value left in the rule", .Ops = {PushTrue(), RuleRef(4)}, .Status = EFI_ACCESS_DENIED},
      {.Name = "the rule's op fails", .Ops = {RuleRef(5), Op(EFI_IFR_NOT_OP)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "slow op inside a rule", .Ops = {PushU8(1), RuleRef(6), Op(EFI_IFR_ADD_OP)}, .Type = EFI_IFR_TYPE_NUM_SIZE_64, .Bits = 7},
      {.Name = "slow op below the rule's frame", .Ops = {PushU8(1), RuleRef(7)}, .Status = EFI_ACCESS_DENIED},
      {.Name = "one rule used twice by another",
       .Ops = {RuleRef(8), PushU8(36), Op(EFI_IFR_EQUAL_OP)},
       .Type = EFI_IFR_TYPE_BOOLEAN,
       .Bits = 1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectOutcome(M.Expr(C.Ops), FALSE, C.Status, C.Type, C.Bits);
  }
  // A referenced rule keeps its own result, as if evaluated on its own.
  ASSERT_EQ(Eval(M.Expr({RuleRef(1)})), EFI_SUCCESS);
  EXPECT_EQ(NoMatch->Result.Type, EFI_IFR_TYPE_UNDEFINED);
}

TEST_F(References, RuleChainsCountTowardsTheNestingLimit) {
  // Rule i is rule i + 1 plus one; the last of a chain is 1. With the
  // referring expression, a chain of N rules nests N + 1 evaluations.
  auto Chain = [&](FB_FORM *F, UINT8 Rules, std::vector<FB_EXPRESSION_OP> Last) {
    std::vector<FB_EXPRESSION *> Made;
    for (UINT8 Id = 1; Id < Rules; Id++) {
      Made.push_back(M.Rule(F, Id, {RuleRef((UINT8)(Id + 1)), PushU8(1), Op(EFI_IFR_ADD_OP)}));
    }
    Made.push_back(M.Rule(F, Rules, Last));
    return Made;
  };
  struct {
    const char *Name;
    UINT8 Rules;
    bool WithMap;  // the last rule holds a MAP, one more nested evaluation
    EFI_STATUS Status;
  } Cases[] = {
      {"at the limit", FB_EXPRESSION_MAX_DEPTH - 1, false, EFI_SUCCESS},
      {"one past it", FB_EXPRESSION_MAX_DEPTH, false, EFI_INVALID_PARAMETER},
      {"a MAP at the limit", FB_EXPRESSION_MAX_DEPTH - 2, true, EFI_SUCCESS},
      {"a MAP one past it", FB_EXPRESSION_MAX_DEPTH - 1, true, EFI_INVALID_PARAMETER},
  };
  UINT16 FormId = 10;
  for (auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    FB_FORM *F = M.AddForm(FormId++);
    std::vector<FB_EXPRESSION *> Rules;
    if (C.WithMap) {
      Rules = Chain(F, C.Rules, {PushU8(1), Op(EFI_IFR_MAP_OP)});
      FB_EXPRESSION_OP *Map = M.Last;
      M.MapEntries(Map, {M.Expr({PushU8(1)}), M.Expr({PushU8(1)})});
    } else {
      Rules = Chain(F, C.Rules, {PushU8(1)});
    }
    FB_EXPRESSION *E = M.Expr({RuleRef(1)});
    EXPECT_EQ(EvaluateExpression(F, E, FALSE), C.Status);
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ(E->Result.Value.u64, C.Rules);
      for (size_t Index = 0; Index < Rules.size(); Index++) {
        EXPECT_EQ(Rules[Index]->Result.Value.u64, C.Rules - Index) << Index;
      }
    } else {
      EXPECT_EQ(E->Result.Type, EFI_IFR_TYPE_OTHER);
      for (FB_EXPRESSION *Rule : Rules) {
        EXPECT_EQ(Rule->Result.Type, EFI_IFR_TYPE_OTHER);
      }
    }
    EXPECT_EQ(ValueStackDepth(&gExpressionStack), 0u);
    EXPECT_EQ(gExpressionFrameBase, 0u);
  }
}

TEST_F(References, RulesKeepTheirFramesWhileTheStackGrows) {
  // The stack's first block holds 256 values; it is replaced (and moved)
  // while rule 2 runs, under rule 1, under the referring expression.
  std::vector<FB_EXPRESSION_OP> One(150, PushU8(1)), Two(150, PushU8(1));
  One.push_back(RuleRef(2));
  One.insert(One.end(), 150, Op(EFI_IFR_ADD_OP));
  Two.insert(Two.end(), 149, Op(EFI_IFR_ADD_OP));
  FB_EXPRESSION *Outer = M.Rule(Form, 1, One);
  FB_EXPRESSION *Inner = M.Rule(Form, 2, Two);
  FB_EXPRESSION *E = M.Expr({PushU8(5), RuleRef(1), Op(EFI_IFR_ADD_OP)});
  ASSERT_EQ(Eval(E), EFI_SUCCESS);
  EXPECT_EQ(E->Result.Value.u64, 305u);
  EXPECT_EQ(Outer->Result.Value.u64, 300u);
  EXPECT_EQ(Inner->Result.Value.u64, 150u);
  EXPECT_EQ(ValueStackDepth(&gExpressionStack), 0u);
  EXPECT_GE((UINTN)(gExpressionStack.End - gExpressionStack.Bottom), 300u);
}

TEST_F(References, AStackThatCannotGrowFailsTheEvaluation) {
  // The fixture's stack has no block yet: the first push needs one.
  FB_EXPRESSION *First = M.Expr({PushTrue()});
  HostPoolFailAfter(0);
  EXPECT_EQ(Eval(First), EFI_OUT_OF_RESOURCES);
  HostPoolFailAfter(-1);
  EXPECT_EQ(First->Result.Type, EFI_IFR_TYPE_OTHER);
  EXPECT_EQ(gExpressionStack.Bottom, nullptr);
  // The first block's 256 values run out inside a rule.
  std::vector<FB_EXPRESSION_OP> Outer(250, PushU8(1)), Inner(10, PushU8(1));
  Outer.push_back(RuleRef(1));
  Outer.insert(Outer.end(), 250, Op(EFI_IFR_ADD_OP));
  Inner.insert(Inner.end(), 9, Op(EFI_IFR_ADD_OP));
  FB_EXPRESSION *Rule = M.Rule(Form, 1, Inner);
  FB_EXPRESSION *E = M.Expr(Outer);
  ASSERT_EQ(Eval(First), EFI_SUCCESS);
  HostPoolFailAfter(0);
  EXPECT_EQ(Eval(E), EFI_OUT_OF_RESOURCES);
  HostPoolFailAfter(-1);
  EXPECT_EQ(E->Result.Type, EFI_IFR_TYPE_OTHER);
  EXPECT_EQ(Rule->Result.Type, EFI_IFR_TYPE_OTHER);
  EXPECT_EQ(ValueStackDepth(&gExpressionStack), 0u);
  EXPECT_EQ(gExpressionFrameBase, 0u);
  // Nothing was lost: with memory the same evaluation succeeds.
  ASSERT_EQ(Eval(E), EFI_SUCCESS);
  EXPECT_EQ(E->Result.Value.u64, 260u);
  EXPECT_EQ(Rule->Result.Value.u64, 10u);
}

TEST_F(References, NestedEvaluationKeepsTheOuterFrame) {
  // An evaluation started from inside another one (as a question refresh
  // does) sees only its own entries and leaves the outer ones untouched.
  static FB_EXPRESSION *Inner;
  Inner = M.Expr({Op(EFI_IFR_NOT_OP)});  // would pop the outer TRUE if it could
  static EFI_STATUS InnerStatus;
  static UINTN SeenFrameBase, SeenDepth;  // the stack as the refresh finds it
  gRefreshQuestionValue = [](FB_FORM *F, FB_STATEMENT *, BOOLEAN) -> EFI_STATUS {
    SeenFrameBase = gExpressionFrameBase;
    SeenDepth = ValueStackDepth(&gExpressionStack);
    InnerStatus = EvaluateExpression(F, Inner, FALSE);
    return InnerStatus;
  };
  M.AddQuestion(Form, 30, U8(8))->Storage = M.AddStorage(FB_STORE_BUFFER, 1);
  M.FormSet.Loaded = 1;
  M.FormSet.ValuesStale = 1;
  FB_EXPRESSION *Outer = M.Expr({PushTrue(), QuestionOp(EFI_IFR_QUESTION_REF1_OP, 30), PushU8(8),
                                 Op(EFI_IFR_EQUAL_OP), Op(EFI_IFR_AND_OP)});
  ASSERT_EQ(Eval(Outer), EFI_SUCCESS);
  EXPECT_EQ(InnerStatus, EFI_ACCESS_DENIED);
  EXPECT_EQ(SeenFrameBase, 0u);
  EXPECT_EQ(SeenDepth, 1u);
  EXPECT_EQ(Outer->Result.Type, EFI_IFR_TYPE_BOOLEAN);
  EXPECT_EQ(Outer->Result.Value.b, 1);
  EXPECT_EQ(ValueStackDepth(&gExpressionStack), 0u);

  // The same from inside a rule: the refresh finds the rule's frame, above
  // the outer TRUE, with the rule's own 7 on it.
  M.Rule(Form, 1, {PushU8(7), QuestionOp(EFI_IFR_QUESTION_REF1_OP, 30), Op(EFI_IFR_ADD_OP)});
  FB_EXPRESSION *ViaRule = M.Expr({PushTrue(), RuleRef(1), PushU8(15), Op(EFI_IFR_EQUAL_OP), Op(EFI_IFR_AND_OP)});
  InnerStatus = EFI_SUCCESS;
  ASSERT_EQ(Eval(ViaRule), EFI_SUCCESS);
  EXPECT_EQ(InnerStatus, EFI_ACCESS_DENIED);
  EXPECT_EQ(SeenFrameBase, 1u);
  EXPECT_EQ(SeenDepth, 2u);
  EXPECT_EQ(ViaRule->Result.Value.b, 1);
  EXPECT_EQ(ValueStackDepth(&gExpressionStack), 0u);
  EXPECT_EQ(gExpressionFrameBase, 0u);
}

TEST_F(References, Map) {
  auto Pair = [&](std::vector<FB_EXPRESSION *> Entries, std::vector<FB_EXPRESSION_OP> Before) {
    Before.push_back(Op(EFI_IFR_MAP_OP));
    FB_EXPRESSION *E = M.Expr(Before);
    M.MapEntries(M.Last, Entries);
    return E;
  };
  FB_EXPRESSION *TwoPairs = Pair({M.Expr({PushU8(1)}), M.Expr({PushU16(10)}), M.Expr({PushU8(2)}), M.Expr({PushU16(20)})},
                                 {PushU8(2)});
  ASSERT_EQ(Eval(TwoPairs), EFI_SUCCESS);
  EXPECT_EQ(TwoPairs->Result.Type, EFI_IFR_TYPE_NUM_SIZE_16);
  EXPECT_EQ(TwoPairs->Result.Value.u64, 20u);

  FB_EXPRESSION *NoMatch = Pair({M.Expr({PushU8(1)}), M.Expr({PushU16(10)})}, {PushU8(2)});
  ASSERT_EQ(Eval(NoMatch), EFI_SUCCESS);
  EXPECT_EQ(NoMatch->Result.Type, EFI_IFR_TYPE_UNDEFINED);

  // Entries are evaluated in the frame of the MAP, on the same questions.
  FB_EXPRESSION *ByQuestion = Pair({M.Expr({PushU8(3)}), M.Expr({PushTrue()}), M.Expr({PushU8(4)}), M.Expr({PushFalse()})},
                                   {QuestionOp(EFI_IFR_QUESTION_REF1_OP, 10)});
  ASSERT_EQ(Eval(ByQuestion, TRUE), EFI_SUCCESS);
  EXPECT_EQ(ByQuestion->Result.Value.u64, 0u);
  ASSERT_EQ(Eval(ByQuestion, FALSE), EFI_SUCCESS);
  EXPECT_EQ(ByQuestion->Result.Value.u64, 1u);

  struct {
    const char *Name;
    FB_EXPRESSION *E;
    EFI_STATUS Status;
  } Failures[] = {
      {"match expression alone", Pair({M.Expr({PushU8(1)})}, {PushU8(1)}), EFI_INVALID_PARAMETER},
      {"match expression alone, no match", Pair({M.Expr({PushU8(1)})}, {PushU8(2)}), EFI_INVALID_PARAMETER},
      {"no entries", Pair({}, {PushU8(1)}), EFI_INVALID_PARAMETER},
      {"no operand", Pair({M.Expr({PushU8(1)}), M.Expr({PushU8(1)})}, {}), EFI_ACCESS_DENIED},
      {"entry fails", Pair({M.Expr({Op(EFI_IFR_ADD_OP)}), M.Expr({PushU8(1)})}, {PushU8(1)}), EFI_ACCESS_DENIED},
      {"different strings compare without text",
       Pair({M.Expr({PushString(Id(u"cd"))}), M.Expr({PushU8(1)})}, {PushString(Id(u"ab"))}),
       EFI_INVALID_PARAMETER},
      {"value expression fails", Pair({M.Expr({PushU8(1)}), M.Expr({})}, {PushU8(1)}), EFI_ACCESS_DENIED},
  };
  for (auto &F : Failures) {
    SCOPED_TRACE(F.Name);
    EXPECT_EQ(Eval(F.E), F.Status);
    EXPECT_EQ(ValueStackDepth(&gExpressionStack), 0u);
  }
}

TEST_F(References, Security) {
  FB_EXPRESSION_OP Admin = Op(EFI_IFR_SECURITY_OP);
  Admin.Guid = EFI_USER_INFO_ACCESS_SETUP_ADMIN_GUID;
  FB_EXPRESSION_OP Normal = Op(EFI_IFR_SECURITY_OP);
  Normal.Guid = EFI_USER_INFO_ACCESS_SETUP_NORMAL_GUID;
  FB_EXPRESSION *IsAdmin = M.Expr({Admin});
  FB_EXPRESSION *IsNormal = M.Expr({Normal});
  ASSERT_EQ(Eval(IsAdmin), EFI_SUCCESS);
  ASSERT_EQ(Eval(IsNormal), EFI_SUCCESS);
  EXPECT_EQ(IsAdmin->Result.Value.b, 1);
  EXPECT_EQ(IsNormal->Result.Value.b, 0);
}

TEST_F(References, WithoutAFormNothingIsReachable) {
  // A condition met before any form: questions, rules and strings are not
  // there, and each op that needs them fails instead of reading through null.
  M.Rule(Form, 1, {PushTrue()});
  struct {
    const char *Name;
    std::vector<FB_EXPRESSION_OP> Ops;
    EFI_STATUS Status;
  } Cases[] = {
      {"constant logic", {PushTrue(), PushFalse(), Op(EFI_IFR_OR_OP)}, EFI_SUCCESS},
      {"question", {EqIdVal(10, 3)}, EFI_NOT_FOUND},
      {"question list", {QuestionOp(EFI_IFR_EQ_ID_VAL_LIST_OP, 10)}, EFI_INVALID_PARAMETER},
      {"rule", {RuleRef(1)}, EFI_NOT_FOUND},
      {"string text", {PushString(Id(u"ab")), Op(EFI_IFR_LENGTH_OP)}, EFI_INVALID_PARAMETER},
      {"new string", {PushU8(1), WithFormat(EFI_IFR_TO_STRING_OP, 0)}, EFI_NOT_FOUND},
      {"string ref", {PushU8(1), Op(EFI_IFR_STRING_REF2_OP)}, EFI_NOT_FOUND},
      {"same string ids", {PushString(5), PushString(5), Op(EFI_IFR_EQUAL_OP)}, EFI_SUCCESS},
  };
  for (auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(EvaluateExpression(nullptr, M.Expr(C.Ops), FALSE), C.Status);
  }
}

}  // namespace
}  // namespace exprtest
