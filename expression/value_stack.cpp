// The growable value stack shared by the evaluator and the parser.
#include "expression/expression.h"

EFI_STATUS GrowValueStack(FB_VALUE_STACK *Stack) {
  UINTN Used = 0;
  UINTN Capacity = 0;
  if (Stack->Top != nullptr) {
    Used = (UINTN)(Stack->Top - Stack->Bottom);
    Capacity = (UINTN)(Stack->End - Stack->Bottom);
  }
  UINTN NewCapacity = Capacity + FB_VALUE_STACK_STEP;
  // The new block's contents need not be cleared: only entries below Top
  // are ever read, and those are copied from the old block.
  FB_VALUE *Block = (FB_VALUE *)AllocatePool(NewCapacity * sizeof(FB_VALUE));
  if (Block == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Stack->Bottom != nullptr) {
    CopyMem(Block, Stack->Bottom, Capacity * sizeof(FB_VALUE));
    FreePool(Stack->Bottom);
  }
  Stack->Bottom = Block;
  Stack->Top = Block + Used;
  Stack->End = Block + NewCapacity;
  return EFI_SUCCESS;
}

VOID ResetValueStack(FB_VALUE_STACK *Stack) { Stack->Top = Stack->Bottom; }
