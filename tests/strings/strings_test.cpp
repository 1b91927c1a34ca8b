// The browser's string package and its language: what each language holds,
// the en-US fallback, "PlatformLang", and the temporary callback strings.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "host/host.h"
#include "strings/strings.h"

namespace {

// Checks the browser's string lookup against a host firmware that SetUp starts and TearDown stops
// around each test. Tests call Boot themselves, so that one can store PlatformLang before the
// browser's entry point runs; gBrowserPrivate is used only after Boot. Raw asks the HII string
// service for exactly one language and gives the reference that GetBrowserString is compared with.
// GetBrowserString takes its language from the global CurrentLanguage and may fall back to en-US,
// so tests set that global before a lookup.
EFI_GUID GlobalVariable = EFI_GLOBAL_VARIABLE;

// Turns a null result into visible text, because building a std::u16string from a null pointer is
// undefined. A failed lookup then shows as a mismatch instead of a crash.
std::u16string Text(const CHAR16 *String) { return String != nullptr ? String : u"(null)"; }

class BrowserStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemTable = HostFirmwareStart();
    ASSERT_NE(SystemTable, nullptr);
  }
  void TearDown() override {
    // The held texts are pool blocks, so they go back while the firmware still runs. This also
    // follows a test that has already released them, so a second release has to be harmless.
    ReleaseBrowserStrings();
    HostFirmwareStop();
  }
  void Boot() { ASSERT_EQ(FormBrowserEntryPoint(nullptr, SystemTable), EFI_SUCCESS); }
  void SetPlatformLang(const std::string &Value) {
    // The size counts the terminator, so "ru-RU" is stored as 6 bytes.
    ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &GlobalVariable,
                               EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                   EFI_VARIABLE_RUNTIME_ACCESS,
                               Value.size() + 1, const_cast<char *>(Value.c_str())),
              EFI_SUCCESS);
  }
  // The text of Id in Language exactly as the package holds it, without
  // any fallback; "(missing)" when that language lacks the id.
  std::u16string Raw(const char *Language, EFI_STRING_ID Id) {
    EFI_HII_STRING_PROTOCOL *Hii = gBrowserPrivate->HiiString;
    UINTN Size = 0;
    // Asks only for the size. Even an empty string needs room for its terminator, so a string that
    // exists answers EFI_BUFFER_TOO_SMALL here, and any other status is taken as missing.
    EFI_STATUS Status =
        Hii->GetString(Hii, Language, gBrowserPrivate->BrowserHiiHandle, Id, nullptr, &Size, nullptr);
    if (Status != EFI_BUFFER_TOO_SMALL) return u"(missing)";
    // Size is in bytes and a CHAR16 takes two: "F1" with its terminator needs 6 bytes, giving 6 /
    // 2 + 1 = 4 zeroed elements, one to spare.
    std::vector<CHAR16> Buffer(Size / 2 + 1);
    EXPECT_EQ(Hii->GetString(Hii, Language, gBrowserPrivate->BrowserHiiHandle, Id, Buffer.data(),
                             &Size, nullptr),
              EFI_SUCCESS);
    return Buffer.data();
  }
  EFI_SYSTEM_TABLE *SystemTable = nullptr;
};

// Both ends are included; a First above Last gives an empty set.
std::set<int> Range(int First, int Last) {
  std::set<int> Ids;
  for (int Id = First; Id <= Last; Id++) Ids.insert(Id);
  return Ids;
}

std::set<int> Join(std::initializer_list<std::set<int>> Parts) {
  std::set<int> Ids;
  for (const auto &Part : Parts) Ids.insert(Part.begin(), Part.end());
  return Ids;
}

TEST_F(BrowserStrings, EnglishTextsAreExactlyTheBrowsersOwn) {
  Boot();
  const char16_t *English[] = {
      u"English", u"Corvane Setup", u"Item Specific Help", u"F1", u"Help", u"Esc", u"Exit",
      u"\u2191\u2193", u"Select Item", u"\u2190\u2192", u"Select Menu", u"+/-", u"F5/F6",
      u"Change Values", u"Enter", u"Select \u25BA Sub-Menu", u"Execute Command", u"F9",
      u"Setup Defaults", u"F10", u"Save and Exit", u"Enter your password",
      u"Press ENTER to continue", u"Please type in your data", u"",
      u"Please enter enough characters", u"Target menu is not found.", u"Setup Confirmation",
      u"Setup Warning", u"Yes", u"No", u"Continue", u"Message",
      u"  Save configuration changes and exit now?   ",
      u"  Configuration has not been saved!   \r\n  Save before exiting?   ",
      u"  Load default configuration now?   ", u"  Load previous configuration now?   ",
      u"  Save configuration changes now?   ",
  };
  // Has to stop the test on a mismatch, because the loop below indexes the array up to FB_STR_LAST
  // - 1.
  ASSERT_EQ(FB_ARRAY_SIZE(English), (size_t)FB_STR_LAST);
  for (int Id = 1; Id <= FB_STR_LAST; Id++) {
    // Ids start at 1 and the array at 0: id 28 is compared with English[27], "Setup Confirmation".
    EXPECT_EQ(Raw("en-US", (EFI_STRING_ID)Id), English[Id - 1]) << "id " << Id;
  }
  EXPECT_EQ(Raw("en-US", FB_STR_LAST + 1), u"(missing)");
}

TEST_F(BrowserStrings, EachTranslationHoldsItsIdsAndNamesItself) {
  Boot();
  // Leaves out 12, 13, 15, 18, 20 and 25, which in English are "+/-", "F5/F6", "Enter", "F9",
  // "F10" and the empty text.
  const std::set<int> Western = Join({Range(1, 11), {14, 16, 17, 19}, Range(21, 24), Range(26, 38)});
  const std::set<int> Chinese = Join({{1, 2, 5, 7, 9, 11, 19, 21, 23}, Range(28, 38)});
  struct {
    const char *Language;
    std::set<int> Ids;
    const char16_t *Name;
  } Cases[] = {
      {"fr-FR", Western, u"Français"}, {"ja-JP", Western, u"日本語"},
      {"ko-KR", Western, u"한국어"},    {"zh-CHT", Chinese, u"繁體中文"},
      {"zh-CHS", Chinese, u"简体中文"}, {"ru-RU", {1}, u"Русский"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Language);
    for (int Id = 1; Id <= FB_STR_LAST; Id++) {
      std::u16string Found = Raw(Case.Language, (EFI_STRING_ID)Id);
      if (Case.Ids.count(Id) != 0) {
        EXPECT_NE(Found, u"(missing)") << "id " << Id;
        EXPECT_FALSE(Found.empty()) << "id " << Id;
      } else {
        // Ids outside the set are checked too, so a translation added to the package fails here
        // until its set is extended. Raw has no fallback that could hide the gap behind English
        // text.
        EXPECT_EQ(Found, u"(missing)") << "id " << Id;
      }
    }
    EXPECT_EQ(Raw(Case.Language, FB_STR_LANGUAGE_NAME), Case.Name);
  }
}

// The rows cover full and partial fallback: the two Chinese languages lack id 3 and show only the
// item help in English, while ru-RU, which holds only id 1, and de-DE show all three texts in
// English.
TEST_F(BrowserStrings, TitleComesInEachLanguageOrFallsBackToEnglish) {
  Boot();
  struct {
    const char *Language;
    const char16_t *Title;      // id 2
    const char16_t *Confirm;    // id 28
    const char16_t *ItemHelp;   // id 3
  } Cases[] = {
      {"en-US", u"Corvane Setup", u"Setup Confirmation", u"Item Specific Help"},
      {"fr-FR", u"Installation Corvane", u"Confirmation de la configuration",
       u"Aide sur l'élément"},
      {"ja-JP", u"Corvane セットアップ", u"セットアップの確認", u"項目のヘルプ"},
      {"ko-KR", u"Corvane 설정", u"설정 확인", u"항목별 도움말"},
      {"zh-CHT", u"Corvane 設定", u"設定確認", u"Item Specific Help"},
      {"zh-CHS", u"Corvane 设置", u"设置确认", u"Item Specific Help"},
      {"ru-RU", u"Corvane Setup", u"Setup Confirmation", u"Item Specific Help"},
      {"de-DE", u"Corvane Setup", u"Setup Confirmation", u"Item Specific Help"},
  };
  EFI_HII_HANDLE Handle = gBrowserPrivate->BrowserHiiHandle;
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Language);
    AsciiStrCpyS(CurrentLanguage, sizeof(CurrentLanguage), Case.Language);
    struct {
      EFI_STRING_ID Id;
      const char16_t *Expected;
    } Ids[] = {{FB_STR_BROWSER_TITLE, Case.Title},
               {FB_STR_SETUP_CONFIRMATION, Case.Confirm},
               {FB_STR_ITEM_HELP, Case.ItemHelp}};
    for (const auto &Id : Ids) {
      CHAR16 *String = GetBrowserString(Id.Id, Handle);
      EXPECT_EQ(Text(String), Id.Expected) << "id " << Id.Id;
      // The caller owns the returned string and frees it from the pool.
      FreePool(String);
    }
  }
}

// Counts the HII string service's GetString calls.
EFI_HII_GET_STRING RealGetString = nullptr;
int GetStringCalls = 0;
// Passes every argument on unchanged, so lookups give their real results while being counted.
// RealGetString must be set before this is installed.
EFI_STATUS EFIAPI CountingGetString(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language,
                                    EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                                    EFI_STRING String, UINTN *StringSize,
                                    EFI_FONT_INFO **StringFontInfo) {
  GetStringCalls++;
  return RealGetString(This, Language, PackageList, StringId, String, StringSize, StringFontInfo);
}

// A missing id already fails at the first call for a language, so calls equal languages tried: one
// for en-US, which is not tried again as its own fallback, and two for fr-FR.
TEST_F(BrowserStrings, MissingIdGivesNullAfterAtMostOneAttemptPerLanguage) {
  Boot();
  EFI_HII_STRING_PROTOCOL *Hii = gBrowserPrivate->HiiString;
  // Saved before the replacement; in the other order the counter would call itself without end.
  RealGetString = Hii->GetString;
  Hii->GetString = CountingGetString;
  struct {
    const char *Language;
    int Calls;
  } Cases[] = {{"en-US", 1}, {"fr-FR", 2}};
  for (const auto &Case : Cases) {
    AsciiStrCpyS(CurrentLanguage, sizeof(CurrentLanguage), Case.Language);
    GetStringCalls = 0;
    EXPECT_EQ(GetBrowserString(FB_STR_LAST + 1, gBrowserPrivate->BrowserHiiHandle), nullptr);
    EXPECT_EQ(GetStringCalls, Case.Calls) << Case.Language;
  }
  // The checks above are EXPECTs, which do not leave the test, so the real function is put back
  // even when one fails.
  Hii->GetString = RealGetString;
}

// The last two cases sit on either side of the limit: 42 characters and a terminator make 43 bytes
// and fit, 43 characters make 44 and do not. Both failures must still leave "en-US" in the buffer.
TEST_F(BrowserStrings, PlatformLangIsReadOnlyWhenItFits) {
  Boot();
  struct {
    const char *Name;
    std::string Value;  // empty: variable absent
    EFI_STATUS Status;
    std::string Language;
  } Cases[] = {
      {"absent", "", EFI_NOT_FOUND, "en-US"},
      {"ru-RU", "ru-RU", EFI_SUCCESS, "ru-RU"},
      {"42 characters", std::string(42, 'x'), EFI_SUCCESS, std::string(42, 'x')},
      {"43 characters", std::string(43, 'x'), EFI_BUFFER_TOO_SMALL, "en-US"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A size of zero deletes the variable, so no case sees the value of the one before. The status
    // is ignored because there may be nothing to delete.
    gRT->SetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &GlobalVariable, 0, 0, nullptr);
    if (!Case.Value.empty()) SetPlatformLang(Case.Value);
    CHAR8 Language[FB_LANGUAGE_SIZE];
    // Filled with non-zero bytes so that a missing terminator or an untouched buffer shows in the
    // comparison.
    SetMem(Language, sizeof(Language), 'z');
    EXPECT_EQ(ReadPlatformLang(Language), Case.Status);
    EXPECT_EQ(std::string(Language), Case.Language);
  }
}

TEST_F(BrowserStrings, AbsentPlatformLangIsNotCreatedByReading) {
  Boot();
  CHAR8 Language[FB_LANGUAGE_SIZE];
  ReadPlatformLang(Language);
  UINTN Size = 0;
  // With a size of zero an existing variable would answer EFI_BUFFER_TOO_SMALL, so EFI_NOT_FOUND
  // shows that it is absent.
  EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &GlobalVariable, nullptr,
                             &Size, nullptr),
            EFI_NOT_FOUND);
}

TEST_F(BrowserStrings, RussianPlatformKeepsOnlyTheLanguageNameRussian) {
  SetPlatformLang("ru-RU");
  Boot();
  // Reads straight into the global that GetBrowserString consults, so the lookups below run in
  // ru-RU.
  ASSERT_EQ(ReadPlatformLang(CurrentLanguage), EFI_SUCCESS);
  EFI_HII_HANDLE Handle = gBrowserPrivate->BrowserHiiHandle;
  for (int Id = 1; Id <= FB_STR_LAST; Id++) {
    CHAR16 *String = GetBrowserString((EFI_STRING_ID)Id, Handle);
    std::u16string Expected = Id == 1 ? u"Русский" : Raw("en-US", (EFI_STRING_ID)Id);
    EXPECT_EQ(Text(String), Expected) << "id " << Id;
    FreePool(String);
  }
}

TEST_F(BrowserStrings, WritePlatformLangStoresCurrentLanguageWithItsTerminator) {
  Boot();
  AsciiStrCpyS(CurrentLanguage, sizeof(CurrentLanguage), "ja-JP");
  WritePlatformLang();
  char Data[16] = {};
  UINTN Size = sizeof(Data);
  UINT32 Attributes = 0;
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"PlatformLang"), &GlobalVariable, &Attributes,
                             &Size, Data),
            EFI_SUCCESS);
  // Five characters and the terminator.
  EXPECT_EQ(Size, 6u);
  EXPECT_STREQ(Data, "ja-JP");
  // Non-volatile (1), boot service access (2) and runtime access (4) together.
  EXPECT_EQ(Attributes, 7u);
}

TEST_F(BrowserStrings, HeldTextsFollowTheLanguageAndAreReleased) {
  Boot();
  UINT64 Blocks = 0;
  // Counted after Boot and before loading, so the comparison at the end covers only what loading
  // and releasing the texts did.
  HostPoolStats(&Blocks, nullptr);
  AsciiStrCpyS(CurrentLanguage, sizeof(CurrentLanguage), "ja-JP");
  LoadBrowserStrings();
  // The empty text must be a real string: a null pointer would come back from Text as "(null)".
  EXPECT_EQ(Text(EmptyText), u"");
  EXPECT_EQ(Text(MessageTitle), u"メッセージ");
  ReleaseBrowserStrings();
  EXPECT_EQ(EmptyText, nullptr);
  EXPECT_EQ(MessageTitle, nullptr);
  UINT64 After = 0;
  HostPoolStats(&After, nullptr);
  EXPECT_EQ(After, Blocks);
}

TEST_F(BrowserStrings, TemporaryStringIsEnglishAndIsBlankedAfterUse) {
  Boot();
  AsciiStrCpyS(CurrentLanguage, sizeof(CurrentLanguage), "en-US");
  EFI_HII_HANDLE Handle = gBrowserPrivate->BrowserHiiHandle;
  EFI_STRING_ID Id = NewBrowserString(u"secret", Handle);
  ASSERT_NE(Id, 0);
  // New ids come after the browser's own, so a temporary string never replaces a fixed text.
  EXPECT_GT(Id, FB_STR_LAST);
  EXPECT_EQ(Raw("en-US", Id), u"secret");
  BlankBrowserString(Id, Handle);
  // Blanking empties the text but keeps the id: Raw would return "(missing)" if the string were
  // gone.
  EXPECT_EQ(Raw("en-US", Id), u"");
  // Zero is the failure value, which is why the id above is checked against it before use.
  EXPECT_EQ(NewBrowserString(u"x", nullptr), 0) << "no package list";
}

}  // namespace
