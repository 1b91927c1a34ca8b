// Cases where the engine once went astray: a reference into a form set that
// cannot be entered, and the form that a request answered from FORM_CLOSE
// acts on after "back" into another package list.
#include "platform.h"

#include "driver/formset_error.h"

namespace fbe {
namespace {

constexpr EFI_QUESTION_ID kToMissing = 1;  // REF3 to form 7 of a form set nobody provides
constexpr EFI_QUESTION_ID kToB = 2;        // REF3 to form 1 of B's form set
constexpr EFI_QUESTION_ID kCloser = 3;     // B's callback numeric, asked at FORM_CLOSE

class Review : public Platform {
 protected:
  // A: form 1 with the two references, form 2. B: form 1 with kCloser.
  void Build() {
    hii::StringTable S;
    EFI_STRING_ID Title = S.Add("Main");
    EFI_STRING_ID P = S.Add("Item");
    hii::IfrBuilder IfrA;
    BeginFormSet(IfrA, 0xA00, Title, 2)
        .Form(1, Title)
        .Ref3({.Prompt = P, .QuestionId = kToMissing}, 7, 0, FormSetGuidOf(0xAFF))
        .Ref3({.Prompt = P, .QuestionId = kToB}, 1, 0, FormSetGuidOf(0xB00))
        .End()
        .Form(2, Title)
        .Text(P)
        .End()
        .End();
    A = &AddDriver(0xA00, IfrA, S, 2);
    // B's titles are its own, so that a popup says which form set it names.
    hii::StringTable SB;
    EFI_STRING_ID TitleB = SB.Add("Beta");
    EFI_STRING_ID FormB = SB.Add("Closer");
    P = SB.Add("Item");
    hii::IfrBuilder IfrB;
    BeginFormSet(IfrB, 0xB00, TitleB, 2)
        .Form(1, FormB)
        .Numeric({.Prompt = P, .QuestionId = kCloser, .VarStoreId = 1, .VarStoreInfo = 0,
                  .Flags = EFI_IFR_FLAG_CALLBACK},
                 EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1)
        .End()
        .End();
    B = &AddDriver(0xB00, IfrB, SB, 2);
  }
  void SaveAndExit() {
    Then([&] {
      Engine_.DialogAnswers.push_back(0);
      Key(SCAN_F10);
    });
  }
  Driver *A = nullptr;
  Driver *B = nullptr;
};

TEST_F(Review, ReferenceIntoAMissingFormSetStaysOnTheForm) {
  Build();
  Then([&] { EXPECT_EQ(Select(kToMissing), EFI_SUCCESS); });
  Then([&] { EXPECT_EQ(GotoForm(2), EFI_SUCCESS); });
  SaveAndExit();
  EFI_BROWSER_ACTION_REQUEST Request = 55;
  ASSERT_EQ(Send({A->Hii}, nullptr, 0, &Request), EFI_SUCCESS);
  EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_RESET);
  // The failed switch keeps the form on screen; the loop goes on.
  EXPECT_EQ(ShownForms(), (std::vector<EFI_FORM_ID>{1, 1, 2}));
  for (const auto &Shown : Engine_.Shown) {
    EXPECT_TRUE(CompareGuid(&Shown.first, &A->FormSetGuid));
  }
}

TEST_F(Review, FormCloseRequestAfterBackActsOnTheFormLeft) {
  Build();
  FB_FORM *FormOfB = nullptr;
  B->OnCallback = [](Driver &, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                     EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *Request) {
    if (Action == EFI_BROWSER_ACTION_FORM_CLOSE && Id == kCloser) {
      *Request = 9;  // no such request: the popup names the form it came from
    }
    return EFI_SUCCESS;
  };
  Then([&] { EXPECT_EQ(Select(kToB), EFI_SUCCESS); });
  Then([&] {
    FormOfB = CurrentForm();
    EXPECT_EQ(Back(), EFI_SUCCESS);
  });
  Then([&] {
    // Back in A: B's form was closed and its request reported against it.
    EXPECT_EQ(B->ActionsFor(kCloser).back(), EFI_BROWSER_ACTION_FORM_CLOSE);
    EXPECT_EQ(Engine_.PopupLines.back(), u"Requested action is not implemented.. Status: 0x2.");
    ASSERT_NE(FormOfB, nullptr);
    EXPECT_EQ(Engine_.PopupTitles.back(), u"Beta FormSet, Closer Form\r\n");
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  ASSERT_EQ(Send({A->Hii, B->Hii}), EFI_SUCCESS);
  ASSERT_EQ(Engine_.Shown.size(), 3u);
  EXPECT_TRUE(CompareGuid(&Engine_.Shown[1].first, &B->FormSetGuid));
  EXPECT_TRUE(CompareGuid(&Engine_.Shown[2].first, &A->FormSetGuid));
}

}  // namespace
}  // namespace fbe
