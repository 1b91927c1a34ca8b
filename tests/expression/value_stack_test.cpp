// The growable value stack: growth keeps entries, pops respect their floor,
// a failed growth changes nothing.
#include <gtest/gtest.h>

#include "expression/expression.h"
#include "host/host.h"

namespace {

// Pushes and pops numbered entries on a stack the fixture owns and checks capacity, depth, order
// and status. SetUp starts the hosted firmware and then counts the pool blocks, each test works on
// Stack, and TearDown frees its block and compares the count, so a block lost while growing fails
// the test.
class ValueStack : public ::testing::Test {
 protected:
  void SetUp() override {
    EFI_SYSTEM_TABLE *SystemTable = HostFirmwareStart();
    ASSERT_NE(SystemTable, nullptr);
    SetPlatformTables(SystemTable);
    HostPoolStats(&BlocksBefore, nullptr);
  }
  void TearDown() override {
    // Has to come before the count. Growing leaves all entries in a single block, so Bottom is all
    // there is to release.
    FreePool(Stack.Bottom);
    UINT64 Blocks = 0;
    HostPoolStats(&Blocks, nullptr);
    EXPECT_EQ(Blocks, BlocksBefore);
    EXPECT_EQ(HostPoolBadFrees(), 0u);
    HostFirmwareStop();
  }
  static FB_VALUE Number(UINT64 N) {
    FB_VALUE V{};
    V.Type = EFI_IFR_TYPE_NUM_SIZE_64;
    V.Value.u64 = N;
    return V;
  }
  UINT64 BlocksBefore = 0;
  // All pointers null is a valid empty stack; the first push allocates.
  FB_VALUE_STACK Stack{};
};

TEST_F(ValueStack, GrowsInStepsAndKeepsEntriesInOrder) {
  const UINTN Count = 3 * FB_VALUE_STACK_STEP + 5;
  for (UINTN I = 0; I < Count; I++) {
    FB_VALUE V = Number(I);
    ASSERT_EQ(PushValue(&Stack, &V), EFI_SUCCESS);
    UINTN Capacity = (UINTN)(Stack.End - Stack.Bottom);
    // The stack grows by one step and only when full: entry FB_VALUE_STACK_STEP - 1 still fits the
    // first step, the next one makes it two.
    EXPECT_EQ(Capacity, (I / FB_VALUE_STACK_STEP + 1) * FB_VALUE_STACK_STEP);
  }
  UINT64 Blocks = 0;
  HostPoolStats(&Blocks, nullptr);
  EXPECT_EQ(Blocks, BlocksBefore + 1);  // every old block was released
  EXPECT_EQ(ValueStackDepth(&Stack), Count);
  for (UINTN I = Count; I-- > 0;) {
    FB_VALUE V;
    ASSERT_EQ(PopValue(nullptr, &Stack, &V), EFI_SUCCESS);
    EXPECT_EQ(V.Value.u64, I);
  }
  FB_VALUE V;
  EXPECT_EQ(PopValue(nullptr, &Stack, &V), EFI_ACCESS_DENIED);
}

TEST_F(ValueStack, EmptyStackAndFloorRefusePops) {
  FB_VALUE V = Number(7);
  EXPECT_EQ(PopValue(nullptr, &Stack, &V), EFI_ACCESS_DENIED);  // never pushed: all null
  ASSERT_EQ(PushValue(&Stack, &V), EFI_SUCCESS);
  // Once Top is back at this address a pop is refused, which protects the entries pushed earlier.
  FB_VALUE *Floor = Stack.Top;
  FB_VALUE W = Number(8);
  ASSERT_EQ(PushValue(&Stack, &W), EFI_SUCCESS);
  FB_VALUE Out;
  ASSERT_EQ(PopValue(Floor, &Stack, &Out), EFI_SUCCESS);
  EXPECT_EQ(Out.Value.u64, 8u);
  EXPECT_EQ(PopValue(Floor, &Stack, &Out), EFI_ACCESS_DENIED);
  EXPECT_EQ(ValueStackDepth(&Stack), 1u);  // the entry below the floor stays
  ResetValueStack(&Stack);
  EXPECT_EQ(ValueStackDepth(&Stack), 0u);
  EXPECT_NE(Stack.Bottom, nullptr);  // the block is kept
}

TEST_F(ValueStack, FailedGrowthLeavesTheStackUnchanged) {
  FB_VALUE V = Number(1);
  HostPoolFailAfter(0);
  EXPECT_EQ(PushValue(&Stack, &V), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Stack.Bottom, nullptr);
  HostPoolFailAfter(-1);
  // Fills the step exactly, so the next push has to allocate.
  for (UINTN I = 0; I < FB_VALUE_STACK_STEP; I++) ASSERT_EQ(PushValue(&Stack, &V), EFI_SUCCESS);
  FB_VALUE_STACK Before = Stack;
  HostPoolFailAfter(0);
  EXPECT_EQ(PushValue(&Stack, &V), EFI_OUT_OF_RESOURCES);
  HostPoolFailAfter(-1);
  EXPECT_EQ(Stack.Bottom, Before.Bottom);
  EXPECT_EQ(Stack.Top, Before.Top);
  EXPECT_EQ(Stack.End, Before.End);
  // And it still grows once memory is there again.
  ASSERT_EQ(PushValue(&Stack, &V), EFI_SUCCESS);
  EXPECT_EQ(ValueStackDepth(&Stack), FB_VALUE_STACK_STEP + 1);
}

}  // namespace
