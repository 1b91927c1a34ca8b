// The hosted firmware's start and stop, and its three service tables.
#include <cstring>

#include "host/internal.h"
#include "platform/lib.h"

namespace {

// The tables live here for the whole process; a start refills them.
EFI_SYSTEM_TABLE gSystemTable;
EFI_BOOT_SERVICES gBootServices;
EFI_RUNTIME_SERVICES gRuntimeServices;
CHAR16 gFirmwareVendor[] = u"Corvane Host";
// True from just before the HII start until a stop or a failed start. It decides whether
// HostSystemTable hands out the table and whether a stop has work to do.
bool gRunning = false;

constexpr UINT32 kFirmwareRevision = 0x00010000;

// Header must be the first member of a table of Size bytes, since the checksum runs over the whole
// table from there. Call it after the last field is set; a later change to the table makes the CRC
// stale.
void SealHeader(EFI_TABLE_HEADER *Header, UINT64 Signature, UINT32 Size) {
  Header->Signature = Signature;
  Header->Revision = EFI_2_70_SYSTEM_TABLE_REVISION;
  Header->HeaderSize = Size;
  Header->Reserved = 0;
  // The CRC field lies within the bytes being summed, so it has to be zero during the calculation.
  Header->CRC32 = 0;
  Header->CRC32 = HostCrc32(Header, Size);
}

void FillBootServices(EFI_BOOT_SERVICES *Bs) {
  // Clears leftovers of an earlier run, and any padding, so that the checksum covers only known
  // bytes.
  std::memset(Bs, 0, sizeof(*Bs));
  Bs->RaiseTPL = HostRaiseTpl;
  Bs->RestoreTPL = HostRestoreTpl;
  Bs->AllocatePages = HostAllocatePages;
  Bs->FreePages = HostFreePages;
  Bs->GetMemoryMap = HostGetMemoryMap;
  Bs->AllocatePool = HostAllocatePool;
  Bs->FreePool = HostFreePool;
  Bs->CreateEvent = HostCreateEvent;
  Bs->SetTimer = HostSetTimer;
  Bs->WaitForEvent = HostWaitForEvent;
  Bs->SignalEvent = HostSignalEvent;
  Bs->CloseEvent = HostCloseEvent;
  Bs->CheckEvent = HostCheckEvent;
  Bs->InstallProtocolInterface = HostInstallProtocolInterface;
  Bs->ReinstallProtocolInterface = HostReinstallProtocolInterface;
  Bs->UninstallProtocolInterface = HostUninstallProtocolInterface;
  Bs->HandleProtocol = HostHandleProtocol;
  Bs->Reserved = nullptr;
  Bs->RegisterProtocolNotify = HostRegisterProtocolNotify;
  Bs->LocateHandle = HostLocateHandle;
  Bs->LocateDevicePath = HostLocateDevicePath;
  Bs->InstallConfigurationTable = HostInstallConfigurationTable;
  Bs->LoadImage = HostLoadImage;
  Bs->StartImage = HostStartImage;
  Bs->Exit = HostExit;
  Bs->UnloadImage = HostUnloadImage;
  Bs->ExitBootServices = HostExitBootServices;
  Bs->GetNextMonotonicCount = HostGetNextMonotonicCount;
  Bs->Stall = HostStall;
  Bs->SetWatchdogTimer = HostSetWatchdogTimer;
  Bs->ConnectController = HostConnectController;
  Bs->DisconnectController = HostDisconnectController;
  Bs->OpenProtocol = HostOpenProtocol;
  Bs->CloseProtocol = HostCloseProtocol;
  Bs->OpenProtocolInformation = HostOpenProtocolInformation;
  Bs->ProtocolsPerHandle = HostProtocolsPerHandle;
  Bs->LocateHandleBuffer = HostLocateHandleBuffer;
  Bs->LocateProtocol = HostLocateProtocol;
  Bs->InstallMultipleProtocolInterfaces = HostInstallMultipleProtocolInterfaces;
  Bs->UninstallMultipleProtocolInterfaces = HostUninstallMultipleProtocolInterfaces;
  Bs->CalculateCrc32 = HostCalculateCrc32;
  Bs->CopyMem = HostCopyMem;
  Bs->SetMem = HostSetMem;
  Bs->CreateEventEx = HostCreateEventEx;
  // Has to stay last: a service assigned below this line would not be covered by the checksum.
  SealHeader(&Bs->Hdr, EFI_BOOT_SERVICES_SIGNATURE, sizeof(*Bs));
}

void FillRuntimeServices(EFI_RUNTIME_SERVICES *Rt) {
  std::memset(Rt, 0, sizeof(*Rt));
  Rt->GetTime = HostGetTime;
  Rt->SetTime = HostSetTime;
  Rt->GetWakeupTime = HostGetWakeupTime;
  Rt->SetWakeupTime = HostSetWakeupTime;
  Rt->SetVirtualAddressMap = HostSetVirtualAddressMap;
  Rt->ConvertPointer = HostConvertPointer;
  Rt->GetVariable = HostGetVariable;
  Rt->GetNextVariableName = HostGetNextVariableName;
  Rt->SetVariable = HostSetVariable;
  Rt->GetNextHighMonotonicCount = HostGetNextHighMonotonicCount;
  Rt->ResetSystem = HostResetSystem;
  Rt->UpdateCapsule = HostUpdateCapsule;
  Rt->QueryCapsuleCapabilities = HostQueryCapsuleCapabilities;
  Rt->QueryVariableInfo = HostQueryVariableInfo;
  SealHeader(&Rt->Hdr, EFI_RUNTIME_SERVICES_SIGNATURE, sizeof(*Rt));
}

// Tears down in the reverse order of the start; the pool goes last so that
// every other module can still free its blocks.
void TearDown() {
  HostConfigTableStop();
  HostProtocolsStop();
  HostEventsStop();
  HostVariablesStop();
  HostRuntimeStop();
  HostClockStop();
  HostPoolStop();
  // The modules above stop while the tables are still filled and registered. Clearing comes
  // afterwards, so a system table pointer kept from this run then finds null service pointers.
  std::memset(&gSystemTable, 0, sizeof(gSystemTable));
  SetPlatformTables(nullptr);
}

}  // namespace

// The common reflected CRC-32, one table lookup per byte. The register starts as all ones and is
// inverted at the end, so zero bytes of input give 0, and the ASCII digits "123456789" give
// 0xCBF43926.
UINT32 HostCrc32(const void *Data, UINTN Size) {
  static UINT32 Table[256];
  static bool Ready = false;
  if (!Ready) {
    for (UINT32 Index = 0; Index < 256; Index++) {
      UINT32 Value = Index;
      for (int Bit = 0; Bit < 8; Bit++) {
        // Shifts out one low bit per round and folds in the polynomial when that bit was 1. After
        // eight rounds the entry holds the effect of a whole byte; entry 1 becomes 0x77073096.
        Value = (Value & 1) != 0 ? 0xEDB88320U ^ (Value >> 1) : Value >> 1;
      }
      Table[Index] = Value;
    }
    Ready = true;
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  UINT32 Crc = 0xFFFFFFFFU;
  for (UINTN Index = 0; Index < Size; Index++) {
    Crc = Table[(Crc ^ Bytes[Index]) & 0xFF] ^ (Crc >> 8);
  }
  return Crc ^ 0xFFFFFFFFU;
}

EFI_SYSTEM_TABLE *HostSystemTable(void) { return gRunning ? &gSystemTable : nullptr; }

// Needed after any change to a field of the system table. It recomputes only the checksum, again
// with the field zeroed first, and leaves the rest of the header alone.
void HostRefreshSystemTableCrc(void) {
  gSystemTable.Hdr.CRC32 = 0;
  gSystemTable.Hdr.CRC32 = HostCrc32(&gSystemTable, sizeof(gSystemTable));
}

extern "C" EFI_SYSTEM_TABLE *HostFirmwareStart(void) {
  // Starting while running is a restart: the old run is torn down first. The returned address
  // stays the same, as the table is static.
  if (gRunning) {
    HostFirmwareStop();
  }
  // The pool comes first because the other modules keep blocks in it. A module added here needs
  // its stop at the mirrored place in TearDown.
  HostPoolStart();
  HostClockStart();
  HostRuntimeStart();
  HostVariablesStart();
  HostEventsStart();
  HostProtocolsStart();

  FillBootServices(&gBootServices);
  FillRuntimeServices(&gRuntimeServices);
  std::memset(&gSystemTable, 0, sizeof(gSystemTable));
  gSystemTable.FirmwareVendor = gFirmwareVendor;
  gSystemTable.FirmwareRevision = kFirmwareRevision;
  gSystemTable.RuntimeServices = &gRuntimeServices;
  gSystemTable.BootServices = &gBootServices;
  gSystemTable.NumberOfTableEntries = 0;
  gSystemTable.ConfigurationTable = nullptr;
  // The service tables are filled and sealed before this point; the system table holds only their
  // addresses, so its checksum does not cover their contents.
  SealHeader(&gSystemTable.Hdr, EFI_SYSTEM_TABLE_SIGNATURE, sizeof(gSystemTable));
  // Set before the HII start, so that HostSystemTable and the platform library already have the
  // table while HII comes up.
  gRunning = true;
  SetPlatformTables(&gSystemTable);

  // A failed HII start is undone by TearDown directly; HostFirmwareStop would also call
  // HostHiiStop.
  if (EFI_ERROR(HostHiiStart(&gSystemTable))) {
    gRunning = false;
    TearDown();
    return nullptr;
  }
  return &gSystemTable;
}

extern "C" void HostFirmwareStop(void) {
  // Makes a stop before any start, or a second stop in a row, do nothing.
  if (!gRunning) {
    return;
  }
  // HII goes first, while every service it may use still works. The flag falls before TearDown, so
  // HostSystemTable returns null while the modules are being stopped.
  HostHiiStop();
  gRunning = false;
  TearDown();
}
