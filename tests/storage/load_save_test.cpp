// Filling storages from drivers and saving them back, with the warnings.
#include "storage/driver_fixture.h"

using namespace storage_test;

namespace {

// The first two GUIDs differ only in their second field, so a warning that printed the wrong one
// would show up in the exact text comparisons. The tests below spell them out as text, for example
// 4C7F9E31-1111-4B00-9011-223344556677, so a change here must be repeated there.
const EFI_GUID kFormSetGuid = {0x4C7F9E31, 0x1111, 0x4B00, {0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const EFI_GUID kStoreGuid = {0x4C7F9E31, 0x2222, 0x4B00, {0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

// Fixture with one form set over two 4-byte buffer storages, "One" and "Two". Form 1 holds
// question 1 (One, byte 0) and question 2 (Two, byte 0); form 2 holds question 3 (One, byte 1) and
// question 4 (One, byte 2), which belongs to a second driver. The form set is registered but not
// opened here, so that a test can arrange a failing driver before the first load.
class LoadSaveTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    Driver = AddDriver(kVendorA);
    Device = AddDriver(kVendorB);
    // Each byte is different, so a value seen in a question tells which driver, storage and offset
    // it came from.
    Driver->Blocks[NameHex("One")] = {0x11, 0x12, 0x13, 0x14};
    Driver->Blocks[NameHex("Two")] = {0x21, 0x22, 0x23, 0x24};
    // Both drivers can answer for byte 2 of One: the owner with 0x13, this one with 0x99. Finding
    // 0x99 in question 4 therefore proves that the second driver was asked.
    Device->Blocks[NameHex("One")] = {0x00, 0x00, 0x99, 0x00};
    EFI_STRING_ID T = Strings.Add("T");
    EFI_STRING_ID Path = Strings.Add("VenHw(9D0B7C12-3E5A-4C2F-B16E-084AD27519C3)");
    const UINT8 Byte = EFI_IFR_NUMERIC_SIZE_1;
    // The defaults 5 and 6 match no byte the drivers hold, so a question showing them was not
    // loaded. Questions 3 and 4 have no default.
    Ifr.FormSet(kFormSetGuid, T, 0)
        .VarStore(kStoreGuid, 1, 4, "One")
        .VarStore(kStoreGuid, 2, 4, "Two")
        .Form(1, T)
        .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0}, Byte, 0, 0xFF, 1, true)
        .Default(0, hii::IfrValue::U8(5))
        .End()
        .Numeric({.Prompt = T, .QuestionId = 2, .VarStoreId = 2, .VarStoreInfo = 0}, Byte, 0, 0xFF, 1, true)
        .Default(0, hii::IfrValue::U8(6))
        .End()
        .End()
        .Form(2, T)
        .Numeric({.Prompt = T, .QuestionId = 3, .VarStoreId = 1, .VarStoreInfo = 1}, Byte, 0, 0xFF, 1)
        .Numeric({.Prompt = T, .QuestionId = 4, .VarStoreId = 1, .VarStoreInfo = 2}, Byte, 0, 0xFF, 1, true)
        .VarStoreDevice(Path)
        .End()
        .End()
        .End();
    Handle = Register(Driver, Ifr, Strings);
  }

  // The header carries the path of the driver that owns the form set. Requests and responses sent
  // to the device driver use this same header, so the tests compare both drivers' texts with it.
  std::u16string Header(const char *Name) { return Driver->Header(kStoreGuid, Name); }

  hii::StringTable Strings;
  hii::IfrBuilder Ifr;
  TestDriver *Driver = nullptr;
  TestDriver *Device = nullptr;
  EFI_HII_HANDLE Handle = nullptr;
};

TEST_F(LoadSaveTest, DeviceQuestionIsExchangedWithItsOwnDriver) {
  FB_FORM_SET *Set = Open(Handle);
  ASSERT_NE(Set, nullptr);
  EXPECT_EQ(Question(Set, 4)->DeviceConfigAccess, &Device->Access);
  // The owner gets one request for each storage, gathered over both forms. Bytes 0 and 1 of One
  // stay two separate blocks although they touch, and byte 2 is left out because the device driver
  // supplies it.
  ASSERT_EQ(Driver->Requests.size(), 2u);
  EXPECT_EQ(Driver->Requests[0], Header("One") + u"&OFFSET=0&WIDTH=1&OFFSET=1&WIDTH=1");
  EXPECT_EQ(Driver->Requests[1], Header("Two") + u"&OFFSET=0&WIDTH=1");
  ASSERT_EQ(Device->Requests.size(), 1u);
  EXPECT_EQ(Device->Requests[0], Header("One") + u"&OFFSET=2&WIDTH=1");
  // Drivers' data overrides the defaults and reaches the questions.
  EXPECT_EQ(Question(Set, 1)->Value.Value.u8, 0x11);
  EXPECT_EQ(Question(Set, 2)->Value.Value.u8, 0x21);
  EXPECT_EQ(Question(Set, 3)->EditValue.Value.u8, 0x12);
  EXPECT_EQ(Question(Set, 4)->Value.Value.u8, 0x99);
  FB_STORAGE *One = StorageOf(Set, 1);
  EXPECT_EQ(One->Buffer[2], 0x99);  // committed copy takes loaded data
  EXPECT_TRUE(Popups.empty());
}

TEST_F(LoadSaveTest, FailedStorageWarnsAndLeavesTheRestUnloaded) {
  // The failure hits the first request, which is the one for One, so the test depends on storages
  // being loaded in the order they are declared.
  Driver->ExtractFailures = 1;
  Driver->ExtractStatus = EFI_DEVICE_ERROR;
  FB_FORM_SET *Set = Open(Handle);
  ASSERT_NE(Set, nullptr);
  ASSERT_EQ(Popups.size(), 1u);
  EXPECT_EQ(Popups[0].Title, u"Warning");
  EXPECT_EQ(Popups[0].Style, 0u);
  ASSERT_EQ(Popups[0].Lines.size(), 2u);
  EXPECT_EQ(Popups[0].Lines[0], u"Formset 4C7F9E31-1111-4B00-9011-223344556677");
  EXPECT_EQ(Popups[0].Lines[1], u"Failed to load storage: One. Status: Device Error.");
  // The second storage was never asked for, and the defaults stay.
  EXPECT_EQ(Driver->Requests.size(), 1u);
  // Question 4's request to the other driver is dropped as well, although that driver would have
  // answered.
  EXPECT_TRUE(Device->Requests.empty());
  EXPECT_EQ(Question(Set, 1)->Value.Value.u8, 5);
  EXPECT_EQ(Question(Set, 2)->Value.Value.u8, 6);
  // The default is in the storage's working copy too, not just in the question, so a later save
  // would send 6 rather than zero.
  EXPECT_EQ(StorageOf(Set, 2)->EditBuffer[0], 6);
}

TEST_F(LoadSaveTest, LoadFailuresOfEachKind) {
  // Each case spoils the driver's answer in one way and gives the second warning line expected for
  // it. The block at offset 3 with width 4 would cover bytes 3 to 6 of a 4-byte storage, which
  // gives Buffer Too Small.
  struct Case {
    const char *Name;
    std::function<void(TestDriver *)> Arrange;
    const char16_t *Line;
  } Cases[] = {
      {"no results", [](TestDriver *D) { D->NullResults = true; }, u"Failed to load storage: One. Status: Not Found."},
      {"block past the storage",
       [](TestDriver *D) { D->AltCfg = u"&OFFSET=3&WIDTH=4&VALUE=01020304"; },
       u"Failed to load storage: One. Status: Buffer Too Small."},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Popups.clear();
    C.Arrange(Driver);
    FB_FORM_SET *Set = Open(Handle);
    ASSERT_EQ(Popups.size(), 1u);
    EXPECT_EQ(Popups[0].Lines[1], C.Line);
    // A "not found" says what was missing.
    if (std::u16string(C.Line).find(u"Not Found") != std::u16string::npos) {
      ASSERT_EQ(Popups[0].Lines.size(), 3u);
      EXPECT_EQ(Popups[0].Lines[2],
                u"Not found: the driver holds no settings for storage GUID 4C7F9E31-2222-4B00-9011-223344556677 name One.");
    }
    // A block that does not fit is refused; the storage is not grown to hold it.
    EXPECT_EQ(StorageOf(Set, 1)->Size, 4);
    // Unlink the set before freeing it, or the cache list would keep a link into freed memory.
    // Dropping it also makes the next case load afresh from the driver.
    ListRemove(&Set->CacheLink);
    FreeFormSet(Set);
    Driver->NullResults = false;
    Driver->AltCfg.clear();
  }
}

TEST_F(LoadSaveTest, SubmitFormSendsOnlyItsOwnBlocks) {
  FB_FORM_SET *Set = Open(Handle);
  // All three bytes of One are edited, but they belong to three questions on two forms and with
  // two drivers, so each submit below should pick out just its own part.
  StorageOf(Set, 1)->EditBuffer[0] = 0x41;
  StorageOf(Set, 1)->EditBuffer[1] = 0x42;
  StorageOf(Set, 1)->EditBuffer[2] = 0x43;
  ASSERT_EQ(SubmitForm(LookupForm(Set, 1)), EFI_SUCCESS);
  ASSERT_EQ(Driver->Routed.size(), 2u);
  EXPECT_EQ(Driver->Routed[0], Header("One") + u"&OFFSET=0&WIDTH=1&VALUE=41");
  // Two was not edited and is still sent with its loaded value 0x21: a submit sends the blocks of
  // the form's questions whether or not they changed.
  EXPECT_EQ(Driver->Routed[1], Header("Two") + u"&OFFSET=0&WIDTH=1&VALUE=21");
  EXPECT_TRUE(Device->Routed.empty());
  // The edit 0x42 belongs to form 2, so the driver still holds the old byte after form 1 is
  // submitted.
  EXPECT_EQ(Driver->Blocks[NameHex("One")][1], 0x12);

  Driver->Routed.clear();
  // Form 2 has questions with both drivers on one storage, so its submit splits the storage into
  // two texts: byte 1 for the owner, byte 2 for the device driver.
  ASSERT_EQ(SubmitForm(LookupForm(Set, 2)), EFI_SUCCESS);
  ASSERT_EQ(Driver->Routed.size(), 1u);
  EXPECT_EQ(Driver->Routed[0], Header("One") + u"&OFFSET=1&WIDTH=1&VALUE=42");
  ASSERT_EQ(Device->Routed.size(), 1u);
  EXPECT_EQ(Device->Routed[0], Header("One") + u"&OFFSET=2&WIDTH=1&VALUE=43");
}

TEST_F(LoadSaveTest, SubmitFormSetSendsEveryForm) {
  FB_FORM_SET *Set = Open(Handle);
  StorageOf(Set, 1)->EditBuffer[1] = 0x42;
  ASSERT_EQ(SubmitAllFormSets(), EFI_SUCCESS);
  ASSERT_EQ(Driver->Routed.size(), 2u);
  // Here the blocks of both forms travel in one text for the storage, where a submit of one form
  // sends that form's block alone.
  EXPECT_EQ(Driver->Routed[0], Header("One") + u"&OFFSET=0&WIDTH=1&VALUE=11&OFFSET=1&WIDTH=1&VALUE=42");
  EXPECT_EQ(Driver->Routed[1], Header("Two") + u"&OFFSET=0&WIDTH=1&VALUE=21");
  ASSERT_EQ(Device->Routed.size(), 1u);
  EXPECT_EQ(Driver->Blocks[NameHex("One")][1], 0x42);
  EXPECT_TRUE(Popups.empty());
}

TEST_F(LoadSaveTest, SaveFailuresWarnAndTheSaveGoesOn) {
  FB_FORM_SET *Set = Open(Handle);
  // The first case has the driver return an error. In the second it returns success but puts its
  // progress at character 5 of the text, and the unread rest counts as a Device Error.
  struct Case {
    const char *Name;
    EFI_STATUS RouteStatus;
    UINTN ProgressAt;
    const char16_t *Line;
  } Cases[] = {
      {"route fails", EFI_ACCESS_DENIED, SIZE_MAX, u"Failed to save storage: One. Status: Access Denied."},
      {"text left over", EFI_SUCCESS, 5, u"Failed to save storage: One. Status: Device Error."},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Popups.clear();
    Driver->Routed.clear();
    Driver->RouteStatus = C.RouteStatus;
    Driver->RouteProgressAt = C.ProgressAt;
    // Failures in a whole form set save are reported by popup, not by status: the call returns
    // success though both of the owner's storages failed, giving two popups.
    EXPECT_EQ(SubmitFormSet(Set), EFI_SUCCESS);
    EXPECT_EQ(Driver->Routed.size(), 2u);  // the second storage is still sent
    ASSERT_EQ(Popups.size(), 2u);
    EXPECT_EQ(Popups[0].Lines[1], C.Line);
    // SubmitForm stops at the first failing storage.
    Popups.clear();
    // Form 1 uses both storages, so a single popup shows that Two was not tried after One failed.
    EXPECT_NE(SubmitForm(LookupForm(Set, 1)), EFI_SUCCESS);
    EXPECT_EQ(Popups.size(), 1u);
  }
}

TEST_F(LoadSaveTest, ModifiedFormsAreNoticed) {
  FB_FORM_SET *Set = Open(Handle);
  EXPECT_FALSE(AnyFormModified());
  // The flag is set on the second form, so a check that looked no further than the first would
  // miss it.
  LookupForm(Set, 2)->Modified = 1;
  EXPECT_TRUE(AnyFormModified());
}

}  // namespace

namespace {

// A storage without a name (here name/value) is named by its GUID when it
// fails to load, and the warning says what was not found.
TEST_F(DriverTest, UnnamedStorageThatFailsIsNamedByItsGuid) {
  TestDriver *Owner = AddDriver(kVendorA);
  Owner->ExtractFailures = 1;
  Owner->ExtractStatus = EFI_NOT_FOUND;
  hii::StringTable Strings;
  EFI_STRING_ID T = Strings.Add("T");
  EFI_STRING_ID N = Strings.Add("N");
  hii::IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, T, 0)
      .VarStoreNameValue(1, kStoreGuid)
      .Form(1, T)
      .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = N}, EFI_IFR_NUMERIC_SIZE_1, 0, 0xFF, 1)
      .End()
      .End();
  Open(Register(Owner, Ifr, Strings));
  ASSERT_EQ(Popups.size(), 1u);
  ASSERT_EQ(Popups[0].Lines.size(), 3u);
  // With no name to print, the storage's GUID stands in its place, and the third line leaves out
  // the "name" part that a buffer storage gets.
  EXPECT_EQ(Popups[0].Lines[1],
            u"Failed to load storage: GUID 4C7F9E31-2222-4B00-9011-223344556677 (no name). Status: Not Found.");
  EXPECT_EQ(Popups[0].Lines[2],
            u"Not found: the driver holds no settings for storage GUID 4C7F9E31-2222-4B00-9011-223344556677.");
}

// A device question on a name/value storage exchanges its own item with its
// own driver: "&Name" to load, "&Name=Value" to save.
TEST_F(DriverTest, DeviceQuestionOnNameValueStorageSendsItsItem) {
  TestDriver *Owner = AddDriver(kVendorA);
  TestDriver *Device = AddDriver(kVendorB);
  // Both drivers hold an item D, 02 and 7F, so the value loaded shows whose answer was used.
  Owner->Items = {{u"N", u"01"}, {u"D", u"02"}};
  Device->Items = {{u"D", u"7F"}};
  hii::StringTable Strings;
  EFI_STRING_ID T = Strings.Add("T");
  EFI_STRING_ID N = Strings.Add("N");
  EFI_STRING_ID D = Strings.Add("D");
  EFI_STRING_ID Path = Strings.Add("VenHw(9D0B7C12-3E5A-4C2F-B16E-084AD27519C3)");
  hii::IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, T, 0)
      .VarStoreNameValue(1, kStoreGuid)
      .Form(1, T)
      .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = N}, EFI_IFR_NUMERIC_SIZE_1, 0, 0xFF, 1)
      .Numeric({.Prompt = T, .QuestionId = 2, .VarStoreId = 1, .VarStoreInfo = D}, EFI_IFR_NUMERIC_SIZE_1, 0, 0xFF, 1,
               true)
      .VarStoreDevice(Path)
      .End()
      .End()
      .End();
  FB_FORM_SET *Set = Open(Register(Owner, Ifr, Strings));
  ASSERT_NE(Set, nullptr);
  // Built by hand because the storage has no name: NAME stays empty, and PATH is the owner's path
  // even in texts for the device driver.
  std::u16string Header = u"GUID=" + HeaderHex(&kStoreGuid, 16) + u"&NAME=&PATH=" +
                          HeaderHex(Owner->Path.data(), Owner->Path.size());
  ASSERT_EQ(Device->Requests.size(), 1u);
  EXPECT_EQ(Device->Requests[0], Header + u"&D");
  FB_FORM *Form = LookupForm(Set, 1);
  ASSERT_EQ(GetQuestionValue(Form, Question(Set, 2), FALSE), EFI_SUCCESS);
  EXPECT_EQ(Question(Set, 2)->Value.Value.u8, 0x7F);  // the device driver's item wins
  Question(Set, 2)->EditValue.Value.u8 = 0x11;
  // This writes the item into the storage's working copy; the driver sees it at the submit. One
  // byte is written as two hex digits, so 0x11 becomes "&D=11".
  ASSERT_EQ(SetQuestionValue(Form, Question(Set, 2), FALSE), EFI_SUCCESS);
  ASSERT_EQ(SubmitForm(Form), EFI_SUCCESS);
  ASSERT_EQ(Device->Routed.size(), 1u);
  EXPECT_EQ(Device->Routed[0], Header + u"&D=11");
  EXPECT_EQ(Device->Items[u"D"], u"11");
}

}  // namespace

namespace {

// Whichever pool allocation fails while a form set is loaded, or while its
// storages are saved, the operation reports it (or goes on without the piece
// it could not make), and every block comes back.
TEST_F(LoadSaveTest, EveryAllocationFailureInLoadingAndSavingIsSurvived) {
  FB_FORM_SET *Warm = Open(Handle);  // the parse stacks keep their blocks from here on
  ASSERT_NE(Warm, nullptr);
  ListRemove(&Warm->CacheLink);
  FreeFormSet(Warm);
  bool Loaded = false;
  INT64 Allowed = 0;
  for (; Allowed < 5000 && !Loaded; Allowed++) {
    SCOPED_TRACE(Allowed);
    UINT64 Blocks = LiveBlocks();
    EFI_GUID Any = {};
    FB_FORM_SET *Set = nullptr;
    // Lets the given number of allocations succeed before one fails, and -1 switches the failing
    // off again. Raising the number by one each round moves the failure through each allocation of
    // the load in turn.
    HostPoolFailAfter(Allowed);
    EFI_STATUS Status = OpenFormSet(Handle, &Any, &Set, FALSE);
    HostPoolFailAfter(-1);
    if (Status == EFI_SUCCESS) {
      // A storage that could not be filled is warned about and keeps its
      // defaults; the whole load shows the drivers' values.
      Loaded = Question(Set, 1)->Value.Value.u8 == 0x11 && Question(Set, 2)->Value.Value.u8 == 0x21;
      FreeFormSet(Set);
    } else {
      EXPECT_TRUE(EFI_ERROR(Status));
      // A failed open can leave a partly built set behind, which the caller must release for the
      // block count to come out even.
      ReleaseFailedFormSet(Set);
    }
    EXPECT_EQ(LiveBlocks(), Blocks);
  }
  EXPECT_TRUE(Loaded);
  // Guards the test itself: had the first rounds loaded fully, the failing allocator would have
  // tested nothing.
  EXPECT_GT(Allowed, 10);

  FB_FORM_SET *Set = Open(Handle);
  ASSERT_NE(Set, nullptr);
  bool Saved = false;
  for (Allowed = 0; Allowed < 5000 && !Saved; Allowed++) {
    SCOPED_TRACE(Allowed);
    Driver->Routed.clear();
    // Put the driver's byte and the edit back each round, so that finding 0x42 afterwards proves
    // this round's save and not an earlier one.
    Driver->Blocks[NameHex("One")][1] = 0x12;
    StorageOf(Set, 1)->EditBuffer[1] = 0x42;
    UINT64 Blocks = LiveBlocks();
    HostPoolFailAfter(Allowed);
    EFI_STATUS Status = SubmitAllFormSets();
    HostPoolFailAfter(-1);
    EXPECT_TRUE(Status == EFI_SUCCESS || Status == EFI_OUT_OF_RESOURCES) << Status;
    // A save that skipped a storage can still return success, so the driver's new byte and both
    // routed texts are checked as well.
    Saved = Status == EFI_SUCCESS && Driver->Blocks[NameHex("One")][1] == 0x42 && Driver->Routed.size() == 2;
    EXPECT_EQ(LiveBlocks(), Blocks);
  }
  EXPECT_TRUE(Saved);
  EXPECT_GT(Allowed, 3);
  EXPECT_EQ(HostPoolBadFrees(), 0u);
}

}  // namespace
