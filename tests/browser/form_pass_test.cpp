// What a form pass decides beyond values: the form's display subclass,
// typed passwords wiped from memory when the form is left, and questions a
// disable-if turns off.
#include "platform.h"

#include <cstring>

namespace fbe {
namespace {

// Checks three decisions the browser makes while it opens, shows and leaves a form. Each test
// builds a form set in memory, registers it with a fake driver, queues steps with Then and only
// then calls Send, which runs one step per showing of the form. The steps therefore share locals
// with the test body by reference, and checks placed after Send see what the steps recorded. A
// step that chooses nothing makes the browser close the form and open it again.
constexpr EFI_QUESTION_ID kPassword = 1;
constexpr EFI_QUESTION_ID kToNothing = 2;
constexpr EFI_QUESTION_ID kOn = 3;
constexpr EFI_QUESTION_ID kOff = 4;

class FormPass : public Platform {
 protected:
  // Must be queued last and before Send: a script that runs out without leaving the browser makes
  // Send return EFI_DEVICE_ERROR. The answer is pushed before the key because the dialog is asked
  // inside Key.
  void SaveAndExit() {
    Then([&] {
      Engine_.DialogAnswers.push_back(0);
      Key(SCAN_F10);
    });
  }
};

TEST_F(FormPass, DisplaySubClassFromTheFormSetOrTheHelpTexts) {
  struct Case {
    const char *Name;
    uint16_t SubClass;
    std::vector<const char *> Helps;  // one text per statement; null: an id with no string
    UINT16 Expected;
  } Cases[] = {
      {"the form set's own", 3, {"Some help"}, 3},
      {"no help at all", 0, {}, 2},
      {"only empty help texts", 0, {"", ""}, 2},
      {"a help text", 0, {"", "Explains it"}, 0},
      {"a help text that cannot be read", 0, {nullptr}, 0},
  };
  uint32_t Tag = 0x900;
  // A nonzero subclass of the form set wins. With 0, the result is 2 if every help text is empty
  // or there is none, and 0 once one has text or cannot be read.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    hii::StringTable S;
    EFI_STRING_ID Title = S.Add("Main");
    EFI_STRING_ID P = S.Add("Item");
    hii::IfrBuilder Ifr;
    BeginFormSet(Ifr, ++Tag, Title, 4);
    if (C.SubClass != 0) Ifr.SubClass(C.SubClass);
    Ifr.Form(1, Title);
    for (const char *Help : C.Helps) {
      // 0x777 is an id the string table never handed out, so looking it up fails, unlike an empty
      // string, which is found.
      EFI_STRING_ID Id = Help != nullptr ? S.Add(Help) : 0x777;
      Ifr.Text(P, Id);
    }
    Ifr.End().End();
    Driver &D = AddDriver(Tag, Ifr, S, 4);
    // No case expects 0xFFFF, so a step that never ran fails the comparison.
    UINT16 Got = 0xFFFF;
    Then([&] { Got = CurrentForm()->DisplaySubClass; });
    SaveAndExit();
    ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
    EXPECT_EQ(Got, C.Expected);
  }
}

TEST_F(FormPass, ATypedPasswordIsWipedWhenTheFormIsLeft) {
  hii::StringTable S;
  EFI_STRING_ID Title = S.Add("Main");
  EFI_STRING_ID P = S.Add("Item");
  hii::IfrBuilder Ifr;
  BeginFormSet(Ifr, 0x920, Title, 4).Form(1, Title);
  Ifr.Password({.Prompt = P, .QuestionId = kPassword, .Flags = EFI_IFR_FLAG_CALLBACK}, 0, 8)
      .Ref5({.Prompt = P, .QuestionId = kToNothing})
      .End()
      .End();
  Driver &D = AddDriver(0x920, Ifr, S, 4);
  const std::u16string Secret = u"s3cret";
  // Compares bytes without a terminator: six UTF-16 characters make 12 bytes, and a smaller buffer
  // counts as not holding them.
  auto Holds = [&](const UINT8 *Bytes, size_t Size) {
    return Bytes != nullptr && Size >= Secret.size() * 2 && std::memcmp(Bytes, Secret.data(), Secret.size() * 2) == 0;
  };
  bool HeldWhileShown = false;
  Then([&] {
    EXPECT_EQ(Type(kPassword, Secret), EFI_SUCCESS);
  });
  Then([&] {
    FB_STATEMENT *Q1 = Q(kPassword);
    HeldWhileShown = Holds(Q1->ValueBuffer, Q1->ValueBufferSize) || Holds(Q1->EditBuffer, Q1->ValueBufferSize);
    // A reference to nothing closes the form and opens it again.
    EXPECT_EQ(Select(kToNothing), EFI_SUCCESS);
  });
  Then([&] {
    FB_STATEMENT *Q1 = Q(kPassword);
    ASSERT_NE(Q1->ValueBuffer, nullptr);
    std::vector<UINT8> Zero(Q1->ValueBufferSize, 0);
    // The value buffer must be zero throughout, while the edit buffer only must not start with the
    // password.
    EXPECT_EQ(std::memcmp(Q1->ValueBuffer, Zero.data(), Zero.size()), 0);
    EXPECT_FALSE(Holds(Q1->EditBuffer, Q1->ValueBufferSize));
  });
  SaveAndExit();
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  EXPECT_TRUE(HeldWhileShown);  // so the wipe had something to wipe
  EXPECT_EQ(ShownForms(), (std::vector<EFI_FORM_ID>{1, 1, 1, 1}));
}

TEST_F(FormPass, ADisabledQuestionGetsNoCallbackAndKeepsItsValue) {
  hii::StringTable S;
  EFI_STRING_ID Title = S.Add("Main");
  EFI_STRING_ID P = S.Add("Item");
  hii::IfrBuilder Ifr;
  BeginFormSet(Ifr, 0x930, Title, 4).DefaultStore(S.Add("Standard"), 0).Form(1, Title);
  // The final true leaves the question's scope open, so Default nests in it and needs its own End.
  Ifr.Numeric({.Prompt = P, .QuestionId = kOn, .VarStoreId = 1, .VarStoreInfo = 0, .Flags = EFI_IFR_FLAG_CALLBACK},
              EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1, true)
      .Default(0, hii::IfrValue::U8(9))
      .End()
      .DisableIf()
      .True()
      .Numeric({.Prompt = P, .QuestionId = kOff, .VarStoreId = 1, .VarStoreInfo = 1, .Flags = EFI_IFR_FLAG_CALLBACK},
               EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1, true)
      .Default(0, hii::IfrValue::U8(9))
      .End()
      .End()
      .End()
      .End();
  Driver &D = AddDriver(0x930, Ifr, S, 4);
  // Both bytes start at 3, unlike the default 9, so applying defaults shows: byte 0 becomes 9 and
  // byte 1 stays 3.
  D.Store = {3, 3, 0, 0};
  Then([&] {
    EXPECT_EQ(Q(kOff)->EditValue.Value.u8, 3);
    // Setup defaults, confirmed.
    Engine_.DialogAnswers.push_back(0);
    EXPECT_EQ(Key(SCAN_F9), EFI_SUCCESS);
  });
  Then([&] {
    EXPECT_EQ(Q(kOn)->EditValue.Value.u8, 9);
    EXPECT_EQ(Q(kOff)->EditValue.Value.u8, 3);
  });
  SaveAndExit();
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  EXPECT_EQ(D.Store[0], 9);
  EXPECT_EQ(D.Store[1], 3);
  // FORM_OPEN reaches the enabled question only; FORM_CLOSE goes to both,
  // without the disable test.
  std::vector<EFI_BROWSER_ACTION> On = D.ActionsFor(kOn), Off = D.ActionsFor(kOff);
  EXPECT_GE(std::count(On.begin(), On.end(), EFI_BROWSER_ACTION_FORM_OPEN), 1);
  EXPECT_EQ(std::count(Off.begin(), Off.end(), EFI_BROWSER_ACTION_FORM_OPEN), 0);
  EXPECT_EQ(std::count(Off.begin(), Off.end(), EFI_BROWSER_ACTION_FORM_CLOSE),
            std::count(On.begin(), On.end(), EFI_BROWSER_ACTION_FORM_CLOSE));
  // Rules out the equal counts above both being zero.
  EXPECT_GE(std::count(Off.begin(), Off.end(), EFI_BROWSER_ACTION_FORM_CLOSE), 1);
}

}  // namespace
}  // namespace fbe
