// Faults the fuzz targets found in the hosted HII services, each kept as the
// smallest case that shows it.
#include "hii_fixture.h"

namespace {

// A string package whose language is empty matches no GetString request, so
// a string added under the empty language could never be read back: it is
// refused, and the list is left as it was.
TEST_F(HiiTest, NewStringRefusesAnEmptyLanguage) {
  EFI_HII_HANDLE Handle = Add(PackageList(kListGuid, {StringPackage("", {Ucs2(u"Nameless"), kEndBlock})}));
  Bytes Before = Export(Handle);
  std::u16string Text = u"Fresh";
  EFI_STRING_ID Id = 0;
  EXPECT_EQ(Str->NewString(Str, Handle, &Id, "", nullptr, Text.data(), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Export(Handle), Before);
  // A real language still works on the same list.
  ASSERT_EQ(Str->NewString(Str, Handle, &Id, "en-US", nullptr, Text.data(), nullptr), EFI_SUCCESS);
  CHAR16 Read[8] = {};
  UINTN Size = sizeof(Read);
  ASSERT_EQ(Str->GetString(Str, "en-US", Handle, Id, Read, &Size, nullptr), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(Read)), Text);
}

}  // namespace
