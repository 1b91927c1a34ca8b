// Expressions as the parser builds them from IFR: question conditions,
// rules, MAP with multi-op entries, and GET/SET with the operands taken from
// the opcodes on each storage kind.
#include <vector>

#include "fixture.h"
#include "parsed.h"

namespace exprtest {
namespace {

// Each test writes a form set as IFR opcodes, has exprparse turn it into form, question, storage
// and expression structures, and evaluates chosen expressions against values planted in the
// questions or storages. Build does the writing and parsing and fills Set and ParsedForm, which
// the lookup helpers read, so it has to run before them. Expressions are picked by kind and by
// their position among that kind in the form, which ties the index numbers in the checks to the
// order of the builder calls. TearDown gives the parsed form set back.
const EFI_GUID kFormSetGuid = {0x7D3E5B21, 0x0C4A, 0x4F18, {0x9B, 0x62, 0xA1, 0x3D, 0x58, 0xE0, 0x27, 0xC4}};
const EFI_GUID kBufferGuid = {0x1C2D3E4F, 0x5A6B, 0x4C7D, {0x8E, 0x9F, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};
const EFI_GUID kNameValueGuid = {0x2A3B4C5D, 0x6E7F, 0x4081, {0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09}};
const EFI_GUID kVariableGuid = {0x3B4C5D6E, 0x7F80, 0x4192, {0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09, 0x1A}};

// Set and ParsedForm stay null until Build has parsed something. Build overwrites Set and Handle,
// so a test calls it once; a second call would lose the first form set before TearDown could
// release it.
class Parsed : public ExpressionTest {
 protected:
  void TearDown() override {
    // The form set goes before the base fixture is torn down. Set is still null if a test stopped
    // before parsing, and then there is nothing to release.
    if (Set != nullptr) exprparse::ReleaseFormSet(Set, Handle);
    ExpressionTest::TearDown();
  }

  // Parses the form set that Body fills in between its storages and the
  // form's END; the form is form 1.
  template <typename BodyFn>
  void Build(BodyFn Body) {
    // The string ids are assigned here, ahead of Body, so a lambda that uses Title, Speed or Level
    // must capture by reference and read them when it runs.
    Title = Strings.Add("Expressions");
    Speed = Strings.Add("Speed");
    Level = Strings.Add("Level");
    hii::IfrBuilder Ifr;
    // Question 1 is one byte at offset 0 of the 8-byte buffer storage 1. Question 2 is two bytes
    // in name/value storage 2, where VarStoreInfo holds the string id of the name instead of an
    // offset.
    Ifr.FormSet(kFormSetGuid, Title, 0)
        .VarStore(kBufferGuid, 1, 8, "Cfg")
        .VarStoreNameValue(2, kNameValueGuid)
        .VarStoreEfiShort(3, kVariableGuid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS)
        .Form(1, Title)
        .Numeric({.Prompt = Title, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0}, EFI_IFR_NUMERIC_SIZE_1, 0,
                 255, 1)
        .Numeric({.Prompt = Title, .QuestionId = 2, .VarStoreId = 2, .VarStoreInfo = Speed}, EFI_IFR_NUMERIC_SIZE_2,
                 0, 0xFFFF, 1);
    Body(Ifr);
    // The first End closes the form that Body left open, the second the form set. A Body that adds
    // forms must therefore close the earlier ones itself and leave exactly the last one open.
    Ifr.End().End();
    ASSERT_EQ(exprparse::ParseFormSet(Ifr.Data(), Strings, kFormSetGuid, &Set, &Handle), EFI_SUCCESS);
    ParsedForm = LookupForm(Set, 1);
    ASSERT_NE(ParsedForm, nullptr);
  }

  // Index counts only expressions of the same Kind, from 0. The check is an EXPECT because a fatal
  // assertion cannot be used in a function that returns a value; a miss is recorded and null is
  // returned.
  FB_EXPRESSION *Condition(UINT8 Kind, UINTN Index = 0) {
    FB_EXPRESSION *E = exprparse::FindExpression(ParsedForm, Kind, Index);
    EXPECT_NE(E, nullptr);
    return E;
  }
  FB_STATEMENT *Question(UINT16 QuestionId) { return FindQuestion(Set, ParsedForm, QuestionId); }
  FB_STORAGE *Storage(UINT16 VarStoreId) {
    FB_FOR_EACH(FB_STORAGE, S, &Set->StorageList, StorageLink) {
      if (S->VarStoreId == VarStoreId) return S;
    }
    return nullptr;
  }

  hii::StringTable Strings;
  EFI_STRING_ID Title = 0, Speed = 0, Level = 0;
  FB_FORM_SET *Set = nullptr;
  EFI_HII_HANDLE Handle = nullptr;
  FB_FORM *ParsedForm = nullptr;
};

TEST_F(Parsed, ConditionsOverQuestionsAndRules) {
  Build([](hii::IfrBuilder &Ifr) {
    Ifr.Rule(1).EqIdVal(1, 5).End();
    Ifr.SuppressIf().RuleRef(1).Not().Text(1).End();
    // Operands come before their operator, so this reads (Q1 > 4) AND (Q2 == 300).
    Ifr.GrayOutIf().QuestionRef1(1).Uint8(4).GreaterThan().QuestionRef1(2).Uint16(300).Equal().And().Text(1).End();
  });
  FB_EXPRESSION *Suppress = Condition(FB_EXPR_SUPPRESS);
  FB_EXPRESSION *GrayOut = Condition(FB_EXPR_GRAY_OUT);
  FB_STATEMENT *Q1 = Question(1);
  FB_STATEMENT *Q2 = Question(2);
  ASSERT_NE(Q1, nullptr);
  ASSERT_NE(Q2, nullptr);

  // With Q1 = 5 the rule holds and NOT makes Suppressed false, while 5 > 4 and 300 == 300 gray the
  // text out. Q1 = 4 fails both the rule and the comparison. Q1 = 9 passes 9 > 4, but 301 is not
  // 300.
  struct {
    UINT8 Q1, Q2Edit;
    UINT16 Q2;
    bool Suppressed, GrayedCommitted, GrayedEdited;
  } Cases[] = {
      {5, 0, 300, false, true, false},
      {4, 0, 300, true, false, false},
      {9, 44, 301, true, false, false},
  };
  for (auto &C : Cases) {
    SCOPED_TRACE(int(C.Q1));
    Q1->Value = U8(C.Q1);
    // Q1 gets the same committed and edited value, so a difference between the two gray-out
    // results can come from Q2 alone.
    Q1->EditValue = U8(C.Q1);
    Q2->Value = U16(C.Q2);
    Q2->EditValue = U16(C.Q2Edit);
    ASSERT_EQ(EvaluateExpression(ParsedForm, Suppress, FALSE), EFI_SUCCESS);
    EXPECT_EQ(Suppress->Result.Value.b, C.Suppressed);
    ASSERT_EQ(EvaluateExpression(ParsedForm, GrayOut, FALSE), EFI_SUCCESS);
    EXPECT_EQ(GrayOut->Result.Value.b, C.GrayedCommitted);
    ASSERT_EQ(EvaluateExpression(ParsedForm, GrayOut, TRUE), EFI_SUCCESS);
    EXPECT_EQ(GrayOut->Result.Value.b, C.GrayedEdited);
  }
}

// Question lookups of a parsed form set: the form's own question first when
// two forms share an id, otherwise the one question with the id wherever it
// is, and none for an id no statement has; over a few thousand ids spread
// across the 16-bit range every question is found as itself.
TEST_F(Parsed, QuestionsAreFoundByIdAcrossForms) {
  std::vector<UINT16> Spread;
  // 7919 shares no factor with 60000, so the 3000 remainders are all different and no id repeats.
  // K = 1 gives 8919 and K = 8 gives 4352. The offset of 1000 keeps the ids clear of the small
  // ones used by hand.
  for (UINT32 K = 1; K <= 3000; K++) Spread.push_back((UINT16)(1000 + (K * 7919) % 60000));
  Build([&](hii::IfrBuilder &Ifr) {
    // This End closes form 1, since a question needs no End of its own here; form 3 below is left
    // open for Build to close.
    Ifr.CheckBox({.Prompt = Title, .QuestionId = 7, .VarStoreId = 1, .VarStoreInfo = 1}).End();
    Ifr.Form(2, Title)
        .CheckBox({.Prompt = Title, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 2})
        .CheckBox({.Prompt = Title, .QuestionId = 9, .VarStoreId = 1, .VarStoreInfo = 3})
        .End();
    Ifr.Form(3, Title);
    for (UINT16 Id : Spread) Ifr.CheckBox({.Prompt = Title, .QuestionId = Id, .VarStoreId = 1, .VarStoreInfo = 4});
  });
  FB_FORM *Form2 = LookupForm(Set, 2);
  FB_FORM *Form3 = LookupForm(Set, 3);
  ASSERT_NE(Form2, nullptr);
  ASSERT_NE(Form3, nullptr);
  // VarStoreInfo tells questions with the same id apart: id 1 is at offset 0 on form 1 and at
  // offset 2 on form 2. With a null form the search yields form 1's question, and id 7 asked from
  // form 2 falls back to form 1.
  struct {
    FB_FORM *From;
    UINT16 Id;
    UINT16 VarStoreInfo;  // of the question expected; 0xFFFF for none
  } Cases[] = {
      {ParsedForm, 1, 0}, {Form2, 1, 2}, {nullptr, 1, 0},      {Form2, 7, 1},
      {ParsedForm, 9, 3}, {Form3, 9, 3}, {ParsedForm, 42, 0xFFFF}, {ParsedForm, 0, 0xFFFF},
  };
  for (auto &C : Cases) {
    SCOPED_TRACE(C.Id);
    FB_STATEMENT *Found = FindQuestion(Set, C.From, C.Id);
    if (C.VarStoreInfo == 0xFFFF) {
      EXPECT_EQ(Found, nullptr);
    } else {
      ASSERT_NE(Found, nullptr);
      EXPECT_EQ(Found->QuestionId, C.Id);
      EXPECT_EQ(Found->VarStoreInfo, C.VarStoreInfo);
    }
  }
  // The lookup starts from form 1 although these questions are on form 3, so each one has to be
  // found through the search beyond the given form.
  for (UINT16 Id : Spread) {
    FB_STATEMENT *Found = FindQuestion(Set, ParsedForm, Id);
    ASSERT_NE(Found, nullptr) << Id;
    EXPECT_EQ(Found->QuestionId, Id);
  }
}

TEST_F(Parsed, MapWithNestedEntries) {
  Build([](hii::IfrBuilder &Ifr) {
    // QUESTION_REF1 1 MAP { 5 -> 50, (1 + 6) -> MAP { 7 -> 70 } over 7 }
    Ifr.SuppressIf().QuestionRef1(1).Map();
    Ifr.Uint8(5).Uint16(50);
    // The true argument opens a scope on the first opcode, and End closes it, so the three opcodes
    // count as one match expression worth 1 + 6 = 7.
    Ifr.Op(EFI_IFR_UINT8_OP, {1}, true).Uint8(6).Add().End();
    // The value expression is a scope too: its 7 is the operand of the inner MAP. The first End
    // closes that MAP, the second the scope.
    Ifr.Op(EFI_IFR_UINT8_OP, {7}, true).Map().Uint8(7).Uint16(70).End().End();
    Ifr.End().Text(1).End();  // the MAP, then the SUPPRESS_IF
  });
  FB_EXPRESSION *E = Condition(FB_EXPR_SUPPRESS);
  // A value that matches no entry, such as 8, is not an error: evaluation succeeds and the result
  // has type UNDEFINED.
  struct {
    UINT8 Q1;
    UINT8 Type;
    UINT64 Bits;
  } Cases[] = {
      {5, EFI_IFR_TYPE_NUM_SIZE_16, 50},
      {7, EFI_IFR_TYPE_NUM_SIZE_16, 70},
      {8, EFI_IFR_TYPE_UNDEFINED, 0},
  };
  for (auto &C : Cases) {
    SCOPED_TRACE(int(C.Q1));
    Question(1)->Value = U8(C.Q1);
    ASSERT_EQ(EvaluateExpression(ParsedForm, E, FALSE), EFI_SUCCESS);
    EXPECT_EQ(E->Result.Type, C.Type);
    EXPECT_EQ(E->Result.Value.u64, C.Bits);
  }
}

TEST_F(Parsed, GetAndSetOnEveryStorageKind) {
  EFI_STRING_ID LevelName = 0;
  Build([&](hii::IfrBuilder &Ifr) {
    LevelName = Level;
    // The seven conditions are fetched below as indexes 0 to 6 in this order, so inserting one
    // shifts those after it. The second argument of Get and Set is an offset for buffer storage 1
    // and a string id for storages 2 and 3.
    Ifr.SuppressIf().Get(1, 3, EFI_IFR_TYPE_NUM_SIZE_8).Uint8(7).Equal().Text(1).End();
    Ifr.SuppressIf().Uint16(0xBEEF).Set(2, Speed, EFI_IFR_TYPE_NUM_SIZE_16).Text(1).End();
    Ifr.SuppressIf().Get(2, Speed, EFI_IFR_TYPE_NUM_SIZE_16).Text(1).End();
    Ifr.SuppressIf().Uint32(0x01020304).Set(3, Level, EFI_IFR_TYPE_NUM_SIZE_32).Text(1).End();
    Ifr.SuppressIf().Get(3, Level, EFI_IFR_TYPE_NUM_SIZE_32).Text(1).End();
    Ifr.SuppressIf().Uint8(9).Set(1, 7, EFI_IFR_TYPE_NUM_SIZE_8).Text(1).End();
    Ifr.SuppressIf().Get(0, 0, EFI_IFR_TYPE_DATE).Text(1).End();
  });
  FB_STORAGE *Buffer = Storage(1);
  ASSERT_NE(Buffer, nullptr);
  // GET reads the storage's edit buffer even when the expression is evaluated with FALSE, so
  // planting the byte here is enough.
  Buffer->EditBuffer[3] = 7;
  FB_EXPRESSION *BufferGet = Condition(FB_EXPR_SUPPRESS, 0);
  ASSERT_EQ(EvaluateExpression(ParsedForm, BufferGet, FALSE), EFI_SUCCESS);
  EXPECT_EQ(BufferGet->Result.Value.b, 1);

  FB_EXPRESSION *NameSet = Condition(FB_EXPR_SUPPRESS, 1);
  FB_EXPRESSION *NameGet = Condition(FB_EXPR_SUPPRESS, 2);
  // The SET has to run before the GET, which reads back what it stored. SET itself leaves a true
  // value as its result.
  ASSERT_EQ(EvaluateExpression(ParsedForm, NameSet, FALSE), EFI_SUCCESS);
  EXPECT_EQ(NameSet->Result.Value.b, 1);
  ASSERT_EQ(EvaluateExpression(ParsedForm, NameGet, FALSE), EFI_SUCCESS);
  EXPECT_EQ(NameGet->Result.Type, EFI_IFR_TYPE_NUM_SIZE_16);
  EXPECT_EQ(NameGet->Result.Value.u16, 0xBEEF);

  FB_EXPRESSION *VarSet = Condition(FB_EXPR_SUPPRESS, 3);
  FB_EXPRESSION *VarGet = Condition(FB_EXPR_SUPPRESS, 4);
  ASSERT_EQ(EvaluateExpression(ParsedForm, VarSet, FALSE), EFI_SUCCESS);
  ASSERT_EQ(EvaluateExpression(ParsedForm, VarGet, FALSE), EFI_SUCCESS);
  EXPECT_EQ(VarGet->Result.Value.u32, 0x01020304u);
  // Reading the variable through the runtime services shows that SET reached the variable itself
  // and not just a copy that GET would also see. The Level string serves as the variable's name.
  UINT32 Data = 0;
  UINTN Size = sizeof(Data);
  EFI_GUID Guid = kVariableGuid;
  EXPECT_EQ(gRT->GetVariable(const_cast<CHAR16 *>(u"Level"), &Guid, nullptr, &Size, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data, 0x01020304u);

  FB_EXPRESSION *BufferSet = Condition(FB_EXPR_SUPPRESS, 5);
  ASSERT_EQ(EvaluateExpression(ParsedForm, BufferSet, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Buffer->EditBuffer[7], 9);

  EFI_TIME Now;
  ASSERT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  // A GET on storage 0 with the DATE type reads the clock, and offset 0 selects the year as a
  // 16-bit number.
  FB_EXPRESSION *Year = Condition(FB_EXPR_SUPPRESS, 6);
  ASSERT_EQ(EvaluateExpression(ParsedForm, Year, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Year->Result.Type, EFI_IFR_TYPE_NUM_SIZE_16);
  EXPECT_EQ(Year->Result.Value.u16, Now.Year);
}

// Rule references of a parsed form set are answered from its rule index:
// the first rule of an id wins, ids are per form, a rule may use another,
// and the index grows past its first slots.
TEST_F(Parsed, RuleReferencesFindTheFirstRuleOfTheirForm) {
  Build([](hii::IfrBuilder &Ifr) {
    Ifr.Rule(3).Uint8(1).End();
    Ifr.Rule(3).Uint8(2).End();  // shadowed by the first
    // Rule 4 adds 10 to what rule 3 gives: 1 + 10 = 11, where the shadowed rule would have made it
    // 12.
    Ifr.Rule(4).RuleRef(3).Uint8(10).Add().End();
    for (UINT8 Id = 100; Id < 140; Id++) Ifr.Rule(Id).Uint8(Id).End();
    Ifr.SuppressIf().RuleRef(3).Text(1).End();
    Ifr.SuppressIf().RuleRef(4).Text(1).End();
    Ifr.SuppressIf().RuleRef(9).Text(1).End();  // no such rule
    Ifr.SuppressIf().RuleRef(5).Text(1).End();  // form 2's only
    for (UINT8 Id = 100; Id < 140; Id++) Ifr.SuppressIf().RuleRef(Id).Text(1).End();
    // End closes form 1, and form 2 stays open for Build. It has its own rule 3, worth 30, to show
    // that the same id gives another result there.
    Ifr.End().Form(2, 1);
    Ifr.Rule(5).Uint8(50).End();
    Ifr.Rule(3).Uint8(30).End();
    Ifr.SuppressIf().RuleRef(3).Text(1).End();
  });
  struct {
    UINTN Index;
    EFI_STATUS Status;
    UINT8 Value;
  } Cases[] = {{0, EFI_SUCCESS, 1}, {1, EFI_SUCCESS, 11}, {2, EFI_NOT_FOUND, 0}, {3, EFI_NOT_FOUND, 0}};
  for (auto &C : Cases) {
    SCOPED_TRACE(C.Index);
    FB_EXPRESSION *E = Condition(FB_EXPR_SUPPRESS, C.Index);
    ASSERT_NE(E, nullptr);
    ASSERT_EQ(EvaluateExpression(ParsedForm, E, FALSE), C.Status);
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ(E->Result.Value.u8, C.Value);
    }
  }
  for (UINT8 Id = 100; Id < 140; Id++) {
    // The four conditions written before the loop take indexes 0 to 3, so the one for rule 100 is
    // at 4 and the one for rule 139 at 43.
    FB_EXPRESSION *E = Condition(FB_EXPR_SUPPRESS, 4 + (Id - 100));
    ASSERT_NE(E, nullptr);
    ASSERT_EQ(EvaluateExpression(ParsedForm, E, FALSE), EFI_SUCCESS);
    EXPECT_EQ(E->Result.Value.u8, Id);
  }
  FB_FORM *Second = LookupForm(Set, 2);
  ASSERT_NE(Second, nullptr);
  FB_EXPRESSION *E = exprparse::FindExpression(Second, FB_EXPR_SUPPRESS, 0);
  ASSERT_NE(E, nullptr);
  ASSERT_EQ(EvaluateExpression(Second, E, FALSE), EFI_SUCCESS);
  EXPECT_EQ(E->Result.Value.u8, 30);
  // Rule 5 is written first on form 2, so it is that form's rule expression 0, and FindRule must
  // return that very object.
  EXPECT_EQ(FindRule(Second, 5), exprparse::FindExpression(Second, FB_EXPR_RULE, 0));
  EXPECT_EQ(FindRule(ParsedForm, 5), nullptr);
}

TEST_F(Parsed, SelfReferringRuleStopsWithAnError) {
  Build([](hii::IfrBuilder &Ifr) {
    // Rule 1 needs rule 2, which needs rule 1 again, so neither can ever produce a value.
    Ifr.Rule(1).RuleRef(2).End();
    Ifr.Rule(2).RuleRef(1).Not().End();
    Ifr.SuppressIf().RuleRef(1).Text(1).End();
  });
  FB_EXPRESSION *E = Condition(FB_EXPR_SUPPRESS);
  EXPECT_EQ(EvaluateExpression(ParsedForm, E, FALSE), EFI_INVALID_PARAMETER);
  // A failed evaluation leaves the type OTHER in the result and no values on the shared stack, so
  // later evaluations start from an empty one.
  EXPECT_EQ(E->Result.Type, EFI_IFR_TYPE_OTHER);
  EXPECT_EQ(ValueStackDepth(&gExpressionStack), 0u);
}

}  // namespace
}  // namespace exprtest
