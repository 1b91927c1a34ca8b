// String packages and package lists read back by the walkers of the test.
#include <gtest/gtest.h>

#include <stdexcept>

#include "walk.h"

namespace {

// Builds string packages, string tables and package lists with the hii builders, then reads the
// bytes back with the walkers in walk and compares ids, texts, types and lengths. The walkers
// count ids and offsets for themselves, so a wrong block or length shows up as a mismatch or as a
// non-empty Error. Error is asserted first because a walk stops at its first problem and leaves
// the rest of the result incomplete.
const EFI_GUID ListGuid = {0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};

// Ids follow the blocks: a skip moves the next id, a duplicate takes one.
TEST(StringPackage, BlocksAssignIdsInOrder) {
  hii::StringPackageBuilder B("fr-FR", 2);
  EXPECT_EQ(B.String(u"Alpha"), 1);
  B.Skip(3);
  // Id 1 is taken and ids 2 to 4 are skipped, so the duplicate gets 5 and the next id is 6.
  EXPECT_EQ(B.Duplicate(1), 5);
  B.Skip(300);  // more than SKIP1 can say
  // 6 + 300 = 306. Strings returns the first id of its run; the second text, though empty, still
  // takes 307.
  EXPECT_EQ(B.Strings({u"x", u""}), 306);
  EXPECT_EQ(B.String("Réglage"), 308);
  B.Skip(0);
  EXPECT_EQ(B.NextId(), 309);
  hii::Bytes P = B.Build();

  walk::StringPackage R = walk::ReadStringPackage(P);
  ASSERT_EQ(R.Error, "");
  EXPECT_EQ(R.Type, EFI_HII_PACKAGE_STRINGS);
  EXPECT_EQ(R.Length, P.size());
  EXPECT_EQ(R.Language, "fr-FR");
  EXPECT_EQ(walk::Le16(P, offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName)), 2);
  EXPECT_TRUE(R.SawEnd);
  // The end block has to be the last byte of the package, with no padding behind it.
  EXPECT_EQ(R.EndOffset, P.size());
  EXPECT_EQ(R.NextId, 309);
  const std::map<uint16_t, std::u16string> Expected = {
      {1, u"Alpha"}, {5, u"Alpha"}, {306, u"x"}, {307, u""}, {308, u"Réglage"}};
  EXPECT_EQ(R.Texts, Expected);
}

TEST(StringPackage, IdsBeyond16BitsAreRefused) {
  hii::StringPackageBuilder B("en-US");
  // The first id is 1, so this skip moves the next id to 0xFFFF, the last one that fits.
  B.Skip(0xFFFE);
  EXPECT_EQ(B.String(u"last"), 0xFFFF);
  EXPECT_THROW(B.String(u"one too many"), std::length_error);
  EXPECT_THROW(B.Skip(1), std::length_error);
}

// A string table keeps ids equal across languages: a language without a
// text gets a skip, so the ids after it still line up.
TEST(StringTable, OnePackagePerLanguageWithAlignedIds) {
  hii::StringTable T({"en-US", "fr-FR", "de-DE"});
  EFI_STRING_ID Same = T.Add("Same everywhere");
  // Two texts for three languages: they go to en-US and fr-FR in order, and de-DE stays empty
  // until Set fills it.
  EFI_STRING_ID TwoOnly = T.AddEach({u"Yes", u"Oui"});
  EFI_STRING_ID Last = T.AddEach({u"Exit", u"Quitter", u"Beenden"});
  T.Remove(Same, "fr-FR");
  T.Set(TwoOnly, "de-DE", u"Ja");
  EXPECT_EQ(T.Find(Same, "fr-FR"), nullptr);
  // A language outside the table and an unknown id throw different exceptions, and neither leaves
  // a trace in the packages compared below.
  EXPECT_THROW(T.Set(Last, "es-ES", u"Salir"), std::invalid_argument);
  EXPECT_THROW(T.Set(99, "en-US", u"x"), std::out_of_range);

  std::vector<hii::Bytes> Packages = T.Packages();
  ASSERT_EQ(Packages.size(), 3u);
  struct Expect {
    const char *Language;
    std::map<uint16_t, std::u16string> Texts;
  };
  const Expect Cases[] = {
      {"en-US", {{Same, u"Same everywhere"}, {TwoOnly, u"Yes"}, {Last, u"Exit"}}},
      {"fr-FR", {{TwoOnly, u"Oui"}, {Last, u"Quitter"}}},
      {"de-DE", {{Same, u"Same everywhere"}, {TwoOnly, u"Ja"}, {Last, u"Beenden"}}},
  };
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(Cases[i].Language);
    walk::StringPackage R = walk::ReadStringPackage(Packages[i]);
    ASSERT_EQ(R.Error, "");
    EXPECT_EQ(R.Language, Cases[i].Language);
    EXPECT_EQ(R.Length, Packages[i].size());
    EXPECT_EQ(R.Texts, Cases[i].Texts);
  }
}

// The list's length covers everything, packages follow one another exactly,
// and an END package closes the list.
TEST(PackageList, LengthsAddUpAndEndPackageCloses) {
  hii::IfrBuilder Ifr;
  Ifr.FormSet(ListGuid, 1, 2).Form(1, 1).Text(1).End().End();
  hii::StringTable T({"en-US", "fr-FR"});
  T.AddEach({u"Title", u"Titre"});
  std::vector<hii::Bytes> Strings = T.Packages();
  // A vendor node of 4 header bytes and 16 data bytes, hence length 20, followed by a 4-byte end
  // node.
  hii::Bytes Path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                     15, 16, END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};

  hii::PackageListBuilder Builder(ListGuid);
  Builder.Forms(Ifr).Strings(Strings).DevicePath(Path).GuidPackage(ListGuid, {0xEE});
  hii::Bytes List = Builder.Build();

  walk::PackageList R = walk::ReadPackageList(List);
  ASSERT_EQ(R.Error, "");
  EXPECT_TRUE(walk::SameGuid(R.Guid, ListGuid));
  const uint8_t Types[] = {EFI_HII_PACKAGE_FORMS, EFI_HII_PACKAGE_STRINGS, EFI_HII_PACKAGE_STRINGS,
                           EFI_HII_PACKAGE_DEVICE_PATH, EFI_HII_PACKAGE_TYPE_GUID, EFI_HII_PACKAGE_END};
  ASSERT_EQ(R.Packages.size(), std::size(Types));
  for (size_t i = 0; i < std::size(Types); i++) EXPECT_EQ(R.Packages[i].Type, Types[i]) << i;
  // The first 4 bytes are the package header, a 24-bit length and a type; the payload follows.
  EXPECT_EQ(hii::Bytes(R.Packages[0].Bytes.begin() + 4, R.Packages[0].Bytes.end()), Ifr.Data());
  EXPECT_EQ(R.Packages[0].Bytes, hii::FormsPackage(Ifr.Data()));
  EXPECT_EQ(R.Packages[1].Bytes, Strings[0]);
  EXPECT_EQ(R.Packages[2].Bytes, Strings[1]);
  EXPECT_EQ(hii::Bytes(R.Packages[3].Bytes.begin() + 4, R.Packages[3].Bytes.end()), Path);
  EXPECT_EQ(R.Packages[4].Length, 4u + 16 + 1);
  EXPECT_EQ(R.Packages[5].Length, 4u);

  // Without the closing package the list is 4 bytes shorter. The walker compares the header's
  // length with the real size, so that field has to shrink too.
  hii::Bytes Open = Builder.Build(false);
  walk::PackageList NoEnd = walk::ReadPackageList(Open);
  ASSERT_EQ(NoEnd.Error, "");
  EXPECT_EQ(NoEnd.Packages.size(), std::size(Types) - 1);
  EXPECT_EQ(Open.size() + 4, List.size());

  // 0xFFFFFD payload bytes plus the 4-byte header make 0x1000001, more than a 24-bit length can
  // hold.
  EXPECT_THROW(hii::PackageListBuilder(ListGuid).Package(EFI_HII_PACKAGE_FORMS, hii::Bytes(0x1000000 - 3)),
               std::length_error);
}

}  // namespace
