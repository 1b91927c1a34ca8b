// The scripted platform of platform.h.
#include "platform.h"

#include <cstring>

namespace fbe {

// Plays the firmware, the drivers and the display engine around the browser under test. SetUp
// starts the firmware and the browser and installs the engine, a test then adds drivers and queues
// script steps, and Send enters the browser. Whenever the browser asks for a form to be shown,
// EngineCommand runs one queued step, which calls back into the browser through Dispatch. What the
// browser does on the way collects in Engine and Driver for the test to check. The engine's
// functions reach their state through gEngine, so it must be set as long as the browser can call
// them.
Engine *gEngine = nullptr;

namespace {

const EFI_GUID kEngineGuid = FB_DISPLAY_ENGINE_1_GUID;
const EFI_GUID kAccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
const EFI_GUID kPathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
const EFI_GUID kRoutingGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;

Driver *DriverOf(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  // Valid only while Access is the first member of Driver and the interface lies inside a Driver.
  return reinterpret_cast<Driver *>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(This));
}

EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() {
  VOID *Interface = nullptr;
  gBS->LocateProtocol(G(kRoutingGuid), nullptr, &Interface);
  return static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(Interface);
}

EFI_STATUS EFIAPI DriverExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                EFI_STRING *Progress, EFI_STRING *Results) {
  Driver *D = DriverOf(This);
  if (Request == nullptr || Results == nullptr) return EFI_INVALID_PARAMETER;
  std::u16string Text = (const char16_t *)Request;
  if (Text.find(u"OFFSET=") == std::u16string::npos) {
    // A bare header asks for the whole storage.
    char Buffer[64];
    // The width is in hex, as the routing protocol expects: a store of 16 bytes gives
    // "&OFFSET=0&WIDTH=10".
    snprintf(Buffer, sizeof(Buffer), "&OFFSET=0&WIDTH=%zx", D->Store.size());
    for (const char *C = Buffer; *C; C++) Text.push_back((char16_t)*C);
  }
  EFI_STRING Progress2 = nullptr;
  EFI_STATUS Status = Routing()->BlockToConfig(Routing(), (EFI_STRING)Text.c_str(), D->Store.data(),
                                               D->Store.size(), Results, &Progress2);
  // Progress2 points into Text, which is gone after the return, so the caller gets a pointer into
  // its own string.
  if (Progress != nullptr) *Progress = Request;
  return Status;
}

EFI_STATUS EFIAPI DriverRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                              const EFI_STRING Configuration, EFI_STRING *Progress) {
  Driver *D = DriverOf(This);
  if (Configuration == nullptr) return EFI_INVALID_PARAMETER;
  // ConfigToBlock also writes to its size argument, so it gets a local copy.
  UINTN Size = D->Store.size();
  // Counted before the routing, so a call that fails counts too.
  D->Routes++;
  return Routing()->ConfigToBlock(Routing(), Configuration, D->Store.data(), &Size, Progress);
}

EFI_STATUS EFIAPI DriverCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                 EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                 EFI_BROWSER_ACTION_REQUEST *Request) {
  Driver *D = DriverOf(This);
  UINT64 Low = 0;
  // Takes eight bytes whatever the Type is; for a narrow question the bytes above its width are
  // whatever the caller had there.
  if (Value != nullptr) std::memcpy(&Low, Value, sizeof(Low));
  // Recorded before any answer, so Calls also holds the refused default actions, and the value is
  // the one passed in, not one OnCallback writes.
  D->Calls.push_back({Action, QuestionId, Type, Low});
  // Like most drivers, these keep no defaults of their own.
  if (Action >= EFI_BROWSER_ACTION_DEFAULT_STANDARD && !D->AnswersDefaults) return EFI_UNSUPPORTED;
  if (D->OnCallback) return D->OnCallback(*D, Action, QuestionId, Type, Value, Request);
  return EFI_SUCCESS;
}

// The engine's members have no This pointer; gEngine is the one engine.
EFI_STATUS EFIAPI EngineCommand(FB_CORE_SERVICE_PROTOCOL *Core, UINT32 Code, UINT32 Version,
                                VOID *Data) {
  Engine *E = gEngine;
  EXPECT_EQ(Version, 1u);
  // Kept for every command, including those the switch has no case for.
  E->Codes.push_back(Code);
  switch (Code) {
    case FB_DISPLAY_OPEN:
      E->OpenBytes.push_back(*(UINT8 *)Data);
      return EFI_SUCCESS;
    case FB_DISPLAY_FORM_CONTEXT:
      E->TopLevel.push_back(((FB_FORM_CONTEXT *)Data)->TopLevel);
      return EFI_SUCCESS;
    case FB_DISPLAY_HIGHLIGHT:
      E->Highlights.push_back(*(UINT16 *)Data);
      return EFI_SUCCESS;
    case FB_DISPLAY_SHOW_FORM: {
      FB_FORM_SET *FormSet = nullptr;
      FB_FORM *Form = nullptr;
      // Asked before the step runs, because the step may move the selection; Shown then names the
      // form as it came on screen.
      EXPECT_EQ(Core->GetCurrentSelection(&FormSet, &Form), EFI_SUCCESS);
      E->Shown.push_back({FormSet->FormSetGuid, Form->FormId});
      if (E->Script.empty()) {
        // Out of script: end the browser with an error the test sees.
        return EFI_DEVICE_ERROR;
      }
      // Taken off the queue before it runs, so a show command nested inside the step would find
      // the next step at the front and not this one again.
      std::function<void()> Step = std::move(E->Script.front());
      E->Script.pop_front();
      Step();
      return EFI_SUCCESS;
    }
    default:
      return EFI_SUCCESS;
  }
}

// Strings are copied, so the records outlive the caller's buffers. Lines of all popups share one
// list: popups of two and one lines leave two titles and three lines.
VOID EFIAPI EnginePopup(CHAR16 *Title, UINT32, UINT32 LineCount, CHAR16 **Lines) {
  gEngine->PopupTitles.push_back(Title != nullptr ? (const char16_t *)Title : u"");
  for (UINT32 Index = 0; Index < LineCount; Index++) {
    gEngine->PopupLines.push_back((const char16_t *)Lines[Index]);
  }
}

UINT32 EFIAPI EngineOperation3(VOID *, UINT32, UINT32, VOID *, UINT32, UINT32) { return 0; }

// Keeps just the first line of the text. Answers are used up in order, then 1 is returned: with
// one 0 queued, the first dialog gets 0 and the second gets 1.
UINT32 EFIAPI EngineDialog(CHAR16 *Title, UINT32 LineCount, CHAR16 **Lines, VOID *, UINT32 Style,
                           UINT32, UINT32, CHAR16 **) {
  Engine *E = gEngine;
  E->Dialogs.push_back({(const char16_t *)Title,
                        LineCount > 0 ? std::u16string((const char16_t *)Lines[0]) : u"", Style});
  if (E->DialogAnswers.empty()) return 1;
  UINT32 Answer = E->DialogAnswers.front();
  E->DialogAnswers.pop_front();
  return Answer;
}

}  // namespace

// The order matters: the entry point needs the tables, and the three lookups find what the entry
// point installed. ASSERT leaves at the first failure, so later steps can rely on earlier ones.
void Platform::SetUp() {
  St = HostFirmwareStart();
  ASSERT_NE(St, nullptr);
  SetPlatformTables(St);
  ASSERT_EQ(FormBrowserEntryPoint(nullptr, St), EFI_SUCCESS);
  EFI_GUID BrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
  EFI_GUID CoreGuid = FB_CORE_SERVICE_GUID;
  EFI_GUID UtilityGuid = FB_BROWSER_UTILITY_GUID;
  ASSERT_EQ(gBS->LocateProtocol(&BrowserGuid, nullptr, (VOID **)&Browser), EFI_SUCCESS);
  ASSERT_EQ(gBS->LocateProtocol(&CoreGuid, nullptr, (VOID **)&Core), EFI_SUCCESS);
  ASSERT_EQ(gBS->LocateProtocol(&UtilityGuid, nullptr, (VOID **)&Utility), EFI_SUCCESS);
  Engine_.Protocol = {0, EngineCommand, EnginePopup, EngineOperation3, EngineDialog};
  // Set before the protocol becomes visible, since its functions work through this pointer.
  gEngine = &Engine_;
  // A null handle makes the firmware create a new one.
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, G(kEngineGuid), EFI_NATIVE_INTERFACE,
                                          &Engine_.Protocol),
            EFI_SUCCESS);
}

// Drivers, Providers and Engine_ are members, so the interfaces installed from them still exist
// while the firmware stops.
void Platform::TearDown() {
  gEngine = nullptr;
  HostFirmwareStop();
}

// The Driver lives on the heap because the firmware keeps addresses inside it; growing Drivers
// moves just the owning pointers, so the returned reference stays good. Tags must stay below
// 0x10000 to keep the GUIDs apart: 0x600 gives 0x600, 0x10600, 0x20600 and 0x30600 for form set,
// storage, path and package list.
Driver &Platform::AddDriver(uint32_t Tag, const hii::IfrBuilder &Ifr,
                            const hii::StringTable &Strings, size_t StoreSize) {
  auto D = std::make_unique<Driver>();
  D->Access = {DriverExtract, DriverRoute, DriverCallback};
  D->FormSetGuid = FormSetGuidOf(Tag);
  D->StoreGuid = StoreGuidOf(Tag);
  D->Store.assign(StoreSize, 0);
  // A vendor node is 20 bytes, a 4-byte header and a 16-byte GUID; the 4-byte end node closes the
  // path.
  D->Path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
  hii::PutGuid(D->Path, MakeGuid(Tag | 0x20000));
  hii::PutBytes(D->Path, {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  // Creates the handle that the package list and the access interface then share. Path must not be
  // resized from here on, as its buffer is what was installed.
  EXPECT_EQ(gBS->InstallProtocolInterface(&D->Handle, G(kPathGuid), EFI_NATIVE_INTERFACE,
                                          D->Path.data()),
            EFI_SUCCESS);
  hii::Bytes List =
      hii::PackageListBuilder(MakeGuid(Tag | 0x30000)).Forms(Ifr).Strings(Strings.Packages()).Build();
  EXPECT_EQ(gBrowserPrivate->HiiDatabase->NewPackageList(
                gBrowserPrivate->HiiDatabase, (EFI_HII_PACKAGE_LIST_HEADER *)List.data(), D->Handle,
                &D->Hii),
            EFI_SUCCESS);
  EXPECT_EQ(gBS->InstallProtocolInterface(&D->Handle, G(kAccessGuid), EFI_NATIVE_INTERFACE,
                                          &D->Access),
            EFI_SUCCESS);
  Drivers.push_back(std::move(D));
  return *Drivers.back();
}

// Needs a driver from AddDriver, which fills in Hii. The provider goes into Providers because the
// installed interface is the object itself.
void Platform::AddMenu(const EFI_GUID &Guid, Driver &D, UINT16 Word4, UINT16 Word6) {
  auto P = std::make_unique<FB_MENU_PROVIDER_PROTOCOL>();
  *P = {0, Word4, Word6, D.Hii};
  EFI_HANDLE Handle = nullptr;
  EXPECT_EQ(gBS->InstallProtocolInterface(&Handle, G(Guid), EFI_NATIVE_INTERFACE, P.get()),
            EFI_SUCCESS);
  Providers.push_back(std::move(P));
}

// Runs the whole session before it returns, so steps must be queued first. The list and the GUID
// are copies because SendForm takes pointers to non-const; a null FormSetGuid is passed on as
// null.
EFI_STATUS Platform::Send(std::vector<EFI_HII_HANDLE> Handles, const EFI_GUID *FormSetGuid,
                          EFI_FORM_ID FormId, EFI_BROWSER_ACTION_REQUEST *Request) {
  EFI_GUID Guid = {};
  if (FormSetGuid != nullptr) Guid = *FormSetGuid;
  return Browser->SendForm(Browser, Handles.data(), Handles.size(),
                           FormSetGuid != nullptr ? &Guid : nullptr, FormId, nullptr, Request);
}

EFI_STATUS Platform::Dispatch(UINT32 Code, VOID *Arguments) {
  return Core->DispatchUserAction(&Engine_.Protocol, Code, 1, Arguments);
}

// The rest of the key data stays zero, so no shift or toggle state is reported.
EFI_STATUS Platform::Key(UINT16 Scan, CHAR16 Char, FB_STATEMENT *Statement) {
  EFI_KEY_DATA Key = {};
  Key.Key.ScanCode = Scan;
  Key.Key.UnicodeChar = Char;
  FB_HOT_KEY_ARGS Args = {&Key, Statement};
  return Dispatch(FB_USER_HOT_KEY, &Args);
}

EFI_STATUS Platform::GotoForm(EFI_FORM_ID FormId) {
  // Only the form id is filled in; the question, form set and device path fields stay zero.
  EFI_HII_REF Ref = {};
  Ref.FormId = FormId;
  return Dispatch(FB_USER_GOTO_FORM, &Ref);
}

EFI_STATUS Platform::Select(EFI_QUESTION_ID Id, UINT32 *ResultAction) {
  FB_STATEMENT_ARGS Args = {Q(Id), 0};
  EFI_STATUS Status = Dispatch(FB_USER_SELECT_STATEMENT, &Args);
  // Read back from the argument struct whatever the status; it stays 0 unless the browser sets it.
  if (ResultAction != nullptr) *ResultAction = Args.ResultAction;
  return Status;
}

EFI_STATUS Platform::Menu(UINT32 Index) {
  FB_MENU_ARGS Args = {Index};
  return Dispatch(FB_USER_SELECT_MENU, &Args);
}

EFI_STATUS Platform::Change(EFI_QUESTION_ID Id, UINT64 Value, UINT32 *ResultAction,
                            UINT8 SkipStorage) {
  FB_STATEMENT *S = Q(Id);
  EXPECT_NE(S, nullptr);
  // EXPECT_NE records the failure but does not return, so this check has to.
  if (S == nullptr) return EFI_NOT_FOUND;
  // Writes all eight bytes, low byte first: 300 is stored as 2C 01 and zeros, so a narrower
  // question finds its value at the start.
  std::memcpy(S->EditValue.Value.Bytes, &Value, sizeof(Value));
  FB_VALUE_ARGS Args = {CurrentForm(), S, SkipStorage, {}, 0};
  EFI_STATUS Status = Dispatch(FB_USER_VALUE_CHANGED, &Args);
  if (ResultAction != nullptr) *ResultAction = Args.ResultAction;
  return Status;
}

EFI_STATUS Platform::Type(EFI_QUESTION_ID Id, const std::u16string &Text, UINT32 *ResultAction) {
  FB_STATEMENT *S = Q(Id);
  EXPECT_NE(S, nullptr);
  if (S == nullptr || S->EditBuffer == nullptr) return EFI_NOT_FOUND;
  // Clearing first removes the rest of a longer old text.
  std::memset(S->EditBuffer, 0, S->ValueBufferSize);
  // Two bytes are held back for the terminator: with a 10-byte buffer, six characters are cut to
  // four.
  std::memcpy(S->EditBuffer, Text.data(),
              std::min(Text.size() * 2, (size_t)S->ValueBufferSize - 2));
  FB_VALUE_ARGS Args = {CurrentForm(), S, 1, {}, 0};
  EFI_STATUS Status = Dispatch(FB_USER_VALUE_CHANGED, &Args);
  if (ResultAction != nullptr) *ResultAction = Args.ResultAction;
  return Status;
}

// Form starts as null, so that is the result when the browser reports no form.
FB_FORM *Platform::CurrentForm() {
  FB_FORM_SET *FormSet = nullptr;
  FB_FORM *Form = nullptr;
  Core->GetCurrentSelection(&FormSet, &Form);
  return Form;
}

// Searches the current form only, so the same id can give another statement, or null, after the
// form changes.
FB_STATEMENT *Platform::Q(EFI_QUESTION_ID Id) {
  FB_FORM *Form = CurrentForm();
  if (Form == nullptr) return nullptr;
  FB_FOR_EACH(FB_STATEMENT, S, &Form->StatementList, StatementLink) {
    if (S->QuestionId == Id) return S;
  }
  return nullptr;
}

// In order of showing with repeats kept: a form shown twice before form 2 gives 1, 1, 2.
std::vector<EFI_FORM_ID> Platform::ShownForms() const {
  std::vector<EFI_FORM_ID> Out;
  for (const auto &Entry : Engine_.Shown) Out.push_back(Entry.second);
  return Out;
}

UINT64 Platform::PoolBlocks() const {
  UINT64 Blocks = 0;
  HostPoolStats(&Blocks, nullptr);
  return Blocks;
}

}  // namespace fbe
