// Comparing variables before and after a run: which byte ranges are told,
// with which question, and the setvar command each changed variable gets.
#include <gtest/gtest.h>

#include <sstream>

#include "app/changes.h"

namespace {

using namespace corvane::app;

// The GUID's fields and kGuidText must spell the same value, since the expected setvar commands
// are built from the text while the variables carry the struct.
const EFI_GUID kGuid = {0x11223344, 0x5566, 0x4788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01}};
const char kGuidText[] = "11223344-5566-4788-99AA-BBCCDDEEFF01";

// The key holds the GUID's 16 raw bytes. The explicit length keeps a zero byte from ending the
// string early.
VariableKey Key(const std::u16string &Name) { return {std::string((const char *)&kGuid, sizeof kGuid), Name}; }

std::map<VariableKey, HeldVariable> Vars(const std::vector<std::pair<std::u16string, std::vector<uint8_t>>> &List) {
  std::map<VariableKey, HeldVariable> Out;
  // Attributes 7 are non-volatile (1), boot service (2) and runtime (4), hence "-bs -rt -nv" in
  // the expected commands. A name listed twice keeps its last data.
  for (const auto &[Name, Data] : List) Out[Key(Name)] = {kGuid, Name, 7, Data};
  return Out;
}

// One line per change: "NAME OFFSET+WIDTH OLD>NEW PROMPT".
std::vector<std::string> Lines(const ChangeReport &R) {
  std::vector<std::string> Out;
  for (const VariableChange &C : R.Changes) {
    // Each UTF-16 unit is narrowed to one char, so only ASCII names come through unchanged.
    std::string Name(C.Variable.begin(), C.Variable.end());
    // The exists flags tell a missing side ("none") from bytes that are there, and a range without
    // a question prints "-".
    Out.push_back(Name + " " + std::to_string(C.Offset) + "+" + std::to_string(C.Width) + " " +
                  (C.OldExists ? ValueBytesText(C.Old) : "none") + ">" + (C.NewExists ? ValueBytesText(C.New) : "none") +
                  " " + (C.Question != nullptr ? C.Question->Prompt : "-"));
  }
  return Out;
}

TEST(Changes, EachChangedRangeIsToldOnceWithItsQuestion) {
  const std::vector<QuestionHome> Homes = {
      {kGuid, u"Setup", 0, 1, "Mode", "Main", "Setup"},
      {kGuid, u"Setup", 2, 2, "Timeout", "Main", "Setup"},
      {kGuid, u"Setup", 2, 2, "Timeout", "Boot", "Setup"},  // the same bytes on a second form
      {kGuid, u"Other", 0, 1, "Unchanged", "Main", "Setup"},
  };
  // Told follows key order, then offset, so New and Other come before Setup. In the third case
  // byte 1 stands alone, bytes 2 and 3 are Timeout's little-endian 5 to 6, byte 4 is equal, and
  // bytes 5 and 6 join into one run. SetVar has one command per changed variable, carrying its
  // whole new value, or a bare "=" when it is gone.
  const struct {
    const char *Name;
    std::map<VariableKey, HeldVariable> Before, After;
    std::vector<std::string> Told;
    std::vector<std::string> SetVar;
  } Cases[] = {
      {"nothing changed", Vars({{u"Setup", {1, 0, 5, 0}}, {u"Other", {3}}}), Vars({{u"Setup", {1, 0, 5, 0}}, {u"Other", {3}}}),
       {}, {}},
      {"one question, shown on two forms",
       Vars({{u"Setup", {1, 0, 5, 0}}}),
       Vars({{u"Setup", {1, 0, 9, 0}}}),
       {"Setup 2+2 0x0005>0x0009 Timeout", "Setup 2+2 0x0005>0x0009 Timeout"},
       {std::string("setvar Setup -guid ") + kGuidText + " -bs -rt -nv =01000900"}},
      {"bytes no question holds, in runs, all in offset order",
       Vars({{u"Setup", {1, 0, 5, 0, 0, 0, 0}}}),
       Vars({{u"Setup", {1, 7, 6, 0, 0, 8, 8}}}),
       {"Setup 1+1 0x00>0x07 -", "Setup 2+2 0x0005>0x0006 Timeout", "Setup 2+2 0x0005>0x0006 Timeout",
        "Setup 5+2 0x0000>0x0808 -"},
       {std::string("setvar Setup -guid ") + kGuidText + " -bs -rt -nv =01070600000808"}},
      {"a variable grown, one made, one gone",
       Vars({{u"Setup", {1, 0, 5, 0}}, {u"Other", {3}}}),
       Vars({{u"Setup", {1, 0, 5, 0, 4}}, {u"New", {6}}}),
       {"New 0+1 none>0x06 -", "Other 0+1 0x03>none Unchanged", "Setup 4+1 none>0x04 -"},
       {std::string("setvar New -guid ") + kGuidText + " -bs -rt -nv =06",
        std::string("setvar Other -guid ") + kGuidText + " =",
        std::string("setvar Setup -guid ") + kGuidText + " -bs -rt -nv =0100050004"}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    ChangeReport R = CompareVariables(C.Before, C.After, Homes, {});
    EXPECT_EQ(Lines(R), C.Told);
    EXPECT_EQ(R.SetVar, C.SetVar);
  }
}

TEST(Changes, TheMachinesAttributesDecideTheSetvarLine) {
  auto Before = Vars({{u"Setup", {1}}}), After = Vars({{u"Setup", {2}}});
  // The last argument overrides the held attributes: 0x3 instead of 7 drops "-rt".
  ChangeReport Plain = CompareVariables(Before, After, {}, {{Key(u"Setup"), 0x3}});
  EXPECT_EQ(Plain.SetVar, std::vector<std::string>{std::string("setvar Setup -guid ") + kGuidText + " -bs -nv =02"});
  // A time-based authenticated variable cannot be written from the shell.
  ChangeReport Signed = CompareVariables(Before, After, {}, {{Key(u"Setup"), 0x27}});
  // This must stop the test on failure, because the next line reads the first element.
  ASSERT_EQ(Signed.SetVar.size(), 1u);
  // rfind from position 0 matches only at the start, so the entry must be a comment naming the
  // variable.
  EXPECT_EQ(Signed.SetVar[0].rfind("# Setup ", 0), 0u) << Signed.SetVar[0];
  std::ostringstream Text;
  WriteChangesText(Signed, Text);
  // Every line of the text is a comment or a command the shell takes.
  std::istringstream In(Text.str());
  // An empty line would fail too, as it has neither prefix.
  for (std::string Line; std::getline(In, Line);) EXPECT_TRUE(Line.rfind("# ", 0) == 0 || Line.rfind("setvar ", 0) == 0) << Line;
}

}  // namespace
