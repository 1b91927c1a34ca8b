// Constants, logic, arithmetic, comparison and the frame rules of one
// evaluation, as tables of op lists and their results.
#include "fixture.h"

namespace exprtest {
namespace {

// Feeds tables of op lists to the evaluator and checks the single value each list leaves. Ops
// stand in postfix order: operands are pushed first and the operator takes them from the stack.
// Run builds an expression in M from each row and passes it to ExpectOutcome, which also requires
// an empty stack afterwards, so rows do not depend on one another. A row that expects an error
// gives just the status; its Type and Bits are not looked at.
struct Case {
  const char *Name;
  std::vector<FB_EXPRESSION_OP> Ops;
  EFI_STATUS Status = EFI_SUCCESS;
  UINT8 Type = EFI_IFR_TYPE_OTHER;
  UINT64 Bits = 0;  // the result's 64-bit view
};

class Operators : public ExpressionTest {
 protected:
  void Run(const std::vector<Case> &Cases) {
    for (const Case &C : Cases) {
      // The checks sit in a shared helper, so a failure would otherwise report the same source
      // line for every row; the trace adds the row's name.
      SCOPED_TRACE(C.Name);
      // UseEditValue is FALSE, which makes no difference here, as no row refers to a question.
      ExpectOutcome(M.Expr(C.Ops), FALSE, C.Status, C.Type, C.Bits);
    }
  }
};

constexpr UINT8 kNum8 = EFI_IFR_TYPE_NUM_SIZE_8;
constexpr UINT8 kNum16 = EFI_IFR_TYPE_NUM_SIZE_16;
constexpr UINT8 kNum32 = EFI_IFR_TYPE_NUM_SIZE_32;
constexpr UINT8 kNum64 = EFI_IFR_TYPE_NUM_SIZE_64;
constexpr UINT8 kBool = EFI_IFR_TYPE_BOOLEAN;

// An expression must leave exactly one value: none gives EFI_ACCESS_DENIED, two give
// EFI_INVALID_PARAMETER. UNDEFINED succeeds with type OTHER, the type a failure leaves too, so
// only the status tells them apart. In the last row AND fails on the number; if evaluation went
// on, the final TRUE would be the only value left and the error would be lost.
TEST_F(Operators, ConstantsAndTheShapeOfAnExpression) {
  Run({
      {.Name = "TRUE", .Ops = {PushTrue()}, .Type = kBool, .Bits = 1},
      {.Name = "VERSION", .Ops = {PushVersion()}, .Type = kNum16, .Bits = 0x02F0},
      {.Name = "ONES", .Ops = {PushOnes()}, .Type = kNum64, .Bits = ~0ULL},
      {.Name = "UINT32", .Ops = {PushU32(0xDEADBEEF)}, .Type = kNum32, .Bits = 0xDEADBEEF},
      {.Name = "UNDEFINED is OTHER", .Ops = {PushUndefined()}, .Type = EFI_IFR_TYPE_OTHER},
      {.Name = "unknown opcode pushes FALSE", .Ops = {Op(0x7F)}, .Type = kBool, .Bits = 0},
      {.Name = "empty", .Ops = {}, .Status = EFI_ACCESS_DENIED},
      {.Name = "two values left", .Ops = {PushTrue(), PushTrue()}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "operator on an empty frame", .Ops = {Op(EFI_IFR_ADD_OP)}, .Status = EFI_ACCESS_DENIED},
      {.Name = "one operand short", .Ops = {PushOne(), Op(EFI_IFR_ADD_OP)}, .Status = EFI_ACCESS_DENIED},
      {.Name = "failure stops later ops",
       .Ops = {PushTrue(), PushU8(1), Op(EFI_IFR_AND_OP), PushTrue()},
       .Status = EFI_INVALID_PARAMETER},
  });
}

// Logic takes booleans only, and a number is not converted, not even 1. The rows put the number on
// the right for AND and on the left for OR, so both operand positions are covered. The OR row also
// shows that a TRUE on the other side does not excuse a wrong type.
TEST_F(Operators, Logic) {
  Run({
      {.Name = "AND", .Ops = {PushTrue(), PushFalse(), Op(EFI_IFR_AND_OP)}, .Type = kBool, .Bits = 0},
      {.Name = "OR", .Ops = {PushFalse(), PushTrue(), Op(EFI_IFR_OR_OP)}, .Type = kBool, .Bits = 1},
      {.Name = "NOT", .Ops = {PushFalse(), Op(EFI_IFR_NOT_OP)}, .Type = kBool, .Bits = 1},
      {.Name = "AND over a number",
       .Ops = {PushTrue(), PushU8(1), Op(EFI_IFR_AND_OP)},
       .Status = EFI_INVALID_PARAMETER},
      {.Name = "OR over a number first",
       .Ops = {PushU8(1), PushTrue(), Op(EFI_IFR_OR_OP)},
       .Status = EFI_INVALID_PARAMETER},
      {.Name = "NOT of a number", .Ops = {PushOne(), Op(EFI_IFR_NOT_OP)}, .Status = EFI_INVALID_PARAMETER},
  });
}

// Operands of any numeric width are read as 64 bits and the result is NUM_SIZE_64, so 200 + 100 is
// 300 and not 44. The shift count is reduced first, since C++ leaves shifts of 64 or more
// undefined: 70 becomes 6, and 1 shifted by 6 is 64. Multiplying 2^32 by 2^32 + 1 gives 2^64 +
// 2^32, of which 2^32 remains.
TEST_F(Operators, ArithmeticWorksOnSixtyFourBitViews) {
  // Dividing all ones by 2 tells unsigned from signed: signed division would take it as -1 and
  // give 0. A zero divisor has to be caught before the division, which C++ leaves undefined.
  // Booleans and dates count as numbers through their 64-bit view; strings and OTHER do not.
  Run({
      {.Name = "no 8-bit wrap", .Ops = {PushU8(200), PushU8(100), Op(EFI_IFR_ADD_OP)}, .Type = kNum64, .Bits = 300},
      {.Name = "shift count modulo 64", .Ops = {PushU8(1), PushU8(70), Op(EFI_IFR_SHIFT_LEFT_OP)}, .Type = kNum64, .Bits = 64},
      {.Name = "shift right zero-fills",
       .Ops = {PushOnes(), PushU8(60), Op(EFI_IFR_SHIFT_RIGHT_OP)},
       .Type = kNum64,
       .Bits = 0xF},
      {.Name = "subtract wraps", .Ops = {PushZero(), PushOne(), Op(EFI_IFR_SUBTRACT_OP)}, .Type = kNum64, .Bits = ~0ULL},
      {.Name = "booleans add", .Ops = {PushTrue(), PushTrue(), Op(EFI_IFR_ADD_OP)}, .Type = kNum64, .Bits = 2},
      {.Name = "multiply keeps the low 64 bits",
       .Ops = {PushU64(0x100000000ULL), PushU64(0x100000001ULL), Op(EFI_IFR_MULTIPLY_OP)},
       .Type = kNum64,
       .Bits = 0x100000000ULL},
      {.Name = "divide is unsigned",
       .Ops = {PushOnes(), PushU8(2), Op(EFI_IFR_DIVIDE_OP)},
       .Type = kNum64,
       .Bits = 0x7FFFFFFFFFFFFFFFULL},
      {.Name = "modulo", .Ops = {PushU16(1000), PushU8(7), Op(EFI_IFR_MODULO_OP)}, .Type = kNum64, .Bits = 6},
      {.Name = "divide by zero", .Ops = {PushU8(7), PushZero(), Op(EFI_IFR_DIVIDE_OP)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "modulo by zero", .Ops = {PushU8(7), PushZero(), Op(EFI_IFR_MODULO_OP)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "bitwise and", .Ops = {PushU8(0xF0), PushU8(0x3C), Op(EFI_IFR_BITWISE_AND_OP)}, .Type = kNum64, .Bits = 0x30},
      {.Name = "bitwise or", .Ops = {PushU8(0xF0), PushU8(0x0F), Op(EFI_IFR_BITWISE_OR_OP)}, .Type = kNum64, .Bits = 0xFF},
      {.Name = "bitwise not of UINT8 0", .Ops = {PushZero(), Op(EFI_IFR_BITWISE_NOT_OP)}, .Type = kNum64, .Bits = ~0ULL},
      {.Name = "a date is a number here",
       .Ops = {PushAny(DateVal(2026, 1, 1)), PushOne(), Op(EFI_IFR_ADD_OP)},
       .Type = kNum64,
       .Bits = DateVal(2026, 1, 1).Value.u64 + 1},
      {.Name = "a string is not",
       .Ops = {PushString(1), PushOne(), Op(EFI_IFR_ADD_OP)},
       .Status = EFI_INVALID_PARAMETER},
      {.Name = "nor is OTHER", .Ops = {PushUndefined(), Op(EFI_IFR_BITWISE_NOT_OP)}, .Status = EFI_INVALID_PARAMETER},
  });
}

// Numbers are ordered by the sign of their 64-bit difference: 5 - 6 is negative, so 5 is less. For
// 2^63 against 0 the difference has its top bit set and counts as negative, so GREATER_THAN gives
// FALSE although the unsigned value is larger. Types of numbers are not compared, which makes
// UINT8 1 equal to TRUE.
TEST_F(Operators, Comparisons) {
  // The operand sides follow different rules: a date is refused on the right but compared by its
  // bits on the left, where 2026-01-01 is 0x010107EA. Two strings with the same id are equal
  // without a lookup, so id 999 needs no registered text.
  Run({
      {.Name = "signed difference: top bit is below zero",
       .Ops = {PushU64(0x8000000000000000ULL), PushU64(0), Op(EFI_IFR_GREATER_THAN_OP)},
       .Type = kBool,
       .Bits = 0},
      {.Name = "mixed widths", .Ops = {PushU8(5), PushU64(6), Op(EFI_IFR_LESS_THAN_OP)}, .Type = kBool, .Bits = 1},
      {.Name = "greater-equal on equal", .Ops = {PushU16(9), PushU8(9), Op(EFI_IFR_GREATER_EQUAL_OP)}, .Type = kBool, .Bits = 1},
      {.Name = "less-equal", .Ops = {PushU8(10), PushU8(9), Op(EFI_IFR_LESS_EQUAL_OP)}, .Type = kBool, .Bits = 0},
      {.Name = "not-equal", .Ops = {PushU8(1), PushTrue(), Op(EFI_IFR_NOT_EQUAL_OP)}, .Type = kBool, .Bits = 0},
      {.Name = "same string id is equal without text",
       .Ops = {PushString(999), PushString(999), Op(EFI_IFR_EQUAL_OP)},
       .Type = kBool,
       .Bits = 1},
      {.Name = "string against number",
       .Ops = {PushString(1), PushU8(1), Op(EFI_IFR_EQUAL_OP)},
       .Status = EFI_INVALID_PARAMETER},
      {.Name = "right operand a date",
       .Ops = {PushU8(1), PushAny(DateVal(2026, 1, 1)), Op(EFI_IFR_EQUAL_OP)},
       .Status = EFI_INVALID_PARAMETER},
      {.Name = "left operand a date is compared",
       .Ops = {PushAny(DateVal(2026, 1, 1)), PushU64(DateVal(2026, 1, 1).Value.u64), Op(EFI_IFR_EQUAL_OP)},
       .Type = kBool,
       .Bits = 1},
      {.Name = "OTHER on the left", .Ops = {PushUndefined(), PushU8(1), Op(EFI_IFR_EQUAL_OP)}, .Status = EFI_INVALID_PARAMETER},
  });
}

// CONDITIONAL expects the condition pushed first, then the value for FALSE, then the value for
// TRUE: with 1 and 2 pushed in that order, TRUE yields 2 and FALSE yields 1. The chosen value
// keeps its own type, here UINT8, while arithmetic would widen it.
TEST_F(Operators, ConditionalDupAndConversions) {
  constexpr UINT8 kUndefined = EFI_IFR_TYPE_UNDEFINED;
  // 0x100 has a zero low byte, so TO_BOOLEAN would give FALSE if it looked at 8 bits only. TO_UINT
  // keeps the bits and changes the type: 12:30:05 becomes 0x051E0C. On OTHER it fails with
  // EFI_UNSUPPORTED, not with the EFI_INVALID_PARAMETER that the arithmetic operators return.
  Run({
      {.Name = "condition TRUE takes the last pushed",
       .Ops = {PushTrue(), PushU8(1), PushU8(2), Op(EFI_IFR_CONDITIONAL_OP)},
       .Type = kNum8,
       .Bits = 2},
      {.Name = "condition FALSE takes the middle one",
       .Ops = {PushFalse(), PushU8(1), PushU8(2), Op(EFI_IFR_CONDITIONAL_OP)},
       .Type = kNum8,
       .Bits = 1},
      {.Name = "condition not boolean",
       .Ops = {PushOne(), PushU8(1), PushU8(2), Op(EFI_IFR_CONDITIONAL_OP)},
       .Status = EFI_INVALID_PARAMETER},
      {.Name = "DUP", .Ops = {PushU8(7), Op(EFI_IFR_DUP_OP), Op(EFI_IFR_ADD_OP)}, .Type = kNum64, .Bits = 14},
      {.Name = "DUP on an empty frame", .Ops = {Op(EFI_IFR_DUP_OP)}, .Status = EFI_ACCESS_DENIED},
      {.Name = "TO_BOOLEAN of a wide number", .Ops = {PushU16(0x100), Op(EFI_IFR_TO_BOOLEAN_OP)}, .Type = kBool, .Bits = 1},
      {.Name = "TO_BOOLEAN of zero", .Ops = {PushZero(), Op(EFI_IFR_TO_BOOLEAN_OP)}, .Type = kBool, .Bits = 0},
      {.Name = "TO_BOOLEAN keeps UNDEFINED",
       .Ops = {PushAny(Val(kUndefined, 0)), Op(EFI_IFR_TO_BOOLEAN_OP)},
       .Type = kUndefined},
      {.Name = "TO_UINT of TRUE", .Ops = {PushTrue(), Op(EFI_IFR_TO_UINT_OP)}, .Type = kNum64, .Bits = 1},
      {.Name = "TO_UINT of a time",
       .Ops = {PushAny(TimeVal(12, 30, 5)), Op(EFI_IFR_TO_UINT_OP)},
       .Type = kNum64,
       .Bits = TimeVal(12, 30, 5).Value.u64},
      {.Name = "TO_UINT of OTHER", .Ops = {PushUndefined(), Op(EFI_IFR_TO_UINT_OP)}, .Status = EFI_UNSUPPORTED},
  });
}

TEST_F(Operators, StackGrowsDuringAnEvaluation) {
  // 600 operands on the stack at once: the block is replaced twice while
  // the values are in use.
  std::vector<FB_EXPRESSION_OP> Ops;
  UINT64 Sum = 0;
  // All pushes come before the first ADD; alternating them would keep the stack at two values and
  // it would never grow. Sum ends at 600 * 601 / 2 = 180300.
  for (UINT32 I = 1; I <= 600; I++) {
    Ops.push_back(PushU32(I));
    Sum += I;
  }
  // Each ADD replaces two values with one, so 600 operands need 599 of them; the loop therefore
  // starts at 1.
  for (int I = 1; I < 600; I++) Ops.push_back(Op(EFI_IFR_ADD_OP));
  // The terms are all different from zero, so losing any single one while the block is replaced
  // would change the sum.
  Run({{.Name = "600-term sum", .Ops = Ops, .Type = kNum64, .Bits = Sum}});
}

}  // namespace
}  // namespace exprtest
