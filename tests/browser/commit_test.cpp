// Questions whose storage keeps no byte image to compare with (EFI-variable
// storages) are committed at every change, so their drivers hear CHANGED
// each time; buffer-storage questions only when their bytes differ.
#include "platform.h"

namespace fbe {
namespace {

constexpr EFI_QUESTION_ID kInVariable = 1;
constexpr EFI_QUESTION_ID kInBuffer = 2;

class Commit : public Platform {};

// Both questions start at 5 and are set to 5, then 6. The variable question is expected to report
// CHANGED both times, the buffer question only for the 6.
TEST_F(Commit, VariableQuestionsCommitEveryChange) {
  hii::StringTable S;
  EFI_STRING_ID Title = S.Add("Main");
  // This string is the name of the variable behind the first question, so it must match the Name
  // written below.
  EFI_STRING_ID VariableName = S.Add("Mode");
  const EFI_GUID VariableGuid = MakeGuid(0x6C0);
  const UINT32 Attributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_NON_VOLATILE;
  hii::IfrBuilder Ifr;
  BeginFormSet(Ifr, 0x6C0, Title, 1)
      .VarStoreEfiShort(2, VariableGuid, Attributes)
      .Form(1, Title)
      .Numeric({.Prompt = Title, .QuestionId = kInVariable, .VarStoreId = 2,
                .VarStoreInfo = VariableName, .Flags = EFI_IFR_FLAG_CALLBACK},
               EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1)
      .Numeric({.Prompt = Title, .QuestionId = kInBuffer, .VarStoreId = 1, .VarStoreInfo = 0,
                .Flags = EFI_IFR_FLAG_CALLBACK},
               EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1)
      .End()
      .End();
  CHAR16 Name[] = u"Mode";
  UINT8 Stored = 5;
  // Written before the send so that the question loads 5 and the first change really is to an
  // equal value.
  ASSERT_EQ(gRT->SetVariable(Name, G(VariableGuid), Attributes, 1, &Stored), EFI_SUCCESS);
  Driver &D = AddDriver(0x6C0, Ifr, S, 1);
  D.Store = {5};
  Then([&] { EXPECT_EQ(Change(kInVariable, 5), EFI_SUCCESS); });  // unchanged value
  Then([&] { EXPECT_EQ(Change(kInVariable, 6), EFI_SUCCESS); });
  Then([&] { EXPECT_EQ(Change(kInBuffer, 5), EFI_SUCCESS); });  // same bytes: no commit
  Then([&] { EXPECT_EQ(Change(kInBuffer, 6), EFI_SUCCESS); });
  Then([&] {
    // Answers "Yes" to the F10 dialog, which saves and ends the send with success.
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  // Counts only CHANGED among the actions recorded for a question, since other callbacks are
  // recorded as well.
  auto Changed = [&](EFI_QUESTION_ID Id) {
    std::vector<EFI_BROWSER_ACTION> Of = D.ActionsFor(Id);
    return std::count(Of.begin(), Of.end(), EFI_BROWSER_ACTION_CHANGED);
  };
  EXPECT_EQ(Changed(kInVariable), 2);
  EXPECT_EQ(Changed(kInBuffer), 1);
  UINT8 Saved = 0;
  UINTN Size = sizeof(Saved);
  // Read back from the firmware to show that the 6 reached the variable itself.
  ASSERT_EQ(gRT->GetVariable(Name, G(VariableGuid), nullptr, &Size, &Saved), EFI_SUCCESS);
  EXPECT_EQ(Saved, 6);
  EXPECT_EQ(D.Store[0], 6);
}

}  // namespace
}  // namespace fbe
