// Boot services for memory: the pool with its accounting, pages, memory
// operations, the CRC service, the monotonic count and the configuration table,
// and the services this firmware does not offer.
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "host/internal.h"
#include "platform/lib.h"

namespace {

constexpr UINTN kPageSize = 4096;

// No block of the firmware's pool is larger: a size beyond it is a caller's
// miscalculation, answered with EFI_OUT_OF_RESOURCES rather than handed to
// the host allocator (which aborts on it under the sanitizers).
constexpr UINTN kMaxPoolBlock = (UINTN)1 << 30;

struct PoolState {
  std::unordered_map<void *, UINTN> Blocks;  // live block -> its size
  UINT64 Bytes = 0;
  UINT64 BadFrees = 0;
  INT64 FailAfter = -1;
  std::unordered_map<UINT64, UINTN> Pages;  // page run address -> page count
  UINT64 MonotonicCount = 0;
  std::vector<EFI_CONFIGURATION_TABLE> ConfigTable;
};

PoolState *gPool = nullptr;

// Pool types a caller may ask for: the defined ones (bar persistent memory,
// which pool can't provide) and the OEM and OS ranges.
bool IsPoolType(EFI_MEMORY_TYPE Type) {
  UINT32 Value = static_cast<UINT32>(Type);
  if (Value >= 0x70000000U) {
    return true;
  }
  return Value < EfiMaxMemoryType && Value != EfiPersistentMemory;
}

}  // namespace

void HostPoolStart(void) {
  HostPoolStop();
  gPool = new PoolState();
}

void HostPoolStop(void) {
  if (gPool == nullptr) {
    return;
  }
  // Blocks still live belong to no one once the firmware is gone.
  for (auto &Block : gPool->Blocks) {
    std::free(Block.first);
  }
  for (auto &Run : gPool->Pages) {
    std::free(reinterpret_cast<void *>(Run.first));
  }
  delete gPool;
  gPool = nullptr;
}

extern "C" void HostPoolStats(UINT64 *Allocations, UINT64 *Bytes) {
  if (Allocations != nullptr) {
    *Allocations = gPool != nullptr ? gPool->Blocks.size() : 0;
  }
  if (Bytes != nullptr) {
    *Bytes = gPool != nullptr ? gPool->Bytes : 0;
  }
}

extern "C" void HostPoolFailAfter(INT64 Allocations) {
  if (gPool != nullptr) {
    gPool->FailAfter = Allocations < 0 ? -1 : Allocations;
  }
}

extern "C" UINT64 HostPoolBadFrees(void) { return gPool != nullptr ? gPool->BadFrees : 0; }

EFI_STATUS EFIAPI HostAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  if (Buffer == nullptr || !IsPoolType(PoolType)) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = nullptr;
  if (gPool == nullptr) {
    return EFI_NOT_READY;
  }
  if (Size > kMaxPoolBlock || gPool->FailAfter == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A block of size 0 is still a distinct live block the caller frees.
  void *Block = std::malloc(Size != 0 ? Size : 1);
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  gPool->Blocks.emplace(Block, Size);
  gPool->Bytes += Size;
  if (gPool->FailAfter > 0) {
    gPool->FailAfter--;
  }
  *Buffer = Block;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostFreePool(VOID *Buffer) {
  if (gPool == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Found = gPool->Blocks.find(Buffer);
  if (Found == gPool->Blocks.end()) {
    gPool->BadFrees++;
    return EFI_INVALID_PARAMETER;
  }
  gPool->Bytes -= Found->second;
  gPool->Blocks.erase(Found);
  std::free(Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostAllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                    UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory) {
  if (Memory == nullptr || Type >= MaxAllocateType || !IsPoolType(MemoryType)) {
    return EFI_INVALID_PARAMETER;
  }
  if (gPool == nullptr) {
    return EFI_NOT_READY;
  }
  // The host can't place memory at an address of the caller's choosing.
  if (Type == AllocateAddress) {
    return EFI_NOT_FOUND;
  }
  if (Pages == 0 || Pages > (UINT64)1 << 32) {
    return Pages == 0 ? EFI_INVALID_PARAMETER : EFI_OUT_OF_RESOURCES;
  }
  void *Run = std::aligned_alloc(kPageSize, Pages * kPageSize);
  if (Run == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT64 Address = reinterpret_cast<UINT64>(Run);
  if (Type == AllocateMaxAddress && Address + Pages * kPageSize - 1 > *Memory) {
    std::free(Run);
    return EFI_NOT_FOUND;
  }
  gPool->Pages.emplace(Address, Pages);
  *Memory = Address;
  HostSignalEventGroup(&gHostEventGroupMemoryMapChange);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostFreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  if (gPool == nullptr) {
    return EFI_NOT_FOUND;
  }
  auto Found = gPool->Pages.find(Memory);
  if (Found == gPool->Pages.end()) {
    return (Memory & (kPageSize - 1)) != 0 ? EFI_INVALID_PARAMETER : EFI_NOT_FOUND;
  }
  // Runs are freed whole, as they were allocated.
  if (Found->second != Pages) {
    return EFI_INVALID_PARAMETER;
  }
  std::free(reinterpret_cast<void *>(Memory));
  gPool->Pages.erase(Found);
  HostSignalEventGroup(&gHostEventGroupMemoryMapChange);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostGetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap,
                                   UINTN *MapKey, UINTN *DescriptorSize,
                                   UINT32 *DescriptorVersion) {
  (void)MemoryMapSize;
  (void)MemoryMap;
  (void)MapKey;
  (void)DescriptorSize;
  (void)DescriptorVersion;
  return EFI_UNSUPPORTED;
}

VOID EFIAPI HostCopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  if (Length != 0) {
    std::memmove(Destination, Source, Length);
  }
}

VOID EFIAPI HostSetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  if (Size != 0) {
    std::memset(Buffer, Value, Size);
  }
}

EFI_STATUS EFIAPI HostCalculateCrc32(VOID *Data, UINTN DataSize, UINT32 *Crc32) {
  if (Data == nullptr || DataSize == 0 || Crc32 == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc32 = HostCrc32(Data, DataSize);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostGetNextMonotonicCount(UINT64 *Count) {
  if (Count == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gPool == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  *Count = gPool->MonotonicCount++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostGetNextHighMonotonicCount(UINT32 *HighCount) {
  if (HighCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gPool == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  gPool->MonotonicCount = ((gPool->MonotonicCount >> 32) + 1) << 32;
  *HighCount = static_cast<UINT32>(gPool->MonotonicCount >> 32);
  return EFI_SUCCESS;
}

// The configuration table: the system table points at the vector's storage,
// refreshed after every change.
EFI_STATUS EFIAPI HostInstallConfigurationTable(EFI_GUID *Guid, VOID *Table) {
  if (Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SYSTEM_TABLE *St = HostSystemTable();
  if (gPool == nullptr || St == nullptr) {
    return EFI_NOT_READY;
  }
  std::vector<EFI_CONFIGURATION_TABLE> &Entries = gPool->ConfigTable;
  size_t Index = 0;
  while (Index < Entries.size() && !CompareGuid(&Entries[Index].VendorGuid, Guid)) {
    Index++;
  }
  if (Table == nullptr) {
    if (Index == Entries.size()) {
      return EFI_NOT_FOUND;
    }
    Entries.erase(Entries.begin() + static_cast<long>(Index));
  } else if (Index < Entries.size()) {
    Entries[Index].VendorTable = Table;
  } else {
    Entries.push_back(EFI_CONFIGURATION_TABLE{*Guid, Table});
  }
  St->NumberOfTableEntries = Entries.size();
  St->ConfigurationTable = Entries.empty() ? nullptr : Entries.data();
  HostRefreshSystemTableCrc();
  // Listeners of a table wait in the event group named by its GUID.
  HostSignalEventGroup(Guid);
  return EFI_SUCCESS;
}

void HostConfigTableStop(void) {
  if (gPool != nullptr) {
    gPool->ConfigTable.clear();
  }
}

// Image, driver-model, watchdog and exit services have no use on the host.

EFI_STATUS EFIAPI HostLoadImage(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *, VOID *, UINTN,
                                EFI_HANDLE *) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI HostStartImage(EFI_HANDLE, UINTN *, CHAR16 **) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI HostExit(EFI_HANDLE, EFI_STATUS, UINTN, CHAR16 *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI HostUnloadImage(EFI_HANDLE) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI HostExitBootServices(EFI_HANDLE, UINTN) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI HostSetWatchdogTimer(UINTN, UINT64, UINTN, CHAR16 *) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI HostConnectController(EFI_HANDLE, EFI_HANDLE *, EFI_DEVICE_PATH_PROTOCOL *,
                                        BOOLEAN) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI HostDisconnectController(EFI_HANDLE, EFI_HANDLE, EFI_HANDLE) {
  return EFI_UNSUPPORTED;
}
