// Package lists made by the hii/ builders read back through the hosted
// database and string service exactly as the builders meant them.
#include "hii/hii.h"
#include "hii_fixture.h"

namespace {

TEST_F(HiiTest, EveryIdOfABuiltStringTableReadsBackInEveryLanguage) {
  hii::StringTable Table({"en-US", "fr-FR", "ru-RU"});
  // The three texts follow the order of the languages given to the table.
  Table.AddEach({u"English", u"Français", u"Русский"});
  for (int Index = 0; Index < 40; Index++) {
    EFI_STRING_ID Id = Table.Add(u"Text " + std::u16string(1, static_cast<char16_t>(u'A' + Index % 26)));
    // Two of every three ids lose their Russian text, so its gaps are two ids long: indexes 1 and
    // 2 go, 0 and 3 stay.
    if (Index % 3 != 0) {
      Table.Remove(Id, "ru-RU");  // gaps become skip blocks
    }
    if (Index % 5 == 0) {
      Table.Set(Id, "fr-FR", u"Texte");
    }
  }
  EFI_HII_HANDLE Handle =
      Add(hii::PackageListBuilder(kListGuid).Strings(Table.Packages()).Build());
  for (EFI_STRING_ID Id = 1; Id < Table.NextId(); Id++) {
    for (const std::string &Language : Table.Languages()) {
      std::u16string Text;
      EFI_STATUS Status = Get(Handle, Id, &Text, Language.c_str());
      // The builder's own table is the reference. A null result means the id has no text in that
      // language, and the service must then report the language as invalid, not return another
      // one's text.
      const std::u16string *Expected = Table.Find(Id, Language);
      if (Expected != nullptr) {
        EXPECT_EQ(Status, EFI_SUCCESS) << Id << " " << Language;
        EXPECT_EQ(Text, *Expected) << Id << " " << Language;
      } else {
        EXPECT_EQ(Status, EFI_INVALID_LANGUAGE) << Id << " " << Language;
      }
    }
  }
}

TEST_F(HiiTest, BigVendorFormSetExportsAsRegistered) {
  hii::BigFormSet FormSet = hii::MakeBigVendorFormSet();
  EFI_HII_HANDLE Handle = Add(FormSet.PackageList);
  // The export must equal the registered list byte for byte.
  EXPECT_EQ(Export(Handle), FormSet.PackageList);
  UINTN Size = 0;
  EXPECT_EQ(Str->GetLanguages(Str, Handle, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  // Size includes the terminator, so the result is compared as a C string.
  std::string Languages(Size, '\0');
  ASSERT_EQ(Str->GetLanguages(Str, Handle, Languages.data(), &Size), EFI_SUCCESS);
  EXPECT_STREQ(Languages.c_str(), "en-US;fr-FR;de-DE");
}

}  // namespace
