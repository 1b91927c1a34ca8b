// Core helpers: values, lists, strings and memory.
#include <gtest/gtest.h>

#include "platform/lib.h"

namespace {

// The tests call the helpers on small inputs and check both the result and what must stay
// untouched. Items are chained through a link that is not their first member, so the loop macros
// have to work back from the link to the item that holds it. Failed string calls are followed by
// successful ones on the same buffer, which makes the state a failure leaves behind part of the
// check.
struct Item {
  UINT32 Number;
  FB_LIST_LINK Link;
};

TEST(NormalizeTypedValue, ClearsOnlyBytesAboveTheTypeWidth) {
  struct Case {
    UINT8 Type;
    int Keep;  // bytes kept of the first eight; -1: untouched
  } Cases[] = {
      {EFI_IFR_TYPE_NUM_SIZE_8, 1}, {EFI_IFR_TYPE_BOOLEAN, 1}, {EFI_IFR_TYPE_NUM_SIZE_16, 2},
      {EFI_IFR_TYPE_NUM_SIZE_32, 4}, {EFI_IFR_TYPE_DATE, 4},    {EFI_IFR_TYPE_TIME, 3},
      {EFI_IFR_TYPE_NUM_SIZE_64, -1}, {EFI_IFR_TYPE_STRING, -1}, {EFI_IFR_TYPE_OTHER, -1},
      {EFI_IFR_TYPE_UNDEFINED, -1},
  };
  for (const Case &C : Cases) {
    FB_VALUE Value;
    Value.Type = C.Type;
    // The pattern runs from 0xA0 to 0xB5 and contains no zero, so a cleared byte can't be mistaken
    // for an untouched one.
    for (int Index = 0; Index < 22; Index++) Value.Value.Bytes[Index] = (UINT8)(0xA0 + Index);
    NormalizeTypedValue(&Value);
    for (int Index = 0; Index < 22; Index++) {
      // A 16-bit number keeps bytes 0 and 1 and has bytes 2 to 7 cleared. Bytes from 8 on belong
      // to larger values and stay in every case.
      bool Cleared = C.Keep >= 0 && Index >= C.Keep && Index < 8;
      EXPECT_EQ(Value.Value.Bytes[Index], Cleared ? 0 : 0xA0 + Index)
          << "type " << int(C.Type) << " byte " << Index;
    }
  }
}

TEST(List, AppendsAtTailAndUnlinks) {
  FB_LIST_HEAD Head;
  ListInit(&Head);
  Item Items[4] = {{1, {}}, {2, {}}, {3, {}}, {4, {}}};
  ListAppend(&Head, &Items[0].Link);
  ListAppend(&Head, &Items[1].Link);
  ListAppendAfter(ListLast(&Head), &Items[2].Link);
  ListAppend(&Head, &Items[3].Link);
  EXPECT_EQ(Items[0].Link.Previous, &Head);
  EXPECT_EQ(Head.Previous, nullptr);  // the reserved half of a head stays zero
  // One item is taken from the middle and one from the tail, where no next link exists to be
  // repaired.
  ListRemove(&Items[1].Link);
  ListRemove(&Items[3].Link);
  UINT32 Seen[4] = {};
  UINTN Count = 0;
  FB_FOR_EACH(Item, It, &Head, Link) { Seen[Count++] = It->Number; }
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Seen[0], 1u);
  EXPECT_EQ(Seen[1], 3u);
  EXPECT_EQ(ListCount(&Head), 2u);
  // The body unlinks the current item, so the loop must have fetched the next one beforehand.
  FB_FOR_EACH_SAFE(Item, It, &Head, Link) { ListRemove(&It->Link); }
  EXPECT_TRUE(ListIsEmpty(&Head));
}

TEST(Strings, BoundedCopiesNeverOverrun) {
  CHAR16 Small[4];
  EXPECT_EQ(StrCpyS(Small, 4, u"abc"), EFI_SUCCESS);
  EXPECT_EQ(StrCmp(Small, u"abc"), 0);
  // The capacity counts the terminator: three characters fit into four places, four do not. The
  // failed copy leaves an empty string and no cut text.
  EXPECT_EQ(StrCpyS(Small, 4, u"abcd"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Small[0], 0);
  EXPECT_EQ(StrCpyS(Small, 4, u"ab"), EFI_SUCCESS);
  // This failure must leave "ab" in place, since the next call appends to it and yields "abc".
  EXPECT_EQ(StrCatS(Small, 4, u"cd"), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(StrCatS(Small, 4, u"c"), EFI_SUCCESS);
  EXPECT_EQ(StrCmp(Small, u"abc"), 0);
  EXPECT_EQ(StrnLenS(u"abcdef", 3), 3u);
  const CHAR16 *Config = u"&OFFSET=1A&WIDTH=2";
  EXPECT_EQ(StrStr(Config, u"&WIDTH"), Config + 10);
  EXPECT_EQ(StrStr(u"abc", u"x"), nullptr);
  CHAR16 Wide[8];
  EXPECT_EQ(AsciiStrToUnicodeStrS("Cfg", Wide, 8), EFI_SUCCESS);
  EXPECT_EQ(StrCmp(Wide, u"Cfg"), 0);
  EXPECT_EQ(StrnCmp(u"abcx", u"abcy", 3), 0);
  EXPECT_LT(StrnCmp(u"abcx", u"abcy", 4), 0);
}

TEST(Memory, CopyHandlesOverlapBothWays) {
  UINT8 Bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Bytes 2 and 3 are both source and target. Copying upward from the start would overwrite them
  // before they are read and give 1, 2, 1, 2 in the target.
  CopyMem(Bytes + 2, Bytes, 4);
  const UINT8 Forward[8] = {1, 2, 1, 2, 3, 4, 7, 8};
  EXPECT_EQ(CompareMem(Bytes, Forward, 8), 0);
  // Here the target lies below the source, so copying from the end would spoil byte 3 before it is
  // read.
  CopyMem(Bytes, Bytes + 3, 4);
  const UINT8 Back[8] = {2, 3, 4, 7, 3, 4, 7, 8};
  EXPECT_EQ(CompareMem(Bytes, Back, 8), 0);
  UINT8 Odd[9] = {};
  // The odd address forces unaligned access, and nine bytes leave just enough room for the 64-bit
  // write at offset 1.
  WriteUnaligned32(Odd + 1, 0x11223344);
  EXPECT_EQ(ReadUnaligned32(Odd + 1), 0x11223344u);
  EXPECT_EQ(Odd[1], 0x44);
  WriteUnaligned64(Odd + 1, 0x0102030405060708ULL);
  EXPECT_EQ(ReadUnaligned64(Odd + 1), 0x0102030405060708ULL);
  EXPECT_EQ(ReadUnaligned16(Odd + 1), 0x0708);
}

TEST(Guid, CompareAndZero) {
  EFI_GUID A = {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};
  EFI_GUID B = {};
  EXPECT_TRUE(IsZeroGuid(&B));
  EXPECT_FALSE(CompareGuid(&A, &B));
  CopyGuid(&B, &A);
  EXPECT_TRUE(CompareGuid(&A, &B));
  EXPECT_FALSE(IsZeroGuid(&B));
}

}  // namespace
