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

EFI_STATUS PushValue(FB_VALUE_STACK *Stack, const FB_VALUE *Value) {
  if (Stack->Top == Stack->End) {
    EFI_STATUS Status = GrowValueStack(Stack);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  // Inline, in the pieces every value on this path is written in: values
  // move on every op.
  CopyValueParts(Stack->Top, Value);
  Stack->Top++;
  return EFI_SUCCESS;
}

EFI_STATUS PopValue(const FB_VALUE *Floor, FB_VALUE_STACK *Stack, FB_VALUE *Value) {
  if (Floor == nullptr) {
    Floor = Stack->Bottom;
  }
  if (Stack->Top == nullptr || Stack->Top <= Floor) {
    return EFI_ACCESS_DENIED;
  }
  Stack->Top--;
  CopyValueParts(Value, Stack->Top);
  return EFI_SUCCESS;
}

VOID ResetValueStack(FB_VALUE_STACK *Stack) { Stack->Top = Stack->Bottom; }

UINTN ValueStackDepth(const FB_VALUE_STACK *Stack) {
  return Stack->Top == nullptr ? 0 : (UINTN)(Stack->Top - Stack->Bottom);
}
