// String, conversion and matching operations, through the form set's package
// list and the collation protocol of the hosted firmware.
#include "fixture.h"

namespace exprtest {
namespace {

// Evaluates short postfix expressions and checks the status, the type and the value or text that
// comes back. Rows of this struct go through StringOps::Run, which builds one expression from Ops
// and also watches the depth of gExpressionStack and the number of pool blocks. What does not fit
// a row, such as exact comparison results, refused allocations and the plain number parsers, has
// local tables. Pool counts are comparable only after a first evaluation, so Run and the
// allocation test each start with one.
struct Case {
  const char *Name;
  std::vector<FB_EXPRESSION_OP> Ops;
  EFI_STATUS Status = EFI_SUCCESS;
  UINT8 Type = EFI_IFR_TYPE_STRING;
  UINT64 Bits = 0;           // non-string results
  std::u16string Text = u"";  // string results
};

class StringOps : public ExpressionTest {
 protected:
  // Operands reach the stack as string ids, so rows can use PushString(999) for an operand whose
  // text does not exist.
  FB_EXPRESSION_OP S(const std::u16string &Text) { return PushString(Id(Text)); }

  // Status, leak and depth are EXPECT checks, so a bad row is reported and the next one still
  // runs. A wrong result type is an ASSERT, which leaves Run and skips the remaining rows.
  void Run(const std::vector<Case> &Cases) {
    // The first evaluation allocates the stack block; after that every
    // fetched and built text must be released again.
    FB_EXPRESSION *Warm = M.Expr({PushTrue()});
    ASSERT_EQ(Eval(Warm), EFI_SUCCESS);
    for (const Case &C : Cases) {
      SCOPED_TRACE(C.Name);
      UINT64 Before = 0, After = 0;
      HostPoolStats(&Before, nullptr);
      FB_EXPRESSION *E = M.Expr(C.Ops);
      EXPECT_EQ(Eval(E), C.Status);
      HostPoolStats(&After, nullptr);
      EXPECT_EQ(After, Before) << "pool blocks leaked";
      // Holds for failing rows too: a FIND refused for its string index must not leave its
      // operands for the next row.
      EXPECT_EQ(ValueStackDepth(&gExpressionStack), 0u);
      if (C.Status != EFI_SUCCESS) {
        EXPECT_EQ(E->Result.Type, EFI_IFR_TYPE_OTHER);
        continue;
      }
      ASSERT_EQ(E->Result.Type, C.Type);
      if (C.Type == EFI_IFR_TYPE_STRING) {
        EXPECT_EQ(Narrow(ResultText(E)), Narrow(C.Text));
      } else {
        // Compares all 64 bits for booleans as well, so the bytes above the boolean have to be
        // zero.
        EXPECT_EQ(E->Result.Value.u64, C.Bits);
      }
    }
  }
};

constexpr UINT8 kNum64 = EFI_IFR_TYPE_NUM_SIZE_64;
constexpr UINT8 kBool = EFI_IFR_TYPE_BOOLEAN;
// What FIND gives for a miss, with EFI_SUCCESS: all bits set, which cannot be mistaken for an
// index.
constexpr UINT64 kNone = ~0ULL;

// The format selects how a number is written. 4 is refused for a number, while TRUE becomes True
// even with 9.
FB_EXPRESSION_OP ToString(UINT8 Format) { return WithFormat(EFI_IFR_TO_STRING_OP, Format); }
FB_EXPRESSION_OP Find(UINT8 Format) { return WithFormat(EFI_IFR_FIND_OP, Format); }
// With 0 the scan stops at the first unit inside a range, with 1 at the first one outside; 7 stops
// at neither.
FB_EXPRESSION_OP Span(UINT8 Flags) { return WithFormat(EFI_IFR_SPAN_OP, Flags); }

// Upper-case hexadecimal is padded to 16 digits, so 255 becomes fourteen zeros and FF, while lower
// case gives just ff. All ones is 18446744073709551615 in the unsigned format and -1 in the signed
// one.
TEST_F(StringOps, ToString) {
  Run({
      {.Name = "format 2", .Ops = {PushU8(255), ToString(EFI_IFR_STRING_LOWERCASE_HEX)}, .Text = u"ff"},
      {.Name = "format 2 zero", .Ops = {PushU8(0), ToString(EFI_IFR_STRING_LOWERCASE_HEX)}, .Text = u"0"},
      {.Name = "format 2 all ones", .Ops = {PushOnes(), ToString(EFI_IFR_STRING_LOWERCASE_HEX)},
       .Text = u"ffffffffffffffff"},
      {.Name = "format 3", .Ops = {PushU8(255), ToString(EFI_IFR_STRING_UPPERCASE_HEX)}, .Text = u"00000000000000FF"},
      {.Name = "format 0", .Ops = {PushU8(255), ToString(EFI_IFR_STRING_UNSIGNED_DEC)}, .Text = u"255"},
      {.Name = "format 0 all ones", .Ops = {PushOnes(), ToString(EFI_IFR_STRING_UNSIGNED_DEC)},
       .Text = u"18446744073709551615"},
      {.Name = "format 1", .Ops = {PushU16(4096), ToString(EFI_IFR_STRING_SIGNED_DEC)}, .Text = u"4096"},
      {.Name = "format 1 all ones", .Ops = {PushOnes(), ToString(EFI_IFR_STRING_SIGNED_DEC)}, .Text = u"-1"},
      {.Name = "format 4", .Ops = {PushU8(1), ToString(4)}, .Status = EFI_UNSUPPORTED},
      {.Name = "TRUE", .Ops = {PushTrue(), ToString(9)}, .Text = u"True"},
      {.Name = "FALSE", .Ops = {PushFalse(), ToString(0)}, .Text = u"False"},
      {.Name = "a string stays itself", .Ops = {S(u"cd"), ToString(0)}, .Text = u"cd"},
      {.Name = "a date", .Ops = {PushAny(DateVal(2026, 1, 2)), ToString(0)}, .Status = EFI_UNSUPPORTED},
  });
}

// The status for an id without text depends on the operation: EFI_NOT_FOUND from TO_UINT,
// EFI_INVALID_PARAMETER from LENGTH and TO_BOOLEAN. Text that merely does not fit is no error: x12
// gives 0, and True gives FALSE because the spelling must be exactly true.
TEST_F(StringOps, ToUintAndLengthAndToBoolean) {
  Run({
      {.Name = "hex", .Ops = {S(u"0x1f"), Op(EFI_IFR_TO_UINT_OP)}, .Type = kNum64, .Bits = 31},
      {.Name = "blanks and zeros", .Ops = {S(u"  042"), Op(EFI_IFR_TO_UINT_OP)}, .Type = kNum64, .Bits = 42},
      {.Name = "stops at a letter", .Ops = {S(u"12abc"), Op(EFI_IFR_TO_UINT_OP)}, .Type = kNum64, .Bits = 12},
      {.Name = "x without 0 is decimal", .Ops = {S(u"x12"), Op(EFI_IFR_TO_UINT_OP)}, .Type = kNum64, .Bits = 0},
      {.Name = "id without text", .Ops = {PushString(999), Op(EFI_IFR_TO_UINT_OP)}, .Status = EFI_NOT_FOUND},
      {.Name = "LENGTH", .Ops = {S(u"abcdef"), Op(EFI_IFR_LENGTH_OP)}, .Type = kNum64, .Bits = 6},
      {.Name = "LENGTH of empty", .Ops = {S(u""), Op(EFI_IFR_LENGTH_OP)}, .Type = kNum64, .Bits = 0},
      {.Name = "LENGTH of a number", .Ops = {PushU8(3), Op(EFI_IFR_LENGTH_OP)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "LENGTH without text", .Ops = {PushString(999), Op(EFI_IFR_LENGTH_OP)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "\"true\"", .Ops = {S(u"true"), Op(EFI_IFR_TO_BOOLEAN_OP)}, .Type = kBool, .Bits = 1},
      {.Name = "\"True\"", .Ops = {S(u"True"), Op(EFI_IFR_TO_BOOLEAN_OP)}, .Type = kBool, .Bits = 0},
      {.Name = "\"TRUE\"", .Ops = {S(u"TRUE"), Op(EFI_IFR_TO_BOOLEAN_OP)}, .Type = kBool, .Bits = 0},
      {.Name = "\"false\"", .Ops = {S(u"false"), Op(EFI_IFR_TO_BOOLEAN_OP)}, .Type = kBool, .Bits = 0},
      {.Name = "empty text", .Ops = {S(u""), Op(EFI_IFR_TO_BOOLEAN_OP)}, .Type = kBool, .Bits = 0},
      {.Name = "text missing", .Ops = {PushString(999), Op(EFI_IFR_TO_BOOLEAN_OP)}, .Status = EFI_INVALID_PARAMETER},
  });
}

// A number among the operands gives EFI_UNSUPPORTED, a string id without text EFI_NOT_FOUND, so a
// caller can tell the two apart.
TEST_F(StringOps, CatenateAndCase) {
  Run({
      {.Name = "earlier first", .Ops = {S(u"ab"), S(u"cd"), Op(EFI_IFR_CATENATE_OP)}, .Text = u"abcd"},
      {.Name = "with empty", .Ops = {S(u""), S(u"cd"), Op(EFI_IFR_CATENATE_OP)}, .Text = u"cd"},
      {.Name = "a number", .Ops = {PushU8(1), S(u"cd"), Op(EFI_IFR_CATENATE_OP)}, .Status = EFI_UNSUPPORTED},
      {.Name = "text missing", .Ops = {S(u"ab"), PushString(999), Op(EFI_IFR_CATENATE_OP)}, .Status = EFI_NOT_FOUND},
      {.Name = "TO_LOWER", .Ops = {S(u"MiXed"), Op(EFI_IFR_TO_LOWER_OP)}, .Text = u"mixed"},
      {.Name = "TO_UPPER", .Ops = {S(u"MiXed"), Op(EFI_IFR_TO_UPPER_OP)}, .Text = u"MIXED"},
      {.Name = "TO_UPPER of a number", .Ops = {PushU8(1), Op(EFI_IFR_TO_UPPER_OP)}, .Status = EFI_UNSUPPORTED},
  });
}

// FIND returns an index into the whole text, not one relative to the start: from 3 in abcdcd the
// next cd is at 4. An empty sought text matches at the start index itself. The row with nothing
// but Find(2) shows that the format is tested before any pop, since popping an empty stack gives
// EFI_ACCESS_DENIED.
TEST_F(StringOps, FindMidToken) {
  // MID cuts its length to what is left: from 2 in abcdef a length of 10 yields the four units
  // cdef. With all ones, position plus length would wrap to 1, so a plain sum cannot decide the
  // cut. TOKEN counts pieces from 0 and matches its delimiter as a whole, so a,b,c split at ",b"
  // is a and then ,c.
  Run({
      {.Name = "from 3", .Ops = {S(u"abcdcd"), S(u"cd"), PushU8(3), Find(0)}, .Type = kNum64, .Bits = 4},
      {.Name = "from 0", .Ops = {S(u"abcdcd"), S(u"cd"), PushU8(0), Find(0)}, .Type = kNum64, .Bits = 2},
      {.Name = "start at the end", .Ops = {S(u"abcdcd"), S(u"cd"), PushU8(6), Find(0)}, .Type = kNum64, .Bits = kNone},
      {.Name = "case-insensitive", .Ops = {S(u"abcd"), S(u"CD"), PushU8(0), Find(1)}, .Type = kNum64, .Bits = 2},
      {.Name = "case-sensitive miss", .Ops = {S(u"abcd"), S(u"CD"), PushU8(0), Find(0)}, .Type = kNum64, .Bits = kNone},
      {.Name = "empty text found at start", .Ops = {S(u"abcd"), S(u""), PushU8(1), Find(0)}, .Type = kNum64, .Bits = 1},
      {.Name = "text longer than the rest", .Ops = {S(u"cd"), S(u"abcd"), PushU8(0), Find(0)}, .Type = kNum64, .Bits = kNone},
      {.Name = "format 2 before any pop", .Ops = {Find(2)}, .Status = EFI_UNSUPPORTED},
      {.Name = "index a string", .Ops = {S(u"abcd"), S(u"cd"), S(u"ab"), Find(0)}, .Status = EFI_UNSUPPORTED},
      {.Name = "MID", .Ops = {S(u"abcdef"), PushU8(2), PushU8(3), Op(EFI_IFR_MID_OP)}, .Text = u"cde"},
      {.Name = "MID past the end", .Ops = {S(u"abcdef"), PushU8(2), PushU8(10), Op(EFI_IFR_MID_OP)}, .Text = u"cdef"},
      {.Name = "MID huge length",
       .Ops = {S(u"abcdef"), PushU8(2), PushOnes(), Op(EFI_IFR_MID_OP)},
       .Text = u"cdef"},
      {.Name = "MID at the length", .Ops = {S(u"abcdef"), PushU8(6), PushU8(1), Op(EFI_IFR_MID_OP)}, .Text = u""},
      {.Name = "MID of nothing", .Ops = {S(u"abcdef"), PushU8(1), PushU8(0), Op(EFI_IFR_MID_OP)}, .Text = u""},
      {.Name = "MID position a boolean",
       .Ops = {S(u"abcdef"), PushTrue(), PushU8(1), Op(EFI_IFR_MID_OP)},
       .Status = EFI_UNSUPPORTED},
      {.Name = "TOKEN 1", .Ops = {S(u"a,b,c"), S(u","), PushU8(1), Op(EFI_IFR_TOKEN_OP)}, .Text = u"b"},
      {.Name = "TOKEN 0", .Ops = {S(u"a,b,c"), S(u","), PushU8(0), Op(EFI_IFR_TOKEN_OP)}, .Text = u"a"},
      {.Name = "TOKEN last", .Ops = {S(u"a,b,c"), S(u","), PushU8(2), Op(EFI_IFR_TOKEN_OP)}, .Text = u"c"},
      {.Name = "TOKEN past the end", .Ops = {S(u"a,b,c"), S(u","), PushU8(3), Op(EFI_IFR_TOKEN_OP)}, .Text = u""},
      {.Name = "TOKEN huge number", .Ops = {S(u"a,b,c"), S(u","), PushOnes(), Op(EFI_IFR_TOKEN_OP)}, .Text = u""},
      {.Name = "two-character delimiter", .Ops = {S(u"a,b,c"), S(u",b"), PushU8(1), Op(EFI_IFR_TOKEN_OP)}, .Text = u",c"},
      {.Name = "empty delimiter", .Ops = {S(u"a,b,c"), S(u""), PushU8(0), Op(EFI_IFR_TOKEN_OP)}, .Text = u""},
  });
}

// SPAN reads its second operand as pairs of lowest and highest unit: 09 is one range, az09 two,
// and a lone 9 forms none. A scan that finds no stop returns the length, 6. Unlike in FIND, a
// start index equal to the length is an error. MATCH expects the pattern to be pushed before the
// text.
TEST_F(StringOps, SpanAndMatch) {
  Run({
      {.Name = "first matching", .Ops = {S(u"abc123"), S(u"09"), PushU8(0), Span(0)}, .Type = kNum64, .Bits = 3},
      {.Name = "first non-matching", .Ops = {S(u"abc123"), S(u"09"), PushU8(0), Span(1)}, .Type = kNum64, .Bits = 0},
      {.Name = "everything matches", .Ops = {S(u"abc123"), S(u"az09"), PushU8(0), Span(1)}, .Type = kNum64, .Bits = 6},
      {.Name = "from 4", .Ops = {S(u"abc123"), S(u"az09"), PushU8(4), Span(0)}, .Type = kNum64, .Bits = 4},
      {.Name = "unpaired range holds nothing", .Ops = {S(u"abc123"), S(u"9"), PushU8(0), Span(0)}, .Type = kNum64, .Bits = 6},
      {.Name = "other flags scan to the end", .Ops = {S(u"abc123"), S(u"09"), PushU8(1), Span(7)}, .Type = kNum64, .Bits = 6},
      {.Name = "start at the length", .Ops = {S(u"abc123"), S(u"09"), PushU8(6), Span(0)}, .Status = EFI_UNSUPPORTED},
      {.Name = "MATCH", .Ops = {S(u"S*"), S(u"Setup"), Op(EFI_IFR_MATCH_OP)}, .Type = kBool, .Bits = 1},
      {.Name = "MATCH ignores case", .Ops = {S(u"s?tup"), S(u"Setup"), Op(EFI_IFR_MATCH_OP)}, .Type = kBool, .Bits = 1},
      {.Name = "MATCH fails", .Ops = {S(u"cd"), S(u"Setup"), Op(EFI_IFR_MATCH_OP)}, .Type = kBool, .Bits = 0},
      {.Name = "MATCH of a number", .Ops = {S(u"S*"), PushU8(1), Op(EFI_IFR_MATCH_OP)}, .Status = EFI_UNSUPPORTED},
  });
}

// Comparisons look up the texts even when both operands carry the same id, so two operands of id 0
// fail instead of being equal. Case counts here, unlike in MATCH.
TEST_F(StringOps, StringComparisonAndStringRef2) {
  // STRING_REF2 turns a number into a string id. An id without text yields an empty string, but
  // 0x10000 is refused; cut to 16 bits it would become id 0.
  Run({
      {.Name = "texts compared", .Ops = {S(u"ab"), S(u"cd"), Op(EFI_IFR_LESS_THAN_OP)}, .Type = kBool, .Bits = 1},
      {.Name = "prefix is smaller", .Ops = {S(u"abcdef"), S(u"abcd"), Op(EFI_IFR_GREATER_THAN_OP)}, .Type = kBool, .Bits = 1},
      {.Name = "case-sensitive", .Ops = {S(u"setup"), S(u"Setup"), Op(EFI_IFR_EQUAL_OP)}, .Type = kBool, .Bits = 0},
      {.Name = "a text missing", .Ops = {S(u"ab"), PushString(999), Op(EFI_IFR_EQUAL_OP)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "id 0", .Ops = {PushString(0), PushString(0), Op(EFI_IFR_EQUAL_OP)}, .Status = EFI_INVALID_PARAMETER},
      {.Name = "STRING_REF2 of a known id", .Ops = {PushU16(Id(u"cd")), Op(EFI_IFR_STRING_REF2_OP)}, .Text = u"cd"},
      {.Name = "STRING_REF2 of an id without text", .Ops = {PushU16(999), Op(EFI_IFR_STRING_REF2_OP)}, .Text = u""},
      {.Name = "STRING_REF2 above 16 bits", .Ops = {PushU32(0x10000), Op(EFI_IFR_STRING_REF2_OP)}, .Status = EFI_NOT_FOUND},
      {.Name = "STRING_REF2 of a boolean", .Ops = {PushTrue(), Op(EFI_IFR_STRING_REF2_OP)}, .Status = EFI_NOT_FOUND},
  });
  // The text-less id got a new string rather than keeping its own id.
  FB_EXPRESSION *E = M.Expr({PushU16(999), Op(EFI_IFR_STRING_REF2_OP)});
  ASSERT_EQ(Eval(E), EFI_SUCCESS);
  EXPECT_NE(E->Result.Value.string, 999);
  EXPECT_NE(E->Result.Value.string, 0);
}

// CompareValues is held to an exact number, not just a sign: the first differing unit of A minus
// that of B, with the terminator counting as 0. So abcdefghi against abcdefgh gives 'i' - 0 =
// 0x69. The lengths sit around multiples of four, where a comparison of four units at a time could
// run past a terminator.
TEST_F(StringOps, TextOrderIsThatOfTheFirstDifferingUnit) {
  // Used as the id of the last entry of Texts(), which has to be a second abcdefg for the equality
  // check at the end.
  const EFI_STRING_ID SameAsAbcdefg = (EFI_STRING_ID)Texts().size();
  struct {
    const char16_t *A;
    const char16_t *B;
    INT64 Order;
  } Cases[] = {
      {u"abcdefgh", u"abcdefgi", -1},          // in the last unit of the second four
      {u"abcdefghi", u"abcdefgh", u'i'},       // one unit past them
      {u"abcd", u"abcde", -u'e'},              // a terminator that starts a four
      {u"abcdefg", u"abcdefgh", -u'h'},        // and one that ends it
      {u"", u"ab", -u'a'},
      {u"ab\xFFFF" u"d", u"ab\x0001" u"d", 0xFFFE},  // units compare unsigned
      {u"a\x0100" u"bc", u"a\x0100" u"bd", -1},      // a zero low byte ends nothing
  };
  for (auto &C : Cases) {
    SCOPED_TRACE(Narrow(C.A) + " / " + Narrow(C.B));
    FB_VALUE A = Str(Id(C.A)), B = Str(Id(C.B));
    INT64 Order = 99;
    ASSERT_EQ(CompareValues(&A, &B, M.FormSet.HiiHandle, &Order), EFI_SUCCESS);
    EXPECT_EQ(Order, C.Order);
    ASSERT_EQ(CompareValues(&B, &A, M.FormSet.HiiHandle, &Order), EFI_SUCCESS);
    // Swapping the operands must negate the result. No expected value is 0, so an Order left over
    // from the first call would be noticed.
    EXPECT_EQ(Order, -C.Order);
  }
  // Equal texts under two ids, the terminator in the last unit of a four.
  FB_VALUE A = Str(Id(u"abcdefg")), B = Str(SameAsAbcdefg);
  ASSERT_NE(A.Value.string, B.Value.string);
  INT64 Order = 99;
  ASSERT_EQ(CompareValues(&A, &B, M.FormSet.HiiHandle, &Order), EFI_SUCCESS);
  EXPECT_EQ(Order, 0);
}

// Evaluates each operation repeatedly with one more pool allocation allowed, starting from none,
// until it succeeds. A refusal thus falls on each of its allocations in turn, and the same
// expression has to survive all the failed attempts.
TEST_F(StringOps, EveryAllocationFailureIsAnErrorAndLeaksNothing) {
  ASSERT_EQ(Eval(M.Expr({PushTrue()})), EFI_SUCCESS);  // the stack block exists from here on
  struct {
    const char *Name;
    std::vector<FB_EXPRESSION_OP> Ops;
  } Cases[] = {
      {"CATENATE", {S(u"ab"), S(u"cd"), Op(EFI_IFR_CATENATE_OP)}},
      {"TO_UPPER", {S(u"MiXed"), Op(EFI_IFR_TO_UPPER_OP)}},
      {"MID", {S(u"abcdef"), PushU8(1), PushU8(2), Op(EFI_IFR_MID_OP)}},
      {"TOKEN", {S(u"a,b,c"), S(u","), PushU8(1), Op(EFI_IFR_TOKEN_OP)}},
      {"FIND", {S(u"abcdcd"), S(u"cd"), PushU8(1), Find(1)}},
      // Short texts are compared without a pool block; long ones take two.
      {"compare long texts",
       {S(u"a text long enough that it does not fit the comparison's buffers on the stack: ab"),
        S(u"a text long enough that it does not fit the comparison's buffers on the stack: cd"),
        Op(EFI_IFR_LESS_THAN_OP)}},
  };
  for (auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    FB_EXPRESSION *E = M.Expr(C.Ops);
    EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
    // Declared outside the loop for the check after it: an operation with two allocations fails at
    // 0 and 1, succeeds at 2 and leaves 3 here.
    INT64 Allowed = 0;
    for (; Allowed < 32 && Status != EFI_SUCCESS; Allowed++) {
      UINT64 Before = 0, After = 0;
      HostPoolStats(&Before, nullptr);
      HostPoolFailAfter(Allowed);
      Status = Eval(E);
      HostPoolFailAfter(-1);
      HostPoolStats(&After, nullptr);
      EXPECT_EQ(After, Before) << "after " << Allowed << " allocations";
      EXPECT_EQ(ValueStackDepth(&gExpressionStack), 0u);
      if (Status != EFI_SUCCESS) {
        // A text that could not be fetched may be reported like the missing id 999 in the tables
        // above, so those two statuses are accepted as well.
        EXPECT_TRUE(Status == EFI_OUT_OF_RESOURCES || Status == EFI_NOT_FOUND || Status == EFI_INVALID_PARAMETER)
            << std::hex << Status;
        EXPECT_EQ(E->Result.Type, EFI_IFR_TYPE_OTHER);
      }
    }
    EXPECT_EQ(Status, EFI_SUCCESS);
    EXPECT_GT(Allowed, 1) << "no allocation was ever refused";
  }
}

// Both parsers skip leading blanks, read digits until something else comes and give 0 when there
// are none, as for -5. The decimal one reads the 0 of 0x1F and stops at the x.
TEST(TextNumbers, HexAndDecimal) {
  struct Case {
    const char16_t *Text;
    // Of the twenty digits in the wrap row, base 16 keeps the last sixteen. In base 10 the value
    // is 2^64 + 1, which leaves 1.
    UINT64 Hex;
    UINT64 Decimal;
  } Cases[] = {
      {u"0x1F", 0x1F, 0},      {u"\t 0X00ff", 0xFF, 0}, {u"x12", 0, 0},
      {u"0012", 0x12, 12},     {u"ABCz", 0xABC, 0},     {u"  9", 9, 9},
      {u"", 0, 0},             {u"-5", 0, 0},
      // Both wrap modulo 2^64.
      {u"18446744073709551617", 0x6744073709551617ULL, 1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(Narrow(C.Text));
    EXPECT_EQ(HexTextToUint64(reinterpret_cast<const CHAR16 *>(C.Text)), C.Hex);
    EXPECT_EQ(DecimalTextToUint64(reinterpret_cast<const CHAR16 *>(C.Text)), C.Decimal);
  }
  EXPECT_EQ(HexTextToUint64(nullptr), 0u);
  EXPECT_EQ(DecimalTextToUint64(nullptr), 0u);
  // An array and not a literal, because the letters are changed in place. The braces lie just
  // above z and would reveal a range that reaches too far.
  CHAR16 Letters[] = u"az AZ 09 {}";
  UpperCaseLetters(Letters);
  EXPECT_EQ(std::u16string(Letters), u"AZ AZ 09 {}");
}

}  // namespace
}  // namespace exprtest
