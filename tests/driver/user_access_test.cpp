// Setup access of the current user, read from a test user manager present at
// entry, arriving later, and across profile changes; malformed records are
// never read past their sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "driver/driver.h"
#include "host/host.h"

namespace {

// Runs the driver's entry point against a fake user manager and checks which setup-access GUID
// ReadSetupAccess then reports. The fake's callbacks reach their data through the global Manager,
// which SetUp points at the fixture's object, so a test steers them by changing CurrentUser,
// CurrentStatus and the Users table. The reported GUID is checked after entry, after the manager's
// protocol appears, and after the profile-change event group is signalled. The later tests call
// RefreshUserAccess and FindUserInfo directly. Records are built byte by byte, so that a size
// field can disagree with the bytes really there.
EFI_GUID UserManagerGuid = EFI_USER_MANAGER_PROTOCOL_GUID;
EFI_GUID ProfileChangedGroup = EFI_EVENT_USER_PROFILE_CHANGED_ID;
const EFI_GUID Admin = EFI_USER_INFO_ACCESS_SETUP_ADMIN_GUID;
const EFI_GUID Normal = EFI_USER_INFO_ACCESS_SETUP_NORMAL_GUID;
const EFI_GUID Restricted = EFI_USER_INFO_ACCESS_SETUP_RESTRICTED_GUID;
const EFI_GUID Zero = {};

using Bytes = std::vector<UINT8>;

// Lowest byte first, the order in which the driver reads these fields from memory: 24 becomes 18
// 00 00 00 in hex.
void Append32(Bytes &Out, UINT32 Value) {
  for (int Shift = 0; Shift < 32; Shift += 8) Out.push_back((UINT8)(Value >> Shift));
}

// An access-control entry: Type, Size (the real size unless overridden), data.
Bytes Entry(UINT32 Type, const Bytes &Data, int Size = -1) {
  Bytes Out;
  Append32(Out, Type);
  // The size counts the 8-byte entry header too, so an entry holding a GUID has 8 + 16 = 24. Zero
  // is a real override; only a negative Size asks for the true length.
  Append32(Out, Size >= 0 ? (UINT32)Size : (UINT32)(8 + Data.size()));
  Out.insert(Out.end(), Data.begin(), Data.end());
  return Out;
}

Bytes GuidBytes(const EFI_GUID &Guid) {
  const UINT8 *Raw = reinterpret_cast<const UINT8 *>(&Guid);
  return Bytes(Raw, Raw + sizeof(Guid));
}

Bytes SetupEntry(const EFI_GUID &Guid) { return Entry(EFI_USER_INFO_ACCESS_SETUP, GuidBytes(Guid)); }

// A user-information record of Type over Data; InfoSize is the real size
// unless overridden.
Bytes Record(UINT8 Type, const std::vector<Bytes> &Entries, int InfoSize = -1) {
  // The fixed header takes 24 bytes: 16 for a credential GUID, left zero, the type at offset 16
  // and the 32-bit InfoSize at offset 20. Entries follow directly after it.
  Bytes Out(24, 0);
  Out[16] = Type;
  for (const Bytes &Part : Entries) Out.insert(Out.end(), Part.begin(), Part.end());
  // An override changes the field alone, never the length of the vector. A policy with one setup
  // entry is 24 + 24 = 48 bytes long even when its InfoSize says 4096.
  UINT32 Size = InfoSize >= 0 ? (UINT32)InfoSize : (UINT32)Out.size();
  std::memcpy(Out.data() + 20, &Size, 4);
  return Out;
}

Bytes Policy(const std::vector<Bytes> &Entries, int InfoSize = -1) {
  return Record(EFI_USER_INFO_ACCESS_POLICY_RECORD, Entries, InfoSize);
}

// A user manager whose users are lists of records; the information handle of
// a record is its index + 1 within its user.
struct TestUserManager {
  EFI_USER_MANAGER_PROTOCOL Protocol = {};
  std::map<UINTN, std::vector<Bytes>> Users;  // profile handle value -> records
  UINTN CurrentUser = 0;                       // 0: nobody logged on
  EFI_STATUS CurrentStatus = EFI_SUCCESS;
};
TestUserManager *Manager = nullptr;

EFI_STATUS EFIAPI ManagerCurrent(const EFI_USER_MANAGER_PROTOCOL *, EFI_USER_PROFILE_HANDLE *User) {
  *User = reinterpret_cast<EFI_USER_PROFILE_HANDLE>(Manager->CurrentUser);
  return Manager->CurrentStatus;
}

EFI_STATUS EFIAPI ManagerGetNextInfo(const EFI_USER_MANAGER_PROTOCOL *, EFI_USER_PROFILE_HANDLE User,
                                     EFI_USER_INFO_HANDLE *Info) {
  // Indexing the map creates an empty list for an unknown profile, so such a user has no records
  // and the walk ends at once.
  const auto &Records = Manager->Users[reinterpret_cast<UINTN>(User)];
  // A null handle counts as 0 and so starts the walk. For a user with two records the handles run
  // null, 1, 2, then null again with EFI_NOT_FOUND.
  UINTN Next = reinterpret_cast<UINTN>(*Info) + 1;
  if (Next > Records.size()) {
    *Info = nullptr;
    return EFI_NOT_FOUND;
  }
  *Info = reinterpret_cast<EFI_USER_INFO_HANDLE>(Next);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ManagerGetInfo(const EFI_USER_MANAGER_PROTOCOL *, EFI_USER_PROFILE_HANDLE User,
                                 EFI_USER_INFO_HANDLE Info, EFI_USER_INFO *Buffer, UINTN *Size) {
  // Info must be a handle that ManagerGetNextInfo gave out for the same user, since it is turned
  // back into an index without a check.
  const Bytes &Data = Manager->Users[reinterpret_cast<UINTN>(User)][reinterpret_cast<UINTN>(Info) - 1];
  // The caller may ask with a small size first: it gets the needed length back and Buffer stays
  // untouched. The length is that of the vector, not the InfoSize the record claims.
  if (*Size < Data.size()) {
    *Size = Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Data.data(), Data.size());
  *Size = Data.size();
  return EFI_SUCCESS;
}

bool SameGuid(const EFI_GUID &First, const EFI_GUID &Second) {
  return std::memcmp(&First, &Second, sizeof(EFI_GUID)) == 0;
}

EFI_GUID Access() {
  EFI_GUID Guid;
  ReadSetupAccess(&Guid);
  return Guid;
}

class UserAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemTable = HostFirmwareStart();
    ASSERT_NE(SystemTable, nullptr);
    Manager = &Fake;
    Fake.Protocol.Current = ManagerCurrent;
    Fake.Protocol.GetNextInfo = ManagerGetNextInfo;
    Fake.Protocol.GetInfo = ManagerGetInfo;
    // User 1 has its policy behind a name record, and the setup entry behind a permit-load entry,
    // so both the record search and the entry walk have to step over something first.
    Fake.Users[1] = {Record(EFI_USER_INFO_NAME_RECORD, {Bytes(6, 'a')}),
                     Policy({Entry(EFI_USER_INFO_ACCESS_PERMIT_LOAD, Bytes(4, 0)), SetupEntry(Normal)})};
    Fake.Users[2] = {Policy({Entry(EFI_USER_INFO_ACCESS_MANAGE, {})})};
    Fake.Users[3] = {Policy({SetupEntry(Restricted)})};
  }
  void TearDown() override { HostFirmwareStop(); }
  // Kept out of SetUp because the order matters: called before Boot the manager is there at entry,
  // called after Boot it has to be noticed by notification.
  void InstallManager() {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, &UserManagerGuid, EFI_NATIVE_INTERFACE,
                                            &Fake.Protocol),
              EFI_SUCCESS);
  }
  void Boot() { ASSERT_EQ(FormBrowserEntryPoint(nullptr, SystemTable), EFI_SUCCESS); }
  void SignalProfileChange() {
    EFI_EVENT Event = nullptr;
    // Signalling one event of a group signals the whole group, so this short-lived event is enough
    // to reach the driver's handler. The event type needs a notify function, hence the empty
    // Nothing.
    ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Nothing, nullptr,
                                 &ProfileChangedGroup, &Event),
              EFI_SUCCESS);
    gBS->SignalEvent(Event);
    gBS->CloseEvent(Event);
  }
  static VOID EFIAPI Nothing(EFI_EVENT, VOID *) {}
  EFI_SYSTEM_TABLE *SystemTable = nullptr;
  TestUserManager Fake;
};

TEST_F(UserAccess, WithoutUserManagerTheUserIsAdministrator) {
  Boot();
  EXPECT_TRUE(SameGuid(Access(), Admin));
}

TEST_F(UserAccess, ManagerPresentAtEntryGivesTheCurrentUsersAccess) {
  Fake.CurrentUser = 1;
  InstallManager();
  Boot();
  EXPECT_TRUE(SameGuid(Access(), Normal));
}

TEST_F(UserAccess, ManagerArrivingLaterIsFoundThroughItsNotification) {
  Fake.CurrentUser = 3;
  Boot();
  // Until a manager turns up the default is administrator, even though the fake already names user
  // 3 as current.
  EXPECT_TRUE(SameGuid(Access(), Admin));
  InstallManager();
  EXPECT_TRUE(SameGuid(Access(), Restricted));
}

TEST_F(UserAccess, ProfileChangesAreFollowed) {
  Fake.CurrentUser = 1;
  InstallManager();
  Boot();
  // The steps share one boot and build on each other: the two "value kept" rows expect what the
  // user 3 row left behind, so reordering them changes the right answers.
  struct {
    UINTN User;
    EFI_STATUS CurrentStatus;
    const EFI_GUID *Expected;
  } Steps[] = {
      {2, EFI_SUCCESS, &Zero},        // policy without a setup entry
      {3, EFI_SUCCESS, &Restricted},
      {0, EFI_SUCCESS, &Restricted},  // nobody logged on: value kept
      {1, EFI_DEVICE_ERROR, &Restricted},  // Current fails: value kept
      {1, EFI_SUCCESS, &Normal},
  };
  for (const auto &Step : Steps) {
    Fake.CurrentUser = Step.User;
    Fake.CurrentStatus = Step.CurrentStatus;
    SignalProfileChange();
    EXPECT_TRUE(SameGuid(Access(), *Step.Expected)) << "user " << Step.User;
  }
}

TEST_F(UserAccess, MalformedPoliciesAreNeverReadPastTheirSizes) {
  InstallManager();
  Boot();
  Bytes Setup = SetupEntry(Normal);
  // All 8 + 8 = 16 bytes are present, but they hold only half a GUID. The valid entry placed after
  // it in the table must not be used instead, so the result is the zero GUID.
  Bytes ShortSetup = Entry(EFI_USER_INFO_ACCESS_SETUP, Bytes(8, 0x11));  // Size 16
  // The InfoSize overrides cut at chosen points: 24 + 20 = 44 ends 4 bytes before the setup entry
  // does, and 24 + 8 + 4 = 36 leaves half a header after the first entry. A zero GUID is expected
  // where the policy is accepted but yields no setup entry, null where the record itself is
  // refused and the old value stays.
  struct {
    const char *Name;
    Bytes Policy;
    EFI_STATUS Status;
    const EFI_GUID *Expected;  // null: unchanged (Admin)
  } Cases[] = {
      {"setup entry after another", Policy({Entry(7, Bytes(12, 1)), Setup}), EFI_SUCCESS, &Normal},
      {"setup entry too short for a GUID", Policy({ShortSetup, Setup}), EFI_NOT_FOUND, &Zero},
      {"setup entry cut by InfoSize", Policy({Setup}, 24 + 20), EFI_NOT_FOUND, &Zero},
      {"entry header cut by InfoSize", Policy({Entry(7, {}), Setup}, 24 + 8 + 4), EFI_NOT_FOUND,
       &Zero},
      {"entry of size 0 stops the walk", Policy({Entry(7, Bytes(8, 0), 0), Setup}), EFI_NOT_FOUND,
       &Zero},
      {"entry running past the record", Policy({Entry(7, {}, 0x7FFFFFF0), Setup}), EFI_NOT_FOUND,
       &Zero},
      {"InfoSize larger than the record", Policy({Setup}, 4096), EFI_NOT_FOUND, nullptr},
      {"InfoSize smaller than its header", Policy({Setup}, 8), EFI_NOT_FOUND, nullptr},
      {"empty policy", Policy({}), EFI_NOT_FOUND, &Zero},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EFI_GUID Before = Admin;
    // Starting each case from administrator makes the outcomes distinguishable, since no case
    // expects that GUID as a newly read value.
    CopyGuid(&CurrentSetupAccess, &Before);
    // The record is handed out in a buffer of exactly its length, so the
    // sanitizer build catches any read past it.
    Fake.Users[9] = {Case.Policy};
    Fake.CurrentUser = 9;
    EXPECT_EQ(RefreshUserAccess(), Case.Status);
    EXPECT_TRUE(SameGuid(Access(), Case.Expected != nullptr ? *Case.Expected : Before));
  }
}

TEST_F(UserAccess, FindUserInfoHandsOutTheFirstRecordOfItsType) {
  InstallManager();
  Boot();
  // The search takes the profile from its argument; CurrentUser is still 0 here, so nobody is
  // logged on.
  EFI_USER_PROFILE_HANDLE User = reinterpret_cast<EFI_USER_PROFILE_HANDLE>(1);
  EFI_USER_INFO *Info = nullptr;
  EFI_USER_INFO_HANDLE Handle = nullptr;
  ASSERT_EQ(FindUserInfo(User, EFI_USER_INFO_ACCESS_POLICY_RECORD, &Info, &Handle), EFI_SUCCESS);
  EXPECT_EQ(Handle, reinterpret_cast<EFI_USER_INFO_HANDLE>(2));
  EXPECT_EQ(Info->InfoType, EFI_USER_INFO_ACCESS_POLICY_RECORD);
  EXPECT_EQ(Info->InfoSize, Fake.Users[1][1].size());
  // A record handed out belongs to the caller and is freed before the pool is counted below.
  FreePool(Info);
  UINT64 Blocks = 0, After = 0;
  HostPoolStats(&Blocks, nullptr);
  // Both outputs may be null. The search then only tells whether such a record exists, and the
  // count afterwards shows that the copy it read was released.
  EXPECT_EQ(FindUserInfo(User, EFI_USER_INFO_NAME_RECORD, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(FindUserInfo(User, EFI_USER_INFO_CREDENTIAL_TYPE_RECORD, &Info, nullptr), EFI_NOT_FOUND);
  HostPoolStats(&After, nullptr);
  EXPECT_EQ(After, Blocks) << "records not handed out are released";
}

// Refuses the allocation of one size, so a record cannot be read.
EFI_ALLOCATE_POOL RealAllocatePool = nullptr;
UINTN RefusedSize = 0;
EFI_STATUS EFIAPI RefusingAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  // Matching one exact size lets other allocations through, so the failure hits the chosen record.
  if (Size == RefusedSize) return EFI_OUT_OF_RESOURCES;
  return RealAllocatePool(Type, Size, Buffer);
}

TEST_F(UserAccess, AllocationFailureEndsTheSearchCleanly) {
  Fake.CurrentUser = 3;
  InstallManager();
  Boot();
  ASSERT_TRUE(SameGuid(Access(), Restricted));
  // The name record is 24 + 101 = 125 bytes and comes first. If the search went on after failing
  // to read it, it would find the policy behind it and report normal access.
  Fake.Users[4] = {Record(EFI_USER_INFO_NAME_RECORD, {Bytes(101, 'n')}), Policy({SetupEntry(Normal)})};
  Fake.CurrentUser = 4;
  // The real function must be saved before the table is patched, because the replacement forwards
  // to it.
  RealAllocatePool = gBS->AllocatePool;
  RefusedSize = Fake.Users[4][0].size();
  gBS->AllocatePool = RefusingAllocatePool;
  EXPECT_EQ(RefreshUserAccess(), EFI_OUT_OF_RESOURCES);
  // Restored straight after the call, so that later allocations no longer pass through the
  // replacement.
  gBS->AllocatePool = RealAllocatePool;
  EXPECT_TRUE(SameGuid(Access(), Restricted));
}

}  // namespace
