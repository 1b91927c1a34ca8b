// The saved-selection stack: how a pop and a peek rewrite the saved action,
// and what an exit leaves behind for the next SendForm.
#include "platform.h"

namespace fbe {
namespace {

using SelectionStack = Platform;

TEST_F(SelectionStack, PopAndPeekRewriteTheSavedAction) {
  EFI_HII_HANDLE Here = (EFI_HII_HANDLE)0x10, There = (EFI_HII_HANDLE)0x20;
  struct Case {
    const char *Name;
    UINT32 Saved;
    EFI_HII_HANDLE SavedHandle;
    UINT8 ExitAll;
    UINT32 AfterPeek;         // the entry, rewritten in place by a peek
    UINT32 AfterPeekAndPop;   // what the pop that follows the peek restores
    UINT32 AfterPop;          // what a pop alone restores
  } Cases[] = {
      {"same list", FB_SEL_NONE, Here, 0, FB_SEL_REFRESH, FB_SEL_REFRESH, FB_SEL_REFRESH},
      {"other list", FB_SEL_BACK, There, 0, FB_SEL_GOTO, FB_SEL_GOTO, FB_SEL_RELOAD},
      {"goto kept", FB_SEL_GOTO, There, 0, FB_SEL_GOTO, FB_SEL_GOTO, FB_SEL_GOTO},
      {"action kept by a pop", FB_SEL_ACTION, Here, 0, FB_SEL_REFRESH, FB_SEL_REFRESH, FB_SEL_ACTION},
      {"exit all wins", FB_SEL_GOTO, Here, 1, FB_SEL_REFRESH, FB_SEL_EXIT, FB_SEL_EXIT},
  };
  FB_SELECTION *Live = gBrowserPrivate->Selection;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    gBrowserPrivate->ExitAll = C.ExitAll;
    FB_SELECTION Saved = {};
    Saved.Action = C.Saved;
    Saved.Handle = C.SavedHandle;
    Saved.FormId = 7;
    Live->Handle = Here;
    ASSERT_EQ(PushSelection(&Saved), EFI_SUCCESS);
    FB_SELECTION Peeked = *Live;
    ASSERT_EQ(PeekSelection(&Peeked), EFI_SUCCESS);
    EXPECT_EQ(Peeked.Action, C.AfterPeek);
    EXPECT_EQ(Peeked.FormId, 7);
    ASSERT_EQ(PopSelection(Live), EFI_SUCCESS);
    EXPECT_EQ(Live->Action, C.AfterPeekAndPop);
    EXPECT_EQ(Live->FormId, 7);
    EXPECT_EQ(PopSelection(Live), EFI_NOT_FOUND);

    Live->Handle = Here;
    ASSERT_EQ(PushSelection(&Saved), EFI_SUCCESS);
    ASSERT_EQ(PopSelection(Live), EFI_SUCCESS);
    EXPECT_EQ(Live->Action, C.AfterPop);
  }
  gBrowserPrivate->ExitAll = 0;
  EXPECT_EQ(PopSelection(nullptr), EFI_INVALID_PARAMETER);
  FB_SELECTION Buffer = {};
  EXPECT_EQ(PeekSelection(&Buffer), EFI_NOT_FOUND);
}

TEST_F(SelectionStack, ExitFromDeepFormsLeavesNothingSaved) {
  hii::StringTable S;
  EFI_STRING_ID Title = S.Add("Main");
  hii::IfrBuilder Ifr;
  BeginFormSet(Ifr, 0x800, Title, 1)
      .Form(1, Title).Text(Title).End()
      .Form(2, Title).Text(Title).End()
      .Form(3, Title).Text(Title).End()
      .End();
  Driver &D = AddDriver(0x800, Ifr, S, 1);
  Then([&] { GotoForm(2); });
  Then([&] { GotoForm(3); });
  Then([&] {
    EXPECT_EQ(ListCount(&gBrowserPrivate->SavedSelections), 2u);
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  EXPECT_TRUE(ListIsEmpty(&gBrowserPrivate->SavedSelections));
  // The next SendForm starts on the first form, and back has nowhere to go.
  Then([&] { Back(); });
  Then([&] {
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  Engine_.Shown.clear();
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  EXPECT_EQ(ShownForms(), (std::vector<EFI_FORM_ID>{1, 1}));
}

}  // namespace
}  // namespace fbe
