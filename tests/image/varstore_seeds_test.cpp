// The seed corpus of the variable-store fuzz target, made with the store
// builders. The test checks that the committed seeds are what the builders
// make; run it with CORVANE_WRITE_SEEDS=1 to write them afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "hii/varstore_builder.h"

namespace {

// Seeds builds each store in memory under a short name, and the test maps that name to a file in
// the corpus directory. With the environment variable set, the file is first written from those
// bytes. In both modes it is then read back and compared, so a write run also proves that the
// bytes reached the disk. The inputs are constants, which is what lets the comparison be exact.
const EFI_GUID kGuid = {0x1B2C3D4E, 0x5F60, 0x4172, {0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xFA}};

std::map<std::string, hii::Bytes> Seeds() {
  std::map<std::string, hii::Bytes> Out;
  const std::vector<hii::VssVariable> Variables = {
      {u"Setup", kGuid, {1, 2, 3, 4}, hii::kVssDeleted},
      {u"Setup", kGuid, {5, 6, 7, 8}, hii::kVssInTransition},
      {u"Setup", kGuid, {9, 10, 11, 12}},
      {u"Lang", kGuid, {'e', 'n'}},
  };
  Out["vss"] = hii::BuildVssStore(hii::VssKind::Plain, Variables, 0x100);
  Out["avs"] = hii::BuildVssStore(hii::VssKind::Authenticated, Variables, 0x180);
  Out["signed_vss"] = hii::BuildVssStore(hii::VssKind::SignedPlain, Variables);
  Out["signed_avs"] = hii::BuildVssStore(hii::VssKind::SignedAuthenticated, Variables);

  hii::NvarStoreBuilder N;
  size_t Setup = N.Add({.Name = u"Setup", .Guid = kGuid, .Data = {1, 2}, .AsciiName = true, .GuidInline = false});
  N.Add({.Name = u"Lang", .Guid = kGuid, .Data = {'e', 'n'}});
  N.Update(Setup, {3, 4});
  size_t Dropped = N.Update(Setup, {5, 6});
  N.Invalidate(Dropped);
  N.Add({.Name = u"Ext", .Guid = kGuid, .Data = {7}, .GuidInline = false, .ExtHeader = {0x01, 0x55}});
  Out["nvar"] = N.Build(0x100);
  return Out;
}

TEST(VarStoreSeeds, CommittedSeedsAreWhatTheBuildersMake) {
  // The path starts from this source file's own, so it follows the source tree and not the build
  // directory.
  std::filesystem::path Dir = std::filesystem::path(__FILE__).parent_path() / "../../fuzz/corpus/varstore";
  bool Write = std::getenv("CORVANE_WRITE_SEEDS") != nullptr;
  if (Write) std::filesystem::create_directories(Dir);
  for (const auto &[Name, Data] : Seeds()) {
    std::filesystem::path File = Dir / ("seed_" + Name);
    // The stream is a temporary that closes at the end of this statement, so its data is flushed
    // before the file is opened for reading.
    if (Write) std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char *>(Data.data()), Data.size());
    std::ifstream In(File, std::ios::binary);
    ASSERT_TRUE(In.good()) << File;
    // The extra parentheses keep this from being parsed as a function declaration.
    hii::Bytes Committed((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Committed, Data) << File;
  }
}

}  // namespace
