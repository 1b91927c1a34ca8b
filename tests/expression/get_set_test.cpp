// GET and SET on buffer, name/value and EFI-variable storages and on the
// real-time clock, with their operands as the parser fills them.
#include "fixture.h"

#include <cstring>

namespace exprtest {
namespace {

// Runs hand-built GET and SET ops through the evaluator, then reads the storage, variable or clock
// directly to see what really changed. Get and Set fill an op through Access, a Case pairs an op
// list with its expected outcome, and Run turns the rows into expressions owned by M and gives
// them to ExpectOutcome. Rows share their storage, so their order matters: a GET sees what an
// earlier SET stored, and rows that expect the initial state must come first.
class GetSet : public ExpressionTest {
 protected:
  FB_EXPRESSION_OP Access(UINT8 OpCode, FB_STORAGE *Storage, UINT16 Offset, UINT8 Type, UINT8 Width,
                          const char16_t *Name = nullptr) {
    FB_EXPRESSION_OP O = Op(OpCode);
    O.VarStorage = Storage;
    O.VarOffset = Offset;
    O.VarType = Type;
    O.VarWidth = Width;
    // The op is copied by value into the case and again into the model, so its name must outlive
    // this call; Keep stores the text in M. Storages addressed by offset pass no name and leave
    // VarName null.
    O.VarName = Name != nullptr ? M.Keep(Name) : nullptr;
    return O;
  }
  FB_EXPRESSION_OP Get(FB_STORAGE *S, UINT16 Offset, UINT8 Type, UINT8 Width, const char16_t *Name = nullptr) {
    return Access(EFI_IFR_GET_OP, S, Offset, Type, Width, Name);
  }
  FB_EXPRESSION_OP Set(FB_STORAGE *S, UINT16 Offset, UINT8 Type, UINT8 Width, const char16_t *Name = nullptr) {
    return Access(EFI_IFR_SET_OP, S, Offset, Type, Width, Name);
  }

  // The defaults describe a SET that worked: it pushes BOOLEAN 1, so such a row needs only its
  // ops. A row with an error status can leave Type and Bits alone, because ExpectOutcome then
  // checks for a result of type OTHER instead.
  struct Case {
    const char *Name;
    std::vector<FB_EXPRESSION_OP> Ops;
    EFI_STATUS Status = EFI_SUCCESS;
    UINT8 Type = EFI_IFR_TYPE_BOOLEAN;
    UINT64 Bits = 1;
  };
  // Evaluates the rows in table order with UseEditValue FALSE. That flag does not steer buffer
  // access: the GETs below still read EditBuffer.
  void Run(const std::vector<Case> &Cases) {
    for (const Case &C : Cases) {
      SCOPED_TRACE(C.Name);
      ExpectOutcome(M.Expr(C.Ops), FALSE, C.Status, C.Type, C.Bits);
    }
  }
};

constexpr UINT8 kNum8 = EFI_IFR_TYPE_NUM_SIZE_8;
constexpr UINT8 kNum16 = EFI_IFR_TYPE_NUM_SIZE_16;
constexpr UINT8 kNum32 = EFI_IFR_TYPE_NUM_SIZE_32;
// A GET can succeed and still yield no number; its result then has this type. A failed evaluation
// leaves OTHER, so the two outcomes stay distinct.
constexpr UINT8 kUndefined = EFI_IFR_TYPE_UNDEFINED;

// Values are little-endian and must lie wholly inside the storage. Offset 1 with width 2 reads
// 0x22, 0x33 and gives 0x3322; offset 7 with width 1 ends at 8 and fits, with width 2 it ends at 9
// and is refused. In the last run SET pushes TRUE, GET pushes 0x5A, and ADD folds them into 0x5B,
// because an expression must end with exactly one value.
TEST_F(GetSet, BufferStorage) {
  FB_STORAGE *S = M.AddStorage(FB_STORE_BUFFER, 8);
  const UINT8 Initial[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // Only the working copy is filled. Buffer keeps the zeros from AddStorage, so a write that
  // reached it would show in the last comparison.
  std::memcpy(S->EditBuffer, Initial, 8);
  Run({
      {.Name = "GET two bytes", .Ops = {Get(S, 1, kNum16, 2)}, .Type = kNum16, .Bits = 0x3322},
      {.Name = "GET the last byte", .Ops = {Get(S, 7, kNum8, 1)}, .Type = kNum8, .Bits = 0x88},
      {.Name = "GET past the end", .Ops = {Get(S, 7, kNum16, 2)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "GET far past the end", .Ops = {Get(S, 0xFFFF, kNum8, 1)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "GET wider than a value", .Ops = {Get(S, 0, kNum8, 23)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "SET past the end", .Ops = {PushU16(0xBEEF), Set(S, 7, kNum16, 2)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "SET", .Ops = {PushU16(0xBEEF), Set(S, 5, kNum16, 2)}},
  });
  // 0xBEEF at offset 5 puts 0xEF in byte 5 and 0xBE in byte 6. Byte 7 still holds 0x88, which also
  // shows that the refused SET at offset 7 did not write the half that would have fit.
  const UINT8 After[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0xEF, 0xBE, 0x88};
  EXPECT_EQ(std::memcmp(S->EditBuffer, After, 8), 0);
  const UINT8 Zero[8] = {};
  EXPECT_EQ(std::memcmp(S->Buffer, Zero, 8), 0);  // only the working copy changes

  // GET after SET in one expression reads what was stored.
  Run({{.Name = "SET then GET",
        .Ops = {PushU8(0x5A), Set(S, 0, kNum8, 1), Get(S, 0, kNum8, 1), Op(EFI_IFR_ADD_OP)},
        .Type = EFI_IFR_TYPE_NUM_SIZE_64,
        .Bits = 0x5B}});
}

// A named EFI variable is addressed by offsets like a buffer; a SET into a
// loaded form set's working copy is an unsaved edit of the form.
TEST_F(GetSet, NamedVariableStorage) {
  FB_STORAGE *S = M.AddStorage(FB_STORE_EFI_BUFFER, 4);
  S->EditBuffer[2] = 0x42;
  // Must be set before the SET below, as Modified is expected to follow an edit of a loaded form
  // set; the model starts with Loaded at 0.
  M.FormSet.Loaded = 1;
  Run({
      {.Name = "GET", .Ops = {Get(S, 2, kNum8, 1)}, .Type = kNum8, .Bits = 0x42},
      {.Name = "GET past the end", .Ops = {Get(S, 3, kNum16, 2)}, .Status = EFI_INVALID_PARAMETER},
  });
  // Checked between the two runs: neither the good GET nor the refused one may mark the form, and
  // after the SET the flag could no longer tell.
  EXPECT_EQ(Form->Modified, 0);
  Run({{.Name = "SET", .Ops = {PushU16(0xBEEF), Set(S, 0, kNum16, 2)}}});
  EXPECT_EQ(S->EditBuffer[0], 0xEF);
  EXPECT_EQ(S->EditBuffer[1], 0xBE);
  EXPECT_EQ(Form->Modified, 1);
}

// Item texts are hex numbers with the highest digit first, padded on the left: "ABC" reads as
// 0x0ABC, and "1G" as 1 * 16 + 0 = 0x10. "Speed" has four digits, two bytes, so a width of 1 gives
// UNDEFINED with a success status, while an unknown name fails the evaluation.
TEST_F(GetSet, NameValueStorage) {
  FB_STORAGE *S = M.AddStorage(FB_STORE_NAME_VALUE);
  M.AddNameValue(S, u"Speed", u"1A2B");
  M.AddNameValue(S, u"Odd", u"ABC");
  M.AddNameValue(S, u"Junk", u"1G");
  // Starts with two digits and ends with eight, so the SET has to replace the texts with longer
  // ones instead of overwriting them in place.
  FB_NAME_VALUE *Out = M.AddNameValue(S, u"Out", u"00");
  Run({
      {.Name = "GET hex text", .Ops = {Get(S, 0, kNum16, 2, u"Speed")}, .Type = kNum16, .Bits = 0x1A2B},
      {.Name = "GET into a wider value", .Ops = {Get(S, 0, kNum32, 4, u"Speed")}, .Type = kNum32, .Bits = 0x1A2B},
      {.Name = "GET odd digit count", .Ops = {Get(S, 0, kNum16, 2, u"Odd")}, .Type = kNum16, .Bits = 0x0ABC},
      {.Name = "GET non-digits count as 0", .Ops = {Get(S, 0, kNum8, 1, u"Junk")}, .Type = kNum8, .Bits = 0x10},
      {.Name = "GET text too long for the width", .Ops = {Get(S, 0, kNum8, 1, u"Speed")}, .Type = kUndefined, .Bits = 0},
      {.Name = "GET as string", .Ops = {Get(S, 0, EFI_IFR_TYPE_STRING, 2, u"Speed")}, .Type = kUndefined, .Bits = 0},
      {.Name = "GET unknown name", .Ops = {Get(S, 0, kNum8, 1, u"Nope")}, .Status = EFI_NOT_FOUND},
      {.Name = "SET unknown name", .Ops = {PushU8(1), Set(S, 0, kNum8, 1, u"Nope")}, .Status = EFI_NOT_FOUND},
      {.Name = "SET as string stores nothing", .Ops = {PushU8(1), Set(S, 0, EFI_IFR_TYPE_STRING, 1, u"Out")}, .Bits = 0},
      {.Name = "SET", .Ops = {PushU32(0x00C0FFEE), Set(S, 0, kNum32, 4, u"Out")}},
  });
  // Both texts, upper-case digits, the last byte first.
  EXPECT_EQ(std::u16string(Out->EditValue), u"00C0FFEE");
  // Unlike BufferStorage, where the committed copy stays as it was, a SET on a name/value item
  // changes Value together with EditValue.
  EXPECT_EQ(std::u16string(Out->Value), u"00C0FFEE");
  Run({{.Name = "read back", .Ops = {Get(S, 0, kNum32, 4, u"Out")}, .Type = kNum32, .Bits = 0x00C0FFEE}});
}

// A SET replaces two pool texts, so it can run out of memory between them. The item must then keep
// both old texts, and the same expression must work when it is evaluated again.
TEST_F(GetSet, NameValueSetIsAllOrNothing) {
  FB_STORAGE *S = M.AddStorage(FB_STORE_NAME_VALUE);
  FB_NAME_VALUE *Item = M.AddNameValue(S, u"Speed", u"0001");
  FB_EXPRESSION *E = M.Expr({PushU16(0xABCD), Set(S, 0, kNum16, 2, u"Speed")});
  // Without this warm-up, allocating the stack block would use up the one allocation allowed below
  // and would also disturb the pool comparison.
  ASSERT_EQ(Eval(M.Expr({PushTrue()})), EFI_SUCCESS);  // the stack block exists from here on
  // The working copy's new text can be made, the committed one's cannot.
  UINT64 Before = 0, After = 0;
  HostPoolStats(&Before, nullptr);
  HostPoolFailAfter(1);
  EXPECT_EQ(Eval(E), EFI_OUT_OF_RESOURCES);
  HostPoolFailAfter(-1);
  HostPoolStats(&After, nullptr);
  // Equal figures mean that the new text made before the failure was released again.
  EXPECT_EQ(After, Before);
  EXPECT_EQ(std::u16string(Item->EditValue), u"0001");
  EXPECT_EQ(std::u16string(Item->Value), u"0001");
  ASSERT_EQ(Eval(E), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Item->EditValue), u"ABCD");
  EXPECT_EQ(std::u16string(Item->Value), u"ABCD");
}

// These storages have no edit buffer; GET and SET go to the variable itself, so the first GET must
// run before the SET creates it. The variable holds 4 bytes: a width of 2 is too small for it,
// while 200 would hold it and is refused because no value is that wide.
TEST_F(GetSet, EfiVariableStorage) {
  FB_STORAGE *S = M.AddStorage(FB_STORE_EFI_VARIABLE);
  S->Guid = hii::ParseGuid("0E4B7C1A-2D3F-4A5B-9C6D-7E8F90A1B2C3");
  S->Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  Run({
      {.Name = "GET before it exists", .Ops = {Get(S, 0, kNum32, 4, u"Level")}, .Status = EFI_NOT_FOUND},
      {.Name = "SET", .Ops = {PushU32(0x12345678), Set(S, 0, kNum32, 4, u"Level")}},
      {.Name = "GET", .Ops = {Get(S, 0, kNum32, 4, u"Level")}, .Type = kNum32, .Bits = 0x12345678},
      {.Name = "GET narrower than the variable", .Ops = {Get(S, 0, kNum16, 2, u"Level")}, .Status = EFI_BUFFER_TOO_SMALL},
      {.Name = "GET wider than a value", .Ops = {Get(S, 0, kNum8, 200, u"Level")}, .Status = EFI_INVALID_PARAMETER},
  });
  UINT32 Attributes = 0;
  UINT32 Data = 0;
  // GetVariable takes the capacity here and returns the variable's real size, so the later check
  // proves that exactly 4 bytes were written.
  UINTN Size = sizeof(Data);
  ASSERT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"Level"), &S->Guid, &Attributes, &Size, &Data), EFI_SUCCESS);
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(Data, 0x12345678u);
  EXPECT_EQ(Attributes, S->Attributes);
}

// With no storage, a DATE or TIME type selects the clock and the offset selects the field: year 0,
// month 2, day 3, or hour 0, minute 1, second 2. Date offset 1 falls inside the two-byte year and
// is refused. The result is a plain number of the field's width, not a date or time.
TEST_F(GetSet, ClockWithoutStorage) {
  constexpr UINT8 kDate = EFI_IFR_TYPE_DATE;
  constexpr UINT8 kTime = EFI_IFR_TYPE_TIME;
  EFI_TIME Now;
  ASSERT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  // The reading rows compare with Now, so they have to stay ahead of the rows that set the clock.
  Run({
      {.Name = "year", .Ops = {Get(nullptr, 0, kDate, 2)}, .Type = kNum16, .Bits = Now.Year},
      {.Name = "month", .Ops = {Get(nullptr, 2, kDate, 1)}, .Type = kNum8, .Bits = Now.Month},
      {.Name = "day", .Ops = {Get(nullptr, 3, kDate, 1)}, .Type = kNum8, .Bits = Now.Day},
      {.Name = "date offset 1", .Ops = {Get(nullptr, 1, kDate, 1)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "hour", .Ops = {Get(nullptr, 0, kTime, 1)}, .Type = kNum8, .Bits = Now.Hour},
      {.Name = "second", .Ops = {Get(nullptr, 2, kTime, 1)}, .Type = kNum8, .Bits = Now.Second},
      {.Name = "time offset 3", .Ops = {Get(nullptr, 3, kTime, 1)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "GET of a number without storage", .Ops = {Get(nullptr, 0, kNum8, 1)}, .Status = EFI_UNSUPPORTED},
      {.Name = "SET of a number without storage", .Ops = {PushU8(1), Set(nullptr, 0, kNum8, 1)}, .Status = EFI_UNSUPPORTED},
      {.Name = "SET without a value", .Ops = {Set(nullptr, 0, kTime, 1)}, .Status = EFI_ACCESS_DENIED},
      {.Name = "SET hour", .Ops = {PushU8(13), Set(nullptr, 0, kTime, 1)}},
      {.Name = "SET minute", .Ops = {PushU8(45), Set(nullptr, 1, kTime, 1)}},
      {.Name = "SET year", .Ops = {PushU16(2031), Set(nullptr, 0, kDate, 2)}},
      {.Name = "SET day", .Ops = {PushU8(17), Set(nullptr, 3, kDate, 1)}},
      {.Name = "SET bad offset", .Ops = {PushU8(1), Set(nullptr, 4, kDate, 1)}, .Status = EFI_INVALID_PARAMETER},
  });
  EFI_TIME After;
  ASSERT_EQ(gRT->GetTime(&After, nullptr), EFI_SUCCESS);
  EXPECT_EQ(After.Year, 2031);
  // No row sets the month successfully; it must survive, since a SET changes one field and writes
  // the others back as they were.
  EXPECT_EQ(After.Month, Now.Month);
  EXPECT_EQ(After.Day, 17);
  EXPECT_EQ(After.Hour, 13);
  EXPECT_EQ(After.Minute, 45);
}

TEST_F(GetSet, UnknownStorageKind) {
  // Made without a size, so both buffer pointers stay null. The kind has to be rejected before any
  // data is touched.
  FB_STORAGE *S = M.AddStorage(7);
  Run({
      {.Name = "GET", .Ops = {Get(S, 0, kNum8, 1)}, .Status = EFI_UNSUPPORTED},
      {.Name = "SET", .Ops = {PushU8(1), Set(S, 0, kNum8, 1)}, .Status = EFI_UNSUPPORTED},
  });
}

}  // namespace
}  // namespace exprtest
