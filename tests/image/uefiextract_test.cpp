// Cross-check of the walker against an independent firmware-image parser,
// UEFIExtract (Debian's uefitool-cli): on the fixture flash image both must
// see the same FFS files with the same module names, through both
// compressions. Skipped where UEFIExtract is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "hii/firmware_fixture.h"
#include "image/image.h"

namespace {

namespace fs = std::filesystem;

bool HaveUefiExtract() { return std::system("command -v UEFIExtract >/dev/null 2>&1") == 0; }

// "GUID name" of every file line of UEFIExtract's report.
std::set<std::string> ReportedFiles(const fs::path &Report) {
  std::set<std::string> Out;
  std::ifstream In(Report);
  std::string Line;
  std::regex FileLine(R"(^\s*File\s*\|.*\|\s*-+\s*([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\s*(\|\s*(.*\S))?\s*$)");
  std::smatch M;
  while (std::getline(In, Line)) {
    if (std::regex_match(Line, M, FileLine)) Out.insert(M[1].str() + " " + M[3].str());
  }
  return Out;
}

TEST(UefiExtractCrossCheck, SeesTheSameFilesInTheFlashImage) {
  if (!HaveUefiExtract()) GTEST_SKIP() << "UEFIExtract (uefitool-cli) is not installed";
  hii::VendorImageOptions Options;
  Options.ExtraModules = 3;
  hii::VendorImage Image = hii::MakeVendorFlashImage(Options);

  fs::path Dir = fs::temp_directory_path() / ("corvane-uefiextract-" + std::to_string(getpid()));
  fs::create_directories(Dir);
  fs::path File = Dir / "flash.bin";
  std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char *>(Image.Image.data()), Image.Image.size());
  std::string Command = "cd '" + Dir.string() + "' && UEFIExtract flash.bin report >/dev/null 2>&1";
  ASSERT_EQ(std::system(Command.c_str()), 0);
  std::set<std::string> Theirs = ReportedFiles(Dir / "flash.bin.report.txt");
  fs::remove_all(Dir);

  ImageScan Scan;
  std::string Error;
  ASSERT_TRUE(ScanFirmwareFile(Image.Image.data(), Image.Image.size(), "flash.bin", Scan, Error)) << Error;
  std::set<std::string> Ours;
  for (const ImageFile &F : Scan.Files) Ours.insert(ImageGuidText(F.Guid) + " " + F.ModuleName);
  // Both compressions were unpacked by both: the modules inside are named.
  EXPECT_EQ(Ours.size(), 2 + Image.Modules.size());  // DXE volume file, DXE core, the modules
  EXPECT_EQ(Ours, Theirs);
}

}  // namespace
