// Action requests answered from each browser action, and the confirmation
// flows with their answers and the language each leaves.
#include "platform.h"

namespace fbe {
namespace {

// Base for the form set tags. Build adds the number of drivers already present, so with none the
// tag is 0x300 and with two it is 0x302.
constexpr uint32_t kTag = 0x300;
constexpr EFI_QUESTION_ID kAsker = 1;  // callback numeric that answers the request
const std::u16string kSaveExit = u"  Save configuration changes and exit now?   ";
const std::u16string kUnsaved = u"  Configuration has not been saved!   \r\n  Save before exiting?   ";
const std::u16string kDefaults = u"  Load default configuration now?   ";
const std::u16string kPrevious = u"  Load previous configuration now?   ";
const std::u16string kSaveNow = u"  Save configuration changes now?   ";
const std::u16string kNotImplemented = u"Requested action is not implemented.. Status: 0x2.";

// The event's context points to a plain int, which lets ExitFlows set the count back to zero
// before each case and read it after the send.
VOID EFIAPI CountSignal(EFI_EVENT, VOID *Count) { ++*(int *)Count; }

// Each test builds a driver, decides what its callback answers, queues steps with Then and runs
// them through Send. A step runs when the engine is shown a form, so a later step is reached only
// while the browser is still open. The tests then compare the driver's stored byte, the question's
// value, the recorded dialogs and the returned status.
class Actions : public Platform {
 protected:
  // A new driver for each case: the driver's module state lives as long as
  // the firmware, so cases share one firmware and differ by driver.
  Driver &Build() {
    // Taken from the number of drivers so that cases sharing the firmware do not reuse a form set
    // tag.
    uint32_t Tag = kTag + (uint32_t)Drivers.size();
    // The engine is shared by all cases of a test. Steps, answers or recorded dialogs left from
    // the case before would run in this one or spoil its comparisons, so everything is emptied
    // before the new form set is made.
    Engine_.Script.clear();
    Engine_.Codes.clear();
    Engine_.Dialogs.clear();
    Engine_.DialogAnswers.clear();
    Engine_.PopupLines.clear();
    Engine_.Shown.clear();
    hii::StringTable S;
    EFI_STRING_ID Title = S.Add("Main");
    EFI_STRING_ID P = S.Add("Item");
    hii::IfrBuilder Ifr;
    // Form 1 holds a one-byte question, range 0 to 100, with a standard default of 42. Form 2
    // holds only text; it exists so that a step can leave form 1 and cause its FORM_CLOSE
    // callback.
    BeginFormSet(Ifr, Tag, Title, 2)
        .Form(1, Title)
        .Numeric({.Prompt = P, .QuestionId = kAsker, .VarStoreId = 1, .VarStoreInfo = 0,
                  .Flags = EFI_IFR_FLAG_CALLBACK},
                 EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1, true)
        .Default(0, hii::IfrValue::U8(42))
        .End()
        .End()
        .Form(2, Title)
        .Text(P)
        .End()
        .End();
    Driver &D = AddDriver(Tag, Ifr, S, 2);
    // The question lives at offset 0 and starts at 1. The tests type 5 and the default is 42, so
    // the byte alone tells untouched, saved and defaulted apart.
    D.Store = {1, 0};
    return D;
  }

  // Makes the driver answer Request once, from the first callback of Action.
  void AnswerOnce(Driver &D, EFI_BROWSER_ACTION Action, EFI_BROWSER_ACTION_REQUEST Request) {
    // The callback captures by copy and outlives this method, so the flag sits behind a shared
    // pointer: copies of the callback share it, and it can be set although the captures are const.
    auto Done = std::make_shared<bool>(false);
    D.OnCallback = [=](Driver &, EFI_BROWSER_ACTION A, EFI_QUESTION_ID Id, UINT8,
                       EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *Out) {
      // An action such as RETRIEVE or FORM_OPEN can be called again during one send. After the
      // first match the request is left untouched, so what a case sees comes from a single answer.
      if (A == Action && Id == kAsker && !*Done) {
        *Done = true;
        *Out = Request;
      }
      return EFI_SUCCESS;
    };
  }
};

// No dialog answer is queued here, and the rows expect what "No" gives in the later tests: the
// save-and-exit prompt leaves the browser open, while the unsaved-changes prompt lets it leave.
// Ends and Reset are separate because RESET from FORM_OPEN or RETRIEVE is reported to the caller
// without ending the browser.
TEST_F(Actions, EveryRequestFromEachBrowserAction) {
  struct Case {
    EFI_BROWSER_ACTION_REQUEST Request;
    EFI_BROWSER_ACTION Action;
    std::u16string Dialog;  // empty: no dialog
    // True when the request is expected to be turned down with the "not implemented" popup instead
    // of a dialog.
    bool Popup;
    bool Ends;   // the request ended the browser
    bool Reset;  // the caller was told to reset
  } Cases[] = {
      {EFI_BROWSER_ACTION_REQUEST_NONE, EFI_BROWSER_ACTION_CHANGED, u"", false, false, false},
      {EFI_BROWSER_ACTION_REQUEST_RESET, EFI_BROWSER_ACTION_CHANGING, u"", false, true, true},
      {EFI_BROWSER_ACTION_REQUEST_RESET, EFI_BROWSER_ACTION_CHANGED, u"", false, true, true},
      {EFI_BROWSER_ACTION_REQUEST_RESET, EFI_BROWSER_ACTION_FORM_OPEN, u"", false, false, true},
      {EFI_BROWSER_ACTION_REQUEST_RESET, EFI_BROWSER_ACTION_RETRIEVE, u"", false, false, true},
      {EFI_BROWSER_ACTION_REQUEST_SUBMIT, EFI_BROWSER_ACTION_CHANGED, kSaveExit, false, false, false},
      {EFI_BROWSER_ACTION_REQUEST_SUBMIT, EFI_BROWSER_ACTION_FORM_CLOSE, kSaveExit, false, false, false},
      {EFI_BROWSER_ACTION_REQUEST_SUBMIT, EFI_BROWSER_ACTION_RETRIEVE, u"", false, false, false},
      {EFI_BROWSER_ACTION_REQUEST_SUBMIT, EFI_BROWSER_ACTION_FORM_OPEN, u"", false, false, false},
      {FB_REQUEST_SAVE_EXIT, EFI_BROWSER_ACTION_CHANGING, kSaveExit, false, false, false},
      {EFI_BROWSER_ACTION_REQUEST_EXIT, EFI_BROWSER_ACTION_CHANGED, kUnsaved, false, true, false},
      {EFI_BROWSER_ACTION_REQUEST_EXIT, EFI_BROWSER_ACTION_FORM_CLOSE, u"", false, true, false},
      {EFI_BROWSER_ACTION_REQUEST_EXIT, EFI_BROWSER_ACTION_FORM_OPEN, u"", false, false, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT, EFI_BROWSER_ACTION_CHANGED, u"", false, false, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT, EFI_BROWSER_ACTION_CHANGED, u"", false, false, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_APPLY, EFI_BROWSER_ACTION_CHANGED, u"", false, false, false},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, EFI_BROWSER_ACTION_CHANGED, u"", false, false, false},
      {FB_REQUEST_LOAD_PREVIOUS, EFI_BROWSER_ACTION_CHANGED, kPrevious, false, false, false},
      {FB_REQUEST_LOAD_PREVIOUS, EFI_BROWSER_ACTION_FORM_OPEN, u"", false, false, false},
      {FB_REQUEST_SAVE, EFI_BROWSER_ACTION_FORM_CLOSE, kSaveNow, false, false, false},
      {FB_REQUEST_DEFAULTS_STANDARD, EFI_BROWSER_ACTION_FORM_OPEN, kDefaults, false, false, false},
      {FB_REQUEST_DEFAULTS_MANUFACTURING, EFI_BROWSER_ACTION_CHANGING, kDefaults, false, false, false},
      {FB_REQUEST_DEFAULTS_VENDOR, EFI_BROWSER_ACTION_FORM_CLOSE, kDefaults, false, false, false},
      {FB_REQUEST_DEFAULTS_VENDOR, EFI_BROWSER_ACTION_RETRIEVE, u"", false, false, false},
      {EFI_BROWSER_ACTION_REQUEST_RECONNECT, EFI_BROWSER_ACTION_CHANGED, u"", true, false, false},
      {0xE003, EFI_BROWSER_ACTION_RETRIEVE, u"", true, false, false},
      {0xC000, EFI_BROWSER_ACTION_FORM_OPEN, u"", true, false, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(testing::Message() << "request " << std::hex << C.Request << " from action "
                                    << C.Action);
    Driver &D = Build();
    AnswerOnce(D, C.Action, C.Request);
    Then([&] {
      // FORM_CLOSE needs the form to be left, so those rows go to form 2. The other rows type 5,
      // which brings CHANGING and CHANGED; FORM_OPEN and RETRIEVE do not depend on the typed
      // value.
      if (C.Action == EFI_BROWSER_ACTION_FORM_CLOSE) {
        GotoForm(2);
      } else {
        Change(kAsker, 5);
      }
    });
    // Out of script afterwards: the browser then ends with EFI_DEVICE_ERROR.
    EFI_BROWSER_ACTION_REQUEST Request = 99;
    // Request starts at 99, which no row expects, so the check below also proves that the send
    // wrote it.
    EFI_STATUS Status = Send({D.Hii}, nullptr, 0, &Request);
    EXPECT_EQ(Status, C.Ends ? EFI_SUCCESS : EFI_DEVICE_ERROR);

    EXPECT_EQ(Request, C.Reset ? EFI_BROWSER_ACTION_REQUEST_RESET : EFI_BROWSER_ACTION_REQUEST_NONE);
    // The whole list is compared, so an extra dialog fails the case just as a missing or different
    // one does.
    std::vector<std::u16string> Lines;
    for (const DialogRecord &R : Engine_.Dialogs) Lines.push_back(R.Line);
    EXPECT_EQ(Lines, C.Dialog.empty() ? std::vector<std::u16string>{}
                                      : std::vector<std::u16string>{C.Dialog});
    EXPECT_EQ(Engine_.PopupLines, C.Popup ? std::vector<std::u16string>{kNotImplemented}
                                          : std::vector<std::u16string>{});
  }
}

// The typed 5 is either submitted to the driver or dropped, and in each case the form must be
// shown again. The discard rows expect the driver's byte to stay 1 while the question still shows
// 5, so the two values are checked separately.
TEST_F(Actions, FormRequestsSubmitDiscardAndGoBack) {
  struct Case {
    EFI_BROWSER_ACTION_REQUEST Request;
    UINT8 Stored;  // the driver's byte afterwards
    UINT8 Shown;   // the question's value when the form is shown next
  } Cases[] = {
      {EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT, 5, 5},
      {EFI_BROWSER_ACTION_REQUEST_FORM_APPLY, 5, 5},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD, 1, 5},
      {EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT, 1, 5},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Request);
    Driver &D = Build();
    AnswerOnce(D, EFI_BROWSER_ACTION_CHANGED, C.Request);
    // Zero is not expected by any row, so the case fails if the second step never runs because the
    // browser ended.
    UINT8 Seen = 0;
    Then([&] { Change(kAsker, 5); });
    Then([&] { Seen = Q(kAsker)->Value.Value.u8; });
    Send({D.Hii});
    EXPECT_EQ(D.Store[0], C.Stored);
    EXPECT_EQ(Seen, C.Shown);
  }
}

TEST_F(Actions, ConfirmationAnswersAndLanguage) {
  CHAR16 PlatformLang[] = u"PlatformLang";
  EFI_GUID Global = EFI_GLOBAL_VARIABLE;
  auto SetLang = [&](const char *Lang) {
    // The length counts the terminating zero, so "fr-FR" is stored as 6 bytes.
    gRT->SetVariable(PlatformLang, &Global, 7, strlen(Lang) + 1, (VOID *)Lang);
  };
  auto GetLang = [&]() -> std::string {
    char Buffer[64] = {};
    UINTN Size = sizeof(Buffer);
    // The dash stands for a variable that could not be read, which keeps that apart from every
    // language the cases expect.
    if (gRT->GetVariable(PlatformLang, &Global, nullptr, &Size, Buffer) != EFI_SUCCESS) return "-";
    return Buffer;
  };
  struct Case {
    const char *Name;
    UINT16 Scan;
    // Button numbers handed to the dialogs in order: 0 is "Yes" and 1 is "No".
    std::deque<UINT32> Answers;
    // The driver's byte afterwards. "F9 yes" expects 1 because loading defaults changes the
    // question to 42 but saves nothing.
    UINT8 Stored;
    EFI_STATUS Status;
    EFI_BROWSER_ACTION_REQUEST Request;
    std::string Language;  // "PlatformLang" afterwards
  } Cases[] = {
      {"F10 yes", SCAN_F10, {0}, 5, EFI_SUCCESS,
       EFI_BROWSER_ACTION_REQUEST_RESET, "fr-FR"},
      {"F10 no", SCAN_F10, {1}, 1, EFI_DEVICE_ERROR,
       EFI_BROWSER_ACTION_REQUEST_NONE, "fr-FR"},
      {"F9 yes loads defaults in en-US", SCAN_F9, {0}, 1,
       EFI_DEVICE_ERROR, EFI_BROWSER_ACTION_REQUEST_NONE, "en-US"},
      {"F9 no", SCAN_F9, {1}, 1, EFI_DEVICE_ERROR,
       EFI_BROWSER_ACTION_REQUEST_NONE, "fr-FR"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Set again for each case, since "F9 yes" leaves the variable at en-US and the next case
    // expects fr-FR.
    SetLang("fr-FR");
    Driver &D = Build();
    UINT8 AfterAct = 0;
    Then([&] { Change(kAsker, 5); });
    Then([&] {
      Engine_.DialogAnswers = C.Answers;
      Key(C.Scan);
    });
    // Reached only if the key left the browser open. "F10 yes" ends the send in the step before,
    // so AfterAct stays 0 there.
    Then([&] { AfterAct = Q(kAsker)->Value.Value.u8; });
    EFI_BROWSER_ACTION_REQUEST Request = 99;
    EXPECT_EQ(Send({D.Hii}, nullptr, 0, &Request), C.Status);
    EXPECT_EQ(Request, C.Request);
    EXPECT_EQ(D.Store[0], C.Stored);
    EXPECT_EQ(GetLang(), C.Language);
    // A prefix test on the case name: only this case loads defaults, so only here is the value
    // after the key compared.
    if (std::string(C.Name).rfind("F9 yes", 0) == 0) {
      EXPECT_EQ(AfterAct, 42);  // the standard default
    }
  }
}

// An EXIT request asks about saving only when something was modified. Every way out that does not
// save is expected to announce the discard once, including the row whose dialog is closed: the
// browser stays open, runs out of script and ends with an error.
TEST_F(Actions, ExitFlows) {
  const EFI_GUID Discarded = FB_SETUP_DISCARDED_GUID;
  struct Case {
    const char *Name;
    bool Modify;  // the exit comes from CHANGED of a change, else from FORM_CLOSE
    std::deque<UINT32> Answers;
    // How many dialogs the exit may show, whatever their text.
    size_t Dialogs;
    UINT8 Stored;
    EFI_STATUS Status;
    EFI_BROWSER_ACTION_REQUEST Request;
    // How often the discarded GUID was signalled during the case; only the row that saves expects
    // none.
    int Announced;
  } Cases[] = {
      {"nothing modified: no dialog", false, {}, 0, 1, EFI_SUCCESS,
       EFI_BROWSER_ACTION_REQUEST_NONE, 1},
      {"modified, yes saves", true, {0}, 1, 5, EFI_SUCCESS, EFI_BROWSER_ACTION_REQUEST_RESET, 0},
      {"modified, no discards", true, {1}, 1, 1, EFI_SUCCESS, EFI_BROWSER_ACTION_REQUEST_NONE, 1},
      {"modified, closed stays open", true, {0xFFFFFFFF}, 1, 1, EFI_DEVICE_ERROR,
       EFI_BROWSER_ACTION_REQUEST_NONE, 1},
  };
  int Announced = 0;
  EFI_EVENT Event = nullptr;
  VOID *Registration = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &Announced, &Event),
            EFI_SUCCESS);
  // The firmware signals the event whenever an interface with this GUID is installed. One
  // registration before the loop serves all cases, which is why the count is reset in each.
  ASSERT_EQ(gBS->RegisterProtocolNotify(G(Discarded), Event, &Registration), EFI_SUCCESS);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Driver &D = Build();
    Announced = 0;
    // With Modify false nothing is typed, and the request comes from closing form 1 on the way to
    // form 2.
    AnswerOnce(D, C.Modify ? EFI_BROWSER_ACTION_CHANGED : EFI_BROWSER_ACTION_FORM_CLOSE,
               EFI_BROWSER_ACTION_REQUEST_EXIT);
    Then([&] {
      Engine_.DialogAnswers = C.Answers;
      if (C.Modify) {
        Change(kAsker, 5);
      } else {
        GotoForm(2);
      }
    });
    EFI_BROWSER_ACTION_REQUEST Request = 99;
    EXPECT_EQ(Send({D.Hii}, nullptr, 0, &Request), C.Status);
    EXPECT_EQ(Request, C.Request);
    EXPECT_EQ(Engine_.Dialogs.size(), C.Dialogs);
    EXPECT_EQ(D.Store[0], C.Stored);
    EXPECT_EQ(Announced, C.Announced);
  }
}

// The language set by loading defaults is kept only if the values are saved. In the first case F9
// gives 42, typing 12 asks to exit and "No" drops it, so the language returns to fr-FR and the
// byte stays 1. In the second, 10 is saved before the exit, so en-US and 10 remain.
TEST_F(Actions, LanguageAcrossSaveNowLoadPreviousAndExit) {
  CHAR16 PlatformLang[] = u"PlatformLang";
  EFI_GUID Global = EFI_GLOBAL_VARIABLE;
  char French[] = "fr-FR";
  auto GetLang = [&]() -> std::string {
    char Buffer[64] = {};
    UINTN Size = sizeof(Buffer);
    if (gRT->GetVariable(PlatformLang, &Global, nullptr, &Size, Buffer) != EFI_SUCCESS) return "-";
    return Buffer;
  };
  // The driver turns the value typed into a request: 10 save now, 11 load
  // previous values, 12 exit.
  auto Requests = [](Driver &, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8,
                     EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *Request) {
    // Limited to CHANGED so that one typed value makes one request. Other values, such as the 5 of
    // the last case, make none.
    if (Action == EFI_BROWSER_ACTION_CHANGED) {
      if (Value->u8 == 10) *Request = FB_REQUEST_SAVE;
      if (Value->u8 == 11) *Request = FB_REQUEST_LOAD_PREVIOUS;
      if (Value->u8 == 12) *Request = EFI_BROWSER_ACTION_REQUEST_EXIT;
    }
    return EFI_SUCCESS;
  };
  struct Case {
    const char *Name;
    std::vector<UINT64> Steps;  // 0: F9; else a value typed
    std::deque<UINT32> Answers;
    std::string Language;
    UINT8 Stored;
    UINT8 ShownLast;  // the question's value when the form was last shown
  } Cases[] = {
      {"defaults, then exit without saving", {0, 12}, {0, 1}, "fr-FR", 1, 42},
      {"defaults, save now, exit without saving", {0, 10, 12}, {0, 0, 1}, "en-US", 10, 10},
      {"load previous values", {5, 11}, {0}, "fr-FR", 1, 1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_EQ(gRT->SetVariable(PlatformLang, &Global, 7, sizeof(French), French), EFI_SUCCESS);
    // The language is read by the first SendForm after the driver started;
    // emptying it makes each case such a first call.
    CurrentLanguage[0] = 0;
    Driver &D = Build();
    D.OnCallback = Requests;
    Engine_.DialogAnswers = C.Answers;
    UINT8 ShownLast = 0;
    for (UINT64 Step : C.Steps) {
      // Step is copied because the lambda runs inside Send, after this loop has finished. The
      // other captures outlive the send and may be references.
      Then([&, Step] {
        // Read before acting, so it holds what the form showed and not what is typed next: the
        // first case ends with 42, not 12.
        ShownLast = Q(kAsker)->Value.Value.u8;
        if (Step == 0) {
          Key(SCAN_F9);
        } else {
          Change(kAsker, Step);
        }
      });
    }
    // Runs only if the browser is still open. The load-previous case needs it to see the value go
    // from 5 back to 1.
    Then([&] { ShownLast = Q(kAsker)->Value.Value.u8; });
    Send({D.Hii});
    EXPECT_EQ(GetLang(), C.Language);
    EXPECT_EQ(D.Store[0], C.Stored);
    EXPECT_EQ(ShownLast, C.ShownLast);
    // An answer left over would mean that an expected dialog was never shown.
    EXPECT_TRUE(Engine_.DialogAnswers.empty());
  }
}

TEST_F(Actions, MenuProviderIsToldAndDefaultsNeedAdministrator) {
  const EFI_GUID Notified = FB_NOTIFIED_MENU_GUID;
  Driver &D = Build();
  AddMenu(Notified, D);
  std::vector<UINT64> Codes;
  D.OnCallback = [&](Driver &, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                     EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *Request) {
    // Callbacks with question 0 are the menu notifications. The code is recorded here because it
    // is back to 0 by the next step.
    if (Id == 0) {
      EXPECT_EQ(Action, EFI_BROWSER_ACTION_CHANGING);
      Codes.push_back(Utility->NotificationCode);
    }
    if (Action == EFI_BROWSER_ACTION_CHANGED && Id == kAsker) *Request = FB_REQUEST_DEFAULTS_MANUFACTURING;
    return EFI_SUCCESS;
  };
  Then([&] {
    // Two answers, one for the F9 dialog and one for the dialog that the request from the change
    // below brings up.
    Engine_.DialogAnswers = {0, 0};
    Key(SCAN_F9);          // standard defaults
    Change(kAsker, 7);     // its request loads manufacturing defaults
  });
  Then([&] {
    EXPECT_EQ(Utility->NotificationCode, 0u);
    // Without administrator access no dialog is shown and nothing loads.
    EFI_GUID Saved = CurrentSetupAccess;
    CurrentSetupAccess = {};
    // The two dialogs of the first step are already recorded, so the count is compared before and
    // after rather than with zero.
    size_t Dialogs = Engine_.Dialogs.size();
    EXPECT_EQ(ConfirmLoadDefaults(0), EFI_ACCESS_DENIED);
    EXPECT_EQ(Engine_.Dialogs.size(), Dialogs);
    // Access is put back before the F10 step, so that the rest of the send runs as it began.
    CurrentSetupAccess = Saved;
    Engine_.DialogAnswers = {1};
    Key(SCAN_F10);  // "No": nothing saved
  });
  Send({D.Hii});
  // Manufacturing defaults notify with the standard code as well.
  EXPECT_EQ(Codes, (std::vector<UINT64>{FB_REQUEST_DEFAULTS_STANDARD, FB_REQUEST_DEFAULTS_STANDARD}));
}

}  // namespace
}  // namespace fbe
