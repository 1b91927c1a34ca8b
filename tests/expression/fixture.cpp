// The evaluator tests' hosted firmware and string package.
#include "fixture.h"

namespace exprtest {

const std::vector<std::u16string> &ExpressionTest::Texts() {
  static const std::vector<std::u16string> List = {
      u"abcdcd", u"cd",    u"CD",   u"abcd", u"abcdef", u"a,b,c", u",",     u",b",
      u"abc123", u"09",    u"az09", u"Setup", u"S*",    u"0x1f",  u"  042", u"12abc",
      u"x12",    u"true",  u"false", u"True", u"",      u"ab",    u"MiXed", u"TRUE",
      u"s?tup",  u"setup", u"9",
      // Longer than the comparison's buffers on the stack.
      u"a text long enough that it does not fit the comparison's buffers on the stack: ab",
      u"a text long enough that it does not fit the comparison's buffers on the stack: cd",
      // Texts compared four code units at a time, ending on either side of
      // a four-unit boundary; with units of zero low or high bytes.
      u"abcdefg", u"abcdefgh", u"abcdefgi", u"abcdefghi", u"abcde", u"ab\xFFFF" u"d", u"ab\x0001" u"d",
      u"a\x0100" u"bc", u"a\x0100" u"bd",
      // The same text as "abcdefg" under a second id (always the last one).
      u"abcdefg",
  };
  return List;
}

void ExpressionTest::SetUp() {
  SystemTable = HostFirmwareStart();
  ASSERT_NE(SystemTable, nullptr);
  SetPlatformTables(SystemTable);
  // Each test gets a fresh firmware, so the stack starts without a block.
  gExpressionStack = {};
  gExpressionFrameBase = 0;
  gRefreshQuestionValue = nullptr;

  // The driver as a platform starts it; its texts are loaded as SendForm
  // loads them.
  ASSERT_EQ(FormBrowserEntryPoint(nullptr, SystemTable), EFI_SUCCESS);
  ASSERT_NE(gBrowserPrivate, nullptr);
  LoadBrowserStrings();

  hii::StringTable Strings;
  for (const std::u16string &Text : Texts()) Strings.Add(Text);
  EFI_GUID ListGuid = hii::ParseGuid("5B0F7A52-91C3-4E6D-A8F1-3C2D7E9B0A14");
  hii::Bytes List = hii::PackageListBuilder(ListGuid).Strings(Strings.Packages()).Build();
  EFI_HII_HANDLE Handle = nullptr;
  EFI_HII_DATABASE_PROTOCOL *Database = gBrowserPrivate->HiiDatabase;
  ASSERT_EQ(Database->NewPackageList(
                Database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                nullptr, &Handle),
            EFI_SUCCESS);
  M.FormSet.HiiHandle = Handle;
  Form = M.AddForm(1);
}

void ExpressionTest::TearDown() {
  ReleaseBrowserStrings();
  HostFirmwareStop();
}

EFI_STRING_ID ExpressionTest::Id(const std::u16string &Text) {
  const std::vector<std::u16string> &List = Texts();
  for (size_t Index = 0; Index < List.size(); Index++) {
    if (List[Index] == Text) return (EFI_STRING_ID)(Index + 1);
  }
  ADD_FAILURE() << "text not registered: " << Narrow(Text);
  return 0;
}

std::u16string ExpressionTest::TextOf(EFI_STRING_ID StringId) {
  CHAR16 *Text = GetBrowserString(StringId, M.FormSet.HiiHandle);
  if (Text == nullptr) return u"<none>";
  std::u16string Copy(Text);
  FreePool(Text);
  return Copy;
}

std::string Narrow(const std::u16string &Text) {
  std::string Out;
  for (char16_t C : Text) Out += C < 0x80 ? (char)C : '?';
  return Out;
}

}  // namespace exprtest
