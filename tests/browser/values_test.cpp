// Changing values end to end: committed, refused by CHANGING, rejected by an
// inconsistent-if, saved by F10 with the caller told to reset; argument
// errors; and the leak check over two identical runs.
#include "platform.h"

namespace fbe {
namespace {

constexpr uint32_t kTag = 0x100;
constexpr EFI_QUESTION_ID kLevel = 1;   // numeric, callback, offset 0
constexpr EFI_QUESTION_ID kPlain = 2;   // numeric, no callback, offset 1
constexpr EFI_QUESTION_ID kChecked = 3; // numeric with an inconsistent-if (7 refused), offset 2

class Values : public Platform {
 protected:
  Driver &Build() {
    hii::StringTable S;
    EFI_STRING_ID Title = S.Add("Main");
    EFI_STRING_ID Prompt = S.Add("Prompt");
    EFI_STRING_ID Bad = S.Add("Seven is not allowed");
    hii::IfrBuilder Ifr;
    BeginFormSet(Ifr, kTag, Title, 4)
        .Form(1, Title)
        .Numeric({.Prompt = Prompt, .QuestionId = kLevel, .VarStoreId = 1, .VarStoreInfo = 0,
                  .Flags = EFI_IFR_FLAG_CALLBACK},
                 EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1)
        .Numeric({.Prompt = Prompt, .QuestionId = kPlain, .VarStoreId = 1, .VarStoreInfo = 1},
                 EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1)
        .Numeric({.Prompt = Prompt, .QuestionId = kChecked, .VarStoreId = 1, .VarStoreInfo = 2},
                 EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1, true)
        .InconsistentIf(Bad)
        .EqIdVal(kChecked, 7)
        .End()
        .End()
        .End()
        .End();
    Driver &D = AddDriver(kTag, Ifr, S, 4);
    D.Store = {1, 2, 3, 4};
    return D;
  }
};

TEST_F(Values, ArgumentErrors) {
  EFI_HII_HANDLE Handle = (EFI_HII_HANDLE)1;
  EXPECT_EQ(Browser->SendForm(nullptr, &Handle, 1, nullptr, 0, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Browser->SendForm(Browser, nullptr, 1, nullptr, 0, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Browser->SendForm(Browser, &Handle, 0, nullptr, 0, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Engine_.Codes.empty());
}

TEST_F(Values, ChangeRefuseRejectThenSaveAndReset) {
  Driver &D = Build();
  D.OnCallback = [](Driver &, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                    EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *) {
    if (Action == EFI_BROWSER_ACTION_CHANGING && Id == kLevel && Value->u8 == 9) {
      return EFI_UNSUPPORTED;  // 9 is refused
    }
    return EFI_SUCCESS;
  };
  Then([&] { EXPECT_EQ(Change(kLevel, 5), EFI_SUCCESS); });
  Then([&] {
    EXPECT_EQ(Q(kLevel)->Value.Value.u8, 5);
    EXPECT_EQ(Change(kLevel, 9), EFI_SUCCESS);
  });
  Then([&] {
    // CHANGING refused 9: the value came back from the working copy.
    EXPECT_EQ(Q(kLevel)->Value.Value.u8, 5);
    EXPECT_EQ(Change(kPlain, 8), EFI_SUCCESS);
  });
  Then([&] {
    UINT32 Result = 99;
    EXPECT_EQ(Change(kChecked, 7, &Result), EFI_NOT_READY);
    EXPECT_EQ(Result, 0u);
  });
  Then([&] {
    EXPECT_EQ(Q(kChecked)->Value.Value.u8, 3);
    Engine_.DialogAnswers.push_back(0);  // "Yes" to save and exit
    EXPECT_EQ(Key(SCAN_F10), EFI_SUCCESS);
  });
  EFI_BROWSER_ACTION_REQUEST Request = 77;
  EXPECT_EQ(Send({D.Hii}, nullptr, 0, &Request), EFI_SUCCESS);
  EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_RESET);
  EXPECT_EQ(D.Store, (std::vector<UINT8>{5, 8, 3, 4}));
  EXPECT_TRUE(Engine_.Script.empty());

  // Besides the RETRIEVE of every value read, the callback question got
  // FORM_OPEN, CHANGING and CHANGED for 5, only CHANGING for the refused 9;
  // the rejected value left the form to be closed and opened again.
  std::vector<EFI_BROWSER_ACTION> Seen;
  for (EFI_BROWSER_ACTION Action : D.ActionsFor(kLevel)) {
    if (Action != EFI_BROWSER_ACTION_RETRIEVE) Seen.push_back(Action);
  }
  std::vector<EFI_BROWSER_ACTION> Expected = {
      EFI_BROWSER_ACTION_FORM_OPEN, EFI_BROWSER_ACTION_CHANGING, EFI_BROWSER_ACTION_CHANGED,
      EFI_BROWSER_ACTION_CHANGING, EFI_BROWSER_ACTION_FORM_CLOSE, EFI_BROWSER_ACTION_FORM_OPEN};
  EXPECT_EQ(Seen, Expected);
  EXPECT_TRUE(D.ActionsFor(kPlain).empty());

  // The inconsistent-if showed its text; the save was confirmed in a dialog.
  ASSERT_GE(Engine_.Dialogs.size(), 2u);
  EXPECT_EQ(Engine_.Dialogs.front().Line, u"Seven is not allowed");
  EXPECT_EQ(Engine_.Dialogs.back().Line, u"  Save configuration changes and exit now?   ");
  EXPECT_EQ(Engine_.Dialogs.back().Style, (UINT32)FB_DIALOG_STYLE_CONFIRM);
  EXPECT_EQ(Engine_.OpenBytes, std::vector<int>{0});
  EXPECT_EQ(Engine_.Codes.back(), (UINT32)FB_DISPLAY_CLOSE);
  EXPECT_EQ(gBrowserPrivate->SendFormDepth, 0u);
  EXPECT_EQ(gBrowserPrivate->DisplayEngine, nullptr);
}

TEST_F(Values, TwoIdenticalRunsLeaveThePoolUnchanged) {
  Driver &D = Build();
  auto Script = [&] {
    Then([&] { Change(kLevel, 5); });
    Then([&] { EXPECT_EQ(GotoForm(1), EFI_SUCCESS); });
    Then([&] { Back(); });
    Then([&] { Engine_.DialogAnswers.push_back(0); Key(SCAN_F10); });
  };
  Script();
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  UINT64 First = PoolBlocks();
  UINT64 FirstBytes = 0;
  HostPoolStats(nullptr, &FirstBytes);
  Script();
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  UINT64 SecondBytes = 0;
  HostPoolStats(nullptr, &SecondBytes);
  EXPECT_EQ(PoolBlocks(), First);
  EXPECT_EQ(SecondBytes, FirstBytes);
}

TEST_F(Values, ChangingRewritesAString) {
  hii::StringTable S;
  EFI_STRING_ID Title = S.Add("Main");
  hii::IfrBuilder Ifr;
  BeginFormSet(Ifr, 0x180, Title, 16)
      .Form(1, Title)
      .String({.Prompt = Title, .QuestionId = 5, .VarStoreId = 1, .VarStoreInfo = 0,
               .Flags = EFI_IFR_FLAG_CALLBACK},
              0, 8)
      .End()
      .End();
  Driver &D = AddDriver(0x180, Ifr, S, 16);
  std::u16string Seen;
  D.OnCallback = [&](Driver &Self, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8 Type,
                     EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *) {
    if (Action == EFI_BROWSER_ACTION_CHANGING) {
      EXPECT_EQ(Type, EFI_IFR_TYPE_STRING);
      CHAR16 *Text = GetBrowserString(Value->string, Self.Hii);
      Seen = Text != nullptr ? (const char16_t *)Text : u"<none>";
      FreePool(Text);
      Value->string = NewBrowserString((const CHAR16 *)u"ABC", Self.Hii);
    }
    return EFI_SUCCESS;
  };
  Then([&] { EXPECT_EQ(Type(5, u"xyz"), EFI_SUCCESS); });
  Then([&] {
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  EXPECT_EQ(Seen, u"xyz");
  // The driver's text is what was committed and saved.
  std::u16string Stored((const char16_t *)D.Store.data(), 3);
  EXPECT_EQ(Stored, u"ABC");
  EXPECT_EQ(D.Store[6], 0);
}

}  // namespace
}  // namespace fbe
