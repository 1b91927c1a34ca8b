// Readings of opcodes and slots that the other parser tests leave out: the
// GUID form of REFRESH, flag bytes of STRING and ORDERED_LIST, MODAL_TAG,
// option and default values at the edges of the data, the form set's own
// END, and openers whose condition never came.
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

}  // namespace
}  // namespace fbtest
