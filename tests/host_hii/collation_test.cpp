// Unicode collation: pattern matching, case-insensitive order, case mapping
// and FAT names.
#include "hii_fixture.h"

namespace {

// Holds both collation protocols. Coll serves most tests; Coll2 is used for lower-casing and for
// its language code.
class CollationTest : public HiiTest {
 public:
  void SetUp() override {
    // The base setup has to run first, because Locate needs the started firmware.
    HiiTest::SetUp();
    Locate(EFI_UNICODE_COLLATION_PROTOCOL_GUID, &Coll);
    Locate(EFI_UNICODE_COLLATION_PROTOCOL2_GUID, &Coll2);
  }
  EFI_UNICODE_COLLATION_PROTOCOL *Coll = nullptr;
  EFI_UNICODE_COLLATION_PROTOCOL *Coll2 = nullptr;
};

// A pattern has to cover the whole string, so "set" doesn't match "Setup". In "abcbd" against
// "a*bd", the star must grow to "bc" after the first "b" leads nowhere.
TEST_F(CollationTest, MetaiMatchPatterns) {
  struct Case {
    std::u16string String;
    std::u16string Pattern;
    bool Match;
  } Cases[] = {
      {u"Setup", u"setup", true},
      {u"Setup", u"set", false},
      {u"", u"", true},
      {u"", u"*", true},
      {u"abc", u"*", true},
      {u"abc", u"a*", true},
      {u"abc", u"*c", true},
      {u"abc", u"*b*", true},
      {u"abc", u"*d*", false},
      {u"aXbXc", u"a*b*c", true},
      {u"abcbd", u"a*bd", true},  // the star must give back what it took
      {u"abc", u"a?c", true},
      {u"ac", u"a?c", false},
      {u"abc", u"???", true},
      {u"abc", u"????", false},
      {u"Boot0001", u"Boot[0-9][0-9][0-9][0-9]", true},
      {u"BootA001", u"Boot[0-9]*", false},
      {u"x", u"[abcx]", true},
      {u"X", u"[a-z]", true},      // sets ignore case too
      {u"-", u"[a-]", true},       // a trailing dash is itself
      {u"m", u"[a-fk-p]", true},
      {u"h", u"[a-fk-p]", false},
      {u"a", u"[a", false},        // unterminated set
      {u"", u"?", false},
      {u"", u"[a]", false},
      {u"ÉCOLE", u"école", true},  // Latin-1 letters fold
  };
  for (auto &Item : Cases) {
    // Comparing with TRUE also rejects a result that is merely nonzero.
    EXPECT_EQ(Coll->MetaiMatch(Coll, Item.String.data(), Item.Pattern.data()) == TRUE, Item.Match)
        << std::string(Item.String.begin(), Item.String.end()) << " ~ "
        << std::string(Item.Pattern.begin(), Item.Pattern.end());
  }
}

// Only the sign of the result is checked. A prefix sorts first, so "app" comes before "apple".
TEST_F(CollationTest, StriCollOrdersWithoutCase) {
  std::u16string A = u"apple";
  std::u16string B = u"APPLE";
  std::u16string C = u"Banana";
  std::u16string D = u"app";
  EXPECT_EQ(Coll->StriColl(Coll, A.data(), B.data()), 0);
  EXPECT_LT(Coll->StriColl(Coll, A.data(), C.data()), 0);
  EXPECT_GT(Coll->StriColl(Coll, C.data(), A.data()), 0);
  EXPECT_GT(Coll->StriColl(Coll, A.data(), D.data()), 0);
  EXPECT_LT(Coll->StriColl(Coll, D.data(), A.data()), 0);
}

TEST_F(CollationTest, CaseMappingCoversLatinGreekAndCyrillicLetters) {
  // Signs, ß (no single capital) and characters without case stay as they are.
  std::u16string Text = u"Hello, Wörld ÀÞ×ß ÿ Łódź Ωμέγα ς Ёлка Ђ 1€";
  // The mapping works in place and keeps the length, so ß can't become two letters. ÿ does change,
  // although its capital lies outside Latin-1; έ and ς stay as they are.
  Coll->StrUpr(Coll, Text.data());
  EXPECT_EQ(Text, u"HELLO, WÖRLD ÀÞ×ß Ÿ ŁÓDŹ ΩΜέΓΑ ς ЁЛКА Ђ 1€");
  Coll2->StrLwr(Coll2, Text.data());
  EXPECT_EQ(Text, u"hello, wörld àþ×ß ÿ łódź ωμέγα ς ёлка ђ 1€");
  // The older protocol names languages with three-letter codes, the newer one with two-letter
  // codes.
  EXPECT_STREQ(Coll->SupportedLanguages, "eng");
  EXPECT_STREQ(Coll2->SupportedLanguages, "en");
}

TEST_F(CollationTest, FatNamesConvertBothWays) {
  std::u16string Name = u"read me.t*t";
  CHAR8 Fat[11];
  std::memset(Fat, ' ', sizeof(Fat));
  // The space and the period are left out and "*" becomes "_". That replacement is what makes the
  // result TRUE.
  EXPECT_EQ(Coll->StrToFat(Coll, Name.data(), sizeof(Fat), Fat), TRUE);
  EXPECT_EQ(std::string(Fat, 8), "READMET_");
  std::u16string Plain = u"abc";
  // Cutting "abc" to two characters is not reported: FALSE only says that no character was
  // replaced.
  EXPECT_EQ(Coll->StrToFat(Coll, Plain.data(), 2, Fat), FALSE);
  EXPECT_EQ(std::string(Fat, 2), "AB");

  // The conversion ends at the zero byte, so "X" must not appear even though the size covers it.
  CHAR8 Stored[] = {'F', 'I', 'L', 'E', 0, 'X'};
  CHAR16 Wide[8];
  Coll->FatToStr(Coll, sizeof(Stored), Stored, Wide);
  EXPECT_EQ(std::u16string(Wide), u"FILE");
}

}  // namespace
