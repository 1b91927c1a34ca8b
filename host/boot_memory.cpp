// Boot services for memory: the pool with its accounting, pages, memory
// operations, the CRC service, the monotonic count and the configuration table,
// and the services this firmware does not offer.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

#include "host/internal.h"
#include "platform/lib.h"

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_POOL_ASAN 1
#endif
#endif
#ifdef CORVANE_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define POOL_NO_ASAN __attribute__((no_sanitize("address")))
#else
#define POOL_NO_ASAN
#endif

namespace {

constexpr UINTN kPageSize = 4096;

// No block of the firmware's pool is larger: a size beyond it is a caller's
// miscalculation, answered with EFI_OUT_OF_RESOURCES rather than handed to
// the host allocator (which aborts on it under the sanitizers).
constexpr UINTN kMaxPoolBlock = (UINTN)1 << 30;

// Small blocks, the bulk of the pool's traffic, live in slabs: 64 KiB runs of
// one reserved address range, each run cut into equal slots of one size
// class. A slot is a 16-byte header (state and size) followed by
// the caller's bytes. Allocating and freeing are a pop and a push on the
// class's array of free slots (an array rather than a list threaded through
// the slots, so that taking a slot never waits for a read of the slot itself);
// FreePool recognises a block by arithmetic on the range before it reads a
// header, so a pointer that is not a live block is refused without touching
// anything but our own memory. Larger blocks come from the host allocator one
// by one and are few enough for a hash map.
constexpr UINTN kRunShift = 16;
constexpr UINTN kRunSize = (UINTN)1 << kRunShift;
constexpr UINTN kHeaderSize = 16;
constexpr UINTN kReserve = (UINTN)16 << 30;  // address space only; committed run by run
constexpr UINTN kCommitStep = (UINTN)4 << 20;
constexpr UINT32 kLive = 0x4C4F4F50;  // "POOL"
constexpr UINT32 kFreed = 0x45455246;

// Slot sizes, header included. Under AddressSanitizer every slot keeps at
// least 16 spare bytes past the caller's block, so that an overrun lands in
// poisoned memory before it can reach the next block.
constexpr UINTN kSlotSizes[] = {32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536,
                                2048, 3072, 4096, 6144, 8192, 12288, 16384, 32768};
constexpr UINTN kClassCount = sizeof kSlotSizes / sizeof kSlotSizes[0];
#ifdef CORVANE_POOL_ASAN
constexpr UINTN kSlack = 16;
#else
constexpr UINTN kSlack = 0;
#endif
constexpr UINTN kMaxSlabBlock = kSlotSizes[kClassCount - 1] - kHeaderSize - kSlack;

struct SlotHeader {
  UINT32 State;  // kLive or kFreed
  UINT32 Size;   // the caller's size
  UINT64 Reserved;
};
static_assert(sizeof(SlotHeader) == kHeaderSize, "a slot header is 16 bytes");

struct SizeClass {
#ifdef CORVANE_POOL_ASAN
  // Oldest freed slot first, so a block stays poisoned as long as it can and
  // a use after free is still caught.
  std::deque<SlotHeader *> Free;
  SlotHeader *TakeFree() {
    SlotHeader *Slot = Free.front();
    Free.pop_front();
    return Slot;
  }
#else
  std::vector<SlotHeader *> Free;
  SlotHeader *TakeFree() {
    SlotHeader *Slot = Free.back();
    Free.pop_back();
    return Slot;
  }
#endif
  UINT8 *Carve = nullptr;     // next unused slot of the class's newest run
  UINT8 *CarveEnd = nullptr;  // end of that run's slots
};

struct PoolState {
  UINT8 *Base = nullptr;      // the reserved range
  UINTN Committed = 0;        // bytes of it readable and writable
  UINTN RunsUsed = 0;
  std::vector<UINT8> RunClass;  // size class of each run handed out
  SizeClass Classes[kClassCount];
  UINT64 SlabBlocks = 0;
  std::unordered_map<void *, UINTN> Large;  // live block -> its size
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

UINTN ClassOf(UINTN Size) {
  UINTN Needed = Size + kHeaderSize + kSlack;
  UINTN Class = 0;
  while (kSlotSizes[Class] < Needed) {
    Class++;
  }
  return Class;
}

// Headers are the pool's own bytes: under AddressSanitizer they stay poisoned
// (a caller's underrun or overrun into one is reported), and only these
// accessors reach them.
POOL_NO_ASAN void WriteHeader(SlotHeader *Header, UINT32 State, UINT32 Size) {
  Header->State = State;
  Header->Size = Size;
}
POOL_NO_ASAN UINT32 HeaderState(const SlotHeader *Header) { return Header->State; }
POOL_NO_ASAN UINT32 HeaderSize(const SlotHeader *Header) { return Header->Size; }

void Poison(void *Address, UINTN Size) {
#ifdef CORVANE_POOL_ASAN
  ASAN_POISON_MEMORY_REGION(Address, Size);
#else
  (void)Address;
  (void)Size;
#endif
}

void Unpoison(void *Address, UINTN Size) {
#ifdef CORVANE_POOL_ASAN
  ASAN_UNPOISON_MEMORY_REGION(Address, Size);
#else
  (void)Address;
  (void)Size;
#endif
}

// Gives the class a fresh run to carve slots from; false when the reserved
// range is used up.
bool NewRun(UINTN Class) {
  PoolState &P = *gPool;
  UINTN End = (P.RunsUsed + 1) * kRunSize;
  if (End > kReserve) {
    return false;
  }
  if (End > P.Committed) {
    UINTN Step = End - P.Committed < kCommitStep ? kCommitStep : End - P.Committed;
    if (P.Committed + Step > kReserve) {
      Step = kReserve - P.Committed;
    }
    if (mprotect(P.Base + P.Committed, Step, PROT_READ | PROT_WRITE) != 0) {
      return false;
    }
    P.Committed += Step;
  }
  UINT8 *Run = P.Base + P.RunsUsed * kRunSize;
  P.RunClass.push_back(static_cast<UINT8>(Class));
  P.RunsUsed++;
  Poison(Run, kRunSize);
  P.Classes[Class].Carve = Run;
  P.Classes[Class].CarveEnd = Run + (kRunSize / kSlotSizes[Class]) * kSlotSizes[Class];
  return true;
}

void *SlabAllocate(UINTN Size) {
  UINTN Class = ClassOf(Size);
  SizeClass &C = gPool->Classes[Class];
  SlotHeader *Header;
  if (!C.Free.empty()) {
    Header = C.TakeFree();
  } else {
    if (C.Carve == C.CarveEnd && !NewRun(Class)) {
      return nullptr;
    }
    Header = reinterpret_cast<SlotHeader *>(C.Carve);
    C.Carve += kSlotSizes[Class];
  }
  WriteHeader(Header, kLive, static_cast<UINT32>(Size));
  UINT8 *Block = reinterpret_cast<UINT8 *>(Header) + kHeaderSize;
  Unpoison(Block, Size);
  gPool->SlabBlocks++;
  return Block;
}

// The header of the live slab block Buffer, or null when Buffer lies in the
// slab range but is not the start of a live block.
SlotHeader *SlabBlockOf(const UINT8 *Buffer) {
  PoolState &P = *gPool;
  UINTN Offset = static_cast<UINTN>(Buffer - P.Base);
  UINTN Run = Offset >> kRunShift;
  if (Run >= P.RunsUsed) {
    return nullptr;
  }
  UINTN Slot = kSlotSizes[P.RunClass[Run]];
  UINTN InRun = Offset & (kRunSize - 1);
  if (InRun % Slot != kHeaderSize || InRun / Slot >= kRunSize / Slot) {
    return nullptr;
  }
  SlotHeader *Header = reinterpret_cast<SlotHeader *>(const_cast<UINT8 *>(Buffer) - kHeaderSize);
  return HeaderState(Header) == kLive ? Header : nullptr;
}

bool InSlabRange(const void *Buffer) {
  const UINT8 *Byte = static_cast<const UINT8 *>(Buffer);
  return gPool->Base != nullptr && Byte >= gPool->Base && Byte < gPool->Base + gPool->RunsUsed * kRunSize;
}

void SlabFree(SlotHeader *Header) {
  UINTN Class = gPool->RunClass[static_cast<UINTN>(reinterpret_cast<UINT8 *>(Header) - gPool->Base) >> kRunShift];
  UINTN Size = HeaderSize(Header);
  gPool->Bytes -= Size;
  gPool->SlabBlocks--;
  Poison(reinterpret_cast<UINT8 *>(Header) + kHeaderSize, Size);
  WriteHeader(Header, kFreed, 0);
  gPool->Classes[Class].Free.push_back(Header);
}

}  // namespace

void HostPoolStart(void) {
  HostPoolStop();
  gPool = new PoolState();
  void *Range = mmap(nullptr, kReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // Without the range every block comes from the host allocator.
  gPool->Base = Range == MAP_FAILED ? nullptr : static_cast<UINT8 *>(Range);
}

void HostPoolStop(void) {
  if (gPool == nullptr) {
    return;
  }
  // Blocks still live belong to no one once the firmware is gone.
  for (auto &Block : gPool->Large) {
    std::free(Block.first);
  }
  for (auto &Run : gPool->Pages) {
    std::free(reinterpret_cast<void *>(Run.first));
  }
  if (gPool->Base != nullptr) {
    Unpoison(gPool->Base, gPool->RunsUsed * kRunSize);
    munmap(gPool->Base, kReserve);
  }
  delete gPool;
  gPool = nullptr;
}

extern "C" void HostPoolStats(UINT64 *Allocations, UINT64 *Bytes) {
  if (Allocations != nullptr) {
    *Allocations = gPool != nullptr ? gPool->SlabBlocks + gPool->Large.size() : 0;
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
  void *Block = nullptr;
  if (Size <= kMaxSlabBlock && gPool->Base != nullptr) {
    Block = SlabAllocate(Size);
  }
  if (Block == nullptr) {
    // A block of size 0 is still a distinct live block the caller frees.
    Block = std::malloc(Size != 0 ? Size : 1);
    if (Block == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    gPool->Large.emplace(Block, Size);
  }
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
  if (Buffer != nullptr && InSlabRange(Buffer)) {
    SlotHeader *Header = SlabBlockOf(static_cast<const UINT8 *>(Buffer));
    if (Header == nullptr) {
      gPool->BadFrees++;
      return EFI_INVALID_PARAMETER;
    }
    SlabFree(Header);
    return EFI_SUCCESS;
  }
  auto Found = gPool->Large.find(Buffer);
  if (Found == gPool->Large.end()) {
    gPool->BadFrees++;
    return EFI_INVALID_PARAMETER;
  }
  gPool->Bytes -= Found->second;
  gPool->Large.erase(Found);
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
