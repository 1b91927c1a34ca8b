// The `corvane` command end to end: scripted tours through the sample
// platform checked against golden transcripts, the variables they leave,
// dumps of sample form sets, and the errors of bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "hii/hii.h"
#include "host/host.h"
#include "platform/lib.h"
#include "samples/samples.h"

namespace fs = std::filesystem;
using corvane::app::Main;

namespace {

const fs::path kGolden = fs::path(CORVANE_SOURCE_DIR) / "tests" / "golden";

// Transcripts show the date, so the clock keeps its fixed start here (and in
// the programs these tests start, which inherit the environment).
const bool kFixedClock = setenv("CORVANE_FIXED_CLOCK", "1", 1) == 0;

struct Result {
  int Status;
  std::string Out;
  std::string Err;
};

// The command in this process (each test runs in a process of its own, and
// the core's module state lives as long as the process).
Result InProcess(std::vector<std::string> Args) {
  std::ostringstream Out, Err;
  int Status = Main(Args, Out, Err);
  return {Status, Out.str(), Err.str()};
}

std::string ReadText(const fs::path &Path);

// The built program, for tests that run the command several times.
// Prefix, when given, runs the program under another command (another user).
Result Corvane(std::vector<std::string> Args, const std::string &Prefix = "") {
  static int Count = 0;
  fs::path Base = fs::temp_directory_path() / ("corvane_run_" + std::to_string(::getpid()) + "_" +
                                               std::to_string(Count++));
  std::string Line = Prefix + "'" CORVANE_BINARY "'";
  for (const std::string &A : Args) {
    std::string Quoted;
    for (char C : A) Quoted += C == '\'' ? std::string("'\\''") : std::string(1, C);
    Line += " '" + Quoted + "'";
  }
  Line += " >'" + Base.string() + ".out' 2>'" + Base.string() + ".err' </dev/null";
  int Raw = std::system(Line.c_str());
  Result R{WIFEXITED(Raw) ? WEXITSTATUS(Raw) : 128, ReadText(Base.string() + ".out"),
           ReadText(Base.string() + ".err")};
  fs::remove(Base.string() + ".out");
  fs::remove(Base.string() + ".err");
  return R;
}

std::string ReadText(const fs::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// Compares Text with a golden file; CORVANE_UPDATE_GOLDEN=1 rewrites it.
void ExpectGolden(const std::string &Text, const std::string &Name) {
  fs::path Path = kGolden / Name;
  if (std::getenv("CORVANE_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(Path, std::ios::binary) << Text;
  }
  ASSERT_TRUE(fs::exists(Path)) << Path;
  EXPECT_EQ(Text, ReadText(Path)) << "differs from " << Path;
}

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() /
          ("corvane_app_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }

  std::string Write(const std::string &Name, const std::vector<uint8_t> &Bytes) {
    fs::path P = Dir / Name;
    std::ofstream(P, std::ios::binary).write((const char *)Bytes.data(), (std::streamsize)Bytes.size());
    return P.string();
  }
  std::string Write(const std::string &Name, const std::string &Text) {
    return Write(Name, std::vector<uint8_t>(Text.begin(), Text.end()));
  }

  fs::path Dir;
};

// Tours run in order on one variable store, each checked as a transcript.
TEST_F(Scratch, ToursMatchTheirGoldenTranscripts) {
  const std::vector<std::vector<const char *>> Chains = {
      {"values", "values_saved"}, {"checks", "checks_saved"}, {"discard", "discard_saved"}, {"defaults"}, {"navigation"}};
  for (const auto &Chain : Chains) {
    std::string Vars = (Dir / (std::string(Chain[0]) + ".vars")).string();
    for (const char *Tour : Chain) {
      SCOPED_TRACE(Tour);
      Result R = Corvane({"demo", "--script", (kGolden / (std::string(Tour) + ".script")).string(), "--vars", Vars});
      EXPECT_EQ(R.Status, 0) << R.Err;
      ExpectGolden(R.Out, std::string(Tour) + ".txt");
    }
  }
}

TEST(Demo, BuiltInTourMatchesItsGoldenTranscript) {
  Result R = InProcess({"demo"});
  EXPECT_EQ(R.Status, 0) << R.Err;
  ExpectGolden(R.Out, "demo.txt");
  // The program says the same.
  Result P = Corvane({"demo"});
  EXPECT_EQ(P.Status, 0);
  EXPECT_EQ(P.Out, R.Out);
}

// What a saved tour leaves in the variable store, read back directly.
TEST_F(Scratch, SavedTourLeavesItsSettingsInVariables) {
  std::string Vars = (Dir / "store.vars").string();
  Result R = Corvane({"demo", "--script", (kGolden / "values.script").string(), "--vars", Vars});
  ASSERT_EQ(R.Status, 0) << R.Err;
  ASSERT_NE(HostFirmwareStart(), nullptr);
  ASSERT_EQ(HostVariableStoreLoad(Vars.c_str()), EFI_SUCCESS);
  auto Get = [](const char16_t *Name, const EFI_GUID &Guid) {
    EFI_GUID G = Guid;
    UINT8 Data[64];
    UINTN Size = sizeof Data;
    if (gRT->GetVariable((CHAR16 *)Name, &G, nullptr, &Size, Data) != EFI_SUCCESS) return std::vector<uint8_t>{};
    return std::vector<uint8_t>(Data, Data + Size);
  };
  using namespace corvane::samples;
  std::vector<uint8_t> A = Get(u"AdvancedSetup", kAdvancedStoreGuid);
  ASSERT_EQ(A.size(), sizeof(AdvancedSetup));
  AdvancedSetup Advanced;
  std::memcpy(&Advanced, A.data(), sizeof Advanced);
  EXPECT_EQ(Advanced.TurboMode, 0);
  EXPECT_EQ(Advanced.PowerProfile, 1);
  EXPECT_EQ(Advanced.MemoryBase, 0x90000000u);
  EXPECT_EQ(Advanced.FanDuty, 70);
  EXPECT_EQ(Get(u"MaxPayload", kPcieStoreGuid), (std::vector<uint8_t>{0x00, 0x02}));
  EXPECT_EQ(Get(u"Aspm", kPcieStoreGuid), (std::vector<uint8_t>{1}));
  EXPECT_EQ(Get(u"BootTimeout", kBootVarGuid), (std::vector<uint8_t>{12, 0}));
  EXPECT_EQ(Get(u"BootSequence", kBootVarGuid), (std::vector<uint8_t>{2, 3, 1, 4}));
  EXPECT_EQ(Get(u"AdminPassword", kSecurityStoreGuid),
            (std::vector<uint8_t>{'s', 0, '3', 0, 'c', 0, 'r', 0, 'e', 0, 't', 0}));
  std::vector<uint8_t> Security = Get(u"SecuritySetup", kSecurityStoreGuid);
  ASSERT_EQ(Security.size(), 4u);
  EXPECT_EQ(Security[1], 0);  // TPM disabled
  HostFirmwareStop();
}

TEST_F(Scratch, DumpOfSampleFormSetsMatchesGolden) {
  Result E = Corvane({"demo", "--export", Dir.string()});
  ASSERT_EQ(E.Status, 0) << E.Err;
  std::string Advanced = (Dir / "advanced.hpk").string();
  Result R = Corvane({"dump", Advanced});
  ASSERT_EQ(R.Status, 0) << R.Err;
  // The file names in the goldens are without their folder.
  auto Relative = [&](std::string Text, const std::string &Name) {
    size_t Path = Text.find((Dir / Name).string());
    EXPECT_NE(Path, std::string::npos);
    if (Path != std::string::npos) Text.replace(Path, (Dir / Name).string().size(), Name);
    return Text;
  };
  ExpectGolden(Relative(R.Out, "advanced.hpk"), "dump_advanced.yaml");
  Result J = Corvane({"dump", "--json", (Dir / "boot.hpk").string()});
  ASSERT_EQ(J.Status, 0) << J.Err;
  ExpectGolden(Relative(J.Out, "boot.hpk"), "dump_boot.json");
  // The French strings come with --lang.
  Result F = Corvane({"dump", "--lang", "fr-FR", Advanced});
  EXPECT_NE(F.Out.find("title: Avanc\xC3\xA9"), std::string::npos);
}

// Every question's home names its storage kind, variable, GUID, offset and
// width; named EFI variables show their size and attributes.
TEST_F(Scratch, DumpNamesWhereEachVendorSettingLives) {
  const EFI_GUID Pch = {0x4570B7F1, 0xADE8, 0x4943, {0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84}};
  const EFI_GUID Set = {0x4570B7F1, 0x0001, 0x4943, {0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84}};
  hii::StringTable S;
  EFI_STRING_ID T = S.Add("Chipset");
  EFI_STRING_ID Name = S.Add("Legacy");
  hii::IfrBuilder Ifr;
  Ifr.FormSet(Set, T, 0)
      .VarStoreEfi(1, Pch, 7, 0x100, "PchSetup")
      .VarStoreEfiShort(2, Pch, 3)
      .Form(1, T)
      .CheckBox({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0x4A})
      .CheckBox({.Prompt = T, .QuestionId = 2, .VarStoreId = 2, .VarStoreInfo = Name})
      .End()
      .End();
  std::string File = Write("pch.hpk", hii::PackageListBuilder(Set).Forms(Ifr).Strings(S.Packages()).Build());
  Result R = Corvane({"dump", File});
  ASSERT_EQ(R.Status, 0) << R.Err;
  for (const char *Line : {"kind: efi-buffer", "name: PchSetup", "guid: 4570B7F1-ADE8-4943-8DC3-406472842384",
                           "size: 256", "0x00000007", "offset: 74", "width: 1", "kind: variable",
                           "name: Legacy", "0x00000003"}) {
    EXPECT_NE(R.Out.find(Line), std::string::npos) << Line << "\n" << R.Out;
  }
}

// A setting kept in a named UEFI variable goes to the --vars store on F10 and
// comes back from it in the next run.
TEST_F(Scratch, RunKeepsNamedVariablesInTheStore) {
  const EFI_GUID Setup = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
  const EFI_GUID Set = {0xEC87D643, 0x0001, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
  hii::StringTable S;
  EFI_STRING_ID T = S.Add("Boot");
  EFI_STRING_ID P = S.Add("Boot Timeout");
  hii::IfrBuilder Ifr;
  Ifr.FormSet(Set, T, 0)
      .VarStoreEfi(1, Setup, 7, 16, "Setup")
      .Form(1, T)
      .Numeric({.Prompt = P, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 4}, EFI_IFR_NUMERIC_SIZE_1, 0, 30, 1,
               true)
      .Default(0, hii::IfrValue::U8(5))
      .End()
      .End()
      .End();
  std::string File = Write("boot.hpk", hii::PackageListBuilder(Set).Forms(Ifr).Strings(S.Packages()).Build());
  std::string Vars = (Dir / "boot.vars").string();
  Result First = Corvane({"run", File, "--vars", Vars, "--script",
                          Write("first.script", "expect \"Boot Timeout\" = \"5\"\nset \"Boot Timeout\" 12\n"
                                                "key F10\nanswer \"Yes\"\n")});
  ASSERT_EQ(First.Status, 0) << First.Err << First.Out;
  Result Second = Corvane({"run", File, "--vars", Vars, "--script",
                           Write("second.script", "expect \"Boot Timeout\" = \"12\"\nkey F10\nanswer \"Yes\"\n")});
  EXPECT_EQ(Second.Status, 0) << Second.Err << Second.Out;
}

// A bare sequence of packages is read like a package list.
TEST_F(Scratch, BarePackagesAreAPackageList) {
  std::vector<corvane::samples::SampleFormSet> Sets = corvane::samples::SampleFormSets();
  const hii::Bytes &List = Sets[2].PackageList;
  hii::Bytes Bare(List.begin() + 20, List.end() - 4);  // no header, no end package
  Result R = Corvane({"dump", Write("bare.hpk", Bare)});
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_NE(R.Out.find("title: Boot Configuration"), std::string::npos);
}

// Every kind of bad input gives one line naming the file and the problem.
TEST_F(Scratch, BadInputGivesOneLineAndItsStatus) {
  std::vector<corvane::samples::SampleFormSet> Sets = corvane::samples::SampleFormSets();
  const hii::Bytes Good = Sets[1].PackageList;
  auto Patched = [&](size_t At, std::vector<uint8_t> Bytes) {
    hii::Bytes B = Good;
    std::copy(Bytes.begin(), Bytes.end(), B.begin() + (long)At);
    return B;
  };
  hii::IfrBuilder Broken;
  // A question on a storage nobody declared.
  Broken.FormSet(corvane::samples::kAdvancedFormSetGuid, 1, 0)
      .Form(1, 1)
      .CheckBox({.Prompt = 1, .QuestionId = 1, .VarStoreId = 9})
      .End()
      .End();
  hii::StringTable S;
  S.Add("Broken");
  hii::Bytes Unparsable =
      hii::PackageListBuilder(hii::ParseGuid("11111111-2222-3333-4444-555555555555")).Forms(Broken).Strings(S.Packages()).Build();
  hii::Bytes NoForms = hii::PackageListBuilder(hii::ParseGuid("11111111-2222-3333-4444-666666666666")).Strings(S.Packages()).Build();
  // A GUID package too short for its GUID: well-formed as packages go, but
  // the HII database refuses it.
  hii::Bytes Refused = hii::PackageListBuilder(hii::ParseGuid("11111111-2222-3333-4444-777777777777"))
                           .Forms(Broken)
                           .Package(EFI_HII_PACKAGE_TYPE_GUID, {1, 2, 3, 4})
                           .Build();
  hii::Bytes Truncated(Good.begin(), Good.begin() + 100);
  hii::Bytes AfterEnd = Good;
  AfterEnd.insert(AfterEnd.end(), {4, 0, 0, 0x02});
  uint32_t Length = (uint32_t)AfterEnd.size();
  std::memcpy(AfterEnd.data() + 16, &Length, 4);
  struct Case {
    const char *Name;
    hii::Bytes Bytes;
    const char *Error;
  };
  const std::vector<Case> Cases = {
      {"empty.hpk", {}, "the file is empty"},
      {"truncated.hpk", Truncated, "truncated: the package-list header claims"},
      {"short-package.hpk", Patched(20, {2, 0, 0}), "has length 2, less than its header"},
      {"long-package.hpk", Patched(20, {0xFF, 0xFF, 0x00}), "truncated: package at offset 0x14 claims 65535 bytes"},
      {"after-end.hpk", AfterEnd, "data after the end package at offset"},
      {"zero-opcode.hpk", Patched(24 + 1, {0x00}), "has length 0"},
      {"garbage.hpk", std::vector<uint8_t>(40, 0xEE), "not a package list or a sequence of packages"},
      {"unparsable.hpk", Unparsable, "does not parse: Failed to parse OpCode: 0x6"},
      {"refused.hpk", Refused, "the HII database refused the package list (EFI_INVALID_PARAMETER)"},
  };
  std::string Script = Write("ok.script", "key F10\n");
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Path = Write(C.Name, C.Bytes);
    for (const Result &R : {Corvane({"dump", Path}), Corvane({"run", Path, "--script", Script})}) {
      EXPECT_EQ(R.Status, corvane::app::kExitBadInput);
      EXPECT_EQ(R.Out, "");
      EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;
      EXPECT_EQ(R.Err.rfind(Path + ": ", 0), 0u) << R.Err;
      EXPECT_NE(R.Err.find(C.Error), std::string::npos) << R.Err;
    }
  }
  // No forms package: dump says so plainly, run refuses it.
  std::string Plain = Write("strings-only.hpk", NoForms);
  Result D = Corvane({"dump", Plain});
  EXPECT_EQ(D.Status, 0);
  EXPECT_NE(D.Out.find("no forms package: nothing to dump"), std::string::npos);
  Result R = Corvane({"run", Plain, "--script", Write("s.script", "key F10\n")});
  EXPECT_EQ(R.Status, corvane::app::kExitBadInput);
  EXPECT_EQ(R.Err, Plain + ": no forms package, nothing to show\n");
  Result Missing = Corvane({"dump", (Dir / "missing.hpk").string()});
  EXPECT_EQ(Missing.Status, corvane::app::kExitBadInput);
  EXPECT_EQ(Missing.Err, (Dir / "missing.hpk").string() + ": cannot be opened (No such file or directory)\n");
}

TEST_F(Scratch, BadScriptsVariableStoresAndCommandLines) {
  std::string Sample = (Dir / "main.hpk").string();
  ASSERT_EQ(Corvane({"demo", "--export", Dir.string()}).Status, 0);
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::string Err;
  };
  std::string BadScript = Write("bad.script", "expect \"Main\"\nfly away\n");
  std::string BadVars = Write("bad.vars", "this is no variable store");
  std::string Failing = Write("failing.script", "expect \"Asset Tag\" = \"Nobody\"\n");
  std::string Unused = Write("unused.script", "key F10\nanswer \"Yes\"\nkey F9\n");
  // A FIFO named as a package list or a script is refused at once; reading
  // it would block until some writer came, or feed the command without end.
  std::string Fifo = (Dir / "fifo").string();
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0);
  const std::vector<Case> Cases = {
      {{"dump", Fifo}, 2, Fifo + ": not a regular file\n"},
      {{"run", Sample, "--script", Fifo}, 2, Fifo + ": not a regular file\n"},
      {{"dump", Dir.string()}, 2, Dir.string() + ": not a regular file\n"},
      {{"run", Sample, "--script", BadScript}, 2, BadScript + ":2: unknown command \"fly\"\n"},
      {{"run", Sample, "--script", Failing, "--vars", BadVars}, 2, BadVars + ": not a variable store, or a damaged one\n"},
      {{"run", Sample, "--script", Failing}, 1, Failing + ":1: expected \"Asset Tag\" to show \"Nobody\", it shows \"\"\n"},
      {{"run", Sample, "--script", Unused}, 1,
       Unused + ":3: not reached: the browser ended before this command (key F9)\n"},
      {{"run", Sample, "--script", Failing, "--lang", "en US"}, 2,
       "corvane run: --lang: en US: not a well-formed language tag (RFC 4646), such as en-US\n"},
      {{"dump", Sample, "--lang", "en-US-"}, 2,
       "corvane dump: --lang: en-US-: not a well-formed language tag (RFC 4646), such as en-US\n"},
      {{"run", Sample}, 2, "corvane run: not on a terminal; give --script FILE\n"},
      {{"frobnicate"}, 2, "corvane: unknown command \"frobnicate\"\n"},
      {{"dump", "--script", Sample}, 2, "corvane dump: The following argument was not expected: --script\n"},
      {{"run", Sample, "--script"}, 2, "corvane run: --script: 1 required FILE missing\n"},
      {{"run", Sample, "--vars", ""}, 2, "corvane run: --vars: needs a value\n"},
      {{"run", Sample, "--vars="}, 2, "corvane run: --vars: 1 required FILE missing\n"},
      {{"dump"}, 2, "corvane dump: FILE is required\n"},
      {{"demo", Sample}, 2, "corvane demo: The following argument was not expected: " + Sample + "\n"},
      {{}, 2, "Corvane Setup: the firmware setup browser on the hosted firmware\n"},
      {{"demo", "--export", (Dir / "bad.script" / "such").string()}, 2,
       (Dir / "bad.script" / "such").string() + ": the folder cannot be made (Not a directory)\n"},
      {{"run", Sample, "--script", Failing, "--vars", (Dir / "no" / "such.vars").string()}, 2,
       (Dir / "no" / "such.vars").string() + ": its folder " + (Dir / "no").string() + " does not exist\n"},
      {{"demo", "--vars", "/dev/zero"}, 2, "/dev/zero: not a regular file\n"},
      {{"demo", "--vars-read-only"}, 2, "corvane demo: --vars-read-only requires --vars\n"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Args.empty() ? "" : C.Args[0] + " " + (C.Args.size() > 2 ? C.Args[2] : ""));
    Result R = Corvane(C.Args);
    EXPECT_EQ(R.Status, C.Status);
    EXPECT_EQ(R.Err.substr(0, R.Err.find('\n') + 1), C.Err);
  }
}

// Every command explains itself on standard output, and a command line that
// asks for help does nothing else.
TEST(CommandLine, HelpForEveryCommand) {
  const std::vector<std::pair<std::vector<std::string>, const char *>> Cases = {
      {{"--help"}, "Usage: corvane [OPTIONS] SUBCOMMAND"},
      {{"help"}, "Usage: corvane [OPTIONS] SUBCOMMAND"},
      {{"dump", "--help"}, "Usage: corvane dump [OPTIONS] FILE"},
      {{"help", "dump"}, "--json"},
      {{"run", "-h", "no-such-file.hpk"}, "Usage: corvane run [OPTIONS] FILE"},
      {{"demo", "--help"}, "--export DIR"},
  };
  for (const auto &[Args, Shows] : Cases) {
    SCOPED_TRACE(Args[0] + " " + (Args.size() > 1 ? Args[1] : ""));
    Result R = InProcess(Args);
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "");
    EXPECT_NE(R.Out.find(Shows), std::string::npos) << R.Out;
  }
}

// The store of a session: refused while another session holds it, opened
// read-only on request, and a change it did not take ends the run with its
// own status and one line, while what it holds stays.
TEST_F(Scratch, TheVariableStoreOfASession) {
  std::string Vars = (Dir / "setup.vars").string();
  std::string Save = Write("save.script", "menu \"Advanced\"\nset \"Fan Duty\" 30\nkey F10\nanswer \"Yes\"\n");
  std::string Check = Write("check.script", "menu \"Advanced\"\nexpect \"Fan Duty\" = \"30\"\n"
                                            "set \"Fan Duty\" 60\nkey F10\nanswer \"Yes\"\n");
  ASSERT_EQ(Corvane({"demo", "--script", Save, "--vars", Vars}).Status, 0);
  std::string Saved = ReadText(Vars);

  int Other = ::open(Vars.c_str(), O_RDONLY);
  ASSERT_GE(Other, 0);
  ASSERT_EQ(flock(Other, LOCK_EX | LOCK_NB), 0);
  Result Busy = Corvane({"demo", "--script", Check, "--vars", Vars});
  EXPECT_EQ(Busy.Status, corvane::app::kExitBadInput);
  EXPECT_EQ(Busy.Err, Vars + ": in use by another session; it can be opened read-only\n");
  // Read-only: what was saved is seen, the save is refused and reported.
  Result Shared = Corvane({"demo", "--script", Check, "--vars", Vars, "--vars-read-only", "--lang", "en-US"});
  EXPECT_EQ(Shared.Status, corvane::app::kExitNotSaved) << Shared.Err;
  EXPECT_EQ(Shared.Err, Vars + ": not saved (1 write failed): it was opened read-only\n");
  EXPECT_EQ(ReadText(Vars), Saved);
  ::close(Other);

  // A temporary file that can't be made: the change is not saved, and the
  // store keeps what it had.
  fs::create_directories(Vars + ".tmp");
  Result Failed = Corvane({"demo", "--script", Check, "--vars", Vars});
  EXPECT_EQ(Failed.Status, corvane::app::kExitNotSaved) << Failed.Err;
  EXPECT_EQ(Failed.Err.rfind(Vars + ": ", 0), 0u) << Failed.Err;
  EXPECT_NE(Failed.Err.find(" failed): the temporary file cannot be made (Is a directory)\n"), std::string::npos)
      << Failed.Err;
  EXPECT_EQ(std::count(Failed.Err.begin(), Failed.Err.end(), '\n'), 1) << Failed.Err;
  EXPECT_EQ(ReadText(Vars), Saved);
  fs::remove(Vars + ".tmp");
  EXPECT_EQ(Corvane({"demo", "--script", Check, "--vars", Vars}).Status, 0);
}

// A store the user may not write, or one another user owns, is refused at
// the start (replacing it would lose it or change its owner); read-only, it
// opens. Run as an unprivileged user: as root through setpriv.
TEST_F(Scratch, AStoreTheUserMayNotReplaceIsRefusedAtTheStart) {
  std::string As;
  if (::geteuid() == 0) {
    if (std::system("setpriv --help >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv to run as another user";
    As = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  std::string Leave = Write("leave.script", "menu \"Exit\"\nselect \"Discard Changes and Exit\"\n");
  fs::permissions(Leave, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(Dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  ASSERT_EQ(Corvane({"demo", "--script", Leave, "--vars", (Dir / "own.vars").string()}).Status, 0);
  std::string Store = (Dir / "own.vars").string();
  std::string Before = ReadText(Store);
  if (As.empty()) fs::permissions(Store, fs::perms::owner_read);  // not even its owner may write it
  else fs::permissions(Store, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  Result Refused = Corvane({"demo", "--script", Leave, "--vars", Store}, As);
  EXPECT_EQ(Refused.Status, corvane::app::kExitBadInput);
  EXPECT_EQ(Refused.Err.rfind(Store + ": may not be written (Permission denied)", 0), 0u) << Refused.Err;
  EXPECT_NE(Refused.Err.find("; it can be opened read-only\n"), std::string::npos) << Refused.Err;
  Result Shared = Corvane({"demo", "--script", Leave, "--vars", Store, "--vars-read-only"}, As);
  EXPECT_EQ(Shared.Status, 0) << Shared.Err;
  if (!As.empty()) {
    // Writable by everyone, in a folder everyone may write, but another's.
    fs::permissions(Dir, fs::perms::all);
    fs::permissions(Store, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    Result Owned = Corvane({"demo", "--script", Leave, "--vars", Store}, As);
    EXPECT_EQ(Owned.Status, corvane::app::kExitBadInput);
    EXPECT_EQ(Owned.Err, Store + ": belongs to another user, and replacing it would change its owner; it can be "
                                 "opened read-only\n");
  }
  EXPECT_EQ(ReadText(Store), Before);
  fs::permissions(Store, fs::perms::owner_read | fs::perms::owner_write);
}

// A browser that fails before the script's first command is the browser's
// failure: exit 3 with its status, not a script that was not used up.
TEST_F(Scratch, ABrowserFailureBeforeTheScriptIsTheBrowsers) {
  hii::StringTable S;
  hii::IfrBuilder Hidden;
  EFI_GUID G = hii::ParseGuid("61111111-2222-3333-4444-555555555555");
  Hidden.FormSet(G, S.Add("Hidden"), 0).SuppressIf().True().Form(1, S.Add("Form")).Text(S.Add("T")).End().End().End();
  std::string File = Write("hidden.hpk", hii::PackageListBuilder(G).Forms(Hidden).Strings(S.Packages()).Build());
  Result R = Corvane({"run", File, "--script", Write("f10.script", "key F10\nanswer \"Yes\"\n")});
  EXPECT_EQ(R.Status, corvane::app::kExitBrowser);
  EXPECT_EQ(R.Err, "corvane: the browser ended with EFI_ACCESS_DENIED before the script's first command\n");
  EXPECT_NE(R.Out.find("=== browser ended: EFI_ACCESS_DENIED"), std::string::npos);
}

// `run` backs each file's storages with variables and shows them in the
// language asked for.
TEST_F(Scratch, RunKeepsSettingsBetweenRunsAndTakesTheLanguage) {
  ASSERT_EQ(Corvane({"demo", "--export", Dir.string()}).Status, 0);
  std::string Advanced = (Dir / "advanced.hpk").string();
  std::string Vars = (Dir / "run.vars").string();
  std::string Change = Write("change.script",
                             "set \"Fan Duty\" 30\nselect \"PCI Express\"\nset \"Max Payload\" \"512 Bytes\"\n"
                             "key F10\nanswer \"Yes\"\n");
  Result A = Corvane({"run", Advanced, "--script", Change, "--vars", Vars});
  ASSERT_EQ(A.Status, 0) << A.Err << A.Out;
  std::string Check = Write("check.script",
                            "expect \"Fan Duty\" = \"30\"\nexpect \"Avanc\xC3\xA9\"\nselect \"PCI Express\"\n"
                            "expect \"Max Payload\" = \"512 Bytes\"\nkey F10\nanswer \"Oui\"\n");
  Result B = Corvane({"run", Advanced, "--script", Check, "--vars", Vars, "--lang", "fr-FR"});
  EXPECT_EQ(B.Status, 0) << B.Err << B.Out;
}

}  // namespace

namespace {

// Damaged copies of a sample file through the whole program: each one runs
// or is refused with a status, never a crash (the sanitizer build turns any
// bad read or undefined step into a failure here).
TEST_F(Scratch, DamagedFilesRunOrAreRefused) {
  std::vector<corvane::samples::SampleFormSet> Sets = corvane::samples::SampleFormSets();
  std::string Script = Write("f10.script", "key F10\nanswer \"Yes\"\n");
  // A buffer storage of size 0 is one of them.
  hii::StringTable S;
  hii::IfrBuilder Empty;
  EFI_GUID G = hii::ParseGuid("51111111-2222-3333-4444-555555555555");
  Empty.FormSet(G, S.Add("Empty"), 0).VarStore(G, 1, 0, "Nothing").Form(1, S.Add("Form"))
      .CheckBox({.Prompt = S.Add("Box"), .QuestionId = 1, .VarStoreId = 1}).End().End();
  std::vector<hii::Bytes> Files = {hii::PackageListBuilder(G).Forms(Empty).Strings(S.Packages()).Build()};
  uint32_t Seed = 11;
  auto Next = [&] { return Seed = Seed * 1103515245u + 12345u, Seed >> 8; };
  for (int Round = 0; Round < 30; ++Round) {
    hii::Bytes B = Sets[Round % Sets.size()].PackageList;
    for (int F = 1 + Round % 3; F > 0; --F) B[20 + Next() % (B.size() - 20)] = (uint8_t)Next();
    Files.push_back(B);
  }
  for (size_t N = 0; N < Files.size(); ++N) {
    SCOPED_TRACE(N);
    Result R = Corvane({"run", Write("damaged" + std::to_string(N) + ".hpk", Files[N]), "--script", Script});
    EXPECT_LE(R.Status, 3) << R.Err;
    EXPECT_EQ(R.Err.find("runtime error"), std::string::npos) << R.Err;
    EXPECT_EQ(R.Err.find("Sanitizer"), std::string::npos) << R.Err;
  }
}

}  // namespace
