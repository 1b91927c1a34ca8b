// The seed corpus of the parser's fuzz target, made with the hii/ builders.
// The tests check that the committed seeds are what the builders make (run
// with CORVANE_WRITE_SEEDS=1 to write them afresh) and that the committed
// files parse as each was made to.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "fixture.h"

namespace fbtest {
namespace {

using hii::IfrBuilder;
using hii::IfrValue;

// Both tests walk this map, so an entry added here is written on a write run, compared and parsed
// with no other change. The key becomes the stem of the file name, and SeedsParse singles out the
// key "broken" for its different expected status.
std::map<std::string, hii::Bytes> Seeds() {
  std::map<std::string, hii::Bytes> Out;
  hii::Question Check = {.Prompt = 1, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0};

  // Has a question in each of the three kinds of storage: the checkbox and the ordered list in
  // buffer store 1, the string in name/value store 2, the date in EFI variable store 3. The
  // ordered list starts at offset 8 and holds four 16-bit values, so it ends at byte 16 of the 32.
  IfrBuilder Storages;
  Storages.FormSet(kFormSetGuid, 1, 0)
      .Class(1).SubClass(2).DefaultStore(1, 0)
      .VarStore(kStoreGuid, 1, 32, "Cfg")
      .VarStoreNameValue(2, kStoreGuid)
      .VarStoreEfi(3, kStoreGuid, 7, 8, "Var")
      .Form(1, 1)
        .Subtitle(1).Text(1, 1, 1)
        .CheckBox(Check, 0, true).Default(0, IfrValue::Bool(true)).VarStoreDevice(3).End()
        .String({.Prompt = 1, .QuestionId = 2, .VarStoreId = 2, .VarStoreInfo = 2}, 1, 8)
        .Date({.Prompt = 1, .QuestionId = 3, .VarStoreId = 3, .VarStoreInfo = 4})
        .Time({.Prompt = 1, .QuestionId = 4}, QF_TIME_STORAGE_TIME)
        .OrderedList({.Prompt = 1, .QuestionId = 5, .VarStoreId = 1, .VarStoreInfo = 8}, 4)
          .OneOfOption(1, 0, IfrValue::U16(1)).OneOfOption(1, 0, IfrValue::U16(2))
        .End()
        .ResetButton(1, 0, 0)
        .Ref4({.Prompt = 1, .QuestionId = 6}, 1, 1, kStoreGuid, 3)
        .ValueKeysOn().Action({.Prompt = 1, .QuestionId = 7}, 1).ValueKeysOff()
      .EndAll();
  Out["storages"] = Storages.Data();

  // Nests conditions at three levels: around a whole form, around a question and around a single
  // option. Expressions are postfix, so the operands come before Equal or GreaterThan.
  IfrBuilder Conditions;
  Conditions.FormSet(kFormSetGuid, 1, 0)
      .VarStore(kStoreGuid, 1, 16, "S")
      .SuppressIf().False()
      .Form(1, 1)
        .SuppressIf().EqIdVal(1, 1)
          .GrayOutIf().Get(1, 2, EFI_IFR_TYPE_NUM_SIZE_8).Uint8(3).Equal()
            .OneOf({.Prompt = 1, .QuestionId = 1, .VarStoreId = 1}, EFI_IFR_NUMERIC_SIZE_1)
              .SuppressIf().True().OneOfOption(1, 0, IfrValue::U8(0)).End()
              .OneOfOption(1, 0, IfrValue::U8(1), true).Image(2).End()
            .End()
          .End()
        .End()
        .Numeric({.Prompt = 1, .QuestionId = 2, .VarStoreId = 1, .VarStoreInfo = 2}, EFI_IFR_NUMERIC_SIZE_2, 0, 9, 1,
                 true)
          .InconsistentIf(1).This().Uint16(5).GreaterThan().End()
          .NoSubmitIf(1).EqIdValList(2, {1, 2, 3}).End()
          .WarningIf(1, 3).This().Uint16(7).Equal().End()
          .DefaultWithValue(0, EFI_IFR_TYPE_NUM_SIZE_16).Value().Uint16(3).End().End()
          .Read().This().End()
          .Write().Uint8(1).Set(1, 4, EFI_IFR_TYPE_NUM_SIZE_8).End()
          .Refresh(2)
        .End()
        .Rule(1).Uint8(2).Map().Uint8(1).Uint8(10).Expr(EFI_IFR_ZERO_OP, true).Map().One().One().End().End()
          .Uint8(20).End().End()
        .ModalTag()
      .End()
      .End()
      .EndAll();
  Out["conditions"] = Conditions.Data();

  // Form 1 sits under a true condition. For form 2 the True opcode opens a scope of its own, and
  // True followed by Not comes to false.
  IfrBuilder Disabled;
  Disabled.FormSet(kFormSetGuid, 1, 0)
      .DisableIf().True().Form(1, 1).DisableIf().False().Text(1).End().End().End()
      .DisableIf().Expr(EFI_IFR_TRUE_OP, true).Not().End().Form(2, 1).Text(1).End().End()
      .FormMap(3, {{.Title = 1, .Identifier = EFI_HII_STANDARD_FORM_GUID}}).End()
      .EndAll();
  Out["disabled"] = Disabled.Data();

  hii::BigFormSetOptions Options;
  Options.Questions = 60;
  Options.Forms = 3;
  Options.FormSetGuid = kFormSetGuid;
  Out["vendor"] = hii::MakeBigVendorFormSet(Options).Ifr;

  // 0x84 is the scope bit plus a length of 4, which matches the two header bytes and the two raw
  // ones. A checkbox opcode takes 14 bytes, so the length is too short for its kind although it
  // stays inside the stream.
  IfrBuilder Broken;
  Broken.FormSet(kFormSetGuid, 1, 0).Form(1, 1).Text(1).RawHeader(EFI_IFR_CHECKBOX_OP, 0x84).Raw({1, 0});
  Out["broken"] = Broken.Data();
  return Out;
}

// Goes by the place of this source file, so the source tree must still be at the path the compiler
// was given.
std::filesystem::path SeedFile(const std::string &Name) {
  return std::filesystem::path(__FILE__).parent_path() / "../../fuzz/corpus/parser" / (Name + ".ifr");
}

// A file that cannot be opened fails the expectation but does not stop the test; the caller then
// gets empty bytes.
hii::Bytes ReadSeed(const std::string &Name) {
  std::ifstream In(SeedFile(Name), std::ios::binary);
  EXPECT_TRUE(In.good()) << SeedFile(Name);
  return hii::Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

TEST(SeedCorpus, CommittedSeedsAreWhatTheBuildersMake) {
  // Only the presence of the variable counts, so setting it to 0 writes the seeds too.
  bool Write = std::getenv("CORVANE_WRITE_SEEDS") != nullptr;
  if (Write) {
    std::filesystem::create_directories(SeedFile("x").parent_path());
  }
  for (const auto &[Name, Bytes] : Seeds()) {
    if (Write) {
      // The stream is a temporary that closes at the end of this statement, so the bytes are on
      // disk before ReadSeed opens the same file below.
      std::ofstream(SeedFile(Name), std::ios::binary)
          .write(reinterpret_cast<const char *>(Bytes.data()), Bytes.size());
    }
    EXPECT_EQ(ReadSeed(Name), Bytes) << SeedFile(Name);
  }
}

// Each committed seed but the broken one parses; the broken one fails on its
// opcode, as it was made to.
TEST_F(FormSetTest, SeedsParse) {
  for (const auto &[Name, Built] : Seeds()) {
    // Parses the bytes read from disk; from Seeds() only the name is used.
    EFI_STATUS Status = ParseBytes(ReadSeed(Name));
    EXPECT_EQ(Status, Name == "broken" ? EFI_INVALID_PARAMETER : EFI_SUCCESS) << Name;
  }
}

}  // namespace
}  // namespace fbtest
