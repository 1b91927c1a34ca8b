// Boot services for memory: the pool with its accounting, pages, memory
// operations, the CRC service, the monotonic count and the configuration table,
// and the services this firmware does not offer.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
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
#endif

namespace {

constexpr UINTN kPageSize = 4096;

// No block of the firmware's pool is larger: a size beyond it is a caller's
// miscalculation, answered with EFI_OUT_OF_RESOURCES rather than handed to
// the host allocator (which aborts on it under the sanitizers).
constexpr UINTN kMaxPoolBlock = (UINTN)1 << 30;

// The pool works as a firmware pool does: it takes memory from the host in
// large steps and keeps what is freed for the next allocation, so a program
// that builds and releases form sets over and over pays for its pages once.
//
// Small blocks, the bulk of the traffic, live in slabs: 64 KiB runs of one
// reserved address range, each run cut into equal slots of one size class.
// The state of each slot (free, live) and the caller's size are kept beside
// the run, not in front of the block, so a slot is exactly its class.
// A class hands out the free slot of lowest address, of its lowest run with
// one: a form set released and built again then takes its records in the
// same dense, ascending order as the first time, where reuse in freeing
// order would scatter them over the whole pool after a few rounds (and make
// every record of a large form set a cache miss that no prefetch hides).
// FreePool recognises a block by arithmetic on the range and the run's slot
// bits, so null, stack, interior, wild and double frees are refused without
// touching memory that is not the pool's.
//
// Larger blocks are page-rounded extents of a second reserved range, placed
// best fit with freed neighbours merged, so that freeing and allocating the
// same large tables again neither returns pages to the host nor faults them
// in anew. Under AddressSanitizer they come from the host allocator instead,
// whose redzones and quarantine watch them better than we could.
constexpr UINTN kRunShift = 16;
constexpr UINTN kRunSize = (UINTN)1 << kRunShift;
constexpr UINTN kReserve = (UINTN)16 << 30;       // address space only; committed run by run
constexpr UINTN kLargeReserve = (UINTN)64 << 30;  // likewise, for large extents
constexpr UINTN kCommitStep = (UINTN)4 << 20;

// Under AddressSanitizer every slot keeps 16 poisoned bytes before and after
// the caller's block, so that an underrun or overrun lands in poisoned memory
// before it can reach the next block.
#ifdef CORVANE_POOL_ASAN
constexpr UINTN kLead = 16;
constexpr UINTN kSlack = 16;
#else
constexpr UINTN kLead = 0;
constexpr UINTN kSlack = 0;
#endif

// Slot sizes: 16-byte steps up to 128, then four steps per doubling. Every
// size is a multiple of 16, so every block is 16-byte aligned.
constexpr UINT32 kSlotSizes[] = {16,    32,    48,    64,    80,    96,    112,   128,   160,  192,
                                 224,   256,   320,   384,   448,   512,   640,   768,   896,  1024,
                                 1280,  1536,  1792,  2048,  2560,  3072,  3584,  4096,  5120, 6144,
                                 7168,  8192,  10240, 12288, 16384, 21840, 32768};
constexpr UINTN kClassCount = sizeof kSlotSizes / sizeof kSlotSizes[0];
constexpr UINTN kMaxSlabBlock = kSlotSizes[kClassCount - 1] - kLead - kSlack;
constexpr UINTN kMaxSlots = kRunSize / kSlotSizes[0];
constexpr UINTN kSlotWords = kMaxSlots / 64;
static_assert(kSlotSizes[kClassCount - 1] <= 0xFFFF, "a slab block's size fits 16 bits");

// The class of each slot size up to 1024 bytes, by 16-byte step.
constexpr UINTN kTableLimit = 1024;
struct ClassTable {
  UINT8 Of[kTableLimit / 16 + 1] = {};
  constexpr ClassTable() {
    UINTN Class = 0;
    for (UINTN Step = 0; Step <= kTableLimit / 16; Step++) {
      while (kSlotSizes[Class] < Step * 16) {
        Class++;
      }
      Of[Step] = static_cast<UINT8>(Class);
    }
  }
};
constexpr ClassTable kClassTable;

struct Run {
  UINT32 Slot = 0;        // slot size
  UINT32 Slots = 0;       // slots in the run
  UINT32 Avail = 0;       // slots that can be handed out
  UINT32 Position = 0;    // index among its class's runs
  UINT32 FirstWord = 0;   // no free slot lies in a word below it
  UINT8 Class = 0;
  UINT64 FreeBits[kSlotWords] = {};  // 1: the slot can be handed out
  UINT64 LiveBits[kSlotWords] = {};  // 1: the slot is a caller's live block
  std::unique_ptr<UINT16[]> Sizes;   // caller's size of each live slot
};

struct SizeClass {
  std::vector<UINT32> Runs;      // the class's runs, in address order
  std::vector<UINT64> Partial;   // 1 per run (by position) that has a free slot
  UINTN Lowest = 0;              // no run below this position has a free slot
#ifdef CORVANE_POOL_ASAN
  // Freed slots wait here, poisoned, and the oldest is reused first, so a
  // use after free is reported for as long as possible.
  std::deque<UINT8 *> Quarantine;
#endif
};

struct LargeArea {
  UINT8 *Base = nullptr;  // the reserved range
  UINTN Committed = 0;    // bytes of it readable and writable
  UINTN Top = 0;          // everything from here up is unused
  std::map<UINTN, UINTN> FreeAt;                 // free extent offset -> length
  std::set<std::pair<UINTN, UINTN>> FreeBySize;  // (length, offset) of the same extents
};

struct PoolState {
  UINT8 *Base = nullptr;      // the reserved range
  UINTN Committed = 0;        // bytes of it readable and writable
  std::vector<Run> Runs;
  SizeClass Classes[kClassCount];
  UINT64 SlabBlocks = 0;
  LargeArea Area;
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
  UINTN Needed = Size + kLead + kSlack;
  if (Needed <= kTableLimit) {
    return kClassTable.Of[(Needed + 15) / 16];
  }
  UINTN Class = kClassTable.Of[kTableLimit / 16];
  while (kSlotSizes[Class] < Needed) {
    Class++;
  }
  return Class;
}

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

// Makes the first End bytes of a reserved range usable, in steps of at least
// kCommitStep; false when the range is used up or the host refuses.
bool CommitUpTo(UINT8 *Base, UINTN Reserve, UINTN *Committed, UINTN End) {
  if (End > Reserve) {
    return false;
  }
  if (End <= *Committed) {
    return true;
  }
  UINTN Step = End - *Committed < kCommitStep ? kCommitStep : End - *Committed;
  Step = (Step + kCommitStep - 1) / kCommitStep * kCommitStep;
  if (*Committed + Step > Reserve) {
    Step = Reserve - *Committed;
  }
  if (mprotect(Base + *Committed, Step, PROT_READ | PROT_WRITE) != 0) {
    return false;
  }
  *Committed += Step;
  return true;
}

bool TestBit(const UINT64 *Bits, UINTN Index) { return ((Bits[Index / 64] >> (Index % 64)) & 1) != 0; }
void SetBit(UINT64 *Bits, UINTN Index) { Bits[Index / 64] |= (UINT64)1 << (Index % 64); }
void ClearBit(UINT64 *Bits, UINTN Index) { Bits[Index / 64] &= ~((UINT64)1 << (Index % 64)); }
void MarkPartial(SizeClass &C, UINTN Position, bool On) {
  if (On) {
    SetBit(C.Partial.data(), Position);
  } else {
    ClearBit(C.Partial.data(), Position);
  }
}

// Gives the class a fresh run; false when the reserved range is used up.
// The paths that call into the C++ library are ms_abi functions of their
// own, kept out of line: the EFIAPI entries below then call nothing of the
// host's ABI on their common path and need not save and restore the ten
// vector registers that ms_abi keeps and the host's ABI does not.
#define POOL_SLOW_PATH __attribute__((noinline)) EFIAPI

POOL_SLOW_PATH bool NewRun(UINTN Class) {
  PoolState &P = *gPool;
  UINTN Index = P.Runs.size();
  if (!CommitUpTo(P.Base, kReserve, &P.Committed, (Index + 1) * kRunSize)) {
    return false;
  }
  SizeClass &C = P.Classes[Class];
  Run R;
  R.Slot = kSlotSizes[Class];
  R.Slots = static_cast<UINT32>(kRunSize / R.Slot);
  R.Avail = R.Slots;
  R.Position = static_cast<UINT32>(C.Runs.size());
  R.Class = static_cast<UINT8>(Class);
  for (UINTN Slot = 0; Slot < R.Slots; Slot++) {
    SetBit(R.FreeBits, Slot);
  }
  R.Sizes.reset(new UINT16[R.Slots]);
  P.Runs.push_back(std::move(R));
  C.Runs.push_back(static_cast<UINT32>(Index));
  if (C.Partial.size() * 64 < C.Runs.size()) {
    C.Partial.push_back(0);
  }
  MarkPartial(C, C.Runs.size() - 1, true);
  Poison(P.Base + Index * kRunSize, kRunSize);
  return true;
}

// The next position at or after From whose run has a free slot, or the
// number of runs when none has.
UINTN NextPartial(const SizeClass &C, UINTN From) {
  for (UINTN Word = From / 64; Word < C.Partial.size(); Word++) {
    UINT64 Bits = C.Partial[Word];
    if (Word == From / 64) {
      Bits &= ~(UINT64)0 << (From % 64);
    }
    if (Bits != 0) {
      return Word * 64 + static_cast<UINTN>(__builtin_ctzll(Bits));
    }
  }
  return C.Runs.size();
}

UINT8 *SlotAddress(UINTN RunIndex, UINTN Slot) {
  return gPool->Base + RunIndex * kRunSize + Slot * gPool->Runs[RunIndex].Slot;
}

// Marks Slot of the run live with the caller's Size and gives the block.
UINT8 *GiveSlot(UINTN RunIndex, UINTN Slot, UINTN Size) {
  Run &R = gPool->Runs[RunIndex];
  SetBit(R.LiveBits, Slot);
  R.Sizes[Slot] = static_cast<UINT16>(Size);
  UINT8 *Block = SlotAddress(RunIndex, Slot) + kLead;
  Unpoison(Block, Size);
  gPool->SlabBlocks++;
  return Block;
}

void *SlabAllocate(UINTN Size) {
  UINTN Class = ClassOf(Size);
  SizeClass &C = gPool->Classes[Class];
#ifdef CORVANE_POOL_ASAN
  if (!C.Quarantine.empty()) {
    UINT8 *Slot = C.Quarantine.front();
    C.Quarantine.pop_front();
    UINTN Offset = static_cast<UINTN>(Slot - gPool->Base);
    UINTN RunIndex = Offset >> kRunShift;
    return GiveSlot(RunIndex, (Offset & (kRunSize - 1)) / gPool->Runs[RunIndex].Slot, Size);
  }
#endif
  if (C.Lowest >= C.Runs.size()) {
    if (!NewRun(Class)) {
      return nullptr;
    }
    C.Lowest = C.Runs.size() - 1;
  }
  UINTN RunIndex = C.Runs[C.Lowest];
  Run &R = gPool->Runs[RunIndex];
  UINTN Word = R.FirstWord;
  while (R.FreeBits[Word] == 0) {
    Word++;
  }
  UINTN Slot = Word * 64 + static_cast<UINTN>(__builtin_ctzll(R.FreeBits[Word]));
  R.FreeBits[Word] &= R.FreeBits[Word] - 1;
  R.FirstWord = static_cast<UINT32>(Word);
  if (--R.Avail == 0) {
    MarkPartial(C, C.Lowest, false);
    C.Lowest = NextPartial(C, C.Lowest + 1);
  }
  return GiveSlot(RunIndex, Slot, Size);
}

// The run and slot of the live slab block Buffer; false when Buffer lies in
// the slab range but is not the start of a live block.
bool SlabBlockOf(const UINT8 *Buffer, UINTN *RunIndex, UINTN *Slot) {
  PoolState &P = *gPool;
  UINTN Offset = static_cast<UINTN>(Buffer - P.Base);
  *RunIndex = Offset >> kRunShift;
  if (*RunIndex >= P.Runs.size()) {
    return false;
  }
  const Run &R = P.Runs[*RunIndex];
  UINTN InRun = Offset & (kRunSize - 1);
  if (InRun < kLead || (InRun - kLead) % R.Slot != 0) {
    return false;
  }
  *Slot = (InRun - kLead) / R.Slot;
  return *Slot < R.Slots && TestBit(R.LiveBits, *Slot);
}

bool InSlabRange(const void *Buffer) {
  const UINT8 *Byte = static_cast<const UINT8 *>(Buffer);
  return gPool->Base != nullptr && Byte >= gPool->Base && Byte < gPool->Base + gPool->Runs.size() * kRunSize;
}

void SlabFree(UINTN RunIndex, UINTN Slot) {
  PoolState &P = *gPool;
  Run &R = P.Runs[RunIndex];
  UINTN Size = R.Sizes[Slot];
  P.Bytes -= Size;
  P.SlabBlocks--;
  ClearBit(R.LiveBits, Slot);
  Poison(SlotAddress(RunIndex, Slot) + kLead, Size);
  SizeClass &C = P.Classes[R.Class];
#ifdef CORVANE_POOL_ASAN
  C.Quarantine.push_back(SlotAddress(RunIndex, Slot));
#else
  SetBit(R.FreeBits, Slot);
  if (Slot / 64 < R.FirstWord) {
    R.FirstWord = static_cast<UINT32>(Slot / 64);
  }
  if (R.Avail++ == 0) {
    MarkPartial(C, R.Position, true);
  }
  if (R.Position < C.Lowest) {
    C.Lowest = R.Position;
  }
#endif
}

// Large extents: a block takes whole pages from the start of its extent.
UINTN ExtentLength(UINTN Size) { return Size == 0 ? kPageSize : (Size + kPageSize - 1) / kPageSize * kPageSize; }

void ForgetFreeExtent(LargeArea &A, std::map<UINTN, UINTN>::iterator Extent) {
  A.FreeBySize.erase({Extent->second, Extent->first});
  A.FreeAt.erase(Extent);
}

void AddFreeExtent(LargeArea &A, UINTN Offset, UINTN Length) {
  A.FreeAt[Offset] = Length;
  A.FreeBySize.insert({Length, Offset});
}

void *LargeAllocate(UINTN Size) {
  LargeArea &A = gPool->Area;
  if (A.Base == nullptr) {
    return nullptr;
  }
  UINTN Length = ExtentLength(Size);
  UINTN Offset;
  auto Fit = A.FreeBySize.lower_bound({Length, 0});
  if (Fit != A.FreeBySize.end()) {
    Offset = Fit->second;
    UINTN Spare = Fit->first - Length;
    ForgetFreeExtent(A, A.FreeAt.find(Offset));
    if (Spare != 0) {
      AddFreeExtent(A, Offset + Length, Spare);
    }
  } else {
    if (!CommitUpTo(A.Base, kLargeReserve, &A.Committed, A.Top + Length)) {
      return nullptr;
    }
    Offset = A.Top;
    A.Top += Length;
  }
  return A.Base + Offset;
}

bool InLargeArea(const void *Buffer) {
  const UINT8 *Byte = static_cast<const UINT8 *>(Buffer);
  const LargeArea &A = gPool->Area;
  return A.Base != nullptr && Byte >= A.Base && Byte < A.Base + A.Top;
}

// Returns the extent of a live large block to the area, merged with free
// neighbours; an extent that reaches the top lowers the top instead.
void LargeFree(void *Block, UINTN Size) {
  LargeArea &A = gPool->Area;
  UINTN Offset = static_cast<UINTN>(static_cast<UINT8 *>(Block) - A.Base);
  UINTN Length = ExtentLength(Size);
  auto Next = A.FreeAt.lower_bound(Offset);
  if (Next != A.FreeAt.end() && Next->first == Offset + Length) {
    Length += Next->second;
    ForgetFreeExtent(A, Next);
  }
  Next = A.FreeAt.lower_bound(Offset);
  if (Next != A.FreeAt.begin()) {
    auto Previous = std::prev(Next);
    if (Previous->first + Previous->second == Offset) {
      Offset = Previous->first;
      Length += Previous->second;
      ForgetFreeExtent(A, Previous);
    }
  }
  if (Offset + Length == A.Top) {
    A.Top = Offset;
  } else {
    AddFreeExtent(A, Offset, Length);
  }
}

}  // namespace

namespace {

// The reserved ranges of a stopped firmware, kept with their pages for the
// next firmware of the process (a process that starts firmware after firmware,
// as the tests and the benchmarks do, then faults its pool in once, as it
// would with the host allocator's heap).
struct RetainedRange {
  UINT8 *Base;
  UINTN Committed;
};
RetainedRange gRetainedSlabs;
RetainedRange gRetainedLarge;

// A retained range, or a new reservation of Size bytes; null without one.
UINT8 *TakeRange(RetainedRange *Retained, UINTN Size, bool HugePages, UINTN *Committed) {
  *Committed = 0;
  if (Retained->Base != nullptr) {
    UINT8 *Base = Retained->Base;
    *Committed = Retained->Committed;
    *Retained = RetainedRange{};
    // Whatever a stale pointer of the last firmware still reaches is poisoned.
    Poison(Base, *Committed);
    return Base;
  }
  void *Range = mmap(nullptr, Size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (Range == MAP_FAILED) {
    return nullptr;
  }
  // Large blocks are mostly tables and package-list copies written whole at
  // once: in 2 MiB pages a fresh process faults them in far less often. Not
  // the slabs: there a huge page would hold mostly untouched runs and raise
  // a small program's peak memory. Only advice: without it, 4 KiB pages.
  if (HugePages) {
    madvise(Range, Size, MADV_HUGEPAGE);
  }
  return static_cast<UINT8 *>(Range);
}

void KeepRange(RetainedRange *Retained, UINT8 *Base, UINTN Committed) {
  if (Base == nullptr) {
    return;
  }
  Poison(Base, Committed);
  *Retained = RetainedRange{Base, Committed};
}

void DropRange(RetainedRange *Retained, UINTN Size) {
  if (Retained->Base != nullptr) {
    Unpoison(Retained->Base, Retained->Committed);
    munmap(Retained->Base, Size);
  }
  *Retained = RetainedRange{};
}

}  // namespace

void HostPoolStart(void) {
  HostPoolStop();
  gPool = new PoolState();
  // Without a range its blocks come from the host allocator.
  gPool->Base = TakeRange(&gRetainedSlabs, kReserve, false, &gPool->Committed);
#ifndef CORVANE_POOL_ASAN
  gPool->Area.Base = TakeRange(&gRetainedLarge, kLargeReserve, true, &gPool->Area.Committed);
#endif
}

void HostPoolStop(void) {
  if (gPool == nullptr) {
    return;
  }
  // Blocks still live belong to no one once the firmware is gone.
  for (auto &Block : gPool->Large) {
    if (!InLargeArea(Block.first)) {
      std::free(Block.first);
    }
  }
  for (auto &Run : gPool->Pages) {
    std::free(reinterpret_cast<void *>(Run.first));
  }
  KeepRange(&gRetainedSlabs, gPool->Base, gPool->Committed);
  KeepRange(&gRetainedLarge, gPool->Area.Base, gPool->Area.Committed);
  delete gPool;
  gPool = nullptr;
}

extern "C" void HostPoolDropRetained(void) {
  if (gPool == nullptr) {
    DropRange(&gRetainedSlabs, kReserve);
    DropRange(&gRetainedLarge, kLargeReserve);
  }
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

namespace {

// A large block, or one the slabs could not give: from the large range, or
// from the host allocator without one.
POOL_SLOW_PATH void *AllocateLarge(UINTN Size) {
  void *Block = LargeAllocate(Size);
  if (Block == nullptr) {
    // A block of size 0 is still a distinct live block the caller frees.
    Block = std::malloc(Size != 0 ? Size : 1);
    if (Block == nullptr) {
      return nullptr;
    }
  }
  gPool->Large.emplace(Block, Size);
  return Block;
}

// Frees a block outside the slabs; FALSE when it is not a live pool block.
POOL_SLOW_PATH bool FreeLarge(VOID *Buffer) {
  auto Found = gPool->Large.find(Buffer);
  if (Found == gPool->Large.end()) {
    return false;
  }
  gPool->Bytes -= Found->second;
  if (InLargeArea(Buffer)) {
    LargeFree(Buffer, Found->second);
  } else {
    std::free(Buffer);
  }
  gPool->Large.erase(Found);
  return true;
}

}  // namespace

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
    Block = AllocateLarge(Size);
    if (Block == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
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
    UINTN RunIndex = 0;
    UINTN Slot = 0;
    if (!SlabBlockOf(static_cast<const UINT8 *>(Buffer), &RunIndex, &Slot)) {
      gPool->BadFrees++;
      return EFI_INVALID_PARAMETER;
    }
    SlabFree(RunIndex, Slot);
    return EFI_SUCCESS;
  }
  if (!FreeLarge(Buffer)) {
    gPool->BadFrees++;
    return EFI_INVALID_PARAMETER;
  }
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

// Most fills and copies are of a record or a short text. Those are done
// here in a few overlapping word moves: a call into the C library from this
// ms_abi entry has to save and restore ten vector registers around it, which
// costs more than the work itself for a block that small.
namespace {

constexpr UINTN kSmallMove = 64;
constexpr UINTN kSmallFill = 256;

inline UINT64 Get8(const UINT8 *At) {
  UINT64 Value;
  __builtin_memcpy(&Value, At, 8);
  return Value;
}
inline void Put8(UINT8 *At, UINT64 Value) { __builtin_memcpy(At, &Value, 8); }
inline UINT32 Get4(const UINT8 *At) {
  UINT32 Value;
  __builtin_memcpy(&Value, At, 4);
  return Value;
}
inline void Put4(UINT8 *At, UINT32 Value) { __builtin_memcpy(At, &Value, 4); }

// Every byte is read before any is written, so the blocks may overlap.
inline void SmallMove(UINT8 *To, const UINT8 *From, UINTN Length) {
  if (Length >= 32) {
    UINT64 A = Get8(From), B = Get8(From + 8), C = Get8(From + 16), D = Get8(From + 24);
    UINT64 E = Get8(From + Length - 32), F = Get8(From + Length - 24), G = Get8(From + Length - 16),
           H = Get8(From + Length - 8);
    Put8(To, A), Put8(To + 8, B), Put8(To + 16, C), Put8(To + 24, D);
    Put8(To + Length - 32, E), Put8(To + Length - 24, F), Put8(To + Length - 16, G), Put8(To + Length - 8, H);
  } else if (Length >= 16) {
    UINT64 A = Get8(From), B = Get8(From + 8), C = Get8(From + Length - 16), D = Get8(From + Length - 8);
    Put8(To, A), Put8(To + 8, B), Put8(To + Length - 16, C), Put8(To + Length - 8, D);
  } else if (Length >= 8) {
    UINT64 A = Get8(From), B = Get8(From + Length - 8);
    Put8(To, A), Put8(To + Length - 8, B);
  } else if (Length >= 4) {
    UINT32 A = Get4(From), B = Get4(From + Length - 4);
    Put4(To, A), Put4(To + Length - 4, B);
  } else if (Length != 0) {
    UINT8 A = From[0], B = From[Length / 2], C = From[Length - 1];
    To[0] = A, To[Length / 2] = B, To[Length - 1] = C;
  }
}

inline void SmallFill(UINT8 *To, UINTN Size, UINT8 Value) {
  UINT64 Word = Value * 0x0101010101010101ULL;
  if (Size >= 8) {
    for (UINTN At = 0; At + 8 < Size; At += 8) {
      Put8(To + At, Word);
    }
    Put8(To + Size - 8, Word);
  } else if (Size >= 4) {
    Put4(To, (UINT32)Word), Put4(To + Size - 4, (UINT32)Word);
  } else if (Size != 0) {
    To[0] = Value, To[Size / 2] = Value, To[Size - 1] = Value;
  }
}

// The library calls sit in ms_abi functions of their own, so only a large
// move pays for the register saves and the entries below pay nothing.
__attribute__((noinline)) VOID EFIAPI LargeMove(VOID *Destination, const VOID *Source, UINTN Length) {
  std::memmove(Destination, Source, Length);
}
__attribute__((noinline)) VOID EFIAPI LargeFill(VOID *Buffer, UINTN Size, UINT8 Value) {
  std::memset(Buffer, Value, Size);
}

}  // namespace

VOID EFIAPI HostCopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  if (Length <= kSmallMove) {
    SmallMove(static_cast<UINT8 *>(Destination), static_cast<const UINT8 *>(Source), Length);
  } else {
    LargeMove(Destination, Source, Length);
  }
}

VOID EFIAPI HostSetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  if (Size <= kSmallFill) {
    SmallFill(static_cast<UINT8 *>(Buffer), Size, Value);
  } else {
    LargeFill(Buffer, Size, Value);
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
