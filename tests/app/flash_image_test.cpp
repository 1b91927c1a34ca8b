// A whole flash image through the command: a descriptor, a DXE volume
// compressed inside a volume with its setup modules compressed again, and an
// NV volume holding the variable store ($VSS, or an NVAR store file with a
// StdDefaults file beside it). The image's Setup variable is what run shows,
// and --changes tells exactly which byte to write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "display/text.h"
#include "hii/firmware_builder.h"
#include "hii/firmware_fixture.h"
#include "hii/varstore_builder.h"
#include "image/varstore.h"

namespace fs = std::filesystem;

namespace {

const bool kFixedClock = setenv("CORVANE_FIXED_CLOCK", "1", 1) == 0;

const EFI_GUID kNvDataVolume = {0xFFF12B8D, 0x7696, 0x4C8B, {0xA9, 0x85, 0x27, 0x47, 0x07, 0x5B, 0x4F, 0x50}};
// Module 0's buffer storage, as the fixture names it.
const EFI_GUID kSetupGuid = {0xEC87D643, 0x5A17, 0x4C2E, {0x8D, 0x3B, 0x61, 0x0F, 0x9E, 0x24, 0, 0}};

struct Result {
  int Status;
  std::string Out, Err;
};

Result Command(std::vector<std::string> Args) {
  std::ostringstream Out, Err;
  int Status = corvane::app::Main(Args, Out, Err);
  return {Status, Out.str(), Err.str()};
}

std::string Read(const fs::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// A plain numeric question of module 0, one byte wide, shown in decimal.
size_t PickQuestion(const hii::SetupModuleInfo &M) {
  for (size_t I = 0; I < M.FormSet.Questions.size(); ++I) {
    const hii::BigFormSetQuestion &Q = M.FormSet.Questions[I];
    if (Q.OpCode == EFI_IFR_NUMERIC_OP && Q.Width == 1 && !Q.Suppressed && !Q.GrayedOut && !Q.WarningIf &&
        !Q.NoSubmitIf && I % 3 != 0 && I % 5 != 0) {
      return I;
    }
  }
  return SIZE_MAX;
}

TEST(FlashImage, RunShowsTheStoresSetupAndTellsTheBytes) {
  fs::path Dir = fs::temp_directory_path() / ("corvane_flash_" + std::to_string(::getpid()));
  fs::remove_all(Dir);
  fs::create_directories(Dir);
  hii::VendorImage Probe = hii::MakeVendorFlashImage();
  const hii::SetupModuleInfo &Module = Probe.Modules[0];
  size_t Index = PickQuestion(Module);
  ASSERT_NE(Index, SIZE_MAX);
  const hii::BigFormSetQuestion &Q = Module.FormSet.Questions[Index];
  hii::Bytes Setup(Module.FormSet.VarStoreSize, 0);
  Setup[Q.VarOffset] = 42;
  std::string Prompt = "Setting " + std::to_string(Index + 1);

  hii::NvarStoreBuilder Nvar;
  size_t First = Nvar.Add({.Name = u"Setup", .Guid = kSetupGuid, .Data = hii::Bytes(Setup.size(), 7), .AsciiName = true,
                           .GuidInline = false});
  Nvar.Update(First, Setup);
  hii::NvarStoreBuilder Defaults;  // the live store wins over these
  Defaults.Add({.Name = u"Setup", .Guid = kSetupGuid, .Data = hii::Bytes(Setup.size(), 9)});
  const struct {
    const char *Name;
    hii::Bytes Volume;
  } Stores[] = {
      {"vss", hii::FirmwareVolumeOf(hii::BuildVssStore(hii::VssKind::Authenticated,
                                                       {{u"Setup", kSetupGuid, hii::Bytes(Setup.size(), 1), hii::kVssDeleted},
                                                        {u"Setup", kSetupGuid, Setup}},
                                                       0x2000),
                                    {.FileSystem = kNvDataVolume})},
      // The store fills the volume's body, so its GUID table ends the volume.
      {"nvar", hii::FirmwareVolumeOf(Nvar.Build(0x2000 - 72), {.FileSystem = kNvDataVolume})},
  };
  // The vendor's defaults file, in a volume of its own before the others.
  hii::Bytes DefaultsVolume =
      hii::FirmwareVolume({hii::FfsFile(kStdDefaultsFileGuid, hii::kFileTypeFreeform, Defaults.Build())});
  for (const auto &S : Stores) {
    SCOPED_TRACE(S.Name);
    hii::VendorImage Image = hii::MakeVendorFlashImage({.ExtraVolumes = {DefaultsVolume, S.Volume}});
    fs::path File = Dir / (std::string(S.Name) + ".bin");
    std::ofstream(File, std::ios::binary).write((const char *)Image.Image.data(), (std::streamsize)Image.Image.size());
    fs::path Script = Dir / "change.script";
    std::ofstream(Script) << "goto form " << Q.FormId << "\nexpect \"" << Prompt << "\" = \"42\"\nset \"" << Prompt
                          << "\" 43\nkey F10\nanswer \"Yes\"\n";
    fs::path Changes = Dir / (std::string(S.Name) + ".nsh");
    std::string FormSet = corvane::display::GuidText(Module.FormSetGuid);
    Result R = Command({"run", File.string(), "--formset", FormSet, "--script", Script.string(), "--changes",
                        Changes.string()});
    ASSERT_EQ(R.Status, 0) << R.Err << R.Out.substr(0, 3000);
    std::string Text = Read(Changes);
    char Expect[160];
    std::snprintf(Expect, sizeof Expect, "# Setup %s offset 0x%X width 1: 0x2A -> 0x2B, \"%s\"",
                  corvane::display::GuidText(kSetupGuid).c_str(), Q.VarOffset, Prompt.c_str());
    EXPECT_NE(Text.find(Expect), std::string::npos) << Expect << "\n" << Text;
    hii::Bytes After = Setup;
    After[Q.VarOffset] = 43;
    std::string Hex;
    for (uint8_t B : After) {
      char Two[3];
      std::snprintf(Two, sizeof Two, "%02X", B);
      Hex += Two;
    }
    EXPECT_NE(Text.find("setvar Setup -guid " + corvane::display::GuidText(kSetupGuid) + " -bs -rt -nv =" + Hex + "\n"),
              std::string::npos)
        << Text;

    // list names both modules, from inside the compressed volumes.
    Result L = Command({"list", File.string()});
    ASSERT_EQ(L.Status, 0) << L.Err;
    EXPECT_NE(L.Out.find(" module Setup "), std::string::npos) << L.Out;
    EXPECT_NE(L.Out.find(" module AdvancedSetup "), std::string::npos) << L.Out;
  }
  fs::remove_all(Dir);
}

}  // namespace
