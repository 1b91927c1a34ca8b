// Vendor pages keep their settings in named UEFI variables ("Setup",
// "PchSetup"): each variable is one buffer, questions sit at offsets in it,
// the browser reads it whole and writes it back whole.
#include <cstring>

#include "storage/driver_fixture.h"

using namespace storage_test;

namespace {

const EFI_GUID kFormSetGuid = {0x4F1C2B7A, 0x0101, 0x4E55, {0x9A, 0x01, 0x51, 0x62, 0x73, 0x84, 0x95, 0xA6}};
const EFI_GUID kSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
const EFI_GUID kPchGuid = {0x4570B7F1, 0xADE8, 0x4943, {0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84}};
const UINT32 kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
const UINT16 kSetupSize = 16;
const UINT16 kPchSize = 8;

enum : EFI_QUESTION_ID {
  kBootMode = 1,  // one-of, Setup offset 0, default 2
  kTimeout,       // numeric 16-bit, Setup offset 4, default 300
  kVtd,           // checkbox, PchSetup offset 3, default on by flag
  kAspm,          // numeric, PchSetup offset 6, on another form
};

std::vector<UINT8> Variable(const char16_t *Name, const EFI_GUID &Guid, UINT32 *Attributes = nullptr) {
  std::vector<UINT8> Data(256);
  UINTN Size = Data.size();
  EFI_GUID G = Guid;
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)Name, &G, Attributes, &Size, Data.data());
  if (EFI_ERROR(Status)) return {};
  Data.resize(Size);
  return Data;
}

void PutVariable(const char16_t *Name, const EFI_GUID &Guid, const std::vector<UINT8> &Data) {
  EFI_GUID G = Guid;
  ASSERT_EQ(gRT->SetVariable((CHAR16 *)Name, &G, kAttributes, Data.size(), (VOID *)Data.data()), EFI_SUCCESS);
}

class EfiBufferTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    Driver = AddDriver(kVendorA);
    EFI_STRING_ID T = Strings.Add("T");
    auto U8 = hii::IfrValue::U8;
    Ifr.FormSet(kFormSetGuid, T, 0)
        .VarStoreEfi(1, kSetupGuid, kAttributes, kSetupSize, "Setup")
        .VarStoreEfi(2, kPchGuid, kAttributes, kPchSize, "PchSetup")
        .Form(1, T)
        .OneOf({.Prompt = T, .QuestionId = kBootMode, .VarStoreId = 1, .VarStoreInfo = 0}, EFI_IFR_NUMERIC_SIZE_1)
        .OneOfOption(T, 0, U8(1))
        .OneOfOption(T, EFI_IFR_OPTION_DEFAULT, U8(2))
        .End()
        .Numeric({.Prompt = T, .QuestionId = kTimeout, .VarStoreId = 1, .VarStoreInfo = 4}, EFI_IFR_NUMERIC_SIZE_2,
                 0, 1000, 1, true)
        .Default(0, hii::IfrValue::U16(300))
        .End()
        .CheckBox({.Prompt = T, .QuestionId = kVtd, .VarStoreId = 2, .VarStoreInfo = 3}, EFI_IFR_CHECKBOX_DEFAULT)
        .End()
        .Form(2, T)
        .Numeric({.Prompt = T, .QuestionId = kAspm, .VarStoreId = 2, .VarStoreInfo = 6}, EFI_IFR_NUMERIC_SIZE_1, 0,
                 3, 1)
        .End()
        .End();
  }

  FB_FORM_SET *OpenPages() { return Open(Register(Driver, Ifr, Strings)); }

  // Stores a new working value into a question as the form processing does.
  void Change(FB_FORM_SET *Set, EFI_QUESTION_ID Id, UINT64 Value) {
    FB_STATEMENT *Q = Question(Set, Id);
    ASSERT_NE(Q, nullptr);
    std::memcpy(Q->EditValue.Value.Bytes, &Value, Q->ValueWidth);
    ASSERT_EQ(SetQuestionValue(FormOf(Set, Id), Q, FALSE), EFI_SUCCESS);
  }

  // The Setup bytes the defaults give: boot mode 2 at 0, timeout 300 at 4.
  static std::vector<UINT8> SetupDefaults() {
    std::vector<UINT8> D(kSetupSize, 0);
    D[0] = 2;
    D[4] = 300 & 0xFF;
    D[5] = 300 >> 8;
    return D;
  }

  hii::StringTable Strings;
  hii::IfrBuilder Ifr;
  TestDriver *Driver = nullptr;
};

TEST_F(EfiBufferTest, NamedVariablesBecomeBufferStorages) {
  FB_FORM_SET *Set = OpenPages();
  ASSERT_NE(Set, nullptr);
  struct Case {
    EFI_VARSTORE_ID Id;
    const char16_t *Name;
    UINT16 Size;
  } Cases[] = {{1, u"Setup", kSetupSize}, {2, u"PchSetup", kPchSize}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Id);
    FB_STORAGE *S = StorageOf(Set, C.Id);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->StorageType, FB_STORE_EFI_BUFFER);
    EXPECT_EQ(Text(S->Name), C.Name);
    EXPECT_EQ(S->Size, C.Size);
    EXPECT_EQ(S->Attributes, kAttributes);
    EXPECT_NE(S->EditBuffer, nullptr);
    EXPECT_NE(S->Buffer, nullptr);
  }
  FB_STATEMENT *Timeout = Question(Set, kTimeout);
  EXPECT_EQ(Timeout->VarStoreInfo, 4);
  EXPECT_EQ(Timeout->VarName, nullptr);
  EXPECT_EQ(Text(Timeout->RequestElement), u"&OFFSET=4&WIDTH=2");
  // Nothing is asked of, or sent to, the form set's driver.
  EXPECT_TRUE(Driver->Requests.empty());
  ASSERT_EQ(SubmitAllFormSets(), EFI_SUCCESS);
  EXPECT_TRUE(Driver->Routed.empty());
}

TEST_F(EfiBufferTest, QuestionOutsideItsVariableIsRefused) {
  EFI_STRING_ID T = Strings.Add("T");
  hii::IfrBuilder Bad;
  Bad.FormSet(kFormSetGuid, T, 0)
      .VarStoreEfi(1, kSetupGuid, kAttributes, 4, "Setup")
      .Form(1, T)
      .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 3}, EFI_IFR_NUMERIC_SIZE_2, 0, 9, 1)
      .End()
      .End();
  EFI_HII_HANDLE Handle = Register(Driver, Bad, Strings);
  EFI_GUID Wanted = {};
  FB_FORM_SET *Set = nullptr;
  gBrowserPrivate->SendFormDepth = 1;  // the engine stays bound for the error popup
  EXPECT_EQ(OpenFormSet(Handle, &Wanted, &Set, TRUE), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Popups.size(), 1u);
  EXPECT_EQ(Popups[0].Lines[0].rfind(u"Failed to parse OpCode: 0x7", 0), 0u);
}

// Whatever shape the variable has at opening, the save writes exactly the
// byte the user changed over what the firmware holds, and never cuts it.
TEST_F(EfiBufferTest, LoadAndSaveOverEveryShapeOfVariable) {
  std::vector<UINT8> Exact(kSetupSize), Shorter(5), Longer(kSetupSize + 6);
  for (size_t I = 0; I < Longer.size(); I++) {
    if (I < Exact.size()) Exact[I] = (UINT8)(0x10 + I);
    if (I < Shorter.size()) Shorter[I] = (UINT8)(0x40 + I);
    Longer[I] = (UINT8)(0x80 + I);
  }
  struct Case {
    const char *Name;
    std::vector<UINT8> Before;  // empty: missing at first boot
  } Cases[] = {{"missing", {}}, {"exact", Exact}, {"shorter", Shorter}, {"longer", Longer}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    TearDown();
    SetUp();
    if (!C.Before.empty()) PutVariable(u"Setup", kSetupGuid, C.Before);
    FB_FORM_SET *Set = OpenPages();
    ASSERT_NE(Set, nullptr);
    // Loading: the variable's bytes where it has them, the defaults elsewhere.
    std::vector<UINT8> Loaded = SetupDefaults();
    for (size_t I = 0; I < C.Before.size() && I < kSetupSize; I++) Loaded[I] = C.Before[I];
    FB_STORAGE *Setup = StorageOf(Set, 1);
    EXPECT_EQ(std::vector<UINT8>(Setup->EditBuffer, Setup->EditBuffer + kSetupSize), Loaded);
    EXPECT_EQ(std::vector<UINT8>(Setup->Buffer, Setup->Buffer + kSetupSize), Loaded);
    EXPECT_EQ(Question(Set, kTimeout)->Value.Value.u16, Loaded[4] | (Loaded[5] << 8));

    // Saving without a change writes nothing.
    ASSERT_EQ(SubmitAllFormSets(), EFI_SUCCESS);
    EXPECT_EQ(Variable(u"Setup", kSetupGuid), C.Before);

    Change(Set, kBootMode, 1);
    EXPECT_EQ(LookupForm(Set, 1)->Modified, 1);
    ASSERT_EQ(SubmitAllFormSets(), EFI_SUCCESS);
    std::vector<UINT8> Expected = Loaded;
    if (C.Before.size() > kSetupSize) Expected = C.Before;  // the tail past Size stays
    Expected[0] = 1;
    UINT32 Attributes = 0;
    EXPECT_EQ(Variable(u"Setup", kSetupGuid, &Attributes), Expected);
    EXPECT_EQ(Attributes, kAttributes);
    EXPECT_TRUE(Variable(u"PchSetup", kPchGuid).empty());  // unchanged, never written
    EXPECT_EQ(LookupForm(Set, 1)->Modified, 0);
    EXPECT_TRUE(Popups.empty());
  }
}

// The stored bytes of one form only, for a driver's form-level save.
TEST_F(EfiBufferTest, FormSaveWritesOnlyThatFormsQuestions) {
  PutVariable(u"PchSetup", kPchGuid, std::vector<UINT8>(kPchSize, 0));
  FB_FORM_SET *Set = OpenPages();
  Change(Set, kVtd, 0);
  Change(Set, kAspm, 3);
  ASSERT_EQ(SubmitForm(LookupForm(Set, 2)), EFI_SUCCESS);
  std::vector<UINT8> Expected(kPchSize, 0);
  Expected[6] = 3;
  EXPECT_EQ(Variable(u"PchSetup", kPchGuid), Expected);
  ASSERT_EQ(SubmitForm(LookupForm(Set, 1)), EFI_SUCCESS);
  EXPECT_EQ(Variable(u"PchSetup", kPchGuid), Expected);  // the checkbox was already off there
  Change(Set, kVtd, 1);
  ASSERT_EQ(SubmitForm(LookupForm(Set, 1)), EFI_SUCCESS);
  Expected[3] = 1;
  EXPECT_EQ(Variable(u"PchSetup", kPchGuid), Expected);
}

EFI_STATUS EFIAPI RefusingSetVariable(CHAR16 *, EFI_GUID *, UINT32, UINTN, VOID *) {
  return EFI_WRITE_PROTECTED;
}

TEST_F(EfiBufferTest, FailedWriteIsReportedAndKeepsTheEdit) {
  FB_FORM_SET *Set = OpenPages();
  Change(Set, kTimeout, 45);
  EFI_SET_VARIABLE Saved = gRT->SetVariable;
  gRT->SetVariable = RefusingSetVariable;
  SubmitAllFormSets();
  gRT->SetVariable = Saved;
  ASSERT_EQ(Popups.size(), 1u);
  EXPECT_EQ(Popups[0].Title, u"Warning");
  ASSERT_EQ(Popups[0].Lines.size(), 2u);
  EXPECT_EQ(Popups[0].Lines[1], u"Failed to save storage: Setup. Status: Write Protected.");
  EXPECT_EQ(Question(Set, kTimeout)->Value.Value.u16, 45);
  EXPECT_EQ(ReadUnaligned16(StorageOf(Set, 1)->EditBuffer + 4), 45);
  EXPECT_EQ(LookupForm(Set, 1)->Modified, 1);
  EXPECT_TRUE(AnyFormModified());
  // The edit is still pending, so the next save writes it.
  ASSERT_EQ(SubmitAllFormSets(), EFI_SUCCESS);
  std::vector<UINT8> Expected = SetupDefaults();
  Expected[4] = 45;
  Expected[5] = 0;
  EXPECT_EQ(Variable(u"Setup", kSetupGuid), Expected);
}

EFI_STATUS EFIAPI FailingGetVariable(CHAR16 *, EFI_GUID *, UINT32 *, UINTN *, VOID *) { return EFI_DEVICE_ERROR; }

// A variable that could not be read is reported, and a later save writes only
// what the user changed over it, never the defaults the browser showed.
TEST_F(EfiBufferTest, FailedReadNeverWritesDefaultsOverTheVariable) {
  std::vector<UINT8> Held(kSetupSize, 0x77);
  PutVariable(u"Setup", kSetupGuid, Held);
  EFI_GET_VARIABLE Saved = gRT->GetVariable;
  gRT->GetVariable = FailingGetVariable;
  FB_FORM_SET *Set = OpenPages();
  gRT->GetVariable = Saved;
  ASSERT_NE(Set, nullptr);
  ASSERT_FALSE(Popups.empty());
  EXPECT_EQ(Popups[0].Lines[1], u"Failed to load storage: Setup. Status: Device Error.");
  Change(Set, kBootMode, 1);
  ASSERT_EQ(SubmitAllFormSets(), EFI_SUCCESS);
  Held[0] = 1;
  EXPECT_EQ(Variable(u"Setup", kSetupGuid), Held);
}

TEST_F(EfiBufferTest, DriversReadAndWriteThePendingBytes) {
  FB_FORM_SET *Set = OpenPages();
  ShowForm(Set, 1);
  Change(Set, kTimeout, 0x1234);
  CHAR16 Out[256];
  UINTN Size = sizeof(Out);
  ASSERT_EQ(RunBrowserCallback(&Size, Out, TRUE, &kSetupGuid, (const CHAR16 *)u"Setup"), EFI_SUCCESS);
  EXPECT_EQ(Text(Out), u"OFFSET=0&WIDTH=1&VALUE=02&OFFSET=4&WIDTH=2&VALUE=1234");
  LookupForm(Set, 1)->Modified = 0;
  ASSERT_EQ(RunBrowserCallback(&Size, (EFI_STRING)u"OFFSET=0&WIDTH=1&VALUE=01", FALSE, &kSetupGuid,
                               (const CHAR16 *)u"Setup"),
            EFI_SUCCESS);
  EXPECT_EQ(StorageOf(Set, 1)->EditBuffer[0], 1);
  EXPECT_EQ(Set->ValuesStale, 1);
  EXPECT_EQ(LookupForm(Set, 1)->Modified, 1);
  // The wrong name finds nothing.
  Size = sizeof(Out);
  EXPECT_EQ(RunBrowserCallback(&Size, Out, TRUE, &kSetupGuid, (const CHAR16 *)u"PchSetup"), EFI_NOT_FOUND);
  // The written byte is saved with the rest.
  ASSERT_EQ(SubmitAllFormSets(), EFI_SUCCESS);
  std::vector<UINT8> Expected = SetupDefaults();
  Expected[0] = 1;
  Expected[4] = 0x34;
  Expected[5] = 0x12;
  EXPECT_EQ(Variable(u"Setup", kSetupGuid), Expected);
}

// Two form sets on the same variable show the same bytes and neither save
// undoes the other's change.
TEST_F(EfiBufferTest, FormSetsSharingAVariableKeepEachOthersChanges) {
  FB_FORM_SET *First = OpenPages();
  const EFI_GUID kOtherSet = {0x4F1C2B7A, 0x0202, 0x4E55, {0x9A, 0x01, 0x51, 0x62, 0x73, 0x84, 0x95, 0xA6}};
  EFI_STRING_ID T = Strings.Add("T");
  hii::IfrBuilder Other;
  Other.FormSet(kOtherSet, T, 0)
      .VarStoreEfi(7, kSetupGuid, kAttributes, kSetupSize, "Setup")
      .Form(1, T)
      .Numeric({.Prompt = T, .QuestionId = 50, .VarStoreId = 7, .VarStoreInfo = 9}, EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1)
      .Numeric({.Prompt = T, .QuestionId = 51, .VarStoreId = 7, .VarStoreInfo = 0}, EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1)
      .End()
      .End();
  FB_FORM_SET *Second = Open(Register(Driver, Other, Strings, kOtherSet));
  ASSERT_NE(Second, nullptr);
  Change(First, kBootMode, 1);
  ShareStorageValue(Question(First, kBootMode));
  EXPECT_EQ(Question(Second, 51)->Value.Value.u8, 1);
  Change(Second, 50, 7);
  ASSERT_EQ(SubmitFormSet(Second), EFI_SUCCESS);
  ASSERT_EQ(SubmitFormSet(First), EFI_SUCCESS);
  std::vector<UINT8> Saved = Variable(u"Setup", kSetupGuid);
  ASSERT_EQ(Saved.size(), kSetupSize);
  EXPECT_EQ(Saved[0], 1);
  EXPECT_EQ(Saved[9], 7);
}

// Questions without defaults or callbacks carry their own type from the
// start, so expressions see a check box as a boolean and a date as a date.
TEST_F(EfiBufferTest, WorkingValuesCarryTheQuestionsType) {
  EFI_STRING_ID T = Strings.Add("T");
  hii::IfrBuilder Typed;
  Typed.FormSet(kFormSetGuid, T, 0)
      .VarStoreEfi(1, kSetupGuid, kAttributes, kSetupSize, "Setup")
      .Form(1, T)
      .CheckBox({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0}, 0, true)
      .InconsistentIf(0).QuestionRef1(1).Not().End()
      .End()
      .Date({.Prompt = T, .QuestionId = 2, .VarStoreId = 1, .VarStoreInfo = 4}, 0, true)
      .InconsistentIf(0).QuestionRef1(2).ToString(0).End()
      .End()
      .Time({.Prompt = T, .QuestionId = 3, .VarStoreId = 1, .VarStoreInfo = 8})
      .End()
      .End();
  FB_FORM_SET *Set = Open(Register(Driver, Typed, Strings));
  ASSERT_NE(Set, nullptr);
  FB_FORM *Form = LookupForm(Set, 1);
  ASSERT_EQ(LoadFormValues(Form), EFI_SUCCESS);
  struct Case {
    EFI_QUESTION_ID Id;
    UINT8 Type;
    EFI_STATUS Check;  // of its inconsistent-if on the working values
  } Cases[] = {{1, EFI_IFR_TYPE_BOOLEAN, EFI_NOT_READY},  // NOT of an unset check box holds
               {2, EFI_IFR_TYPE_DATE, EFI_UNSUPPORTED},    // a date has no text form
               {3, EFI_IFR_TYPE_TIME, EFI_SUCCESS}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Id);
    EXPECT_EQ(Question(Set, C.Id)->Value.Type, C.Type);
    EXPECT_EQ(Question(Set, C.Id)->EditValue.Type, C.Type);
    EXPECT_EQ(ValidateQuestion(Form, Question(Set, C.Id), FB_CHECK_INCONSISTENT), C.Check);
  }
}

// The older, short VARSTORE_EFI keeps a variable per question. A default
// loaded on request stays until a save writes it or a discard drops it.
TEST_F(EfiBufferTest, PerQuestionVariableKeepsADefaultUntilSaveOrDiscard) {
  EFI_STRING_ID T = Strings.Add("T");
  EFI_STRING_ID Name = Strings.Add("Level");
  hii::IfrBuilder Short;
  Short.FormSet(kFormSetGuid, T, 0)
      .VarStoreEfiShort(1, kPchGuid, kAttributes)
      .Form(1, T)
      .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = Name}, EFI_IFR_NUMERIC_SIZE_1, 0,
               0xFF, 1, true)
      .Default(0, hii::IfrValue::U8(9))
      .End()
      .End()
      .End();
  PutVariable(u"Level", kPchGuid, {0x33});
  FB_FORM_SET *Set = Open(Register(Driver, Short, Strings));
  ASSERT_NE(Set, nullptr);
  FB_FORM *Form = LookupForm(Set, 1);
  FB_STATEMENT *Level = Question(Set, 1);
  EXPECT_EQ(StorageOf(Set, 1)->StorageType, FB_STORE_EFI_VARIABLE);
  ASSERT_EQ(LoadFormValues(Form), EFI_SUCCESS);
  EXPECT_EQ(Level->Value.Value.u8, 0x33);

  for (bool Save : {false, true}) {
    SCOPED_TRACE(Save ? "save" : "discard");
    ASSERT_EQ(LoadAllDefaults(EFI_HII_DEFAULT_CLASS_STANDARD), EFI_SUCCESS);
    ASSERT_EQ(LoadFormValues(Form), EFI_SUCCESS);
    EXPECT_EQ(Level->Value.Value.u8, 9);                       // not the old contents
    EXPECT_EQ(Variable(u"Level", kPchGuid), std::vector<UINT8>{0x33});  // not written yet
    if (Save) {
      ASSERT_EQ(SubmitAllFormSets(), EFI_SUCCESS);
      EXPECT_EQ(Variable(u"Level", kPchGuid), std::vector<UINT8>{9});
    } else {
      ASSERT_EQ(RevertEditValue(Level), EFI_SUCCESS);
      ASSERT_EQ(LoadFormValues(Form), EFI_SUCCESS);
      EXPECT_EQ(Level->Value.Value.u8, 0x33);
      EXPECT_EQ(Level->EditValue.Value.u8, 0x33);
    }
    EXPECT_EQ(Level->PendingDefault, 0);
  }
}

}  // namespace

// Some vendor pages give their named variable no attributes; a write with none
// would delete the variable, so the save keeps what the variable has (a new
// one is non-volatile and boot-service visible).
TEST_F(EfiBufferTest, OpcodeWithoutAttributesKeepsTheVariables) {
  struct Case {
    const char *Name;
    bool Exists;
    UINT32 Expected;
  } Cases[] = {{"existing", true, kAttributes},
               {"missing", false, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    TearDown();
    DriverTest::SetUp();
    Driver = AddDriver(kVendorA);
    hii::StringTable S;
    hii::IfrBuilder B;
    EFI_STRING_ID T = S.Add("T");
    B.FormSet(kFormSetGuid, T, 0)
        .VarStoreEfi(1, kSetupGuid, 0, kSetupSize, "Setup")
        .Form(1, T)
        .Numeric({.Prompt = T, .QuestionId = kTimeout, .VarStoreId = 1, .VarStoreInfo = 4}, EFI_IFR_NUMERIC_SIZE_2,
                 0, 1000, 1)
        .End()
        .End();
    if (C.Exists) PutVariable(u"Setup", kSetupGuid, std::vector<UINT8>(kSetupSize, 7));
    FB_FORM_SET *Set = Open(Register(Driver, B, S));
    ASSERT_NE(Set, nullptr);
    Change(Set, kTimeout, 0x102);
    ASSERT_EQ(SubmitAllFormSets(), EFI_SUCCESS);
    UINT32 Attributes = 0;
    std::vector<UINT8> Now = Variable(u"Setup", kSetupGuid, &Attributes);
    ASSERT_EQ(Now.size(), kSetupSize);
    EXPECT_EQ(Now[4], 0x02);
    EXPECT_EQ(Now[5], 0x01);
    EXPECT_EQ(Now[0], C.Exists ? 7 : 0);
    EXPECT_EQ(Attributes, C.Expected);
  }
}
