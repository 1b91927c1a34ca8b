// Readings of opcodes and slots that the other parser tests leave out: the
// GUID form of REFRESH, flag bytes of STRING and ORDERED_LIST, MODAL_TAG,
// option and default values at the edges of the data, the form set's own
// END, openers whose condition never came, and the opcodes that are ignored
// but for their scopes.
#include "fixture.h"

namespace fbtest {
namespace {

using hii::IfrBuilder;
using hii::IfrValue;

const hii::Question Q(EFI_QUESTION_ID Id, UINT16 Offset = 0) {
  return {.Prompt = 1, .QuestionId = Id, .VarStoreId = 1, .VarStoreInfo = Offset};
}

IfrBuilder &Opened(IfrBuilder &Ifr) {
  return Ifr.FormSet(kFormSetGuid, 1, 0).VarStore(kStoreGuid, 1, 32, "S").Form(1, 1);
}

TEST_F(FormSetTest, RefreshGuidFlagBytesAndModal) {
  hii::Bytes GroupBody;
  hii::PutGuid(GroupBody, kVendorGuid);
  IfrBuilder Ifr;
  Opened(Ifr)
      .ModalTag()
      .CheckBox(Q(10, 0), 0, true)
        .Op(EFI_IFR_REFRESH_OP, GroupBody)  // 18 bytes: a refresh group, no interval
      .End()
      .String(Q(11, 2), 1, 4, EFI_IFR_STRING_MULTI_LINE, true)
        .Refresh(7)
      .End()
      .OrderedList(Q(12, 12), 3, EFI_IFR_NO_EMPTY_SET)
        .OneOfOption(2, 0, IfrValue::U8(1))
      .End()
      .EndAll();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_FORM *F = Form(0);
  EXPECT_EQ(F->Modal, 1);
  FB_STATEMENT *Check = Statement(F, 0);
  EXPECT_TRUE(CompareGuid(&Check->RefreshGroup, &kVendorGuid));
  EXPECT_EQ(Check->RefreshInterval, 0);
  FB_STATEMENT *String = Statement(F, 1);
  EXPECT_EQ(String->Flags, EFI_IFR_STRING_MULTI_LINE);
  EXPECT_EQ(String->RefreshInterval, 7);
  EXPECT_TRUE(IsZeroGuid(&String->RefreshGroup));
  FB_STATEMENT *List = Statement(F, 2);
  EXPECT_EQ(List->Flags, EFI_IFR_NO_EMPTY_SET);
  EXPECT_EQ(List->MaxContainers, 3);
  EXPECT_EQ(List->ValueWidth, 3);
}

// Option and default values are the whole 22-byte union, normalized: a TIME
// keeps its three bytes and bytes 8 to 21; bytes past the data read as zero.
TEST_F(FormSetTest, OptionAndDefaultValuesAtTheEdges) {
  hii::Bytes Wide(22, 0xAB);
  IfrBuilder Ifr;
  Opened(Ifr)
      .Time(Q(10, 0), 0, true)
        .Default(0, IfrValue::Raw(EFI_IFR_TYPE_TIME, Wide))
      .End()
      .OneOf(Q(11, 4), EFI_IFR_NUMERIC_SIZE_8)
        .Raw({EFI_IFR_ONE_OF_OPTION_OP, 6, 2, 0, 0, EFI_IFR_TYPE_NUM_SIZE_64});  // the data ends here
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  FB_QUESTION_DEFAULT *D = Default(Statement(Form(0), 0), 0);
  ASSERT_NE(D, nullptr);
  for (size_t I = 0; I < sizeof(EFI_IFR_TYPE_VALUE); I++) {
    EXPECT_EQ(D->Value.Value.Bytes[I], (I >= 3 && I < 8) ? 0 : 0xAB) << I;
  }
  FB_OPTION *Last = Option(Statement(Form(0), 1), 0);
  ASSERT_NE(Last, nullptr);
  EXPECT_EQ(Last->Value.Type, EFI_IFR_TYPE_NUM_SIZE_64);
  for (size_t I = 0; I < sizeof(EFI_IFR_TYPE_VALUE); I++) {
    EXPECT_EQ(Last->Value.Value.Bytes[I], 0) << I;
  }
}

// IfrLength ends just past the form set's END, by the length the END gives.
TEST_F(FormSetTest, FormSetEndOfAnyLengthEndsTheData) {
  IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0).Form(1, 1).End();
  size_t End = Ifr.Size();
  Ifr.Raw({EFI_IFR_END_OP, 3, 0}).Form(2, 1).End();
  ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
  EXPECT_EQ(FormSet->IfrLength, End + 3);
  EXPECT_EQ(ListCount(&FormSet->FormList), 1u);
}

// An opener that ends before its condition came (an empty DISABLE_IF, READ
// or WRITE) leaves nothing behind: the next condition takes all its opcodes.
TEST_F(FormSetTest, OpenerWithoutAConditionDoesNotCutTheNextOne) {
  struct Case {
    const char *Name;
    void (*Opener)(IfrBuilder &);
  };
  const Case Cases[] = {
      {"DISABLE_IF", [](IfrBuilder &I) { I.DisableIf().End(); }},
      {"READ", [](IfrBuilder &I) { I.Read().End(); }},
      {"WRITE", [](IfrBuilder &I) { I.Write().End(); }},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    IfrBuilder Ifr;
    Opened(Ifr).CheckBox(Q(10, 0), 0, true);
    C.Opener(Ifr);
    Ifr.End()
        .SuppressIf().False().Not()
          .Text(2)
        .End()
        .EndAll();
    ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
    FB_STATEMENT *Text = Statement(Form(0), 1);
    ASSERT_NE(Text, nullptr);
    ASSERT_NE(Text->SuppressExpr, nullptr);
    EXPECT_EQ(OpCodes(Text->SuppressExpr), (std::vector<UINT8>{EFI_IFR_FALSE_OP, EFI_IFR_NOT_OP}));
  }
}

// Opcodes the parser does not handle (LOCKED, REFRESH_ID, MATCH2, a GUID of
// no meaning here, an unknown value) still open and close their scopes, and
// their END leaves every slot as it was.
TEST_F(FormSetTest, IgnoredOpcodesOnlyKeepTheirScopes) {
  hii::Bytes Guid;
  hii::PutGuid(Guid, kVendorGuid);
  const struct {
    UINT8 OpCode;
    hii::Bytes Body;
  } Cases[] = {
      {EFI_IFR_LOCKED_OP, {}},
      {EFI_IFR_REFRESH_ID_OP, Guid},
      {EFI_IFR_MATCH2_OP, Guid},
      {EFI_IFR_GUID_OP, Guid},
      {0x70, {1, 2, 3}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(static_cast<int>(C.OpCode));
    IfrBuilder Ifr;
    Opened(Ifr)
        .SuppressIf().True()
          .GrayOutIf().False()
            .Op(C.OpCode, C.Body, true)
              .Text(2)
            .End()
            .Text(3)
          .End()
        .End()
        .EndAll();
    ASSERT_EQ(Parse(Ifr), EFI_SUCCESS);
    FB_FORM *F = Form(0);
    ASSERT_EQ(ListCount(&F->StatementList), 2u);
    FB_EXPRESSION *Suppress = Expression(&F->ExprList, 0);
    FB_EXPRESSION *GrayOut = Expression(&F->ExprList, 1);
    for (size_t I = 0; I < 2; I++) {
      EXPECT_EQ(Statement(F, I)->SuppressExpr, Suppress) << I;
      EXPECT_EQ(Statement(F, I)->GrayOutExpr, GrayOut) << I;
    }
    EXPECT_EQ(OpCodes(GrayOut), std::vector<UINT8>{EFI_IFR_FALSE_OP});
  }
}

}  // namespace
}  // namespace fbtest
