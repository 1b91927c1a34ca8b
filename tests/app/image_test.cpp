// Firmware files through the command: a package list beside a $VSS or NVAR
// store whose variables the run starts from, --formset, `corvane list`, and
// the --changes report with its setvar commands.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "hii/hii.h"
#include "hii/varstore_builder.h"

namespace fs = std::filesystem;
using corvane::app::Main;

namespace {

// These tests drive the whole command in-process through Main and judge it by exit status, its two
// output streams and the files it writes. A package list with two form sets is paired with a
// variable store in one of two formats that hold the same current values, so one script and one
// set of expectations fit both. The fixture gives each test its own directory, and paths returned
// by Write go into the arguments and back into the expected messages. Offsets, widths and bytes in
// those expectations follow from the layouts built here, so a change to a builder means
// recomputing them.
const bool kFixedClock = setenv("CORVANE_FIXED_CLOCK", "1", 1) == 0;

const EFI_GUID kSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
const EFI_GUID kPchGuid = {0x4570B7F1, 0xADE8, 0x4943, {0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84}};
const EFI_GUID kMainSet = {0x7B59104A, 0xC00D, 0x4158, {0x87, 0xFF, 0xF0, 0x4D, 0x63, 0x96, 0xA9, 0x15}};
const EFI_GUID kChipsetSet = {0x3B2A0C6E, 0x5D41, 0x4F08, {0x9C, 0x77, 0x1E, 0x60, 0xA2, 0x8B, 0x44, 0xD3}};
// The text form of kSetupGuid, as the report prints it; the two must be changed together.
const char kSetupText[] = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";

// Two form sets shaped like a vendor's: "Vendor Setup" on a buffer storage
// "Setup" (8 bytes), "Chipset" on the named EFI variable "PchSetup".
hii::Bytes VendorList() {
  // The ids handed out here mean something only in this table, so its string packages must go into
  // the same list as the forms that use them.
  hii::StringTable S;
  EFI_STRING_ID Title = S.Add("Vendor Setup"), Main = S.Add("Main"), Mode = S.Add("Boot Mode");
  EFI_STRING_ID Legacy = S.Add("Legacy"), Uefi = S.Add("UEFI"), Timeout = S.Add("Timeout");
  EFI_STRING_ID Chipset = S.Add("Chipset"), Vtd = S.Add("VT-d");
  hii::IfrBuilder Ifr;
  // Boot Mode is the byte at offset 0 and Timeout the two bytes at offset 2, so byte 1 belongs to
  // no question. The reports are checked against these offsets and widths.
  Ifr.FormSet(kMainSet, Title, 0)
      .VarStore(kSetupGuid, 1, 8, "Setup")
      .Form(1, Main)
      .OneOf({.Prompt = Mode, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0}, EFI_IFR_NUMERIC_SIZE_1)
      .OneOfOption(Legacy, EFI_IFR_OPTION_DEFAULT, hii::IfrValue::U8(0))
      .OneOfOption(Uefi, 0, hii::IfrValue::U8(1))
      .End()
      .Numeric({.Prompt = Timeout, .QuestionId = 2, .VarStoreId = 1, .VarStoreInfo = 2}, EFI_IFR_NUMERIC_SIZE_2, 0,
               60, 1)
      .End()
      .End();
  // Question and storage ids carry on from the first form set instead of starting again. VT-d is
  // the byte at offset 1 of a four-byte variable, the length of kImagePch.
  Ifr.FormSet(kChipsetSet, Chipset, 0)
      .VarStoreEfi(2, kPchGuid, 7, 4, "PchSetup")
      .Form(1, Chipset)
      .CheckBox({.Prompt = Vtd, .QuestionId = 3, .VarStoreId = 2, .VarStoreInfo = 1})
      .End()
      .End();
  // Both form sets travel in one package list, so one file gives `list` two lines and --formset
  // something to choose between.
  return hii::PackageListBuilder(kMainSet).Forms(Ifr).Strings(S.Packages()).Build();
}

// The image's Setup is longer than the storage (a newer layout): its last
// two bytes must survive a save.
const hii::Bytes kImageSetup = {1, 0, 5, 0, 0, 0, 0, 0, 0xAA, 0xBB};
// The byte at offset 1 is 1, so VT-d starts out checked.
const hii::Bytes kImagePch = {0, 1, 0, 0};

// The deleted copy comes first and holds Legacy and a timeout of 1; a reader that took it would
// fail the scripts expecting UEFI and 5. The order and sizes of these entries also place PchSetup
// at 0x88, which the damaged-store test relies on.
hii::Bytes VssStore() {
  return hii::BuildVssStore(hii::VssKind::Plain, {{u"Setup", kSetupGuid, {0, 0, 1, 0, 0, 0, 0, 0}, hii::kVssDeleted},
                                                  {u"Setup", kSetupGuid, kImageSetup},
                                                  {u"PchSetup", kPchGuid, kImagePch}},
                            0x200);
}

// The same current values as VssStore, reached another way: Setup is added with old data and then
// updated through the index Add returned. PchSetup is added in between, so the update is made
// after an unrelated variable.
hii::Bytes NvarStore() {
  hii::NvarStoreBuilder N;
  size_t Setup = N.Add({.Name = u"Setup", .Guid = kSetupGuid, .Data = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
                        .AsciiName = true, .GuidInline = false});
  N.Add({.Name = u"PchSetup", .Guid = kPchGuid, .Data = kImagePch});
  N.Update(Setup, kImageSetup);
  return N.Build(0x200);
}

struct Result {
  int Status;
  std::string Out;
  std::string Err;
};

// Each call has fresh streams, so a test that runs several commands sees just the output of the
// latest one in its Result.
Result Command(std::vector<std::string> Args) {
  std::ostringstream Out, Err;
  int Status = Main(Args, Out, Err);
  return {Status, Out.str(), Err.str()};
}

class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running at the same time out of each other's files.
    // The directory is cleared first because a run that died before TearDown may have left one
    // under the same name.
    Dir = fs::temp_directory_path() / ("corvane_image_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }
  std::string Write(const std::string &Name, const hii::Bytes &Bytes) {
    fs::path P = Dir / Name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the caller passes the path to a command.
    std::ofstream(P, std::ios::binary).write((const char *)Bytes.data(), (std::streamsize)Bytes.size());
    return P.string();
  }
  std::string Write(const std::string &Name, const std::string &Text) {
    return Write(Name, hii::Bytes(Text.begin(), Text.end()));
  }
  // A file that can't be opened reads as an empty string. Checks that a text is absent would then
  // pass, so pair them with one that finds something.
  std::string Read(const std::string &Path) {
    std::ifstream In(Path, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
  }
  fs::path Dir;
};

TEST_F(ImageFiles, RunStartsFromTheStoreAndTellsTheChanges) {
  const struct {
    const char *Name;
    hii::Bytes Store;
  } Stores[] = {{"vss", VssStore()}, {"nvar", NvarStore()}};
  std::string List = Write("vendor.hpk", VendorList());
  std::string Script = Write("change.script",
                             "expect \"Boot Mode\" = \"UEFI\"\nexpect \"Timeout\" = \"5\"\nset \"Timeout\" 9\n"
                             "key F10\nanswer \"Yes\"\n");
  for (const auto &S : Stores) {
    SCOPED_TRACE(S.Name);
    std::string Store = Write(std::string(S.Name) + ".bin", S.Store);
    std::vector<uint8_t> Before(S.Store);
    std::string Changes = (Dir / (std::string(S.Name) + ".nsh")).string();
    // The title is given in lower case, so this also covers matching it without regard to case.
    Result R = Command({"run", List, Store, "--formset", "vendor setup", "--script", Script, "--changes", Changes});
    ASSERT_EQ(R.Status, 0) << R.Err << R.Out;
    EXPECT_EQ(R.Err, "");
    // Only the picked form set was shown.
    EXPECT_EQ(R.Out.find("Chipset"), std::string::npos) << R.Out;
    std::string Text = Read(Changes);
    // The store holds the timeout as the bytes 05 00 at offset 2; the report reads them low byte
    // first, as 0x0005.
    EXPECT_NE(Text.find(std::string("# Setup ") + kSetupText +
                        " offset 0x2 width 2: 0x0005 -> 0x0009, \"Timeout\" on form \"Main\" of \"Vendor Setup\"\n"),
              std::string::npos)
        << Text;
    // The command carries the variable's full ten bytes: 01 00 stays, 05 00 becomes 09 00, four
    // zeros follow, and AA BB lies beyond the eight bytes the form set declares.
    EXPECT_NE(Text.find(std::string("\nsetvar Setup -guid ") + kSetupText + " -bs -rt -nv =0100090000000000AABB\n"),
              std::string::npos)
        << Text;
    // Nothing else changed, and the image file is as it was.
    EXPECT_EQ(Text.find("PchSetup"), std::string::npos) << Text;
    EXPECT_EQ(Read(Store), std::string(Before.begin(), Before.end()));

    std::string Json = (Dir / (std::string(S.Name) + ".json")).string();
    // Without --vars the first run's save doesn't carry over, so the old value is 0x0005 again.
    R = Command({"run", List, Store, "--formset", "vendor setup", "--script", Script, "--changes", Json, "--json"});
    ASSERT_EQ(R.Status, 0) << R.Err;
    std::string J = Read(Json);
    // The pieces are looked for one by one, which leaves the order and spacing of the JSON open.
    for (const char *Piece : {"\"variable\": \"Setup\"", "\"offset\": 2", "\"width\": 2", "\"old\": \"0x0005\"",
                              "\"new\": \"0x0009\"", "\"prompt\": \"Timeout\"", "\"form\": \"Main\"",
                              "-bs -rt -nv =0100090000000000AABB"}) {
      EXPECT_NE(J.find(Piece), std::string::npos) << Piece << "\n" << J;
    }
  }
}

// --vars keeps the user's changes over the image's variables from run to
// run; the changes are still told against the image.
TEST_F(ImageFiles, TheVariableStoreLiesOverTheImage) {
  std::string List = Write("vendor.hpk", VendorList());
  std::string Store = Write("nvram.bin", VssStore());
  std::string Vars = (Dir / "user.vars").string();
  std::string Change = Write("change.script", "set \"Timeout\" 9\nkey F10\nanswer \"Yes\"\n");
  Result R = Command({"run", List, Store, "--formset", "Vendor Setup", "--script", Change, "--vars", Vars});
  ASSERT_EQ(R.Status, 0) << R.Err << R.Out;
  // This script sets nothing: the 9 can only come from the saved variables, while Boot Mode still
  // has the image's value.
  std::string Look = Write("look.script",
                           "expect \"Boot Mode\" = \"UEFI\"\nexpect \"Timeout\" = \"9\"\nkey F10\nanswer \"Yes\"\n");
  std::string Changes = (Dir / "again.nsh").string();
  R = Command({"run", List, Store, "--formset", "Vendor Setup", "--script", Look, "--vars", Vars, "--changes", Changes});
  ASSERT_EQ(R.Status, 0) << R.Err << R.Out;
  std::string Text = Read(Changes);
  EXPECT_NE(Text.find(" offset 0x2 width 2: 0x0005 -> 0x0009, \"Timeout\""), std::string::npos) << Text;
  // Boot Mode is one byte wide, so a "width 1" line would mean that an untouched question was
  // reported.
  EXPECT_EQ(Text.find("width 1"), std::string::npos) << Text;
}

TEST_F(ImageFiles, NamedEfiVariableQuestionsAndPickByGuid) {
  std::string List = Write("vendor.hpk", VendorList());
  std::string Store = Write("nvram.bin", VssStore());
  std::string Script = Write("vtd.script", "expect \"VT-d\" = \"X\"\nset \"VT-d\" off\nkey F10\nanswer \"Yes\"\n");
  std::string Changes = (Dir / "pch.nsh").string();
  Result R = Command({"run", List, Store, "--formset", "3B2A0C6E-5D41-4F08-9C77-1E60A28B44D3", "--script", Script,
                  "--changes", Changes});
  ASSERT_EQ(R.Status, 0) << R.Err << R.Out;
  std::string Text = Read(Changes);
  EXPECT_NE(Text.find("# PchSetup 4570B7F1-ADE8-4943-8DC3-406472842384 offset 0x1 width 1: 0x01 -> 0x00, \"VT-d\""),
            std::string::npos)
      << Text;
  // VT-d held the variable's only nonzero byte, so turning it off leaves four zeros.
  EXPECT_NE(Text.find("setvar PchSetup -guid 4570B7F1-ADE8-4943-8DC3-406472842384 -bs -rt -nv =00000000\n"),
            std::string::npos)
      << Text;
}

TEST_F(ImageFiles, ListNamesEveryFormSet) {
  std::string List = Write("vendor.hpk", VendorList());
  Result R = Command({"list", List});
  ASSERT_EQ(R.Status, 0) << R.Err;
  // The whole output is compared, which fixes the order of the form sets and the singular "1
  // question".
  EXPECT_EQ(R.Out, "\"Vendor Setup\" 7B59104A-C00D-4158-87FF-F04D6396A915 in " + List +
                       ", languages en-US, 2 questions\n"
                       "\"Chipset\" 3B2A0C6E-5D41-4F08-9C77-1E60A28B44D3 in " + List +
                       ", languages en-US, 1 question\n");
  R = Command({"list", List, "--json", "--formset", "chipset"});
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_NE(R.Out.find("\"title\": \"Chipset\""), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("\"questions\": 1"), std::string::npos) << R.Out;
  EXPECT_EQ(R.Out.find("Vendor Setup"), std::string::npos) << R.Out;
}

// A title made to move the cursor and start a new line is shown escaped, on
// the form set's one line.
TEST_F(ImageFiles, ListEscapesWhatATerminalWouldObey) {
  hii::StringTable S;
  EFI_STRING_ID Title = S.Add("Evil\x1b[2J\nSetup");
  hii::IfrBuilder Ifr;
  Ifr.FormSet(kMainSet, Title, 0).Form(1, Title).End().End();
  std::string List = Write("evil.hpk", hii::PackageListBuilder(kMainSet).Forms(Ifr).Strings(S.Packages()).Build());
  Result R = Command({"list", List});
  ASSERT_EQ(R.Status, 0) << R.Err;
  EXPECT_EQ(R.Out, "\"Evil\\x1b[2J\\nSetup\" 7B59104A-C00D-4158-87FF-F04D6396A915 in " + List +
                       ", languages en-US, 0 questions\n");
}

TEST_F(ImageFiles, BadStoresAndPicksGetOneLine) {
  std::string List = Write("vendor.hpk", VendorList());
  hii::Bytes Damaged = VssStore();
  // PchSetup (at 0x88: header 28, the two copies of Setup 32 + 12 + 8 and
  // 32 + 12 + 10, aligned) gets a data size past the store: it is skipped,
  // Setup still holds.
  Damaged[0x88 + 12 + 3] = 0x7F;
  std::string Store = Write("damaged.bin", Damaged);
  std::string Script = Write("look.script", "expect \"Timeout\" = \"5\"\nkey F10\nanswer \"Yes\"\n");
  Result R = Command({"run", List, Store, "--formset", "Vendor Setup", "--script", Script});
  EXPECT_EQ(R.Status, 0) << R.Err << R.Out;
  // The name takes 0x12 bytes: eight letters and a terminator, two bytes each. The data size was
  // 4, and 0x7F in its highest byte makes it 0x7F000004. The run still ends with status 0, with
  // this line as its only complaint.
  EXPECT_EQ(R.Err, Store + ": offset 0x88: VSS store: variable name and data (0x12 + 0x7F000004 bytes) run past the "
                           "store; the rest of the store is skipped\n");

  std::string Junk = Write("junk.bin", std::string("not firmware at all"));
  R = Command({"run", List, Junk, "--script", Script});
  EXPECT_EQ(R.Status, 2);
  // Finding the path at position 0 means the message starts with the file at fault.
  EXPECT_EQ(R.Err.find(Junk + ": "), 0u) << R.Err;
  EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << R.Err;

  R = Command({"run", List, "--formset", "Nonesuch", "--script", Script});
  EXPECT_EQ(R.Status, 2);
  EXPECT_EQ(R.Err, "corvane run: --formset Nonesuch: no such form set in the files\n");
}

// The dump's current values are the image's: the newest copy of Setup in
// the NVAR store's chain.
TEST_F(ImageFiles, DumpShowsTheImagesValues) {
  std::string List = Write("vendor.hpk", VendorList());
  std::string Store = Write("nvram.bin", NvarStore());
  Result Plain = Command({"dump", List, "--json", "--formset", "Vendor Setup"});
  ASSERT_EQ(Plain.Status, 0) << Plain.Err;
  // With no store among the files there are no current values to show.
  EXPECT_EQ(Plain.Out.find("\"current\""), std::string::npos);
  Result Image = Command({"dump", List, Store, "--json", "--formset", "Vendor Setup"});
  ASSERT_EQ(Image.Status, 0) << Image.Err;
  EXPECT_EQ(Image.Out.find("Chipset"), std::string::npos);
  size_t Mode = Image.Out.find("\"prompt\": \"Boot Mode\""), Timeout = Image.Out.find("\"prompt\": \"Timeout\"");
  ASSERT_NE(Mode, std::string::npos) << Image.Out;
  ASSERT_NE(Timeout, std::string::npos) << Image.Out;
  // Equal positions mean that the first "current" after the prompt is the one with the wanted
  // value. Two failed searches would be equal as well, which the last two checks rule out.
  EXPECT_EQ(Image.Out.find("\"current\": \"1\"", Mode), Image.Out.find("\"current\"", Mode)) << Image.Out;
  EXPECT_EQ(Image.Out.find("\"current\": \"5\"", Timeout), Image.Out.find("\"current\"", Timeout)) << Image.Out;
  // If Boot Mode had no value of its own, the search from it would run on to Timeout's and the two
  // positions would match.
  EXPECT_NE(Image.Out.find("\"current\"", Mode), Image.Out.find("\"current\"", Timeout));
  EXPECT_NE(Image.Out.find("\"current\"", Timeout), std::string::npos);
}

}  // namespace
