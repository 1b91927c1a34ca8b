// The hosted HII database: package lists by handle, their export, and the
// package notifications.
#include <algorithm>
#include <cstring>

#include "host/hii_internal.h"

namespace {

EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

// One RegisterPackageNotify registration; its address is the notify handle.
struct HiiNotifyEntry {
  UINT8 PackageType;
  bool HasGuid;
  EFI_GUID Guid;
  EFI_HII_DATABASE_NOTIFY Function;
  EFI_HII_DATABASE_NOTIFY_TYPE NotifyType;
};

constexpr EFI_HII_DATABASE_NOTIFY_TYPE kKnownNotifyTypes =
    EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK |
    EFI_HII_DATABASE_NOTIFY_EXPORT_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK;

// Lists in registration order. Shared pointers let a notification in flight
// keep its list and package alive when the callee removes them.
std::vector<std::shared_ptr<HiiPackageList>> gLists;
std::vector<std::shared_ptr<HiiNotifyEntry>> gNotifies;
EFI_GUID gCurrentKeyboardLayout{};

// Package-list handles are numbers never given out twice in a run, so that a
// handle kept after its list was removed can't name a later list. They are
// not addresses and nothing dereferences them.
constexpr uintptr_t kFirstHandle = 0x4849490000000000ULL;
constexpr uintptr_t kHandleStep = 0x10;
uintptr_t gNextHandle = kFirstHandle;
bool gHaveKeyboardLayout = false;

const EFI_GUID *PackageGuidOf(const HiiPackage &Package) {
  if (Package.Type() != EFI_HII_PACKAGE_TYPE_GUID) {
    return nullptr;
  }
  return reinterpret_cast<const EFI_GUID *>(Package.Bytes.data() + 4);
}

bool NotifyMatches(const HiiNotifyEntry &Entry, const HiiPackage &Package,
                   EFI_HII_DATABASE_NOTIFY_TYPE Type) {
  if ((Entry.NotifyType & Type) == 0) {
    return false;
  }
  if (Entry.PackageType != EFI_HII_PACKAGE_TYPE_ALL && Entry.PackageType != Package.Type()) {
    return false;
  }
  if (Entry.HasGuid) {
    EFI_GUID Guid;
    std::memcpy(&Guid, Package.Bytes.data() + 4, sizeof(Guid));
    return CompareGuid(&Guid, &Entry.Guid);
  }
  return true;
}

// Calls every listener of Type for one package. The registrations are taken
// as they stand now; one unregistered by an earlier callee is skipped.
void SendNotify(EFI_HII_DATABASE_NOTIFY_TYPE Type, HiiPackageList *List,
                const std::shared_ptr<HiiPackage> &Package) {
  std::vector<std::shared_ptr<HiiNotifyEntry>> Snapshot = gNotifies;
  for (const auto &Entry : Snapshot) {
    if (std::find(gNotifies.begin(), gNotifies.end(), Entry) == gNotifies.end()) {
      continue;
    }
    if (NotifyMatches(*Entry, *Package, Type)) {
      Entry->Function(Package->Type(), PackageGuidOf(*Package), Package->Header(),
                      List->Handle, Type);
    }
  }
}

// Checks one package's own structure against its length.
bool PackageBodyValid(const UINT8 *Bytes, UINT32 Length) {
  switch (Bytes[3]) {
    case EFI_HII_PACKAGE_TYPE_GUID:
      return Length >= sizeof(EFI_HII_GUID_PACKAGE_HDR);
    case EFI_HII_PACKAGE_STRINGS:
      return HiiStringPackageHeaderValid(Bytes, Length);
    case EFI_HII_PACKAGE_DEVICE_PATH: {
      UINTN Size = HiiDevicePathSize(
          reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Bytes + 4), Length - 4);
      return Size != 0;
    }
    default:
      return true;
  }
}

// Reads a package list into packages, checking every length against the
// list's own length: each package must have a header, fit the list, and the
// list must end with an END package. Bytes after the END package are ignored.
EFI_STATUS ReadPackageList(const EFI_HII_PACKAGE_LIST_HEADER *Header,
                           std::vector<std::shared_ptr<HiiPackage>> *Out) {
  const UINT8 *Base = reinterpret_cast<const UINT8 *>(Header);
  UINT32 Total = ReadUnaligned32(Base + 16);
  if (Total < sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (true) {
    if (Total - Offset < sizeof(EFI_HII_PACKAGE_HEADER)) {
      return EFI_INVALID_PARAMETER;  // no END package within the list
    }
    const auto *Package = reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Base + Offset);
    UINT32 Length = HiiPackageLength(Package);
    if (Length < sizeof(EFI_HII_PACKAGE_HEADER) || Length > Total - Offset) {
      return EFI_INVALID_PARAMETER;
    }
    if (HiiPackageType(Package) == EFI_HII_PACKAGE_END) {
      return EFI_SUCCESS;
    }
    if (!PackageBodyValid(Base + Offset, Length)) {
      return EFI_INVALID_PARAMETER;
    }
    auto Copy = std::make_shared<HiiPackage>();
    Copy->Bytes.assign(Base + Offset, Base + Offset + Length);
    if (Copy->Type() == EFI_HII_PACKAGE_STRINGS) {
      Copy->Strings = std::make_unique<HiiStringPackage>();
      HiiDecodeStringPackage(Copy->Bytes.data(), Length, Copy->Strings.get());
    }
    Out->push_back(std::move(Copy));
    Offset += Length;
  }
}

// The device-path package for a driver handle that carries a device path.
std::shared_ptr<HiiPackage> DevicePathPackageFor(EFI_HANDLE DriverHandle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = HiiHandleDevicePath(DriverHandle);
  if (Path == nullptr) {
    return nullptr;
  }
  UINTN Size = HiiDevicePathSize(Path, EFI_HII_PACKAGE_MAX_LENGTH - 4);
  if (Size == 0) {
    return nullptr;
  }
  auto Package = std::make_shared<HiiPackage>();
  Package->Bytes.resize(4 + Size);
  HiiSetPackageHeader(reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(Package->Bytes.data()),
                      static_cast<UINT32>(4 + Size), EFI_HII_PACKAGE_DEVICE_PATH);
  std::memcpy(Package->Bytes.data() + 4, Path, Size);
  return Package;
}

bool ListHasType(const HiiPackageList &List, UINT8 Type, const EFI_GUID *Guid) {
  for (const auto &Package : List.Packages) {
    if (Package->Type() != Type) {
      continue;
    }
    if (Type != EFI_HII_PACKAGE_TYPE_GUID) {
      return true;
    }
    EFI_GUID PackageGuid;
    std::memcpy(&PackageGuid, Package->Bytes.data() + 4, sizeof(PackageGuid));
    if (CompareGuid(&PackageGuid, Guid)) {
      return true;
    }
  }
  return false;
}

UINTN ExportSize(const HiiPackageList &List) {
  UINTN Size = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER);
  for (const auto &Package : List.Packages) {
    Size += Package->Bytes.size();
  }
  return Size;
}

UINT8 *ExportOne(const std::shared_ptr<HiiPackageList> &List, UINT8 *To) {
  std::memcpy(To, &List->Guid, sizeof(EFI_GUID));
  WriteUnaligned32(To + 16, static_cast<UINT32>(ExportSize(*List)));
  To += sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  for (const auto &Package : List->Packages) {
    std::memcpy(To, Package->Bytes.data(), Package->Bytes.size());
    To += Package->Bytes.size();
  }
  HiiSetPackageHeader(reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(To), 4, EFI_HII_PACKAGE_END);
  return To + 4;
}

// Walks the keyboard layouts of every keyboard-layout package, stopping at
// the first layout that does not fit its package. Visit returns true to stop.
template <typename F>
void ForEachKeyboardLayout(F Visit) {
  for (const auto &List : gLists) {
    for (const auto &Package : List->Packages) {
      if (Package->Type() != EFI_HII_PACKAGE_KEYBOARD_LAYOUT || Package->Bytes.size() < 6) {
        continue;
      }
      const UINT8 *Bytes = Package->Bytes.data();
      UINTN Length = Package->Bytes.size();
      UINT16 Count = ReadUnaligned16(Bytes + 4);
      UINTN Offset = 6;
      for (UINT16 Index = 0; Index < Count; Index++) {
        if (Length - Offset < sizeof(EFI_HII_KEYBOARD_LAYOUT)) {
          break;
        }
        UINT16 LayoutLength = ReadUnaligned16(Bytes + Offset);
        if (LayoutLength < sizeof(EFI_HII_KEYBOARD_LAYOUT) || LayoutLength > Length - Offset) {
          break;
        }
        if (Visit(Bytes + Offset, LayoutLength)) {
          return;
        }
        Offset += LayoutLength;
      }
    }
  }
}

std::shared_ptr<HiiPackageList> SharedList(EFI_HII_HANDLE Handle) {
  for (const auto &List : gLists) {
    if (List->Handle == Handle) {
      return List;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The interface.

// Adds a package list: EFI_INVALID_PARAMETER for a null argument, a list
// whose lengths do not fit, or a GUID that the same (non-null) driver handle
// registered already; EFI_SUCCESS with a new handle otherwise. When DriverHandle carries
// a device path and the list has no device-path package, one is added.
EFI_STATUS EFIAPI DbNewPackageList(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                   CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                                   EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  if (This == nullptr || PackageList == nullptr || Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto List = std::make_shared<HiiPackageList>();
  std::memcpy(&List->Guid, PackageList, sizeof(EFI_GUID));
  List->DriverHandle = DriverHandle;
  for (const auto &Other : gLists) {
    if (DriverHandle != nullptr && Other->DriverHandle == DriverHandle &&
        CompareGuid(&Other->Guid, &List->Guid)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  EFI_STATUS Status = ReadPackageList(PackageList, &List->Packages);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (DriverHandle != nullptr && !ListHasType(*List, EFI_HII_PACKAGE_DEVICE_PATH, nullptr)) {
    std::shared_ptr<HiiPackage> PathPackage = DevicePathPackageFor(DriverHandle);
    if (PathPackage != nullptr) {
      List->Packages.push_back(std::move(PathPackage));
    }
  }
  List->Handle = reinterpret_cast<EFI_HII_HANDLE>(gNextHandle);
  gNextHandle += kHandleStep;
  gLists.push_back(List);
  *Handle = List->Handle;
  std::vector<std::shared_ptr<HiiPackage>> Packages = List->Packages;
  for (const auto &Package : Packages) {
    SendNotify(EFI_HII_DATABASE_NOTIFY_NEW_PACK, List.get(), Package);
  }
  return EFI_SUCCESS;
}

// Removes a package list, telling the REMOVE listeners of each package
// first. EFI_NOT_FOUND for a handle that is not a live list.
EFI_STATUS EFIAPI DbRemovePackageList(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                      EFI_HII_HANDLE Handle) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::shared_ptr<HiiPackageList> List = SharedList(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<std::shared_ptr<HiiPackage>> Packages = List->Packages;
  for (const auto &Package : Packages) {
    SendNotify(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, List.get(), Package);
  }
  auto Where = std::find(gLists.begin(), gLists.end(), List);
  if (Where != gLists.end()) {
    gLists.erase(Where);
  }
  return EFI_SUCCESS;
}

bool SameKind(const HiiPackage &Old, const HiiPackage &New) {
  if (Old.Type() != New.Type()) {
    return false;
  }
  if (Old.Type() != EFI_HII_PACKAGE_TYPE_GUID) {
    return true;
  }
  return std::memcmp(Old.Bytes.data() + 4, New.Bytes.data() + 4, sizeof(EFI_GUID)) == 0;
}

// Replaces, in the list behind Handle, every package whose type (and GUID,
// for GUID packages) occurs in PackageList by the packages of PackageList:
// REMOVE for each package dropped, then ADD for each package added. The new
// list is checked in full before anything changes.
EFI_STATUS EFIAPI DbUpdatePackageList(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                      EFI_HII_HANDLE Handle,
                                      CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList) {
  if (This == nullptr || PackageList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::shared_ptr<HiiPackageList> List = SharedList(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  std::vector<std::shared_ptr<HiiPackage>> Incoming;
  EFI_STATUS Status = ReadPackageList(PackageList, &Incoming);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  std::vector<std::shared_ptr<HiiPackage>> Old = List->Packages;
  for (const auto &Package : Old) {
    bool Replaced = std::any_of(Incoming.begin(), Incoming.end(),
                                [&](const auto &New) { return SameKind(*Package, *New); });
    if (!Replaced) {
      continue;
    }
    SendNotify(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, List.get(), Package);
    auto Where = std::find(List->Packages.begin(), List->Packages.end(), Package);
    if (Where != List->Packages.end()) {
      List->Packages.erase(Where);
    }
  }
  for (const auto &Package : Incoming) {
    List->Packages.push_back(Package);
    SendNotify(EFI_HII_DATABASE_NOTIFY_ADD_PACK, List.get(), Package);
  }
  return EFI_SUCCESS;
}

// Lists the handles of the package lists that hold a package of PackageType
// (with PackageGuid for GUID packages; every list for TYPE_ALL).
// HandleBufferLength is in bytes: EFI_BUFFER_TOO_SMALL with the size needed,
// EFI_NOT_FOUND when no list matches.
EFI_STATUS EFIAPI DbListPackageLists(CONST EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType,
                                     CONST EFI_GUID *PackageGuid, UINTN *HandleBufferLength,
                                     EFI_HII_HANDLE *Handle) {
  if (This == nullptr || HandleBufferLength == nullptr ||
      (*HandleBufferLength != 0 && Handle == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_HII_HANDLE> Found;
  for (const auto &List : gLists) {
    if (PackageType == EFI_HII_PACKAGE_TYPE_ALL || ListHasType(*List, PackageType, PackageGuid)) {
      Found.push_back(List->Handle);
    }
  }
  if (Found.empty()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HII_HANDLE);
  if (*HandleBufferLength < Needed) {
    *HandleBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Handle, Found.data(), Needed);
  *HandleBufferLength = Needed;
  return EFI_SUCCESS;
}

// Exports one package list (Handle) or all of them (null Handle), back to
// back, each with its header and a closing END package. BufferSize is in
// bytes: EFI_BUFFER_TOO_SMALL with the size needed; EFI_NOT_FOUND for an
// unknown handle. The EXPORT listeners hear of every package exported.
EFI_STATUS EFIAPI DbExportPackageLists(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                       EFI_HII_HANDLE Handle, UINTN *BufferSize,
                                       EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  if (This == nullptr || BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<std::shared_ptr<HiiPackageList>> Lists;
  if (Handle != nullptr) {
    std::shared_ptr<HiiPackageList> List = SharedList(Handle);
    if (List == nullptr) {
      return EFI_NOT_FOUND;
    }
    Lists.push_back(List);
  } else {
    Lists = gLists;
  }
  UINTN Needed = 0;
  for (const auto &List : Lists) {
    Needed += ExportSize(*List);
  }
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  UINT8 *To = reinterpret_cast<UINT8 *>(Buffer);
  for (const auto &List : Lists) {
    To = ExportOne(List, To);
  }
  *BufferSize = Needed;
  for (const auto &List : Lists) {
    std::vector<std::shared_ptr<HiiPackage>> Packages = List->Packages;
    for (const auto &Package : Packages) {
      SendNotify(EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, List.get(), Package);
    }
  }
  return EFI_SUCCESS;
}

// Registers PackageNotifyFn for the notify types in NotifyType (a mask) on
// packages of PackageType (every type for TYPE_ALL; GUID packages need the
// GUID, other types take none).
EFI_STATUS EFIAPI DbRegisterPackageNotify(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                          UINT8 PackageType, CONST EFI_GUID *PackageGuid,
                                          EFI_HII_DATABASE_NOTIFY PackageNotifyFn,
                                          EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
                                          EFI_HANDLE *NotifyHandle) {
  if (This == nullptr || PackageNotifyFn == nullptr || NotifyHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if ((PackageType == EFI_HII_PACKAGE_TYPE_GUID) != (PackageGuid != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if ((NotifyType & kKnownNotifyTypes) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  auto Entry = std::make_shared<HiiNotifyEntry>();
  Entry->PackageType = PackageType;
  Entry->HasGuid = PackageGuid != nullptr;
  Entry->Guid = PackageGuid != nullptr ? *PackageGuid : EFI_GUID{};
  Entry->Function = PackageNotifyFn;
  Entry->NotifyType = NotifyType;
  gNotifies.push_back(Entry);
  *NotifyHandle = static_cast<EFI_HANDLE>(Entry.get());
  return EFI_SUCCESS;
}

// Drops a registration; EFI_NOT_FOUND when the handle is not one.
EFI_STATUS EFIAPI DbUnregisterPackageNotify(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                            EFI_HANDLE NotificationHandle) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (auto Where = gNotifies.begin(); Where != gNotifies.end(); ++Where) {
    if (static_cast<EFI_HANDLE>(Where->get()) == NotificationHandle) {
      gNotifies.erase(Where);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// The GUIDs of every keyboard layout; the length is in bytes.
EFI_STATUS EFIAPI DbFindKeyboardLayouts(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                        UINT16 *KeyGuidBufferLength, EFI_GUID *KeyGuidBuffer) {
  if (This == nullptr || KeyGuidBufferLength == nullptr ||
      (*KeyGuidBufferLength != 0 && KeyGuidBuffer == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<EFI_GUID> Guids;
  ForEachKeyboardLayout([&](const UINT8 *Layout, UINT16) {
    EFI_GUID Guid;
    std::memcpy(&Guid, Layout + 2, sizeof(Guid));
    Guids.push_back(Guid);
    return false;
  });
  if (Guids.empty()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Guids.size() * sizeof(EFI_GUID);
  if (Needed > 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (*KeyGuidBufferLength < Needed) {
    *KeyGuidBufferLength = static_cast<UINT16>(Needed);
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(KeyGuidBuffer, Guids.data(), Needed);
  *KeyGuidBufferLength = static_cast<UINT16>(Needed);
  return EFI_SUCCESS;
}

// Copies the layout named by KeyGuid (the current one for null).
EFI_STATUS EFIAPI DbGetKeyboardLayout(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                      CONST EFI_GUID *KeyGuid, UINT16 *KeyboardLayoutLength,
                                      EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout) {
  if (This == nullptr || KeyboardLayoutLength == nullptr ||
      (*KeyboardLayoutLength != 0 && KeyboardLayout == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (KeyGuid == nullptr && !gHaveKeyboardLayout) {
    return EFI_NOT_FOUND;
  }
  EFI_GUID Wanted = KeyGuid != nullptr ? *KeyGuid : gCurrentKeyboardLayout;
  const UINT8 *Found = nullptr;
  UINT16 FoundLength = 0;
  ForEachKeyboardLayout([&](const UINT8 *Layout, UINT16 Length) {
    if (std::memcmp(Layout + 2, &Wanted, sizeof(Wanted)) != 0) {
      return false;
    }
    Found = Layout;
    FoundLength = Length;
    return true;
  });
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (*KeyboardLayoutLength < FoundLength) {
    *KeyboardLayoutLength = FoundLength;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(KeyboardLayout, Found, FoundLength);
  *KeyboardLayoutLength = FoundLength;
  return EFI_SUCCESS;
}

// Makes the layout named by KeyGuid the current one.
EFI_STATUS EFIAPI DbSetKeyboardLayout(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                      CONST EFI_GUID *KeyGuid) {
  if (This == nullptr || KeyGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  bool Found = false;
  ForEachKeyboardLayout([&](const UINT8 *Layout, UINT16) {
    Found = std::memcmp(Layout + 2, KeyGuid, sizeof(EFI_GUID)) == 0;
    return Found;
  });
  if (!Found) {
    return EFI_NOT_FOUND;
  }
  gCurrentKeyboardLayout = *KeyGuid;
  gHaveKeyboardLayout = true;
  return EFI_SUCCESS;
}

// The driver handle a package list was registered with (null when none was
// given). EFI_NOT_FOUND for a handle that is not a live list.
EFI_STATUS EFIAPI DbGetPackageListHandle(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                         EFI_HII_HANDLE PackageListHandle,
                                         EFI_HANDLE *DriverHandle) {
  if (This == nullptr || DriverHandle == nullptr || PackageListHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = HiiFindList(PackageListHandle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  *DriverHandle = List->DriverHandle;
  return EFI_SUCCESS;
}

}  // namespace

EFI_HII_DATABASE_PROTOCOL gHostHiiDatabase = {
    DbNewPackageList,      DbRemovePackageList,       DbUpdatePackageList,
    DbListPackageLists,    DbExportPackageLists,      DbRegisterPackageNotify,
    DbUnregisterPackageNotify, DbFindKeyboardLayouts, DbGetKeyboardLayout,
    DbSetKeyboardLayout,   DbGetPackageListHandle,
};

HiiPackageList *HiiFindList(EFI_HII_HANDLE Handle) {
  if (Handle == nullptr) {
    return nullptr;
  }
  for (const auto &List : gLists) {
    if (List->Handle == Handle) {
      return List.get();
    }
  }
  return nullptr;
}

std::vector<EFI_HANDLE> HiiDriverHandles() {
  std::vector<EFI_HANDLE> Handles;
  for (const auto &List : gLists) {
    if (List->DriverHandle != nullptr &&
        std::find(Handles.begin(), Handles.end(), List->DriverHandle) == Handles.end()) {
      Handles.push_back(List->DriverHandle);
    }
  }
  return Handles;
}

EFI_STATUS HiiAppendPackage(HiiPackageList *List, std::shared_ptr<HiiPackage> Package) {
  std::shared_ptr<HiiPackageList> Shared = SharedList(List->Handle);
  if (Shared == nullptr) {
    return EFI_NOT_FOUND;
  }
  Shared->Packages.push_back(Package);
  SendNotify(EFI_HII_DATABASE_NOTIFY_NEW_PACK, Shared.get(), Package);
  return EFI_SUCCESS;
}

void HiiDatabaseReset() {
  gLists.clear();
  gNotifies.clear();
  gNextHandle = kFirstHandle;
  gHaveKeyboardLayout = false;
  gCurrentKeyboardLayout = EFI_GUID{};
}

UINTN HiiDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit) {
  if (Path == nullptr) {
    return 0;
  }
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN Offset = 0;
  while (Limit - Offset >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    UINT16 Length = ReadUnaligned16(Bytes + Offset + 2);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Length > Limit - Offset) {
      return 0;
    }
    if ((Bytes[Offset] & 0x7F) == END_DEVICE_PATH_TYPE &&
        Bytes[Offset + 1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return Offset + Length;
    }
    Offset += Length;
  }
  return 0;
}

EFI_DEVICE_PATH_PROTOCOL *HiiHandleDevicePath(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (Handle == nullptr || gBS == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(Handle, &gDevicePathGuid, &Interface))) {
    return nullptr;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(Interface);
}
