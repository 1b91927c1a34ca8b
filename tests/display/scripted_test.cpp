// The scripted display engine against a hand-built form and a recording core
// service: what it shows, which user actions it reports, and how a script
// fails.
#include <gtest/gtest.h>

#include <sstream>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/scripted.h"
#include "display/text.h"
#include "formset/model.h"
#include "platform/ifr.h"

using corvane::display::ParseScript;
using corvane::display::ScriptCommand;
using corvane::display::ScriptedEngine;

namespace {

// One user action as the engine reported it, with copies of what it pointed at.
struct Reported {
  // The code decides which of the other fields hold something; those that do not belong to it keep
  // their empty values.
  UINT32 Code;
  FB_STATEMENT *Statement = nullptr;
  EFI_KEY_DATA Key{};
  EFI_HII_REF Ref{};
  UINT32 MenuIndex = 0;
  FB_VALUE EditValue{};
  // The whole edit buffer at the time of the report, unused tail included. It stays empty for
  // questions that have no edit buffer.
  std::vector<uint8_t> EditBuffer;
};

struct Fixture;
// The core service callbacks are plain functions without a context argument, so they find their
// fixture here. The constructor sets it, which means the fixture built last gets the calls; tests
// keep one alive at a time.
Fixture *gFixture = nullptr;

// These handles are made-up numbers that are compared and not dereferenced here. They tell the
// string reader whose strings are asked for: the form set's or the browser's own.
EFI_HII_HANDLE const kHandle = (EFI_HII_HANDLE)0x1000;
EFI_HII_HANDLE const kBrowserHandle = (EFI_HII_HANDLE)0x2000;

// A form set of one form with a statement of each kind, over pool-free
// records (the engine only reads them).
struct Fixture {
  FB_FORM_SET FormSet{};
  FB_FORM Form{};
  // Records are held by pointer because list links and the tests keep their addresses; growing the
  // vector moves the pointers but not the records.
  std::vector<std::unique_ptr<FB_STATEMENT>> Statements;
  std::vector<std::unique_ptr<FB_OPTION>> Options;
  std::vector<std::unique_ptr<FB_EXPRESSION>> Expressions;
  // Storage behind the EditBuffer pointers, which must live as long as the statements that use it.
  std::vector<std::unique_ptr<std::vector<uint8_t>>> Buffers;
  std::map<EFI_STRING_ID, std::u16string> Strings;
  std::vector<Reported> Actions;
  FB_MENU_ENTRY Menus[2]{};
  // What DispatchUserAction answers, and an optional dialog it raises.
  EFI_STATUS Answer = EFI_SUCCESS;
  // Runs inside the report, after the action is recorded, so it can look at Actions and call back
  // into the engine.
  std::function<void()> DuringDispatch;
  std::ostream *Stream = nullptr;  // where the transcript goes, if not kept
  FB_DISPLAY_ENGINE_PROTOCOL *Engine = nullptr;
  FB_CORE_SERVICE_PROTOCOL Core{};
  // Identifiers only go up, so the same text added twice gets two of them.
  EFI_STRING_ID NextString = 100;

  Fixture() {
    gFixture = this;
    FormSet.HiiHandle = kHandle;
    FormSet.FormSetTitle = Str(u"Main");
    Form.FormSet = &FormSet;
    Form.FormId = 1;
    Form.FormTitle = Str(u"Overview");
    ListAppend(&FormSet.FormList, &Form.FormLink);
    // The first entry has the form set and is shown by its title. The second has no form set and a
    // handle for which the reader returns no text, so the transcript names it by position: "[Main]
    // (menu 1)".
    Menus[0].HiiHandle = kHandle;
    Menus[0].FormSet = &FormSet;
    Menus[1].HiiHandle = (EFI_HII_HANDLE)0x3000;
    Core.Size = sizeof Core;
    Core.DispatchUserAction = Dispatch;
    Core.GetMenuList = MenuList;
    Core.GetCurrentSelection = Selection;
    Core.GetHotKeys = HotKeys;
  }

  EFI_STRING_ID Str(const std::u16string &Text) {
    Strings[NextString] = Text;
    return NextString++;
  }

  // Adds a zeroed statement at the end of the form, so the order of calls is the order on screen.
  // The fixture keeps ownership of the returned pointer. The default question ID of 0 serves
  // statements that ask nothing.
  FB_STATEMENT *Add(uint8_t OpCode, const std::u16string &Prompt, UINT16 QuestionId = 0) {
    auto S = std::make_unique<FB_STATEMENT>();
    std::memset(S.get(), 0, sizeof *S);
    S->OpCode = OpCode;
    S->Prompt = Str(Prompt);
    S->QuestionId = QuestionId;
    ListAppend(&Form.StatementList, &S->StatementLink);
    Statements.push_back(std::move(S));
    return Statements.back().get();
  }

  // The eight bytes of Value go in low byte first, so a one-byte option of 2 has 2 in its first
  // byte and zeros after it. The type passed here has to agree with the question's own, or the two
  // values would not compare as the same kind.
  void Option(FB_STATEMENT *S, const std::u16string &Text, uint8_t Type, uint64_t Value) {
    auto O = std::make_unique<FB_OPTION>();
    std::memset(O.get(), 0, sizeof *O);
    O->Option = Str(Text);
    FB_VALUE V{};
    V.Type = Type;
    std::memcpy(V.Value.Bytes, &Value, 8);
    std::memcpy((uint8_t *)O.get() + offsetof(FB_OPTION, Value), &V, sizeof V);
    ListAppend(&S->OptionList, &O->OptionLink);
    Options.push_back(std::move(O));
  }

  // Builds a condition that holds nothing but its finished result. There are no opcodes to
  // evaluate, so a test picks a statement's state simply by passing true or false.
  FB_EXPRESSION *Condition(bool Holds) {
    auto E = std::make_unique<FB_EXPRESSION>();
    std::memset(E.get(), 0, sizeof *E);
    FB_VALUE V{};
    V.Type = EFI_IFR_TYPE_BOOLEAN;
    V.Value.b = Holds ? 1 : 0;
    std::memcpy((uint8_t *)E.get() + offsetof(FB_EXPRESSION, Result), &V, sizeof V);
    Expressions.push_back(std::move(E));
    return Expressions.back().get();
  }

  // Size is in bytes, not characters. The zero fill ends any shorter string copied in later.
  void Buffer(FB_STATEMENT *S, size_t Size) {
    Buffers.push_back(std::make_unique<std::vector<uint8_t>>(Size, 0));
    S->EditBuffer = Buffers.back()->data();
    S->ValueBufferSize = (UINT32)Size;
  }

  // Writes the value straight after the one-byte type. All eight bytes are written whatever the
  // type, so Value must already be cut to the type's width: -3 in one byte is passed as 0xFD.
  static void SetNumber(FB_STATEMENT *S, uint8_t Type, uint64_t Value) {
    S->EditValue.Type = Type;
    std::memcpy((uint8_t *)&S->EditValue + 1, &Value, 8);
  }

  // Stands in for the browser: it copies what the arguments point at, records the action, lets the
  // test's hook run and then returns the answer the test chose. Copies are needed because the
  // tests look at the actions after the call has returned.
  static EFI_STATUS EFIAPI Dispatch(FB_DISPLAY_ENGINE_PROTOCOL *Engine, UINT32 Code,
                                    UINT16 Revision, VOID *Arguments) {
    Fixture *F = gFixture;
    // This holds only because Run stores the protocol pointer before it sends the first command.
    EXPECT_EQ(Engine, F->Engine);
    EXPECT_EQ(Revision, 1);
    Reported R{};
    R.Code = Code;
    switch (Code) {
      case FB_USER_HOT_KEY: {
        auto *A = (FB_HOT_KEY_ARGS *)Arguments;
        R.Key = *A->Key;
        R.Statement = A->Statement;
        break;
      }
      case FB_USER_GOTO_FORM:
      case FB_USER_GOTO_FORM_SET:
      case FB_USER_GOTO_DEVICE:
        // The three goto codes share one argument record; a code that does not use a field leaves
        // it zero, which the navigation test checks.
        std::memcpy(&R.Ref, Arguments, sizeof R.Ref);
        break;
      case FB_USER_SELECT_MENU:
        R.MenuIndex = ((FB_MENU_ARGS *)Arguments)->Index;
        break;
      case FB_USER_SELECT_STATEMENT:
        // The requested action is filled in here even when the answer is an error, so the engine
        // has to go by the returned status.
        R.Statement = ((FB_STATEMENT_ARGS *)Arguments)->Statement;
        ((FB_STATEMENT_ARGS *)Arguments)->ResultAction = FB_SEL_GOTO;
        break;
      case FB_USER_VALUE_CHANGED: {
        auto *A = (FB_VALUE_ARGS *)Arguments;
        EXPECT_EQ(A->Form, &F->Form);
        R.Statement = A->Statement;
        R.EditValue = A->Statement->EditValue;
        // Only strings, passwords and ordered lists have an edit buffer in these forms; the other
        // questions are reported through EditValue alone.
        if (A->Statement->EditBuffer != nullptr) {
          R.EditBuffer.assign(A->Statement->EditBuffer,
                              A->Statement->EditBuffer + A->Statement->ValueBufferSize);
        }
        // A refresh is asked for only when the change was accepted.
        A->ResultAction = F->Answer == EFI_SUCCESS ? FB_SEL_REFRESH : 0;
        break;
      }
    }
    // Recording comes before the hook, so a hook that tests for one recorded action acts on the
    // first report and not on later ones.
    F->Actions.push_back(R);
    if (F->DuringDispatch) F->DuringDispatch();
    return F->Answer;
  }
  static EFI_STATUS EFIAPI MenuList(UINT32 *Count, FB_MENU_ENTRY **Menus) {
    *Count = 2;
    *Menus = gFixture->Menus;
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI Selection(FB_FORM_SET **FormSet, FB_FORM **Form) {
    *FormSet = &gFixture->FormSet;
    *Form = &gFixture->Form;
    return EFI_SUCCESS;
  }
  // No hot keys are registered, but the browser's handle is still given, since the engine takes
  // the names in its key line from that handle's strings.
  static EFI_STATUS EFIAPI HotKeys(EFI_HII_HANDLE *Handle, UINT32 *Count, FB_HOT_KEY **Keys) {
    *Handle = kBrowserHandle;
    *Count = 0;
    *Keys = nullptr;
    return EFI_SUCCESS;
  }

  // Runs Script through one Command code 1 (several when the script spans
  // several form passes) and returns the engine for inspection.
  std::unique_ptr<ScriptedEngine> Run(const std::string &Script, int Passes = 1,
                                      EFI_STATUS *Last = nullptr) {
    // Parses the script, connects the engine to this fixture, opens the display and shows the form
    // once per pass. A parse error fails the test without stopping it.
    std::vector<ScriptCommand> Commands;
    std::string Error;
    EXPECT_TRUE(ParseScript(Script, "t.script", &Commands, &Error)) << Error;
    auto E = std::make_unique<ScriptedEngine>(Commands, "t.script");
    // The reader refers to this fixture, so the fixture must outlive the engine. Tests declare it
    // first for that reason.
    E->SetStringReader([this](EFI_HII_HANDLE Handle, EFI_STRING_ID Id) -> std::u16string {
      // The browser has just two strings here, 20 and 21. The other key names come back empty,
      // which is why the expected key line has five bare "=" before "F10=Save and Exit".
      if (Handle == kBrowserHandle) return Id == 20 ? u"F10" : Id == 21 ? u"Save and Exit" : u"";
      auto It = Strings.find(Id);
      return Handle == kHandle && It != Strings.end() ? It->second : u"";
    });
    // The stream has to be in place before the first command, or the start of the transcript would
    // not go to it.
    if (Stream != nullptr) E->SetTranscriptStream(Stream);
    // Set before any command is sent, because Dispatch compares against it and the dialog hooks
    // call through it.
    Engine = E->Protocol();
    EXPECT_EQ(Engine->Command(&Core, FB_DISPLAY_OPEN, 1, nullptr), EFI_SUCCESS);
    for (int I = 0; I < Passes; ++I) {
      // One pass ends when a report is accepted or the script fails, so a script with two accepted
      // reports needs two passes.
      EFI_STATUS Status = Engine->Command(&Core, FB_DISPLAY_SHOW_FORM, 1, nullptr);
      // Each pass overwrites the status, leaving that of the final one.
      if (Last != nullptr) *Last = Status;
    }
    return E;
  }
};

// Every kind of statement on one form, with conditions.
struct AllKinds : Fixture {
  // These are kept as members so that a test table can name a question with a pointer to member
  // before any form exists.
  FB_STATEMENT *Number, *Hex, *Signed, *Box, *Choice, *Name, *Secret, *Day, *Clock, *Order,
      *Hidden, *Gray, *Off, *Link, *Act, *Info;
  AllKinds() {
    Add(EFI_IFR_SUBTITLE_OP, u"Settings");
    Info = Add(EFI_IFR_TEXT_OP, u"Firmware");
    Info->TextTwo = Str(u"1.2.3");
    Number = Add(EFI_IFR_NUMERIC_OP, u"Timeout", 1);
    // The size flag has to match the type given to SetNumber: two bytes with a 16-bit value, and
    // so on for the other numbers.
    Number->Flags = EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC;
    Number->MinValue = 1;
    Number->MaxValue = 300;
    SetNumber(Number, EFI_IFR_TYPE_NUM_SIZE_16, 5);
    Hex = Add(EFI_IFR_NUMERIC_OP, u"Base", 2);
    Hex->Flags = EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_HEX;
    Hex->MaxValue = 0xFFFFFFFF;
    SetNumber(Hex, EFI_IFR_TYPE_NUM_SIZE_32, 0xFE00);
    Signed = Add(EFI_IFR_NUMERIC_OP, u"Offset", 3);
    Signed->Flags = EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_INT_DEC;
    // Limits of signed questions are stored as bit patterns of the question's width: 256 - 10 =
    // 246, or 0xF6. Read as unsigned, this minimum would lie above the maximum of 10.
    Signed->MinValue = 0xF6;  // -10
    Signed->MaxValue = 10;
    SetNumber(Signed, EFI_IFR_TYPE_NUM_SIZE_8, 0xFD);
    Box = Add(EFI_IFR_CHECKBOX_OP, u"Turbo", 4);
    SetNumber(Box, EFI_IFR_TYPE_BOOLEAN, 1);
    Choice = Add(EFI_IFR_ONE_OF_OP, u"Mode", 5);
    Option(Choice, u"Fast", EFI_IFR_TYPE_NUM_SIZE_8, 0);
    Option(Choice, u"Safe", EFI_IFR_TYPE_NUM_SIZE_8, 1);
    SetNumber(Choice, EFI_IFR_TYPE_NUM_SIZE_8, 1);
    Name = Add(EFI_IFR_STRING_OP, u"Asset Tag", 6);
    Name->MinValue = 1;
    Name->MaxValue = 8;
    // Eight characters and a terminator of two bytes each: (8 + 1) * 2 = 18.
    Buffer(Name, 18);
    // Copies the four characters without a terminator; the zero fill supplies it.
    std::memcpy(Name->EditBuffer, u"AB-1", 8);
    Secret = Add(EFI_IFR_PASSWORD_OP, u"Password", 7);
    Secret->MinValue = 2;
    Secret->MaxValue = 6;
    // Six characters and a terminator: (6 + 1) * 2 = 14. The transcript shows the stored "pw" as
    // two stars and not as text.
    Buffer(Secret, 14);
    std::memcpy(Secret->EditBuffer, u"pw", 4);
    Day = Add(EFI_IFR_DATE_OP, u"Date", 8);
    EFI_HII_DATE D = {2026, 1, 2};
    Day->EditValue.Type = EFI_IFR_TYPE_DATE;
    std::memcpy((uint8_t *)&Day->EditValue + 1, &D, sizeof D);
    Clock = Add(EFI_IFR_TIME_OP, u"Time", 9);
    EFI_HII_TIME T = {7, 8, 9};
    Clock->EditValue.Type = EFI_IFR_TYPE_TIME;
    std::memcpy((uint8_t *)&Clock->EditValue + 1, &T, sizeof T);
    Order = Add(EFI_IFR_ORDERED_LIST_OP, u"Boot Order", 10);
    Order->MaxContainers = 3;
    Order->ElementType = EFI_IFR_TYPE_NUM_SIZE_8;
    Option(Order, u"Disk", EFI_IFR_TYPE_NUM_SIZE_8, 1);
    Option(Order, u"Net", EFI_IFR_TYPE_NUM_SIZE_8, 2);
    Option(Order, u"USB", EFI_IFR_TYPE_NUM_SIZE_8, 3);
    Buffer(Order, 3);
    // The list holds option values in order: 2 is "Net" and 1 is "Disk". The third byte stays 0,
    // which is no option's value, so the list shows as "Net / Disk" and "USB" is left out.
    Order->EditBuffer[0] = 2;
    Order->EditBuffer[1] = 1;
    Hidden = Add(EFI_IFR_CHECKBOX_OP, u"Secret Knob", 11);
    // Suppressed, so it must not appear in the transcript at all; a grayed or disabled statement
    // is still shown, with its state behind it.
    Hidden->SuppressExpr = Condition(true);
    Gray = Add(EFI_IFR_CHECKBOX_OP, u"Legacy", 12);
    Gray->GrayOutExpr = Condition(true);
    Off = Add(EFI_IFR_NUMERIC_OP, u"Ratio", 13);
    // Disabled and read-only together, to show that both states are listed on one line.
    Off->DisableExpr = Condition(true);
    Off->HeaderFlags = EFI_IFR_FLAG_READ_ONLY;
    Off->Flags = EFI_IFR_NUMERIC_SIZE_1;
    Off->MaxValue = 255;
    SetNumber(Off, EFI_IFR_TYPE_NUM_SIZE_8, 40);
    Link = Add(EFI_IFR_REF_OP, u"Advanced", 14);
    Act = Add(EFI_IFR_ACTION_OP, u"Apply", 15);
  }
};

// Compares the whole transcript, so a change in spacing, order or wording fails here. The
// highlight starts on "Timeout" because the subtitle and the text above it cannot be selected, and
// commands are echoed after the screen they act on.
TEST(ScriptedEngine, RendersEveryKindWithStatesAndHighlight) {
  AllKinds F;
  auto E = F.Run("expect \"Timeout\" is highlighted\nkey F10\n");
  const std::string Expected =
      "=== screen 1 ===\n"
      "menu: [Main] (menu 1)\n"
      "form: Main / Overview\n"
      "  Settings\n"
      "  Firmware                      1.2.3\n"
      "> Timeout                       <5>\n"
      "  Base                          <0xFE00>\n"
      "  Offset                        <-3>\n"
      "  Turbo                         [X]\n"
      "  Mode                          <Safe>\n"
      "  Asset Tag                     <AB-1>\n"
      "  Password                      <**>\n"
      "  Date                          <2026/01/02>\n"
      "  Time                          <07:08:09>\n"
      "  Boot Order                    <Net / Disk>\n"
      "  Legacy                        [ ]  (grayed)\n"
      "  Ratio                         <40>  (disabled readonly)\n"
      "  Advanced                      >>\n"
      "  Apply\n"
      "keys: = = = = = F10=Save and Exit\n"
      "> expect \"Timeout\" is highlighted\n"
      "> key F10\n";
  EXPECT_EQ(E->Transcript(), Expected);
  EXPECT_FALSE(E->Failed()) << E->Failure();
  ASSERT_EQ(F.Actions.size(), 1u);
  EXPECT_EQ(F.Actions[0].Code, (UINT32)FB_USER_HOT_KEY);
  EXPECT_EQ(F.Actions[0].Key.Key.ScanCode, SCAN_F10);
  // A hot key report names the highlighted statement, here the one highlighted from the start.
  EXPECT_EQ(F.Actions[0].Statement, F.Number);
}

TEST(ScriptedEngine, HighlightRequestedByTheBrowserWins) {
  AllKinds F;
  // 5 is the question ID of "Mode", which would not be highlighted by default.
  UINT16 Id = 5;
  std::vector<ScriptCommand> Commands;
  std::string Error;
  ASSERT_TRUE(ParseScript("expect \"Mode\" is highlighted\nfocus \"Turbo\"\nkey Enter\n", "t",
                          &Commands, &Error));
  // The engine is set up by hand because Run shows the form at once and leaves no room for a
  // highlight request before it.
  ScriptedEngine E(Commands, "t");
  E.SetStringReader([&](EFI_HII_HANDLE, EFI_STRING_ID Id) { return F.Strings[Id]; });
  F.Engine = E.Protocol();
  ASSERT_EQ(F.Engine->Command(&F.Core, FB_DISPLAY_HIGHLIGHT, 1, &Id), EFI_SUCCESS);
  ASSERT_EQ(F.Engine->Command(&F.Core, FB_DISPLAY_SHOW_FORM, 1, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(E.Failed()) << E.Failure();
  ASSERT_EQ(F.Actions.size(), 1u);
  // The script first finds the requested highlight on "Mode", then moves it; the key is reported
  // for "Turbo", where the focus ended.
  EXPECT_EQ(F.Actions[0].Statement, F.Box);
  EXPECT_EQ(F.Actions[0].Key.Key.UnicodeChar, CHAR_CARRIAGE_RETURN);
}

// Typed values of every kind: what lands in the working copy, or that the
// engine keeps a value the question cannot take to itself.
TEST(ScriptedEngine, TypedValuesOfEveryKind) {
  struct Case {
    const char *Line;
    // A member pointer, since each case builds its own form and the statement's address is not
    // known yet.
    FB_STATEMENT *AllKinds::*Question;
    bool Reported;
    uint8_t Type;
    // The bytes are read as one number, low byte first. For 2024-02-29 that is the year 0x07E8,
    // then month 0x02, then day 0x1D, giving 0x1D0207E8; 23:59:58 gives 0x3A3B17 in the same way.
    uint64_t Value;             // first eight value bytes
    std::vector<uint8_t> Buffer;  // string, password and list questions
  };
  // Values sit on both sides of each limit: 300 is taken and 301 is not, -10 is taken and -11 is
  // not. "Zé" is shorter than the stored "AB-1", so the expected zeros also prove that no old
  // characters remain. A leap day is taken only in a leap year.
  const std::vector<Case> Cases = {
      {"set \"Timeout\" 300", &AllKinds::Number, true, EFI_IFR_TYPE_NUM_SIZE_16, 300, {}},
      {"set \"Timeout\" 301", &AllKinds::Number, false, 0, 0, {}},
      {"set \"Timeout\" 0", &AllKinds::Number, false, 0, 0, {}},
      {"set \"Base\" 0xDEADBEEF", &AllKinds::Hex, true, EFI_IFR_TYPE_NUM_SIZE_32, 0xDEADBEEF, {}},
      {"set \"Offset\" -10", &AllKinds::Signed, true, EFI_IFR_TYPE_NUM_SIZE_8, 0xF6, {}},
      {"set \"Offset\" -11", &AllKinds::Signed, false, 0, 0, {}},
      {"set \"Offset\" 11", &AllKinds::Signed, false, 0, 0, {}},
      {"set \"Turbo\" off", &AllKinds::Box, true, EFI_IFR_TYPE_BOOLEAN, 0, {}},
      {"set \"Mode\" \"Fast\"", &AllKinds::Choice, true, EFI_IFR_TYPE_NUM_SIZE_8, 0, {}},
      {"set \"Asset Tag\" \"Zé\"", &AllKinds::Name, true, 0, 0,
       {'Z', 0, 0xE9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"set \"Asset Tag\" \"123456789\"", &AllKinds::Name, false, 0, 0, {}},
      {"set \"Asset Tag\" \"\"", &AllKinds::Name, false, 0, 0, {}},
      {"set \"Password\" abc", &AllKinds::Secret, true, 0, 0,
       {'a', 0, 'b', 0, 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"set \"Password\" a", &AllKinds::Secret, false, 0, 0, {}},
      {"set \"Date\" 2024-02-29", &AllKinds::Day, true, EFI_IFR_TYPE_DATE, 0x1D0207E8, {}},
      {"set \"Date\" 2025-02-29", &AllKinds::Day, false, 0, 0, {}},
      {"set \"Time\" 23:59:58", &AllKinds::Clock, true, EFI_IFR_TYPE_TIME, 0x3A3B17, {}},
      {"set \"Time\" 24:00:00", &AllKinds::Clock, false, 0, 0, {}},
      {"set \"Boot Order\" USB Disk Net", &AllKinds::Order, true, 0, 0, {3, 1, 2}},
      {"set \"Boot Order\" USB Disk Net Net", &AllKinds::Order, false, 0, 0, {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Line);
    AllKinds F;
    // An accepted value ends the pass, so the F10 line is not reached and one action is expected.
    // After a refused value it must not be reached either, because the script has failed by then.
    auto E = F.Run(std::string(C.Line) + "\nkey F10\n");
    if (!C.Reported) {
      // A value the question cannot take fails the script on its line.
      EXPECT_TRUE(E->Failed());
      // rfind with position 0 can match only at the start, which makes this a test for the prefix.
      EXPECT_EQ(E->Failure().rfind("t.script:1: ", 0), 0u) << E->Failure();
      EXPECT_NE(E->Failure().find("cannot take it: "), std::string::npos) << E->Failure();
      EXPECT_TRUE(F.Actions.empty());
      continue;
    }
    EXPECT_FALSE(E->Failed()) << E->Failure();
    ASSERT_EQ(F.Actions.size(), 1u);
    const Reported &R = F.Actions[0];
    EXPECT_EQ(R.Code, (UINT32)FB_USER_VALUE_CHANGED);
    EXPECT_EQ(R.Statement, F.*C.Question);
    // An empty Buffer marks the questions whose value is in EditValue; for the others the type and
    // number in the table are not looked at.
    if (C.Buffer.empty()) {
      uint64_t Got = 0;
      std::memcpy(&Got, R.EditValue.Value.Bytes, 8);
      EXPECT_EQ(R.EditValue.Type, C.Type);
      EXPECT_EQ(Got, C.Value);
    } else {
      EXPECT_EQ(R.EditBuffer, C.Buffer);
    }
  }
}

// Each navigation command and the record it reports.
TEST(ScriptedEngine, NavigationCommandsReportTheirCodes) {
  struct Case {
    const char *Line;
    UINT32 Code;
    UINT16 FormId;
    UINT16 DevicePath;
    // Says whether the reported record must carry the GUID from the command; without it the field
    // must be all zeros.
    bool WithGuid;
    UINT32 MenuIndex;
  };
  const EFI_GUID Guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  // "back" is reported as a jump to form 0xFFFF. GUID digits are taken in either case and numbers
  // in decimal or hex, so 0x10 is form 16. A menu can be named by title or by position counted
  // from zero.
  const Case Cases[] = {
      {"back", FB_USER_GOTO_FORM, 0xFFFF, 0, false, 0},
      {"goto form 7", FB_USER_GOTO_FORM, 7, 0, false, 0},
      {"goto formset 12345678-9abc-DEF0-0102-030405060708 3", FB_USER_GOTO_FORM_SET, 3, 0, true, 0},
      {"goto device 9 12345678-9ABC-DEF0-0102-030405060708 0x10", FB_USER_GOTO_DEVICE, 16, 9, true, 0},
      {"menu \"Main\"", FB_USER_SELECT_MENU, 0, 0, false, 0},
      {"menu 1", FB_USER_SELECT_MENU, 0, 0, false, 1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Line);
    AllKinds F;
    auto E = F.Run(C.Line);
    EXPECT_FALSE(E->Failed()) << E->Failure();
    ASSERT_EQ(F.Actions.size(), 1u);
    const Reported &R = F.Actions[0];
    EXPECT_EQ(R.Code, C.Code);
    // A menu report has an index and no goto record, so the remaining checks do not apply to it.
    if (C.Code == FB_USER_SELECT_MENU) {
      EXPECT_EQ(R.MenuIndex, C.MenuIndex);
      continue;
    }
    EXPECT_EQ(R.Ref.FormId, C.FormId);
    EXPECT_EQ(R.Ref.DevicePath, C.DevicePath);
    EFI_GUID Got;
    std::memcpy(&Got, &R.Ref.FormSetGuid, sizeof Got);
    EXPECT_EQ(std::memcmp(&Got, C.WithGuid ? &Guid : &(const EFI_GUID &)EFI_GUID{}, sizeof Got), 0);
  }
}

TEST(ScriptedEngine, SelectReportsTheStatementAndUnhandledKeysWait) {
  AllKinds F;
  // With each report turned down, one pass goes through the whole script instead of ending at the
  // first report.
  F.Answer = EFI_UNSUPPORTED;
  // The browser takes neither key, so the engine goes on to the next line.
  auto E = F.Run("key Esc\nfocus \"Advanced\"\nkey F5\nselect \"Advanced\"\n");
  // Four lines make three reports: "focus" only moves the highlight and tells the browser nothing.
  ASSERT_EQ(F.Actions.size(), 3u);
  EXPECT_EQ(F.Actions[1].Statement, F.Link);
  EXPECT_EQ(F.Actions[2].Code, (UINT32)FB_USER_SELECT_STATEMENT);
  EXPECT_EQ(F.Actions[2].Statement, F.Link);
  // The last report was not taken either, and nothing is left to try.
  EXPECT_TRUE(E->Failed());
  EXPECT_NE(E->Failure().find("the script ended while form \"Overview\" was shown"), std::string::npos);
}

// Dialogs raised while a report is handled take their answer from the script.
TEST(ScriptedEngine, DialogAnswers) {
  struct Case {
    const char *Script;
    // How many of the two buttons are offered. With 1 only "Yes" is there and the dialog answers
    // itself with 0; the script's next line is left alone.
    UINT32 Buttons;
    UINT32 Answer;
    bool Fails;
  };
  // An answer is a button's label or its position from zero, so "No" and 1 mean the same and 2 is
  // past the end. A wrong label, a missing answer or a failed expectation fails the script, and
  // the dialog then returns 0xFFFFFFFF, which is no button.
  const Case Cases[] = {
      {"key F10\nexpect \"Save now?\"\nanswer \"No\"\n", 2, 1, false},
      {"key F10\nanswer 0\n", 2, 0, false},
      {"key F10\nanswer \"Maybe\"\n", 2, 0xFFFFFFFF, true},
      {"key F10\nanswer 2\n", 2, 0xFFFFFFFF, true},
      {"key F10\nanswer 99999\n", 2, 0xFFFFFFFF, true},
      {"key F10\nkey F9\n", 2, 0xFFFFFFFF, true},
      {"key F10\nexpect \"Elsewhere\"\nanswer 0\n", 2, 0xFFFFFFFF, true},
      // A one-button message needs no answer.
      {"key F10\nkey F9\n", 1, 0, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Script);
    AllKinds F;
    // A value no case expects, so a dialog that was never raised cannot pass for an answered one.
    UINT32 Got = 12345;
    F.DuringDispatch = [&] {
      // Raises the dialog for the first report only.
      if (F.Actions.size() != 1) return;
      CHAR16 Title[] = u"Setup Confirmation";
      CHAR16 Line[] = u"Save now?";
      CHAR16 Yes[] = u"Yes", No[] = u"No";
      CHAR16 *Lines[] = {Line};
      CHAR16 *Buttons[] = {Yes, No};
      Got = F.Engine->Dialog(Title, 1, Lines, nullptr, FB_DIALOG_STYLE_CONFIRM, C.Buttons, 0, Buttons);
    };
    auto E = F.Run(C.Script);
    EXPECT_EQ(Got, C.Answer);
    EXPECT_EQ(E->Failed(), C.Fails) << E->Failure();
    // Failing cases are checked as well, because the dialog must be in the transcript before its
    // answer is looked for.
    EXPECT_NE(E->Transcript().find("=== dialog: Setup Confirmation (confirm) ===\n  Save now?\n  [Yes]"),
              std::string::npos);
  }
}

TEST(ScriptedEngine, FailedExpectationsNameLineAndBothSides) {
  struct Case {
    const char *Script;
    const char *Message;
  };
  const Case Cases[] = {
      {"\n# first\nexpect \"Timeout\" = \"6\"\n",
       "t.script:3: expected \"Timeout\" to show \"6\", it shows \"5\""},
      {"expect \"Secret Knob\" = \"X\"\n", "expected \"Secret Knob\" to show \"X\", it is hidden"},
      {"expect \"Legacy\" is disabled\n", "expected \"Legacy\" to be disabled, it is not"},
      {"expect \"Nothing\" is shown\n", "t.script:1: no statement \"Nothing\" on the form shown"},
      {"expect \"Overvie w\"\n", "expected the screen to show \"Overvie w\", it does not"},
      {"expect not \"Apply\"\n", "expected the screen not to show \"Apply\", it does"},
      {"set \"Legacy\" on\n", "\"Legacy\" cannot be changed: it is grayed"},
      {"set \"Mode\" Turbo\n", "\"Mode\" has no option \"Turbo\""},
      {"answer 1\n", "no dialog is open"},
      {"menu 2\n", "t.script:1: the menu bar has 2 entries; there is no menu 2"},
      {"menu 99999\n", "there is no menu 99999"},
      // What the script wrote is escaped, so the message stays one line.
      {"expect \"a\\nb\x1b[2J\"\n", "expected the screen to show \"a\\nb\\x1b[2J\", it does not"},
      {"set \"Mode\" \"\xC2\x85\xFF\"\n", "\"Mode\" has no option \"\\u0085\\xff\""},
      {"wait 1\n", "time cannot pass in this run"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Script);
    AllKinds F;
    // Starts as success, so the check for an aborted pass fails if no status was written.
    EFI_STATUS Status = EFI_SUCCESS;
    auto E = F.Run(C.Script, 1, &Status);
    EXPECT_EQ(Status, EFI_ABORTED);
    EXPECT_TRUE(E->Failed());
    EXPECT_NE(E->Failure().find(C.Message), std::string::npos) << E->Failure();
    // Each of these lines fails before it makes a report, so the browser must have heard nothing.
    EXPECT_TRUE(F.Actions.empty());
    // A failed run shows nothing more.
    EXPECT_EQ(F.Engine->Command(&F.Core, FB_DISPLAY_SHOW_FORM, 1, nullptr), EFI_ABORTED);
  }
}

TEST(ScriptedEngine, MalformedScriptsNameTheLine) {
  struct Case {
    // A string object instead of a pointer, because one script has a NUL byte inside it and would
    // be cut short there.
    std::string Script;
    const char *Error;
  };
  // Some numbers are picked to catch silent wrapping: 65536 would become form 0 in 16 bits, and
  // 18446744073709551617 is 2^64 + 1, which would become a wait of 1 in 64 bits. Only one
  // byte-order mark is dropped, so a second one becomes part of the command's name.
  const Case Cases[] = {
      {"frobnicate", "s:1: unknown command \"frobnicate\""},
      {"expect \"a", "s:1: unterminated quoted text"},
      {"\nkey F13", "s:2: unknown key \"F13\""},
      {"goto formset 1234 5", "s:1: goto takes form ID, formset GUID ID or device STRING-ID GUID ID"},
      {"expect \"a\" is purple", "s:1: unknown state \"purple\""},
      {"wait soon", "s:1: wait takes a number of seconds"},
      {"wait 86401", "s:1: wait takes a number of seconds up to 86400"},
      {"wait 1e12", "s:1: wait takes a number of seconds"},
      {"wait 18446744073709551617", "s:1: wait takes a number of seconds"},
      {"goto form 65536", "s:1: goto takes form ID"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFkey F10", "s:1: unknown command \"\xEF\xBB\xBFkey\""},
      {"key \"F1\x1b]0;title\x07\"", "s:1: unknown key \"F1\\x1b]0;title\\x07\""},
      {"set \"a\"", "s:1: set takes a prompt and a value"},
      {std::string("expect \"a\0b\"", 12), "s:1: a NUL byte in the script"},
  };
  for (const Case &C : Cases) {
    std::vector<ScriptCommand> Commands;
    std::string Error;
    EXPECT_FALSE(ParseScript(C.Script, "s", &Commands, &Error)) << C.Script;
    // Only the start of the message is compared, so the table may leave off its end.
    EXPECT_EQ(Error.rfind(C.Error, 0), 0u) << Error;
  }
  // One byte-order mark opens a script as editors write it; the longest
  // wait is taken.
  std::vector<ScriptCommand> Commands;
  std::string Error;
  ASSERT_TRUE(ParseScript("\xEF\xBB\xBFkey F10\nwait 86400\n", "s", &Commands, &Error)) << Error;
  ASSERT_EQ(Commands.size(), 2u);
  EXPECT_EQ(Commands[0].Verb, "key");
  EXPECT_EQ(Commands[0].Line, 1u);
}

// A streamed transcript is written as the screens are made and not kept.
TEST(ScriptedEngine, AStreamedTranscriptIsWrittenAsItGoes) {
  AllKinds F;
  std::ostringstream Out;
  F.Stream = &Out;
  std::string SeenDuringTheRun;
  // Takes a copy while the report is still being handled. Text found in it was therefore written
  // before the pass ended, not in one piece at the end.
  F.DuringDispatch = [&] { SeenDuringTheRun = Out.str(); };
  auto E = F.Run("expect \"Timeout\" = \"5\"\nkey F10\n");
  EXPECT_FALSE(E->Failed()) << E->Failure();
  EXPECT_NE(SeenDuringTheRun.find("=== screen 1 ===\n"), std::string::npos);
  EXPECT_NE(SeenDuringTheRun.find("> key F10\n"), std::string::npos);
  // The accepted F10 ends the run, and nothing is added to the stream after it.
  EXPECT_EQ(Out.str(), SeenDuringTheRun);
  EXPECT_EQ(E->Transcript(), "");
}

// Every kind of byte a message may carry comes out on one line.
TEST(ScriptedEngine, ShownInLineEscapesWhatATerminalWouldObey) {
  struct Case {
    std::string In;
    std::string Out;
  } Cases[] = {
      {"plain \"text\" Avanc\xC3\xA9 \xE2\x96\xBA \xF0\x9F\x98\x80", "plain \"text\" Avanc\xC3\xA9 \xE2\x96\xBA \xF0\x9F\x98\x80"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {"\x1b[31m\x7f\x01", "\\x1b[31m\\x7f\\x01"},
      {"\xC2\x9B" "1m \xE2\x80\xA8", "\\u009b1m \\u2028"},
      {"\xC0\xAF \xED\xA0\x80 \xE2\x96", "\\xc0\\xaf \\xed\\xa0\\x80 \\xe2\\x96"},
      // Bytes F5 to FF never start a sequence.
      {"\xF5\x80\x80 \xFF\xBF\xBF", "\\xf5\\x80\\x80 \\xff\\xbf\\xbf"},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(corvane::display::ShownInLine(C.In), C.Out);
  }
}

TEST(ScriptedEngine, PopupsAreShownAndCanBeExpected) {
  AllKinds F;
  F.DuringDispatch = [&] {
    // The F10 in the second pass is reported too, and must not raise another popup.
    if (F.Actions.size() != 1) return;
    CHAR16 Title[] = u"Main FormSet";
    CHAR16 Line[] = u"Failed to parse OpCode: 0x7. Status: 0x2.";
    CHAR16 *Lines[] = {Line};
    F.Engine->MessagePopup(Title, FB_POPUP_STYLE_ERROR, 1, Lines);
  };
  // The accepted select ends the first pass with the popup raised. The expectation runs in the
  // second pass, so it also shows that popup text can still be matched once the form is shown
  // again.
  auto E = F.Run("select \"Apply\"\nexpect \"Status: 0x2.\"\nkey F10\n", 2);
  EXPECT_FALSE(E->Failed()) << E->Failure();
  EXPECT_NE(E->Transcript().find("=== popup: Main FormSet (error) ===\n  Failed to parse OpCode: 0x7."),
            std::string::npos);
  EXPECT_EQ(F.Actions.size(), 2u);
  // Both passes together must use up the script; a leftover line would mean that one of them ended
  // early.
  EXPECT_EQ(E->RemainingCommands(), 0u);
}

}  // namespace
