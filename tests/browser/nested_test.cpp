// SendForm called by a driver from its callbacks: refused where it may not
// nest, back and leave across the levels, save-and-exit ending both, and the
// enclosing call's form sets kept alive whatever the inner call loads.
#include "platform.h"

namespace fbe {
namespace {

constexpr EFI_QUESTION_ID kOpener = 1;  // callback numeric whose CHANGED opens the inner browser

class Nested : public Platform {
 protected:
  Driver &Build(uint32_t Tag) {
    hii::StringTable S;
    EFI_STRING_ID Title = S.Add("Main");
    EFI_STRING_ID P = S.Add("Item");
    hii::IfrBuilder Ifr;
    BeginFormSet(Ifr, Tag, Title, 2)
        .Form(1, Title)
        .Numeric({.Prompt = P, .QuestionId = kOpener, .VarStoreId = 1, .VarStoreInfo = 0,
                  .Flags = EFI_IFR_FLAG_CALLBACK},
                 EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1)
        .Ref({.Prompt = P, .QuestionId = 2}, 2)
        .End()
        .Form(2, Title)
        .Text(P)
        .End()
        .End();
    return AddDriver(Tag, Ifr, S, 2);
  }

  // Makes D open the browser on Inner from the callback of Action on the
  // opener, once; the inner call's status and request are kept.
  void OpenFrom(Driver &D, EFI_BROWSER_ACTION Action, std::vector<EFI_HII_HANDLE> Inner,
                const EFI_GUID *Guid = nullptr) {
    D.OnCallback = [=, this](Driver &, EFI_BROWSER_ACTION A, EFI_QUESTION_ID Id, UINT8,
                             EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
      if (A == Action && Id == kOpener && !InnerDone) {
        InnerDone = true;
        InnerStatus = Send(Inner, Guid, 0, &InnerRequest);
      }
      return EFI_SUCCESS;
    };
  }

  bool InnerDone = false;
  EFI_STATUS InnerStatus = EFI_SUCCESS;
  EFI_BROWSER_ACTION_REQUEST InnerRequest = 99;
};

TEST_F(Nested, RefusedFromFormOpen) {
  Driver &A = Build(0x400);
  Driver &B = Build(0x410);
  OpenFrom(A, EFI_BROWSER_ACTION_FORM_OPEN, {B.Hii});
  Then([&] {
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  EXPECT_EQ(Send({A.Hii}), EFI_SUCCESS);
  EXPECT_TRUE(InnerDone);
  EXPECT_EQ(InnerStatus, EFI_UNSUPPORTED);
  EXPECT_EQ(InnerRequest, 99u);
}

TEST_F(Nested, BackLeavesTheInnerLevelOnly) {
  Driver &A = Build(0x420);
  Driver &B = Build(0x430);
  OpenFrom(A, EFI_BROWSER_ACTION_CHANGED, {B.Hii});
  FB_SELECTION Before = {};
  Then([&] {
    Before = *gBrowserPrivate->Selection;
    Change(kOpener, 5);
  });
  // Inner level: into form 2, back to 1, back again: leaves the inner call.
  Then([&] {
    EXPECT_EQ(Engine_.TopLevel.back(), 0);  // not the top level any more
    Select(2);
  });
  Then([&] { Back(); });
  Then([&] { Back(); });
  // Outer level again, on the form it was on.
  Then([&] {
    FB_SELECTION *Now = gBrowserPrivate->Selection;
    EXPECT_EQ(Now->FormSet, Before.FormSet);
    EXPECT_EQ(Now->Form, Before.Form);
    EXPECT_EQ(Now->Level, 1u);
    EXPECT_EQ(gBrowserPrivate->SendFormDepth, 1u);
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  EFI_BROWSER_ACTION_REQUEST Request = 99;
  EXPECT_EQ(Send({A.Hii}, nullptr, 0, &Request), EFI_SUCCESS);
  EXPECT_EQ(InnerStatus, EFI_SUCCESS);
  EXPECT_EQ(InnerRequest, EFI_BROWSER_ACTION_REQUEST_NONE);
  EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_RESET);
  ASSERT_EQ(Engine_.Shown.size(), 5u);
  EXPECT_TRUE(CompareGuid(&Engine_.Shown[1].first, &B.FormSetGuid));
  EXPECT_EQ(ShownForms(), (std::vector<EFI_FORM_ID>{1, 1, 2, 1, 1}));
  EXPECT_TRUE(CompareGuid(&Engine_.Shown[4].first, &A.FormSetGuid));
  // One engine binding for both levels.
  EXPECT_EQ(std::count(Engine_.Codes.begin(), Engine_.Codes.end(), (UINT32)FB_DISPLAY_OPEN), 1);
  EXPECT_TRUE(Engine_.Script.empty());
}

TEST_F(Nested, SaveAndExitInsideEndsBoth) {
  Driver &A = Build(0x440);
  Driver &B = Build(0x450);
  OpenFrom(A, EFI_BROWSER_ACTION_CHANGED, {B.Hii});
  Then([&] { Change(kOpener, 5); });
  Then([&] { Change(kOpener, 7); });  // the inner browser's own question
  Then([&] {
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  EFI_BROWSER_ACTION_REQUEST Request = 99;
  EXPECT_EQ(Send({A.Hii}, nullptr, 0, &Request), EFI_SUCCESS);
  EXPECT_EQ(InnerRequest, EFI_BROWSER_ACTION_REQUEST_RESET);
  EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_RESET);
  EXPECT_EQ(A.Store[0], 5);
  EXPECT_EQ(B.Store[0], 7);
  EXPECT_TRUE(Engine_.Script.empty());
  EXPECT_EQ(Engine_.Shown.size(), 3u);
}

TEST_F(Nested, ExitRequestInsideEndsOnlyTheInnerLevel) {
  Driver &A = Build(0x470);
  Driver &B = Build(0x480);
  OpenFrom(A, EFI_BROWSER_ACTION_CHANGED, {B.Hii});
  B.OnCallback = [](Driver &, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8,
                    EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *Request) {
    if (Action == EFI_BROWSER_ACTION_CHANGED) *Request = EFI_BROWSER_ACTION_REQUEST_EXIT;
    return EFI_SUCCESS;
  };
  Then([&] { Change(kOpener, 5); });
  Then([&] { Change(kOpener, 6); });  // inner: its driver asks to exit
  Then([&] {
    // Back in the outer browser, without a dialog.
    EXPECT_EQ(gBrowserPrivate->SendFormDepth, 1u);
    EXPECT_TRUE(Engine_.Dialogs.empty());
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  ASSERT_EQ(Send({A.Hii}), EFI_SUCCESS);
  EXPECT_EQ(InnerStatus, EFI_SUCCESS);
  EXPECT_EQ(InnerRequest, EFI_BROWSER_ACTION_REQUEST_NONE);
  EXPECT_EQ(B.Store[0], 0);  // the inner change was not saved by the inner exit
  EXPECT_EQ(A.Store[0], 5);
  EXPECT_TRUE(Engine_.Script.empty());
}

TEST_F(Nested, InnerCallOnTheSameHandleKeepsTheOuterFormSet) {
  Driver &A = Build(0x460);
  const EFI_GUID Other = MakeGuid(0x999);
  struct Case {
    const char *Name;
    const EFI_GUID *Guid;
  } Cases[] = {{"same GUID: reused", &A.FormSetGuid}, {"no GUID", nullptr}, {"other GUID", &Other}};
  UINT8 Value = 5;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    InnerDone = false;
    Value++;  // a new value each time, so that CHANGED follows
    OpenFrom(A, EFI_BROWSER_ACTION_CHANGED, {A.Hii}, C.Guid);
    FB_FORM_SET *Outer = nullptr;
    Then([&] {
      Outer = gBrowserPrivate->Selection->FormSet;
      Change(kOpener, Value);
    });
    if (C.Guid != &Other) {
      Then([&] { Back(); });  // leaves the inner level
    }
    Then([&] {
      // The outer form set is still the cached, shown one.
      EXPECT_EQ(gBrowserPrivate->Selection->FormSet, Outer);
      EXPECT_EQ(ListCount(&gBrowserPrivate->FormSetCache), 1u);
      EXPECT_EQ(Q(kOpener)->Value.Value.u8, Value);
      Engine_.DialogAnswers.push_back(0);
      Key(SCAN_F10);
    });
    EXPECT_EQ(Send({A.Hii}), EFI_SUCCESS);
    EXPECT_TRUE(InnerDone);
    EXPECT_EQ(InnerStatus, C.Guid == &Other ? EFI_NOT_FOUND : EFI_SUCCESS);
    EXPECT_TRUE(ListIsEmpty(&gBrowserPrivate->FormSetCache));
    EXPECT_TRUE(ListIsEmpty(&gBrowserPrivate->SavedSelections));
  }
}

}  // namespace
}  // namespace fbe
