// The HII database: package lists by handle, their export, and the package
// notifications.
#include "host/hii_internal.h"

HiiArray<HiiPackageList *> gHiiLists;

namespace {

EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

// One RegisterPackageNotify registration; its address is the notify handle.
struct HiiNotifyEntry {
  UINT64 Serial;  // never given out twice: a snapshot finds its entry by it
  UINT8 PackageType;
  bool HasGuid;
  EFI_GUID Guid;
  EFI_HII_DATABASE_NOTIFY Function;
  EFI_HII_DATABASE_NOTIFY_TYPE NotifyType;
};

constexpr EFI_HII_DATABASE_NOTIFY_TYPE kKnownNotifyTypes =
    EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK |
    EFI_HII_DATABASE_NOTIFY_EXPORT_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK;

HiiArray<HiiNotifyEntry *> gNotifies;
UINT64 gNextSerial = 1;
EFI_GUID gCurrentKeyboardLayout{};

// Package-list handles are numbers never given out twice in a run, so that a
// handle kept after its list was removed can't name a later list. They are
// not addresses and nothing dereferences them.
constexpr UINTN kFirstHandle = 0x4849490000000000ULL;
constexpr UINTN kHandleStep = 0x10;
UINTN gNextHandle = kFirstHandle;
bool gHaveKeyboardLayout = false;

void ReleaseList(HiiPackageList *List) {
  if (List == nullptr || --List->References != 0) {
    return;
  }
  for (UINTN Index = 0; Index < List->Packages.Count; Index++) {
    HiiReleasePackage(List->Packages[Index]);
  }
  List->Packages.Free();
  HiiFree(List);
}

void ReleasePackages(HiiArray<HiiPackage *> *Packages) {
  for (UINTN Index = 0; Index < Packages->Count; Index++) {
    HiiReleasePackage((*Packages)[Index]);
  }
  Packages->Free();
}

// A counted copy of a list's package pointers, for walks whose callees may
// change the list.
bool SnapshotPackages(const HiiPackageList &List, HiiArray<HiiPackage *> *Out) {
  if (!Out->Append(List.Packages.Data, List.Packages.Count)) {
    return false;
  }
  for (UINTN Index = 0; Index < Out->Count; Index++) {
    (*Out)[Index]->References++;
  }
  return true;
}

const EFI_GUID *PackageGuidOf(const HiiPackage &Package) {
  if (Package.Type() != EFI_HII_PACKAGE_TYPE_GUID) {
    return nullptr;
  }
  return reinterpret_cast<const EFI_GUID *>(Package.Bytes + 4);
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
    CopyMem(&Guid, Package.Bytes + 4, sizeof(Guid));
    return CompareGuid(&Guid, &Entry.Guid);
  }
  return true;
}

HiiNotifyEntry *LiveNotify(UINT64 Serial) {
  for (UINTN Index = 0; Index < gNotifies.Count; Index++) {
    if (gNotifies[Index]->Serial == Serial) {
      return gNotifies[Index];
    }
  }
  return nullptr;
}

// Calls every listener of Type for one package. The registrations are taken
// as they stand now; one unregistered by an earlier callee is skipped.
void SendNotify(EFI_HII_DATABASE_NOTIFY_TYPE Type, HiiPackageList *List, HiiPackage *Package) {
  HiiLocal<UINT64> Snapshot;
  for (UINTN Index = 0; Index < gNotifies.Count; Index++) {
    if (NotifyMatches(*gNotifies[Index], *Package, Type)) {
      Snapshot.Push(gNotifies[Index]->Serial);
    }
  }
  if (Snapshot.Count == 0) {
    return;
  }
  List->References++;
  Package->References++;
  for (UINTN Index = 0; Index < Snapshot.Count; Index++) {
    HiiNotifyEntry *Entry = LiveNotify(Snapshot[Index]);
    if (Entry != nullptr) {
      Entry->Function(Package->Type(), PackageGuidOf(*Package), Package->Header(), List->Handle,
                      Type);
    }
  }
  HiiReleasePackage(Package);
  ReleaseList(List);
}

// Sends Type for every package of a snapshot.
void SendNotifyAll(EFI_HII_DATABASE_NOTIFY_TYPE Type, HiiPackageList *List,
                   HiiArray<HiiPackage *> *Packages) {
  for (UINTN Index = 0; Index < Packages->Count; Index++) {
    SendNotify(Type, List, (*Packages)[Index]);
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
// On failure Out is left empty.
EFI_STATUS ReadPackageList(const EFI_HII_PACKAGE_LIST_HEADER *Header,
                           HiiArray<HiiPackage *> *Out) {
  const UINT8 *Base = reinterpret_cast<const UINT8 *>(Header);
  UINT32 Total = ReadUnaligned32(Base + 16);
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (Total < sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Offset = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (true) {
    if (Total - Offset < sizeof(EFI_HII_PACKAGE_HEADER)) {
      break;  // no END package within the list
    }
    const auto *Package = reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Base + Offset);
    UINT32 Length = HiiPackageLength(Package);
    if (Length < sizeof(EFI_HII_PACKAGE_HEADER) || Length > Total - Offset) {
      break;
    }
    if (HiiPackageType(Package) == EFI_HII_PACKAGE_END) {
      return EFI_SUCCESS;
    }
    if (!PackageBodyValid(Base + Offset, Length)) {
      break;
    }
    HiiPackage *Copy = HiiNewPackage(Base + Offset, Length);
    if (Copy == nullptr || !Out->Push(Copy)) {
      HiiReleasePackage(Copy);
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    Offset += Length;
  }
  ReleasePackages(Out);
  return Status;
}

// The device-path package for a driver handle that carries a device path.
HiiPackage *DevicePathPackageFor(EFI_HANDLE DriverHandle) {
  EFI_DEVICE_PATH_PROTOCOL *Path = HiiHandleDevicePath(DriverHandle);
  if (Path == nullptr) {
    return nullptr;
  }
  UINTN Size = HiiDevicePathSize(Path, EFI_HII_PACKAGE_MAX_LENGTH - 4);
  if (Size == 0) {
    return nullptr;
  }
  HiiLocal<UINT8> Bytes;
  if (!Bytes.Resize(4 + Size)) {
    return nullptr;
  }
  HiiSetPackageHeader(reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(Bytes.Data),
                      static_cast<UINT32>(4 + Size), EFI_HII_PACKAGE_DEVICE_PATH);
  CopyMem(Bytes.Data + 4, Path, Size);
  return HiiNewPackage(Bytes.Data, static_cast<UINT32>(Bytes.Count));
}

bool ListHasType(const HiiPackageList &List, UINT8 Type, const EFI_GUID *Guid) {
  for (UINTN Index = 0; Index < List.Packages.Count; Index++) {
    const HiiPackage *Package = List.Packages[Index];
    if (Package->Type() != Type) {
      continue;
    }
    if (Type != EFI_HII_PACKAGE_TYPE_GUID) {
      return true;
    }
    EFI_GUID PackageGuid;
    CopyMem(&PackageGuid, Package->Bytes + 4, sizeof(PackageGuid));
    if (CompareGuid(&PackageGuid, Guid)) {
      return true;
    }
  }
  return false;
}

UINTN ExportSize(const HiiPackageList &List) {
  UINTN Size = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER);
  for (UINTN Index = 0; Index < List.Packages.Count; Index++) {
    Size += List.Packages[Index]->Length;
  }
  return Size;
}

UINT8 *ExportOne(const HiiPackageList &List, UINT8 *To) {
  CopyMem(To, &List.Guid, sizeof(EFI_GUID));
  WriteUnaligned32(To + 16, static_cast<UINT32>(ExportSize(List)));
  To += sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  for (UINTN Index = 0; Index < List.Packages.Count; Index++) {
    CopyMem(To, List.Packages[Index]->Bytes, List.Packages[Index]->Length);
    To += List.Packages[Index]->Length;
  }
  HiiSetPackageHeader(reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(To), 4, EFI_HII_PACKAGE_END);
  return To + 4;
}

// Walks the keyboard layouts of every keyboard-layout package, stopping at
// the first layout that does not fit its package. Visit returns true to stop.
template <typename F>
void ForEachKeyboardLayout(F Visit) {
  for (UINTN ListIndex = 0; ListIndex < gHiiLists.Count; ListIndex++) {
    HiiPackageList *List = gHiiLists[ListIndex];
    for (UINTN PackageIndex = 0; PackageIndex < List->Packages.Count; PackageIndex++) {
      const HiiPackage *Package = List->Packages[PackageIndex];
      if (Package->Type() != EFI_HII_PACKAGE_KEYBOARD_LAYOUT || Package->Length < 6) {
        continue;
      }
      const UINT8 *Bytes = Package->Bytes;
      UINTN Length = Package->Length;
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

UINTN ListPosition(const HiiPackageList *List) {
  for (UINTN Index = 0; Index < gHiiLists.Count; Index++) {
    if (gHiiLists[Index] == List) {
      return Index;
    }
  }
  return gHiiLists.Count;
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
  EFI_GUID Guid;
  CopyMem(&Guid, PackageList, sizeof(EFI_GUID));
  for (UINTN Index = 0; Index < gHiiLists.Count; Index++) {
    if (DriverHandle != nullptr && gHiiLists[Index]->DriverHandle == DriverHandle &&
        CompareGuid(&gHiiLists[Index]->Guid, &Guid)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  auto *List = static_cast<HiiPackageList *>(HiiAllocateZero(sizeof(HiiPackageList)));
  if (List == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  List->References = 1;
  List->Guid = Guid;
  List->DriverHandle = DriverHandle;
  EFI_STATUS Status = ReadPackageList(PackageList, &List->Packages);
  if (!EFI_ERROR(Status) && DriverHandle != nullptr &&
      !ListHasType(*List, EFI_HII_PACKAGE_DEVICE_PATH, nullptr)) {
    HiiPackage *PathPackage = DevicePathPackageFor(DriverHandle);
    if (PathPackage != nullptr && !List->Packages.Push(PathPackage)) {
      HiiReleasePackage(PathPackage);
      Status = EFI_OUT_OF_RESOURCES;
    }
  }
  HiiLocal<HiiPackage *> Packages;
  if (!EFI_ERROR(Status) && (!gHiiLists.Reserve(gHiiLists.Count + 1) ||
                             !SnapshotPackages(*List, &Packages))) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(Status)) {
    ReleasePackages(&Packages);
    ReleaseList(List);
    return Status;
  }
  List->Handle = reinterpret_cast<EFI_HII_HANDLE>(gNextHandle);
  gNextHandle += kHandleStep;
  gHiiLists.Push(List);
  *Handle = List->Handle;
  List->References++;  // a listener may remove the list
  SendNotifyAll(EFI_HII_DATABASE_NOTIFY_NEW_PACK, List, &Packages);
  ReleasePackages(&Packages);
  ReleaseList(List);
  return EFI_SUCCESS;
}

// Removes a package list, telling the REMOVE listeners of each package
// first. EFI_NOT_FOUND for a handle that is not a live list.
EFI_STATUS EFIAPI DbRemovePackageList(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                      EFI_HII_HANDLE Handle) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = HiiFindList(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  HiiLocal<HiiPackage *> Packages;
  if (!SnapshotPackages(*List, &Packages)) {
    return EFI_OUT_OF_RESOURCES;
  }
  List->References++;
  SendNotifyAll(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, List, &Packages);
  ReleasePackages(&Packages);
  UINTN Where = ListPosition(List);
  if (Where < gHiiLists.Count) {
    gHiiLists.Remove(Where);
    ReleaseList(List);  // the database's reference
  }
  ReleaseList(List);
  return EFI_SUCCESS;
}

bool SameKind(const HiiPackage &Old, const HiiPackage &New) {
  if (Old.Type() != New.Type()) {
    return false;
  }
  if (Old.Type() != EFI_HII_PACKAGE_TYPE_GUID) {
    return true;
  }
  return CompareMem(Old.Bytes + 4, New.Bytes + 4, sizeof(EFI_GUID)) == 0;
}

UINTN PackagePosition(const HiiPackageList &List, const HiiPackage *Package) {
  for (UINTN Index = 0; Index < List.Packages.Count; Index++) {
    if (List.Packages[Index] == Package) {
      return Index;
    }
  }
  return List.Packages.Count;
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
  HiiPackageList *List = HiiFindList(Handle);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  HiiLocal<HiiPackage *> Incoming;
  EFI_STATUS Status = ReadPackageList(PackageList, &Incoming);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  HiiLocal<HiiPackage *> Old;
  if (!SnapshotPackages(*List, &Old) ||
      !List->Packages.Reserve(List->Packages.Count + Incoming.Count)) {
    ReleasePackages(&Old);
    ReleasePackages(&Incoming);
    return EFI_OUT_OF_RESOURCES;
  }
  List->References++;
  for (UINTN Index = 0; Index < Old.Count; Index++) {
    HiiPackage *Package = Old[Index];
    bool Replaced = false;
    for (UINTN New = 0; New < Incoming.Count && !Replaced; New++) {
      Replaced = SameKind(*Package, *Incoming[New]);
    }
    if (!Replaced) {
      continue;
    }
    SendNotify(EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, List, Package);
    UINTN Where = PackagePosition(*List, Package);
    if (Where < List->Packages.Count) {
      List->Packages.Remove(Where);
      HiiReleasePackage(Package);
    }
  }
  for (UINTN Index = 0; Index < Incoming.Count; Index++) {
    // Room was reserved above, but a callee may have added packages since.
    if (!List->Packages.Push(Incoming[Index])) {
      HiiReleasePackage(Incoming[Index]);
      continue;
    }
    SendNotify(EFI_HII_DATABASE_NOTIFY_ADD_PACK, List, Incoming[Index]);
  }
  Incoming.Free();
  ReleasePackages(&Old);
  ReleaseList(List);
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
  UINTN Found = 0;
  for (UINTN Index = 0; Index < gHiiLists.Count; Index++) {
    if (PackageType == EFI_HII_PACKAGE_TYPE_ALL ||
        ListHasType(*gHiiLists[Index], PackageType, PackageGuid)) {
      Found++;
    }
  }
  if (Found == 0) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Found * sizeof(EFI_HII_HANDLE);
  if (*HandleBufferLength < Needed) {
    *HandleBufferLength = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN At = 0;
  for (UINTN Index = 0; Index < gHiiLists.Count; Index++) {
    if (PackageType == EFI_HII_PACKAGE_TYPE_ALL ||
        ListHasType(*gHiiLists[Index], PackageType, PackageGuid)) {
      Handle[At++] = gHiiLists[Index]->Handle;
    }
  }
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
  HiiLocal<HiiPackageList *> Lists;
  if (Handle != nullptr) {
    HiiPackageList *List = HiiFindList(Handle);
    if (List == nullptr) {
      return EFI_NOT_FOUND;
    }
    Lists.Push(List);
  } else {
    Lists.Append(gHiiLists.Data, gHiiLists.Count);
  }
  if (!Lists.Ok()) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Needed = 0;
  for (UINTN Index = 0; Index < Lists.Count; Index++) {
    Needed += ExportSize(*Lists[Index]);
  }
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  UINT8 *To = reinterpret_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Lists.Count; Index++) {
    To = ExportOne(*Lists[Index], To);
  }
  *BufferSize = Needed;
  for (UINTN Index = 0; Index < Lists.Count; Index++) {
    Lists[Index]->References++;
  }
  for (UINTN Index = 0; Index < Lists.Count; Index++) {
    HiiLocal<HiiPackage *> Packages;
    if (SnapshotPackages(*Lists[Index], &Packages)) {
      SendNotifyAll(EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, Lists[Index], &Packages);
    }
    ReleasePackages(&Packages);
    ReleaseList(Lists[Index]);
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
  auto *Entry = static_cast<HiiNotifyEntry *>(HiiAllocateZero(sizeof(HiiNotifyEntry)));
  if (Entry == nullptr || !gNotifies.Push(Entry)) {
    HiiFree(Entry);
    return EFI_OUT_OF_RESOURCES;
  }
  Entry->Serial = gNextSerial++;
  Entry->PackageType = PackageType;
  Entry->HasGuid = PackageGuid != nullptr;
  if (PackageGuid != nullptr) {
    Entry->Guid = *PackageGuid;
  }
  Entry->Function = PackageNotifyFn;
  Entry->NotifyType = NotifyType;
  *NotifyHandle = static_cast<EFI_HANDLE>(Entry);
  return EFI_SUCCESS;
}

// Drops a registration; EFI_NOT_FOUND when the handle is not one.
EFI_STATUS EFIAPI DbUnregisterPackageNotify(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                            EFI_HANDLE NotificationHandle) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (UINTN Index = 0; Index < gNotifies.Count; Index++) {
    if (static_cast<EFI_HANDLE>(gNotifies[Index]) == NotificationHandle) {
      HiiFree(gNotifies[Index]);
      gNotifies.Remove(Index);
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
  HiiLocal<EFI_GUID> Guids;
  ForEachKeyboardLayout([&](const UINT8 *Layout, UINT16) {
    EFI_GUID Guid;
    CopyMem(&Guid, Layout + 2, sizeof(Guid));
    Guids.Push(Guid);
    return false;
  });
  if (!Guids.Ok()) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Guids.Count == 0) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = Guids.Count * sizeof(EFI_GUID);
  if (Needed > 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (*KeyGuidBufferLength < Needed) {
    *KeyGuidBufferLength = static_cast<UINT16>(Needed);
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem(KeyGuidBuffer, Guids.Data, Needed);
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
    if (CompareMem(Layout + 2, &Wanted, sizeof(Wanted)) != 0) {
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
  CopyMem(KeyboardLayout, Found, FoundLength);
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
    Found = CompareMem(Layout + 2, KeyGuid, sizeof(EFI_GUID)) == 0;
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

HiiPackage *HiiNewPackage(const UINT8 *Bytes, UINT32 Length) {
  auto *Package = static_cast<HiiPackage *>(HiiAllocateZero(sizeof(HiiPackage)));
  UINT8 *Copy = static_cast<UINT8 *>(HiiAllocateCopy(Length, Bytes));
  if (Package == nullptr || Copy == nullptr) {
    HiiFree(Package);
    HiiFree(Copy);
    return nullptr;
  }
  Package->References = 1;
  HiiStringIndex *Strings = nullptr;
  if (!HiiBuildIndex(Copy, Length, &Strings)) {
    HiiFree(Copy);
    HiiFree(Package);
    return nullptr;
  }
  HiiSetPackageBytes(Package, Copy, Length, Strings);
  return Package;
}

bool HiiBuildIndex(const UINT8 *Bytes, UINT32, HiiStringIndex **Strings) {
  *Strings = nullptr;
  if (Bytes[3] != EFI_HII_PACKAGE_STRINGS) {
    return true;
  }
  auto *Index = static_cast<HiiStringIndex *>(HiiAllocateZero(sizeof(HiiStringIndex)));
  if (Index == nullptr) {
    return false;
  }
  Index->Language = reinterpret_cast<const CHAR8 *>(Bytes + EFI_HII_STRING_PACKAGE_FIXED_SIZE);
  Index->StringInfoOffset = ReadUnaligned32(Bytes + 8);
  Index->NextId = 1;
  *Strings = Index;
  return true;
}

bool HiiWalkStringsFurther(const HiiPackage &Package, UINT32 Until) {
  return HiiWalkStringPackage(Package.Bytes, Package.Length, Package.Strings, Until);
}

void HiiSetPackageBytes(HiiPackage *Package, UINT8 *Bytes, UINT32 Length,
                        HiiStringIndex *Strings) {
  HiiFree(Package->Bytes);
  HiiFreeStringIndex(Package->Strings);
  HiiFree(Package->Strings);
  Package->Bytes = Bytes;
  Package->Length = Length;
  Package->Strings = Strings;
}

void HiiReleasePackage(HiiPackage *Package) {
  if (Package == nullptr || --Package->References != 0) {
    return;
  }
  HiiFree(Package->Bytes);
  HiiFreeStringIndex(Package->Strings);
  HiiFree(Package->Strings);
  HiiFree(Package);
}

bool HiiDriverHandles(HiiArray<EFI_HANDLE> *Handles) {
  for (UINTN Index = 0; Index < gHiiLists.Count; Index++) {
    EFI_HANDLE Driver = gHiiLists[Index]->DriverHandle;
    bool Seen = Driver == nullptr;
    for (UINTN Other = 0; Other < Handles->Count && !Seen; Other++) {
      Seen = (*Handles)[Other] == Driver;
    }
    if (!Seen) {
      Handles->Push(Driver);
    }
  }
  return Handles->Ok();
}

EFI_STATUS HiiAppendPackage(HiiPackageList *List, HiiPackage *Package) {
  if (ListPosition(List) == gHiiLists.Count) {
    HiiReleasePackage(Package);
    return EFI_NOT_FOUND;
  }
  if (!List->Packages.Push(Package)) {
    HiiReleasePackage(Package);
    return EFI_OUT_OF_RESOURCES;
  }
  SendNotify(EFI_HII_DATABASE_NOTIFY_NEW_PACK, List, Package);
  return EFI_SUCCESS;
}

void HiiDatabaseReset() {
  for (UINTN Index = 0; Index < gHiiLists.Count; Index++) {
    ReleaseList(gHiiLists[Index]);
  }
  gHiiLists.Free();
  for (UINTN Index = 0; Index < gNotifies.Count; Index++) {
    HiiFree(gNotifies[Index]);
  }
  gNotifies.Free();
  gNextHandle = kFirstHandle;
  gNextSerial = 1;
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
