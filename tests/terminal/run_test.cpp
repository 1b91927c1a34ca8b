// `corvane run` on the terminal, driven through a pseudo-terminal that
// stands in for the process's own: every file's form set on the menu bar in
// the order given, run's own Exit page and the way Esc leads to it, and the
// terminals that cannot show a form.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "console/pty.h"
#include "display/terminal.h"
#include "host/console.h"
#include "platform/lib.h"
#include "samples/samples.h"

// (The program's LeakSanitizer suppressions are in end_to_end_test.cpp.)

namespace fs = std::filesystem;

namespace {

const std::string kRight = "\x1bOC", kEsc = "\x1b", kEnter = "\r";

std::vector<std::u16string> Screen() {
  std::vector<std::u16string> Rows;
  std::u16string Row;
  for (UINTN Index = 0; HostConsoleRowText(Index, &Row); Index++) Rows.push_back(Row);
  return Rows;
}

bool Shows(const std::vector<std::u16string> &Rows, const std::u16string &Text) {
  for (const auto &Row : Rows) {
    if (Row.find(Text) != std::u16string::npos) return true;
  }
  return false;
}

std::vector<std::vector<std::u16string>> gForms;
std::vector<uint8_t> gAdvancedAtClose;  // the variable as the engine closed
FB_DISPLAY_COMMAND gCommand = nullptr;

EFI_STATUS EFIAPI SpyCommand(FB_CORE_SERVICE_PROTOCOL *Core, UINT32 Code, UINT32 Version, VOID *Data) {
  if (Code == FB_DISPLAY_CLOSE) {
    EFI_GUID Guid = corvane::samples::kAdvancedStoreGuid;
    UINT8 Bytes[64];
    UINTN Size = sizeof Bytes;
    if (gRT->GetVariable((CHAR16 *)u"AdvancedSetup", &Guid, nullptr, &Size, Bytes) == EFI_SUCCESS) {
      gAdvancedAtClose.assign(Bytes, Bytes + Size);
    }
  }
  EFI_STATUS Status = gCommand(Core, Code, Version, Data);
  if (Code == FB_DISPLAY_SHOW_FORM) gForms.push_back(Screen());
  return Status;
}

class RunOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    alarm(60);
    Dir = fs::temp_directory_path() / ("corvane_term_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    for (const auto &Set : corvane::samples::SampleFormSets()) {
      if (Set.Name == "exit") continue;
      std::string Path = (Dir / (Set.Name + ".hpk")).string();
      std::ofstream(Path, std::ios::binary).write((const char *)Set.PackageList.data(), Set.PackageList.size());
      Files[Set.Name] = Path;
    }
    gForms.clear();
    gAdvancedAtClose.clear();
    FB_DISPLAY_ENGINE_PROTOCOL *Engine = TerminalEngineProtocol();
    gCommand = Engine->Command;
    Engine->Command = SpyCommand;
    SavedTerm = getenv("TERM") != nullptr ? getenv("TERM") : "";
  }
  void TearDown() override {
    alarm(0);
    TerminalEngineProtocol()->Command = gCommand;
    setenv("TERM", SavedTerm.c_str(), 1);
    fs::remove_all(Dir);
  }

  // Runs the command with standard input and output on a pseudo-terminal
  // of the given size, the keys typed beforehand.
  int Run(const std::vector<std::string> &Args, const char *Term, unsigned short Columns, unsigned short Rows,
          const std::string &Keys) {
    PseudoTerminal Pty(Columns, Rows);
    EXPECT_TRUE(Pty.Ok());
    setenv("TERM", Term, 1);
    std::fflush(stdout);
    int SavedIn = dup(0), SavedOut = dup(1);
    dup2(Pty.SlaveFd(), 0);
    dup2(Pty.SlaveFd(), 1);
    Pty.Type(Keys);
    std::ostringstream Out, ErrStream;
    int Status = corvane::app::Main(Args, Out, ErrStream);
    dup2(SavedIn, 0);
    dup2(SavedOut, 1);
    close(SavedIn);
    close(SavedOut);
    Err = ErrStream.str();
    return Status;
  }

  fs::path Dir;
  std::map<std::string, std::string> Files;
  std::string SavedTerm;
  std::string Err;
};

TEST_F(RunOnTerminal, EveryFormSetIsOnTheMenuBarAndEscLeadsToTheExitPage) {
  // Enter toggles Turbo Mode of the first file's form set; Right goes to
  // the second; Esc on that top-level form opens the Exit page, whose
  // first choice saves and leaves after its dialog's "Yes".
  int Status = Run({"run", Files["advanced"], Files["boot"]}, "xterm", 100, 30,
                   kEnter + kRight + kEsc + kEnter + kEnter);
  ASSERT_EQ(Status, 0) << Err;
  ASSERT_GE(gForms.size(), 4u);
  const std::u16string &Bar = gForms[0][0];
  size_t Advanced = Bar.find(u"Advanced"), Boot = Bar.find(u"Boot"), Exit = Bar.find(u"Exit");
  ASSERT_NE(Advanced, std::u16string::npos);
  ASSERT_NE(Boot, std::u16string::npos);
  ASSERT_NE(Exit, std::u16string::npos);
  EXPECT_LT(Advanced, Boot);
  EXPECT_LT(Boot, Exit);
  EXPECT_TRUE(Shows(gForms[0], u"Turbo Mode"));
  EXPECT_TRUE(Shows(gForms[2], u"Boot Configuration"));
  const auto &ExitPage = gForms[3];
  for (const char16_t *Choice : {u"Save Changes and Exit", u"Discard Changes and Exit", u"Load Defaults",
                                 u"Save Changes", u"Discard Changes"}) {
    EXPECT_TRUE(Shows(ExitPage, Choice)) << "missing choice";
  }
  ASSERT_EQ(gAdvancedAtClose.size(), sizeof(corvane::samples::AdvancedSetup));
  EXPECT_EQ(gAdvancedAtClose[offsetof(corvane::samples::AdvancedSetup, TurboMode)], 0);
}

TEST_F(RunOnTerminal, TerminalsThatCannotShowAFormAreRefusedOnOneLine) {
  struct Case {
    bool Demo;
    const char *Term;
    unsigned short Columns, Rows;
  };
  for (const Case &C : {Case{false, "dumb", 100, 30}, Case{false, "xterm", 15, 6}, Case{true, "dumb", 100, 30},
                        Case{true, "xterm", 19, 30}}) {
    SCOPED_TRACE(std::string(C.Demo ? "demo " : "run ") + C.Term + " " + std::to_string(C.Columns) + "x" +
                 std::to_string(C.Rows));
    std::vector<std::string> Args = C.Demo ? std::vector<std::string>{"demo"}
                                           : std::vector<std::string>{"run", Files["boot"]};
    EXPECT_EQ(Run(Args, C.Term, C.Columns, C.Rows, ""), 2);
    EXPECT_NE(Err.find("--script"), std::string::npos) << Err;
    EXPECT_EQ(Err.find('\n'), Err.size() - 1) << Err;
    EXPECT_TRUE(gForms.empty());
  }
}

TEST_F(RunOnTerminal, AMenuBarWiderThanTheTerminalFollowsTheCurrentMenu) {
  // Four files and the Exit page do not fit forty columns: Left from the
  // first menu goes round to the last, and the bar moves along with it.
  int Status = Run({"run", Files["advanced"], Files["main"], Files["boot"], Files["security"]}, "xterm", 40, 24,
                   "\x1bOD" + kEnter + kEnter);
  ASSERT_EQ(Status, 0) << Err;
  ASSERT_GE(gForms.size(), 2u);
  const std::u16string &Start = gForms[0][0], &AtEnd = gForms[1][0];
  EXPECT_EQ(Start.find(u" Advanced "), 1u);
  EXPECT_EQ(Start.find(u'\u25BA'), 39u);  // more to the right
  EXPECT_EQ(AtEnd.find(u'\u25C4'), 0u);   // more to the left
  EXPECT_NE(AtEnd.find(u" Exit "), std::u16string::npos);
  EXPECT_EQ(AtEnd.find(u" Advanced "), std::u16string::npos);
  EXPECT_TRUE(Shows(gForms[1], u"Save Changes and Exit"));
}

}  // namespace
