// The big vendor form set parses into the questions its generator describes.
#include <map>

#include "fixture.h"

namespace fbtest {
namespace {

// Parses a generated form set of 400 questions in 5 forms and compares the records with the
// description the generator returns. The totals come first; then statements are collected by
// question id, and each described question is checked for its form, storage, width and attached
// expressions.
TEST_F(FormSetTest, BigVendorFormSetMatchesItsDescription) {
  hii::BigFormSetOptions Options;
  Options.Questions = 400;
  Options.Forms = 5;
  hii::BigFormSet Big = hii::MakeBigVendorFormSet(Options);
  ASSERT_EQ(ParseBytes(Big.Ifr, hii::StringTable(), Options.FormSetGuid), EFI_SUCCESS);
  EXPECT_EQ(FormSet->IfrLength, Big.Ifr.size());
  EXPECT_EQ(ListCount(&FormSet->FormList), Big.FormIds.size());
  ASSERT_EQ(ListCount(&FormSet->StorageList), 1u);
  EXPECT_EQ(Storage(0)->Size, Big.VarStoreSize);

  std::map<EFI_QUESTION_ID, std::pair<FB_FORM *, FB_STATEMENT *>> Found;
  FB_FOR_EACH(FB_FORM, F, &FormSet->FormList, FormLink) {
    FB_FOR_EACH(FB_STATEMENT, S, &F->StatementList, StatementLink) {
      // Statements with id 0 are left out, and so are ids above 400, which the description does
      // not cover.
      if (S->QuestionId != 0 && S->QuestionId <= Options.Questions) {
        Found[S->QuestionId] = {F, S};
      }
    }
  }
  // Has to stop the test: for an absent id Found[] below would insert two null pointers, which the
  // checks would then follow.
  ASSERT_EQ(Found.size(), Big.Questions.size());
  for (const hii::BigFormSetQuestion &Q : Big.Questions) {
    auto [F, S] = Found[Q.QuestionId];
    SCOPED_TRACE(Q.QuestionId);
    EXPECT_EQ(F->FormId, Q.FormId);
    EXPECT_EQ(S->OpCode, Q.OpCode);
    EXPECT_EQ(S->Prompt, Q.Prompt);
    EXPECT_EQ(S->Storage, Storage(0));
    EXPECT_EQ(S->VarStoreInfo, Q.VarOffset);
    EXPECT_EQ(S->ValueWidth, Q.Width);
    EXPECT_EQ(S->SuppressExpr != nullptr, Q.Suppressed);
    EXPECT_EQ(S->GrayOutExpr != nullptr, Q.GrayedOut);
    EXPECT_EQ(ListCount(&S->InconsistentList), Q.InconsistentIf ? 1u : 0u);
    EXPECT_EQ(ListCount(&S->NoSubmitList), Q.NoSubmitIf ? 1u : 0u);
    if (Q.InconsistentIf) {
      // The check compares the question with its maximum: THIS, UINT64, GREATER_THAN.
      FB_EXPRESSION *Check = Expression(&S->InconsistentList, 0);
      EXPECT_EQ(OpCodes(Check), (std::vector<UINT8>{EFI_IFR_THIS_OP, EFI_IFR_UINT64_OP, EFI_IFR_GREATER_THAN_OP}));
      EXPECT_EQ(Op(Check, 0)->QuestionId, Q.QuestionId);
    }
    if (Q.GrayedOut) {
      // Operands come before their operator: the rule's result, then two numbers for LESS_THAN,
      // and AND joins both outcomes.
      EXPECT_EQ(OpCodes(S->GrayOutExpr), (std::vector<UINT8>{EFI_IFR_RULE_REF_OP, EFI_IFR_UINT8_OP, EFI_IFR_UINT8_OP,
                                                             EFI_IFR_LESS_THAN_OP, EFI_IFR_AND_OP}));
    }
  }
}

}  // namespace
}  // namespace fbtest
