// Hot keys and the questions that act: F5/F6 on value-key action questions,
// action questions pressed, F9/F10 on modal forms, numbers being typed when
// F10 is pressed, and password callbacks.
#include "platform.h"

namespace fbe {
namespace {

constexpr EFI_QUESTION_ID kValueKeys = 1;  // action question with value keys and callback
constexpr EFI_QUESTION_ID kPlainAction = 2;  // action question with callback, no value keys
constexpr EFI_QUESTION_ID kNumber = 3;     // numeric at offset 0
constexpr EFI_QUESTION_ID kPassword = 4;   // password, callback

class Keys : public Platform {
 protected:
  Driver &Build(bool Modal = false) {
    hii::StringTable S;
    EFI_STRING_ID Title = S.Add("Main");
    EFI_STRING_ID P = S.Add("Item");
    hii::IfrBuilder Ifr;
    BeginFormSet(Ifr, 0x500 + (uint32_t)Drivers.size(), Title, 4).Form(1, Title);
    if (Modal) Ifr.ModalTag();
    Ifr.ValueKeysOn()
        .Action({.Prompt = P, .QuestionId = kValueKeys, .Flags = EFI_IFR_FLAG_CALLBACK}, 0)
        .ValueKeysOff()
        .Action({.Prompt = P, .QuestionId = kPlainAction, .Flags = EFI_IFR_FLAG_CALLBACK}, 0)
        .Numeric({.Prompt = P, .QuestionId = kNumber, .VarStoreId = 1, .VarStoreInfo = 0},
                 EFI_IFR_NUMERIC_SIZE_1, 0, 200, 1)
        .Password({.Prompt = P, .QuestionId = kPassword, .Flags = EFI_IFR_FLAG_CALLBACK}, 0, 8)
        .End()
        .End();
    return AddDriver(0x500 + (uint32_t)Drivers.size(), Ifr, S, 4);
  }
  void SaveAndExit() {
    Then([&] {
      Engine_.DialogAnswers.push_back(0);
      Key(SCAN_F10);
    });
  }
  static std::vector<EFI_BROWSER_ACTION> Without(std::vector<EFI_BROWSER_ACTION> Actions,
                                                 EFI_BROWSER_ACTION Dropped) {
    Actions.erase(std::remove(Actions.begin(), Actions.end(), Dropped), Actions.end());
    return Actions;
  }
};

TEST_F(Keys, ValueKeysOnActionQuestions) {
  Driver &D = Build();
  EFI_KEY_DATA SeenKey = {};
  D.OnCallback = [&](Driver &, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                     EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
    if (Action == EFI_BROWSER_ACTION_CHANGING && Id == kValueKeys) SeenKey = Utility->KeyData;
    return EFI_SUCCESS;
  };
  Then([&] { EXPECT_EQ(Key(SCAN_F6, 0, Q(kValueKeys)), EFI_SUCCESS); });
  Then([&] {
    EXPECT_EQ(SeenKey.Key.ScanCode, SCAN_NULL);
    EXPECT_EQ(SeenKey.Key.UnicodeChar, u'+');
    EXPECT_EQ(Key(SCAN_F5, 0, Q(kValueKeys)), EFI_SUCCESS);
  });
  Then([&] {
    EXPECT_EQ(SeenKey.Key.UnicodeChar, u'-');
    // Without value keys F5 is not the browser's, nor is Esc, nor a key
    // with no statement.
    EXPECT_EQ(Key(SCAN_F5, 0, Q(kPlainAction)), EFI_UNSUPPORTED);
    EXPECT_EQ(Key(SCAN_ESC, 0, Q(kValueKeys)), EFI_UNSUPPORTED);
    EXPECT_EQ(Key(SCAN_F5), EFI_UNSUPPORTED);
    EXPECT_EQ(Utility->KeyData.Key.ScanCode, SCAN_F5);  // every hot key is copied
  });
  Then([&] { EXPECT_EQ(Select(kPlainAction), EFI_SUCCESS); });
  SaveAndExit();
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  // (The step whose keys were all refused returned with nothing chosen, so
  // the form was closed and opened again.)
  EXPECT_EQ(Without(Without(D.ActionsFor(kValueKeys), EFI_BROWSER_ACTION_FORM_OPEN),
                    EFI_BROWSER_ACTION_FORM_CLOSE),
            (std::vector<EFI_BROWSER_ACTION>{EFI_BROWSER_ACTION_CHANGING,
                                             EFI_BROWSER_ACTION_CHANGING}));
  EXPECT_EQ(Without(Without(D.ActionsFor(kPlainAction), EFI_BROWSER_ACTION_FORM_OPEN),
                    EFI_BROWSER_ACTION_FORM_CLOSE),
            (std::vector<EFI_BROWSER_ACTION>{EFI_BROWSER_ACTION_CHANGING,
                                             EFI_BROWSER_ACTION_CHANGED}));
  // After each press the form was shown again without being closed.
  std::vector<EFI_BROWSER_ACTION> All = D.ActionsFor(kValueKeys);
  EXPECT_EQ(std::count(All.begin(), All.end(), EFI_BROWSER_ACTION_FORM_CLOSE), 1);  // the refused step
}

TEST_F(Keys, ModalFormsIgnoreF9AndF10) {
  Driver &D = Build(/*Modal=*/true);
  Then([&] {
    EXPECT_EQ(Key(SCAN_F10, 0, Q(kNumber)), EFI_UNSUPPORTED);
    EXPECT_EQ(Key(SCAN_F9, 0, Q(kNumber)), EFI_UNSUPPORTED);
    EXPECT_TRUE(Engine_.Dialogs.empty());
  });
  EXPECT_EQ(Send({D.Hii}), EFI_DEVICE_ERROR);  // ends when the script does
}

TEST_F(Keys, F10KeepsTheNumberBeingTyped) {
  Driver &D = Build();
  Then([&] {
    // Typed, not yet reported as a change.
    Q(kNumber)->EditValue.Value.u8 = 123;
    Engine_.DialogAnswers.push_back(0);
    EXPECT_EQ(Key(SCAN_F10, 0, Q(kNumber)), EFI_SUCCESS);
  });
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  EXPECT_EQ(D.Store[0], 123);
}

TEST_F(Keys, PasswordCallbacks) {
  Driver &D = Build();
  std::u16string Typed;
  EFI_STRING_ID TypedId = 0;
  D.OnCallback = [&](Driver &Self, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                     EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *) {
    if (Action == EFI_BROWSER_ACTION_CHANGED && Id == kPassword) {
      TypedId = Value->string;
      CHAR16 *Text = TypedId != 0 ? GetBrowserString(TypedId, Self.Hii) : nullptr;
      Typed = Text != nullptr ? std::u16string((const char16_t *)Text) : u"<none>";
      FreePool(Text);
    }
    return EFI_SUCCESS;
  };
  Then([&] { EXPECT_EQ(Type(kPassword, u"secret"), EFI_SUCCESS); });
  Then([&] {
    EXPECT_EQ(Typed, u"secret");
    // The temporary string is emptied once the driver has seen it.
    CHAR16 *After = GetBrowserString(TypedId, D.Hii);
    ASSERT_NE(After, nullptr);
    EXPECT_EQ(After[0], 0);
    FreePool(After);
    EXPECT_EQ(Type(kPassword, u""), EFI_SUCCESS);
  });
  SaveAndExit();
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  // An empty password reaches the driver as string id 0.
  EXPECT_EQ(TypedId, 0);
  // Password questions get CHANGED from the dispatch only, never CHANGING.
  EXPECT_EQ(Without(Without(D.ActionsFor(kPassword), EFI_BROWSER_ACTION_FORM_OPEN),
                    EFI_BROWSER_ACTION_RETRIEVE),
            (std::vector<EFI_BROWSER_ACTION>{EFI_BROWSER_ACTION_CHANGED,
                                             EFI_BROWSER_ACTION_CHANGED}));
}

TEST_F(Keys, ActionConfigurationStrings) {
  Driver &D = Build();
  D.Store = {0, 0, 0, 0};
  Then([&] {
    FB_STATEMENT *Action = Q(kPlainAction);
    FB_FORM_SET *FormSet = CurrentForm()->FormSet;
    FB_STORAGE *Storage = FB_RECORD(FormSet->StorageList.Next, FB_STORAGE, StorageLink);
    ASSERT_NE(Storage->ConfigHdr, nullptr);
    // Not a configuration string: not routed, the callbacks still come.
    Action->QuestionConfig = NewBrowserString((const CHAR16 *)u"OFFSET=0&WIDTH=1&VALUE=09", D.Hii);
    EXPECT_EQ(Select(kPlainAction), EFI_SUCCESS);
    EXPECT_EQ(D.Routes, 0);
  });
  Then([&] {
    FB_STATEMENT *Action = Q(kPlainAction);
    FB_STORAGE *Storage = Action->Storage != nullptr
                              ? Action->Storage
                              : FB_RECORD(CurrentForm()->FormSet->StorageList.Next, FB_STORAGE,
                                          StorageLink);
    // A configuration string for the form set's storage: routed to the
    // driver and applied to the storage's working copy.
    std::u16string Text = (const char16_t *)Storage->ConfigHdr;
    Text += u"&OFFSET=0&WIDTH=1&VALUE=2a";
    Action->QuestionConfig = NewBrowserString((const CHAR16 *)Text.c_str(), D.Hii);
    EXPECT_EQ(Select(kPlainAction), EFI_SUCCESS);
    EXPECT_EQ(D.Routes, 1);
    EXPECT_EQ(D.Store[0], 0x2a);
    EXPECT_EQ(Storage->EditBuffer[0], 0x2a);
  });
  Then([&] { EXPECT_EQ(Q(kNumber)->Value.Value.u8, 0x2a); });
  EXPECT_EQ(Send({D.Hii}), EFI_DEVICE_ERROR);  // ends with the script
  std::vector<EFI_BROWSER_ACTION> Seen = D.ActionsFor(kPlainAction);
  EXPECT_EQ(std::count(Seen.begin(), Seen.end(), EFI_BROWSER_ACTION_CHANGED), 2);
}

}  // namespace
}  // namespace fbe
