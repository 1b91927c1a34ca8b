// CorvaneHii.efi: the HII services the browser needs, for firmware whose own
// cannot hold form sets. It offers the shared HII database, HII string and
// configuration-routing services (host/hii_*.cpp), and device-path-from-text,
// Unicode collation and minimal HII image and font services where the
// firmware has none. A firmware service that is present but fails a probe
// (a list with forms and a string package with a skip block must register,
// read back, export and notify; a block must turn into a configuration
// string) is replaced with ReinstallProtocolInterface, and put back on unload.
#include "efi/efi.h"
#include "host/hii_internal.h"

namespace {

EFI_GUID gMarkerGuid = CORVANE_HII_DRIVER_GUID;

enum ServiceIndex { kDatabase, kString, kRouting, kImage, kFont, kFromText, kCollation, kCollation2 };

// One service and what became of it.
struct Service {
  EFI_GUID Guid;
  VOID *Ours;
  EFI_HANDLE ReplacedOn;  // the firmware's handle, when ours replaced its interface
  VOID *Theirs;           // the firmware's interface there
  BOOLEAN Installed;      // ours sits on gHandle
};

Service gServices[] = {
    {EFI_HII_DATABASE_PROTOCOL_GUID, &gHostHiiDatabase, nullptr, nullptr, FALSE},
    {EFI_HII_STRING_PROTOCOL_GUID, &gHostHiiString, nullptr, nullptr, FALSE},
    {EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, &gHostHiiConfigRouting, nullptr, nullptr, FALSE},
    {EFI_HII_IMAGE_PROTOCOL_GUID, &gHostHiiImage, nullptr, nullptr, FALSE},
    {EFI_HII_FONT_PROTOCOL_GUID, &gHostHiiFont, nullptr, nullptr, FALSE},
    {EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID, &gHostDevicePathFromText, nullptr, nullptr, FALSE},
    {EFI_UNICODE_COLLATION_PROTOCOL_GUID, &gHostUnicodeCollation, nullptr, nullptr, FALSE},
    {EFI_UNICODE_COLLATION_PROTOCOL2_GUID, &gHostUnicodeCollation2, nullptr, nullptr, FALSE},
};

EFI_HANDLE gHandle = nullptr;

EFI_STATUS EFIAPI ProbeNotify(UINT8, CONST EFI_GUID *, CONST EFI_HII_PACKAGE_HEADER *, EFI_HII_HANDLE,
                              EFI_HII_DATABASE_NOTIFY_TYPE) {
  return EFI_SUCCESS;
}

// A package list as the browser's drivers register them: an (empty) forms
// package, and an en-US string package whose second string follows a skip.
// Its GUID is this driver's own.
constexpr UINT32 kProbeStrings = 46 + 6 + 2 + 1 + 4 + 1;
constexpr UINT32 kProbeLength = 20 + 4 + kProbeStrings + 4;

VOID BuildProbe(UINT8 *List) {
  ZeroMem(List, kProbeLength);
  CopyMem(List, &gMarkerGuid, sizeof(EFI_GUID));
  WriteUnaligned32(List + 16, kProbeLength);
  UINT8 *At = List + 20;
  HiiSetPackageHeader(reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(At), 4, EFI_HII_PACKAGE_FORMS);
  At += 4;
  HiiSetPackageHeader(reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(At), kProbeStrings,
                      EFI_HII_PACKAGE_STRINGS);
  WriteUnaligned32(At + 4, 52);
  WriteUnaligned32(At + 8, 52);
  CopyMem(At + 46, "en-US", 6);
  UINT8 Blocks[] = {EFI_HII_SIBT_SKIP1, 1, EFI_HII_SIBT_STRING_UCS2, 'x', 0, 0, 0, EFI_HII_SIBT_END};
  CopyMem(At + 52, Blocks, sizeof(Blocks));
  At += kProbeStrings;
  HiiSetPackageHeader(reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(At), 4, EFI_HII_PACKAGE_END);
}

// Whether the firmware's database and string services hold what the browser
// needs. The probe list is removed again.
BOOLEAN DatabaseAble(EFI_HII_DATABASE_PROTOCOL *Db, EFI_HII_STRING_PROTOCOL *Str) {
  UINT8 List[kProbeLength];
  BuildProbe(List);
  EFI_HII_HANDLE Handle = nullptr;
  if (EFI_ERROR(Db->NewPackageList(Db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List),
                                   nullptr, &Handle))) {
    return FALSE;
  }
  BOOLEAN Able = TRUE;
  CHAR16 Text[4] = {};
  UINTN Size = sizeof(Text);
  if (Str == nullptr || EFI_ERROR(Str->GetString(Str, "en-US", Handle, 2, Text, &Size, nullptr)) ||
      Text[0] != u'x') {
    Able = FALSE;
  }
  UINTN ExportSize = 0;
  if (Db->ExportPackageLists(Db, Handle, &ExportSize, nullptr) != EFI_BUFFER_TOO_SMALL ||
      ExportSize < kProbeLength) {
    Able = FALSE;
  }
  EFI_HANDLE Notify = nullptr;
  if (EFI_ERROR(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_FORMS, nullptr, ProbeNotify,
                                          EFI_HII_DATABASE_NOTIFY_REMOVE_PACK, &Notify))) {
    Able = FALSE;
  } else {
    Db->UnregisterPackageNotify(Db, Notify);
  }
  Db->RemovePackageList(Db, Handle);
  return Able;
}

// Whether the firmware's configuration routing turns a block into a
// configuration string.
BOOLEAN RoutingAble(EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing) {
  CHAR16 Request[] = u"GUID=00000000000000000000000000000000&NAME=&PATH=7fff0400&OFFSET=0&WIDTH=1";
  UINT8 Block[1] = {0x5A};
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = nullptr;
  EFI_STATUS Status = Routing->BlockToConfig(Routing, Request, Block, 1, &Config, &Progress);
  BOOLEAN Able = !EFI_ERROR(Status) && Config != nullptr &&
                 StrStr(Config, u"&VALUE=5a") != nullptr;
  FreePool(Config);
  return Able;
}

VOID *Existing(UINTN Index) {
  VOID *Interface = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&gServices[Index].Guid, nullptr, &Interface)) ? nullptr
                                                                                     : Interface;
}

// Puts ours in place of the firmware's interface of one service.
EFI_STATUS Replace(UINTN Index, VOID *Theirs) {
  Service &One = gServices[Index];
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &One.Guid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE Handle = Handles[0];
  FreePool(Handles);
  Status = gBS->ReinstallProtocolInterface(Handle, &One.Guid, Theirs, One.Ours);
  if (!EFI_ERROR(Status)) {
    One.ReplacedOn = Handle;
    One.Theirs = Theirs;
  }
  return Status;
}

EFI_STATUS InstallOurs(UINTN Index) {
  Service &One = gServices[Index];
  EFI_STATUS Status =
      gBS->InstallProtocolInterface(&gHandle, &One.Guid, EFI_NATIVE_INTERFACE, One.Ours);
  if (!EFI_ERROR(Status)) {
    One.Installed = TRUE;
  }
  return Status;
}

// Takes every service of ours away, puts the firmware's back, and drops the
// database's contents.
VOID RemoveAll() {
  for (UINTN Index = FB_ARRAY_SIZE(gServices); Index > 0; Index--) {
    Service &One = gServices[Index - 1];
    if (One.ReplacedOn != nullptr) {
      gBS->ReinstallProtocolInterface(One.ReplacedOn, &One.Guid, One.Ours, One.Theirs);
    }
    if (One.Installed) {
      gBS->UninstallProtocolInterface(gHandle, &One.Guid, One.Ours);
    }
    One.ReplacedOn = nullptr;
    One.Theirs = nullptr;
    One.Installed = FALSE;
  }
  if (gHandle != nullptr) {
    gBS->UninstallProtocolInterface(gHandle, &gMarkerGuid, nullptr);
  }
  gHandle = nullptr;
  HiiDatabaseReset();
}

EFI_STATUS EFIAPI HiiUnload(EFI_HANDLE) {
  RemoveAll();
  return EFI_SUCCESS;
}

// Decides per service: keep the firmware's, replace it, or install ours.
EFI_STATUS Start() {
  EFI_STATUS Status =
      gBS->InstallProtocolInterface(&gHandle, &gMarkerGuid, EFI_NATIVE_INTERFACE, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Db = static_cast<EFI_HII_DATABASE_PROTOCOL *>(Existing(kDatabase));
  auto *Str = static_cast<EFI_HII_STRING_PROTOCOL *>(Existing(kString));
  // The string service reads the database's packages, so the two go
  // together: both theirs, or both ours.
  BOOLEAN KeepDatabase = Db != nullptr && DatabaseAble(Db, Str);
  for (UINTN Index = 0; Index < FB_ARRAY_SIZE(gServices) && !EFI_ERROR(Status); Index++) {
    VOID *Theirs = Existing(Index);
    BOOLEAN Keep = Theirs != nullptr;
    if (Index == kDatabase || Index == kString) {
      Keep = KeepDatabase && Theirs != nullptr;
    } else if (Index == kRouting && Theirs != nullptr) {
      Keep = RoutingAble(static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(Theirs));
    }
    if (Keep) {
      continue;
    }
    Status = Theirs != nullptr ? Replace(Index, Theirs) : InstallOurs(Index);
  }
  return Status;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI CorvaneHiiEntry(EFI_HANDLE ImageHandle,
                                             EFI_SYSTEM_TABLE *SystemTable) {
  SetPlatformTables(SystemTable);
  VOID *Running = nullptr;
  if (!EFI_ERROR(gBS->LocateProtocol(&gMarkerGuid, nullptr, &Running))) {
    return EFI_ALREADY_STARTED;
  }
  gHandle = nullptr;
  HiiSetAllocator(nullptr, nullptr);
  EFI_STATUS Status = Start();
  if (!EFI_ERROR(Status)) {
    Status = SetImageUnload(ImageHandle, HiiUnload);
  }
  if (EFI_ERROR(Status)) {
    RemoveAll();
  }
  return Status;
}
