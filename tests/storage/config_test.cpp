// The configuration texts the browser sends and reads back.
#include <random>
#include <string>
#include <vector>

#include "storage/driver_fixture.h"
#include "storage/internal.h"

using namespace storage_test;

namespace {

// Checks the configuration texts built from a form set with two buffer storages and one name/value
// storage, and the values scanned back out of such texts. ConfigTest registers the form set in
// SetUp but leaves opening it to the tests, because opening is what sends the requests and loads
// the driver's data. The header and string tests feed in their own text. The name index tests use
// no fixture, so they start and stop the host firmware themselves and compare each lookup with a
// plain walk of the items.
const EFI_GUID kFormSetGuid = {0x3B6E8D20, 0x1111, 0x4A00, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const EFI_GUID kPlatformSetup = EFI_HII_PLATFORM_SETUP_FORMSET_GUID;
const EFI_GUID kNameValueGuid = {0x3B6E8D20, 0x2222, 0x4A00, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

class ConfigTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    Driver = AddDriver(kVendorA);
    // The block must cover the declared size of 0x40: the last string starts at 0x30 and takes 8
    // characters of 2 bytes, so it ends exactly at 0x40.
    Driver->Blocks[NameHex("Cfg")] = std::vector<UINT8>(0x40, 0);
    Driver->Items = {{u"A", u"1F"}, {u"B", u"hello"}};
    EFI_STRING_ID T = Strings.Add("T");
    EFI_STRING_ID A = Strings.Add("A");
    EFI_STRING_ID B = Strings.Add("B");
    const UINT8 Size1 = EFI_IFR_NUMERIC_SIZE_1;
    const UINT8 Size2 = EFI_IFR_NUMERIC_SIZE_2;
    // Question order fixes element order in the request. Questions 1 and 3 repeat one range, 4 and
    // 5 give the wide element before the narrow one, and 6 and 7 the reverse. Storage 3 has no
    // question at all, which makes its request empty.
    Ifr.FormSet(kFormSetGuid, T, 0)
        .VarStore(kPlatformSetup, 1, 0x40, "Cfg")
        .VarStoreNameValue(2, kNameValueGuid)
        .VarStore(kPlatformSetup, 3, 4, "Unused")
        .Form(1, T)
        .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0x1A}, Size2, 0, 0xFFFF, 1)
        .Numeric({.Prompt = T, .QuestionId = 2, .VarStoreId = 1, .VarStoreInfo = 0}, Size1, 0, 0xFF, 1)
        .Numeric({.Prompt = T, .QuestionId = 3, .VarStoreId = 1, .VarStoreInfo = 0x1A}, Size2, 0, 0xFFFF, 1)
        .String({.Prompt = T, .QuestionId = 4, .VarStoreId = 1, .VarStoreInfo = 1}, 0, 8)
        .Numeric({.Prompt = T, .QuestionId = 5, .VarStoreId = 1, .VarStoreInfo = 1}, Size1, 0, 0xFF, 1)
        .Numeric({.Prompt = T, .QuestionId = 6, .VarStoreId = 1, .VarStoreInfo = 0x30}, Size1, 0, 0xFF, 1)
        .String({.Prompt = T, .QuestionId = 7, .VarStoreId = 1, .VarStoreInfo = 0x30}, 0, 8)
        .Numeric({.Prompt = T, .QuestionId = 8, .VarStoreId = 2, .VarStoreInfo = A}, Size2, 0, 0xFFFF, 1)
        .String({.Prompt = T, .QuestionId = 9, .VarStoreId = 2, .VarStoreInfo = B}, 0, 10)
        .End()
        .End();
    Handle = Register(Driver, Ifr, Strings);
  }

  hii::StringTable Strings;
  hii::IfrBuilder Ifr;
  TestDriver *Driver = nullptr;
  EFI_HII_HANDLE Handle = nullptr;
};

TEST_F(ConfigTest, RequestsCarryTheExactHeaderAndTheSubstringRule) {
  FB_FORM_SET *Set = Open(Handle);
  ASSERT_NE(Set, nullptr);
  // The unused buffer storage is never asked for.
  ASSERT_EQ(Driver->Requests.size(), 2u);
  std::u16string Buffer = Driver->Requests[0];
  // 37 characters are "GUID=" plus 32 hex digits. The digits follow the bytes in memory, so the
  // first three GUID fields appear with their bytes reversed.
  EXPECT_EQ(Buffer.substr(0, 37), u"GUID=719903934585044bb45e32eb8326040e");
  // Each character of the name becomes four hex digits: C is 0043, f is 0066 and g is 0067.
  EXPECT_EQ(HeaderName(Buffer), u"004300660067");
  EXPECT_NE(Buffer.find(u"7fff0400&OFFSET="), std::u16string::npos);
  // 0x1A/2 twice gives one element; 1/1 is inside 1/0x10 and is dropped;
  // 0x30/1 then 0x30/0x10 keeps both.
  EXPECT_EQ(Buffer, Driver->Header(kPlatformSetup, "Cfg") +
                        u"&OFFSET=1A&WIDTH=2&OFFSET=0&WIDTH=1&OFFSET=1&WIDTH=10&OFFSET=30&WIDTH=1"
                        u"&OFFSET=30&WIDTH=10");
  // A name/value storage has an empty NAME and asks for its items in order.
  EXPECT_EQ(Driver->Requests[1], u"GUID=" + HeaderHex(&kNameValueGuid, 16) + u"&NAME=&PATH=" +
                                     HeaderHex(Driver->Path.data(), Driver->Path.size()) + u"&A&B");
}

TEST_F(ConfigTest, ResponsesOfBothStorageKinds) {
  FB_FORM_SET *Set = Open(Handle);
  FB_STORAGE *Cfg = StorageOf(Set, 1);
  // Only the edit buffer is changed, so finding 1234 in the response shows that the edits are its
  // source. The low byte comes first in the buffer, the high digits first in the text.
  Cfg->EditBuffer[0x1A] = 0x34;
  Cfg->EditBuffer[0x1B] = 0x12;
  CHAR16 *Response = nullptr;
  ASSERT_EQ(BuildStorageResponse(Set, Cfg, &Response, FALSE), EFI_SUCCESS);
  // 29 is the length of "&OFFSET=1A&WIDTH=2&VALUE=1234". The elements after it are left out of the
  // comparison.
  EXPECT_EQ(Text(Response).substr(0, Text(Cfg->ConfigHdr).size() + 29),
            Text(Cfg->ConfigHdr) + u"&OFFSET=1A&WIDTH=2&VALUE=1234");
  FreePool(Response);

  FB_STORAGE *Items = StorageOf(Set, 2);
  ASSERT_EQ(BuildStorageResponse(Set, Items, &Response, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Text(Response), Text(Items->ConfigHdr) + u"&A=1F&B=hello");
  FreePool(Response);

  FB_STORAGE *Unused = StorageOf(Set, 3);
  EXPECT_EQ(BuildStorageRequest(Set, Unused, &Response, FALSE), EFI_NOT_FOUND);
  // Response still held the pointer freed above, so the null shows that a failed build resets its
  // output.
  EXPECT_EQ(Response, nullptr);
}

TEST_F(ConfigTest, NameValueResponseIsScannedIntoItems) {
  FB_FORM_SET *Set = Open(Handle);
  FB_STORAGE *Items = StorageOf(Set, 2);
  // Items were loaded with their committed copies.
  FB_NAME_VALUE *First = FB_RECORD(Items->NameValueList.Next, FB_NAME_VALUE, NameValueLink);
  // A is first in the list because its question precedes B's. The pointer is kept to look at the
  // committed copy after the edit.
  EXPECT_EQ(Text(First->EditValue), u"1F");
  EXPECT_EQ(Text(First->Value), u"1F");

  // The items arrive in reverse order with an unknown one between them, so they have to be matched
  // by name. "A=" at the very end must give an empty value, not a missing one.
  std::u16string Reply = Text(Items->ConfigHdr) + u"&B=bye&Z=skipped&A=";
  // The call takes a writable pointer, so the text is copied out of the string. The range leaves
  // off the terminator, which is therefore added by hand.
  std::vector<char16_t> Buffer(Reply.begin(), Reply.end());
  Buffer.push_back(0);
  ASSERT_EQ(ApplyResponseToStorage(Items, reinterpret_cast<CHAR16 *>(Buffer.data()), FALSE), EFI_SUCCESS);
  CHAR16 *Value = nullptr;
  ASSERT_EQ(GetNameValue(Items, u"A", &Value), EFI_SUCCESS);
  EXPECT_EQ(Text(Value), u"");
  FreePool(Value);
  ASSERT_EQ(GetNameValue(Items, u"B", &Value), EFI_SUCCESS);
  EXPECT_EQ(Text(Value), u"bye");
  FreePool(Value);
  EXPECT_EQ(Text(First->Value), u"1F");  // not committed
  EXPECT_EQ(GetNameValue(Items, u"Z", &Value), EFI_NOT_FOUND);
  EXPECT_EQ(Value, nullptr);
  // Setting an unknown name fails as well: neither a response nor a direct set creates an item.
  EXPECT_EQ(SetNameValue(Items, u"Z", u"1", TRUE), EFI_NOT_FOUND);
}

TEST_F(ConfigTest, AlternativeConfigurationIsCutAway) {
  // The driver appends a second configuration whose block would set 0xFF.
  Driver->AltCfg = u"&" + Driver->Header(kPlatformSetup, "Cfg") + u"&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=FF";
  // Offset 0 is where the appended block would write FF. Question 2 reads the same byte, so 07 in
  // both places means the second configuration was not applied.
  Driver->Blocks[NameHex("Cfg")][0] = 0x07;
  FB_FORM_SET *Set = Open(Handle);
  EXPECT_EQ(StorageOf(Set, 1)->EditBuffer[0], 0x07);
  EXPECT_EQ(Question(Set, 2)->Value.Value.u8, 0x07);
  EXPECT_TRUE(Popups.empty());
}

TEST_F(DriverTest, ParseConfigHdrCases) {
  const std::u16string Guid = u"GUID=719903934585044bb45e32eb8326040e";
  struct Case {
    const char *Name;
    std::u16string Text;
    EFI_STATUS Status;
    bool GuidWritten;
    const char16_t *Decoded;  // null: no name
  } Cases[] = {
      {"name and path", Guid + u"&NAME=004300660067&PATH=00", EFI_SUCCESS, true, u"Cfg"},
      {"name to the end", Guid + u"&NAME=00430066", EFI_SUCCESS, true, nullptr},
      {"bad name digits", Guid + u"&NAME=00G3&PATH=00", EFI_SUCCESS, true, nullptr},
      {"no & at 37", u"GUID=719903934585044bb45e32eb8326040e0&NAME=0043&PATH=", EFI_SUCCESS, false, nullptr},
      {"too short", Guid + u"&NAME", EFI_INVALID_PARAMETER, false, nullptr},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    EFI_GUID Out = {};
    // The starting value is not null, so a null found afterwards was written by the parser.
    CHAR16 *Name = reinterpret_cast<CHAR16 *>(1);
    EXPECT_EQ(ParseConfigHdr(C16(C.Text), &Out, &Name), C.Status);
    const EFI_GUID Expected = kPlatformSetup;
    // Out starts as zeros, which differ from the expected GUID, so equality means the parser wrote
    // it. With a 33rd digit the & moves to position 38 and the call succeeds without writing.
    EXPECT_EQ(CompareGuid(&Out, &Expected), C.GuidWritten);
    // Name is looked at and released only when the GUID was written; in the other cases it may
    // still hold the starting value 1.
    if (C.Status == EFI_SUCCESS && C.GuidWritten) {
      EXPECT_EQ(Name == nullptr ? std::u16string(u"<none>") : Text(Name),
                C.Decoded == nullptr ? std::u16string(u"<none>") : std::u16string(C.Decoded));
      FreePool(Name);
    }
  }
}

TEST(ConfigText, CutAltConfigAndStrings) {
  std::u16string Reply = u"GUID=1&OFFSET=0&WIDTH=1&VALUE=01&GUID=1&ALTCFG=0001&OFFSET=0";
  std::vector<char16_t> Buffer(Reply.begin(), Reply.end());
  Buffer.push_back(0);
  // The text is shortened in place right before ALTCFG. The second header's "GUID=1&" stays as a
  // tail, but no OFFSET follows it, so it carries no data.
  CutAltConfig(reinterpret_cast<CHAR16 *>(Buffer.data()));
  EXPECT_EQ(Text(reinterpret_cast<CHAR16 *>(Buffer.data())), u"GUID=1&OFFSET=0&WIDTH=1&VALUE=01&GUID=1&");
}

TEST_F(ConfigTest, ReplaceAndAppendStrings) {
  CHAR16 *S = nullptr;
  // A null pointer is a valid start: the first append creates the text and the second extends it.
  // The caller frees just the final one.
  ASSERT_EQ(AppendString(&S, u"ab"), EFI_SUCCESS);
  ASSERT_EQ(AppendString(&S, u"cd"), EFI_SUCCESS);
  EXPECT_EQ(Text(S), u"abcd");
  ASSERT_EQ(ReplaceString(&S, u"x"), EFI_SUCCESS);
  EXPECT_EQ(Text(S), u"x");
  FreePool(S);
}

TEST_F(ConfigTest, PackageListFoundByItsDriversDevicePath) {
  auto *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Driver->Path.data());
  EXPECT_EQ(HiiHandleFromDevicePath(Private()->HiiDatabase, Path), Handle);
  // This driver has a device path but is not registered, so the lookup must return null instead of
  // settling for some other handle.
  TestDriver *Other = AddDriver(kVendorB);
  auto *OtherPath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Other->Path.data());
  EXPECT_EQ(HiiHandleFromDevicePath(Private()->HiiDatabase, OtherPath), nullptr);  // no package list
  EXPECT_EQ(HiiHandleFromDevicePath(Private()->HiiDatabase, nullptr), nullptr);
}

// The element list equals the one a plain substring search of the list
// gives, for random offsets and widths whose texts often nest.
TEST_F(ConfigTest, ElementListMatchesThePlainSubstringRule) {
  FB_FORM_SET *Set = Open(Handle);
  FB_STORAGE *Cfg = StorageOf(Set, 1);
  std::vector<FB_STATEMENT *> Questions;
  // Keeps the seven buffer questions in list order, the order in which the request is built. The
  // two name/value questions are filtered out.
  FB_FOR_EACH(FB_STATEMENT, S, &LookupForm(Set, 1)->StatementList, StatementLink) {
    if (S->Storage == Cfg) Questions.push_back(S);
  }
  // The fixed seed repeats the same 200 rounds on each run, so a failing round can be reproduced.
  std::mt19937 Random(7);
  for (int Round = 0; Round < 200; Round++) {
    std::u16string Expected;
    std::vector<std::u16string> Kept;
    for (FB_STATEMENT *S : Questions) {
      S->VarStoreInfo = static_cast<UINT16>(Random() % 3);
      // Widths 1, 10 and 11 share leading digits. At one offset, 0x11 followed by 0x1 drops the
      // second element, while 0x1 followed by 0x11 keeps both.
      S->ValueWidth = static_cast<UINT16>(std::vector<int>{1, 0x10, 0x11, 0x1, 0x2, 0x21}[Random() % 6]);
      char Element[40];
      snprintf(Element, sizeof(Element), "&OFFSET=%X&WIDTH=%X", S->VarStoreInfo, S->ValueWidth);
      std::u16string E(Element, Element + strlen(Element));
      // In every fifth round the third question's text no longer agrees with its numbers. A
      // builder that compared offsets and widths instead of the stored text would give a different
      // list.
      if (Round % 5 == 4 && S == Questions[2]) E = u"&OFFSET=0&WIDTH=01";  // not in standard form
      FreePool(S->RequestElement);
      S->RequestElement = PoolText(E);
      // This is the reference rule: an element is added unless its text already occurs anywhere in
      // the list so far.
      if (Expected.find(E) == std::u16string::npos) Expected += E;
    }
    CHAR16 *Request = nullptr;
    ASSERT_EQ(BuildStorageRequest(Set, Cfg, &Request, FALSE), EFI_SUCCESS);
    EXPECT_EQ(Text(Request), Text(Cfg->ConfigHdr) + Expected) << "round " << Round;
    FreePool(Request);
  }
}

}  // namespace

namespace {

// Item lookups inside an index scope give the item a walk of the list gives
// (the first of its name), whatever order the lookups come in, with names
// unique and with one name given twice.
TEST(NameIndex, LookupsGiveTheFirstItemOfANameInAnyOrder) {
  ASSERT_NE(HostFirmwareStart(), nullptr);
  for (bool Unique : {true, false}) {
    SCOPED_TRACE(Unique ? "unique names" : "A twice");
    // With A given twice, D has no item and must come back null, and A must give item 0, not item
    // 2.
    const char16_t *Names[] = {u"A", u"B", Unique ? u"D" : u"A", u"C"};
    FB_STORAGE Storage{};
    Storage.StorageType = FB_STORE_NAME_VALUE;
    ListInit(&Storage.NameValueList);
    FB_NAME_VALUE Items[4]{};
    for (size_t I = 0; I < 4; I++) {
      Items[I].Name = (CHAR16 *)Names[I];
      ListAppend(&Storage.NameValueList, &Items[I].NameValueLink);
    }
    FB_NAME_INDEX Index;
    // FindNameItem receives only the storage, so the index has to be reached through the scope
    // opened here. The scope is closed while the storage and its items still exist.
    NameIndexBegin(&Index, nullptr, &Storage);
    for (const char16_t *Name : {u"A", u"B", u"A", u"C", u"B", u"B", u"D", u"A", u"X", u"C"}) {
      FB_NAME_VALUE *Walked = nullptr;
      for (FB_NAME_VALUE &Item : Items) {
        if (StrCmp(Item.Name, (const CHAR16 *)Name) == 0) {
          Walked = &Item;
          break;
        }
      }
      EXPECT_EQ(FindNameItem(&Storage, (const CHAR16 *)Name), Walked) << (char)Name[0];
    }
    NameIndexEnd(&Index);
  }
  HostFirmwareStop();
}

// The same with more items than the index fetches ahead while it is built,
// and names given twice both inside and across that window.
TEST(NameIndex, ManyItemsGiveTheFirstItemOfANameToo) {
  ASSERT_NE(HostFirmwareStart(), nullptr);
  const size_t Count = 40;
  std::vector<std::u16string> Names;
  for (size_t I = 0; I < Count; I++) {
    // Item 12 repeats N11 right beside it and item 30 repeats N3 from far back. Item 31 takes the
    // name N30, so N12 and N31 belong to no item.
    size_t Named = I == 12 ? 11 : I == 30 ? 3 : I == 31 ? 30 : I;
    std::string Text = "N" + std::to_string(Named);
    Names.emplace_back(Text.begin(), Text.end());
  }
  FB_STORAGE Storage{};
  Storage.StorageType = FB_STORE_NAME_VALUE;
  ListInit(&Storage.NameValueList);
  std::vector<FB_NAME_VALUE> Items(Count);
  for (size_t I = 0; I < Count; I++) {
    // Items borrow the string pointers, and the list links point into Items. Neither vector may
    // grow from here on, or those pointers would dangle.
    Items[I].Name = (CHAR16 *)Names[I].c_str();
    ListAppend(&Storage.NameValueList, &Items[I].NameValueLink);
  }
  std::vector<std::u16string> Asked;
  for (size_t I = 0; I < Count + 2; I++) {
    // 17 and 42 share no factor, so the steps 0, 17, 34, 9 and so on visit each number below 42
    // once. N40 and N41 are misses past the last item.
    std::string Text = "N" + std::to_string((I * 17) % (Count + 2));
    Asked.emplace_back(Text.begin(), Text.end());
  }
  for (size_t I = 0; I < Count + 2; I++) {
    std::string Text = "N" + std::to_string(I);
    Asked.emplace_back(Text.begin(), Text.end());
  }
  // A name whose second item follows the item found last.
  for (const char16_t *Name : {u"N29", u"N3", u"N10", u"N11", u"N11"}) Asked.emplace_back(Name);
  FB_NAME_INDEX Index;
  NameIndexBegin(&Index, nullptr, &Storage);
  // The closing lookups tempt a search that resumes after the last hit: item 30 follows item 29
  // and is called N3, yet item 3 is the answer, and the second N11 must give item 11 again, not
  // 12.
  for (const std::u16string &Name : Asked) {
    FB_NAME_VALUE *Walked = nullptr;
    for (FB_NAME_VALUE &Item : Items) {
      if (StrCmp(Item.Name, (const CHAR16 *)Name.c_str()) == 0) {
        Walked = &Item;
        break;
      }
    }
    EXPECT_EQ(FindNameItem(&Storage, (const CHAR16 *)Name.c_str()), Walked)
        << std::string(Name.begin(), Name.end());
  }
  NameIndexEnd(&Index);
  HostFirmwareStop();
}

}  // namespace
