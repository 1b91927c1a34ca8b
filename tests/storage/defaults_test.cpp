// Where a question's default comes from, which questions take one, and when.
#include "storage/driver_fixture.h"

using namespace storage_test;

namespace {

// Builds one form whose questions differ in where a default can come from: a DEFAULT record, a
// flag on an option or checkbox, the driver's callback, a last resort, or nowhere. Opening applies
// standard defaults and then lets the driver's data replace them, so SetUp makes the driver answer
// with a bare header to keep the defaults visible. Once the set is open, requested defaults ask
// the driver first and have no last resort. Several tests plant a value beforehand, so that a kept
// value can be told from a default.
const EFI_GUID kFormSetGuid = {0x6E9B1A53, 0x1111, 0x4D00, {0xB0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const EFI_GUID kStoreGuid = {0x6E9B1A53, 0x2222, 0x4D00, {0xB0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const UINT8 kByte = EFI_IFR_NUMERIC_SIZE_1;

// The numbers serve as question ids in the form and in the lookups. They start at 1 because id 0
// is not a valid question.
enum : EFI_QUESTION_ID {
  kDefaultBeatsFlag = 1,
  kFlaggedOptions,
  kBareOneOf,
  kBareNumeric,
  kWithCallback,
  kCheckBox,
  kString,
  kCheckFlagStandard,
  kCheckFlagManufacturing,
  kCheckRecordOverFlag,
  kCheckBare,
};

class DefaultsTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    Driver = AddDriver(kVendorA);
    // None of the defaults in the form is 0xEE, so that value in a question can only have come
    // from the driver.
    Driver->Blocks[NameHex("Cfg")] = std::vector<UINT8>(16, 0xEE);
    Driver->HeaderOnly = true;  // the driver returns no block, so defaults stay
    EFI_STRING_ID T = Strings.Add("T");
    auto U8 = hii::IfrValue::U8;
    // Questions take one byte each from offset 0, but the string at 6 holds 2 characters and fills
    // bytes 6 to 9, so the later checkboxes start at 10. A trailing true leaves a question open
    // for the Default that follows, and its End closes it.
    Ifr.FormSet(kFormSetGuid, T, 0)
        .VarStore(kStoreGuid, 1, 16, "Cfg")
        .Form(1, T)
        .OneOf({.Prompt = T, .QuestionId = kDefaultBeatsFlag, .VarStoreId = 1, .VarStoreInfo = 0}, kByte)
        .OneOfOption(T, EFI_IFR_OPTION_DEFAULT, U8(2))
        .OneOfOption(T, 0, U8(3))
        .Default(0, U8(3))
        .End()
        .OneOf({.Prompt = T, .QuestionId = kFlaggedOptions, .VarStoreId = 1, .VarStoreInfo = 1}, kByte)
        .OneOfOption(T, 0, U8(1))
        .OneOfOption(T, EFI_IFR_OPTION_DEFAULT, U8(2))
        .OneOfOption(T, EFI_IFR_OPTION_DEFAULT_MFG, U8(3))
        .End()
        .OneOf({.Prompt = T, .QuestionId = kBareOneOf, .VarStoreId = 1, .VarStoreInfo = 2}, kByte)
        .OneOfOption(T, 0, U8(7))
        .OneOfOption(T, 0, U8(8))
        .End()
        .Numeric({.Prompt = T, .QuestionId = kBareNumeric, .VarStoreId = 1, .VarStoreInfo = 3}, kByte, 10, 0xFF, 1)
        .Numeric({.Prompt = T, .QuestionId = kWithCallback, .VarStoreId = 1, .VarStoreInfo = 4, .Flags = EFI_IFR_FLAG_CALLBACK},
                 kByte, 0, 0xFF, 1, true)
        .Default(0, U8(1))
        .End()
        .CheckBox({.Prompt = T, .QuestionId = kCheckBox, .VarStoreId = 1, .VarStoreInfo = 5}, 0, true)
        .Default(0, hii::IfrValue::Bool(true))
        .End()
        .String({.Prompt = T, .QuestionId = kString, .VarStoreId = 1, .VarStoreInfo = 6}, 0, 2)
        .CheckBox({.Prompt = T, .QuestionId = kCheckFlagStandard, .VarStoreId = 1, .VarStoreInfo = 10},
                  EFI_IFR_CHECKBOX_DEFAULT)
        .CheckBox({.Prompt = T, .QuestionId = kCheckFlagManufacturing, .VarStoreId = 1, .VarStoreInfo = 11},
                  EFI_IFR_CHECKBOX_DEFAULT_MFG)
        .CheckBox({.Prompt = T, .QuestionId = kCheckRecordOverFlag, .VarStoreId = 1, .VarStoreInfo = 12},
                  EFI_IFR_CHECKBOX_DEFAULT, true)
        .Default(0, hii::IfrValue::Bool(false))
        .End()
        .CheckBox({.Prompt = T, .QuestionId = kCheckBare, .VarStoreId = 1, .VarStoreInfo = 13}, 0)
        .End()
        .End();
    Handle = Register(Driver, Ifr, Strings);
  }

  // Reads the edit copy of storage 1, where a default shows up before anything is submitted.
  UINT8 StorageByte(FB_FORM_SET *Set, UINTN Offset) { return StorageOf(Set, 1)->EditBuffer[Offset]; }

  hii::StringTable Strings;
  hii::IfrBuilder Ifr;
  TestDriver *Driver = nullptr;
  EFI_HII_HANDLE Handle = nullptr;
};

TEST_F(DefaultsTest, OpeningAppliesStandardDefaultsInOrderOfPrecedence) {
  FB_FORM_SET *Set = Open(Handle);
  ASSERT_NE(Set, nullptr);
  struct Case {
    EFI_QUESTION_ID Id;
    UINTN Offset;
    UINT8 Expected;
  } Cases[] = {
      {kDefaultBeatsFlag, 0, 3},  // DEFAULT opcode over a flagged option
      {kFlaggedOptions, 1, 2},    // the standard-flagged option
      {kBareOneOf, 2, 7},         // last resort: the first option
      {kBareNumeric, 3, 10},      // last resort: the minimum
      {kWithCallback, 4, 1},      // no driver callback while opening
      {kCheckBox, 5, 1},          // a checkbox's DEFAULT record
      {kCheckFlagStandard, 10, 1},
      {kCheckFlagManufacturing, 11, 0},  // its flag is for id 1 only
      {kCheckRecordOverFlag, 12, 0},     // the record wins over the flag
      {kCheckBare, 13, 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Id);
    // A default has to reach the value, the edit value and the storage byte alike; otherwise the
    // form would show one thing and submit another.
    EXPECT_EQ(Question(Set, C.Id)->Value.Value.u8, C.Expected);
    EXPECT_EQ(Question(Set, C.Id)->EditValue.Value.u8, C.Expected);
    EXPECT_EQ(StorageByte(Set, C.Offset), C.Expected);
  }
  EXPECT_TRUE(Driver->Callbacks.empty());
  // Strings never take defaults.
  EXPECT_EQ(StorageByte(Set, 6), 0);
  // Defaults applied while opening are not a change by the user, so the form stays unmodified.
  // Loading them on request sets the flag.
  EXPECT_EQ(LookupForm(Set, 1)->Modified, 0);
}

TEST_F(DefaultsTest, DriverDataReplacesTheDefaults) {
  // This has to precede Open, since the block is fetched there.
  Driver->HeaderOnly = false;
  FB_FORM_SET *Set = Open(Handle);
  EXPECT_EQ(Question(Set, kBareNumeric)->Value.Value.u8, 0xEE);
  // No option of this question has the value 0xEE, yet it is kept: loaded data is not forced onto
  // the option list.
  EXPECT_EQ(Question(Set, kDefaultBeatsFlag)->Value.Value.u8, 0xEE);
}

TEST_F(DefaultsTest, OnRequestTheDriverComesFirstAndNoLastResort) {
  FB_FORM_SET *Set = Open(Handle);
  // The callback ignores the question id and would give 0x55 to whichever question asked. Only the
  // one with the callback flag ends up with it. Other actions are refused, so the manufacturing
  // pass falls back to the form's own defaults.
  Driver->OnCallback = [](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *Value,
                          EFI_BROWSER_ACTION_REQUEST *) {
    if (Action != EFI_BROWSER_ACTION_DEFAULT_STANDARD) return EFI_UNSUPPORTED;
    Value->u8 = 0x55;
    return EFI_SUCCESS;
  };
  FB_FORM *Form = LookupForm(Set, 1);
  for (EFI_QUESTION_ID Id : {kDefaultBeatsFlag, kFlaggedOptions, kBareOneOf, kBareNumeric, kWithCallback}) {
    // 0x99 is not a default of any question here, so finding it later means that the value was
    // left alone.
    Question(Set, Id)->Value.Value.u8 = 0x99;
    Question(Set, Id)->EditValue.Value.u8 = 0x99;
  }
  ASSERT_EQ(LoadAllDefaults(EFI_HII_DEFAULT_CLASS_STANDARD), EFI_SUCCESS);
  EXPECT_EQ(Question(Set, kWithCallback)->Value.Value.u8, 0x55);
  EXPECT_EQ(StorageByte(Set, 4), 0x55);
  EXPECT_EQ(Question(Set, kDefaultBeatsFlag)->Value.Value.u8, 3);
  EXPECT_EQ(Question(Set, kFlaggedOptions)->Value.Value.u8, 2);
  // Loaded form sets get no last-resort default.
  EXPECT_EQ(Question(Set, kBareOneOf)->Value.Value.u8, 0x99);
  EXPECT_EQ(Question(Set, kBareNumeric)->Value.Value.u8, 0x99);
  EXPECT_EQ(Form->Modified, 1);

  // Manufacturing defaults select the option flagged for them.
  ASSERT_EQ(LoadAllDefaults(EFI_HII_DEFAULT_CLASS_MANUFACTURING), EFI_SUCCESS);
  EXPECT_EQ(Question(Set, kFlaggedOptions)->Value.Value.u8, 3);
  // An id other than 0 and 1 with options and no record is refused, without options it keeps the
  // value and stores it again.
  Question(Set, kBareNumeric)->Value.Value.u8 = 0x42;
  // The value is 0x42 while the storage byte is set to 0, so 0x42 in the storage afterwards proves
  // that the kept value was written again.
  Question(Set, kBareNumeric)->EditValue.Value.u8 = 0x42;
  StorageOf(Set, 1)->EditBuffer[3] = 0;
  // The refusal is checked on the single question because LoadFormDefaults still succeeds on the
  // form that contains it.
  EXPECT_EQ(GetQuestionDefault(Form, Question(Set, kBareOneOf), EFI_HII_DEFAULT_CLASS_SAFE), EFI_UNSUPPORTED);
  ASSERT_EQ(LoadFormDefaults(Form, EFI_HII_DEFAULT_CLASS_SAFE), EFI_SUCCESS);
  EXPECT_EQ(StorageByte(Set, 3), 0x42);
}

TEST_F(DefaultsTest, CheckBoxesTakeTheDefaultOfTheirIdOrKeepTheirValue) {
  FB_FORM_SET *Set = Open(Handle);
  FB_FORM *Form = LookupForm(Set, 1);
  struct Start {
    EFI_QUESTION_ID Id;
    BOOLEAN Value;
  } Starts[] = {{kCheckFlagStandard, 0}, {kCheckFlagManufacturing, 0}, {kCheckBare, 1}};
  for (const Start &S : Starts) {
    Question(Set, S.Id)->EditValue.Value.b = S.Value;
    // Changing EditValue alone does not reach the storage; this call carries it into the edit
    // buffer that the checks read.
    ASSERT_EQ(SetQuestionValue(Form, Question(Set, S.Id), FALSE), EFI_SUCCESS);
  }
  // Manufacturing goes first. After a standard load byte 10 would already be 1, and the check that
  // it was kept at 0 would be lost.
  ASSERT_EQ(LoadAllDefaults(EFI_HII_DEFAULT_CLASS_MANUFACTURING), EFI_SUCCESS);
  EXPECT_EQ(StorageByte(Set, 10), 0);  // its flag is for id 0: kept
  EXPECT_EQ(StorageByte(Set, 11), 1);
  EXPECT_EQ(StorageByte(Set, 13), 1);  // nothing for any id: kept
  ASSERT_EQ(LoadAllDefaults(EFI_HII_DEFAULT_CLASS_STANDARD), EFI_SUCCESS);
  EXPECT_EQ(StorageByte(Set, 10), 1);
  EXPECT_EQ(StorageByte(Set, 11), 1);
  EXPECT_EQ(StorageByte(Set, 13), 1);
  EXPECT_TRUE(EFI_ERROR(GetQuestionDefault(Form, Question(Set, kCheckBare), 0)));
  // The failed lookup must leave the value's type intact, as the question goes on being used with
  // the value it kept.
  EXPECT_EQ(Question(Set, kCheckBare)->Value.Type, EFI_IFR_TYPE_BOOLEAN);
}

TEST_F(DefaultsTest, DefaultIdsMapToBrowserActions) {
  FB_FORM_SET *Set = Open(Handle);
  // The driver succeeds without touching the value, because only the action it is called with
  // matters here.
  Driver->OnCallback = [](EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *,
                          EFI_BROWSER_ACTION_REQUEST *) { return EFI_SUCCESS; };
  FB_FORM *Form = LookupForm(Set, 1);
  FB_STATEMENT *Called = Question(Set, kWithCallback);
  struct Case {
    // Ids 0 to 2 each have their own action, and larger ones are sorted by range: 0x4000 and
    // 0x4001 give the same action. 3 and 0x3FFF lie in the gap between and have none.
    UINT16 DefaultId;
    EFI_STATUS Status;
    EFI_BROWSER_ACTION Action;  // 0: no callback
  } Cases[] = {
      {0, EFI_SUCCESS, EFI_BROWSER_ACTION_DEFAULT_STANDARD},
      {1, EFI_SUCCESS, EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING},
      {2, EFI_SUCCESS, EFI_BROWSER_ACTION_DEFAULT_SAFE},
      {3, EFI_UNSUPPORTED, 0},
      {0x3FFF, EFI_UNSUPPORTED, 0},
      {0x4000, EFI_SUCCESS, EFI_BROWSER_ACTION_DEFAULT_PLATFORM},
      {0x4001, EFI_SUCCESS, EFI_BROWSER_ACTION_DEFAULT_PLATFORM},
      {0x8000, EFI_SUCCESS, EFI_BROWSER_ACTION_DEFAULT_HARDWARE},
      {0xFFFF, EFI_SUCCESS, EFI_BROWSER_ACTION_DEFAULT_FIRMWARE},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.DefaultId);
    // The recorded calls pile up, so they are cleared to let each case expect exactly one.
    Driver->Callbacks.clear();
    EXPECT_EQ(AskDriverDefault(Form, Called, C.DefaultId), C.Status);
    if (C.Action == 0) {
      // An id without an action must be turned down before the driver is called at all.
      EXPECT_TRUE(Driver->Callbacks.empty());
    } else {
      ASSERT_EQ(Driver->Callbacks.size(), 1u);
      EXPECT_EQ(Driver->Callbacks[0].first, C.Action);
      EXPECT_EQ(Driver->Callbacks[0].second, kWithCallback);
    }
  }
  // A driver asking to exit is taken as a failure, so the DEFAULT record wins.
  Driver->OnCallback = [](EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *Value,
                          EFI_BROWSER_ACTION_REQUEST *Request) {
    Value->u8 = 0x66;
    *Request = EFI_BROWSER_ACTION_REQUEST_EXIT;
    return EFI_SUCCESS;
  };
  EXPECT_EQ(AskDriverDefault(Form, Called, 0), EFI_ABORTED);
  // The driver's value is already in the question when the exit request turns the call into a
  // failure, so a caller cannot rely on the old value being intact after EFI_ABORTED.
  EXPECT_EQ(Called->Value.Value.u8, 0x66);
  // The driver is asked again, fails the same way, and the DEFAULT record then overwrites 0x66
  // with 1.
  EXPECT_EQ(GetQuestionDefault(Form, Called, 0), EFI_SUCCESS);
  EXPECT_EQ(Called->Value.Value.u8, 1);
}

}  // namespace
