// Scopes, slots, skip mode, MAP nesting, the warning condition, the two
// reset-button readings, the value-key mode and the stray expression opcode.
#include "fixture.h"

namespace fbtest {
namespace {

using hii::IfrBuilder;
using hii::IfrValue;

// Store defaults to 0 for questions that name no variable store, such as the actions and
// references below.
const hii::Question Q(EFI_QUESTION_ID Id, EFI_VARSTORE_ID Store = 0, UINT16 Offset = 0) {
  return {.Prompt = 1, .QuestionId = Id, .VarStoreId = Store, .VarStoreInfo = Offset};
}

// Leaves the form set and the form open, so the caller adds statements and closes both, as a rule
// with EndAll. The store has id 1 and 16 bytes, and is Storage(0) after the parse.
IfrBuilder &Opened(IfrBuilder &Ifr) {
  return Ifr.FormSet(kFormSetGuid, 1, 0).VarStore(kStoreGuid, 1, 16, "S").Form(1, 1);
}

// There is one slot for each kind of condition, not a stack: an inner SUPPRESS_IF overwrites the
// outer one, and its END empties the slot. GRAY_OUT_IF has a slot of its own, so it combines with
// the suppress condition in force.
TEST_F(FormSetTest, NestedSlotsReplaceTheOuterOneUntilTheirEnd) {
  IfrBuilder Ifr;
  Opened(Ifr)
      .SuppressIf().True()
        .SuppressIf().False()
          .GrayOutIf().True()
            .Text(2)          // 0: inner suppress, gray-out
          .End()
          .Text(3)            // 1: inner suppress
        .End()
        .Text(4)              // 2: nothing: the inner END switched the slot off
      .End()
      .Text(5)                // 3
      .EndAll();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_FORM *F = Form(0);
  // Expressions are listed in the order their openers appear: 0 is the outer suppress, 1 the inner
  // one and 2 the gray-out.
  FB_EXPRESSION *Inner = Expression(&F->ExprList, 1);
  FB_EXPRESSION *GrayOut = Expression(&F->ExprList, 2);
  EXPECT_EQ(Statement(F, 0)->SuppressExpr, Inner);
  EXPECT_EQ(Statement(F, 0)->GrayOutExpr, GrayOut);
  EXPECT_EQ(Statement(F, 1)->SuppressExpr, Inner);
  EXPECT_EQ(Statement(F, 1)->GrayOutExpr, nullptr);
  // Still inside the outer SUPPRESS_IF, yet without a condition, because closing the inner scope
  // does not bring the outer expression back.
  EXPECT_EQ(Statement(F, 2)->SuppressExpr, nullptr);
  EXPECT_EQ(Statement(F, 3)->SuppressExpr, nullptr);
  // The outer condition stays in the form's list with its own opcode although no statement here
  // points to it.
  EXPECT_EQ(OpCodes(Expression(&F->ExprList, 0)), std::vector<UINT8>{EFI_IFR_TRUE_OP});
  EXPECT_EQ(OpCodes(Inner), std::vector<UINT8>{EFI_IFR_FALSE_OP});
}

// The enclosing question decides where a SUPPRESS_IF goes. Within a ONE_OF it is attached to
// options and leaves the question alone; within a NUMERIC, which has no options here, it acts on
// the statements that follow.
TEST_F(FormSetTest, SuppressIfInAQuestionScopeGovernsOptionsOfOneOfButStatementsOfNumeric) {
  IfrBuilder Ifr;
  Opened(Ifr)
      .OneOf(Q(10, 1, 0), EFI_IFR_NUMERIC_SIZE_1)
        .OneOfOption(2, 0, IfrValue::U8(0))
        .SuppressIf().True()
          .OneOfOption(3, 0, IfrValue::U8(1))
        .End()
        .OneOfOption(4, 0, IfrValue::U8(2))
      .End()
      .Numeric(Q(11, 1, 2), EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1, true)
        .SuppressIf().True()
      .End()   // of the SUPPRESS_IF, inside the NUMERIC's scope
      .End()
      .EndAll();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_FORM *F = Form(0);
  FB_STATEMENT *OneOf = Statement(F, 0);
  FB_EXPRESSION *OptionCondition = Expression(&F->ExprList, 0);
  // The condition must land on the middle option alone: not on the question, nor on the option
  // before its scope or the one after it.
  EXPECT_EQ(OneOf->SuppressExpr, nullptr);
  EXPECT_EQ(Option(OneOf, 0)->SuppressExpr, nullptr);
  EXPECT_EQ(Option(OneOf, 1)->SuppressExpr, OptionCondition);
  EXPECT_EQ(Option(OneOf, 2)->SuppressExpr, nullptr);

  // Inside the NUMERIC, the slot is the form's suppress slot.
  IfrBuilder Second;
  Opened(Second)
      .Numeric(Q(11, 1, 2), EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1, true)
        .SuppressIf().True()
          .Text(2)
        .End()
      .End()
      .EndAll();
  ASSERT_EQ(Parse(Second), EFI_SUCCESS);
  // Parse frees the previous form set before it builds the new one, so F, OneOf and
  // OptionCondition from the first half now dangle. F has to be fetched again before use.
  F = Form(0);
  EXPECT_EQ(Statement(F, 1)->SuppressExpr, Expression(&F->ExprList, 0));
}

// A condition met before any form is open has no form list to join, so it goes to the loose list
// and each form in its scope points to it through FormSuppress. This holds for FORM and FORM_MAP
// alike; form 3 comes after the END and gets none.
TEST_F(FormSetTest, SuppressIfOutsideFormsSuppressesEveryFormInItsScope) {
  IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0)
      .SuppressIf().True()
        .Form(1, 1).Text(2).End()
        .FormMap(2, {{.Title = 3, .Identifier = EFI_HII_STANDARD_FORM_GUID}}).End()
      .End()
      .Form(3, 1).End()
      .End();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_EXPRESSION *Condition = Expression(Loose(), 0);
  ASSERT_NE(Condition, nullptr);
  EXPECT_EQ(Condition->Kind, FB_EXPR_SUPPRESS);
  EXPECT_EQ(Form(0)->FormSuppress, Condition);
  EXPECT_EQ(Form(1)->FormSuppress, Condition);
  EXPECT_EQ(Form(2)->FormSuppress, nullptr);
  EXPECT_TRUE(ListIsEmpty(&Form(0)->ExprList));
  // The condition is held by the form and is not copied to the statements inside it.
  EXPECT_EQ(Statement(Form(0), 0)->SuppressExpr, nullptr);
}

// The title comes from the map entry with the standard form GUID, wherever it stands, and
// otherwise from the first entry. So the first form takes 8 from its second entry and is flagged
// standard, while the second takes 5 and is not.
TEST_F(FormSetTest, FormMapTitleAndStandardFlag) {
  EFI_GUID Other = kVendorGuid;
  IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0)
      .FormMap(1, {{.Title = 7, .Identifier = Other}, {.Title = 8, .Identifier = EFI_HII_STANDARD_FORM_GUID}}).End()
      .FormMap(2, {{.Title = 5, .Identifier = Other}, {.Title = 6, .Identifier = Other}}).End()
      .End();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  EXPECT_EQ(Form(0)->FormTitle, 8);
  EXPECT_EQ(Form(0)->IsStandardForm, 1);
  EXPECT_EQ(Form(1)->FormTitle, 5);
  EXPECT_EQ(Form(1)->IsStandardForm, 0);
}

// A subtitle that is not the first statement is preceded by an added subtitle record with prompt
// 0, which is the blank line. Four statements written therefore become five records: 2, 3, 4, 0,
// 5. Tests that index statements after a subtitle must count that extra record.
TEST_F(FormSetTest, SubtitlesGetABlankLineUnlessTheyComeFirst) {
  IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0)
      .Form(1, 1).Subtitle(2, 0, 0, true).Text(3).End().Text(4).Subtitle(5).End()
      .EndAll();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_FORM *F = Form(0);
  std::vector<std::pair<UINT8, EFI_STRING_ID>> Seen;
  std::vector<UINT8> Under;
  FB_FOR_EACH(FB_STATEMENT, S, &F->StatementList, StatementLink) {
    Seen.push_back({S->OpCode, S->Prompt});
    Under.push_back(S->UnderSubtitle);
  }
  std::vector<std::pair<UINT8, EFI_STRING_ID>> Expected = {
      {EFI_IFR_SUBTITLE_OP, 2}, {EFI_IFR_TEXT_OP, 3}, {EFI_IFR_TEXT_OP, 4}, {EFI_IFR_SUBTITLE_OP, 0},
      {EFI_IFR_SUBTITLE_OP, 5}};
  EXPECT_EQ(Seen, Expected);
  // Just the text with prompt 3 lies in the scope the first subtitle opened; its END clears the
  // mark for what follows.
  EXPECT_EQ(Under, (std::vector<UINT8>{0, 1, 0, 0, 0}));
}

// Each IMAGE and ANIMATION carries a different id, so one that reaches the wrong record shows up
// as a wrong number. The scopes nest from form set to form to question to option, and the ids 9,
// 2, 3 and 4 follow that nesting.
TEST_F(FormSetTest, ImageAndAnimationGoToTheRecordOfTheInnermostScope) {
  IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0)
      .Animation(9)
      .VarStore(kStoreGuid, 1, 16, "S")
      .Form(1, 1)
        .Image(2)
        .OneOf(Q(10, 1, 0), EFI_IFR_NUMERIC_SIZE_1)
          .Image(3)
          .OneOfOption(1, 0, IfrValue::U8(0), true).Image(4).Animation(5).End()
        .End()
      .End()
      .FormMap(2, {{.Title = 3, .Identifier = EFI_HII_STANDARD_FORM_GUID}}).Text(2).Image(6).End()
      .End();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  EXPECT_EQ(FormSet->AnimationId, 9);
  EXPECT_EQ(Form(0)->ImageId, 2);
  FB_STATEMENT *OneOf = Statement(Form(0), 0);
  EXPECT_EQ(OneOf->ImageId, 3);
  EXPECT_EQ(Option(OneOf, 0)->ImageId, 4);
  EXPECT_EQ(Option(OneOf, 0)->AnimationId, 5);
  // In a FORM_MAP's scope the image is the form's too, not its last statement's.
  EXPECT_EQ(Form(1)->ImageId, 6);
  EXPECT_EQ(Statement(Form(1), 0)->ImageId, 0);
}

// DISABLE_IF outside forms: TRUE drops everything to its END, FALSE keeps
// the forms and gives their statements the condition.
TEST_F(FormSetTest, FormSetLevelDisableIf) {
  // The nested DISABLE_IF checks that skipping counts scopes: its FALSE condition must not switch
  // parsing back on, and its END must not be taken for the outer one. The variable store sits
  // after it to show that the skip still holds there.
  IfrBuilder Disabled;
  Disabled.FormSet(kFormSetGuid, 1, 0)
      .DisableIf().True()
        .Form(1, 1).Text(2).End()
        .DisableIf().False().Form(2, 1).End().End()
        .VarStore(kStoreGuid, 1, 16, "S")
      .End()
      .Form(3, 1).Text(3).End()
      .End();
  ASSERT_EQ(Parse(Disabled), EFI_SUCCESS);
  // Fatal, since the checks below go through Form(0) and would read a null pointer if no form had
  // been kept.
  ASSERT_EQ(ListCount(&FormSet->FormList), 1u);
  EXPECT_EQ(Form(0)->FormId, 3);
  EXPECT_TRUE(ListIsEmpty(&FormSet->StorageList));
  EXPECT_EQ(Statement(Form(0), 0)->DisableExpr, nullptr);

  IfrBuilder Enabled;
  Enabled.FormSet(kFormSetGuid, 1, 0)
      .DisableIf().False()
        .Form(1, 1).Text(2).End()
      .End()
      .Form(3, 1).Text(3).End()
      .End();
  ASSERT_EQ(Parse(Enabled), EFI_SUCCESS);
  ASSERT_EQ(ListCount(&FormSet->FormList), 2u);
  FB_EXPRESSION *Condition = Expression(Loose(), 0);
  ASSERT_NE(Condition, nullptr);
  EXPECT_EQ(Condition->Kind, FB_EXPR_DISABLE);
  // A typed result is present although the test evaluates nothing itself: the parser evaluated the
  // condition to decide whether to skip.
  EXPECT_EQ(Condition->Result.Type, EFI_IFR_TYPE_BOOLEAN);
  EXPECT_EQ(Statement(Form(0), 0)->DisableExpr, Condition);
  EXPECT_EQ(Statement(Form(1), 0)->DisableExpr, nullptr);
}

// Only the DISABLE_IF's own condition decides on skipping: a form suppress
// condition closed inside its scope is not taken for it.
TEST_F(FormSetTest, OnlyTheDisableConditionIsEvaluatedWhileParsing) {
  // The suppress condition is TRUE and has a scope of its own, so its END arrives while the
  // DISABLE_IF is still open. If that END made the parser decide on skipping again, with TRUE as
  // the answer, form 1 would be dropped.
  IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0)
      .DisableIf().False()
        .SuppressIf().Expr(EFI_IFR_TRUE_OP, true).End()
          .Form(1, 1).Text(2).End()
        .End()
      .End()
      .End();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  ASSERT_EQ(ListCount(&FormSet->FormList), 1u);
  // Both conditions stand outside forms, so both are in the loose list: the disable condition at 0
  // and the suppress condition at 1.
  FB_EXPRESSION *Suppress = Expression(Loose(), 1);
  ASSERT_NE(Suppress, nullptr);
  EXPECT_EQ(Suppress->Kind, FB_EXPR_SUPPRESS);
  EXPECT_EQ(Form(0)->FormSuppress, Suppress);
  EXPECT_EQ(Statement(Form(0), 0)->DisableExpr, Expression(Loose(), 0));
}

// A condition whose first opcode has a scope runs to that scope's END.
TEST_F(FormSetTest, DisableIfWithAScopedExpression) {
  // The condition reads TRUE TRUE AND, which gives TRUE, so form 1 is dropped and form 2 remains.
  // The first END closes the expression, not the DISABLE_IF; taken for the latter, it would end
  // the skip too soon and keep form 1.
  IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0)
      .DisableIf().Expr(EFI_IFR_TRUE_OP, true).True().And().End()
        .Form(1, 1).End()
      .End()
      .Form(2, 1).End()
      .End();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  ASSERT_EQ(ListCount(&FormSet->FormList), 1u);
  EXPECT_EQ(Form(0)->FormId, 2);
}

// A MAP counts as one opcode in the expression around it. Its entries are expressions kept in the
// opcode's own MapList, in pairs of a value to match and a value to return, and an entry may hold
// a further MAP.
TEST_F(FormSetTest, MapEntriesAndNestedMaps) {
  IfrBuilder Ifr;
  Opened(Ifr)
      .Text(2)
      .SuppressIf()
        .Uint8(2)
        .Map()
          .Uint8(1).Uint16(10)
          .Expr(EFI_IFR_ZERO_OP, true)  // an entry that runs to its END
            .Map().Uint8(7).Uint8(8).End()
          .End()
          .Uint16(20)
        .End()
        .Uint8(20)
        .Equal()
        .Text(3)
      .End()
      .EndAll();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_EXPRESSION *Suppress = Expression(&Form(0)->ExprList, 0);
  // Four opcodes remain at the top level: the value to look up, the MAP, and the 20 and EQUAL that
  // use its result. If an entry leaked out of the MAP, this list would be longer.
  ASSERT_EQ(OpCodes(Suppress),
            (std::vector<UINT8>{EFI_IFR_UINT8_OP, EFI_IFR_MAP_OP, EFI_IFR_UINT8_OP, EFI_IFR_EQUAL_OP}));
  FB_EXPRESSION_OP *Outer = Op(Suppress, 1);
  // Two pairs make four entries: 1 with 10, then the scoped entry with 20. The nested MAP stays
  // inside the third entry and adds nothing to this count.
  ASSERT_EQ(ListCount(&Outer->MapList), 4u);
  EXPECT_EQ(OpCodes(Expression(&Outer->MapList, 0)), std::vector<UINT8>{EFI_IFR_UINT8_OP});
  EXPECT_EQ(OpCodes(Expression(&Outer->MapList, 1)), std::vector<UINT8>{EFI_IFR_UINT16_OP});
  FB_EXPRESSION *Third = Expression(&Outer->MapList, 2);
  ASSERT_EQ(OpCodes(Third), (std::vector<UINT8>{EFI_IFR_ZERO_OP, EFI_IFR_MAP_OP}));
  FB_EXPRESSION_OP *Inner = Op(Third, 1);
  ASSERT_EQ(ListCount(&Inner->MapList), 2u);
  EXPECT_EQ(Op(Expression(&Inner->MapList, 1), 0)->Value.Value.u8, 8);
  EXPECT_EQ(Op(Expression(&Outer->MapList, 3), 0)->Value.Value.u16, 20);
  // Statement 0 is the text before the SUPPRESS_IF, so the governed one is at 1.
  EXPECT_EQ(Statement(Form(0), 1)->SuppressExpr, Suppress);
  // Map entries are in no form's list.
  EXPECT_EQ(ListCount(&Form(0)->ExprList), 1u);
}

// Both conditions test question 10 but against different values, 1 for the gray-out and 7 for the
// warning, so the operand tells which expression an opcode joined. The warning comes while the
// gray-out is still in force and must neither extend nor replace it.
TEST_F(FormSetTest, WarningIfKeepsItsConditionApart) {
  IfrBuilder Ifr;
  Opened(Ifr)
      .GrayOutIf().EqIdVal(10, 1)
        .Numeric(Q(10, 1, 0), EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1, true)
          .WarningIf(2, 0).EqIdVal(10, 7).End()
        .End()
        .Text(3)
      .End()
      .EndAll();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_FORM *F = Form(0);
  ASSERT_EQ(ListCount(&F->ExprList), 1u);
  FB_EXPRESSION *GrayOut = Expression(&F->ExprList, 0);
  EXPECT_EQ(OpCodes(GrayOut), std::vector<UINT8>{EFI_IFR_EQ_ID_VAL_OP});
  EXPECT_EQ(Statement(F, 1)->GrayOutExpr, GrayOut);
  // The warning condition is parked in the loose list, so it is absent from the form's ExprList
  // and from the question's two check lists.
  FB_EXPRESSION *Warning = Expression(Loose(), 0);
  ASSERT_NE(Warning, nullptr);
  ASSERT_EQ(OpCodes(Warning), std::vector<UINT8>{EFI_IFR_EQ_ID_VAL_OP});
  EXPECT_EQ(Op(Warning, 0)->Value.Value.u16, 7);
  FB_STATEMENT *Number = Statement(F, 0);
  EXPECT_TRUE(ListIsEmpty(&Number->InconsistentList));
  EXPECT_TRUE(ListIsEmpty(&Number->NoSubmitList));
}

// Stray expression opcodes (nothing to join) are stepped over, END included.
TEST_F(FormSetTest, ExpressionOpcodeWithNothingToJoinIsSkipped) {
  // A READ condition that starts with an unscoped opcode is complete after that opcode, so NOT has
  // no expression to join. The MAP after it is stray as well, and its two values and its END have
  // to go with it, or that END would close a scope it does not belong to.
  IfrBuilder Ifr;
  Opened(Ifr)
      .CheckBox(Q(10, 1, 0), 0, true)
        .Read().True().Not()  // NOT follows a single-opcode READ condition
        .Map().Uint8(1).Uint8(2).End()
      .End()
      .Text(2)
      .EndAll();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_STATEMENT *Check = Statement(Form(0), 0);
  ASSERT_NE(Check->ReadExpr, nullptr);
  EXPECT_EQ(OpCodes(Check->ReadExpr), std::vector<UINT8>{EFI_IFR_TRUE_OP});
  // The check box and the text: the parser was back in step after the stray opcodes.
  EXPECT_EQ(ListCount(&Form(0)->StatementList), 2u);
}

// VALUE belongs to the innermost scope that can take it: inside DEFAULT it fills the default's
// expression, directly under the question it fills the question's. The form lists the expressions
// in order of appearance, which gives indexes 0, 1 and 2.
TEST_F(FormSetTest, ValueExpressionsOfQuestionsAndDefaults) {
  IfrBuilder Ifr;
  Opened(Ifr)
      .Numeric(Q(10, 1, 0), EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1, true)
        .DefaultWithValue(0, EFI_IFR_TYPE_NUM_SIZE_8).Value().Uint8(4).End().End()
        .Value().Uint8(5).End()
        .Write().This().End()
      .End()
      .EndAll();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_FORM *F = Form(0);
  FB_STATEMENT *Number = Statement(F, 0);
  ASSERT_EQ(ListCount(&F->ExprList), 3u);
  EXPECT_EQ(Default(Number, 0)->ValueExpr, Expression(&F->ExprList, 0));
  EXPECT_EQ(Number->ValueExpr, Expression(&F->ExprList, 1));
  EXPECT_EQ(Number->WriteExpr, Expression(&F->ExprList, 2));
  // THIS has no operand, so the parser fills in the id of the question it stands in.
  EXPECT_EQ(Op(Number->WriteExpr, 0)->QuestionId, 10);
  EXPECT_EQ(Op(Number->ValueExpr, 0)->Value.Value.u8, 5);
}

// The standard reset button is an 8-byte statement; 15 bytes or more carry a
// question header with the default id at 13.
TEST_F(FormSetTest, ResetButtonReadings) {
  // These 13 bytes follow the two-byte opcode header, which makes 15 in all. The default id is at
  // 11 in this array, so at 2 + 11 = 13 in the opcode.
  hii::Bytes Long = {1, 0, 2, 0, 44, 0, 1, 0, 3, 0, 0, 9, 0};  // prompt, help, qid 44, store 1, info 3, flags, id 9
  IfrBuilder Ifr;
  Opened(Ifr).ResetButton(5, 6, 7).Text(8).Op(EFI_IFR_RESET_BUTTON_OP, Long).EndAll();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_FORM *F = Form(0);
  FB_STATEMENT *Short = Statement(F, 0);
  EXPECT_EQ(Short->Prompt, 5);
  EXPECT_EQ(Short->Help, 6);
  EXPECT_EQ(Short->DefaultId, 7);
  EXPECT_EQ(Short->QuestionId, 0);
  EXPECT_EQ(Short->Storage, nullptr);
  // The text keeps its own record, so nothing beyond the short button's eight bytes was taken for
  // a question header.
  EXPECT_EQ(Statement(F, 1)->OpCode, EFI_IFR_TEXT_OP);
  EXPECT_EQ(Statement(F, 1)->Prompt, 8);
  FB_STATEMENT *Question = Statement(F, 2);
  EXPECT_EQ(Question->QuestionId, 44);
  EXPECT_EQ(Question->Storage, Storage(0));
  EXPECT_EQ(Question->DefaultId, 9);
  // The button names a store but holds no value, so its width stays 0.
  EXPECT_EQ(Question->ValueWidth, 0);
}

// The mode is kept in the global gValueKeyMode, not in the form set, so a second parse starts with
// whatever the first one left. Each question takes the mode in force when its opcode is read.
TEST_F(FormSetTest, ValueKeyModeOutlivesTheFormSetThatSwitchedItOn) {
  IfrBuilder On;
  Opened(On).ValueKeysOn().Action1(Q(10)).OrderedList(Q(11, 1, 0), 2).OneOfOption(1, 0, IfrValue::U8(1)).End().EndAll();
  ASSERT_EQ(Parse(On), EFI_SUCCESS);
  EXPECT_EQ(Statement(Form(0), 0)->ValueKeys, 1);
  // Action1 is the form without a configuration string, which leaves the id at 0; Action below
  // passes 4.
  EXPECT_EQ(Statement(Form(0), 0)->QuestionConfig, 0);
  EXPECT_EQ(Statement(Form(0), 1)->ValueKeys, 1);

  IfrBuilder Next;
  // The first action comes before the switch and still gets the mode left over from the previous
  // form set; the second comes after it and does not. Switching off here also keeps the mode from
  // staying on after this test.
  Opened(Next).Action(Q(10), 4).ValueKeysOff().Action(Q(11), 4).EndAll();
  ASSERT_EQ(Parse(Next), EFI_SUCCESS);
  EXPECT_EQ(Statement(Form(0), 0)->ValueKeys, 1);
  EXPECT_EQ(Statement(Form(0), 0)->QuestionConfig, 4);
  EXPECT_EQ(Statement(Form(0), 1)->ValueKeys, 0);
  EXPECT_FALSE(gValueKeyMode);
}

TEST_F(FormSetTest, ParseStopsAtTheEndOfTheFormSet) {
  IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0).Form(1, 1).End().End();
  // Measured before the extra opcodes are added, so it marks the end of the form set proper. The
  // parser must cut IfrLength back to this size.
  size_t End = Ifr.Size();
  Ifr.Form(2, 1).End().RawHeader(EFI_IFR_TEXT_OP, 0);  // never looked at
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  EXPECT_EQ(FormSet->IfrLength, End);
  EXPECT_EQ(ListCount(&FormSet->FormList), 1u);

  // Empty data is accepted and gives a form set without forms.
  ASSERT_EQ(ParseBytes({}), EFI_SUCCESS);
  EXPECT_TRUE(ListIsEmpty(&FormSet->FormList));
}

// Class and subclass arrive as GUID opcodes. The label and the vendor GUID opcode are accepted and
// must not disturb either field.
TEST_F(FormSetTest, GuidOpcodesSetClassAndSubClassOnly) {
  IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0).Class(3).SubClass(4).Label(0x1234).Guid(kVendorGuid, {1, 2, 3}).End();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  EXPECT_EQ(FormSet->Class, 3);
  EXPECT_EQ(FormSet->SubClass, 4);
}

TEST_F(FormSetTest, NumericRangesByWidth) {
  struct Case {
    UINT8 Flags;
    UINT64 Min, Max, Step;
    UINT8 Type;
    UINT16 Width;
  };
  // The size bits in Flags select the type, the width and how many bytes each limit takes. The
  // third row adds a display flag, which must not affect that choice. The maxima have their top
  // bit set to catch sign extension: 0xFE has to stay 254 in the 64-bit field.
  const Case Cases[] = {
      {EFI_IFR_NUMERIC_SIZE_1, 1, 0xFE, 3, EFI_IFR_TYPE_NUM_SIZE_8, 1},
      {EFI_IFR_NUMERIC_SIZE_2, 0x100, 0xFFFE, 0x10, EFI_IFR_TYPE_NUM_SIZE_16, 2},
      {EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_DEC, 0x10000, 0xFFFFFFF0, 7, EFI_IFR_TYPE_NUM_SIZE_32, 4},
      {EFI_IFR_NUMERIC_SIZE_8, 1ull << 40, ~0ull - 1, 1ull << 33, EFI_IFR_TYPE_NUM_SIZE_64, 8},
  };
  for (const Case &C : Cases) {
    IfrBuilder Ifr;
    // Offset 8 lets the widest case fit exactly: 8 + 8 bytes fill the 16-byte store.
    Opened(Ifr).Numeric(Q(10, 1, 8), C.Flags, C.Min, C.Max, C.Step).EndAll();
    ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
    FB_STATEMENT *N = Statement(Form(0), 0);
    EXPECT_EQ(N->Value.Type, C.Type);
    EXPECT_EQ(N->ValueWidth, C.Width);
    EXPECT_EQ(N->MinValue, C.Min);
    EXPECT_EQ(N->MaxValue, C.Max);
    EXPECT_EQ(N->Step, C.Step);
  }
}

// Limits are given in characters, widths in bytes. The string holds up to 20 characters, so 40
// bytes, and its buffer has 2 more for the terminator, 42. Request elements are in hexadecimal: 40
// is 28, and the password's 300 characters make 600 bytes, 258. The store is declared here because
// the 16 bytes from Opened would not hold them.
TEST_F(FormSetTest, TextQuestionSizes) {
  IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0)
      .VarStore(kStoreGuid, 1, 700, "S")
      .Form(1, 1)
        .String(Q(10, 1, 0), 2, 20)
        .Password(Q(11, 1, 40), 6, 300)
      .End()
      .End();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_STATEMENT *String = Statement(Form(0), 0);
  FB_STATEMENT *Password = Statement(Form(0), 1);
  EXPECT_EQ(String->ValueWidth, 40);
  EXPECT_EQ(String->ValueBufferSize, 42u);
  EXPECT_EQ(Text(String->RequestElement), u"&OFFSET=0&WIDTH=28");
  EXPECT_EQ(Password->ValueWidth, 600);
  EXPECT_EQ(Password->MinValue, 6u);
  EXPECT_EQ(Password->MaxValue, 300u);
  EXPECT_EQ(Text(Password->RequestElement), u"&OFFSET=28&WIDTH=258");
}

// The storage flags outrank the store named in the question: both times name store 1 and still get
// no storage and no request element. The current time refreshes each second, the wakeup time does
// not, and the date with flags 0 stays in the store.
TEST_F(FormSetTest, DateAndTimeKeptInTheClock) {
  IfrBuilder Ifr;
  Opened(Ifr)
      .Time(Q(10, 1, 0), QF_TIME_STORAGE_TIME)
      .Time(Q(11, 1, 0), QF_TIME_STORAGE_WAKEUP)
      .Date(Q(12, 1, 4), 0)
      .EndAll();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_FORM *F = Form(0);
  EXPECT_EQ(Statement(F, 0)->Storage, nullptr);
  EXPECT_EQ(Statement(F, 0)->RefreshInterval, 1);
  EXPECT_EQ(Statement(F, 0)->RequestElement, nullptr);
  EXPECT_EQ(Statement(F, 1)->Storage, nullptr);
  EXPECT_EQ(Statement(F, 1)->RefreshInterval, 0);
  EXPECT_EQ(Statement(F, 2)->Storage, Storage(0));
  EXPECT_EQ(Text(Statement(F, 2)->RequestElement), u"&OFFSET=4&WIDTH=4");
}

// The opcode's length decides which targets are present. Fields that a shorter form does not carry
// stay 0, as the question id does for Ref and the device path for Ref3.
TEST_F(FormSetTest, RefOperandsByLength) {
  EFI_GUID Target = kVendorGuid;
  IfrBuilder Ifr;
  Opened(Ifr)
      .Ref(Q(10), 5)
      .Ref3(Q(11), 6, 7, Target)
      .Ref4(Q(12), 8, 9, Target, 10)
      .EndAll();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_FORM *F = Form(0);
  EXPECT_EQ(Statement(F, 0)->TargetFormId, 5);
  EXPECT_EQ(Statement(F, 0)->TargetQuestionId, 0);
  EXPECT_EQ(Statement(F, 1)->TargetQuestionId, 7);
  EXPECT_TRUE(CompareGuid(&Statement(F, 1)->TargetFormSetGuid, &Target));
  EXPECT_EQ(Statement(F, 1)->TargetDevicePath, 0);
  EXPECT_EQ(Statement(F, 2)->TargetDevicePath, 10);
}

}  // namespace
}  // namespace fbtest
