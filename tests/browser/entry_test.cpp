// The edges of a SendForm: what the user-action entry refuses, a browser
// with no display engine, the forms-package notification on every way out,
// and the browser's texts after a language change.
#include "platform.h"

#include <cstring>

namespace fbe {
namespace {

constexpr EFI_QUESTION_ID kNumber = 1;

class Edges : public Platform {
 protected:
  // Form 1 with a number, form 2, and form 3 suppressed.
  Driver &Build(uint32_t Tag) {
    hii::StringTable S;
    EFI_STRING_ID Title = S.Add("Main");
    EFI_STRING_ID P = S.Add("Item");
    hii::IfrBuilder Ifr;
    BeginFormSet(Ifr, Tag, Title, 4).Form(1, Title);
    Ifr.Numeric({.Prompt = P, .QuestionId = kNumber, .VarStoreId = 1, .VarStoreInfo = 0},
                EFI_IFR_NUMERIC_SIZE_1, 0, 100, 1)
        .End()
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
    return AddDriver(Tag, Ifr, S, 4);
  }
  void SaveAndExit() {
    Then([&] {
      Engine_.DialogAnswers.push_back(0);
      Key(SCAN_F10);
    });
  }
  EFI_HANDLE EngineHandle() {
    EFI_GUID Guid = FB_DISPLAY_ENGINE_1_GUID;
    EFI_HANDLE Handle = nullptr;
    UINTN Size = sizeof(Handle);
    EXPECT_EQ(gBS->LocateHandle(ByProtocol, &Guid, nullptr, &Size, &Handle), EFI_SUCCESS);
    return Handle;
  }
  // The browser's own text of Id in Language.
  std::u16string BrowserText(const char *Language, EFI_STRING_ID Id) {
    CHAR16 Buffer[128] = {};
    UINTN Size = sizeof(Buffer);
    EFI_HII_STRING_PROTOCOL *Strings = gBrowserPrivate->HiiString;
    EXPECT_EQ(Strings->GetString(Strings, Language, gBrowserPrivate->BrowserHiiHandle, Id, Buffer, &Size, nullptr),
              EFI_SUCCESS);
    return (const char16_t *)Buffer;
  }
};

TEST_F(Edges, TheUserActionEntryRefusesWhatItCannotTake) {
  Driver &D = Build(0x800);
  FB_DISPLAY_ENGINE_PROTOCOL Stranger = Engine_.Protocol;
  Then([&] {
    EFI_KEY_DATA F10 = {};
    F10.Key.ScanCode = SCAN_F10;
    FB_HOT_KEY_ARGS KeyArgs = {&F10, nullptr};
    UINT32 ActionBefore = gBrowserPrivate->Selection->Action;
    struct Case {
      FB_DISPLAY_ENGINE_PROTOCOL *Engine;
      UINT32 Code;
      UINT16 Revision;
      VOID *Arguments;
      EFI_STATUS Status;
    } Cases[] = {
        // A wrong revision is refused before anything else is looked at.
        {&Engine_.Protocol, FB_USER_HOT_KEY, 0, &KeyArgs, EFI_UNSUPPORTED},
        {&Engine_.Protocol, FB_USER_HOT_KEY, 2, &KeyArgs, EFI_UNSUPPORTED},
        {nullptr, FB_USER_HOT_KEY, 2, &KeyArgs, EFI_UNSUPPORTED},
        // Only the engine the browser bound may report.
        {nullptr, FB_USER_HOT_KEY, 1, &KeyArgs, EFI_ACCESS_DENIED},
        {&Stranger, FB_USER_HOT_KEY, 1, &KeyArgs, EFI_ACCESS_DENIED},
        // Codes without a handler.
        {&Engine_.Protocol, 1, 1, &KeyArgs, EFI_UNSUPPORTED},
        {&Engine_.Protocol, 7, 1, &KeyArgs, EFI_UNSUPPORTED},
        {&Engine_.Protocol, 9, 1, &KeyArgs, EFI_UNSUPPORTED},
        {&Engine_.Protocol, 0xFFFFFFFF, 1, &KeyArgs, EFI_UNSUPPORTED},
        // Every handler wants its record.
        {&Engine_.Protocol, FB_USER_HOT_KEY, 1, nullptr, EFI_INVALID_PARAMETER},
        {&Engine_.Protocol, FB_USER_GOTO_FORM, 1, nullptr, EFI_INVALID_PARAMETER},
        {&Engine_.Protocol, FB_USER_GOTO_FORM_SET, 1, nullptr, EFI_INVALID_PARAMETER},
        {&Engine_.Protocol, FB_USER_GOTO_DEVICE, 1, nullptr, EFI_INVALID_PARAMETER},
        {&Engine_.Protocol, FB_USER_SELECT_MENU, 1, nullptr, EFI_INVALID_PARAMETER},
        {&Engine_.Protocol, FB_USER_SELECT_STATEMENT, 1, nullptr, EFI_INVALID_PARAMETER},
        {&Engine_.Protocol, FB_USER_VALUE_CHANGED, 1, nullptr, EFI_INVALID_PARAMETER},
    };
    for (const Case &C : Cases) {
      SCOPED_TRACE(testing::Message() << "code " << C.Code << " revision " << C.Revision);
      EXPECT_EQ(Core->DispatchUserAction(C.Engine, C.Code, C.Revision, C.Arguments), C.Status);
      // A refused report leaves the browser where it was: no dialog, no
      // step decided.
      EXPECT_TRUE(Engine_.Dialogs.empty());
      EXPECT_EQ(gBrowserPrivate->Selection->Action, ActionBefore);
    }
    // The other services check their pointers too.
    UINT32 Count = 0;
    FB_MENU_ENTRY *Menus = nullptr;
    FB_FORM_SET *FormSet = nullptr;
    FB_FORM *Form = nullptr;
    EFI_HII_HANDLE Handle = nullptr;
    FB_HOT_KEY *Keys = nullptr;
    EXPECT_EQ(Core->GetMenuList(nullptr, &Menus), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Core->GetMenuList(&Count, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Core->GetCurrentSelection(nullptr, &Form), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Core->GetCurrentSelection(&FormSet, nullptr), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Core->GetHotKeys(nullptr, &Count, &Keys), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Core->GetHotKeys(&Handle, nullptr, &Keys), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Core->GetHotKeys(&Handle, &Count, nullptr), EFI_INVALID_PARAMETER);
    // And the right report still works.
    Engine_.DialogAnswers.push_back(0);
    EXPECT_EQ(Core->DispatchUserAction(&Engine_.Protocol, FB_USER_HOT_KEY, 1, &KeyArgs), EFI_SUCCESS);
  });
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  EXPECT_EQ(ShownForms(), (std::vector<EFI_FORM_ID>{1}));
  EXPECT_EQ(Engine_.Dialogs.size(), 1u);
}

TEST_F(Edges, SendFormWithNoDisplayEngineLoadsNothing) {
  Driver &D = Build(0x810);
  EFI_GUID Guid = FB_DISPLAY_ENGINE_1_GUID;
  EFI_HANDLE Handle = EngineHandle();
  ASSERT_EQ(gBS->UninstallProtocolInterface(Handle, &Guid, &Engine_.Protocol), EFI_SUCCESS);
  EFI_BROWSER_ACTION_REQUEST Request = 55;
  EXPECT_EQ(Send({D.Hii}, nullptr, 0, &Request), EFI_NOT_FOUND);
  // The menu list stays until the next SendForm; nothing else does.
  UINT64 Blocks = PoolBlocks();
  EXPECT_EQ(Send({D.Hii}, nullptr, 0, &Request), EFI_NOT_FOUND);
  EXPECT_EQ(Request, 55u);
  EXPECT_EQ(gBrowserPrivate->SendFormDepth, 0u);
  EXPECT_EQ(gBrowserPrivate->DisplayEngine, nullptr);
  EXPECT_TRUE(ListIsEmpty(&gBrowserPrivate->FormSetCache));
  EXPECT_EQ(EmptyText, nullptr);
  EXPECT_EQ(MessageTitle, nullptr);
  EXPECT_TRUE(Engine_.Codes.empty());
  EXPECT_TRUE(D.Calls.empty());
  EXPECT_EQ(PoolBlocks(), Blocks);

  // Once an engine is there, the next SendForm binds it.
  Handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, &Engine_.Protocol), EFI_SUCCESS);
  SaveAndExit();
  EXPECT_EQ(Send({D.Hii}, nullptr, 0, &Request), EFI_SUCCESS);
  EXPECT_EQ(ShownForms(), (std::vector<EFI_FORM_ID>{1}));
}

// The forms-package notification lives exactly as long as the SendForm that
// registered it, however that SendForm ends.
TEST_F(Edges, TheFormsNotificationIsGoneOnEveryWayOut) {
  Driver &D = Build(0x820);
  hii::StringTable Only;
  Only.Add("No forms here");
  EFI_HII_HANDLE NoForms = nullptr;
  hii::Bytes Strings = hii::PackageListBuilder(MakeGuid(0x821)).Strings(Only.Packages()).Build();
  ASSERT_EQ(gBrowserPrivate->HiiDatabase->NewPackageList(gBrowserPrivate->HiiDatabase,
                                                         (EFI_HII_PACKAGE_LIST_HEADER *)Strings.data(), nullptr,
                                                         &NoForms),
            EFI_SUCCESS);
  const EFI_GUID Unknown = MakeGuid(0x899);
  int Removable = 0;
  // A package list with forms, removed after each SendForm: a notification
  // still registered would see it go.
  auto RemoveAList = [&](uint32_t Tag) {
    Driver &Spare = Build(Tag);
    FormsChanged = 0;
    ASSERT_EQ(gBrowserPrivate->HiiDatabase->RemovePackageList(gBrowserPrivate->HiiDatabase, Spare.Hii),
              EFI_SUCCESS);
    Removable++;
  };
  struct Case {
    const char *Name;
    std::vector<EFI_HII_HANDLE> Handles;
    const EFI_GUID *FormSetGuid;
    EFI_FORM_ID FormId;
    bool Scripted;  // save and exit, else the engine has no script
    EFI_STATUS Status;
  } Cases[] = {
      {"saved and left", {D.Hii}, nullptr, 0, true, EFI_SUCCESS},
      {"engine failed", {D.Hii}, nullptr, 0, false, EFI_DEVICE_ERROR},
      {"no such form set", {D.Hii}, &Unknown, 0, false, EFI_NOT_FOUND},
      {"no such form", {D.Hii}, nullptr, 9, false, EFI_NOT_FOUND},
      {"form suppressed", {D.Hii}, nullptr, 3, false, EFI_ACCESS_DENIED},
      {"a handle without forms", {D.Hii, NoForms}, nullptr, 0, false, EFI_NOT_FOUND},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Engine_.Script.clear();
    if (C.Scripted) {
      // While the browser runs, the notification is there.
      Then([&] {
        RemoveAList(0x830 + Removable);
        EXPECT_EQ(FormsChanged, 1);
        FormsChanged = 0;
      });
      SaveAndExit();
    }
    EXPECT_EQ(Send(C.Handles, C.FormSetGuid, C.FormId), C.Status);
    RemoveAList(0x830 + Removable);
    EXPECT_EQ(FormsChanged, 0);
  }
}

TEST_F(Edges, BrowserTextsFollowALanguageChange) {
  Driver &D = Build(0x840);
  const EFI_GUID Reloaded = FB_SETTINGS_RELOADED_GUID;
  const EFI_GUID Global = EFI_GLOBAL_VARIABLE;
  Then([&] {
    EXPECT_STREQ((const char *)CurrentLanguage, "en-US");
    // Another driver changes the platform language and says so.
    CHAR16 Name[] = u"PlatformLang";
    ASSERT_EQ(gRT->SetVariable(Name, G(Global), EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
                               6, (VOID *)"fr-FR"),
              EFI_SUCCESS);
    AnnounceGuid(&Reloaded);
    EXPECT_EQ(gBrowserPrivate->LanguageChanged, 1);
    // Until the next form pass, the texts stay as they are.
    Engine_.DialogAnswers.push_back(1);
    Key(SCAN_F10);
  });
  Then([&] {
    EXPECT_EQ(Change(kNumber, 7), EFI_SUCCESS);  // the form is shown again: a new pass
  });
  Then([&] {
    EXPECT_EQ(gBrowserPrivate->LanguageChanged, 0);
    EXPECT_STREQ((const char *)CurrentLanguage, "fr-FR");
    ASSERT_NE(MessageTitle, nullptr);
    EXPECT_EQ(std::u16string((const char16_t *)MessageTitle), BrowserText("fr-FR", FB_STR_MESSAGE));
    Engine_.DialogAnswers.push_back(0);
    Key(SCAN_F10);
  });
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);
  ASSERT_EQ(Engine_.Dialogs.size(), 2u);
  const std::u16string English = BrowserText("en-US", 28), French = BrowserText("fr-FR", 28);
  ASSERT_NE(English, French);
  EXPECT_EQ(Engine_.Dialogs[0].Title, English);
  EXPECT_EQ(Engine_.Dialogs[1].Title, French);
  EXPECT_EQ(D.Store[0], 7);
}

// Whichever pool allocation fails during a SendForm (loading, storages,
// values, dialogs, the selection loop), it ends with a status, the driver
// keeps either the old value or the new one, and every block comes back.
TEST_F(Edges, EveryAllocationFailureInASendFormIsSurvived) {
  Driver &D = Build(0x850);
  auto Script = [&] {
    Engine_.Script.clear();
    Engine_.DialogAnswers.clear();
    Then([&] { Change(kNumber, 7); });
    SaveAndExit();
  };
  Script();
  ASSERT_EQ(Send({D.Hii}), EFI_SUCCESS);  // what lives from the first SendForm on
  ASSERT_EQ(D.Store[0], 7);
  const UINT64 Blocks = PoolBlocks();
  bool Whole = false;
  INT64 Allowed = 0;
  for (; Allowed < 5000 && !Whole; Allowed++) {
    SCOPED_TRACE(Allowed);
    D.Store.assign(4, 0);
    Script();
    HostPoolFailAfter(Allowed);
    EFI_STATUS Status = Send({D.Hii});
    HostPoolFailAfter(-1);
    EXPECT_TRUE(D.Store[0] == 0 || D.Store[0] == 7) << (int)D.Store[0];
    Whole = Status == EFI_SUCCESS && D.Store[0] == 7;
    EXPECT_EQ(gBrowserPrivate->SendFormDepth, 0u);
    EXPECT_TRUE(ListIsEmpty(&gBrowserPrivate->FormSetCache));
    // The menu list lives from one SendForm to the next; after a whole one
    // the pool is as it was.
    Script();
    EXPECT_EQ(Send({D.Hii}), EFI_SUCCESS);
    EXPECT_EQ(PoolBlocks(), Blocks);
  }
  EXPECT_TRUE(Whole);
  EXPECT_GT(Allowed, 20);
  EXPECT_EQ(HostPoolBadFrees(), 0u);
}

}  // namespace
}  // namespace fbe
