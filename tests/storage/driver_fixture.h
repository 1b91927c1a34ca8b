// A fresh hosted firmware with the browser driver started, a scripted test
// driver that owns form sets and answers ExtractConfig/RouteConfig through the
// hosted configuration routing, and a display engine that records popups.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "formset/formset.h"
#include "formset/load.h"
#include "hii/hii.h"
#include "host/host.h"
#include "storage/storage.h"
#include "strings/strings.h"

namespace storage_test {

// A null pointer gives an empty string, so an absent title or request can be recorded like any
// other. The text is copied, so the result stays valid after the browser frees Chars.
inline std::u16string Text(const CHAR16 *Chars) {
  return Chars == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t *>(Chars));
}
// The pointer borrows the string's own storage and dies with it, so pass it straight into a call
// or keep the string alive beside it.
inline const CHAR16 *C16(const std::u16string &Text) { return reinterpret_cast<const CHAR16 *>(Text.c_str()); }

// What a popup or dialog showed.
struct Popup {
  std::u16string Title;
  std::vector<std::u16string> Lines;
  UINT32 Style = 0;
};

// The name hex of an ASCII name, as a ConfigHdr carries it.
inline std::u16string NameHex(const std::string &Name) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string Out;
  for (unsigned char C : Name) {
    // Each character becomes four digits, because the header spells out 16-bit characters and the
    // high byte of an ASCII one is zero: 'S' (0x53) gives "0053".
    Out += u"00";
    Out += kDigits[C >> 4];
    Out += kDigits[C & 15];
  }
  return Out;
}

// Header hex: every byte in memory order, two lower-case digits each.
inline std::u16string HeaderHex(const void *Bytes, size_t Count) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string Out;
  for (size_t I = 0; I < Count; I++) {
    // The high digit comes first within a byte, but bytes keep their memory order. A little-endian
    // UINT16 0x1234 therefore reads "3412".
    UINT8 B = static_cast<const UINT8 *>(Bytes)[I];
    Out += kDigits[B >> 4];
    Out += kDigits[B & 15];
  }
  return Out;
}

// The NAME= value of a header, and where the header ends (the first "&"
// after the PATH= digits).
inline std::u16string HeaderName(const std::u16string &Config) {
  size_t Start = Config.find(u"&NAME=");
  if (Start == std::u16string::npos) return {};
  Start += 6;
  // With no further "&", find returns npos and the subtraction still leaves a huge count, which
  // substr cuts at the end of the string.
  return Config.substr(Start, Config.find(u'&', Start) - Start);
}
inline size_t HeaderEnd(const std::u16string &Config) {
  size_t Path = Config.find(u"&PATH=");
  if (Path == std::u16string::npos) return Config.size();
  // The search starts 6 characters on, past "&PATH=", or it would find that ampersand again. A
  // header with nothing after it ends at the string's size, which makes the element loops below
  // run zero times.
  size_t End = Config.find(u'&', Path + 6);
  return End == std::u16string::npos ? Config.size() : End;
}

// A driver with its own handle (a vendor device path and the configuration
// access interface) and the package list it registers.
struct TestDriver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access;  // first: the interface pointer is the record
  EFI_HANDLE Handle = nullptr;
  EFI_HII_HANDLE HiiHandle = nullptr;
  // The installed device path interface points at this vector's data, so its contents must not be
  // resized or reallocated once AddDriver has installed it.
  std::vector<UINT8> Path;
  // Buffer storages by NAME= text of their header (name hex), one block each.
  std::map<std::u16string, std::vector<UINT8>> Blocks;
  // Name/value items.
  std::map<std::u16string, std::u16string> Items;
  // Recorded before any scripted failure, so refused calls count too. An empty list shows that the
  // browser did not ask this driver at all.
  std::vector<std::u16string> Requests;  // every ExtractConfig request
  std::vector<std::u16string> Routed;    // every RouteConfig configuration
  // Returned only while ExtractFailures is above zero. A test that wants an error must set both,
  // since setting this alone changes nothing.
  EFI_STATUS ExtractStatus = EFI_SUCCESS;
  UINTN ExtractFailures = 0;             // fail this many ExtractConfig calls first
  // Reports success but leaves Results null and Progress at the start of the request.
  bool NullResults = false;
  bool HeaderOnly = false;               // answer with the request's header alone
  // Joined on without a separator, so the text must bring its own leading "&".
  std::u16string AltCfg;                 // appended to every answer when set
  EFI_STATUS RouteStatus = EFI_SUCCESS;
  // Counted in characters from the start of the configuration. SIZE_MAX stands for the end,
  // meaning that everything was consumed.
  UINTN RouteProgressAt = SIZE_MAX;      // Progress offset RouteConfig reports
  std::function<EFI_STATUS(EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *,
                           EFI_BROWSER_ACTION_REQUEST *)>
      OnCallback;
  std::vector<std::pair<EFI_BROWSER_ACTION, EFI_QUESTION_ID>> Callbacks;

  // The ConfigHdr of a storage of this driver.
  std::u16string Header(const EFI_GUID &Guid, const std::string &Name) const {
    // The GUID and path are plain byte hex while the name is four digits per character. Blocks is
    // keyed by that name hex, so a test must fill it with NameHex("..."), not with the readable
    // name.
    return u"GUID=" + HeaderHex(&Guid, sizeof(Guid)) + u"&NAME=" + NameHex(Name) + u"&PATH=" +
           HeaderHex(Path.data(), Path.size());
  }
};

class DriverTest : public ::testing::Test {
 public:
  void SetUp() override;
  // Drivers and Popups are left as they are. A test that calls TearDown and SetUp to restart the
  // firmware still sees the popups of earlier rounds.
  void TearDown() override { HostFirmwareStop(); }

  // A driver whose device path carries Vendor, installed with its access.
  TestDriver *AddDriver(const EFI_GUID &Vendor);
  // Registers a package list of Ifr (one forms package) and Strings for Driver.
  EFI_HII_HANDLE Register(TestDriver *Driver, const hii::IfrBuilder &Ifr, const hii::StringTable &Strings,
                          const EFI_GUID &ListGuid = kListGuid);
  EFI_HII_HANDLE RegisterList(TestDriver *Driver, const hii::Bytes &List);

  // Opens the first form set of Handle, linked and marked loaded, as SendForm does.
  FB_FORM_SET *Open(EFI_HII_HANDLE Handle, const EFI_GUID &Guid = {});

  UINT64 LiveBlocks() {
    UINT64 Blocks = 0;
    HostPoolStats(&Blocks, nullptr);
    return Blocks;
  }

  FB_PRIVATE *Private() { return gBrowserPrivate; }
  // Makes BrowserCallback see a running SendForm on FormSet's form FormId.
  void ShowForm(FB_FORM_SET *FormSet, EFI_FORM_ID FormId);

  static FB_STATEMENT *Question(FB_FORM_SET *FormSet, EFI_QUESTION_ID Id);
  static FB_FORM *FormOf(FB_FORM_SET *FormSet, EFI_QUESTION_ID Id);
  static FB_STORAGE *StorageOf(FB_FORM_SET *FormSet, EFI_VARSTORE_ID Id);

  static constexpr EFI_GUID kListGuid = {0x5E1F0C3A, 0x2B44, 0x4F6D, {0x9A, 0x10, 0x7C, 0x33, 0xE2, 0x81, 0x4D, 0x02}};
  static constexpr EFI_GUID kVendorA = {0x9D0B7C11, 0x3E5A, 0x4C2F, {0xB1, 0x6E, 0x08, 0x4A, 0xD2, 0x75, 0x19, 0xC3}};
  // Differs from kVendorA in one byte, which is enough to give a second driver another device path
  // and so another PATH= in its headers.
  static constexpr EFI_GUID kVendorB = {0x9D0B7C12, 0x3E5A, 0x4C2F, {0xB1, 0x6E, 0x08, 0x4A, 0xD2, 0x75, 0x19, 0xC3}};

  EFI_SYSTEM_TABLE *St = nullptr;
  // Held by pointer because the firmware keeps the addresses of Access and Path; the records must
  // stay in place when the vector grows.
  std::vector<std::unique_ptr<TestDriver>> Drivers;
  std::vector<Popup> Popups;  // MessagePopup and Dialog calls, in order
  // The browser keeps a pointer to this member, so it has to live as long as the fixture. Entries
  // that SetUp does not fill stay null.
  FB_DISPLAY_ENGINE_PROTOCOL Engine = {};
};

// The popup functions get no pointer to the fixture, so they reach it through this variable. SetUp
// points it at the running test.
inline DriverTest *gCurrentTest = nullptr;

// Valid only for an interface that AddDriver installed, where Access sits at offset 0 of a
// TestDriver. The const is cast away because the calls record into the driver.
inline TestDriver *DriverOf(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  return reinterpret_cast<TestDriver *>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(This));
}

inline CHAR16 *PoolText(const std::u16string &Text) {
  // Results passes to the caller, which releases it with FreePool, so the answer must be pool
  // memory and not a std::u16string's buffer.
  return AllocateCopyString(C16(Text));
}

inline EFI_STATUS EFIAPI TestExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                           EFI_STRING *Progress, EFI_STRING *Results) {
  TestDriver *D = DriverOf(This);
  std::u16string Req = Text(Request);
  D->Requests.push_back(Req);
  *Progress = Request;
  *Results = nullptr;
  // Counts down per call: with 2, the first and second calls return ExtractStatus and the third is
  // answered normally.
  if (D->ExtractFailures > 0) {
    D->ExtractFailures--;
    return D->ExtractStatus;
  }
  if (D->NullResults) return EFI_SUCCESS;
  std::u16string Answer;
  if (D->HeaderOnly) {
    // The elements are dropped, so the caller gets a successful answer that carries no values.
    Answer = Req.substr(0, HeaderEnd(Req));
  } else if (Req.find(u"&OFFSET=") != std::u16string::npos) {
    // "&OFFSET=" marks a buffer storage, and the name in the header picks the block. An unknown
    // name fails with Progress still at the start of the request.
    auto Block = D->Blocks.find(HeaderName(Req));
    if (Block == D->Blocks.end()) return EFI_NOT_FOUND;
    EFI_STRING Config = nullptr;
    EFI_STRING BlockProgress = nullptr;
    EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = gBrowserPrivate->HiiConfigRouting;
    // The routing protocol adds a VALUE= to each OFFSET/WIDTH pair from the block's bytes. Its
    // progress goes to a local, so on failure the caller's Progress stays at the start.
    EFI_STATUS Status = Routing->BlockToConfig(Routing, Request, Block->second.data(), Block->second.size(),
                                               &Config, &BlockProgress);
    if (EFI_ERROR(Status)) return Status;
    Answer = Text(Config);
    // Config was allocated by the routing protocol and has been copied into Answer, so it is
    // released here.
    FreePool(Config);
  } else {
    size_t End = HeaderEnd(Req);
    Answer = Req.substr(0, End);
    size_t At = End;
    while (At < Req.size()) {
      // At rests on the "&" before a name, so the search starts one further on. For "&A&B" the
      // loop takes "A", moves to the second "&", takes "B" and stops at npos.
      size_t Next = Req.find(u'&', At + 1);
      std::u16string Name = Req.substr(At + 1, Next == std::u16string::npos ? std::u16string::npos : Next - At - 1);
      auto Item = D->Items.find(Name);
      // A name with no item is left out of the answer instead of failing the request. With only
      // A=0031 stored, "&A&B" is answered by "&A=0031".
      if (Item != D->Items.end()) Answer += u"&" + Name + u"=" + Item->second;
      if (Next == std::u16string::npos) break;
      At = Next;
    }
  }
  if (!D->AltCfg.empty()) Answer += D->AltCfg;
  *Results = PoolText(Answer);
  *Progress = Request + Req.size();
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI TestRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Configuration,
                                         EFI_STRING *Progress) {
  TestDriver *D = DriverOf(This);
  std::u16string Config = Text(Configuration);
  D->Routed.push_back(Config);
  *Progress = Configuration + (D->RouteProgressAt == SIZE_MAX ? Config.size() : D->RouteProgressAt);
  // Progress is already set and the configuration recorded, but nothing has been stored, so Blocks
  // and Items keep their old values after a refused save.
  if (EFI_ERROR(D->RouteStatus)) return D->RouteStatus;
  if (Config.find(u"&OFFSET=") != std::u16string::npos) {
    auto Block = D->Blocks.find(HeaderName(Config));
    if (Block == D->Blocks.end()) return EFI_NOT_FOUND;
    // ConfigToBlock takes the block size in and writes a result back through the same pointer,
    // hence a copy.
    UINTN Size = Block->second.size();
    EFI_STRING BlockProgress = nullptr;
    EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = gBrowserPrivate->HiiConfigRouting;
    return Routing->ConfigToBlock(Routing, Configuration, Block->second.data(), &Size, &BlockProgress);
  }
  size_t At = HeaderEnd(Config);
  while (At < Config.size()) {
    size_t Next = Config.find(u'&', At + 1);
    std::u16string Pair = Config.substr(At + 1, Next == std::u16string::npos ? std::u16string::npos : Next - At - 1);
    size_t Equal = Pair.find(u'=');
    // Splits at the first "=" and overwrites an item of the same name. A piece without "=" is
    // skipped.
    if (Equal != std::u16string::npos) D->Items[Pair.substr(0, Equal)] = Pair.substr(Equal + 1);
    if (Next == std::u16string::npos) break;
    At = Next;
  }
  return EFI_SUCCESS;
}

inline EFI_STATUS EFIAPI TestCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                      EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                      EFI_BROWSER_ACTION_REQUEST *Request) {
  TestDriver *D = DriverOf(This);
  D->Callbacks.push_back({Action, QuestionId});
  // The call has been recorded by now, so a test can check Callbacks without supplying a handler.
  if (!D->OnCallback) return EFI_UNSUPPORTED;
  return D->OnCallback(Action, QuestionId, Type, Value, Request);
}

inline void EFIAPI TestMessagePopup(CHAR16 *Title, UINT32 Style, UINT32 LineCount, CHAR16 **Lines) {
  Popup P;
  P.Title = Text(Title);
  P.Style = Style;
  for (UINT32 I = 0; I < LineCount; I++) P.Lines.push_back(Text(Lines[I]));
  gCurrentTest->Popups.push_back(P);
}

inline UINT32 EFIAPI TestDialog(CHAR16 *Title, UINT32 LineCount, CHAR16 **Lines, VOID *, UINT32 Style,
                                UINT32 ButtonCount, UINT32, CHAR16 **Buttons) {
  Popup P;
  P.Title = Text(Title);
  P.Style = Style;
  for (UINT32 I = 0; I < LineCount; I++) P.Lines.push_back(Text(Lines[I]));
  // Buttons follow the text in the same list, in brackets. A dialog with 2 lines and 2 buttons
  // records 4 entries, and the first button is Lines[2].
  for (UINT32 I = 0; I < ButtonCount; I++) P.Lines.push_back(u"[" + Text(Buttons[I]) + u"]");
  gCurrentTest->Popups.push_back(P);
  // Every dialog gets the same answer, whatever buttons it offers.
  return 0;
}

inline void DriverTest::SetUp() {
  gCurrentTest = this;
  St = HostFirmwareStart();
  // ASSERT leaves only this function, so a derived SetUp that calls it carries on afterwards. The
  // entry point below needs the system table, and gBrowserPrivate is used only after the entry
  // point has succeeded.
  ASSERT_NE(St, nullptr);
  ASSERT_EQ(FormBrowserEntryPoint(nullptr, St), EFI_SUCCESS);
  Engine.MessagePopup = TestMessagePopup;
  Engine.Dialog = TestDialog;
  gBrowserPrivate->DisplayEngine = &Engine;
  LoadBrowserStrings();
}

inline TestDriver *DriverTest::AddDriver(const EFI_GUID &Vendor) {
  auto Driver = std::make_unique<TestDriver>();
  Driver->Access = {TestExtractConfig, TestRouteConfig, TestCallback};
  // The vendor node is 20 bytes long: a 4-byte header (type, subtype, length low byte, length high
  // byte) plus the 16-byte GUID.
  Driver->Path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
  const UINT8 *Raw = reinterpret_cast<const UINT8 *>(&Vendor);
  Driver->Path.insert(Driver->Path.end(), Raw, Raw + sizeof(EFI_GUID));
  // The end node is a bare 4-byte header, making the path 24 bytes, or 48 digits after PATH=.
  Driver->Path.insert(Driver->Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  EFI_GUID PathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
  EFI_GUID AccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
  // Handle is null on entry, so the firmware creates a new one and stores it. Both interfaces go
  // on that one handle, which ties the access functions to the path.
  EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&Driver->Handle, &PathGuid, Driver->Path.data(), &AccessGuid,
                                                   &Driver->Access, nullptr),
            EFI_SUCCESS);
  // Moving the unique_ptr leaves the record where it is, so the interface pointers just installed
  // stay valid.
  Drivers.push_back(std::move(Driver));
  return Drivers.back().get();
}

inline EFI_HII_HANDLE DriverTest::RegisterList(TestDriver *Driver, const hii::Bytes &List) {
  EFI_HII_HANDLE Handle = nullptr;
  EFI_HII_DATABASE_PROTOCOL *Db = gBrowserPrivate->HiiDatabase;
  EXPECT_EQ(Db->NewPackageList(Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                               Driver->Handle, &Handle),
            EFI_SUCCESS);
  // Holds the latest list only. A test that registers a second one for the same driver must keep
  // the first returned handle itself.
  Driver->HiiHandle = Handle;
  return Handle;
}

inline EFI_HII_HANDLE DriverTest::Register(TestDriver *Driver, const hii::IfrBuilder &Ifr,
                                           const hii::StringTable &Strings, const EFI_GUID &ListGuid) {
  return RegisterList(Driver, hii::PackageListBuilder(ListGuid).Forms(Ifr).Strings(Strings.Packages()).Build());
}

inline FB_FORM_SET *DriverTest::Open(EFI_HII_HANDLE Handle, const EFI_GUID &Guid) {
  // OpenFormSet takes a pointer to a modifiable GUID, so it gets a copy.
  EFI_GUID Wanted = Guid;
  FB_FORM_SET *FormSet = nullptr;
  EFI_STATUS Status = OpenFormSet(Handle, &Wanted, &FormSet, TRUE);
  EXPECT_EQ(Status, EFI_SUCCESS);
  // Set only on success. A failed open is recorded by EXPECT and the test goes on, so callers
  // check the returned pointer.
  if (FormSet != nullptr && !EFI_ERROR(Status)) FormSet->Loaded = 1;
  return FormSet;
}

inline void DriverTest::ShowForm(FB_FORM_SET *FormSet, EFI_FORM_ID FormId) {
  // A depth above zero is what marks a SendForm as running; the selection below then names the
  // form set and form on show.
  gBrowserPrivate->SendFormDepth = 1;
  gBrowserPrivate->Selection->FormSet = FormSet;
  gBrowserPrivate->Selection->Form = LookupForm(FormSet, FormId);
  gBrowserPrivate->Selection->FormSetGuid = FormSet->FormSetGuid;
  gBrowserPrivate->Selection->FormId = FormId;
}

// Walks the forms in list order and returns the first match, or null when no form has the id.
inline FB_STATEMENT *DriverTest::Question(FB_FORM_SET *FormSet, EFI_QUESTION_ID Id) {
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    FB_FOR_EACH(FB_STATEMENT, S, &Form->StatementList, StatementLink) {
      if (S->QuestionId == Id) return S;
    }
  }
  return nullptr;
}

// Same walk as Question, so the two return a matching form and statement for one id.
inline FB_FORM *DriverTest::FormOf(FB_FORM_SET *FormSet, EFI_QUESTION_ID Id) {
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    FB_FOR_EACH(FB_STATEMENT, S, &Form->StatementList, StatementLink) {
      if (S->QuestionId == Id) return Form;
    }
  }
  return nullptr;
}

inline FB_STORAGE *DriverTest::StorageOf(FB_FORM_SET *FormSet, EFI_VARSTORE_ID Id) {
  FB_FOR_EACH(FB_STORAGE, S, &FormSet->StorageList, StorageLink) {
    if (S->VarStoreId == Id) return S;
  }
  return nullptr;
}

}  // namespace storage_test
