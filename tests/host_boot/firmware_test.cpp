// The system table, the pool and its accounting, pages, CRC and counters.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host_boot/fixture.h"

namespace {

// Checks the host firmware's boot and runtime services by calling them through the system table
// and comparing the results with the host-side counters for live blocks, refused frees, resets and
// time. Many tests free what they allocate and end by expecting no live blocks, so a lost or
// doubly counted block shows up there. The tests of address reuse are built only without
// AddressSanitizer and the test of its reports only with it, because the pool reuses blocks in a
// different order there. Most tests run on the firmware of the fixture; the last one starts and
// stops it itself.
TEST_F(HostTest, SystemTableIsSealedAndPublished) {
  struct Table {
    EFI_TABLE_HEADER *Header;
    UINT64 Signature;
    UINTN Size;
  } Tables[] = {
      {&St->Hdr, EFI_SYSTEM_TABLE_SIGNATURE, sizeof(*St)},
      {&Bs->Hdr, EFI_BOOT_SERVICES_SIGNATURE, sizeof(*Bs)},
      {&Rt->Hdr, EFI_RUNTIME_SERVICES_SIGNATURE, sizeof(*Rt)},
  };
  for (const Table &T : Tables) {
    EXPECT_EQ(T.Header->Signature, T.Signature);
    EXPECT_EQ(T.Header->HeaderSize, T.Size);
    EXPECT_EQ(T.Header->Revision, (UINT32)EFI_2_70_SYSTEM_TABLE_REVISION);
    UINT32 Stored = T.Header->CRC32;
    // The checksum is defined with its own field as zero, so the field is cleared for the
    // calculation and then put back, as these are the live tables.
    T.Header->CRC32 = 0;
    UINT32 Crc = 0;
    ASSERT_EQ(Bs->CalculateCrc32(T.Header, T.Size, &Crc), EFI_SUCCESS);
    T.Header->CRC32 = Stored;
    EXPECT_EQ(Crc, Stored);
  }
  EXPECT_EQ(StrCmp(St->FirmwareVendor, u"Corvane Host"), 0);
  EXPECT_EQ(gST, St);
  EXPECT_EQ(gBS, Bs);
  EXPECT_EQ(gRT, Rt);
  // Every boot service is present, supported or not.
  void **Members = reinterpret_cast<void **>(reinterpret_cast<UINT8 *>(Bs) + sizeof(EFI_TABLE_HEADER));
  // Everything after the header is read as an array of pointers; Reserved is the one entry allowed
  // to be null.
  for (UINTN Index = 0; Index < (sizeof(*Bs) - sizeof(EFI_TABLE_HEADER)) / sizeof(void *); Index++) {
    if (&Members[Index] != reinterpret_cast<void **>(&Bs->Reserved)) {
      EXPECT_NE(Members[Index], nullptr) << "boot service " << Index;
    }
  }
}

TEST_F(HostTest, PoolCountsLiveBlocksAndBytes) {
  void *Zero1 = nullptr;
  void *Zero2 = nullptr;
  void *Small = nullptr;
  void *Large = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 0, &Zero1), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 0, &Zero2), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 10, &Small), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePool(EfiRuntimeServicesData, 1000, &Large), EFI_SUCCESS);
  // A request for zero bytes still yields a real block with its own address.
  EXPECT_TRUE(Zero1 != nullptr && Zero2 != nullptr && Zero1 != Zero2);
  UINT64 Blocks = 0;
  UINT64 Bytes = 0;
  HostPoolStats(&Blocks, &Bytes);
  EXPECT_EQ(Blocks, 4u);
  // 0 + 0 + 10 + 1000: the bytes asked for are counted, not what the pool rounds them up to.
  EXPECT_EQ(Bytes, 1010u);
  EXPECT_EQ(Bs->FreePool(Large), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePool(Zero1), EFI_SUCCESS);
  HostPoolStats(&Blocks, &Bytes);
  EXPECT_EQ(Blocks, 2u);
  // Zero2 and Small are left, two blocks with 10 bytes between them.
  EXPECT_EQ(Bytes, 10u);
  EXPECT_EQ(Bs->FreePool(Small), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePool(Zero2), EFI_SUCCESS);
  EXPECT_EQ(LiveBlocks(), 0u);
}

TEST_F(HostTest, FreeingWhatIsNotALiveBlockIsRefusedAndCounted) {
  void *Block = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 16, &Block), EFI_SUCCESS);
  int OnStack = 0;
  // Null, a stack address, the inside of a live block and an address where no block lies. Each
  // must be refused without a crash, and null counts as a bad free too.
  void *NotBlocks[] = {nullptr, &OnStack, static_cast<UINT8 *>(Block) + 1,
                       reinterpret_cast<void *>(0x10)};
  for (void *Pointer : NotBlocks) {
    EXPECT_EQ(Bs->FreePool(Pointer), EFI_INVALID_PARAMETER);
  }
  EXPECT_EQ(HostPoolBadFrees(), 4u);
  // The refused free of the address one byte into the block has not released it.
  EXPECT_EQ(LiveBlocks(), 1u);
  EXPECT_EQ(Bs->FreePool(Block), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePool(Block), EFI_INVALID_PARAMETER);  // twice
  EXPECT_EQ(HostPoolBadFrees(), 5u);
}

// Blocks of every size the pool serves, small and large, keep their bytes
// apart, are counted exactly, and are refused once freed.
TEST_F(HostTest, BlocksOfEverySizeKeepTheirBytesAndAreCounted) {
  const UINTN Sizes[] = {0, 1, 15, 16, 17, 100, 1000, 4080, 4096, 16368, 32736, 32752, 40000, 1 << 20};
  std::vector<void *> Blocks;
  UINT64 Total = 0;
  // Two rounds put at least two blocks of each size in the pool at the same time.
  for (int Round = 0; Round < 2; Round++) {
    for (UINTN Size : Sizes) {
      void *Block = nullptr;
      ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, Size, &Block), EFI_SUCCESS);
      // The fill is the block's index plus one. With 14 sizes and two rounds it runs from 1 to 28,
      // so it fits a byte and differs for every block.
      Bs->SetMem(Block, Size, static_cast<UINT8>(Blocks.size() + 1));
      Blocks.push_back(Block);
      Total += Size;
    }
  }
  UINT64 Count = 0;
  UINT64 Bytes = 0;
  HostPoolStats(&Count, &Bytes);
  EXPECT_EQ(Count, Blocks.size());
  EXPECT_EQ(Bytes, Total);
  for (size_t Index = 0; Index < Blocks.size(); Index++) {
    // Sizes repeat every 14 blocks: block 14 has size 0 again, block 15 size 1.
    UINTN Size = Sizes[Index % (sizeof Sizes / sizeof Sizes[0])];
    const UINT8 *Byte = static_cast<const UINT8 *>(Blocks[Index]);
    for (UINTN At = 0; At < Size; At++) {
      ASSERT_EQ(Byte[At], static_cast<UINT8>(Index + 1)) << "block " << Index << " byte " << At;
    }
  }
  for (void *Block : Blocks) EXPECT_EQ(Bs->FreePool(Block), EFI_SUCCESS);
  // Nothing is allocated between the two loops, so every pointer is stale here and each refusal
  // adds one to the count of bad frees.
  for (void *Block : Blocks) EXPECT_EQ(Bs->FreePool(Block), EFI_INVALID_PARAMETER);
  EXPECT_EQ(HostPoolBadFrees(), Blocks.size());
  EXPECT_EQ(LiveBlocks(), 0u);
}

// CopyMem and SetMem of every length up to past the sizes they treat
// specially, at every small offset, overlapping either way: the bytes moved
// or set are exactly those asked for.
TEST_F(HostTest, CopyMemAndSetMemOfEveryShortLength) {
  // The area leaves room on both sides: the lowest byte read is 40 - 9 = 31 and the highest end is
  // 41 + 1 + 300 = 342.
  std::vector<UINT8> Area(400), Expected;
  auto Reset = [&] {
    // The pattern repeats only after 256 bytes, so bytes taken from a wrong nearby offset differ
    // from the right ones.
    for (size_t Index = 0; Index < Area.size(); Index++) Area[Index] = static_cast<UINT8>(Index * 7 + 1);
    Expected = Area;
  };
  for (UINTN Length = 0; Length <= 300; Length++) {
    for (UINTN To : {UINTN{40}, UINTN{41}}) {
      // A negative shift reads from below the target, a positive one from above it, so the ranges
      // overlap in both directions; 0 copies a range onto itself.
      for (int Shift : {-9, -1, 0, 1, 3, 8, 33}) {
        // Lengths from 81 to 300 run with shift 1 alone, which limits the number of combinations.
        if (Length > 80 && Shift != 1) continue;
        SCOPED_TRACE(testing::Message() << "length " << Length << " to " << To << " shift " << Shift);
        Reset();
        // A negative Shift wraps when converted to unsigned, and the sum wraps back: 40 with -9
        // gives 31.
        UINTN From = To + Shift;
        // memmove handles overlap, so it gives the expected result. The whole area is compared,
        // which also catches bytes written outside the range.
        std::memmove(Expected.data() + To, Expected.data() + From, Length);
        Bs->CopyMem(Area.data() + To, Area.data() + From, Length);
        ASSERT_EQ(Area, Expected);
      }
      SCOPED_TRACE(testing::Message() << "fill of " << Length << " at " << To);
      // The copies above changed both areas, so the fill starts from the pattern again.
      Reset();
      std::memset(Expected.data() + To, 0xC3, Length);
      Bs->SetMem(Area.data() + To, Length, 0xC3);
      ASSERT_EQ(Area, Expected);
    }
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Freed small blocks are handed out again lowest address first, whatever
// order they were freed in, so a structure released and built again is as
// dense and as ordered as the first time. (The sanitizer build reuses the
// oldest freed block first instead, to keep uses after free visible.)
TEST_F(HostTest, FreedSmallBlocksComeBackInAddressOrder) {
  std::vector<void *> First(600);
  for (void *&Block : First) ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 72, &Block), EFI_SUCCESS);
  // Freed from both ends towards the middle, and every third one kept.
  std::vector<void *> Kept;
  for (size_t Step = 0; Step < First.size(); Step++) {
    // Even steps count up from the front and odd steps down from the back: 0, 599, 1, 598 and so
    // on, each index once.
    size_t Index = Step % 2 == 0 ? Step / 2 : First.size() - 1 - Step / 2;
    if (Index % 3 == 0) {
      Kept.push_back(First[Index]);
    } else {
      ASSERT_EQ(Bs->FreePool(First[Index]), EFI_SUCCESS);
    }
  }
  std::vector<void *> Freed;
  for (size_t Index = 0; Index < First.size(); Index++) {
    if (Index % 3 != 0) Freed.push_back(First[Index]);
  }
  // The order in which First was handed out is not assumed to be by address, so the expected order
  // is made by sorting.
  std::sort(Freed.begin(), Freed.end());
  for (void *Expected : Freed) {
    void *Block = nullptr;
    // 70 bytes instead of 72: a slightly smaller request has to be served from the same freed
    // blocks.
    ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 70, &Block), EFI_SUCCESS);
    EXPECT_EQ(Block, Expected);
    // The new blocks join the kept ones, so the last loop frees all 600.
    Kept.push_back(Block);
  }
  for (void *Block : Kept) EXPECT_EQ(Bs->FreePool(Block), EFI_SUCCESS);
  EXPECT_EQ(LiveBlocks(), 0u);
}

// Large blocks keep their pages when freed: a freed extent is merged with
// free neighbours and taken again by the next block that fits, and each
// block keeps its own bytes.
TEST_F(HostTest, FreedLargeExtentsAreMergedAndReused) {
  const UINTN Size = 25 * 4096;
  UINT8 *Block[4] = {};
  for (int Index = 0; Index < 4; Index++) {
    ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, Size, reinterpret_cast<void **>(&Block[Index])), EFI_SUCCESS);
    Bs->SetMem(Block[Index], Size, static_cast<UINT8>(0xA0 + Index));
  }
  // The higher extent is freed first, so freeing Block[1] has to merge it with the free extent
  // behind it.
  ASSERT_EQ(Bs->FreePool(Block[2]), EFI_SUCCESS);
  ASSERT_EQ(Bs->FreePool(Block[1]), EFI_SUCCESS);
  // The two freed extents together hold a block of twice the size.
  UINT8 *Joined = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 2 * Size, reinterpret_cast<void **>(&Joined)), EFI_SUCCESS);
  // This holds only if the four blocks lie next to each other in ascending order and the merged
  // extent starts at the lower one.
  EXPECT_EQ(Joined, Block[1]);
  Bs->SetMem(Joined, 2 * Size, 0x5A);
  // The fill of the joined block must not have reached the neighbours on either side; every 997th
  // byte is sampled.
  for (int Index : {0, 3}) {
    for (UINTN At = 0; At < Size; At += 997) ASSERT_EQ(Block[Index][At], 0xA0 + Index) << Index << " " << At;
  }
  // The last block's extent goes back to the top and is taken again.
  ASSERT_EQ(Bs->FreePool(Block[3]), EFI_SUCCESS);
  UINT8 *Again = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, Size, reinterpret_cast<void **>(&Again)), EFI_SUCCESS);
  EXPECT_EQ(Again, Block[3]);
  // The address is inside a live large block but is not its start, so the block stays allocated
  // and is freed below.
  EXPECT_EQ(Bs->FreePool(Block[0] + 8), EFI_INVALID_PARAMETER);
  for (UINT8 *Live : {Block[0], Joined, Again}) EXPECT_EQ(Bs->FreePool(Live), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePool(Again), EFI_INVALID_PARAMETER);
  EXPECT_EQ(LiveBlocks(), 0u);
}

// A stopped firmware's pool memory serves the next firmware of the process:
// the same blocks come back at the same places, and a block of the old
// firmware is not a block of the new one.
TEST_F(HostTest, NextFirmwareOfTheProcessReusesThePoolsMemory) {
  void *Small = nullptr;
  void *Large = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 40, &Small), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 1 << 20, &Large), EFI_SUCCESS);
  // Both blocks are still live here; stopping the firmware has to give up their memory without a
  // free.
  HostFirmwareStop();
  St = HostFirmwareStart();
  ASSERT_NE(St, nullptr);
  // The old table pointers belong to the stopped firmware, so the fixture's members are set to the
  // new one.
  Bs = St->BootServices;
  // This has to come before the new allocations: once they return the same addresses, the old
  // pointers would name live blocks again.
  EXPECT_EQ(Bs->FreePool(Large), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->FreePool(Small), EFI_INVALID_PARAMETER);
  void *SmallAgain = nullptr;
  void *LargeAgain = nullptr;
  // The same sizes in the same order as before the stop; the equal addresses depend on that.
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 40, &SmallAgain), EFI_SUCCESS);
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 1 << 20, &LargeAgain), EFI_SUCCESS);
  EXPECT_EQ(SmallAgain, Small);
  EXPECT_EQ(LargeAgain, Large);
  EXPECT_EQ(Bs->FreePool(SmallAgain), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePool(LargeAgain), EFI_SUCCESS);
  EXPECT_EQ(LiveBlocks(), 0u);
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// The pool keeps the sanitizer's watch over its blocks: a read just past a
// block, just before it, or of a freed block is reported.
TEST_F(HostTest, SanitizerSeesReadsOutsideAPoolBlock) {
  // Volatile keeps the compiler from dropping reads whose value is not used.
  volatile UINT8 Sink = 0;
  for (UINTN Size : {UINTN{8}, UINTN{24}, UINTN{1000}}) {
    UINT8 *Block = nullptr;
    ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, Size, reinterpret_cast<void **>(&Block)), EFI_SUCCESS);
    // EXPECT_DEATH runs the read in a child process, so this process and its block live on for the
    // next check.
    EXPECT_DEATH(Sink = Block[Size], "AddressSanitizer");
    EXPECT_DEATH(Sink = Block[-1], "AddressSanitizer");
    ASSERT_EQ(Bs->FreePool(Block), EFI_SUCCESS);
    EXPECT_DEATH(Sink = Block[0], "AddressSanitizer");
  }
  (void)Sink;
}
#endif

TEST_F(HostTest, AllocatePoolChecksItsArguments) {
  void *Block = nullptr;
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
  // Refused are the end marker of the predefined types, persistent memory, and a value between the
  // predefined types and the range UEFI leaves to vendors. The value accepted below lies in the
  // range for operating system loaders.
  EXPECT_EQ(Bs->AllocatePool(EfiMaxMemoryType, 8, &Block), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->AllocatePool(EfiPersistentMemory, 8, &Block), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->AllocatePool(static_cast<EFI_MEMORY_TYPE>(0x6FFFFFFF), 8, &Block),
            EFI_INVALID_PARAMETER);
  ASSERT_EQ(Bs->AllocatePool(static_cast<EFI_MEMORY_TYPE>(0x80000001), 8, &Block), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePool(Block), EFI_SUCCESS);
}

TEST_F(HostTest, AllocationsCanBeMadeToFail) {
  // Starts non-null so that the check below proves a failed call stores null.
  void *Block = &Block;
  // No size can be larger, so adding a header or rounding up must not wrap it into a small request
  // that succeeds.
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, UINT64_MAX, &Block), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Block, nullptr);
  // Two more allocations succeed and the ones after them fail, even one of zero bytes, until -1
  // lifts the limit.
  HostPoolFailAfter(2);
  void *Kept[2] = {};
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 1, &Kept[0]), EFI_SUCCESS);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 1, &Kept[1]), EFI_SUCCESS);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 1, &Block), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 0, &Block), EFI_OUT_OF_RESOURCES);
  HostPoolFailAfter(-1);
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 1, &Block), EFI_SUCCESS);
  // Two from before the limit and one from after it; failed calls do not count as live blocks.
  EXPECT_EQ(LiveBlocks(), 3u);
  for (void *Pointer : {Kept[0], Kept[1], Block}) EXPECT_EQ(Bs->FreePool(Pointer), EFI_SUCCESS);
}

TEST_F(HostTest, PagesAreFreedWholeAndOnlyOnce) {
  EFI_PHYSICAL_ADDRESS Memory = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, &Memory), EFI_SUCCESS);
  EXPECT_EQ(Memory % 4096, 0u);
  // Writes the last byte of the third page, offset 12287, to show that the whole range is usable.
  static_cast<UINT8 *>(reinterpret_cast<void *>(Memory))[3 * 4096 - 1] = 1;
  // Part of an allocation cannot be freed. The refusal changes nothing, since the full free
  // succeeds right after it.
  EXPECT_EQ(Bs->FreePages(Memory, 2), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->FreePages(Memory, 3), EFI_SUCCESS);
  // A start address that is no longer allocated gives EFI_NOT_FOUND, while a wrong page count for
  // a live one gave EFI_INVALID_PARAMETER.
  EXPECT_EQ(Bs->FreePages(Memory, 3), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Memory), EFI_NOT_FOUND);
  EXPECT_EQ(Bs->AllocatePages(MaxAllocateType, EfiBootServicesData, 1, &Memory),
            EFI_INVALID_PARAMETER);
}

TEST_F(HostTest, CrcMemoryAndMonotonicCount) {
  char Digits[] = "123456789";
  UINT32 Crc = 0;
  EXPECT_EQ(Bs->CalculateCrc32(Digits, 9, &Crc), EFI_SUCCESS);
  // The standard check value of CRC-32 for these nine digits; the length of 9 leaves out the
  // terminator.
  EXPECT_EQ(Crc, 0xCBF43926u);
  EXPECT_EQ(Bs->CalculateCrc32(Digits, 0, &Crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CalculateCrc32(nullptr, 9, &Crc), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CalculateCrc32(Digits, 9, nullptr), EFI_INVALID_PARAMETER);

  char Text[] = "abcdef";
  // Moves "abcd" up by one. A plain forward byte loop would read bytes it had just written and
  // give "aaaaaf".
  Bs->CopyMem(Text + 1, Text, 4);  // overlapping
  EXPECT_STREQ(Text, "aabcdf");
  Bs->SetMem(Text, 3, 'z');
  EXPECT_STREQ(Text, "zzzcdf");

  UINT64 First = 0;
  UINT64 Second = 0;
  ASSERT_EQ(Bs->GetNextMonotonicCount(&First), EFI_SUCCESS);
  ASSERT_EQ(Bs->GetNextMonotonicCount(&Second), EFI_SUCCESS);
  EXPECT_EQ(Second, First + 1);
  UINT32 High = 0;
  ASSERT_EQ(Rt->GetNextHighMonotonicCount(&High), EFI_SUCCESS);
  ASSERT_EQ(Bs->GetNextMonotonicCount(&Second), EFI_SUCCESS);
  // The high count is the upper half of the 64-bit count, so the next count carries it in its top
  // 32 bits and is larger than those before.
  EXPECT_EQ(Second >> 32, High);
  EXPECT_GT(Second, First);
  EXPECT_EQ(Bs->GetNextMonotonicCount(nullptr), EFI_INVALID_PARAMETER);
}

void EFIAPI CountCall(EFI_EVENT, VOID *Context) { ++*static_cast<int *>(Context); }

TEST_F(HostTest, ConfigurationTableAddsReplacesAndRemoves) {
  int First = 1;
  int Second = 2;
  int Told = 0;
  EFI_EVENT Listener = nullptr;
  // The listener joins the group named by kGuidA, so it hears changes to that table and not to
  // kGuidB's.
  ASSERT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountCall, &Told, &kGuidA, &Listener),
            EFI_SUCCESS);
  ASSERT_EQ(Bs->InstallConfigurationTable(G(kGuidA), &First), EFI_SUCCESS);
  ASSERT_EQ(Bs->InstallConfigurationTable(G(kGuidB), &Second), EFI_SUCCESS);
  // A known GUID replaces the pointer in place: there are still two entries and kGuidA keeps index
  // 0.
  ASSERT_EQ(Bs->InstallConfigurationTable(G(kGuidA), &Second), EFI_SUCCESS);
  ASSERT_EQ(St->NumberOfTableEntries, 2u);
  EXPECT_EQ(St->ConfigurationTable[0].VendorTable, &Second);
  EXPECT_EQ(Bs->InstallConfigurationTable(G(kGuidA), nullptr), EFI_SUCCESS);
  // A null table removes the entry, so a second removal finds nothing; it does not signal the
  // group either.
  EXPECT_EQ(Bs->InstallConfigurationTable(G(kGuidA), nullptr), EFI_NOT_FOUND);
  ASSERT_EQ(St->NumberOfTableEntries, 1u);
  // Removing the first entry moves the other one down to index 0.
  EXPECT_TRUE(CompareGuid(&St->ConfigurationTable[0].VendorGuid, &kGuidB));
  EXPECT_EQ(Bs->InstallConfigurationTable(nullptr, &First), EFI_INVALID_PARAMETER);
  // Adding, replacing and removing kGuidA make three.
  EXPECT_EQ(Told, 3);  // the table's GUID names the group told of each change
}

TEST_F(HostTest, UnneededServicesAnswerUnsupported) {
  EFI_HANDLE Image = nullptr;
  UINTN Size = 0;
  // The null and zero arguments do not matter here: the answer is EFI_UNSUPPORTED rather than a
  // complaint about a parameter.
  EXPECT_EQ(Bs->LoadImage(FALSE, nullptr, nullptr, nullptr, 0, &Image), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->ExitBootServices(nullptr, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->GetMemoryMap(&Size, nullptr, nullptr, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Bs->ConnectController(nullptr, nullptr, nullptr, FALSE), EFI_UNSUPPORTED);
  EXPECT_EQ(Rt->UpdateCapsule(nullptr, 0, 0), EFI_UNSUPPORTED);
}

TEST_F(HostTest, ResetSystemIsRecordedAfterTellingItsGroup) {
  static const EFI_GUID ResetGroup = {0x62DA6A56, 0x13FB, 0x485A,
                                      {0xA8, 0xDA, 0xA3, 0xDD, 0x79, 0x12, 0xCB, 0x6B}};
  int Calls = 0;
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountCall, &Calls, &ResetGroup, &Event),
            EFI_SUCCESS);
  // Nothing is requested yet, and both output pointers may be null.
  EXPECT_FALSE(HostResetRequested(nullptr, nullptr));
  // The call returns here instead of resetting, so the recorded type and status can be read back.
  Rt->ResetSystem(EfiResetWarm, EFI_ABORTED, 0, nullptr);
  UINT32 Type = 0;
  EFI_STATUS Status = 0;
  EXPECT_TRUE(HostResetRequested(&Type, &Status));
  EXPECT_EQ(Type, (UINT32)EfiResetWarm);
  EXPECT_EQ(Status, EFI_ABORTED);
  EXPECT_EQ(Calls, 1);
}

TEST(HostFirmware, AStartAfterAStopIsFresh) {
  EFI_SYSTEM_TABLE *St = HostFirmwareStart();
  ASSERT_NE(St, nullptr);
  EFI_BOOT_SERVICES *Bs = St->BootServices;
  int Instance = 0;
  EFI_HANDLE Handle = nullptr;
  // From here to the clock advance the test leaves something of each kind behind: a protocol, a
  // variable, a live block, a refused free and elapsed time. The checks at the end expect none of
  // them in a fresh firmware.
  ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, G(kGuidA), EFI_NATIVE_INTERFACE, &Instance),
            EFI_SUCCESS);
  UINT8 Value = 1;
  ASSERT_EQ(St->RuntimeServices->SetVariable(const_cast<CHAR16 *>(u"Left"), G(kGuidA),
                                             EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, &Value),
            EFI_SUCCESS);
  void *Block = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, 64, &Block), EFI_SUCCESS);
  EXPECT_EQ(Bs->FreePool(&Instance), EFI_INVALID_PARAMETER);
  HostClockAdvance(5000000000ULL);
  // A start while running begins afresh as well.
  EFI_SYSTEM_TABLE *Again = HostFirmwareStart();
  ASSERT_NE(Again, nullptr);
  void *Found = nullptr;
  // The protocol is already gone although no stop came between the two starts.
  EXPECT_EQ(Again->BootServices->LocateProtocol(G(kGuidA), nullptr, &Found), EFI_NOT_FOUND);
  HostFirmwareStop();
  // Stopping also clears the global pointer, so code that uses gBS needs a running firmware.
  EXPECT_EQ(gBS, nullptr);

  St = HostFirmwareStart();
  ASSERT_NE(St, nullptr);
  Bs = St->BootServices;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // Only the firmware's own handles (the HII services) are there again.
  EXPECT_EQ(Bs->LocateHandleBuffer(ByProtocol, G(kGuidA), nullptr, &Count, &Handles), EFI_NOT_FOUND);
  UINTN Size = 1;
  EXPECT_EQ(St->RuntimeServices->GetVariable(const_cast<CHAR16 *>(u"Left"), G(kGuidA), nullptr,
                                             &Size, &Value),
            EFI_NOT_FOUND);
  // Starts at 1 so that the 0 below must have been written; the byte count is not wanted and may
  // be null.
  UINT64 Blocks = 1;
  HostPoolStats(&Blocks, nullptr);
  EXPECT_EQ(Blocks, 0u);
  EXPECT_EQ(HostPoolBadFrees(), 0u);
  EXPECT_EQ(HostClockNow(), 0u);
  HostFirmwareStop();
}

}  // namespace
