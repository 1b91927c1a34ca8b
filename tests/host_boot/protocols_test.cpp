// The protocol database: handles, installs, notifications, searches, opens
// and device paths.
#include <algorithm>
#include <vector>

#include "host_boot/fixture.h"

namespace {

// Drives the protocol calls of the boot services through Bs and checks their status codes, their
// outputs and what they leave in the handle database. Install adds one interface and returns the
// handle, while Handles runs a search and filters out what the firmware held at the start, so
// tests can compare exact counts. Later tests add an event callback that drains a registration,
// and packed device paths matched by their leading nodes.
constexpr EFI_GUID kDevicePath = EFI_DEVICE_PATH_PROTOCOL_GUID;

class ProtocolTest : public HostTest {
 protected:
  // The firmware starts with handles of its own (the HII services); the
  // searches below leave them out.
  void SetUp() override {
    // The base has to run first because Handles calls through Bs.
    HostTest::SetUp();
    // Firmware is still empty during this call, so the filter drops nothing and the whole starting
    // set is recorded.
    Firmware = Handles(AllHandles, nullptr, nullptr);
  }

  // Handle is a local copy that the service overwrites when null asks for a new handle, so callers
  // must take the result from the return value. A failure is recorded but doesn't stop the test.
  EFI_HANDLE Install(EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface) {
    EFI_STATUS Status = Bs->InstallProtocolInterface(&Handle, G(Guid), EFI_NATIVE_INTERFACE, Interface);
    EXPECT_EQ(Status, EFI_SUCCESS);
    return Handle;
  }

  std::vector<EFI_HANDLE> Handles(EFI_LOCATE_SEARCH_TYPE Type, const EFI_GUID *Guid, void *Key) {
    UINTN Count = 0;
    EFI_HANDLE *Buffer = nullptr;
    std::vector<EFI_HANDLE> Found;
    // The cast is spelled out because Guid may be null here, and G takes a reference.
    if (Bs->LocateHandleBuffer(Type, const_cast<EFI_GUID *>(Guid), Key, &Count, &Buffer) == EFI_SUCCESS) {
      for (UINTN Index = 0; Index < Count; Index++) {
        if (std::find(Firmware.begin(), Firmware.end(), Buffer[Index]) == Firmware.end()) {
          Found.push_back(Buffer[Index]);
        }
      }
      // The caller owns the buffer the service allocated; one left behind would upset the
      // LiveBlocks checks.
      EXPECT_EQ(Bs->FreePool(Buffer), EFI_SUCCESS);
    }
    return Found;
  }

  std::vector<EFI_HANDLE> Firmware;

  // Only the addresses matter: they serve as three distinct interface pointers, and the tests
  // never read the values.
  int A = 1, B = 2, C = 3;
};

// Two protocols share one handle, so removing kGuidA leaves it in the searches and removing kGuidB
// ends it.
TEST_F(ProtocolTest, HandleLivesFromFirstInstallToLastUninstall) {
  EFI_HANDLE Handle = Install(nullptr, kGuidA, &A);
  ASSERT_NE(Handle, nullptr);
  EXPECT_EQ(Install(Handle, kGuidB, &B), Handle);
  void *Found = nullptr;
  EXPECT_EQ(Bs->HandleProtocol(Handle, G(kGuidB), &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &B);
  EXPECT_EQ(Bs->HandleProtocol(Handle, G(kGuidC), &Found), EFI_UNSUPPORTED);
  // Found still held &B from the call before, so null here shows that the failed lookup cleared
  // it.
  EXPECT_EQ(Found, nullptr);

  // The same GUID twice on a handle, and a handle that isn't one.
  EFI_HANDLE Same = Handle;
  EXPECT_EQ(Bs->InstallProtocolInterface(&Same, G(kGuidA), EFI_NATIVE_INTERFACE, &C),
            EFI_INVALID_PARAMETER);
  // The value is not null, so it doesn't ask for a new handle; the service has to notice that it
  // never issued it.
  EFI_HANDLE Bogus = &C;
  EXPECT_EQ(Bs->InstallProtocolInterface(&Bogus, G(kGuidC), EFI_NATIVE_INTERFACE, &C),
            EFI_INVALID_PARAMETER);

  // An uninstall must match both the GUID and the interface pointer. kGuidA was installed with &A,
  // so &B finds nothing and leaves the protocol for the next line to remove.
  EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, G(kGuidA), &B), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, G(kGuidA), &A), EFI_SUCCESS);
  EXPECT_EQ(Handles(AllHandles, nullptr, nullptr).size(), 1u);
  EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, G(kGuidB), &B), EFI_SUCCESS);
  EXPECT_TRUE(Handles(AllHandles, nullptr, nullptr).empty());
  // A live handle without the GUID gave EFI_UNSUPPORTED above; a dead handle is an invalid
  // parameter instead.
  EXPECT_EQ(Bs->HandleProtocol(Handle, G(kGuidB), &Found), EFI_INVALID_PARAMETER);
  // A new handle never reuses the old one's identity.
  EXPECT_NE(Install(nullptr, kGuidA, &A), Handle);
}

// This test installs nothing, so kGuidA is missing as well. EFI_INVALID_PARAMETER shows that the
// handle is judged first, rather than the missing protocol being reported.
TEST_F(ProtocolTest, BadHandlesAreRejectedEverywhere) {
  int NotAHandle = 0;
  EFI_HANDLE Bad = &NotAHandle;
  void *Interface = nullptr;
  EFI_GUID **Guids = nullptr;
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Info = nullptr;
  UINTN Count = 0;
  EXPECT_EQ(Bs->HandleProtocol(Bad, G(kGuidA), &Interface), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->HandleProtocol(nullptr, G(kGuidA), &Interface), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->UninstallProtocolInterface(Bad, G(kGuidA), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->ReinstallProtocolInterface(Bad, G(kGuidA), nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->ProtocolsPerHandle(Bad, &Guids, &Count), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->OpenProtocol(Bad, G(kGuidA), &Interface, nullptr, nullptr,
                             EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->OpenProtocolInformation(Bad, G(kGuidA), &Info, &Count), EFI_INVALID_PARAMETER);
  // The first null is the interface paired with kGuidA, the second ends the argument list.
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(Bad, G(kGuidA), nullptr, nullptr),
            EFI_INVALID_PARAMETER);
  // The refused calls that would return a buffer must not leave one allocated.
  EXPECT_EQ(LiveBlocks(), 0u);
}

// Shared by the test and the callback. Registration is filled in only after the event exists, so
// the callback has to read it through this log.
struct NotifyLog {
  EFI_BOOT_SERVICES *Bs;
  EFI_GUID Guid;
  void *Registration;
  int Calls;
  // Each drain adds one status more than interfaces, the failure that ended it: a single install
  // gives success, then EFI_NOT_FOUND.
  std::vector<EFI_STATUS> Statuses;
  std::vector<void *> Interfaces;
};

// Reads every interface new to the registration, as a listener does.
void EFIAPI DrainRegistration(EFI_EVENT, VOID *Context) {
  NotifyLog *Log = static_cast<NotifyLog *>(Context);
  Log->Calls++;
  for (;;) {
    // Preset to a non-null address, so a null interface returned with success can be told from an
    // output left untouched.
    void *Interface = &Log->Calls;
    EFI_STATUS Status = Log->Bs->LocateProtocol(&Log->Guid, Log->Registration, &Interface);
    Log->Statuses.push_back(Status);
    // Each success moves the registration on by one interface, which is what brings the loop to an
    // end.
    if (Status != EFI_SUCCESS) {
      break;
    }
    Log->Interfaces.push_back(Interface);
  }
}

TEST_F(ProtocolTest, AnnouncingAGuidWakesItsListeners) {
  NotifyLog Log = {Bs, kGuidA, nullptr, 0, {}, {}};
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, DrainRegistration, &Log, &Event),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->RegisterProtocolNotify(G(kGuidA), Event, &Log.Registration), EFI_SUCCESS);
  EXPECT_EQ(Log.Calls, 0);  // registering is not an install

  // Install a null interface on a new handle and take it away at once.
  EFI_HANDLE Handle = Install(nullptr, kGuidA, nullptr);
  // The drain must already have run inside the install. Had it waited until after this uninstall,
  // it would have found no interface to log.
  EXPECT_EQ(Bs->UninstallProtocolInterface(Handle, G(kGuidA), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Log.Calls, 1);
  ASSERT_EQ(Log.Interfaces.size(), 1u);
  EXPECT_EQ(Log.Interfaces[0], nullptr);
  EXPECT_EQ(Log.Statuses.back(), EFI_NOT_FOUND);
  EXPECT_TRUE(Handles(AllHandles, nullptr, nullptr).empty());

  // Other GUIDs don't wake it; a closed event unregisters.
  Install(nullptr, kGuidB, &B);
  EXPECT_EQ(Log.Calls, 1);
  ASSERT_EQ(Bs->CloseEvent(Event), EFI_SUCCESS);
  Install(nullptr, kGuidA, &A);
  EXPECT_EQ(Log.Calls, 1);
  void *Interface = nullptr;
  // kGuidA is installed again at this point, so EFI_NOT_FOUND means the registration went away
  // with its event.
  EXPECT_EQ(Bs->LocateProtocol(G(kGuidA), Log.Registration, &Interface), EFI_NOT_FOUND);
}

TEST_F(ProtocolTest, RegistrationKeyYieldsEachNewInterfaceOnce) {
  EFI_HANDLE Before = Install(nullptr, kGuidA, &A);
  EFI_EVENT Event = nullptr;
  // An event without a notify function is only marked as signalled, and the test polls it with
  // CheckEvent.
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Event), EFI_SUCCESS);
  void *Key = nullptr;
  ASSERT_EQ(Bs->RegisterProtocolNotify(G(kGuidA), Event, &Key), EFI_SUCCESS);
  // The interface installed before the registration doesn't signal the event.
  EXPECT_EQ(Bs->CheckEvent(Event), EFI_NOT_READY);

  EFI_HANDLE First = Install(nullptr, kGuidA, &B);
  EFI_HANDLE Second = Install(nullptr, kGuidA, &C);
  EXPECT_EQ(Bs->CheckEvent(Event), EFI_SUCCESS);
  void *Interface = nullptr;
  EXPECT_EQ(Bs->LocateProtocol(G(kGuidA), Key, &Interface), EFI_SUCCESS);
  // A was there before the key was made, so the key starts with B, the older of the two new ones.
  EXPECT_EQ(Interface, &B);
  // The handle search shares the key's position.
  EXPECT_EQ(Handles(ByRegisterNotify, nullptr, Key), std::vector<EFI_HANDLE>{Second});
  // LocateProtocol consumed B and the handle search consumed Second, which carries C, so nothing
  // new is left and the output is cleared.
  EXPECT_EQ(Bs->LocateProtocol(G(kGuidA), Key, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(Interface, nullptr);
  // The key belongs to its GUID; without a key the first interface is found.
  EXPECT_EQ(Bs->LocateProtocol(G(kGuidB), Key, &Interface), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->LocateProtocol(G(kGuidA), nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &A);

  // A reinstall counts as an install: signalled and new to the key.
  int Replacement = 9;
  ASSERT_EQ(Bs->ReinstallProtocolInterface(Before, G(kGuidA), &A, &Replacement), EFI_SUCCESS);
  // The successful CheckEvent above reset the event, so this signal comes from the reinstall.
  EXPECT_EQ(Bs->CheckEvent(Event), EFI_SUCCESS);
  EXPECT_EQ(Bs->LocateProtocol(G(kGuidA), Key, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &Replacement);
  // Before now carries &Replacement, so naming &A as the old interface matches nothing.
  EXPECT_EQ(Bs->ReinstallProtocolInterface(Before, G(kGuidA), &A, &B), EFI_NOT_FOUND);
  (void)First;
}

TEST_F(ProtocolTest, LocateHandleSizesItsBuffer) {
  EFI_HANDLE First = Install(nullptr, kGuidA, &A);
  EFI_HANDLE Second = Install(nullptr, kGuidA, &B);
  Install(nullptr, kGuidB, &C);
  UINTN Size = 0;
  // A size of zero with no buffer is a size query: the call fails but reports the bytes needed.
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, G(kGuidA), nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  // Size now covers both handles, so the null buffer itself becomes the error.
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, G(kGuidA), nullptr, &Size, nullptr), EFI_INVALID_PARAMETER);
  EFI_HANDLE Buffer[3] = {};
  // Size counts bytes both ways: it goes in as room for three handles and comes back as the two
  // that were written.
  Size = sizeof(Buffer);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, G(kGuidA), nullptr, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 2 * sizeof(EFI_HANDLE));
  EXPECT_EQ(Buffer[0], First);
  EXPECT_EQ(Buffer[1], Second);
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, G(kGuidC), nullptr, &Size, Buffer), EFI_NOT_FOUND);
  // Each search type insists on its own argument: ByProtocol on a GUID, ByRegisterNotify on a key.
  // AllHandles needs neither, but still a size.
  EXPECT_EQ(Bs->LocateHandle(ByProtocol, nullptr, nullptr, &Size, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->LocateHandle(ByRegisterNotify, nullptr, nullptr, &Size, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->LocateHandle(AllHandles, nullptr, nullptr, nullptr, Buffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Handles(AllHandles, nullptr, nullptr).size(), 3u);
  EXPECT_EQ(LiveBlocks(), 0u);
}

TEST_F(ProtocolTest, MultipleInstallIsAllOrNothing) {
  EFI_HANDLE Handle = Install(nullptr, kGuidA, &A);
  // kGuidA is already there: kGuidB must not stay behind.
  EFI_HANDLE Target = Handle;
  EXPECT_EQ(Bs->InstallMultipleProtocolInterfaces(&Target, G(kGuidB), &B, G(kGuidA), &C, nullptr),
            EFI_INVALID_PARAMETER);
  void *Interface = nullptr;
  // EFI_UNSUPPORTED also shows that the handle outlived the failed install, since a dead one would
  // give EFI_INVALID_PARAMETER.
  EXPECT_EQ(Bs->HandleProtocol(Handle, G(kGuidB), &Interface), EFI_UNSUPPORTED);

  EFI_HANDLE Fresh = nullptr;
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&Fresh, G(kGuidB), &B, G(kGuidC), &C, nullptr),
            EFI_SUCCESS);
  EFI_GUID **Guids = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs->ProtocolsPerHandle(Fresh, &Guids, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 2u);
  // The array holds pointers, so the GUIDs are compared by content, in the order they were
  // installed.
  EXPECT_TRUE(CompareGuid(Guids[0], &kGuidB) && CompareGuid(Guids[1], &kGuidC));
  Bs->FreePool(Guids);

  // A wrong interface in the list leaves every protocol installed.
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(Fresh, G(kGuidB), &B, G(kGuidC), &A, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->HandleProtocol(Fresh, G(kGuidB), &Interface), EFI_SUCCESS);
  EXPECT_EQ(Bs->UninstallMultipleProtocolInterfaces(Fresh, G(kGuidB), &B, G(kGuidC), &C, nullptr),
            EFI_SUCCESS);
  // Fresh lost its last protocol and disappeared, while Handle still has kGuidA.
  EXPECT_EQ(Handles(AllHandles, nullptr, nullptr), std::vector<EFI_HANDLE>{Handle});
}

// Device paths: a PCI root, a PCI device below it, and a vendor node.
struct FB_PACKED RootPath {
  // Nodes are walked by the length in each header, so they must follow one another without
  // padding, up to the end node.
  ACPI_HID_DEVICE_PATH Root;
  EFI_DEVICE_PATH_PROTOCOL End;
};
struct FB_PACKED PciPath {
  ACPI_HID_DEVICE_PATH Root;
  PCI_DEVICE_PATH Pci;
  EFI_DEVICE_PATH_PROTOCOL End;
};
// Extends PciPath by a node that no installed path contains, which leaves a remainder after the
// best match.
struct FB_PACKED LongPath {
  ACPI_HID_DEVICE_PATH Root;
  PCI_DEVICE_PATH Pci;
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
};

// The length is stored low byte first and includes the header: 4 bytes of header, 4 of hardware ID
// and 4 of unique ID make 12.
ACPI_HID_DEVICE_PATH RootNode() { return {{ACPI_DEVICE_PATH, ACPI_DP, {12, 0}}, EISA_PNP_ID(0x0A03), 0}; }
// The function number comes before the device number, so the 0 is the function. With the 4-byte
// header the node takes 6 bytes.
PCI_DEVICE_PATH PciNode(UINT8 Device) { return {{HARDWARE_DEVICE_PATH, HW_PCI_DP, {6, 0}}, 0, Device}; }
constexpr EFI_DEVICE_PATH_PROTOCOL kEnd = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};

TEST_F(ProtocolTest, LocateDevicePathTakesTheLongestMatch) {
  RootPath Root = {RootNode(), kEnd};
  PciPath Pci = {RootNode(), PciNode(2), kEnd};
  EFI_HANDLE RootHandle = nullptr;
  EFI_HANDLE PciHandle = nullptr;
  // Both handles carry kGuidA beside their path, because the search considers only handles that
  // have the protocol and a device path.
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&RootHandle, G(kDevicePath), &Root, G(kGuidA), &A,
                                                  nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->InstallMultipleProtocolInterfaces(&PciHandle, G(kDevicePath), &Pci, G(kGuidA), &B,
                                                  nullptr),
            EFI_SUCCESS);

  // The vendor node is 20 bytes long, a 4-byte header and a 16-byte GUID.
  LongPath Below = {RootNode(), PciNode(2), {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {20, 0}}, kGuidC}, kEnd};
  EFI_DEVICE_PATH_PROTOCOL *Path = &Below.Root.Header;
  EFI_HANDLE Device = nullptr;
  // Path is input and output: on success it is moved to the first node the match didn't cover.
  ASSERT_EQ(Bs->LocateDevicePath(G(kGuidA), &Path, &Device), EFI_SUCCESS);
  // Root's one node and Pci's two both lead Below. The longer match wins, so Path moves 12 + 6 =
  // 18 bytes, to the vendor node.
  EXPECT_EQ(Device, PciHandle);
  EXPECT_EQ(reinterpret_cast<UINT8 *>(Path), reinterpret_cast<UINT8 *>(&Below.Vendor));

  // Device 3 differs from the installed device 2, so only the root node matches and Path stops 12
  // bytes in, at the PCI node.
  PciPath Sibling = {RootNode(), PciNode(3), kEnd};
  Path = &Sibling.Root.Header;
  ASSERT_EQ(Bs->LocateDevicePath(G(kGuidA), &Path, &Device), EFI_SUCCESS);
  EXPECT_EQ(Device, RootHandle);
  EXPECT_EQ(reinterpret_cast<UINT8 *>(Path), reinterpret_cast<UINT8 *>(&Sibling.Pci));

  // Only handles with the protocol asked for count.
  Path = &Below.Root.Header;
  EXPECT_EQ(Bs->LocateDevicePath(G(kGuidB), &Path, &Device), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->LocateDevicePath(G(kGuidA), nullptr, &Device), EFI_INVALID_PARAMETER);

  // The same device path on a second handle is refused, and nothing stays.
  PciPath Again = Pci;
  EFI_HANDLE Duplicate = nullptr;
  // Again is a copy at another address, so the paths are compared by content. kGuidB comes first
  // in the list and has to be undone, leaving Duplicate null and the count at two.
  EXPECT_EQ(Bs->InstallMultipleProtocolInterfaces(&Duplicate, G(kGuidB), &C, G(kDevicePath), &Again,
                                                  nullptr),
            EFI_ALREADY_STARTED);
  EXPECT_EQ(Duplicate, nullptr);
  EXPECT_EQ(Handles(AllHandles, nullptr, nullptr).size(), 2u);
}

TEST_F(ProtocolTest, OpenProtocolTracksAgents) {
  EFI_HANDLE Device = Install(nullptr, kGuidA, &A);
  EFI_HANDLE Driver = Install(nullptr, kGuidB, &B);
  EFI_HANDLE Other = Install(nullptr, kGuidC, &C);
  void *Interface = nullptr;
  // A test open only asks whether the protocol is present, so it needs no place for the interface;
  // the GET_PROTOCOL open below does.
  EXPECT_EQ(Bs->OpenProtocol(Device, G(kGuidA), nullptr, nullptr, nullptr,
                             EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
            EFI_SUCCESS);
  EXPECT_EQ(Bs->OpenProtocol(Device, G(kGuidB), nullptr, nullptr, nullptr,
                             EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
            EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->OpenProtocol(Device, G(kGuidA), nullptr, Driver, nullptr,
                             EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->OpenProtocol(Device, G(kGuidA), &Interface, Driver, nullptr,
                             EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_INVALID_PARAMETER);  // no controller
  ASSERT_EQ(Bs->OpenProtocol(Device, G(kGuidA), &Interface, Driver, Device,
                             EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  EXPECT_EQ(Interface, &A);
  // The same agent and controller opening again is told it already has the protocol, while another
  // agent is shut out.
  EXPECT_EQ(Bs->OpenProtocol(Device, G(kGuidA), &Interface, Driver, Device,
                             EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_ALREADY_STARTED);
  EXPECT_EQ(Bs->OpenProtocol(Device, G(kGuidA), &Interface, Other, Device,
                             EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_ACCESS_DENIED);
  // A plain get doesn't compete with the driver's hold, but is still recorded under its agent.
  ASSERT_EQ(Bs->OpenProtocol(Device, G(kGuidA), &Interface, Other, nullptr,
                             EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_SUCCESS);

  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Info = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs->OpenProtocolInformation(Device, G(kGuidA), &Info, &Count), EFI_SUCCESS);
  // Only the two successful opens that named an agent are listed, oldest first; the refused opens
  // and the test open left no entry.
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Info[0].AgentHandle, Driver);
  EXPECT_EQ(Info[0].Attributes, EFI_OPEN_PROTOCOL_BY_DRIVER);
  EXPECT_EQ(Info[1].AgentHandle, Other);
  Bs->FreePool(Info);

  // A driver holds it: it can't go away until the driver lets go.
  EXPECT_EQ(Bs->UninstallProtocolInterface(Device, G(kGuidA), &A), EFI_ACCESS_DENIED);
  // A close must name the agent and the controller of the open; with a null controller the
  // driver's entry isn't found.
  EXPECT_EQ(Bs->CloseProtocol(Device, G(kGuidA), Driver, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->CloseProtocol(Device, G(kGuidA), Driver, Device), EFI_SUCCESS);
  // The open by Other was never closed, yet a GET_PROTOCOL entry doesn't hold up the uninstall.
  EXPECT_EQ(Bs->UninstallProtocolInterface(Device, G(kGuidA), &A), EFI_SUCCESS);
  EXPECT_EQ(LiveBlocks(), 0u);
}

}  // namespace
