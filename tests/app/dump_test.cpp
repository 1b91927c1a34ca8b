// How `corvane dump` writes expressions: each case is the suppress condition
// of one check box, and the dump must read it back in infix form.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "app/app.h"
#include "hii/hii.h"

namespace {

const EFI_GUID kFormSet = {0x0B5E1D2C, 0x3A4F, 0x4E6B, {0x8C, 0x9D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};
const EFI_GUID kStore = {0x0B5E1D2C, 0x3A4F, 0x4E6B, {0x8C, 0x9D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5E}};

TEST(DumpExpressions, InfixWithPromptsAndPostfixWhenBroken) {
  hii::StringTable S;
  EFI_STRING_ID A = S.Add("Alpha"), B = S.Add("Beta"), Abc = S.Add("abc"), Upper = S.Add("ABC");
  struct Case {
    std::function<void(hii::IfrBuilder &)> Emit;
    const char *Text;
  };
  const std::vector<Case> Cases = {
      {[](hii::IfrBuilder &I) { I.EqIdValList(1, {1, 2, 3}); }, "[Alpha] in {1, 2, 3}"},
      {[](hii::IfrBuilder &I) { I.EqIdId(1, 2).Not(); }, "not ([Alpha] == [Beta])"},
      {[](hii::IfrBuilder &I) { I.QuestionRef1(1).Uint8(1).Add().Uint8(2).Multiply().Uint16(8).GreaterEqual(); },
       "(([Alpha] + 1) * 2) >= 8"},
      {[](hii::IfrBuilder &I) { I.QuestionRef1(1).Uint8(7).Uint8(9).Conditional(); }, "cond([Alpha], 7, 9)"},
      {[](hii::IfrBuilder &I) { I.Get(1, 2, EFI_IFR_TYPE_NUM_SIZE_8).Uint32(0x12345678).Equal(); },
       "get(Settings offset 0x2 width 1) == 0x12345678"},
      {[&](hii::IfrBuilder &I) { I.StringRef1(Abc).ToUpper().StringRef1(Upper).Equal(); },
       "toupper(\"abc\") == \"ABC\""},
      {[](hii::IfrBuilder &I) { I.RuleRef(5).True().Or(); }, "rule(5) or true"},
      {[](hii::IfrBuilder &I) { I.QuestionRef1(2).Ones().BitwiseAnd().Zero().NotEqual(); },
       "([Beta] & ones) != 0"},
      {[](hii::IfrBuilder &I) { I.QuestionRef1(9).Undefined().Equal(); }, "[question 0x0009] == undefined"},
      // An operator short of operands cannot be written in infix.
      {[](hii::IfrBuilder &I) { I.True().And(); }, "postfix 0x46 0x15"},
  };
  hii::IfrBuilder I;
  I.FormSet(kFormSet, S.Add("Expressions"), 0)
      .VarStore(kStore, 1, 4, "Settings")
      .Form(1, S.Add("Cases"))
      .Rule(5)
      .EqIdVal(2, 1)
      .End()
      .CheckBox({.Prompt = A, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0})
      .CheckBox({.Prompt = B, .QuestionId = 2, .VarStoreId = 1, .VarStoreInfo = 1});
  for (const Case &C : Cases) {
    I.SuppressIf();
    C.Emit(I);
    I.CheckBox({.Prompt = S.Add("Case"), .QuestionId = 0x100, .VarStoreId = 1, .VarStoreInfo = 3}).End();
  }
  I.End().End();
  hii::Bytes List =
      hii::PackageListBuilder(kFormSet).Forms(I).Strings(S.Packages()).Build();
  std::string Path = ::testing::TempDir() + "expressions.hpk";
  FILE *F = std::fopen(Path.c_str(), "wb");
  ASSERT_NE(F, nullptr);
  std::fwrite(List.data(), 1, List.size(), F);
  std::fclose(F);

  std::ostringstream Out, Err;
  ASSERT_EQ(corvane::app::Main({"dump", Path}, Out, Err), 0) << Err.str();
  std::vector<std::string> Found;
  std::istringstream Lines(Out.str());
  for (std::string Line; std::getline(Lines, Line);) {
    size_t At = Line.find("suppress_if: ");
    if (At != std::string::npos) Found.push_back(Line.substr(At + 13));
  }
  ASSERT_EQ(Found.size(), Cases.size()) << Out.str();
  for (size_t N = 0; N < Cases.size(); ++N) EXPECT_EQ(Found[N], Cases[N].Text);
  EXPECT_NE(Out.str().find("rule: 5\n              expression: [Beta] == 1"), std::string::npos) << Out.str();
  std::remove(Path.c_str());
}

}  // namespace
