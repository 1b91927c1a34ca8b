// The driver entry: what it installs, on which handles, and that a failure at
// any step leaves nothing registered and no pool block behind.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "expression/expression.h"
#include "platform/lib.h"
#include "host/host.h"
#include "strings/strings.h"

namespace {

// Runs the driver's entry and unload against a hosted firmware and inspects the outcome through
// the firmware's own services: the handle database, the HII database and the pool counters. Tests
// that expect nothing to remain take a baseline of pool blocks and device-path handles, call
// FormBrowserEntryPoint or FormBrowserUnload, then compare. To make a chosen step fail, service
// pointers are swapped for shims that share file-scope state, which has to be armed before an
// entry and cleared after it. The later tests restart the firmware or the driver within one
// process, where globals survive unless the driver resets them.
EFI_GUID CoreServiceGuid = FB_CORE_SERVICE_GUID;
EFI_GUID FormBrowser2Guid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
EFI_GUID UtilityGuid = FB_BROWSER_UTILITY_GUID;
EFI_GUID PrintGuid = PRINT_SERVICE_PROTOCOL_GUID;
EFI_GUID DevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_GUID FontGuid = EFI_HII_FONT_PROTOCOL_GUID;
EFI_GUID DatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
EFI_GUID SettingsReloadedGuid = FB_SETTINGS_RELOADED_GUID;
EFI_GUID BrowserVendorGuid = FB_BROWSER_DEVICE_PATH_GUID;
EFI_GUID BrowserListGuid = FB_BROWSER_PACKAGE_LIST_GUID;
// The order matters: FourInterfacesShareOneHandleAndThePackageListIsRegistered pairs these by
// index with the interface pointers held in the private data.
EFI_GUID *DriverInterfaces[] = {&CoreServiceGuid, &FormBrowser2Guid, &UtilityGuid, &PrintGuid};

UINT64 PoolBlocks() {
  UINT64 Blocks = 0;
  HostPoolStats(&Blocks, nullptr);
  return Blocks;
}

// Any status other than success, such as no handle carrying the protocol, gives an empty vector.
// The firmware allocates Buffer from the pool and leaves it to the caller, so it is freed here;
// otherwise each query would itself raise the count that PoolBlocks compares.
std::vector<EFI_HANDLE> HandlesWith(EFI_GUID *Protocol) {
  UINTN Count = 0;
  EFI_HANDLE *Buffer = nullptr;
  std::vector<EFI_HANDLE> Handles;
  if (gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &Count, &Buffer) == EFI_SUCCESS) {
    Handles.assign(Buffer, Buffer + Count);
    gBS->FreePool(Buffer);
  }
  return Handles;
}

// Handles whose device path is the browser's vendor path.
size_t BrowserDevicePaths() {
  size_t Found = 0;
  for (EFI_HANDLE Handle : HandlesWith(&DevicePathGuid)) {
    VOID *Path = nullptr;
    gBS->HandleProtocol(Handle, &DevicePathGuid, &Path);
    auto *Node = static_cast<const UINT8 *>(Path);
    // Only the first node of each path is examined. A device path node starts with type, subtype
    // and a two-byte length, so the vendor GUID begins at byte 4.
    if (Node != nullptr && Node[0] == HARDWARE_DEVICE_PATH && Node[1] == HW_VENDOR_DP &&
        std::memcmp(Node + 4, &BrowserVendorGuid, sizeof(EFI_GUID)) == 0) {
      Found++;
    }
  }
  return Found;
}

// Package lists in the HII database that carry the browser's GUID.
size_t BrowserPackageLists() {
  VOID *Interface = nullptr;
  gBS->LocateProtocol(&DatabaseGuid, nullptr, &Interface);
  auto *Database = static_cast<EFI_HII_DATABASE_PROTOCOL *>(Interface);
  UINTN Size = 0;
  // The first call offers a zero-byte buffer only to learn the size, so "too small" is the answer
  // that means there are lists. Any other status counts as no list. Size is in bytes, hence the
  // division when the vector is made.
  if (Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr) !=
      EFI_BUFFER_TOO_SMALL) {
    return 0;
  }
  std::vector<EFI_HII_HANDLE> Lists(Size / sizeof(EFI_HII_HANDLE));
  Database->ListPackageLists(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, Lists.data());
  size_t Found = 0;
  for (EFI_HII_HANDLE List : Lists) {
    UINTN ListSize = 0;
    // The same two-step query as above: a zero ListSize obtains the length, then the second call
    // fills the bytes. A package list header starts with its GUID, so comparing the first 16 bytes
    // identifies the owner.
    Database->ExportPackageLists(Database, List, &ListSize, nullptr);
    std::vector<UINT8> Bytes(ListSize);
    if (Database->ExportPackageLists(Database, List, &ListSize,
                                     reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Bytes.data())) ==
            EFI_SUCCESS &&
        std::memcmp(Bytes.data(), &BrowserListGuid, sizeof(EFI_GUID)) == 0) {
      Found++;
    }
  }
  return Found;
}

// After a failed entry: none of the driver's interfaces, no more device-path
// handles than DevicePathHandles, no browser package list, no private data.
void ExpectNothingInstalled(size_t DevicePathHandles) {
  // DevicePathHandles must be counted before the entry runs, because the firmware may have device
  // paths of its own; the other checks are absolute. EXPECT is used throughout so that one
  // leftover does not hide the next.
  for (EFI_GUID *Guid : DriverInterfaces) {
    EXPECT_TRUE(HandlesWith(Guid).empty());
  }
  EXPECT_EQ(HandlesWith(&DevicePathGuid).size(), DevicePathHandles);
  EXPECT_EQ(BrowserPackageLists(), 0u);
  EXPECT_EQ(gBrowserPrivate, nullptr);
}

// Gives each test its own firmware run. If the start fails, the ASSERT in SetUp makes googletest
// skip the test body, while TearDown still runs.
class DriverEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemTable = HostFirmwareStart();
    ASSERT_NE(SystemTable, nullptr);
  }
  void TearDown() override { HostFirmwareStop(); }
  EFI_SYSTEM_TABLE *SystemTable = nullptr;
};

TEST_F(DriverEntry, MissingFontServiceStopsTheDriverAndInstallsNothing) {
  VOID *Font = nullptr;
  // Uninstalling needs the exact interface pointer as well as the handle, so both are looked up
  // first. The baselines are taken after the removal, so that taking the font service away is not
  // counted as an effect of the entry.
  ASSERT_EQ(gBS->LocateProtocol(&FontGuid, nullptr, &Font), EFI_SUCCESS);
  std::vector<EFI_HANDLE> FontHandles = HandlesWith(&FontGuid);
  ASSERT_EQ(FontHandles.size(), 1u);
  ASSERT_EQ(gBS->UninstallProtocolInterface(FontHandles[0], &FontGuid, Font), EFI_SUCCESS);
  UINT64 Before = PoolBlocks();
  size_t Paths = HandlesWith(&DevicePathGuid).size();

  EXPECT_EQ(FormBrowserEntryPoint(nullptr, SystemTable), EFI_NOT_FOUND);
  ExpectNothingInstalled(Paths);
  EXPECT_EQ(PoolBlocks(), Before);
}

// Failure injection: one step of the entry fails, and every event the entry
// creates is tracked until it is closed.
EFI_STATUS InjectedStatus = EFI_SUCCESS;
// Compared by content with the name each shim asks about. The table's pool cases, such as "private
// data", match no shim name, so in those only RefusedSize causes a failure.
const char *FailingStep = "";
std::set<EFI_EVENT> OpenEvents;
EFI_HII_DATABASE_NEW_PACK RealNewPackageList = nullptr;
EFI_REGISTER_PROTOCOL_NOTIFY RealRegisterProtocolNotify = nullptr;
EFI_CREATE_EVENT RealCreateEvent = nullptr;
EFI_CREATE_EVENT_EX RealCreateEventEx = nullptr;
EFI_CLOSE_EVENT RealCloseEvent = nullptr;
EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES RealInstallMultiple = nullptr;

bool Failing(const char *Step) { return std::strcmp(FailingStep, Step) == 0; }

// Refuses the first allocation of RefusedSize bytes.
EFI_ALLOCATE_POOL RealAllocatePool = nullptr;
// Armed with an exact byte count and cleared by the shim when it refuses. One entry therefore sees
// a single refusal, and a value still nonzero afterwards proves that no allocation of that size
// was requested.
UINTN RefusedSize = 0;
EFI_STATUS EFIAPI ShimAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  if (RefusedSize != 0 && Size == RefusedSize) {
    RefusedSize = 0;
    return EFI_OUT_OF_RESOURCES;
  }
  return RealAllocatePool(Type, Size, Buffer);
}

EFI_STATUS EFIAPI ShimNewPackageList(const EFI_HII_DATABASE_PROTOCOL *This,
                                     const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE Driver,
                                     EFI_HII_HANDLE *Handle) {
  // Returns before the real service is reached, so nothing is registered and Handle is not
  // written.
  if (Failing("NewPackageList")) return InjectedStatus;
  return RealNewPackageList(This, List, Driver, Handle);
}
// A variadic function cannot pass its arguments on to another variadic function, so this one has
// no pass-through branch. The test puts it in the table only for its own case and restores the
// real pointer straight after the entry.
EFI_STATUS EFIAPI FailingInstallMultiple(EFI_HANDLE *, ...) { return InjectedStatus; }
EFI_STATUS EFIAPI ShimRegisterNotify(EFI_GUID *Protocol, EFI_EVENT Event, VOID **Key) {
  // Filtering on the GUID lets registrations for other protocols go through, so the failure
  // strikes after whatever the entry has already set up.
  if (Failing("RegisterProtocolNotify") &&
      std::memcmp(Protocol, &SettingsReloadedGuid, sizeof(EFI_GUID)) == 0) {
    return InjectedStatus;
  }
  return RealRegisterProtocolNotify(Protocol, Event, Key);
}
EFI_STATUS EFIAPI ShimCreateEvent(UINT32 Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify,
                                  VOID *Context, EFI_EVENT *Event) {
  // The notify function tells the settings event from the others created through the same service;
  // those still succeed and are tracked.
  if (Failing("CreateEvent") && Notify == SettingsReloadedNotify) return InjectedStatus;
  EFI_STATUS Status = RealCreateEvent(Type, Tpl, Notify, Context, Event);
  if (Status == EFI_SUCCESS) OpenEvents.insert(*Event);
  return Status;
}
// Never injects a failure; it exists so that events made through CreateEventEx are also in
// OpenEvents and must be closed by a failing entry.
EFI_STATUS EFIAPI ShimCreateEventEx(UINT32 Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify,
                                    const VOID *Context, const EFI_GUID *Group, EFI_EVENT *Event) {
  EFI_STATUS Status = RealCreateEventEx(Type, Tpl, Notify, Context, Group, Event);
  if (Status == EFI_SUCCESS) OpenEvents.insert(*Event);
  return Status;
}
EFI_STATUS EFIAPI ShimCloseEvent(EFI_EVENT Event) {
  // Erasing a handle that is not in the set does nothing, so closing an event created before the
  // shims were in place is harmless to the tracking.
  OpenEvents.erase(Event);
  return RealCloseEvent(Event);
}

TEST_F(DriverEntry, FailureAtAnyStepTakesEverythingBack) {
  VOID *Interface = nullptr;
  gBS->LocateProtocol(&DatabaseGuid, nullptr, &Interface);
  auto *Database = static_cast<EFI_HII_DATABASE_PROTOCOL *>(Interface);
  // The real pointers must be saved before the shims go in; saved afterwards, each Real pointer
  // would hold its own shim, which would then call itself without end.
  RealNewPackageList = Database->NewPackageList;
  RealRegisterProtocolNotify = gBS->RegisterProtocolNotify;
  RealCreateEvent = gBS->CreateEvent;
  RealCreateEventEx = gBS->CreateEventEx;
  RealCloseEvent = gBS->CloseEvent;
  RealInstallMultiple = gBS->InstallMultipleProtocolInterfaces;
  RealAllocatePool = gBS->AllocatePool;
  gBS->AllocatePool = ShimAllocatePool;
  Database->NewPackageList = ShimNewPackageList;
  gBS->RegisterProtocolNotify = ShimRegisterNotify;
  gBS->CreateEvent = ShimCreateEvent;
  gBS->CreateEventEx = ShimCreateEventEx;
  gBS->CloseEvent = ShimCloseEvent;

  // The size of the finished list follows from the block's length prefix, which counts its own
  // four bytes. The list drops that prefix but gains a four-byte end package, so the two cancel
  // out: a block with prefix 7 has 3 payload bytes and makes 20 + 3 + 4 = 27, the same as 20 + 7.
  const UINTN PackageListSize = 20 + ReadUnaligned32(BrowserStringPackages);
  struct {
    const char *Step;
    EFI_STATUS Status;
    UINTN RefusedAllocation;  // 0: none
  } Cases[] = {
      {"private data", EFI_OUT_OF_RESOURCES, sizeof(FB_PRIVATE)},
      {"selection", EFI_OUT_OF_RESOURCES, sizeof(FB_SELECTION)},
      {"device path", EFI_OUT_OF_RESOURCES, sizeof(FB_BROWSER_DEVICE_PATH)},
      {"package list", EFI_OUT_OF_RESOURCES, PackageListSize},
      {"NewPackageList", EFI_OUT_OF_RESOURCES, 0},
      {"InstallMultipleProtocolInterfaces", EFI_INVALID_PARAMETER, 0},
      {"CreateEvent", EFI_OUT_OF_RESOURCES, 0},
      {"RegisterProtocolNotify", EFI_OUT_OF_RESOURCES, 0},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Step);
    // Baselines are taken afresh for each case, so a leak in one case is reported under that
    // case's trace and not again under the following ones.
    UINT64 Before = PoolBlocks();
    size_t Paths = HandlesWith(&DevicePathGuid).size();
    FailingStep = Case.Step;
    InjectedStatus = Case.Status;
    RefusedSize = Case.RefusedAllocation;
    if (Failing("InstallMultipleProtocolInterfaces")) {
      gBS->InstallMultipleProtocolInterfaces = FailingInstallMultiple;
    }
    EXPECT_EQ(FormBrowserEntryPoint(nullptr, SystemTable), Case.Status);
    // All injection is switched off before the checks. RefusedSize is cleared only after it has
    // been tested, and a refusal that was never used must not strike the next case or the final
    // successful start.
    gBS->InstallMultipleProtocolInterfaces = RealInstallMultiple;
    FailingStep = "";
    EXPECT_EQ(RefusedSize, 0u) << "the refused allocation was never asked for";
    RefusedSize = 0;
    ExpectNothingInstalled(Paths);
    EXPECT_TRUE(OpenEvents.empty()) << OpenEvents.size() << " events left open";
    EXPECT_EQ(PoolBlocks(), Before);
  }
  // After every failure the driver still starts cleanly.
  EXPECT_EQ(FormBrowserEntryPoint(nullptr, SystemTable), EFI_SUCCESS);
  EXPECT_EQ(BrowserPackageLists(), 1u);
  EXPECT_EQ(BrowserDevicePaths(), 1u);
  // The failing cases must each have left OpenEvents empty, so these three come from the
  // successful start alone.
  EXPECT_EQ(OpenEvents.size(), 3u) << "settings, user-manager arrival, profile change";
}

TEST_F(DriverEntry, FourInterfacesShareOneHandleAndThePackageListIsRegistered) {
  ASSERT_EQ(FormBrowserEntryPoint(nullptr, SystemTable), EFI_SUCCESS);
  FB_PRIVATE *Private = gBrowserPrivate;
  ASSERT_NE(Private, nullptr);
  ASSERT_NE(Private->ProtocolHandle, nullptr);
  // Same order as DriverInterfaces, so that one index selects both the GUID and the pointer
  // expected under it.
  VOID *Expected[] = {Private->CoreService, Private->FormBrowser2, Private->Utility, Private->Print};
  for (size_t Index = 0; Index < FB_ARRAY_SIZE(DriverInterfaces); Index++) {
    std::vector<EFI_HANDLE> Handles = HandlesWith(DriverInterfaces[Index]);
    ASSERT_EQ(Handles.size(), 1u) << Index;
    EXPECT_EQ(Handles[0], Private->ProtocolHandle) << Index;
    VOID *Interface = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(Private->ProtocolHandle, DriverInterfaces[Index], &Interface),
              EFI_SUCCESS);
    EXPECT_EQ(Interface, Expected[Index]) << Index;
  }
  EXPECT_EQ(Private->CoreService->Size, 0x28u);
  EXPECT_EQ(Private->Utility->Unsupported1(), EFI_UNSUPPORTED);
  EXPECT_EQ(Private->Utility->Unsupported5(), EFI_UNSUPPORTED);
  // The starting value has every bit set, so zero-filled private data would not pass here, unlike
  // the null and empty checks around it.
  EXPECT_EQ(Private->CallbackAction, ~0ULL);
  EXPECT_EQ(Private->Selection->FormSet, nullptr);
  EXPECT_TRUE(ListIsEmpty(&Private->FormSetCache));
  EXPECT_EQ(CurrentLanguage[0], 0);
  EXPECT_EQ(SavedLanguage[0], 0);

  // The vendor device path sits on its own handle, which owns the package list.
  VOID *Path = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(Private->HiiDriverHandle, &DevicePathGuid, &Path), EFI_SUCCESS);
  const UINT8 *Bytes = static_cast<const UINT8 *>(Path);
  // Type 1, subtype 4 and a little-endian length of 0x0024, which is 36 bytes: 4 of header, 16 of
  // GUID and 16 of data. The end node therefore starts at byte 36 and, with its own length of 4,
  // closes the path at byte 40. Of the data, the last 12 bytes must be zero; bytes 20 to 23 are
  // not compared.
  const UINT8 Head[] = {0x01, 0x04, 0x24, 0x00};
  const UINT8 End[] = {0x7F, 0xFF, 0x04, 0x00};
  EXPECT_EQ(std::memcmp(Bytes, Head, 4), 0);
  EXPECT_EQ(std::memcmp(Bytes + 4, &BrowserVendorGuid, 16), 0);
  EXPECT_EQ(std::vector<UINT8>(Bytes + 24, Bytes + 36), std::vector<UINT8>(12, 0));
  EXPECT_EQ(std::memcmp(Bytes + 36, End, 4), 0);
  EXPECT_NE(Private->HiiDriverHandle, Private->ProtocolHandle);
  EFI_HANDLE Owner = nullptr;
  // The database reports the driver handle that was given when the list was registered, which
  // shows the list was tied to the device-path handle and not to the handle with the four
  // interfaces.
  ASSERT_EQ(Private->HiiDatabase->GetPackageListHandle(Private->HiiDatabase,
                                                       Private->BrowserHiiHandle, &Owner),
            EFI_SUCCESS);
  EXPECT_EQ(Owner, Private->HiiDriverHandle);

  CHAR16 *Title = GetBrowserString(FB_STR_BROWSER_TITLE, Private->BrowserHiiHandle);
  // A null title is replaced by a readable text, so a missing string shows up as a mismatch;
  // building a std::u16string from null would be undefined.
  EXPECT_EQ(std::u16string(Title != nullptr ? Title : u"(null)"), u"Corvane Setup");
  FreePool(Title);
}

TEST_F(DriverEntry, SettingsReloadedInstallsAskForOneReload) {
  ASSERT_EQ(FormBrowserEntryPoint(nullptr, SystemTable), EFI_SUCCESS);
  EXPECT_EQ(gBrowserPrivate->LanguageChanged, 0);
  // LanguageChanged is a flag and not a counter: nobody resets it between the rounds, and it must
  // read 1 after both. Handle starts as null each time, so every install creates a new handle. The
  // check directly after the install relies on the notification having run by the time the install
  // returns.
  for (int Install = 0; Install < 2; Install++) {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &SettingsReloadedGuid, EFI_NATIVE_INTERFACE,
                                            nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(gBrowserPrivate->LanguageChanged, 1);
  }
}

TEST(BuildPackageList, ConcatenatesBlocksBetweenHeaderAndEnd) {
  ASSERT_NE(HostFirmwareStart(), nullptr);
  // Each block opens with a little-endian 32-bit length that includes these four bytes, so 7 means
  // three payload bytes, 4 means none, and 3 cannot be valid.
  const UINT8 First[] = {7, 0, 0, 0, 0xA1, 0xA2, 0xA3};
  const UINT8 Second[] = {5, 0, 0, 0, 0xB1};
  const UINT8 Empty[] = {4, 0, 0, 0};
  const UINT8 Short[] = {3, 0, 0, 0};
  EFI_GUID Guid = BrowserListGuid;
  // The lists are built while the table is initialised, which is why the firmware is started
  // first. The first argument tells BuildPackageList how many block pointers follow; it must
  // match, since a variadic callee cannot count them itself.
  struct {
    const char *Name;
    UINT8 *List;
    std::vector<UINT8> Body;  // between the 20-byte header and the end package
  } Cases[] = {
      {"one block", static_cast<UINT8 *>(BuildPackageList(1, &Guid, First)), {0xA1, 0xA2, 0xA3}},
      {"two blocks", static_cast<UINT8 *>(BuildPackageList(2, &Guid, First, Second)),
       {0xA1, 0xA2, 0xA3, 0xB1}},
      {"empty block", static_cast<UINT8 *>(BuildPackageList(2, &Guid, Empty, Second)), {0xB1}},
      {"no block", static_cast<UINT8 *>(BuildPackageList(0, &Guid)), {}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    ASSERT_NE(Case.List, nullptr);
    UINT32 Length = 0;
    std::memcpy(&Length, Case.List + 16, 4);
    // The stored length covers the whole list. For two blocks that is 20 + 4 + 4 = 28, and with no
    // block 20 + 0 + 4 = 24.
    EXPECT_EQ(Length, 20 + Case.Body.size() + 4);
    EXPECT_EQ(std::memcmp(Case.List, &Guid, 16), 0);
    EXPECT_EQ(std::vector<UINT8>(Case.List + 20, Case.List + 20 + Case.Body.size()), Case.Body);
    // A package header packs a 24-bit length and an 8-bit type, so the end package is a length of
    // 4, just the header, followed by its type byte.
    const UINT8 End[] = {4, 0, 0, EFI_HII_PACKAGE_END};
    EXPECT_EQ(std::memcmp(Case.List + 20 + Case.Body.size(), End, 4), 0);
    FreePool(Case.List);
  }
  EXPECT_EQ(BuildPackageList(1, &Guid, Short), nullptr) << "a block shorter than its prefix";
  HostFirmwareStop();
}

TEST_F(DriverEntry, CoreServiceHandsOutHotKeysAndRefusesAnEmptySelection) {
  ASSERT_EQ(FormBrowserEntryPoint(nullptr, SystemTable), EFI_SUCCESS);
  FB_CORE_SERVICE_PROTOCOL *Core = gBrowserPrivate->CoreService;
  EFI_HII_HANDLE Handle = nullptr;
  UINT32 Count = 0;
  FB_HOT_KEY *Keys = nullptr;
  ASSERT_EQ(Core->GetHotKeys(&Handle, &Count, &Keys), EFI_SUCCESS);
  EXPECT_EQ(Handle, gBrowserPrivate->BrowserHiiHandle);
  ASSERT_EQ(Count, 11u);
  // The rows are in the order GetHotKeys returns them. A key is given either by scan code or by
  // character, with the other left at zero. '+' occurs twice, and only the shift state tells the
  // two entries apart.
  struct {
    UINT16 Scan;
    CHAR16 Char;
    UINT32 Shift;
  } Rows[] = {
      {SCAN_ESC, 0, 0},  {SCAN_F9, 0, 0},           {SCAN_F10, 0, 0},   {SCAN_F5, 0, 0},
      {SCAN_F6, 0, 0},   {0, u'+', 0},              {0, u'+', 0x80000003}, {0, u'-', 0},
      {0, u'!', 0x80000003}, {0, CHAR_CARRIAGE_RETURN, 0}, {SCAN_DELETE, 0, 0},
  };
  for (UINT32 Row = 0; Row < Count; Row++) {
    const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(&Keys[Row]);
    EXPECT_EQ(Keys[Row].Size, 28u) << Row;
    EXPECT_EQ(Keys[Row].KeyData.Key.ScanCode, Rows[Row].Scan) << Row;
    EXPECT_EQ(Keys[Row].KeyData.Key.UnicodeChar, Rows[Row].Char) << Row;
    EXPECT_EQ(Keys[Row].KeyData.KeyState.KeyShiftState, Rows[Row].Shift) << Row;
    EXPECT_EQ(Keys[Row].KeyData.KeyState.KeyToggleState, 0) << Row;
    // Raw bytes are compared so that parts of the 28-byte entry which the field checks do not name
    // are covered too: bytes 4 to 11 and 21 to 27 must all be zero.
    EXPECT_EQ(std::vector<UINT8>(Bytes + 4, Bytes + 12), std::vector<UINT8>(8, 0)) << Row;
    EXPECT_EQ(std::vector<UINT8>(Bytes + 21, Bytes + 28), std::vector<UINT8>(7, 0)) << Row;
  }

  // The address of Count serves only as a recognisable non-null value and is not dereferenced
  // through these pointers. If the refused call wrote to FormSet, even null, the comparison below
  // would show it.
  FB_FORM_SET *FormSet = reinterpret_cast<FB_FORM_SET *>(&Count);
  FB_FORM *Form = reinterpret_cast<FB_FORM *>(&Count);
  EXPECT_EQ(Core->GetCurrentSelection(&FormSet, &Form), EFI_DEVICE_ERROR);
  EXPECT_EQ(FormSet, reinterpret_cast<FB_FORM_SET *>(&Count)) << "nothing written";
  FB_MENU_ENTRY *Menus = nullptr;
  // Count still holds 11 from the hot keys, so reading 0 afterwards proves the call wrote it. An
  // empty menu list is a success, unlike the empty selection above.
  EXPECT_EQ(Core->GetMenuList(&Count, &Menus), EFI_SUCCESS);
  EXPECT_EQ(Count, 0u);
}

}  // namespace

namespace {

// A hosted program may stop the firmware and start a new one in the same
// process; the driver must then keep nothing of the first run.
TEST(DriverRestart, EachFirmwareStartsTheDriverAfresh) {
  EFI_SYSTEM_TABLE *First = HostFirmwareStart();
  ASSERT_NE(First, nullptr);
  ASSERT_EQ(FormBrowserEntryPoint(nullptr, First), EFI_SUCCESS);
  // The new string and the loaded strings leave the driver's globals filled when the firmware
  // stops without an unload, which is the state the next entry has to cope with.
  ASSERT_NE(NewBrowserString(u"first", gBrowserPrivate->BrowserHiiHandle), 0);
  LoadBrowserStrings();
  HostFirmwareStop();

  EFI_SYSTEM_TABLE *Second = HostFirmwareStart();
  ASSERT_NE(Second, nullptr);
  VOID *Font = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&FontGuid, nullptr, &Font), EFI_SUCCESS);
  std::vector<EFI_HANDLE> FontHandles = HandlesWith(&FontGuid);
  ASSERT_EQ(FontHandles.size(), 1u);
  gBS->UninstallProtocolInterface(FontHandles[0], &FontGuid, Font);
  // This entry fails early, and its cleanup must not free pointers remembered from the first run.
  // Such a free would refer to a block the second pool never handed out, which the bad-free count
  // is there to reveal.
  EXPECT_EQ(FormBrowserEntryPoint(nullptr, Second), EFI_NOT_FOUND);
  EXPECT_EQ(HostPoolBadFrees(), 0u);
  HostFirmwareStop();

  EFI_SYSTEM_TABLE *Third = HostFirmwareStart();
  ASSERT_NE(Third, nullptr);
  ASSERT_EQ(FormBrowserEntryPoint(nullptr, Third), EFI_SUCCESS);
  // Called before any LoadBrowserStrings in this run, so there is nothing of this firmware to
  // release; strings remembered from the first run would be freed here and counted as bad.
  ReleaseBrowserStrings();
  EFI_STRING_ID Id = NewBrowserString(u"third", gBrowserPrivate->BrowserHiiHandle);
  EXPECT_NE(Id, 0);
  EFI_GUID Admin = EFI_USER_INFO_ACCESS_SETUP_ADMIN_GUID;
  EFI_GUID Group = EFI_EVENT_USER_PROFILE_CHANGED_ID;
  EFI_EVENT Event = nullptr;
  // The event itself does nothing. Signalling one member of an event group signals the whole
  // group, so this is the way to reach the driver's own profile-change event, whose effect is then
  // read from CurrentSetupAccess.
  ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                               [](EFI_EVENT, VOID *) EFIAPI {}, nullptr, &Group, &Event),
            EFI_SUCCESS);
  gBS->SignalEvent(Event);
  EXPECT_EQ(std::memcmp(&CurrentSetupAccess, &Admin, sizeof(Admin)), 0);
  EXPECT_EQ(HostPoolBadFrees(), 0u);
  HostFirmwareStop();
}

// The unload that firmware images of the driver use: it refuses while a
// SendForm runs, then takes back every interface, handle, event, package list
// and pool block the entry and later use left, and the driver starts again.
TEST_F(DriverEntry, UnloadLeavesNothingAndTheDriverStartsAgain) {
  UINT64 Blocks = PoolBlocks();
  size_t Handles = HandlesWith(&DevicePathGuid).size();
  ASSERT_EQ(FormBrowserEntryPoint(nullptr, SystemTable), EFI_SUCCESS);
  // Loading the strings and growing the expression stack create state that the entry alone does
  // not, so the unload is also tested on what is allocated during use.
  LoadBrowserStrings();
  ASSERT_EQ(GrowValueStack(&gExpressionStack), EFI_SUCCESS);

  // Stands in for a SendForm in progress. The refused unload must leave the private data in place,
  // since the next line still writes through gBrowserPrivate.
  gBrowserPrivate->SendFormDepth = 1;
  EXPECT_EQ(FormBrowserUnload(nullptr), EFI_ACCESS_DENIED);
  gBrowserPrivate->SendFormDepth = 0;

  ASSERT_EQ(FormBrowserUnload(nullptr), EFI_SUCCESS);
  ExpectNothingInstalled(Handles);
  EXPECT_EQ(PoolBlocks(), Blocks);
  EXPECT_EQ(HostPoolBadFrees(), 0u);
  // Installing under the settings-reloaded GUID reaches no event of the
  // unloaded driver.
  EFI_HANDLE Announce = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&Announce, &SettingsReloadedGuid, EFI_NATIVE_INTERFACE,
                                          nullptr),
            EFI_SUCCESS);
  gBS->UninstallProtocolInterface(Announce, &SettingsReloadedGuid, nullptr);
  // A second unload with nothing loaded must be reported and must not repeat the cleanup.
  EXPECT_EQ(FormBrowserUnload(nullptr), EFI_NOT_STARTED);

  ASSERT_EQ(FormBrowserEntryPoint(nullptr, SystemTable), EFI_SUCCESS);
  // Exactly one list shows that the first run's registration is gone and the restart added its
  // own. The pool is then measured against the baseline from before the first entry, so a small
  // leak in either round would show.
  EXPECT_EQ(BrowserPackageLists(), 1u);
  ASSERT_EQ(FormBrowserUnload(nullptr), EFI_SUCCESS);
  EXPECT_EQ(PoolBlocks(), Blocks);
}

}  // namespace
