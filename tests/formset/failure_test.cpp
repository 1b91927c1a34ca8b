// Each way a parse fails: its status, and the popup text (or no popup).
#include <cstdio>
#include <functional>

#include "fixture.h"

namespace fbtest {
namespace {

using hii::IfrBuilder;

// Runs a table of malformed or misplaced opcodes through the parser, one test for each row. Build
// fills an empty IfrBuilder, the bytes are parsed with a string table that holds one title, and
// StatusAndPopup checks the returned status and the popup shown, or that there was none. A
// separate test at the end looks at the records that remain after a failure.
struct FailureCase {
  const char *Name;
  // Leaves the stream as broken as the row needs it; scopes may stay open, because the parser
  // stops at the first error.
  std::function<void(IfrBuilder &)> Build;
  EFI_STATUS Status;
  const char16_t *Message;  // null: no popup
  // Not looked at when Message is null.
  bool InForm;              // the popup names the current form
};

// The test framework finds this through the argument's namespace; without it a failing row would
// be printed as raw bytes.
void PrintTo(const FailureCase &Case, std::ostream *Out) { *Out << Case.Name; }

// Valid once storage 1 is declared and a form is open, so rows that use it without one of these
// fail for that reason and not for the question itself.
const hii::Question kCheck = {.Prompt = 1, .QuestionId = 5, .VarStoreId = 1, .VarStoreInfo = 0};

// A form set with one buffer storage of 8 bytes, and Form 1 open.
IfrBuilder &Opened(IfrBuilder &Ifr) {
  // Hands the builder back with both scopes open, so that a row can chain the opcode that is to
  // fail.
  return Ifr.FormSet(kFormSetGuid, 1, 0).VarStore(kStoreGuid, 1, 8, "S").Form(1, 1);
}

// The message carries the opcode at which parsing stopped, not the one that encloses it: an
// unknown storage in a check box gives 0x6, the check box itself. InForm is true for the rows that
// fail while Form 1 is open, and false before a form or after its end.
const FailureCase kFailures[] = {
    // A FORM_SET refused before its title is read leaves nothing to name the
    // popup by, so none is shown.
    {"OtherFormSetGuid", [](IfrBuilder &I) { I.FormSet(kStoreGuid, 1, 0).End(); }, EFI_INVALID_PARAMETER, nullptr,
     false},
    {"FormSetTooShortForItsGuid", [](IfrBuilder &I) { I.Op(EFI_IFR_FORM_SET_OP, {1, 2, 3, 4}, true).End(); },
     EFI_INVALID_PARAMETER, nullptr, false},
    {"EndWithNoOpenScope",
     [](IfrBuilder &I) { I.Op(EFI_IFR_FORM_SET_OP, FormSetBody(kFormSetGuid)).Raw({EFI_IFR_END_OP, 2}); },
     EFI_ACCESS_DENIED, u"Failed to parse OpCode: 0x29", false},
    {"LengthZero", [](IfrBuilder &I) { Opened(I).RawHeader(EFI_IFR_TEXT_OP, 0).Raw({0, 0, 0, 0}); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x3", true},
    {"LengthOne", [](IfrBuilder &I) { Opened(I).RawHeader(EFI_IFR_TEXT_OP, 1).Raw({0, 0, 0, 0}); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x3", true},
    {"RunsPastTheData", [](IfrBuilder &I) { Opened(I).RawHeader(EFI_IFR_TEXT_OP, 8).Raw({1, 0, 0}); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x3", true},
    {"HalfAHeaderAtTheEnd", [](IfrBuilder &I) { Opened(I).Raw({EFI_IFR_TEXT_OP}); }, EFI_INVALID_PARAMETER,
     u"Failed to parse OpCode: 0x3", true},
    {"QuestionOutsideAForm",
     [](IfrBuilder &I) { I.FormSet(kFormSetGuid, 1, 0).VarStore(kStoreGuid, 1, 8, "S").CheckBox(kCheck).End(); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x6", false},
    {"TextAfterItsFormEnded",
     [](IfrBuilder &I) { Opened(I).End().Text(1); }, EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x3", false},
    {"UnknownVarStoreId",
     [](IfrBuilder &I) { Opened(I).CheckBox({.Prompt = 1, .QuestionId = 5, .VarStoreId = 9}); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x6", true},
    {"StorageDeclaredAfterTheQuestion",
     [](IfrBuilder &I) {
       // The storage does come later, but a question is bound when it is read, so parsing ends at
       // the check box.
       I.FormSet(kFormSetGuid, 1, 0).Form(1, 1).CheckBox(kCheck).End().VarStore(kStoreGuid, 1, 8, "S").End();
     },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x6", true},
    {"QuestionPastTheEndOfItsStorage",
     [](IfrBuilder &I) {
       // Offset 6 plus 4 bytes ends at 10, past the 8 bytes of the storage.
       Opened(I).Numeric({.Prompt = 1, .QuestionId = 5, .VarStoreId = 1, .VarStoreInfo = 6}, EFI_IFR_NUMERIC_SIZE_4,
                         0, 9, 1);
     },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x7", true},
    {"OrderedListPastTheEndOfItsStorage",
     [](IfrBuilder &I) {
       // Four containers of two bytes from offset 2 also end at 10. The width of a container is
       // known only from the first option, so the error is raised at opcode 0x9 and not at the
       // list.
       Opened(I)
           .OrderedList({.Prompt = 1, .QuestionId = 5, .VarStoreId = 1, .VarStoreInfo = 2}, 4)
           .OneOfOption(1, 0, hii::IfrValue::U16(1));
     },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x9", true},
    {"QuestionTooShortForItsHeader",
     [](IfrBuilder &I) { Opened(I).Op(EFI_IFR_CHECKBOX_OP, {1, 0, 0, 0, 5, 0, 0, 0}); }, EFI_INVALID_PARAMETER,
     u"Failed to parse OpCode: 0x6", true},
    {"StatementTooShortForItsHeader", [](IfrBuilder &I) { Opened(I).Op(EFI_IFR_TEXT_OP, {1, 0}); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x3", true},
    {"ResetButtonTooShort", [](IfrBuilder &I) { Opened(I).Op(EFI_IFR_RESET_BUTTON_OP, {1, 0, 0, 0}); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0xD", true},
    {"OptionBeforeAnyStatement", [](IfrBuilder &I) { Opened(I).OneOfOption(1, 0, hii::IfrValue::U8(1)); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x9", true},
    {"DefaultBeforeAnyStatement", [](IfrBuilder &I) { Opened(I).Default(0, hii::IfrValue::U8(1)); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x5B", true},
    {"InconsistentIfBeforeAnyStatement", [](IfrBuilder &I) { Opened(I).InconsistentIf(1).True().End(); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x11", true},
    {"NoSubmitIfBeforeAnyStatement", [](IfrBuilder &I) { Opened(I).NoSubmitIf(1).True().End(); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x10", true},
    {"RefreshBeforeAnyStatement", [](IfrBuilder &I) { Opened(I).Refresh(1); }, EFI_INVALID_PARAMETER,
     u"Failed to parse OpCode: 0x1D", true},
    {"VarStoreDeviceBeforeAnyStatement", [](IfrBuilder &I) { Opened(I).VarStoreDevice(1); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x27", true},
    {"ValueBeforeAnyStatement", [](IfrBuilder &I) { Opened(I).Value().True().End(); }, EFI_INVALID_PARAMETER,
     u"Failed to parse OpCode: 0x5A", true},
    {"ReadBeforeAnyStatement", [](IfrBuilder &I) { Opened(I).Read().True().End(); }, EFI_INVALID_PARAMETER,
     u"Failed to parse OpCode: 0x2D", true},
    {"ThisBeforeAnyStatement", [](IfrBuilder &I) { Opened(I).SuppressIf().This().End(); }, EFI_INVALID_PARAMETER,
     u"Failed to parse OpCode: 0x58", true},
    {"GrayOutIfOutsideAForm", [](IfrBuilder &I) { I.FormSet(kFormSetGuid, 1, 0).GrayOutIf().True().End().End(); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x19", false},
    {"RuleOutsideAForm", [](IfrBuilder &I) { I.FormSet(kFormSetGuid, 1, 0).Rule(1).True().End().End(); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x18", false},
    {"ModalTagOutsideAForm", [](IfrBuilder &I) { I.FormSet(kFormSetGuid, 1, 0).ModalTag().End(); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x61", false},
    {"ValueListLongerThanItsOpcode",
     [](IfrBuilder &I) {
       // The list claims three values but carries two, 1 and 2, after the question id 5.
       Opened(I).CheckBox(kCheck).SuppressIf().Op(EFI_IFR_EQ_ID_VAL_LIST_OP, {5, 0, 3, 0, 1, 0, 2, 0});
     },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x14", true},
    {"GetOfAnUnknownStorage", [](IfrBuilder &I) { Opened(I).CheckBox(kCheck).SuppressIf().Get(4, 0, 0); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x2B", true},
    {"SetPastTheEndOfItsStorage",
     [](IfrBuilder &I) { Opened(I).CheckBox(kCheck).SuppressIf().Uint32(1).Set(1, 6, EFI_IFR_TYPE_NUM_SIZE_32); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x2C", true},
    {"FormSetDisableIfNotBoolean",
     [](IfrBuilder &I) { I.FormSet(kFormSetGuid, 1, 0).DisableIf().Uint8(1).End().End(); },
     EFI_INVALID_PARAMETER, u"Failed to parse OpCode: 0x42", false},
    {"FormSetDisableIfNeedingAForm",
     [](IfrBuilder &I) { I.FormSet(kFormSetGuid, 1, 0).DisableIf().EqIdVal(5, 1).End().End(); }, EFI_NOT_FOUND,
     u"Failed to parse OpCode: 0x12", false},
    {"FormMapWithoutMethods", [](IfrBuilder &I) { I.FormSet(kFormSetGuid, 1, 0).FormMap(1, {}).End().End(); },
     EFI_INVALID_PARAMETER, nullptr, false},
    {"EndInSkipModeWithNoOpenScope",
     [](IfrBuilder &I) {
       // Neither FORM_SET nor DISABLE_IF opens a scope here, so the END closes nothing. The status
       // is that of EndWithNoOpenScope, but no popup appears because the opcodes are being
       // skipped.
       I.Op(EFI_IFR_FORM_SET_OP, FormSetBody(kFormSetGuid)).Op(EFI_IFR_DISABLE_IF_OP).True().Raw({EFI_IFR_END_OP, 2});
     },
     EFI_ACCESS_DENIED, nullptr, false},
};

class FailureTest : public FormSetTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, StatusAndPopup) {
  const FailureCase &Case = GetParam();
  IfrBuilder Ifr;
  Case.Build(Ifr);
  // String 1 titles the form set and its forms, so the popup can name them.
  hii::StringTable Titles;
  Titles.Add("Main");
  EXPECT_EQ(Parse(Ifr, Titles), Case.Status);
  if (Case.Message == nullptr) {
    EXPECT_TRUE(gShownPopups.empty());
    return;
  }
  // Stops the test if the list is empty, since the checks below index its first entry.
  ASSERT_EQ(gShownPopups.size(), 1u);
  EXPECT_EQ(gShownPopups[0].Title, Case.InForm ? u"Main FormSet, Main Form\r\n" : u"Main FormSet\r\n");
  char Status[32];
  // The popup shows the low 32 bits. With a 64-bit EFI_STATUS this drops the error bit at the top,
  // so EFI_INVALID_PARAMETER appears as 0x2.
  snprintf(Status, sizeof Status, ". Status: 0x%X.", (unsigned)(Case.Status & 0xFFFFFFFF));
  std::u16string Line = Case.Message;
  // Widened one character at a time, which is enough for plain ASCII. For EndWithNoOpenScope the
  // line becomes "Failed to parse OpCode: 0x29. Status: 0xF."
  for (const char *C = Status; *C != 0; C++) Line.push_back((char16_t)*C);
  EXPECT_EQ(gShownPopups[0].Lines, std::vector<std::u16string>{Line});
  // The browser bound the engine for the popup only.
  EXPECT_EQ(gBrowserPrivate->DisplayEngine, nullptr);
}

// Name becomes part of the test name, so it has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Parse, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase> &Info) { return Info.param.Name; });

// A failed parse keeps what it built, linked, for the caller to release.
TEST_F(FormSetTest, FailureKeepsTheRecordsMadeSoFar) {
  IfrBuilder Ifr;
  // The text parses; the check box then names storage 9, which was not declared.
  Opened(Ifr).Text(1).CheckBox({.Prompt = 1, .QuestionId = 5, .VarStoreId = 9});
  EXPECT_EQ(Parse(Ifr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(ListCount(&FormSet->FormList), 1u);
  ASSERT_EQ(ListCount(&FormSet->StorageList), 1u);
  FB_FORM *F = Form(0);
  // The check box counts too: its record is already linked to the form when the missing storage
  // ends the parse.
  ASSERT_EQ(ListCount(&F->StatementList), 2u);
  EXPECT_EQ(Statement(F, 1)->QuestionId, 5);
  EXPECT_EQ(Statement(F, 1)->Storage, nullptr);
}

}  // namespace
}  // namespace fbtest
