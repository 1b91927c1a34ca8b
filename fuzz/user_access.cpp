// The user manager's information records under arbitrary input: the input is
// the current user's list of records, which a user manager hands out as they
// are, sizes and all; the browser reads the access policy from them. A byte
// of the input also makes the manager report a size on its first GetInfo
// other than what it writes on the second. Reading must stay within what was
// written, keep no pool block, and take a new setup access only from a GUID
// that is in the input.
//
// Input: byte 0 bit 0: the first GetInfo reports 16 bytes more than the
// record; bit 1: no user is logged on. Then records, each a 16-bit
// little-endian length and that many bytes, as long as the input lasts.
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/driver.h"
#include "fuzz/check.h"
#include "host/host.h"

namespace {

struct Manager {
  EFI_USER_MANAGER_PROTOCOL Protocol = {};
  std::vector<std::vector<UINT8>> Records;
  bool OverReports = false;
  bool NobodyLoggedOn = false;
};

Manager gManager;
const UINTN kUser = 1;

EFI_STATUS EFIAPI Current(const EFI_USER_MANAGER_PROTOCOL *, EFI_USER_PROFILE_HANDLE *User) {
  *User = gManager.NobodyLoggedOn ? nullptr : reinterpret_cast<EFI_USER_PROFILE_HANDLE>(kUser);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetNextInfo(const EFI_USER_MANAGER_PROTOCOL *, EFI_USER_PROFILE_HANDLE User,
                              EFI_USER_INFO_HANDLE *Info) {
  Check(reinterpret_cast<UINTN>(User) == kUser);
  UINTN Next = reinterpret_cast<UINTN>(*Info) + 1;
  if (Next > gManager.Records.size()) {
    *Info = nullptr;
    return EFI_NOT_FOUND;
  }
  *Info = reinterpret_cast<EFI_USER_INFO_HANDLE>(Next);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetInfo(const EFI_USER_MANAGER_PROTOCOL *, EFI_USER_PROFILE_HANDLE, EFI_USER_INFO_HANDLE Info,
                          EFI_USER_INFO *Buffer, UINTN *Size) {
  UINTN Index = reinterpret_cast<UINTN>(Info);
  Check(Index >= 1 && Index <= gManager.Records.size());
  const std::vector<UINT8> &Record = gManager.Records[Index - 1];
  UINTN Claimed = Record.size() + (gManager.OverReports ? 16 : 0);
  if (*Size < Record.size() || Buffer == nullptr) {
    *Size = Claimed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Record.data(), Record.size());
  *Size = Record.size();
  return EFI_SUCCESS;
}

struct Firmware {
  Firmware() {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    gManager.Protocol.Current = Current;
    gManager.Protocol.GetNextInfo = GetNextInfo;
    gManager.Protocol.GetInfo = GetInfo;
    EFI_GUID Guid = EFI_USER_MANAGER_PROTOCOL_GUID;
    EFI_HANDLE Handle = nullptr;
    gBS->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, &gManager.Protocol);
    // The entry finds the manager and reads the (empty) user once.
    Check(FormBrowserEntryPoint(nullptr, St) == EFI_SUCCESS);
  }
};

bool InInput(const uint8_t *Data, size_t Size, const EFI_GUID &Guid) {
  for (size_t At = 0; At + sizeof(Guid) <= Size; At++) {
    if (std::memcmp(Data + At, &Guid, sizeof(Guid)) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static Firmware Instance;
  if (Size > 1 << 16) {
    return 0;
  }
  gManager.Records.clear();
  gManager.OverReports = Size > 0 && (Data[0] & 1) != 0;
  gManager.NobodyLoggedOn = Size > 0 && (Data[0] & 2) != 0;
  for (size_t At = 1; At + 2 <= Size;) {
    size_t Length = Data[At] | (Data[At + 1] << 8);
    At += 2;
    Length = Length < Size - At ? Length : Size - At;
    gManager.Records.emplace_back(Data + At, Data + At + Length);
    At += Length;
  }
  // A known access before, so that a change can be told apart.
  const EFI_GUID Admin = EFI_USER_INFO_ACCESS_SETUP_ADMIN_GUID;
  CurrentSetupAccess = Admin;
  UINT64 Before = 0, After = 0;
  HostPoolStats(&Before, nullptr);
  EFI_STATUS Status = RefreshUserAccess();
  HostPoolStats(&After, nullptr);
  Check(After == Before);
  EFI_GUID Access;
  ReadSetupAccess(&Access);
  const EFI_GUID Zero = {};
  if (Status == EFI_SUCCESS) {
    // Unchanged (nobody logged on), or a GUID the records carried.
    Check(std::memcmp(&Access, &Admin, sizeof(Access)) == 0 || InInput(Data, Size, Access));
  } else if (Status == EFI_NOT_FOUND) {
    // No policy record (unchanged), or one without a setup entry (zero).
    Check(std::memcmp(&Access, &Admin, sizeof(Access)) == 0 || std::memcmp(&Access, &Zero, sizeof(Access)) == 0);
  } else {
    Check(std::memcmp(&Access, &Admin, sizeof(Access)) == 0);
  }
  // Every other kind of record is looked up the same way.
  for (UINT8 Type = 0; Type < 0x10; Type++) {
    EFI_USER_INFO *Record = nullptr;
    EFI_USER_INFO_HANDLE Handle = nullptr;
    if (FindUserInfo(reinterpret_cast<EFI_USER_PROFILE_HANDLE>(kUser), Type, &Record, &Handle) == EFI_SUCCESS) {
      Check(Record != nullptr && Record->InfoType == Type && Record->InfoSize >= sizeof(EFI_USER_INFO));
      Check(Handle != nullptr);
      FreePool(Record);
    }
  }
  HostPoolStats(&After, nullptr);
  Check(After == Before);
  return 0;
}
