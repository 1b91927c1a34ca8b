// Moving between forms, form sets and menus: the first form shown, missing
// and suppressed forms, references to forms, form sets, questions and
// nothing, back, menu order and the open byte.
#include "platform.h"

namespace fbe {
namespace {

constexpr EFI_QUESTION_ID kToForm2 = 10;     // REF to form 2
constexpr EFI_QUESTION_ID kToQuestion = 11;  // REF to question 12 on this form
constexpr EFI_QUESTION_ID kTarget = 12;      // numeric
constexpr EFI_QUESTION_ID kToNothing = 13;   // REF with every target zero
constexpr EFI_QUESTION_ID kToOtherSet = 14;  // REF to form 2 of driver B's form set
constexpr EFI_QUESTION_ID kRefused = 15;     // REF whose CHANGING is refused

class Navigation : public Platform {
 protected:
  // Driver Tag: form 1 with references, form 2, form 3 suppressed.
  Driver &Build(uint32_t Tag, uint32_t OtherTag = 0) {
    hii::StringTable S;
    EFI_STRING_ID Title = S.Add("Main");
    EFI_STRING_ID P = S.Add("Item");
    hii::IfrBuilder Ifr;
    BeginFormSet(Ifr, Tag, Title, 4).Form(1, Title);
    Ifr.Ref({.Prompt = P, .QuestionId = kToForm2, .Flags = EFI_IFR_FLAG_CALLBACK}, 2)
        .Ref2({.Prompt = P, .QuestionId = kToQuestion}, 0, kTarget)
        .Numeric({.Prompt = P, .QuestionId = kTarget, .VarStoreId = 1, .VarStoreInfo = 0},
                 EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1)
        .Ref5({.Prompt = P, .QuestionId = kToNothing})
        .Ref({.Prompt = P, .QuestionId = kRefused, .Flags = EFI_IFR_FLAG_CALLBACK}, 2);
    if (OtherTag != 0) {
      Ifr.Ref3({.Prompt = P, .QuestionId = kToOtherSet}, 2, 0, FormSetGuidOf(OtherTag));
    }
    Ifr.End()
        .Form(2, Title)
        .Text(P)
        .End()
        .SuppressIf()
        .True()
        .Form(3, Title)
        .Text(P)
        .End()
        .End()
        .End();
    Driver &D = AddDriver(Tag, Ifr, S, 4);
    D.OnCallback = [](Driver &, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                      EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
      return Action == EFI_BROWSER_ACTION_CHANGING && Id == kRefused ? EFI_ACCESS_DENIED
                                                                      : EFI_SUCCESS;
    };
    return D;
  }
  void Exit() {
    // Save and exit, answered "Yes".
    Then([&] {
      Engine_.DialogAnswers.push_back(0);
      Key(SCAN_F10);
    });
  }
};

TEST_F(Navigation, FirstFormMissingAndSuppressedForms) {
  Driver &D = Build(0x200);
  struct Case {
    EFI_FORM_ID FormId;
    EFI_STATUS Status;
    std::vector<EFI_FORM_ID> Shown;
  } Cases[] = {{0, EFI_SUCCESS, {1}}, {2, EFI_SUCCESS, {2}}, {9, EFI_NOT_FOUND, {}},
               {3, EFI_ACCESS_DENIED, {}}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.FormId);
    // Twice each: the second run leaves the pool as the first did.
    UINT64 Blocks = 0;
    for (int Run = 0; Run < 2; Run++) {
      Engine_.Shown.clear();
      if (C.Status == EFI_SUCCESS) {
        Then([&] {
          Engine_.DialogAnswers.push_back(0);
          Key(SCAN_F10);
        });
      }
      EFI_BROWSER_ACTION_REQUEST Request = 55;
      EXPECT_EQ(Send({D.Hii}, nullptr, C.FormId, &Request), C.Status);
      EXPECT_EQ(ShownForms(), C.Shown);
      // The request is written once the selection loop ran.
      EXPECT_NE(Request, 55u);
      EXPECT_TRUE(ListIsEmpty(&gBrowserPrivate->FormSetCache));
      if (Run == 0) Blocks = PoolBlocks();
    }
    EXPECT_EQ(PoolBlocks(), Blocks);
  }
  // A GUID no handle provides.
  EFI_GUID Unknown = MakeGuid(0x999);
  EFI_BROWSER_ACTION_REQUEST Request = 55;
  EXPECT_EQ(Send({D.Hii}, &Unknown, 0, &Request), EFI_NOT_FOUND);
  EXPECT_EQ(Request, 55u);
}

TEST_F(Navigation, ReferencesAndBack) {
  Driver &D = Build(0x210);
  UINT32 Result = 0;
  Then([&] {
    EXPECT_EQ(Select(kToForm2, &Result), EFI_SUCCESS);
    EXPECT_EQ(Result, (UINT32)FB_SEL_GOTO);
  });
  Then([&] { EXPECT_EQ(Back(), EFI_SUCCESS); });
  // Form 1 is opened (FORM_OPEN to its callback questions) or only shown
  // again; kRefused lives on form 1 alone.
  auto Count = [&](EFI_BROWSER_ACTION Action) {
    std::vector<EFI_BROWSER_ACTION> A = D.ActionsFor(kRefused);
    return std::count(A.begin(), A.end(), Action);
  };
  long Opens = 0, Closes = 0;
  Then([&] {
    // Back on form 1 highlights the reference that was followed.
    EXPECT_EQ(Engine_.Highlights.back(), kToForm2);
    Opens = Count(EFI_BROWSER_ACTION_FORM_OPEN);
    Closes = Count(EFI_BROWSER_ACTION_FORM_CLOSE);
    EXPECT_EQ(Select(kToQuestion, &Result), EFI_SUCCESS);
    EXPECT_EQ(Engine_.Highlights.back(), kTarget);
  });
  Then([&] {
    // The question reference re-showed the form without closing it.
    EXPECT_EQ(Count(EFI_BROWSER_ACTION_FORM_OPEN), Opens);
    EXPECT_EQ(Count(EFI_BROWSER_ACTION_FORM_CLOSE), Closes);
    EXPECT_EQ(Select(kToNothing, &Result), EFI_SUCCESS);
    EXPECT_EQ(Result, 0u);
  });
  Then([&] {
    // The reference to nothing closed it and opened it again.
    EXPECT_EQ(Count(EFI_BROWSER_ACTION_FORM_CLOSE), Closes + 1);
    EXPECT_EQ(Count(EFI_BROWSER_ACTION_FORM_OPEN), Opens + 1);
    EXPECT_EQ(Select(kRefused), EFI_SUCCESS);
  });
  Then([&] {
    // The refused one left it open.
    EXPECT_EQ(Count(EFI_BROWSER_ACTION_FORM_CLOSE), Closes + 1);
    EXPECT_EQ(Count(EFI_BROWSER_ACTION_FORM_OPEN), Opens + 1);
    Back();  // first form, empty stack: shown again
  });
  Exit();
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  // 2 by the reference, 1 by back; the question reference re-shows form 1,
  // the reference to nothing re-opens it, the refused one stays on it.
  EXPECT_EQ(ShownForms(), (std::vector<EFI_FORM_ID>{1, 2, 1, 1, 1, 1, 1}));
  // The followed reference got CHANGING and RETRIEVE, never CHANGED.
  std::vector<EFI_BROWSER_ACTION> Ref = D.ActionsFor(kToForm2);
  EXPECT_EQ(std::count(Ref.begin(), Ref.end(), EFI_BROWSER_ACTION_CHANGING), 1);
  EXPECT_EQ(std::count(Ref.begin(), Ref.end(), EFI_BROWSER_ACTION_RETRIEVE), 1);
  EXPECT_EQ(std::count(Ref.begin(), Ref.end(), EFI_BROWSER_ACTION_CHANGED), 0);
  EXPECT_TRUE(ListIsEmpty(&gBrowserPrivate->SavedSelections));
}

TEST_F(Navigation, FormSetReferenceAndMenus) {
  const EFI_GUID Menu1 = FB_MENU_1_GUID, Menu3 = FB_MENU_3_GUID;
  Driver &A = Build(0x220, 0x230);
  Driver &B = Build(0x230);
  AddMenu(Menu3, A, 0x33, 0x34);
  AddMenu(Menu1, B, 0x11, 0x12);
  Then([&] {
    // Menus in menu order, not in the caller's order: B first.
    UINT32 Count = 0;
    FB_MENU_ENTRY *Menus = nullptr;
    ASSERT_EQ(Core->GetMenuList(&Count, &Menus), EFI_SUCCESS);
    ASSERT_EQ(Count, 2u);
    EXPECT_EQ(Menus[0].HiiHandle, B.Hii);
    EXPECT_EQ(Menus[0].ProviderWord4, 0x11);
    EXPECT_EQ(Menus[1].HiiHandle, A.Hii);
    EXPECT_NE(Menus[1].FormSet, nullptr);
    EXPECT_EQ(Menu(1), EFI_SUCCESS);
    EXPECT_EQ(Menu(2), EFI_INVALID_PARAMETER);
  });
  Then([&] { EXPECT_EQ(Select(kToOtherSet), EFI_SUCCESS); });
  Then([&] { EXPECT_EQ(Back(), EFI_SUCCESS); });
  Exit();
  ASSERT_EQ(Send({A.Hii, B.Hii}), EFI_SUCCESS);
  ASSERT_EQ(Engine_.Shown.size(), 4u);
  // B's form set first (first menu), then A by the menu, B's form 2 by the
  // reference, and back to A.
  EXPECT_TRUE(CompareGuid(&Engine_.Shown[0].first, &B.FormSetGuid));
  EXPECT_TRUE(CompareGuid(&Engine_.Shown[1].first, &A.FormSetGuid));
  EXPECT_TRUE(CompareGuid(&Engine_.Shown[2].first, &B.FormSetGuid));
  EXPECT_EQ(Engine_.Shown[2].second, 2);
  EXPECT_TRUE(CompareGuid(&Engine_.Shown[3].first, &A.FormSetGuid));
  EXPECT_EQ(Engine_.OpenBytes, std::vector<int>{1});
  // Back from B into A closes the form that was left (B's), not the form
  // returned to: A's form got FORM_CLOSE only when the reference left it.
  std::vector<EFI_BROWSER_ACTION> OfA = A.ActionsFor(kToForm2);
  EXPECT_EQ(std::count(OfA.begin(), OfA.end(), EFI_BROWSER_ACTION_FORM_CLOSE), 1);
}

TEST_F(Navigation, FormSetThatFailsToLoad) {
  hii::StringTable S;
  EFI_STRING_ID Title = S.Add("Broken");
  hii::IfrBuilder Ifr;
  // A question naming a storage that was never declared.
  BeginFormSet(Ifr, 0x280, Title, 2)
      .Form(1, Title)
      .Numeric({.Prompt = Title, .QuestionId = 1, .VarStoreId = 9, .VarStoreInfo = 0},
               EFI_IFR_NUMERIC_SIZE_1, 0, 1, 1)
      .End()
      .End();
  Driver &Bad = AddDriver(0x280, Ifr, S, 2);
  Driver &Good = Build(0x290);
  UINT64 Blocks = 0;
  for (int Run = 0; Run < 2; Run++) {
    Engine_.PopupLines.clear();
    EFI_BROWSER_ACTION_REQUEST Request = 55;
    EXPECT_EQ(Send({Good.Hii, Bad.Hii}, nullptr, 0, &Request), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Request, 55u);
    ASSERT_FALSE(Engine_.PopupLines.empty());
    EXPECT_EQ(Engine_.PopupLines.back(), u"Failed to initialize FormSet. Status: 0x2.");
    EXPECT_TRUE(ListIsEmpty(&gBrowserPrivate->FormSetCache));
    if (Run == 0) Blocks = PoolBlocks();
  }
  EXPECT_EQ(PoolBlocks(), Blocks);
  EXPECT_TRUE(Engine_.Shown.empty());
}

}  // namespace
}  // namespace fbe
