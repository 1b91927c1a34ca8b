// Operands of expression opcodes, GET and SET on every storage kind and the
// clock among them.
#include "expression/expression.h"
#include "fixture.h"

namespace fbtest {
namespace {

using hii::IfrBuilder;

// One condition strings together the operand-carrying opcodes and the constants, and the checks
// read them back by position. The chain is parsed but not evaluated, so it need not make sense as
// an expression. Adding an opcode in the middle shifts each later index, in the table and in the
// checks after it.
TEST_F(FormSetTest, ConstantOperands) {
  EFI_GUID Guid = kVendorGuid;
  IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0).Form(1, 1).Text(1)
      .SuppressIf()
        .Uint8(0xA5).Uint16(0xBEEF).Uint32(0x12345678).Uint64(0x1122334455667788ull)
        .True().False().Zero().One().Ones().Undefined().Version()
        .StringRef1(9).RuleRef(3).QuestionRef1(4).EqIdId(5, 6).EqIdValList(7, {1, 2, 3})
        .ToString(2).Find(1).Span(1).QuestionRef3(11, Guid).Security(Guid)
      .End()
      .EndAll();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_EXPRESSION *E = Expression(&Form(0)->ExprList, 0);
  struct Constant {
    size_t Index;
    UINT8 Type;
    UINT64 Value;
  };
  const Constant Constants[] = {
      {0, EFI_IFR_TYPE_NUM_SIZE_8, 0xA5},
      {1, EFI_IFR_TYPE_NUM_SIZE_16, 0xBEEF},
      {2, EFI_IFR_TYPE_NUM_SIZE_32, 0x12345678},
      {3, EFI_IFR_TYPE_NUM_SIZE_64, 0x1122334455667788ull},
      {4, EFI_IFR_TYPE_BOOLEAN, 1},
      {5, EFI_IFR_TYPE_BOOLEAN, 0},
      {6, EFI_IFR_TYPE_NUM_SIZE_8, 0},
      {7, EFI_IFR_TYPE_NUM_SIZE_8, 1},
      {8, EFI_IFR_TYPE_NUM_SIZE_64, ~0ull},
      {9, EFI_IFR_TYPE_OTHER, 0},
      {10, EFI_IFR_TYPE_NUM_SIZE_16, 0x02F0},
      {11, EFI_IFR_TYPE_STRING, 9},
  };
  for (const Constant &C : Constants) {
    FB_EXPRESSION_OP *R = Op(E, C.Index);
    ASSERT_NE(R, nullptr) << C.Index;
    EXPECT_EQ(R->Value.Type, C.Type) << C.Index;
    // The comparison covers eight bytes whatever the type, so a narrow operand must leave the rest
    // of them zero: 0xA5 from UINT8 has to read back as 0xA5 with nothing above it.
    EXPECT_EQ(R->Value.Value.u64, C.Value) << C.Index;
  }
  EXPECT_EQ(Op(E, 12)->RuleId, 3);
  EXPECT_EQ(Op(E, 13)->QuestionId, 4);
  EXPECT_EQ(Op(E, 14)->QuestionId, 5);
  EXPECT_EQ(Op(E, 14)->QuestionId2, 6);
  FB_EXPRESSION_OP *List = Op(E, 15);
  EXPECT_EQ(List->QuestionId, 7);
  // Fatal on a mismatch, because the next check reads three elements through ValueList.
  ASSERT_EQ(List->ListLength, 3);
  EXPECT_EQ(std::vector<UINT16>(List->ValueList, List->ValueList + 3), (std::vector<UINT16>{1, 2, 3}));
  EXPECT_EQ(Op(E, 16)->Format, 2);
  EXPECT_EQ(Op(E, 17)->Format, 1);
  EXPECT_EQ(Op(E, 18)->SpanFlags, 1);
  EXPECT_EQ(Op(E, 19)->DevicePath, 11);
  EXPECT_TRUE(CompareGuid(&Op(E, 19)->Guid, &Guid));
  EXPECT_TRUE(CompareGuid(&Op(E, 20)->Guid, &Guid));
}

// GET and SET name a store by its id, while Storage() counts from zero in the order of
// declaration, so ids 1, 2 and 3 are Storage(0), Storage(1) and Storage(2). Store id 0 stands for
// the clock and gives no storage record.
TEST_F(FormSetTest, GetAndSetNameTheirStorage) {
  hii::StringTable S;
  S.Add("Title");
  EFI_STRING_ID Item = S.Add("Speed");
  EFI_STRING_ID Variable = S.Add("BootMode");
  IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0)
      .VarStore(kStoreGuid, 1, 16, "S")
      .VarStoreNameValue(2, kStoreGuid)
      .VarStoreEfiShort(3, kStoreGuid, 7)
      .Form(1, 1).Text(1)
        .SuppressIf()
          .Get(1, 12, EFI_IFR_TYPE_NUM_SIZE_32)
          .Get(2, Item, EFI_IFR_TYPE_NUM_SIZE_16)
          .Uint8(1).Set(3, Variable, EFI_IFR_TYPE_NUM_SIZE_8)
          .Get(0, 2, EFI_IFR_TYPE_DATE)
          .Uint8(3).Set(0, 1, EFI_IFR_TYPE_TIME)
        .End()
      .EndAll();
  // SetUp records the driver's start status without asserting it. The names expected below come
  // from strings registered with the HII database, so a failed start has to stop the test here.
  ASSERT_EQ(EntryStatus, EFI_SUCCESS);
  ASSERT_EQ(Parse(Ifr, S), EFI_SUCCESS);
  FB_EXPRESSION *E = Expression(&Form(0)->ExprList, 0);
  struct Expected {
    size_t Index;
    FB_STORAGE *Storage;
    UINT16 Offset;
    UINT8 Type;
    UINT8 Width;
    const char16_t *Name;
  };
  // Indexes 2 and 5 are left out because they are the UINT8 values pushed for the two SETs. The
  // second operand lands in VarOffset in each case: a byte offset for the buffer store, a string
  // id for the name/value and EFI variable stores, and a field position for the clock. Only the
  // string ids are also resolved to a VarName.
  const Expected Cases[] = {
      {0, Storage(0), 12, EFI_IFR_TYPE_NUM_SIZE_32, 4, nullptr},
      {1, Storage(1), Item, EFI_IFR_TYPE_NUM_SIZE_16, 2, u"Speed"},
      {3, Storage(2), Variable, EFI_IFR_TYPE_NUM_SIZE_8, 1, u"BootMode"},
      {4, nullptr, 2, EFI_IFR_TYPE_DATE, 4, nullptr},
      {6, nullptr, 1, EFI_IFR_TYPE_TIME, 3, nullptr},
  };
  for (const Expected &C : Cases) {
    FB_EXPRESSION_OP *R = Op(E, C.Index);
    EXPECT_EQ(R->VarStorage, C.Storage) << C.Index;
    EXPECT_EQ(R->VarOffset, C.Offset) << C.Index;
    EXPECT_EQ(R->VarType, C.Type) << C.Index;
    EXPECT_EQ(R->VarWidth, C.Width) << C.Index;
    // Text() turns a null name into <null>, so a missing name can be compared like the others.
    EXPECT_EQ(Text(R->VarName), C.Name ? std::u16string(C.Name) : u"<null>") << C.Index;
  }
}

}  // namespace
}  // namespace fbtest

namespace fbtest {
namespace {

// GET and SET, as filled by the parser, reach every storage kind and the clock.
TEST_F(FormSetTest, GetAndSetWorkOnEachStorageKind) {
  hii::StringTable S;
  S.Add("Title");
  EFI_STRING_ID Item = S.Add("Speed");
  EFI_STRING_ID Variable = S.Add("BootMode");
  IfrBuilder Ifr;
  // The numeric question ties the name Speed to store 2, whose first name/value entry is edited
  // below. Each SUPPRESS_IF is closed straight after its condition, which makes six separate
  // expressions, at indexes 0 to 5 of the form's list.
  Ifr.FormSet(kFormSetGuid, 1, 0)
      .VarStore(kStoreGuid, 1, 16, "S")
      .VarStoreNameValue(2, kStoreGuid)
      .VarStoreEfiShort(3, kStoreGuid, 7)
      .Form(1, 1)
        .Numeric({.Prompt = 1, .QuestionId = 1, .VarStoreId = 2, .VarStoreInfo = Item}, EFI_IFR_NUMERIC_SIZE_2, 0, 99, 1)
        .SuppressIf().Get(1, 12, EFI_IFR_TYPE_NUM_SIZE_32).End()
        .SuppressIf().Get(2, Item, EFI_IFR_TYPE_NUM_SIZE_16).End()
        .SuppressIf().Get(3, Variable, EFI_IFR_TYPE_NUM_SIZE_8).End()
        .SuppressIf().Get(0, 0, EFI_IFR_TYPE_DATE).End()
        .SuppressIf().Uint8(0xAB).Set(1, 1, EFI_IFR_TYPE_NUM_SIZE_8).End()
        .SuppressIf().Uint8(9).Set(3, Variable, EFI_IFR_TYPE_NUM_SIZE_8).End()
      .EndAll();
  ASSERT_EQ(EntryStatus, EFI_SUCCESS);
  ASSERT_EQ(Parse(Ifr, S), EFI_SUCCESS);
  FB_FORM *F = Form(0);

  // Little-endian bytes: a four-byte GET at offset 12 must assemble them to 0x12345678.
  UINT8 Word[4] = {0x78, 0x56, 0x34, 0x12};
  CopyMem(Storage(0)->EditBuffer + 12, Word, 4);
  FB_NAME_VALUE *Speed = FB_RECORD(Storage(1)->NameValueList.Next, FB_NAME_VALUE, NameValueLink);
  // The entry owns its value string, so the old one is released before a new pool copy takes its
  // place.
  FreePool(Speed->EditValue);
  // The stored text is hexadecimal, so "1F" must evaluate to 0x1F, not fail on the letter.
  Speed->EditValue = AllocateCopyString(u"1F");
  UINT8 Mode = 5;
  EFI_GUID Guid = kStoreGuid;
  // The variable is created after the parse, so GET has to fetch it when the expression is
  // evaluated.
  ASSERT_EQ(gRT->SetVariable(const_cast<CHAR16 *>(u"BootMode"), &Guid, 7, 1, &Mode), EFI_SUCCESS);

  struct Case {
    size_t Index;
    UINT8 Type;
    UINT64 Value;
  };
  // The order matters: case 2 must read BootMode as 5 before case 5 sets it to 9. The last two
  // cases are SETs, whose own result is a BOOLEAN of 1; what they wrote is checked after the loop.
  const Case Cases[] = {
      {0, EFI_IFR_TYPE_NUM_SIZE_32, 0x12345678},
      {1, EFI_IFR_TYPE_NUM_SIZE_16, 0x1F},
      {2, EFI_IFR_TYPE_NUM_SIZE_8, 5},
      {3, EFI_IFR_TYPE_NUM_SIZE_16, 2026},  // the year of the hosted clock
      {4, EFI_IFR_TYPE_BOOLEAN, 1},
      {5, EFI_IFR_TYPE_BOOLEAN, 1},
  };
  for (const Case &C : Cases) {
    FB_EXPRESSION *E = Expression(&F->ExprList, C.Index);
    ASSERT_EQ(EvaluateExpression(F, E, FALSE), EFI_SUCCESS) << C.Index;
    EXPECT_EQ(E->Result.Type, C.Type) << C.Index;
    // For one-byte types just the low byte is compared, so this check says nothing of the bytes
    // above it.
    EXPECT_EQ(E->Result.Value.u64 & (C.Type == EFI_IFR_TYPE_NUM_SIZE_8 || C.Type == EFI_IFR_TYPE_BOOLEAN ? 0xFF : ~0ull),
              C.Value)
        << C.Index;
  }
  // SET wrote to the edit buffer at its offset 1.
  EXPECT_EQ(Storage(0)->EditBuffer[1], 0xAB);
  UINTN Size = 1;
  // Mode still holds 5 from the setup, so a 9 can come only from the variable store. No submit
  // takes place in between: SET on an EFI variable store writes the variable itself.
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"BootMode"), &Guid, nullptr, &Size, &Mode), EFI_SUCCESS);
  EXPECT_EQ(Mode, 9);
}

}  // namespace
}  // namespace fbtest
