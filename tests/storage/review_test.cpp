// Storages whose header cannot be built, storages only device questions use,
// first-match lookups of name/value items, and BrowserCallback through the
// installed interface during a real SendForm.
#include "storage/driver_fixture.h"

using namespace storage_test;

namespace {

const EFI_GUID kFormSetGuid = {0x61D0A7E2, 0x1111, 0x4A00, {0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const EFI_GUID kStoreGuid = {0x61D0A7E2, 0x2222, 0x4A00, {0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const EFI_GUID kItemsGuid = {0x61D0A7E2, 0x3333, 0x4A00, {0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const UINT8 kByte = EFI_IFR_NUMERIC_SIZE_1;

// A driver handle with the configuration access interface and no device
// path, so its storages get no ConfigHdr.
TestDriver *AddPathlessDriver(DriverTest *Test) {
  auto Driver = std::make_unique<TestDriver>();
  Driver->Access = {TestExtractConfig, TestRouteConfig, TestCallback};
  EFI_GUID AccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
  EXPECT_EQ(gBS->InstallProtocolInterface(&Driver->Handle, &AccessGuid, EFI_NATIVE_INTERFACE, &Driver->Access),
            EFI_SUCCESS);
  Test->Drivers.push_back(std::move(Driver));
  return Test->Drivers.back().get();
}

// Neither load nor save sends a configuration text without its header: each
// storage that would be exchanged is reported with EFI_NOT_READY instead.
TEST_F(DriverTest, StorageWithoutHeaderIsNeverSentAndIsReported) {
  TestDriver *Driver = AddPathlessDriver(this);
  Driver->Blocks[NameHex("Cfg")] = {0x11, 0x22};
  Driver->Items = {{u"A", u"33"}};
  hii::StringTable Strings;
  EFI_STRING_ID T = Strings.Add("T");
  EFI_STRING_ID A = Strings.Add("A");
  hii::IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, T, 0)
      .VarStore(kStoreGuid, 1, 2, "Cfg")
      .VarStoreNameValue(2, kItemsGuid)
      .Form(1, T)
      .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0}, kByte, 0, 0xFF, 1, true)
      .Default(0, hii::IfrValue::U8(5))
      .End()
      .Numeric({.Prompt = T, .QuestionId = 2, .VarStoreId = 2, .VarStoreInfo = A}, kByte, 0, 0xFF, 1, true)
      .Default(0, hii::IfrValue::U8(6))
      .End()
      .End()
      .End();
  FB_FORM_SET *Set = Open(Register(Driver, Ifr, Strings));
  ASSERT_NE(Set, nullptr);
  EXPECT_EQ(StorageOf(Set, 1)->ConfigHdr, nullptr);
  EXPECT_TRUE(Driver->Requests.empty());
  ASSERT_EQ(Popups.size(), 1u);
  EXPECT_EQ(Popups[0].Lines[1], u"Failed to load storage: Cfg. Status: Not Ready.");
  EXPECT_EQ(Question(Set, 1)->Value.Value.u8, 5);  // the default stays

  CHAR16 *Text = nullptr;
  EXPECT_EQ(BuildStorageRequest(Set, StorageOf(Set, 2), &Text, FALSE), EFI_NOT_READY);
  EXPECT_EQ(Text, nullptr);
  EXPECT_EQ(BuildStorageResponse(Set, StorageOf(Set, 1), &Text, FALSE), EFI_NOT_READY);
  EXPECT_EQ(Text, nullptr);

  Popups.clear();
  EXPECT_EQ(SubmitFormSet(Set), EFI_SUCCESS);
  ASSERT_EQ(Popups.size(), 2u);
  EXPECT_EQ(Popups[0].Lines[1], u"Failed to save storage: Cfg. Status: Not Ready.");
  EXPECT_EQ(Popups[1].Lines[1], u"Failed to save storage: GUID 61D0A7E2-3333-4A00-9011-223344556677 (no name). Status: Not Ready.");
  Popups.clear();
  EXPECT_EQ(SubmitForm(LookupForm(Set, 1)), EFI_NOT_READY);
  EXPECT_EQ(Popups.size(), 1u);
  EXPECT_TRUE(Driver->Routed.empty());

  ShowForm(Set, 1);
  UINTN Size = 0;
  EXPECT_EQ(RunBrowserCallback(&Size, nullptr, TRUE, &kStoreGuid, u"Cfg"), EFI_NOT_READY);
  Size = 0;
  EXPECT_EQ(RunBrowserCallback(&Size, (EFI_STRING)u"OFFSET=0&WIDTH=1&VALUE=07", FALSE, &kStoreGuid, u"Cfg"),
            EFI_NOT_READY);
  EXPECT_EQ(StorageOf(Set, 1)->EditBuffer[0], 5);
  EXPECT_EQ(LookupForm(Set, 1)->Modified, 0);
}

// A storage that only device questions use still gives them their drivers'
// data, so that saving sends those drivers their own settings back.
TEST_F(DriverTest, StorageOfDeviceQuestionsOnlyIsLoaded) {
  TestDriver *Owner = AddDriver(kVendorA);
  TestDriver *Device = AddDriver(kVendorB);
  Device->Blocks[NameHex("Dev")] = {0x00, 0x99};
  hii::StringTable Strings;
  EFI_STRING_ID T = Strings.Add("T");
  EFI_STRING_ID Path = Strings.Add("VenHw(9D0B7C12-3E5A-4C2F-B16E-084AD27519C3)");
  hii::IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, T, 0)
      .VarStore(kStoreGuid, 1, 2, "Dev")
      .Form(1, T)
      .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 1}, kByte, 0, 0xFF, 1, true)
      .VarStoreDevice(Path)
      .End()
      .End()
      .End();
  FB_FORM_SET *Set = Open(Register(Owner, Ifr, Strings));
  ASSERT_NE(Set, nullptr);
  EXPECT_TRUE(Owner->Requests.empty());
  ASSERT_EQ(Device->Requests.size(), 1u);
  EXPECT_EQ(Device->Requests[0], Owner->Header(kStoreGuid, "Dev") + u"&OFFSET=1&WIDTH=1");
  EXPECT_EQ(Question(Set, 1)->Value.Value.u8, 0x99);
  ASSERT_EQ(SubmitFormSet(Set), EFI_SUCCESS);
  EXPECT_EQ(Device->Blocks[NameHex("Dev")][1], 0x99);
  EXPECT_TRUE(Popups.empty());
}

// Several questions may name one item, and the form set then holds several
// items of that name; every lookup takes the first of them, as a walk of the
// list would, and the index behind the lookups leaves no pool block behind.
TEST_F(DriverTest, NameValueLookupsTakeTheFirstItemOfAName) {
  TestDriver *Driver = AddDriver(kVendorA);
  Driver->Items = {{u"X", u"11"}, {u"Y", u"22"}};
  hii::StringTable Strings;
  EFI_STRING_ID T = Strings.Add("T");
  EFI_STRING_ID X = Strings.Add("X");
  EFI_STRING_ID Y = Strings.Add("Y");
  hii::IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, T, 0)
      .VarStoreNameValue(1, kItemsGuid)
      .Form(1, T)
      .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = X}, kByte, 0, 0xFF, 1)
      .Numeric({.Prompt = T, .QuestionId = 2, .VarStoreId = 1, .VarStoreInfo = Y}, kByte, 0, 0xFF, 1)
      .Numeric({.Prompt = T, .QuestionId = 3, .VarStoreId = 1, .VarStoreInfo = X}, kByte, 0, 0xFF, 1, true)
      .Default(0, hii::IfrValue::U8(9))
      .End()
      .End()
      .End();
  FB_FORM_SET *Set = Open(Register(Driver, Ifr, Strings));
  ASSERT_NE(Set, nullptr);
  FB_STORAGE *Items = StorageOf(Set, 1);
  std::vector<FB_NAME_VALUE *> List;
  FB_FOR_EACH(FB_NAME_VALUE, Item, &Items->NameValueList, NameValueLink) List.push_back(Item);
  ASSERT_EQ(List.size(), 3u);
  EXPECT_EQ(Text(List[0]->EditValue), u"11");
  EXPECT_EQ(Text(List[2]->EditValue), u"");  // neither the default nor the driver reached it

  // A response naming X twice: both pairs land in the first X, the later last.
  std::u16string Response = Text(Items->ConfigHdr) + u"&X=44&Y=55&X=66";
  std::vector<CHAR16> Work(Response.begin(), Response.end());
  Work.push_back(0);
  UINT64 Before = LiveBlocks();
  ASSERT_EQ(ApplyResponseToStorage(Items, Work.data(), TRUE), EFI_SUCCESS);
  EXPECT_EQ(Text(List[0]->EditValue), u"66");
  EXPECT_EQ(Text(List[0]->Value), u"66");
  EXPECT_EQ(Text(List[1]->EditValue), u"55");
  EXPECT_EQ(Text(List[2]->EditValue), u"");

  FB_FORM *Form = LookupForm(Set, 1);
  ASSERT_EQ(LoadFormValues(Form), EFI_SUCCESS);
  EXPECT_EQ(Question(Set, 1)->Value.Value.u8, 0x66);
  EXPECT_EQ(Question(Set, 2)->Value.Value.u8, 0x55);
  EXPECT_EQ(Question(Set, 3)->Value.Value.u8, 0x66);
  EXPECT_EQ(LiveBlocks(), Before);

  // Storing the third question writes the first X, and so does its default.
  Question(Set, 3)->EditValue.Value.u8 = 0x7A;
  ASSERT_EQ(SetQuestionValue(Form, Question(Set, 3), FALSE), EFI_SUCCESS);
  EXPECT_EQ(Text(List[0]->EditValue), u"7A");
  ASSERT_EQ(LoadAllDefaults(EFI_HII_DEFAULT_CLASS_STANDARD), EFI_SUCCESS);
  EXPECT_EQ(Text(List[0]->EditValue), u"09");
  EXPECT_EQ(Text(List[2]->EditValue), u"");
  EXPECT_EQ(LiveBlocks(), Before);
}

// RouteConfig that succeeds without giving a Progress pointer counts as a
// plain success, whatever warning it returned.
EFI_STATUS EFIAPI RouteWithoutProgress(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING, EFI_STRING *Progress) {
  *Progress = nullptr;
  return EFI_WARN_UNKNOWN_GLYPH;
}

TEST_F(DriverTest, RouteResponseWithoutProgressIsSuccess) {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access = {TestExtractConfig, RouteWithoutProgress, TestCallback};
  CHAR16 Response[] = u"GUID=00&NAME=&PATH=00&A=1";
  EXPECT_EQ(RouteResponse(nullptr, &Access, nullptr, Response), EFI_SUCCESS);
  EXPECT_TRUE(Popups.empty());
}

}  // namespace

namespace {

// A display engine that runs one step when a form is shown and then saves
// and leaves with F10, answering "Yes".
std::function<void()> gOnShow;
FB_DISPLAY_ENGINE_PROTOCOL gShowEngine = {};

EFI_STATUS EFIAPI ShowCommand(FB_CORE_SERVICE_PROTOCOL *Core, UINT32 Code, UINT32, VOID *) {
  if (Code != FB_DISPLAY_SHOW_FORM) return EFI_SUCCESS;
  if (gOnShow) gOnShow();
  EFI_KEY_DATA Key = {};
  Key.Key.ScanCode = SCAN_F10;
  FB_HOT_KEY_ARGS Args = {&Key, nullptr};
  return Core->DispatchUserAction(&gShowEngine, FB_USER_HOT_KEY, 1, &Args);
}

UINT32 EFIAPI ShowDialog(CHAR16 *, UINT32, CHAR16 **, VOID *, UINT32, UINT32, UINT32, CHAR16 **) { return 0; }

// A driver reads and replaces the browser's pending data from its FORM_OPEN
// callback through the installed EFI_FORM_BROWSER2_PROTOCOL; the form shown
// next holds what it wrote, and saving sends it back.
TEST_F(DriverTest, InstalledBrowserCallbackReachesThePendingData) {
  TestDriver *Driver = AddDriver(kVendorA);
  Driver->Blocks[NameHex("Cfg")] = {0x34, 0x12};
  hii::StringTable Strings;
  EFI_STRING_ID T = Strings.Add("T");
  hii::IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, T, 0)
      .VarStore(kStoreGuid, 1, 2, "Cfg")
      .Form(1, T)
      .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0, .Flags = EFI_IFR_FLAG_CALLBACK},
               EFI_IFR_NUMERIC_SIZE_2, 0, 0xFFFF, 1)
      .End()
      .End();
  EFI_HII_HANDLE Handle = Register(Driver, Ifr, Strings);

  EFI_GUID BrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&BrowserGuid, nullptr, (VOID **)&Browser), EFI_SUCCESS);
  UINTN Size = 0;
  EXPECT_EQ(Browser->BrowserCallback(Browser, &Size, nullptr, TRUE, &kStoreGuid, u"Cfg"), EFI_NOT_READY);
  EXPECT_EQ(Browser->BrowserCallback(Browser, nullptr, nullptr, TRUE, &kStoreGuid, u"Cfg"), EFI_INVALID_PARAMETER);

  std::u16string Read;
  EFI_STATUS WriteStatus = EFI_NOT_STARTED;
  Driver->OnCallback = [&](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *,
                           EFI_BROWSER_ACTION_REQUEST *) -> EFI_STATUS {
    if (Action != EFI_BROWSER_ACTION_FORM_OPEN || !Read.empty()) return EFI_UNSUPPORTED;
    UINTN Needed = 0;
    EXPECT_EQ(Browser->BrowserCallback(Browser, &Needed, nullptr, TRUE, &kStoreGuid, u"Cfg"), EFI_BUFFER_TOO_SMALL);
    std::vector<CHAR16> Buffer(Needed / sizeof(CHAR16));
    EXPECT_EQ(Browser->BrowserCallback(Browser, &Needed, Buffer.data(), TRUE, &kStoreGuid, u"Cfg"), EFI_SUCCESS);
    Read = Text(Buffer.data());
    UINTN Unused = 0;
    WriteStatus = Browser->BrowserCallback(Browser, &Unused, (EFI_STRING)u"OFFSET=0&WIDTH=2&VALUE=0777", FALSE,
                                           &kStoreGuid, u"Cfg");
    return EFI_SUCCESS;
  };
  UINT16 Shown = 0;
  gOnShow = [&] { Shown = Question(gBrowserPrivate->Selection->FormSet, 1)->Value.Value.u16; };
  gShowEngine = {0, ShowCommand, TestMessagePopup, nullptr, ShowDialog};
  EFI_GUID EngineGuid = FB_DISPLAY_ENGINE_1_GUID;
  EFI_HANDLE EngineHandle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&EngineHandle, &EngineGuid, EFI_NATIVE_INTERFACE, &gShowEngine),
            EFI_SUCCESS);

  gBrowserPrivate->DisplayEngine = nullptr;  // SendForm binds the installed engine
  EXPECT_EQ(Browser->SendForm(Browser, &Handle, 1, nullptr, 0, nullptr, nullptr), EFI_SUCCESS);
  gOnShow = nullptr;
  EXPECT_EQ(Read, u"OFFSET=0&WIDTH=2&VALUE=1234");
  EXPECT_EQ(WriteStatus, EFI_SUCCESS);
  EXPECT_EQ(Shown, 0x0777);
  EXPECT_EQ(Driver->Blocks[NameHex("Cfg")], (std::vector<UINT8>{0x77, 0x07}));
}

}  // namespace
