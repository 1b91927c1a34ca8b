// Where the HII services' own records live (see hii_internal.h).
#include "host/hii_internal.h"

namespace {

HII_ALLOCATE gAllocate = nullptr;
HII_FREE gFree = nullptr;

}  // namespace

// Blocks keep no record of their allocator, so set both hooks or neither, and switch only while no
// block is outstanding.
VOID HiiSetAllocator(HII_ALLOCATE Allocate, HII_FREE Free) {
  gAllocate = Allocate;
  gFree = Free;
}

VOID *HiiAllocate(UINTN Size) {
  return gAllocate != nullptr ? gAllocate(Size) : AllocatePool(Size);
}

VOID *HiiAllocateZero(UINTN Size) {
  VOID *Block = HiiAllocate(Size);
  if (Block != nullptr) {
    ZeroMem(Block, Size);
  }
  return Block;
}

// Source must hold at least Size bytes; it is not read when the allocation fails.
VOID *HiiAllocateCopy(UINTN Size, const VOID *Source) {
  VOID *Block = HiiAllocate(Size);
  if (Block != nullptr) {
    CopyMem(Block, Source, Size);
  }
  return Block;
}

VOID HiiFree(VOID *Block) {
  // Null stops here, so neither the hook nor FreePool receives it.
  if (Block == nullptr) {
    return;
  }
  if (gFree != nullptr) {
    gFree(Block);
  } else {
    FreePool(Block);
  }
}
