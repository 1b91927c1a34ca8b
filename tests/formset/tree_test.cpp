// The record tree of a representative form set, field by field.
#include "fixture.h"

namespace fbtest {
namespace {

// Expected ConfigHdr prefix: header hex of the GUID bytes as they lie in memory.
std::u16string HeaderHex(const void *Bytes, size_t Count) {
  static const char16_t Digits[] = u"0123456789abcdef";
  std::u16string Out;
  for (size_t I = 0; I < Count; I++) {
    uint8_t B = static_cast<const uint8_t *>(Bytes)[I];
    // High digit first: the byte 0x4A becomes "4" and then "a".
    Out += Digits[B >> 4];
    Out += Digits[B & 15];
  }
  return Out;
}

class TreeTest : public FormSetTest {
 protected:
  // Build fills both the string table and the opcode stream, and Parse needs the two together
  // because the opcodes refer to strings by id.
  hii::StringTable S;
  hii::IfrBuilder Ifr;

  // Each test calls this once before Parse. The expected values in the tests are the literals used
  // here, so a change to the stream has to be carried over to them.
  void Build() {
    // The order fixes the string ids, counted from 1, that the stream uses as bare numbers:
    // "Speed" is 14, "Boot" 16 and "Out of range" 24. Add new strings at the end, since one put in
    // the middle shifts the ids after it.
    for (const char *T : {"Setup", "Help", "Standard", "Main", "Section", "Text", "Text help", "Two", "Check",
                          "Number", "Off", "On", "Name", "Speed", "Date", "Boot", "Time", "Go", "Act", "Cfg",
                          "Reset", "Order", "Other form", "Out of range"}) {
      S.Add(T);
    }
    // The questions in buffer store 1 take bytes 0, 2 to 3, 4, 8 to 15 and 16, so they neither
    // overlap nor leave its 32 bytes. A new question there needs a free range as well.
    Ifr.FormSet(kFormSetGuid, 1, 2)
        .Class(0x10)
        .SubClass(2)
        .DefaultStore(3, 0)
        .VarStore(kStoreGuid, 1, 32, "Cfg")
        .VarStoreNameValue(2, kStoreGuid)
        .VarStoreEfiShort(3, kStoreGuid, 7)
        .Image(0x44)
        .Form(1, 4)
          .Subtitle(5, 0, 1)
          .Text(6, 7, 8)
          .SuppressIf().EqIdVal(10, 1)
            .CheckBox({.Prompt = 9, .QuestionId = 10, .VarStoreId = 1, .VarStoreInfo = 0, .Flags = 0x04}, 0x01)
          .End()
          .GrayOutIf().True()
            .Numeric({.Prompt = 10, .QuestionId = 11, .VarStoreId = 1, .VarStoreInfo = 2}, EFI_IFR_NUMERIC_SIZE_2,
                     1, 100, 5, true)
              .Default(0, hii::IfrValue::U16(7))
              .Refresh(3)
            .End()
          .End()
          .OneOf({.Prompt = 10, .QuestionId = 12, .VarStoreId = 1, .VarStoreInfo = 4}, EFI_IFR_NUMERIC_SIZE_1)
            .OneOfOption(11, EFI_IFR_OPTION_DEFAULT, hii::IfrValue::U8(0))
            .OneOfOption(12, 0, hii::IfrValue::U8(1))
          .End()
          .String({.Prompt = 13, .QuestionId = 13, .VarStoreId = 2, .VarStoreInfo = 14}, 1, 8)
          .Date({.Prompt = 15, .QuestionId = 14, .VarStoreId = 3, .VarStoreInfo = 16})
          .Time({.Prompt = 17, .QuestionId = 15}, QF_TIME_STORAGE_TIME)
          .Ref2({.Prompt = 18, .QuestionId = 16}, 2, 30)
          .Action({.Prompt = 19, .QuestionId = 17}, 20)
          .ResetButton(21, 0, 1)
          .OrderedList({.Prompt = 22, .QuestionId = 18, .VarStoreId = 1, .VarStoreInfo = 8}, 4)
            .OneOfOption(11, 0, hii::IfrValue::U16(1))
            .OneOfOption(12, 0, hii::IfrValue::U32(2))
          .End()
        .End()
        .Form(2, 23)
          .Numeric({.Prompt = 10, .QuestionId = 30, .VarStoreId = 1, .VarStoreInfo = 16}, EFI_IFR_NUMERIC_SIZE_1,
                   0, 10, 1, true)
            .InconsistentIf(24).EqIdVal(30, 5).End()
            .NoSubmitIf(24).EqIdVal(30, 6).End()
          .End()
          .Rule(7).True().End()
        .End()
      .End();
  }
};

TEST_F(TreeTest, FormSetStoragesAndDefaultStores) {
  Build();
  ASSERT_EQ(EntryStatus, EFI_SUCCESS);
  // An assertion and not an expectation, because the rest of the test reads through FormSet.
  ASSERT_EQ(Parse(Ifr, S), EFI_SUCCESS);
  EXPECT_TRUE(gShownPopups.empty());

  EXPECT_EQ(FormSet->FormSetTitle, 1);
  EXPECT_EQ(FormSet->Help, 2);
  EXPECT_EQ(FormSet->Class, 0x10);
  EXPECT_EQ(FormSet->SubClass, 2);
  EXPECT_EQ(FormSet->ImageId, 0x44);
  // The length covers the whole stream, the closing End of the form set included.
  EXPECT_EQ(FormSet->IfrLength, Ifr.Size());
  EXPECT_EQ(ListCount(&FormSet->FormList), 2u);

  ASSERT_EQ(ListCount(&FormSet->DefaultStoreList), 1u);
  // The list links lie inside the records, so FB_RECORD steps back from the link to the record
  // that holds it.
  FB_DEFAULT_STORE *Store = FB_RECORD(FormSet->DefaultStoreList.Next, FB_DEFAULT_STORE, StoreLink);
  EXPECT_EQ(Store->Signature, FB_DEFAULT_STORE_SIGNATURE);
  EXPECT_EQ(Store->DefaultId, 0);
  // A string id, here "Standard"; the builder takes the name first and the default id second.
  EXPECT_EQ(Store->DefaultName, 3);

  ASSERT_EQ(ListCount(&FormSet->StorageList), 3u);
  // The local variable hides the fixture's member of the same name, hence the explicit this.
  std::u16string Path = HeaderHex(this->Path.data(), this->Path.size());
  std::u16string Guid = HeaderHex(&kStoreGuid, sizeof(EFI_GUID));

  FB_STORAGE *Buffer = Storage(0);
  EXPECT_EQ(Buffer->RecordLength, 112u);
  EXPECT_EQ(Buffer->Signature, FB_STORAGE_SIGNATURE);
  EXPECT_EQ(Buffer->StorageType, FB_STORE_BUFFER);
  EXPECT_EQ(Buffer->VarStoreId, 1);
  EXPECT_TRUE(CompareGuid(&Buffer->Guid, &kStoreGuid));
  EXPECT_EQ(Buffer->Size, 32);
  EXPECT_EQ(Text(Buffer->Name), u"Cfg");
  EXPECT_NE(Buffer->Buffer, nullptr);
  EXPECT_NE(Buffer->EditBuffer, nullptr);
  // NAME spells each UTF-16 character as four hex digits: C is 0043, f is 0066 and g is 0067. The
  // GUID and the device path go byte by byte in memory order.
  EXPECT_EQ(Text(Buffer->ConfigHdr), u"GUID=" + Guid + u"&NAME=004300660067&PATH=" + Path);

  FB_STORAGE *NameValue = Storage(1);
  EXPECT_EQ(NameValue->StorageType, FB_STORE_NAME_VALUE);
  EXPECT_EQ(NameValue->VarStoreId, 2);
  // This store was declared without a name, so the header keeps an empty NAME= field instead of
  // leaving it out.
  EXPECT_EQ(NameValue->Name, nullptr);
  EXPECT_EQ(Text(NameValue->ConfigHdr), u"GUID=" + Guid + u"&NAME=&PATH=" + Path);
  // The store's own opcode lists no names. The entry comes from string question 13, whose
  // VarStoreInfo is string id 14, "Speed".
  ASSERT_EQ(ListCount(&NameValue->NameValueList), 1u);
  FB_NAME_VALUE *Item = FB_RECORD(NameValue->NameValueList.Next, FB_NAME_VALUE, NameValueLink);
  EXPECT_EQ(Item->Signature, FB_NAME_VALUE_SIGNATURE);
  EXPECT_EQ(Text(Item->Name), u"Speed");
  ASSERT_NE(Item->Value, nullptr);
  ASSERT_NE(Item->EditValue, nullptr);
  // Both value strings exist right after the parse, and the current one starts out empty.
  EXPECT_EQ(Item->Value[0], 0);

  FB_STORAGE *Variable = Storage(2);
  EXPECT_EQ(Variable->StorageType, FB_STORE_EFI_VARIABLE);
  EXPECT_EQ(Variable->VarStoreId, 3);
  EXPECT_EQ(Variable->Attributes, 7u);
  // The short form of the store gives an id, a GUID and attributes but no name or size; its record
  // is expected to have neither a config header nor a data buffer.
  EXPECT_EQ(Variable->ConfigHdr, nullptr);
  EXPECT_EQ(Variable->Buffer, nullptr);
}

TEST_F(TreeTest, StatementsOfTheFirstForm) {
  Build();
  ASSERT_EQ(EntryStatus, EFI_SUCCESS);
  ASSERT_EQ(Parse(Ifr, S), EFI_SUCCESS);
  FB_FORM *Main = Form(0);
  ASSERT_NE(Main, nullptr);
  EXPECT_EQ(Main->Signature, FB_FORM_SIGNATURE);
  EXPECT_EQ(Main->FormSet, FormSet);
  EXPECT_EQ(Main->FormId, 1);
  EXPECT_EQ(Main->FormTitle, 4);
  EXPECT_EQ(Main->IsStandardForm, 1);
  // The suppress condition lies inside the form and covers just the checkbox, so the form itself
  // has none.
  EXPECT_EQ(Main->FormSuppress, nullptr);
  // The form lists both conditions in stream order, which is why index 0 is the suppress and index
  // 1 the gray-out.
  ASSERT_EQ(ListCount(&Main->ExprList), 2u);
  FB_EXPRESSION *Suppress = Expression(&Main->ExprList, 0);
  FB_EXPRESSION *GrayOut = Expression(&Main->ExprList, 1);
  EXPECT_EQ(Suppress->Signature, FB_EXPRESSION_SIGNATURE);
  EXPECT_EQ(Suppress->Kind, FB_EXPR_SUPPRESS);
  EXPECT_EQ(GrayOut->Kind, FB_EXPR_GRAY_OUT);
  ASSERT_EQ(OpCodes(Suppress), std::vector<UINT8>{EFI_IFR_EQ_ID_VAL_OP});
  FB_EXPRESSION_OP *EqIdVal = Op(Suppress, 0);
  EXPECT_EQ(EqIdVal->Signature, FB_EXPRESSION_OP_SIGNATURE);
  EXPECT_EQ(EqIdVal->QuestionId, 10);
  // The operand is kept as a 16-bit number although question 10 is a checkbox with a boolean
  // value.
  EXPECT_EQ(EqIdVal->Value.Type, EFI_IFR_TYPE_NUM_SIZE_16);
  EXPECT_EQ(EqIdVal->Value.Value.u16, 1);
  ASSERT_EQ(OpCodes(GrayOut), std::vector<UINT8>{EFI_IFR_TRUE_OP});
  EXPECT_EQ(Op(GrayOut, 0)->Value.Type, EFI_IFR_TYPE_BOOLEAN);
  // The constant is already stored in the opcode's record by the parse.
  EXPECT_EQ(Op(GrayOut, 0)->Value.Value.b, 1);

  // Conditions, options, defaults and refresh opcodes add no statement of their own. The assertion
  // matters because the loop and the code below index twelve entries.
  ASSERT_EQ(ListCount(&Main->StatementList), 12u);
  // Every statement is an entry of the pool, in stream order.
  for (size_t I = 0; I < 12; I++) {
    EXPECT_EQ(Statement(Main, I), FormSet->StatementPool + I) << I;
    EXPECT_EQ(Statement(Main, I)->Signature, FB_STATEMENT_SIGNATURE);
  }

  FB_STATEMENT *Subtitle = Statement(Main, 0);
  EXPECT_EQ(Subtitle->OpCode, EFI_IFR_SUBTITLE_OP);
  EXPECT_EQ(Subtitle->Prompt, 5);
  EXPECT_EQ(Subtitle->Flags, 1);

  FB_STATEMENT *TextStatement = Statement(Main, 1);
  EXPECT_EQ(TextStatement->OpCode, EFI_IFR_TEXT_OP);
  EXPECT_EQ(TextStatement->Prompt, 6);
  EXPECT_EQ(TextStatement->Help, 7);
  EXPECT_EQ(TextStatement->TextTwo, 8);
  EXPECT_EQ(TextStatement->QuestionId, 0);
  EXPECT_EQ(TextStatement->Storage, nullptr);
  // A text has no question id and no storage, so there is nothing to request from a driver.
  EXPECT_EQ(TextStatement->RequestElement, nullptr);

  FB_STATEMENT *Check = Statement(Main, 2);
  EXPECT_EQ(Check->QuestionId, 10);
  EXPECT_EQ(Check->VarStoreId, 1);
  EXPECT_EQ(Check->Storage, Storage(0));
  EXPECT_EQ(Check->VarStoreInfo, 0);
  // HeaderFlags comes from the question header and Flags from the checkbox's own field; the two
  // different values show that they are not mixed up.
  EXPECT_EQ(Check->HeaderFlags, 0x04);
  EXPECT_EQ(Check->Flags, 0x01);
  EXPECT_EQ(Check->Value.Type, EFI_IFR_TYPE_BOOLEAN);
  EXPECT_EQ(Check->ValueWidth, 1);
  EXPECT_EQ(Text(Check->RequestElement), u"&OFFSET=0&WIDTH=1");
  // The question points at the very record in the form's list, not at a copy, so that record must
  // not be freed through both.
  EXPECT_EQ(Check->SuppressExpr, Suppress);
  EXPECT_EQ(Check->GrayOutExpr, nullptr);

  FB_STATEMENT *Number = Statement(Main, 3);
  EXPECT_EQ(Number->QuestionId, 11);
  EXPECT_EQ(Number->Flags, EFI_IFR_NUMERIC_SIZE_2);
  EXPECT_EQ(Number->Value.Type, EFI_IFR_TYPE_NUM_SIZE_16);
  EXPECT_EQ(Number->ValueWidth, 2);
  EXPECT_EQ(Number->MinValue, 1u);
  EXPECT_EQ(Number->MaxValue, 100u);
  EXPECT_EQ(Number->Step, 5u);
  // Offset and width in bytes, ready to be appended to a config header: two bytes starting at
  // offset 2.
  EXPECT_EQ(Text(Number->RequestElement), u"&OFFSET=2&WIDTH=2");
  EXPECT_EQ(Number->GrayOutExpr, GrayOut);
  // The suppress scope was closed before this question began, so only the gray-out around it
  // applies.
  EXPECT_EQ(Number->SuppressExpr, nullptr);
  EXPECT_EQ(Number->RefreshInterval, 3);
  ASSERT_EQ(ListCount(&Number->DefaultList), 1u);
  // As with Path above, the local name hides the fixture's accessor.
  FB_QUESTION_DEFAULT *Default = this->Default(Number, 0);
  EXPECT_EQ(Default->Signature, FB_QUESTION_DEFAULT_SIGNATURE);
  EXPECT_EQ(Default->DefaultId, 0);
  EXPECT_EQ(Default->Value.Type, EFI_IFR_TYPE_NUM_SIZE_16);
  EXPECT_EQ(Default->Value.Value.u64, 7u);  // normalized: bytes 2 to 7 cleared
  EXPECT_EQ(Default->ValueExpr, nullptr);

  FB_STATEMENT *OneOf = Statement(Main, 4);
  EXPECT_EQ(OneOf->QuestionId, 12);
  EXPECT_EQ(OneOf->Value.Type, EFI_IFR_TYPE_NUM_SIZE_8);
  EXPECT_EQ(Text(OneOf->RequestElement), u"&OFFSET=4&WIDTH=1");
  EXPECT_EQ(OneOf->GrayOutExpr, nullptr);  // after the gray-out END
  // The options belong to the question whose scope they stand in, and they keep the order of the
  // stream.
  ASSERT_EQ(ListCount(&OneOf->OptionList), 2u);
  FB_OPTION *First = Option(OneOf, 0);
  EXPECT_EQ(First->Signature, FB_OPTION_SIGNATURE);
  EXPECT_EQ(First->Option, 11);
  EXPECT_EQ(First->Flags, EFI_IFR_OPTION_DEFAULT);
  EXPECT_EQ(First->Value.Type, EFI_IFR_TYPE_NUM_SIZE_8);
  EXPECT_EQ(First->Value.Value.u64, 0u);
  EXPECT_EQ(Option(OneOf, 1)->Option, 12);
  EXPECT_EQ(Option(OneOf, 1)->Value.Value.u64, 1u);

  FB_STATEMENT *String = Statement(Main, 5);
  EXPECT_EQ(String->QuestionId, 13);
  EXPECT_EQ(String->Storage, Storage(1));
  // In a name/value store VarStoreInfo is a string id and not an offset: 14 gives "Speed". The
  // date below works the same way in the EFI variable store, where 16 gives "Boot". Neither
  // question gets a request element.
  EXPECT_EQ(Text(String->VarName), u"Speed");
  EXPECT_EQ(String->Value.Type, EFI_IFR_TYPE_STRING);
  // Eight characters of two bytes make 16. The buffer is two bytes larger, which leaves room for a
  // terminator.
  EXPECT_EQ(String->ValueWidth, 16);
  EXPECT_EQ(String->ValueBufferSize, 18u);
  EXPECT_NE(String->ValueBuffer, nullptr);
  EXPECT_NE(String->EditBuffer, nullptr);
  EXPECT_EQ(String->MinValue, 1u);
  EXPECT_EQ(String->MaxValue, 8u);
  EXPECT_EQ(String->RequestElement, nullptr);

  FB_STATEMENT *Date = Statement(Main, 6);
  EXPECT_EQ(Date->Storage, Storage(2));
  EXPECT_EQ(Text(Date->VarName), u"Boot");
  EXPECT_EQ(Date->Value.Type, EFI_IFR_TYPE_DATE);
  // Two bytes of year, one of month and one of day.
  EXPECT_EQ(Date->ValueWidth, 4);
  EXPECT_EQ(Date->RequestElement, nullptr);

  FB_STATEMENT *Time = Statement(Main, 7);
  EXPECT_EQ(Time->QuestionId, 15);
  EXPECT_EQ(Time->Storage, nullptr);
  // No variable store stands behind this question, so no bytes are counted for it. The refresh
  // interval of 1 is there although the stream has no refresh opcode for it.
  EXPECT_EQ(Time->ValueWidth, 0);
  EXPECT_EQ(Time->RefreshInterval, 1);

  FB_STATEMENT *Ref = Statement(Main, 8);
  EXPECT_EQ(Ref->TargetFormId, 2);
  EXPECT_EQ(Ref->TargetQuestionId, 30);
  // Ref2 names a form and a question but no form set, so the target GUID stays zero.
  EXPECT_TRUE(IsZeroGuid(&Ref->TargetFormSetGuid));
  EXPECT_EQ(Ref->ValueWidth, 0);

  FB_STATEMENT *Action = Statement(Main, 9);
  EXPECT_EQ(Action->QuestionId, 17);
  EXPECT_EQ(Action->QuestionConfig, 20);
  EXPECT_EQ(Action->ValueKeys, 0);

  FB_STATEMENT *Reset = Statement(Main, 10);
  EXPECT_EQ(Reset->OpCode, EFI_IFR_RESET_BUTTON_OP);
  EXPECT_EQ(Reset->Prompt, 21);
  // A reset button is a statement without a question id; the 1 below is the default id it was
  // built with.
  EXPECT_EQ(Reset->QuestionId, 0);
  EXPECT_EQ(Reset->DefaultId, 1);

  FB_STATEMENT *Ordered = Statement(Main, 11);
  EXPECT_EQ(Ordered->MaxContainers, 4);
  EXPECT_EQ(Ordered->Value.Type, EFI_IFR_TYPE_OTHER);
  EXPECT_EQ(Ordered->ElementType, EFI_IFR_TYPE_NUM_SIZE_16);  // from the first option only
  // Four containers of two bytes each, although only two options are listed. Had the second
  // option's 32-bit type counted, the width would be 16 and the list would run into offset 16,
  // where question 30 lies.
  EXPECT_EQ(Ordered->ValueWidth, 8);
  EXPECT_EQ(Ordered->ValueBufferSize, 8u);
  EXPECT_NE(Ordered->ValueBuffer, nullptr);
  EXPECT_EQ(Text(Ordered->RequestElement), u"&OFFSET=8&WIDTH=8");
  EXPECT_EQ(ListCount(&Ordered->OptionList), 2u);
}

TEST_F(TreeTest, ChecksRulesAndTheirOwners) {
  Build();
  ASSERT_EQ(EntryStatus, EFI_SUCCESS);
  ASSERT_EQ(Parse(Ifr, S), EFI_SUCCESS);
  // The accessor counts from 0, while LookupForm below goes by form id, so index 1 and id 2 name
  // the same form.
  FB_FORM *Other = Form(1);
  ASSERT_NE(Other, nullptr);
  EXPECT_EQ(Other->FormId, 2);
  EXPECT_EQ(LookupForm(FormSet, 2), Other);
  // Id 0 stands for the first form of the set; an id that no form has gives null.
  EXPECT_EQ(LookupForm(FormSet, 0), Form(0));
  EXPECT_EQ(LookupForm(FormSet, 9), nullptr);

  // The check expressions belong to the question only; the rule to the form.
  ASSERT_EQ(ListCount(&Other->ExprList), 1u);
  FB_EXPRESSION *Rule = Expression(&Other->ExprList, 0);
  EXPECT_EQ(Rule->Kind, FB_EXPR_RULE);
  EXPECT_EQ(Rule->RuleId, 7);
  EXPECT_EQ(OpCodes(Rule), std::vector<UINT8>{EFI_IFR_TRUE_OP});

  FB_STATEMENT *Number = Statement(Other, 0);
  // Assertions, since the lines below take the first entry of both lists.
  ASSERT_EQ(ListCount(&Number->InconsistentList), 1u);
  ASSERT_EQ(ListCount(&Number->NoSubmitList), 1u);
  FB_EXPRESSION *Inconsistent = Expression(&Number->InconsistentList, 0);
  FB_EXPRESSION *NoSubmit = Expression(&Number->NoSubmitList, 0);
  EXPECT_EQ(Inconsistent->Kind, FB_EXPR_INCONSISTENT);
  // The string id of the message, "Out of range". Both checks share it, so it is the operands, 5
  // and 6, that tell them apart.
  EXPECT_EQ(Inconsistent->Error, 24);
  EXPECT_EQ(Op(Inconsistent, 0)->Value.Value.u16, 5);
  EXPECT_EQ(NoSubmit->Kind, FB_EXPR_NO_SUBMIT);
  EXPECT_EQ(Op(NoSubmit, 0)->Value.Value.u16, 6);
  // Every opcode record comes from the form set's table, in stream order.
  EXPECT_EQ(Op(Inconsistent, 0), FormSet->ExprOpPool + 2);
  // The count runs across forms: 0 is the suppress, 1 the gray-out, 2 the inconsistent check, 3
  // the no-submit check and 4 this rule.
  EXPECT_EQ(Op(Rule, 0), FormSet->ExprOpPool + 4);
}

TEST_F(TreeTest, ReleaseReturnsEveryBlock) {
  Build();
  ASSERT_EQ(EntryStatus, EFI_SUCCESS);
  ASSERT_EQ(Parse(Ifr, S), EFI_SUCCESS);  // the parse stacks keep their blocks from here on
  // Saved first because FreeFormSet releases the record it is read from. The second round uses the
  // handle again, so no new package list enters the count.
  EFI_HII_HANDLE Handle = FormSet->HiiHandle;
  FreeFormSet(FormSet);
  FormSet = nullptr;

  UINT64 Blocks = 0, Bytes = 0, BlocksAfter = 0, BytesAfter = 0;
  // The baseline is taken with no form set alive but with the parse stacks already grown. Without
  // the first round, the blocks the stacks keep would look like a leak.
  HostPoolStats(&Blocks, &Bytes);
  Prepare(Ifr.Data(), Handle);
  ASSERT_EQ(ParseIfrFormSet(FormSet), EFI_SUCCESS);
  FreeFormSet(FormSet);
  FormSet = nullptr;
  HostPoolStats(&BlocksAfter, &BytesAfter);
  EXPECT_EQ(BlocksAfter, Blocks);
  EXPECT_EQ(BytesAfter, Bytes);
  // Matching totals do not rule out a bad free, so those are counted separately.
  EXPECT_EQ(HostPoolBadFrees(), 0u);
}

}  // namespace
}  // namespace fbtest

namespace fbtest {
namespace {

// Whichever pool allocation fails, the parse ends with EFI_OUT_OF_RESOURCES
// (or carries on where a piece is optional), and the form set it leaves is
// consistently linked: releasing it returns every block.
TEST_F(TreeTest, EveryAllocationFailureLeavesAReleasableFormSet) {
  Build();
  ASSERT_EQ(EntryStatus, EFI_SUCCESS);
  ASSERT_EQ(Parse(Ifr, S), EFI_SUCCESS);  // the parse stacks keep their blocks from here on
  EFI_HII_HANDLE Handle = FormSet->HiiHandle;
  bool Succeeded = false;
  // The number of allocations let through before one fails. It grows by one each round, which
  // moves the failure one allocation further into the parse; the limit of 1000 ends the loop if
  // the parse never succeeds.
  INT64 Allowed = 0;
  for (; Allowed < 1000 && !Succeeded; Allowed++) {
    SCOPED_TRACE(Allowed);
    // The first round frees the form set parsed above. In later rounds FormSet is null here, so
    // FreeFormSet has to accept null.
    FreeFormSet(FormSet);
    FormSet = nullptr;
    UINT64 Blocks = 0, BlocksAfter = 0;
    HostPoolStats(&Blocks, nullptr);
    Prepare(Ifr.Data(), Handle);
    // Armed after Prepare, so that the failure falls in the parse and not in the setup, and
    // switched off with -1 right after it.
    HostPoolFailAfter(Allowed);
    EFI_STATUS Status = ParseIfrFormSet(FormSet);
    HostPoolFailAfter(-1);
    EXPECT_TRUE(Status == EFI_SUCCESS || Status == EFI_OUT_OF_RESOURCES) << Status;
    // Success alone is not enough to stop, since a parse may succeed with an optional piece left
    // out. The forms are counted first, so Form(1) is looked up only when two exist.
    Succeeded = Status == EFI_SUCCESS && ListCount(&FormSet->FormList) == 2 &&
                ListCount(&Form(1)->StatementList) == 1 && ListCount(&Form(0)->StatementList) == 12;
    FreeFormSet(FormSet);
    FormSet = nullptr;
    HostPoolStats(&BlocksAfter, nullptr);
    EXPECT_EQ(BlocksAfter, Blocks);
  }
  EXPECT_TRUE(Succeeded);
  // The loop adds one more after the round that succeeds. A value of 31 thus means that round 30
  // succeeded and rounds 0 to 29 did not.
  EXPECT_GT(Allowed, 30);  // the parse met a failure at each of its allocations first
  EXPECT_EQ(HostPoolBadFrees(), 0u);
}

}  // namespace
}  // namespace fbtest
