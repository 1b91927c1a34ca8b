// BrowserCallback: drivers reading and replacing the browser's pending data.
#include "storage/driver_fixture.h"

using namespace storage_test;

namespace {

// Drives RunBrowserCallback against two open form sets whose drivers each hold a buffer storage
// with the same GUID and name, and compares the returned text, the edit buffers and the change
// flags. SetUp opens both sets and puts form 1 of the first one on display, which decides where a
// write marks a change. Reads ask for the size and then for the text; writes pass FALSE together
// with a configuration text.
const EFI_GUID kFirstSet = {0x7FAC2B64, 0x1111, 0x4E00, {0xC0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const EFI_GUID kSecondSet = {0x7FAC2B64, 0x2222, 0x4E00, {0xC0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const EFI_GUID kStoreGuid = {0x7FAC2B64, 0x3333, 0x4E00, {0xC0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const EFI_GUID kItemsGuid = {0x7FAC2B64, 0x4444, 0x4E00, {0xC0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

class BrowserCallbackTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    A = AddDriver(kVendorA);
    B = AddDriver(kVendorB);
    // The two drivers hold different bytes under one name, so the text shows whose data was read:
    // 34 12 is little-endian 0x1234, while the second driver's would give 5678.
    A->Blocks[NameHex("Cfg")] = {0x34, 0x12, 0, 0};
    B->Blocks[NameHex("Cfg")] = {0x78, 0x56, 0, 0};
    A->Items = {{u"A", u"1F"}, {u"B", u"hello"}};
    EFI_STRING_ID T = Strings.Add("T");
    EFI_STRING_ID NameA = Strings.Add("A");
    EFI_STRING_ID NameB = Strings.Add("B");
    const UINT8 Word = EFI_IFR_NUMERIC_SIZE_2;
    hii::IfrBuilder First;
    // VarStoreInfo is a byte offset for storage 1 but a string id naming the item for storage 2,
    // so questions 2 and 3 stand for the items A and B.
    First.FormSet(kFirstSet, T, 0)
        .VarStore(kStoreGuid, 1, 4, "Cfg")
        .VarStoreNameValue(2, kItemsGuid)
        .Form(1, T)
        .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0}, Word, 0, 0xFFFF, 1)
        .Numeric({.Prompt = T, .QuestionId = 2, .VarStoreId = 2, .VarStoreInfo = NameA}, Word, 0, 0xFFFF, 1)
        .String({.Prompt = T, .QuestionId = 3, .VarStoreId = 2, .VarStoreInfo = NameB}, 0, 8)
        .End()
        .End();
    hii::IfrBuilder Second;
    // Storage GUID, name and size repeat those of the first set. The write test needs this match
    // to see one write arrive in both sets.
    Second.FormSet(kSecondSet, T, 0)
        .VarStore(kStoreGuid, 1, 4, "Cfg")
        .Form(1, T)
        .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0}, Word, 0, 0xFFFF, 1)
        .End()
        .End();
    FirstSet = Open(Register(A, First, Strings));
    SecondSet = Open(Register(B, Second, Strings));
    ShowForm(FirstSet, 1);
  }

  // Reads through the call's sizing protocol.
  std::u16string Read(const EFI_GUID *Guid, const CHAR16 *Name, EFI_STATUS *Status) {
    UINTN Size = 0;
    *Status = RunBrowserCallback(&Size, nullptr, TRUE, Guid, Name);
    // Any other status ends the read with empty text, which is how the NOT_FOUND cases come back.
    if (*Status != EFI_BUFFER_TOO_SMALL) return {};
    // Size is in bytes and includes the terminator: 27 characters need 56 bytes, giving 28
    // elements here.
    std::vector<CHAR16> Buffer(Size / sizeof(CHAR16));
    *Status = RunBrowserCallback(&Size, Buffer.data(), TRUE, Guid, Name);
    return Text(Buffer.data());
  }

  hii::StringTable Strings;
  TestDriver *A = nullptr;
  TestDriver *B = nullptr;
  FB_FORM_SET *FirstSet = nullptr;
  FB_FORM_SET *SecondSet = nullptr;
};

TEST_F(BrowserCallbackTest, ReadingSizesAndStorageChoice) {
  UINTN Size = 0;
  EXPECT_EQ(RunBrowserCallback(&Size, nullptr, TRUE, &kStoreGuid, u"Cfg"), EFI_BUFFER_TOO_SMALL);
  const std::u16string Block = u"OFFSET=0&WIDTH=2&VALUE=1234";
  EXPECT_EQ(Size, (Block.size() + 1) * sizeof(CHAR16));
  // Size now holds 56 from the call before, so a null buffer no longer counts as a size query and
  // is refused.
  EXPECT_EQ(RunBrowserCallback(&Size, nullptr, TRUE, &kStoreGuid, u"Cfg"), EFI_INVALID_PARAMETER);

  struct Case {
    const char *Name;
    const EFI_GUID *Guid;
    const CHAR16 *VariableName;
    EFI_STATUS Status;
    std::u16string Text;
  } Cases[] = {
      {"buffer by GUID and name", &kStoreGuid, u"Cfg", EFI_SUCCESS, Block},
      {"null GUID takes the first storage", nullptr, u"ignored", EFI_SUCCESS, Block},
      {"name/value found by GUID alone", &kItemsGuid, u"whatever", EFI_SUCCESS, u"A=1F&B=hello"},
      {"buffer without a name", &kStoreGuid, nullptr, EFI_NOT_FOUND, u""},
      {"buffer with another name", &kStoreGuid, u"Other", EFI_NOT_FOUND, u""},
      {"unknown GUID", &kFirstSet, u"Cfg", EFI_NOT_FOUND, u""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EFI_STATUS Status = EFI_SUCCESS;
    std::u16string Got = Read(C.Guid, C.VariableName, &Status);
    EXPECT_EQ(Status, C.Status);
    EXPECT_EQ(Got, C.Text);
  }
  // A buffer too small by one character is refused and told the size.
  Size = Block.size() * sizeof(CHAR16);
  // The filler shows that nothing is copied before the refusal: 54 bytes are offered where 56 are
  // needed.
  std::vector<CHAR16> Small(Block.size(), 0x5A5A);
  EXPECT_EQ(RunBrowserCallback(&Size, Small.data(), TRUE, &kStoreGuid, u"Cfg"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Small[0], 0x5A5A);
}

TEST_F(BrowserCallbackTest, WritingReachesEveryCachedFormSetWithThatStorage) {
  std::u16string Data = u"OFFSET=0&WIDTH=2&VALUE=BEEF";
  // A write succeeds with Size at 0, so the length of the text comes from its terminator.
  UINTN Size = 0;
  ASSERT_EQ(RunBrowserCallback(&Size, const_cast<CHAR16 *>(C16(Data)), FALSE, &kStoreGuid, u"Cfg"), EFI_SUCCESS);
  EXPECT_EQ(ReadUnaligned16(StorageOf(FirstSet, 1)->EditBuffer), 0xBEEF);
  EXPECT_EQ(ReadUnaligned16(StorageOf(SecondSet, 1)->EditBuffer), 0xBEEF);
  EXPECT_EQ(ReadUnaligned16(StorageOf(FirstSet, 1)->Buffer), 0x1234);  // committed copy stays
  // The bytes changed beneath values already parsed, so both sets are marked stale and reload on
  // the next read.
  EXPECT_EQ(FirstSet->ValuesStale, 1);
  EXPECT_EQ(SecondSet->ValuesStale, 1);
  // Only the form on display counts as modified, although the second set's edit buffer changed
  // too.
  EXPECT_EQ(LookupForm(FirstSet, 1)->Modified, 1);
  EXPECT_EQ(LookupForm(SecondSet, 1)->Modified, 0);
  // The questions take the bytes when next read.
  ASSERT_EQ(GetQuestionValue(LookupForm(SecondSet, 1), Question(SecondSet, 1), FALSE), EFI_SUCCESS);
  EXPECT_EQ(Question(SecondSet, 1)->Value.Value.u16, 0xBEEF);

  // A null GUID reaches the storages like the one it chose (the first).
  Data = u"OFFSET=0&WIDTH=2&VALUE=0102";
  ASSERT_EQ(RunBrowserCallback(&Size, const_cast<CHAR16 *>(C16(Data)), FALSE, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(ReadUnaligned16(StorageOf(SecondSet, 1)->EditBuffer), 0x0102);

  // Choosing a name/value storage changes nothing, yet succeeds.
  LookupForm(FirstSet, 1)->Modified = 0;
  Data = u"A=00";
  ASSERT_EQ(RunBrowserCallback(&Size, const_cast<CHAR16 *>(C16(Data)), FALSE, &kItemsGuid, nullptr), EFI_SUCCESS);
  CHAR16 *Value = nullptr;
  ASSERT_EQ(GetNameValue(StorageOf(FirstSet, 2), u"A", &Value), EFI_SUCCESS);
  EXPECT_EQ(Text(Value), u"1F");
  FreePool(Value);
  // Modified was cleared beforehand, so this 1 comes from the write that left the items alone.
  EXPECT_EQ(LookupForm(FirstSet, 1)->Modified, 1);
}

TEST_F(BrowserCallbackTest, RefusedOutsideSendFormAndWithoutArguments) {
  UINTN Size = 0;
  CHAR16 Buffer[8] = {};
  EXPECT_EQ(RunBrowserCallback(nullptr, Buffer, TRUE, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RunBrowserCallback(&Size, nullptr, FALSE, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // With the depth at zero both directions are refused. The argument checks stand before this line
  // so that their status cannot come from the depth.
  Private()->SendFormDepth = 0;
  EXPECT_EQ(RunBrowserCallback(&Size, Buffer, TRUE, nullptr, nullptr), EFI_NOT_READY);
  EXPECT_EQ(RunBrowserCallback(&Size, Buffer, FALSE, nullptr, nullptr), EFI_NOT_READY);
}

}  // namespace
