// The terminal display engine driven through a pseudo-terminal: the browser
// shows the sample platform's boot form in it, the keys are typed on the
// terminal, and what was saved is read back from the variables. The screen is
// captured each time the engine hands a user action to the browser.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/pty.h"
#include "display/terminal.h"
#include "driver/driver.h"
#include "hii/hii.h"
#include "host/console.h"
#include "host/host.h"
#include "platform/lib.h"
#include "samples/config_driver.h"
#include "samples/samples.h"

CORVANE_NCURSES_LEAKS_ARE_EXPECTED

using corvane::samples::InstallSamplePlatform;
using corvane::samples::kBootVarGuid;
using corvane::samples::AdvancedSetup;
using corvane::samples::kAdvancedStoreGuid;
using corvane::samples::kMainStoreGuid;
using corvane::samples::RemoveSamplePlatform;

namespace {

// Keys as xterm sends them.
const std::string kUp = "\x1bOA", kDown = "\x1bOB", kLeft = "\x1bOD", kRight = "\x1bOC";
const std::string kEnd = "\x1bOF", kF1 = "\x1bOP", kF10 = "\x1b[21~", kEnter = "\r", kBackspace = "\x7f";

std::vector<std::u16string> Screen() {
  std::vector<std::u16string> Rows;
  std::u16string Row;
  for (UINTN Index = 0; HostConsoleRowText(Index, &Row); Index++) {
    Rows.push_back(Row);
  }
  return Rows;
}

bool Shows(const std::vector<std::u16string> &Rows, const std::u16string &Text) {
  for (const auto &Row : Rows) {
    if (Row.find(Text) != std::u16string::npos) return true;
  }
  return false;
}

// The row that shows Text, or an empty one.
std::u16string RowWith(const std::vector<std::u16string> &Rows, const std::u16string &Text) {
  for (const auto &Row : Rows) {
    if (Row.find(Text) != std::u16string::npos) return Row;
  }
  return {};
}

std::string Narrow(const std::u16string &Text) {
  std::string Out;
  for (char16_t C : Text) Out.push_back(C < 0x80 ? (char)C : '?');
  return Out;
}

std::vector<std::vector<std::u16string>> gForms;    // at each reported action
std::vector<std::vector<INT32>> gPromptColours;     // attribute of each row's column 1
std::vector<std::vector<std::u16string>> gDialogs;  // as each dialog closed
std::vector<std::vector<std::u16string>> gPopups;   // as each message popup closed
std::vector<std::vector<std::u16string>> gKeyScreens;  // as each key was read
std::function<void(size_t)> gOnKey;                     // after each key read, with its index
EFI_INPUT_READ_KEY_EX gReadKey = nullptr;
FB_DISPLAY_COMMAND gCommand = nullptr;
FB_DISPLAY_DIALOG gDialog = nullptr;
FB_DISPLAY_MESSAGE_POPUP gPopup = nullptr;

EFI_STATUS EFIAPI SpyReadKey(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *Key) {
  EFI_STATUS Status = gReadKey(This, Key);
  if (Status == EFI_SUCCESS) {
    gKeyScreens.push_back(Screen());
    if (gOnKey) gOnKey(gKeyScreens.size() - 1);
  }
  return Status;
}

VOID EFIAPI SpyPopup(CHAR16 *Title, UINT32 Style, UINT32 LineCount, CHAR16 **Lines) {
  gPopup(Title, Style, LineCount, Lines);
  gPopups.push_back(Screen());
}

EFI_STATUS EFIAPI SpyCommand(FB_CORE_SERVICE_PROTOCOL *Core, UINT32 Code, UINT32 Version, VOID *Data) {
  EFI_STATUS Status = gCommand(Core, Code, Version, Data);
  if (Code == FB_DISPLAY_SHOW_FORM) {
    gForms.push_back(Screen());
    std::vector<INT32> Colours;
    for (UINTN Row = 0; Row < gForms.back().size(); Row++) Colours.push_back(HostConsoleAttributeAt(1, Row));
    gPromptColours.push_back(Colours);
  }
  return Status;
}

UINT32 EFIAPI SpyDialog(CHAR16 *Title, UINT32 LineCount, CHAR16 **Lines, VOID *Reserved, UINT32 Style,
                        UINT32 ButtonCount, UINT32 Value, CHAR16 **Buttons) {
  UINT32 Answer = gDialog(Title, LineCount, Lines, Reserved, Style, ButtonCount, Value, Buttons);
  gDialogs.push_back(Screen());
  return Answer;
}

class TerminalEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("LINES");
    unsetenv("COLUMNS");
    gForms.clear();
    gDialogs.clear();
    gPromptColours.clear();
    gPopups.clear();
    gKeyScreens.clear();
    gOnKey = nullptr;
    // A key sequence that leaves the browser waiting would hang the test:
    // the alarm ends it instead.
    alarm(60);
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    ASSERT_NE(St, nullptr);
    ASSERT_EQ(FormBrowserEntryPoint(nullptr, St), EFI_SUCCESS);
    ASSERT_EQ(InstallSamplePlatform(&Handles), EFI_SUCCESS);
    Pty = std::make_unique<PseudoTerminal>(PtyColumns, PtyRows);
    ASSERT_TRUE(Pty->Ok());
    ASSERT_EQ(HostConsoleStartOn(Pty->SlaveFd(), Pty->SlaveFd(), "xterm"), EFI_SUCCESS);
    ASSERT_EQ(TerminalEngineInstall(nullptr, nullptr), EFI_SUCCESS);
    EFI_GUID InputExGuid = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID;
    ASSERT_EQ(gBS->HandleProtocol(gST->ConsoleInHandle, &InputExGuid, (VOID **)&InputEx), EFI_SUCCESS);
    gReadKey = InputEx->ReadKeyStrokeEx;
    InputEx->ReadKeyStrokeEx = SpyReadKey;
    FB_DISPLAY_ENGINE_PROTOCOL *Engine = TerminalEngineProtocol();
    gCommand = Engine->Command;
    gDialog = Engine->Dialog;
    gPopup = Engine->MessagePopup;
    Engine->Command = SpyCommand;
    Engine->Dialog = SpyDialog;
    Engine->MessagePopup = SpyPopup;
    EFI_GUID BrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
    ASSERT_EQ(gBS->LocateProtocol(&BrowserGuid, nullptr, (VOID **)&Browser), EFI_SUCCESS);
    HostClockUseWallTime(TRUE);
  }
  void TearDown() override {
    alarm(0);
    gOnKey = nullptr;
    if (InputEx != nullptr) InputEx->ReadKeyStrokeEx = gReadKey;
    FB_DISPLAY_ENGINE_PROTOCOL *Engine = TerminalEngineProtocol();
    Engine->Command = gCommand;
    Engine->Dialog = gDialog;
    Engine->MessagePopup = gPopup;
    TerminalEngineUninstall();
    HostConsoleStop();
    RemoveSamplePlatform();
    HostFirmwareStop();
  }

  // Types every key first (the terminal holds them), then runs the browser
  // on one form set of the platform (main 0, boot 2, security 3) until it
  // returns.
  EFI_STATUS RunForm(size_t Menu, const std::string &Keys) {
    Pty->Type(Keys);
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    return Browser->SendForm(Browser, &Handles[Menu], 1, nullptr, 0, nullptr, &Request);
  }
  EFI_STATUS RunBootForm(const std::string &Keys) { return RunForm(2, Keys); }

  bool SetLanguage(const char *Language) {
    EFI_GUID Global = EFI_GLOBAL_VARIABLE;
    return gRT->SetVariable((CHAR16 *)u"PlatformLang", &Global,
                            EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                EFI_VARIABLE_RUNTIME_ACCESS,
                            std::strlen(Language) + 1, (VOID *)Language) == EFI_SUCCESS;
  }

  std::vector<uint8_t> Variable(const char16_t *Name, EFI_GUID Guid = kBootVarGuid) {
    UINT8 Data[64];
    UINTN Size = sizeof Data;
    if (gRT->GetVariable((CHAR16 *)Name, &Guid, nullptr, &Size, Data) != EFI_SUCCESS) return {};
    return std::vector<uint8_t>(Data, Data + Size);
  }

  unsigned short PtyColumns = 100, PtyRows = 30;
  std::unique_ptr<PseudoTerminal> Pty;
  std::vector<EFI_HII_HANDLE> Handles;
  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InputEx = nullptr;
};

TEST_F(TerminalEngine, MoveChangeAndSaveWithF10) {
  // Boot Timeout + (5 -> 6), down to Quiet Boot, Enter toggles it off,
  // F10 and Enter on the dialog's first button, "Yes".
  ASSERT_EQ(RunBootForm("+" + kDown + kEnter + kF10 + kEnter), EFI_SUCCESS);

  EXPECT_EQ(Variable(u"BootTimeout"), (std::vector<uint8_t>{6, 0}));
  EXPECT_EQ(Variable(u"QuietBoot"), (std::vector<uint8_t>{0}));

  ASSERT_GE(gForms.size(), 3u);
  const auto &First = gForms[0];
  EXPECT_TRUE(Shows(First, u"Boot Configuration"));
  EXPECT_NE(RowWith(First, u"Boot Timeout").find(u"[5]"), std::u16string::npos)
      << Narrow(RowWith(First, u"Boot Timeout"));
  EXPECT_NE(RowWith(First, u"Quiet Boot").find(u"[X]"), std::u16string::npos);
  // The ordered list shows one element a row, in its stored order.
  EXPECT_TRUE(Shows(First, u"Hard Disk"));
  EXPECT_TRUE(Shows(First, u"Optical Drive"));
  // The help panel and the key help come from the browser's strings.
  EXPECT_TRUE(Shows(First, u"Item Specific Help"));
  EXPECT_TRUE(Shows(First, u"Seconds to wait for a key"));
  EXPECT_TRUE(Shows(First, u"F10 Save and Exit"));
  EXPECT_TRUE(Shows(First, u"F9 Setup Defaults"));
  EXPECT_TRUE(Shows(First, u"+/- Change Values"));
  // The next pass shows the stored value and keeps the highlight where it was.
  EXPECT_NE(RowWith(gForms[1], u"Boot Timeout").find(u"[6]"), std::u16string::npos);
  EXPECT_TRUE(Shows(gForms[1], u"Logo instead of messages"));  // Quiet Boot's help

  ASSERT_EQ(gDialogs.size(), 1u);
  EXPECT_TRUE(Shows(gDialogs[0], u"Save configuration changes and exit now?"));
  EXPECT_TRUE(Shows(gDialogs[0], u"[ Yes ]"));
  EXPECT_TRUE(Shows(gDialogs[0], u"[ No ]"));
}

TEST_F(TerminalEngine, TypedNumberIsRangeCheckedAndOrderedListReordered) {
  // Enter opens the number editor on Boot Timeout; 99 is outside 0-60 and
  // keeps the editor open, 42 is taken. Then the boot order (hard disk, USB,
  // network, optical): its first element moves down one place. F10, then "No" is chosen with the arrow
  // and Enter, which keeps the browser open; F10 and "Yes" save.
  std::string Keys = kEnter + kBackspace + "99" + kEnter + kBackspace + kBackspace + "42" + kEnter;
  Keys += kDown + kDown + kEnter + "-" + kEnter;
  Keys += kF10 + kRight + kEnter;
  Keys += kF10 + kEnter;
  ASSERT_EQ(RunBootForm(Keys), EFI_SUCCESS);

  EXPECT_EQ(Variable(u"BootTimeout"), (std::vector<uint8_t>{42, 0}));
  EXPECT_EQ(Variable(u"BootSequence"), (std::vector<uint8_t>{3, 1, 2, 4}));
  EXPECT_EQ(gDialogs.size(), 2u);
  // Before the save the element order on the form had changed.
  ASSERT_GE(gForms.size(), 3u);
  const auto &Reordered = gForms[2];
  size_t Usb = 0, Disk = 0;
  for (size_t Row = 0; Row < Reordered.size(); Row++) {
    if (Reordered[Row].find(u"USB Drive") != std::u16string::npos) Usb = Row;
    if (Reordered[Row].find(u"Hard Disk") != std::u16string::npos) Disk = Row;
  }
  EXPECT_GT(Usb, 0u);
  EXPECT_EQ(Usb + 1, Disk);
}

TEST_F(TerminalEngine, DateFieldAndStringLimitReachTheClockAndTheStorage) {
  // The highlight starts on System Date (the read-only CPU Temperature
  // above it takes none), whose month field takes the two digits typed.
  // End goes to Asset Tag: its old text is erased and twelve letters typed,
  // of which its nine-character limit keeps nine.
  std::string Keys = "12" + kEnd + kEnter;
  for (int Erase = 0; Erase < 12; Erase++) Keys += kBackspace;
  Keys += "ABCDEFGHIJKL" + kEnter + kF10 + kEnter;
  ASSERT_EQ(RunForm(0, Keys), EFI_SUCCESS);

  EFI_TIME Now{};
  ASSERT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Month, 12);
  std::vector<uint8_t> Setup = Variable(u"MainSetup", kMainStoreGuid);
  ASSERT_GE(Setup.size(), 20u);
  std::u16string Tag;
  for (size_t At = 0; At + 1 < 20 && (Setup[At] | Setup[At + 1]) != 0; At += 2) {
    Tag.push_back((char16_t)(Setup[At] | Setup[At + 1] << 8));
  }
  EXPECT_EQ(Tag, u"ABCDEFGHI");
  ASSERT_FALSE(gForms.empty());
  EXPECT_TRUE(Shows(gForms[0], u"System Information"));  // a subtitle
  EXPECT_TRUE(Shows(gForms[0], u"Corvane 1.0"));          // a text's second column
}

TEST_F(TerminalEngine, PasswordIsMaskedWhileTyped) {
  // Enter on the password, the password and Enter, the same again; then F10
  // and "Yes".
  ASSERT_EQ(RunForm(3, kEnter + "secret1" + kEnter + "secret1" + kEnter + kF10 + kEnter), EFI_SUCCESS);
  ASSERT_FALSE(gForms.empty());
  // The screen when the password was reported still shows the editor, at
  // its second asking.
  EXPECT_TRUE(Shows(gForms[0], u"*******"));
  EXPECT_TRUE(Shows(gForms[0], u"Type the new password again"));
  for (const auto &Form : gForms) EXPECT_FALSE(Shows(Form, u"secret1"));
}

TEST_F(TerminalEngine, GrayedQuestionIsDimAndSkipped) {
  // Power Profile becomes Power Saver through its option list, which grays
  // out Legacy USB Support. Next pass: Turbo Ratio +. Next: End goes to the
  // last question (PCI Express), Up skips the grayed one and lands on
  // Memory Base, which takes a typed 4 KiB-aligned value (a step of one
  // would fail its no-submit check on saving). Last: F10 and "Yes".
  std::string Keys = kDown + kEnter + kDown + kDown + kEnter;
  Keys += kDown + "+";
  Keys += kEnd + kUp + kEnter + std::string(10, '\x7f') + "90000000" + kEnter;
  Keys += kF10 + kEnter;
  ASSERT_EQ(RunForm(1, Keys), EFI_SUCCESS);

  std::vector<uint8_t> Setup = Variable(u"AdvancedSetup", kAdvancedStoreGuid);
  ASSERT_EQ(Setup.size(), sizeof(AdvancedSetup));
  EXPECT_EQ(Setup[offsetof(AdvancedSetup, PowerProfile)], 2);
  EXPECT_EQ(Setup[offsetof(AdvancedSetup, TurboRatio)], 36);
  UINT32 MemoryBase = 0;
  std::memcpy(&MemoryBase, &Setup[offsetof(AdvancedSetup, MemoryBase)], sizeof MemoryBase);
  EXPECT_EQ(MemoryBase, 0x90000000u);

  ASSERT_GE(gForms.size(), 2u);
  auto RowOf = [](const std::vector<std::u16string> &Rows, const std::u16string &Text) {
    for (size_t Row = 0; Row < Rows.size(); Row++) {
      if (Rows[Row].find(Text) != std::u16string::npos) return Row;
    }
    return Rows.size();
  };
  size_t Before = RowOf(gForms[0], u"Legacy USB Support");
  size_t After = RowOf(gForms[1], u"Legacy USB Support");
  ASSERT_LT(Before, gForms[0].size());
  ASSERT_LT(After, gForms[1].size());
  EXPECT_EQ(gPromptColours[0][Before], EFI_TEXT_ATTR(EFI_BLUE, EFI_LIGHTGRAY));
  EXPECT_EQ(gPromptColours[1][After], EFI_TEXT_ATTR(EFI_DARKGRAY, EFI_LIGHTGRAY));
  // The highlighted prompt stands out.
  size_t Ratio = RowOf(gForms[1], u"Turbo Ratio");
  EXPECT_EQ(gPromptColours[1][Ratio], EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));
  ASSERT_GE(gForms.size(), 3u);
  size_t Base = RowOf(gForms[2], u"Memory Base");
  ASSERT_LT(Base, gForms[2].size());
  EXPECT_EQ(gPromptColours[2][Base], EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));
}

TEST_F(TerminalEngine, UtilityDialogsAndPopupsOutsideSendForm) {
  EFI_GUID UtilityGuid = FB_BROWSER_UTILITY_GUID;
  FB_BROWSER_UTILITY_PROTOCOL *Utility = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&UtilityGuid, nullptr, (VOID **)&Utility), EFI_SUCCESS);
  // Right and Enter choose the second button; Enter closes the popup; a lone
  // Esc closes the last dialog without a choice.
  Pty->Type(kRight + kEnter + kEnter + "\x1b");
  CHAR16 *Buttons[] = {(CHAR16 *)u"Retry", (CHAR16 *)u"Skip", (CHAR16 *)u"Abort"};
  EXPECT_EQ(Utility->Dialog((CHAR16 *)u"Disk", (CHAR16 *)u"Read failed", nullptr, FB_DIALOG_STYLE_WARNING,
                            3, 0, Buttons),
            1u);
  CHAR16 *Lines[] = {(CHAR16 *)u"First line", (CHAR16 *)u"Second\r\nthird", nullptr};
  Utility->MessagePopup((CHAR16 *)u"Notice", FB_POPUP_STYLE_ERROR, 3, Lines);
  EXPECT_EQ(Utility->Dialog((CHAR16 *)u"Question", (CHAR16 *)u"Leave?", nullptr, FB_DIALOG_STYLE_CONFIRM, 2,
                            0, Buttons),
            0xFFFFFFFFu);

  ASSERT_EQ(gDialogs.size(), 2u);
  EXPECT_TRUE(Shows(gDialogs[0], u"Read failed"));
  EXPECT_TRUE(Shows(gDialogs[0], u"[ Retry ] [ Skip ] [ Abort ]"));
  ASSERT_EQ(gPopups.size(), 1u);
  // Each line break starts a row of its own; the hint comes from the
  // browser's strings.
  size_t Second = 0, Third = 0;
  for (size_t Row = 0; Row < gPopups[0].size(); Row++) {
    if (gPopups[0][Row].find(u"Second") != std::u16string::npos) Second = Row;
    if (gPopups[0][Row].find(u"third") != std::u16string::npos) Third = Row;
  }
  EXPECT_GT(Second, 0u);
  EXPECT_EQ(Third, Second + 1);
  EXPECT_TRUE(Shows(gPopups[0], u"Notice"));
  EXPECT_TRUE(Shows(gPopups[0], u"Press ENTER to continue"));
}

TEST_F(TerminalEngine, KeyHelpAndPromptsFollowThePlatformLanguage) {
  ASSERT_TRUE(SetLanguage("fr-FR"));
  ASSERT_EQ(RunBootForm(kF10 + kEnter), EFI_SUCCESS);
  ASSERT_FALSE(gForms.empty());
  EXPECT_TRUE(Shows(gForms[0], u"F10 Enregistrer et quitter"));
  EXPECT_TRUE(Shows(gForms[0], u"Aide sur l'\u00e9l\u00e9ment"));
  EXPECT_TRUE(Shows(gForms[0], u"D\u00e9lai de d\u00e9marrage"));
  // A string the form set has only in English is shown in English.
  EXPECT_TRUE(Shows(gForms[0], u"Quiet Boot"));
}

TEST_F(TerminalEngine, F9LoadsDefaultsAfterItsDialog) {
  // Power Profile + (Balanced -> Performance); F9 and "Yes" put its standard
  // default (Balanced) back; F10 and "Yes" save.
  const std::string F9 = "\x1b[20~";
  ASSERT_EQ(RunForm(1, kDown + "+" + F9 + kEnter + kF10 + kEnter), EFI_SUCCESS);
  std::vector<uint8_t> Setup = Variable(u"AdvancedSetup", kAdvancedStoreGuid);
  ASSERT_EQ(Setup.size(), sizeof(AdvancedSetup));
  EXPECT_EQ(Setup[offsetof(AdvancedSetup, PowerProfile)], 0);
  ASSERT_EQ(gDialogs.size(), 2u);
  EXPECT_TRUE(Shows(gDialogs[0], u"Load default configuration now?"));
  EXPECT_TRUE(Shows(gDialogs[1], u"Save configuration changes and exit now?"));
  ASSERT_GE(gForms.size(), 3u);
  EXPECT_NE(RowWith(gForms[1], u"Power Profile").find(u"[Performance]"), std::u16string::npos);
  EXPECT_NE(RowWith(gForms[2], u"Power Profile").find(u"[Balanced]"), std::u16string::npos);
}

// ---------------------------------------------------------------------------
// What the user sees between keys: the screen as each key is read.

TEST_F(TerminalEngine, RefusedValueIsShownAndNotSavedWhileRewrittenAndTakenOnesAre) {
  // Active Cores "-" (8 -> 7): its driver refuses odd counts, so the next
  // pass says so and shows 8 again; Enter closes that message. A typed 6
  // is taken. Fan Duty 57 is rounded by its driver to 60, which is no
  // refusal. F10 and "Yes" save.
  std::string Keys = kDown + kDown + kDown + "-" + kEnter;
  Keys += kEnter + kBackspace + kBackspace + "6" + kEnter;
  Keys += kDown + kEnter + kBackspace + kBackspace + "57" + kEnter + kF10 + kEnter;
  ASSERT_EQ(RunForm(1, Keys), EFI_SUCCESS);

  std::vector<uint8_t> Setup = Variable(u"AdvancedSetup", kAdvancedStoreGuid);
  ASSERT_EQ(Setup.size(), sizeof(AdvancedSetup));
  EXPECT_EQ(Setup[offsetof(AdvancedSetup, ActiveCores)], 6);
  EXPECT_EQ(Setup[offsetof(AdvancedSetup, FanDuty)], 60);
  size_t Refusals = 0;
  for (const auto &Screen : gKeyScreens) Refusals += Shows(Screen, u"refused") ? 1 : 0;
  EXPECT_EQ(Refusals, 1u);  // one key read while the message was up
  ASSERT_GE(gForms.size(), 2u);
  EXPECT_NE(RowWith(gForms[1], u"Active Cores").find(u"[8]"), std::u16string::npos)
      << Narrow(RowWith(gForms[1], u"Active Cores"));
}

TEST_F(TerminalEngine, EscOnATopLevelFormOpensTheExitMenu) {
  // The whole platform: Esc on Main goes to the Exit menu, where Enter on
  // its first choice saves and leaves after the dialog's "Yes".
  Pty->Type("\x1b" + kEnter + kEnter);
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  ASSERT_EQ(Browser->SendForm(Browser, Handles.data(), Handles.size(), nullptr, 0, nullptr, &Request), EFI_SUCCESS);
  ASSERT_GE(gForms.size(), 2u);
  EXPECT_TRUE(Shows(gForms[0], u"System Overview"));
  EXPECT_TRUE(Shows(gForms[1], u"Exit Options"));
  ASSERT_EQ(gDialogs.size(), 1u);
  EXPECT_TRUE(Shows(gDialogs[0], u"Save configuration changes and exit now?"));
}

TEST_F(TerminalEngine, TypedNumberOutOfRangeSaysTheRange) {
  // Turbo Ratio takes 10 to 60: 70 is refused with the range, 40 is taken.
  std::string Keys = kDown + kDown + kEnter + kBackspace + kBackspace + "70" + kEnter;
  Keys += kBackspace + kBackspace + "40" + kEnter + kF10 + kEnter;
  ASSERT_EQ(RunForm(1, Keys), EFI_SUCCESS);
  std::vector<uint8_t> Setup = Variable(u"AdvancedSetup", kAdvancedStoreGuid);
  ASSERT_EQ(Setup.size(), sizeof(AdvancedSetup));
  EXPECT_EQ(Setup[offsetof(AdvancedSetup, TurboRatio)], 40);
  ASSERT_FALSE(gForms.empty());
  // The editor was still up, with the refusal, when 40 was reported.
  EXPECT_TRUE(Shows(gForms[0], u"Value must be between 10 and 60"));
}

TEST_F(TerminalEngine, ReadOnlyDisabledAndUnnamedValuesAreShownForWhatTheyAre) {
  // Power Profile holds 7, which no option names; its popup then changes it
  // to Performance, under which the disable-if of C-States holds.
  AdvancedSetup Stored = {1, 7, 35, 0, 0x80000000, 8, 50, 1, 1, {}};
  EFI_GUID Guid = kAdvancedStoreGuid;
  ASSERT_EQ(gRT->SetVariable((CHAR16 *)u"AdvancedSetup", &Guid,
                             EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                                 EFI_VARIABLE_RUNTIME_ACCESS,
                             sizeof Stored, &Stored),
            EFI_SUCCESS);
  ASSERT_EQ(RunForm(1, kDown + kEnter + kDown + kEnter + kF10 + kEnter), EFI_SUCCESS);
  ASSERT_GE(gForms.size(), 2u);
  EXPECT_NE(RowWith(gForms[0], u"Power Profile").find(u"[7]"), std::u16string::npos)
      << Narrow(RowWith(gForms[0], u"Power Profile"));
  EXPECT_TRUE(Shows(gForms[0], u"C-States"));
  EXPECT_NE(RowWith(gForms[1], u"Power Profile").find(u"[Performance]"), std::u16string::npos);
  EXPECT_FALSE(Shows(gForms[1], u"C-States"));  // disabled: not there at all
}

TEST_F(TerminalEngine, ReadOnlyQuestionIsDimAndTakesNoCursor) {
  // The main form opens on System Date, below the read-only CPU
  // Temperature; Up does not reach it either.
  ASSERT_EQ(RunForm(0, kUp + "+" + kF10 + kEnter), EFI_SUCCESS);
  ASSERT_FALSE(gKeyScreens.empty());
  ASSERT_FALSE(gForms.empty());
  const auto &Rows = gForms[0];
  size_t Temperature = Rows.size(), Date = Rows.size();
  for (size_t Row = 0; Row < Rows.size(); Row++) {
    if (Rows[Row].find(u"CPU Temperature") != std::u16string::npos) Temperature = Row;
    if (Rows[Row].find(u"System Date") != std::u16string::npos) Date = Row;
  }
  ASSERT_LT(Temperature, Rows.size());
  ASSERT_LT(Date, Rows.size());
  EXPECT_EQ(gPromptColours[0][Temperature], EFI_TEXT_ATTR(EFI_DARKGRAY, EFI_LIGHTGRAY));
  EXPECT_EQ(gPromptColours[0][Date], EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));  // "+" went to the date
}

TEST_F(TerminalEngine, PasswordIsAskedTwiceAndComparedThenShownInstalled) {
  // Two different texts are refused and asked for again; the same one
  // twice is handed to the driver. F10 and "Yes".
  std::string Keys = kEnter + "secret1" + kEnter + "secret2" + kEnter;
  Keys += "abcd1" + kEnter + "abcd1" + kEnter + kF10 + kEnter;
  ASSERT_EQ(RunForm(3, Keys), EFI_SUCCESS);
  EXPECT_EQ(Variable(u"AdminPassword", corvane::samples::kSecurityStoreGuid),
            (std::vector<uint8_t>{'a', 0, 'b', 0, 'c', 0, 'd', 0, '1', 0}));
  bool Mismatch = false;
  for (const auto &Screen : gKeyScreens) Mismatch = Mismatch || Shows(Screen, u"passwords are not the same");
  EXPECT_TRUE(Mismatch);
  ASSERT_GE(gForms.size(), 2u);
  EXPECT_NE(RowWith(gForms[1], u"Administrator Password").find(u"[Installed]"), std::u16string::npos)
      << Narrow(RowWith(gForms[1], u"Administrator Password"));
}

TEST_F(TerminalEngine, F1ShowsTheItemsHelpAndTheKeysThatApply) {
  // F1 on Boot Timeout, Enter; down to Processor Settings (a reference),
  // F1 again, Enter; F10 and "Yes".
  ASSERT_EQ(RunBootForm(kF1 + kEnter + kDown + kDown + kDown + kF1 + kEnter + kF10 + kEnter), EFI_SUCCESS);
  auto ScreenWith = [](const std::u16string &Text) -> const std::vector<std::u16string> * {
    for (const auto &Screen : gKeyScreens) {
      if (Shows(Screen, Text)) return &Screen;
    }
    return nullptr;
  };
  // The popup lines line the keys up in a column of their own.
  const auto *Number = ScreenWith(u"+/-    Change Values");
  ASSERT_NE(Number, nullptr);
  EXPECT_TRUE(Shows(*Number, u"Seconds to wait for a key"));
  EXPECT_TRUE(Shows(*Number, u"F10    Save and Exit"));
  EXPECT_TRUE(Shows(*Number, u"Esc    Exit"));
  const auto *Reference = ScreenWith(u"Enter  Select \u25BA Sub-Menu");
  ASSERT_NE(Reference, nullptr);
  EXPECT_TRUE(Shows(*Reference, u"Opens the Advanced settings"));
  EXPECT_FALSE(Shows(*Reference, u"Change Values"));  // neither in the popup nor in the key help
}

// Screen columns of a row's text up to At: wide characters take two.
size_t ColumnOf(const std::u16string &Row, size_t At) {
  size_t Column = 0;
  for (size_t Index = 0; Index < At && Index < Row.size(); Index++) {
    char16_t C = Row[Index];
    bool Wide = (C >= 0x1100 && C <= 0x115F) || (C >= 0x2E80 && C <= 0xA4CF) || (C >= 0xAC00 && C <= 0xD7A3) ||
                (C >= 0xF900 && C <= 0xFAFF) || (C >= 0xFF00 && C <= 0xFF60) || (C >= 0xFFE0 && C <= 0xFFE6);
    Column += Wide ? 2 : 1;
  }
  return Column;
}

TEST_F(TerminalEngine, JapaneseTextTakesTwoColumnsAndKeepsTheLayout) {
  ASSERT_TRUE(SetLanguage("ja-JP"));
  ASSERT_EQ(RunBootForm(kF10 + kEnter), EFI_SUCCESS);
  ASSERT_FALSE(gForms.empty());
  const auto &Form = gForms[0];
  EXPECT_TRUE(Shows(Form, u"F10 \u4FDD\u5B58\u3057\u3066\u7D42\u4E86"));  // "Save and Exit"
  // The help panel's heading is Japanese; its rule stays in the column it
  // has in every other row.
  std::u16string Heading = RowWith(Form, u"\u9805\u76EE\u306E\u30D8\u30EB\u30D7");
  ASSERT_FALSE(Heading.empty());
  std::u16string Plain = RowWith(Form, u"Quiet Boot");
  ASSERT_NE(Plain.find(u'\u2502'), std::u16string::npos);
  EXPECT_EQ(ColumnOf(Heading, Heading.find(u'\u2502')), ColumnOf(Plain, Plain.find(u'\u2502')));
  EXPECT_EQ(ColumnOf(Heading, Heading.size()), 100u);  // the row is as wide as the terminal
  // The dialog's frame is straight around its Japanese text and buttons.
  ASSERT_EQ(gDialogs.size(), 1u);
  const auto &Dialog = gDialogs[0];
  EXPECT_TRUE(Shows(Dialog, u"[ \u306F\u3044 ]"));
  std::u16string Top = RowWith(Dialog, u"\u2510"), Message = RowWith(Dialog, u"\u8A2D\u5B9A");
  ASSERT_FALSE(Top.empty());
  ASSERT_FALSE(Message.empty());
  size_t Right = ColumnOf(Top, Top.find(u'\u2510'));
  EXPECT_EQ(ColumnOf(Message, Message.rfind(u'\u2502')), Right) << Narrow(Message);
}

TEST_F(TerminalEngine, StringMarkersSetTheWidthAndAreNotShown) {
  EFI_GUID UtilityGuid = FB_BROWSER_UTILITY_GUID;
  FB_BROWSER_UTILITY_PROTOCOL *Utility = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&UtilityGuid, nullptr, (VOID **)&Utility), EFI_SUCCESS);
  Pty->Type(kEnter);
  CHAR16 *Lines[] = {(CHAR16 *)u"\uFFF1AB\uFFF0CD"};
  Utility->MessagePopup((CHAR16 *)u"Notice", FB_POPUP_STYLE_ERROR, 1, Lines);
  ASSERT_EQ(gPopups.size(), 1u);
  // After the wide marker the letters take their full-width forms.
  EXPECT_TRUE(Shows(gPopups[0], u"\uFF21\uFF22CD"));
  for (const auto &Row : gPopups[0]) {
    EXPECT_EQ(Row.find_first_of(u"\uFFF0\uFFF1"), std::u16string::npos);
  }
}

// Ten rows leave four for the statements: the boot form scrolls.
class SmallTerminal : public TerminalEngine {
 protected:
  SmallTerminal() { PtyRows = 10; }
};

TEST_F(SmallTerminal, HighlightScrollsIntoView) {
  // Down three times reaches Processor Settings below the four rows of the
  // boot order, and Enter follows it into the Advanced form set; there F10
  // and "Yes" end the browser.
  ASSERT_EQ(RunBootForm(kDown + kDown + kDown + kEnter + kF10 + kEnter), EFI_SUCCESS);
  ASSERT_FALSE(gForms.empty());
  const auto &Rows = gForms[0];
  ASSERT_EQ(Rows.size(), 10u);
  EXPECT_TRUE(Shows(Rows, u"Processor Settings"));
  EXPECT_FALSE(Shows(Rows, u"Boot Timeout"));      // scrolled away
  EXPECT_NE(Rows[3].find(u"\u2191"), std::u16string::npos) << Narrow(Rows[3]);  // more above
  EXPECT_EQ(gPromptColours[0][3], EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));  // highlighted
  EXPECT_EQ(gForms.size(), 2u);  // the reference was followed: a form of its own
  EXPECT_TRUE(Shows(Rows, u"F10 Save and Exit"));  // the key help keeps its rows
}

// The text between the popup frame's sides on the row that shows Text.
std::u16string PopupSegment(const std::vector<std::u16string> &Rows, const std::u16string &Text) {
  for (const auto &Row : Rows) {
    size_t At = Row.find(Text);
    if (At == std::u16string::npos) continue;
    size_t Left = Row.rfind(u'\u2502', At);
    size_t Right = Row.find(u'\u2502', At);
    if (Left == std::u16string::npos || Right == std::u16string::npos) return {};
    return Row.substr(Left + 1, Right - Left - 1);
  }
  return {};
}

TEST_F(SmallTerminal, ListPopupMarksWhatLiesAboveAndBelow) {
  // Ten rows leave two for the boot order's popup of four devices. Enter
  // opens it on the first device; three Downs reach the last; Esc closes
  // it; F10 and "Yes".
  ASSERT_EQ(RunBootForm(kDown + kDown + kEnter + kDown + kDown + kDown + "\x1b" + kF10 + kEnter), EFI_SUCCESS);
  // Reads: Down, Down, Enter on the form, then the popup's first key.
  ASSERT_GE(gKeyScreens.size(), 7u);
  const auto &Opened = gKeyScreens[3];
  EXPECT_EQ(PopupSegment(Opened, u"Hard Disk").find_first_of(u"\u2191\u2193"), std::u16string::npos)
      << Narrow(PopupSegment(Opened, u"Hard Disk"));
  EXPECT_NE(PopupSegment(Opened, u"USB Drive").find(u"\u2193"), std::u16string::npos)
      << Narrow(PopupSegment(Opened, u"USB Drive"));
  const auto &AtEnd = gKeyScreens[6];  // as Esc is read
  EXPECT_NE(PopupSegment(AtEnd, u"Network").find(u"\u2191"), std::u16string::npos)
      << Narrow(PopupSegment(AtEnd, u"Network"));
  EXPECT_EQ(PopupSegment(AtEnd, u"Optical Drive").find_first_of(u"\u2191\u2193"), std::u16string::npos);
}

TEST_F(SmallTerminal, RowsBelowTheLastChoiceComeIntoViewAndTheMarkGoes) {
  // Two action questions, then six texts: the four rows of the body hold
  // only part of them. Down past the last question scrolls the texts in;
  // once the last one shows, no mark says there is more.
  hii::StringTable S({"en-US"});
  hii::IfrBuilder I;
  const EFI_GUID Guid = {0x3E5B9D20, 0x7C41, 0x4A0E, {0x91, 0x2D, 0x6F, 0x08, 0xB3, 0x5C, 0xE4, 0x17}};
  I.FormSet(Guid, S.Add("Notes"), S.Add("Notes"), {EFI_HII_PLATFORM_SETUP_FORMSET_GUID}).Form(1, S.Add("Notes"));
  I.Action1({.Prompt = S.Add("First"), .Help = S.Add("One"), .QuestionId = 1});
  I.Action1({.Prompt = S.Add("Second"), .Help = S.Add("Two"), .QuestionId = 2});
  for (int N = 1; N <= 6; N++) I.Text(S.Add(("Note " + std::to_string(N)).c_str()));
  I.End().End();
  hii::Bytes List = hii::PackageListBuilder(Guid).Forms(I).Strings(S.Packages()).Build();
  corvane::samples::VariableConfigDriver Driver(Guid);
  ASSERT_EQ(Driver.Start((const EFI_HII_PACKAGE_LIST_HEADER *)List.data()), EFI_SUCCESS);
  EFI_HII_HANDLE Handle = Driver.HiiHandle();
  std::string Keys;
  for (int N = 0; N < 8; N++) Keys += kDown;
  Pty->Type(Keys + kF10 + kEnter);
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  ASSERT_EQ(Browser->SendForm(Browser, &Handle, 1, nullptr, 0, nullptr, &Request), EFI_SUCCESS);
  Driver.Stop();
  auto Marks = [](const std::vector<std::u16string> &Rows, char16_t Mark) {
    for (size_t Row = 3; Row + 3 < Rows.size(); Row++) {
      if (Rows[Row].find(Mark) != std::u16string::npos) return true;
    }
    return false;
  };
  ASSERT_GE(gKeyScreens.size(), 9u);
  EXPECT_TRUE(Marks(gKeyScreens[0], u'\u2193'));  // at the start: more below
  const auto &AtEnd = gKeyScreens[8];             // as F10 is read
  EXPECT_TRUE(Shows(AtEnd, u"Note 6"));
  EXPECT_FALSE(Marks(AtEnd, u'\u2193'));
  EXPECT_TRUE(Marks(AtEnd, u'\u2191'));
}

TEST_F(SmallTerminal, LastItemShownLeavesNoMarkBelow) {
  // End on the advanced form goes to its last question, the reference to
  // PCI Express: more lies above, nothing below.
  ASSERT_EQ(RunForm(1, kEnd + kF10 + kEnter), EFI_SUCCESS);
  ASSERT_GE(gKeyScreens.size(), 2u);
  const auto &Rows = gKeyScreens[1];  // as F10 is read
  ASSERT_TRUE(Shows(Rows, u"PCI Express"));
  // The statements' rows, between the title's line and the key help's.
  bool Up = false, Down = false;
  for (size_t Row = 3; Row + 3 < Rows.size(); Row++) {
    Up = Up || Rows[Row].find(u"\u2191") != std::u16string::npos;
    Down = Down || Rows[Row].find(u"\u2193") != std::u16string::npos;
  }
  EXPECT_TRUE(Up);
  EXPECT_FALSE(Down);
}

TEST_F(TerminalEngine, ResizeWhilePopupIsOpenRedrawsAtOnce) {
  // Enter opens Boot Timeout's editor on 100 x 30; then the terminal
  // becomes 60 x 20 and the rest of the keys come.
  gOnKey = [this](size_t Index) {
    if (Index != 0) return;
    struct winsize Size = {};
    Size.ws_col = 60;
    Size.ws_row = 20;
    ioctl(Pty->SlaveFd(), TIOCSWINSZ, &Size);
    raise(SIGWINCH);
    Pty->Type(kBackspace + "7" + kEnter + kF10 + kEnter);
  };
  ASSERT_EQ(RunBootForm(kEnter), EFI_SUCCESS);
  EXPECT_EQ(Variable(u"BootTimeout"), (std::vector<uint8_t>{7, 0}));
  // The popup's second key comes after the redraw: the form fills the new
  // size and the popup stands in the middle of it.
  ASSERT_GE(gKeyScreens.size(), 3u);
  const auto &Redrawn = gKeyScreens[2];
  ASSERT_EQ(Redrawn.size(), 20u);
  EXPECT_NE(Redrawn[19].find(u"F10 Save and Exit"), std::u16string::npos) << Narrow(Redrawn[19]);
  size_t Corner = std::u16string::npos;
  for (const auto &Row : Redrawn) {
    if (Row.find(u'\u250C') != std::u16string::npos) Corner = Row.find(u'\u250C');
  }
  ASSERT_NE(Corner, std::u16string::npos);
  EXPECT_LT(Corner, 30u);  // centred in 60 columns, not in 100
}

// Forty columns leave no help panel and prompts of 18 columns.
class NarrowTerminal : public TerminalEngine {
 protected:
  NarrowTerminal() { PtyColumns = 40; }
};

TEST_F(NarrowTerminal, LongPromptsWrapOntoTheNextRows) {
  ASSERT_EQ(RunForm(3, kF10 + kEnter), EFI_SUCCESS);
  ASSERT_FALSE(gForms.empty());
  const auto &Rows = gForms[0];
  size_t First = Rows.size();
  for (size_t Row = 0; Row < Rows.size(); Row++) {
    if (Rows[Row].find(u" Administrator ") == 0) First = Row;
  }
  ASSERT_LT(First + 2, Rows.size()) << "no row starts with the password's prompt";
  EXPECT_EQ(Rows[First + 1].find(u" Password"), 0u) << Narrow(Rows[First + 1]);
  EXPECT_NE(Rows[First + 2].find(u"Secure Boot"), std::u16string::npos) << Narrow(Rows[First + 2]);
}

}  // namespace
