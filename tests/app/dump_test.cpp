// What `corvane dump` writes: expressions in infix form, and one document
// that reads back the same from its YAML and its JSON.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "app/app.h"
#include "hii/hii.h"
#include "samples/samples.h"
#include "tests/app/documents.h"

namespace {

using documents::Node;

std::string WriteFile(const std::string &Name, const hii::Bytes &Bytes) {
  std::string Path = ::testing::TempDir() + Name;
  FILE *F = std::fopen(Path.c_str(), "wb");
  EXPECT_NE(F, nullptr);
  if (F == nullptr) return Path;
  std::fwrite(Bytes.data(), 1, Bytes.size(), F);
  std::fclose(F);
  return Path;
}

// The dump of Files read back as YAML (or JSON), with its form sets.
Node DumpTree(const std::vector<std::string> &Files, bool Json = false) {
  std::vector<std::string> Args = {"dump"};
  if (Json) Args.push_back("--json");
  Args.insert(Args.end(), Files.begin(), Files.end());
  std::ostringstream Out, Err;
  EXPECT_EQ(corvane::app::Main(Args, Out, Err), 0) << Err.str();
  Node Tree;
  std::string Error;
  EXPECT_TRUE(Json ? documents::ParseJson(Out.str(), &Tree, &Error) : documents::ParseYaml(Out.str(), &Tree, &Error))
      << Error << "\n" << Out.str();
  return Tree;
}

// The statements of the first form of the first form set of the first file.
std::vector<Node> FirstFormStatements(const Node &Tree) {
  const Node *Files = Tree.Get("files");
  if (Files == nullptr || Files->Items.empty()) return {};
  const Node *Sets = Files->Items[0].second.Get("formsets");
  if (Sets == nullptr || Sets->Items.empty()) return {};
  const Node *Forms = Sets->Items[0].second.Get("forms");
  if (Forms == nullptr || Forms->Items.empty()) return {};
  const Node *Statements = Forms->Items[0].second.Get("statements");
  std::vector<Node> Out;
  if (Statements != nullptr) {
    for (const auto &Item : Statements->Items) Out.push_back(Item.second);
  }
  return Out;
}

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
  std::string Path = WriteFile("expressions.hpk", hii::PackageListBuilder(kFormSet).Forms(I).Strings(S.Packages()).Build());
  Node Tree = DumpTree({Path});
  std::vector<std::string> Found;
  for (const Node &Statement : FirstFormStatements(Tree)) {
    if (const Node *When = Statement.Get("suppress_if")) Found.push_back(When->Text);
  }
  ASSERT_EQ(Found.size(), Cases.size());
  for (size_t N = 0; N < Cases.size(); ++N) EXPECT_EQ(Found[N], Cases[N].Text);
  const Node &Form = Tree.Get("files")->Items[0].second.Get("formsets")->Items[0].second.Get("forms")->Items[0].second;
  ASSERT_NE(Form.Get("rules"), nullptr);
  EXPECT_EQ(Form.Get("rules")->Items[0].second.Get("expression")->Text, "[Beta] == 1");
  std::remove(Path.c_str());
}

// Texts that YAML would misread or that need its quoting, references within
// and out of the form set, and the sample platform: the YAML dump is one
// valid document that says what the JSON dump says (less its empty lists).
TEST(DumpDocument, YamlAndJsonReadBackAlike) {
  const std::vector<std::string> Tricky = {
      "yes", "No", "0x10", "1:30", "12", ".5", "-3", "1e3", "null", "~", "2026-01-01", "- item", "key: value",
      "# not a comment", "it's \"quoted\"", "two\nlines", "\xC3\x9Cmlaut \xE6\x97\xA5\xE6\x9C\xAC", "@at", "%percent",
      "[bracket", "{brace", "trailing ", " leading", "a|b", "&anchor", "*alias", "!tag", "`tick", "\t tab"};
  hii::StringTable S;
  hii::IfrBuilder I;
  I.FormSet(kFormSet, S.Add("Tricky"), 0).VarStore(kStore, 1, 64, "Settings").Form(1, S.Add("Texts"));
  for (size_t N = 0; N < Tricky.size(); ++N) {
    I.CheckBox({.Prompt = S.Add(Tricky[N]), .Help = S.Add(Tricky[N]), .QuestionId = (EFI_QUESTION_ID)(N + 1),
                .VarStoreId = 1, .VarStoreInfo = (uint16_t)N});
  }
  // A width marker is for the display, not part of the text.
  I.Text(S.Add("\xEF\xBF\xB1wide"));
  EFI_GUID Elsewhere = hii::ParseGuid("0B5E1D2C-3A4F-4E6B-8C9D-0E1F2A3B4CFF");
  I.Ref({.Prompt = S.Add("Go on"), .QuestionId = 0x200}, 2)
      .Ref3({.Prompt = S.Add("Go elsewhere"), .QuestionId = 0x201}, 2, 0, Elsewhere)
      .End()
      .Form(2, S.Add("Second Page"))
      .End()
      .End();
  std::vector<std::string> Files = {
      WriteFile("tricky.hpk", hii::PackageListBuilder(kFormSet).Forms(I).Strings(S.Packages()).Build())};
  for (const corvane::samples::SampleFormSet &Set : corvane::samples::SampleFormSets()) {
    Files.push_back(WriteFile("sample-" + Set.Name + ".hpk", Set.PackageList));
  }
  Node Yaml = DumpTree(Files);
  Node Json = DumpTree(Files, true);
  EXPECT_EQ(documents::Difference(Yaml, documents::WithoutEmpty(Json)), "");
  EXPECT_EQ(Json.Get("format")->Text, "corvane-dump");
  EXPECT_EQ(Json.Get("version")->Text, "2");

  std::vector<Node> Statements = FirstFormStatements(Yaml);
  ASSERT_EQ(Statements.size(), Tricky.size() + 3);
  for (size_t N = 0; N < Tricky.size(); ++N) {
    EXPECT_EQ(Statements[N].Get("prompt")->Text, Tricky[N]);
    EXPECT_EQ(Statements[N].Get("help")->Text, Tricky[N]);
  }
  EXPECT_EQ(Statements[Tricky.size()].Get("prompt")->Text, "wide");
  const Node *Here = Statements[Tricky.size() + 1].Get("target");
  ASSERT_NE(Here, nullptr);
  EXPECT_EQ(Here->Get("form")->Text, "2");
  ASSERT_NE(Here->Get("title"), nullptr);
  EXPECT_EQ(Here->Get("title")->Text, "Second Page");
  // Another form set's form has no title here: that form set may not be loaded.
  const Node *There = Statements[Tricky.size() + 2].Get("target");
  ASSERT_NE(There, nullptr);
  EXPECT_EQ(There->Get("title"), nullptr);
  EXPECT_EQ(There->Get("formset")->Text, "0B5E1D2C-3A4F-4E6B-8C9D-0E1F2A3B4CFF");
  for (const std::string &F : Files) std::remove(F.c_str());
}

// A package's language tag is bytes from the file: those that are not UTF-8
// come out as U+FFFD, so that both documents stay readable.
TEST(DumpDocument, LanguageTagThatIsNotUtf8) {
  // Short tags, and long ones whose first eight bytes are ASCII (read a word at a time).
  hii::StringTable S({"en-\x9C\xFF", "\xE2\x82", "en-GB-oxendict\xFF-x", "fr-FR-x-caf\xC3\xA9-abc"});
  hii::IfrBuilder I;
  I.FormSet(kFormSet, S.Add("Title"), 0).Form(1, S.Add("Main")).End().End();
  const std::string File =
      WriteFile("language.hpk", hii::PackageListBuilder(kFormSet).Forms(I).Strings(S.Packages()).Build());
  for (bool Json : {false, true}) {
    const Node Tree = DumpTree({File}, Json);
    const Node *Files = Tree.Get("files");
    ASSERT_TRUE(Files != nullptr && Files->Items.size() == 1) << Json;
    const Node *Languages = Files->Items[0].second.Get("languages");
    ASSERT_TRUE(Languages != nullptr && Languages->Items.size() == 4) << Json;
    EXPECT_EQ(Languages->Items[0].second.Text, "en-\xEF\xBF\xBD\xEF\xBF\xBD") << Json;
    EXPECT_EQ(Languages->Items[1].second.Text, "\xEF\xBF\xBD\xEF\xBF\xBD") << Json;
    EXPECT_EQ(Languages->Items[2].second.Text, "en-GB-oxendict\xEF\xBF\xBD-x") << Json;
    EXPECT_EQ(Languages->Items[3].second.Text, "fr-FR-x-caf\xC3\xA9-abc") << Json;
  }
  std::remove(File.c_str());
}

}  // namespace
