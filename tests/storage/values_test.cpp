// One question's value and its home, in both directions.
#include "expression/expression.h"
#include "storage/driver_fixture.h"

using namespace storage_test;

namespace {

const EFI_GUID kFormSetGuid = {0x5D8A0F42, 0x1111, 0x4C00, {0xA0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const EFI_GUID kStoreGuid = {0x5D8A0F42, 0x2222, 0x4C00, {0xA0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
const EFI_GUID kVarGuid = {0x5D8A0F42, 0x3333, 0x4C00, {0xA0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
// This value matters, unlike the other GUIDs here: ShareStorageValue accepts a storage with this
// GUID and answers EFI_UNSUPPORTED once the test swaps in another.
const EFI_GUID kSharedGuid = {0xE947FCF9, 0xDD01, 0x4965, {0xB8, 0x08, 0x32, 0xA7, 0xB6, 0x81, 0x56, 0x57}};
const UINT8 kByte = EFI_IFR_NUMERIC_SIZE_1;
const UINT8 kWord = EFI_IFR_NUMERIC_SIZE_2;
const UINT32 kVarAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

// Question ids of the form built in SetUp. They start at 1 because zero does not name a question
// in HII.
enum : EFI_QUESTION_ID {
  kNameValueNumber = 1,
  kNameValueText,
  kVariable,
  kClockTime,
  kWakeupDate,
  kPlainDate,
  kWithValueExpr,
  kWithCallback,
  kPassword,
  kPlainString,
  kReadWrite,
  kInconsistent,
  kSilentNoSubmit,
  kBuffer,
  kRetrievedString,
};

// Fixture with one form whose questions cover the places a value can live: a 16-byte buffer
// storage, name/value items, a UEFI variable, the clock, the wakeup alarm, and none at all. SetUp
// opens the form set, so each test starts with loaded values and then moves one question's value
// between its Value, its EditValue and its home.
class ValuesTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    Driver = AddDriver(kVendorA);
    Driver->Blocks[NameHex("Cfg")] = std::vector<UINT8>(16, 0);
    Driver->Items = {{u"N", u"1F"}, {u"S", u"hello"}};
    EFI_STRING_ID T = Strings.Add("T");
    EFI_STRING_ID N = Strings.Add("N");
    EFI_STRING_ID S = Strings.Add("S");
    EFI_STRING_ID Level = Strings.Add("Level");
    BadValue = Strings.Add("Bad value");
    // In the 16-byte storage byte 0 is the computed number, 1 the callback number, 2 to 5 the
    // password, 6 to 8 three single bytes, 10 and 11 the word, and 12 to 15 the two-character
    // string. The places do not overlap, so a test may poke one byte without disturbing another
    // question. Keep that when adding a question.
    Ifr.FormSet(kFormSetGuid, T, 0)
        .VarStore(kStoreGuid, 1, 16, "Cfg")
        .VarStoreNameValue(2, kStoreGuid)
        .VarStoreEfiShort(3, kVarGuid, kVarAttributes)
        .Form(1, T)
        .Numeric({.Prompt = T, .QuestionId = kNameValueNumber, .VarStoreId = 2, .VarStoreInfo = N}, kWord, 0, 0xFFFF, 1)
        .String({.Prompt = T, .QuestionId = kNameValueText, .VarStoreId = 2, .VarStoreInfo = S}, 0, 8)
        .Numeric({.Prompt = T, .QuestionId = kVariable, .VarStoreId = 3, .VarStoreInfo = Level}, kByte, 0, 0xFF, 1)
        .Time({.Prompt = T, .QuestionId = kClockTime}, QF_DATE_STORAGE_TIME)
        .Date({.Prompt = T, .QuestionId = kWakeupDate}, QF_DATE_STORAGE_WAKEUP)
        .Date({.Prompt = T, .QuestionId = kPlainDate}, 0)
        .Numeric({.Prompt = T, .QuestionId = kWithValueExpr, .VarStoreId = 1, .VarStoreInfo = 0}, kByte, 0, 0xFF, 1, true)
        .Value().Uint8(42).End()
        .End()
        .Numeric({.Prompt = T, .QuestionId = kWithCallback, .VarStoreId = 1, .VarStoreInfo = 1, .Flags = EFI_IFR_FLAG_CALLBACK},
                 kByte, 0, 0xFF, 1)
        .Password({.Prompt = T, .QuestionId = kPassword, .VarStoreId = 1, .VarStoreInfo = 2, .Flags = EFI_IFR_FLAG_CALLBACK},
                  0, 2)
        .String({.Prompt = T, .QuestionId = kPlainString}, 0, 8)
        .Numeric({.Prompt = T, .QuestionId = kReadWrite, .VarStoreId = 1, .VarStoreInfo = 6}, kByte, 0, 0xFF, 1, true)
        .Read().Uint8(9).End()
        .Write().This().End()
        .End()
        .Numeric({.Prompt = T, .QuestionId = kInconsistent, .VarStoreId = 1, .VarStoreInfo = 7}, kByte, 0, 0xFF, 1, true)
        .InconsistentIf(BadValue).EqIdVal(kInconsistent, 3).End()
        .End()
        .Numeric({.Prompt = T, .QuestionId = kSilentNoSubmit, .VarStoreId = 1, .VarStoreInfo = 8}, kByte, 0, 0xFF, 1, true)
        .NoSubmitIf(0).EqIdVal(kSilentNoSubmit, 4).End()
        .End()
        .Numeric({.Prompt = T, .QuestionId = kBuffer, .VarStoreId = 1, .VarStoreInfo = 10}, kWord, 0, 0xFFFF, 1)
        .String({.Prompt = T, .QuestionId = kRetrievedString, .VarStoreId = 1, .VarStoreInfo = 12,
                 .Flags = EFI_IFR_FLAG_CALLBACK},
                0, 2)
        .End()
        .End();
    Handle = Register(Driver, Ifr, Strings);
    Set = Open(Handle);
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the tests can use
    // Set and Form without checking them.
    ASSERT_NE(Set, nullptr);
    Form = LookupForm(Set, 1);
    // Several tests check which action a store asks for, so they must start with none pending.
    Private()->Selection->Action = FB_SEL_NONE;
  }

  FB_STATEMENT *Q(EFI_QUESTION_ID Id) { return Question(Set, Id); }

  hii::StringTable Strings;
  hii::IfrBuilder Ifr;
  TestDriver *Driver = nullptr;
  EFI_HII_HANDLE Handle = nullptr;
  FB_FORM_SET *Set = nullptr;
  FB_FORM *Form = nullptr;
  EFI_STRING_ID BadValue = 0;
};

TEST_F(ValuesTest, NameValueNumberIsValueHexAndKeepsItsHighByte) {
  FB_STATEMENT *Number = Q(kNameValueNumber);
  // The item's text is "1F", two digits for a two-byte number. They fill the low byte and the high
  // byte keeps what was there, so 0xAB00 becomes 0xAB1F.
  Number->Value.Value.u16 = 0xAB00;
  ASSERT_EQ(GetQuestionValue(Form, Number, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Number->Value.Value.u16, 0xAB1F);
  EXPECT_EQ(Number->EditValue.Value.u16, 0xAB1F);
  Number->EditValue.Value.u16 = 0x001F;
  ASSERT_EQ(SetQuestionValue(Form, Number, FALSE), EFI_SUCCESS);
  CHAR16 *Text16 = nullptr;
  ASSERT_EQ(GetNameValue(Number->Storage, u"N", &Text16), EFI_SUCCESS);
  // Storing writes the full width of the question, four digits for two bytes, even where the
  // driver's own text had two.
  EXPECT_EQ(Text(Text16), u"001F");
  // GetNameValue hands back a pool copy that the caller must free.
  FreePool(Text16);
}

TEST_F(ValuesTest, NameValueStringIsStoredAsText) {
  FB_STATEMENT *String = Q(kNameValueText);
  ASSERT_EQ(GetQuestionValue(Form, String, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Text(reinterpret_cast<CHAR16 *>(String->ValueBuffer)), u"hello");
  EXPECT_EQ(Text(reinterpret_cast<CHAR16 *>(String->EditBuffer)), u"hello");
  std::u16string Typed = u"bye";
  // The copy below brings no terminator. Without clearing the buffer, "bye" over "hello" would
  // read back as "byelo".
  ZeroMem(String->EditBuffer, String->ValueBufferSize);
  CopyMem(String->EditBuffer, Typed.c_str(), Typed.size() * 2);
  ASSERT_EQ(SetQuestionValue(Form, String, FALSE), EFI_SUCCESS);
  CHAR16 *Stored = nullptr;
  ASSERT_EQ(GetNameValue(String->Storage, u"S", &Stored), EFI_SUCCESS);
  EXPECT_EQ(Text(Stored), u"bye");
  FreePool(Stored);
  // A driver text longer than the question's buffer is cut to it.
  ASSERT_EQ(SetNameValue(String->Storage, u"S", u"0123456789abcdefXYZ", FALSE), EFI_SUCCESS);
  ASSERT_EQ(GetQuestionValue(Form, String, FALSE), EFI_SUCCESS);
  // The question allows 8 characters, so the 19-character text is cut after "01234567".
  EXPECT_EQ(Text(reinterpret_cast<CHAR16 *>(String->ValueBuffer)), u"01234567");
}

TEST_F(ValuesTest, VariableHomeIsReadAndWrittenAtOnce) {
  FB_STATEMENT *Level = Q(kVariable);
  ASSERT_EQ(Text(Level->VarName), u"Level");
  UINT8 Stored = 0x33;
  // The variable is written behind the browser's back, so the 0x33 read next must come from the
  // variable and not from a value kept since the form set was opened.
  ASSERT_EQ(gRT->SetVariable(Level->VarName, const_cast<EFI_GUID *>(&kVarGuid), kVarAttributes, 1, &Stored),
            EFI_SUCCESS);
  ASSERT_EQ(GetQuestionValue(Form, Level, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Level->Value.Value.u8, 0x33);
  EXPECT_EQ(Level->EditValue.Value.u8, 0x33);
  Level->EditValue.Value.u8 = 0x44;
  // No submit follows: the variable holds 0x44 as soon as the question is set, unlike a buffer or
  // name/value storage, which waits for a save.
  ASSERT_EQ(SetQuestionValue(Form, Level, FALSE), EFI_SUCCESS);
  UINT8 Read = 0;
  UINTN Size = 1;
  UINT32 Attributes = 0;
  ASSERT_EQ(gRT->GetVariable(Level->VarName, const_cast<EFI_GUID *>(&kVarGuid), &Attributes, &Size, &Read),
            EFI_SUCCESS);
  EXPECT_EQ(Read, 0x44);
  // The write uses the attributes declared with the storage.
  EXPECT_EQ(Attributes, kVarAttributes);
  EXPECT_EQ(Private()->Selection->Action, (UINT32)FB_SEL_NONE);  // a variable write leaves Action alone
}

TEST_F(ValuesTest, ClockAndWakeupHomes) {
  FB_STATEMENT *Time = Q(kClockTime);
  // 3723 seconds are 3600 + 120 + 3, and the clock is expected to start at midnight.
  HostClockAdvance(3723ULL * 1000000000ULL);  // 01:02:03
  ASSERT_EQ(GetQuestionValue(Form, Time, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Time->Value.Value.time.Hour, 1);
  EXPECT_EQ(Time->Value.Value.time.Minute, 2);
  EXPECT_EQ(Time->EditValue.Value.time.Second, 3);
  Time->EditValue.Value.time.Hour = 7;
  ASSERT_EQ(SetQuestionValue(Form, Time, FALSE), EFI_SUCCESS);
  EFI_TIME Now = {};
  ASSERT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Hour, 7);
  // A time question changes the time of day alone; the date already in the clock must survive the
  // write.
  EXPECT_EQ(Now.Year, 2026);

  FB_STATEMENT *Wakeup = Q(kWakeupDate);
  Wakeup->EditValue.Value.date = {2027, 3, 4};
  ASSERT_EQ(SetQuestionValue(Form, Wakeup, FALSE), EFI_SUCCESS);
  BOOLEAN Enabled = FALSE;
  BOOLEAN Pending = FALSE;
  EFI_TIME Alarm = {};
  ASSERT_EQ(gRT->GetWakeupTime(&Enabled, &Pending, &Alarm), EFI_SUCCESS);
  // Storing a wakeup date also switches the alarm on.
  EXPECT_TRUE(Enabled);
  EXPECT_EQ(Alarm.Year, 2027);
  EXPECT_EQ(Alarm.Month, 3);
  EXPECT_EQ(Alarm.Day, 4);

  // Neither read nor written without clock flags.
  FB_STATEMENT *Plain = Q(kPlainDate);
  Plain->Value.Value.date = {1999, 1, 1};
  // The two values differ so that either mistake would show: a read that copied Value would give
  // 1999 here, and a write to the clock would turn its year into 2000.
  Plain->EditValue.Value.date = {2000, 2, 2};
  ASSERT_EQ(GetQuestionValue(Form, Plain, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Plain->EditValue.Value.date.Year, 2000);
  ASSERT_EQ(SetQuestionValue(Form, Plain, FALSE), EFI_SUCCESS);
  ASSERT_EQ(gRT->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Year, 2026);
}

TEST_F(ValuesTest, ValueAndReadWriteExpressions) {
  FB_STATEMENT *Computed = Q(kWithValueExpr);
  FB_STORAGE *Cfg = Computed->Storage;
  // The storage byte differs from the expression's 42, so the check below shows that the
  // expression wins over the storage.
  Cfg->EditBuffer[0] = 0x10;
  ASSERT_EQ(GetQuestionValue(Form, Computed, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Computed->Value.Value.u8, 42);
  Computed->EditValue.Value.u8 = 50;
  ASSERT_EQ(SetQuestionValue(Form, Computed, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Cfg->EditBuffer[0], 0x10);  // never stored

  FB_STATEMENT *ReadWrite = Q(kReadWrite);
  // Here too the byte differs from the read expression's 9, which tells the two sources apart.
  Cfg->EditBuffer[6] = 0x66;
  ASSERT_EQ(GetQuestionValue(Form, ReadWrite, FALSE), EFI_SUCCESS);
  EXPECT_EQ(ReadWrite->Value.Value.u8, 9);
  // On a form that is not a standard one the read expression is not used.
  Form->IsStandardForm = 0;
  ASSERT_EQ(GetQuestionValue(Form, ReadWrite, FALSE), EFI_SUCCESS);
  EXPECT_EQ(ReadWrite->Value.Value.u8, 0x66);
  // Put back before the store, so that it runs on a standard form again. The write expression
  // yields the question's own value, so the edited 0x67 is what reaches the byte.
  Form->IsStandardForm = 1;
  ReadWrite->EditValue.Value.u8 = 0x67;
  ASSERT_EQ(SetQuestionValue(Form, ReadWrite, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Cfg->EditBuffer[6], 0x67);
}

TEST_F(ValuesTest, RetrieveCallbackAskingToExitIsStillTaken) {
  Driver->OnCallback = [](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *Value,
                          EFI_BROWSER_ACTION_REQUEST *Request) {
    EXPECT_EQ(Action, (EFI_BROWSER_ACTION)EFI_BROWSER_ACTION_RETRIEVE);
    Value->u8 = 0x77;
    *Request = EFI_BROWSER_ACTION_REQUEST_EXIT;
    return EFI_SUCCESS;
  };
  FB_STATEMENT *Called = Q(kWithCallback);
  Called->Storage->EditBuffer[1] = 0x05;
  // EFI_ABORTED reports the driver's wish to exit, not a failed read: the value is already taken
  // into Value, EditValue and the storage. A caller must not treat this status as "no value".
  EXPECT_EQ(GetQuestionValue(Form, Called, FALSE), EFI_ABORTED);
  EXPECT_EQ(Called->Value.Value.u8, 0x77);
  EXPECT_EQ(Called->EditValue.Value.u8, 0x77);
  EXPECT_EQ(Called->Storage->EditBuffer[1], 0x77);  // committed into the storage

  // A failing callback leaves what the storage gave.
  Driver->OnCallback = [](EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *Value,
                          EFI_BROWSER_ACTION_REQUEST *) {
    // The callback changes the value before it fails, and that change must be thrown away: the
    // question ends with the storage's 0x06, not 0x88.
    Value->u8 = 0x88;
    return EFI_DEVICE_ERROR;
  };
  Called->Storage->EditBuffer[1] = 0x06;
  EXPECT_EQ(GetQuestionValue(Form, Called, FALSE), EFI_DEVICE_ERROR);
  EXPECT_EQ(Called->Value.Value.u8, 0x06);

  // Passwords never get RETRIEVE.
  Driver->Callbacks.clear();
  // The password question carries the callback flag as well, so the empty list shows that its
  // type, not a missing flag, keeps the callback away.
  EXPECT_EQ(GetQuestionValue(Form, Q(kPassword), FALSE), EFI_SUCCESS);
  EXPECT_TRUE(Driver->Callbacks.empty());
}

// A RETRIEVE answer naming another string brings its text, cut to the
// question's buffer; the string made for the call is emptied, the driver's kept.
TEST_F(ValuesTest, RetrievedStringIdBringsItsText) {
  FB_STATEMENT *Named = Q(kRetrievedString);
  // This string belongs to the driver. It is longer than the question so that the cut shows, and
  // it must still hold its full text at the end.
  EFI_STRING_ID DriverString = NewBrowserString(u"abcdef", Handle);
  ASSERT_NE(DriverString, 0);
  EFI_STRING_ID Sent = 0;
  Driver->OnCallback = [&](EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                           EFI_BROWSER_ACTION_REQUEST *) {
    EXPECT_EQ(Type, EFI_IFR_TYPE_STRING);
    // Keep the id the browser made for this call, to look at its string after the call is over.
    Sent = Value->string;
    CHAR16 *Shown = GetBrowserString(Sent, Handle);
    EXPECT_EQ(Text(Shown), u"xy");  // the question's text as it came from the storage
    FreePool(Shown);
    Value->string = DriverString;
    return EFI_SUCCESS;
  };
  std::u16string Stored = u"xy";
  // Four bytes fill the question's place up to the end of the storage and leave no room for a
  // terminator, so the load must stop at the question's length to get "xy".
  CopyMem(Named->Storage->EditBuffer + 12, Stored.c_str(), 4);
  ASSERT_EQ(GetQuestionValue(Form, Named, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Named->Value.Value.string, DriverString);
  // Two characters fit the question (MaxSize 2), so "abcdef" is cut.
  EXPECT_EQ(Text(reinterpret_cast<CHAR16 *>(Named->ValueBuffer)), u"ab");
  // The temporary id still resolves after the call, but to an empty text.
  CHAR16 *Blanked = GetBrowserString(Sent, Handle);
  EXPECT_EQ(Text(Blanked), u"");
  FreePool(Blanked);
  CHAR16 *Kept = GetBrowserString(DriverString, Handle);
  EXPECT_EQ(Text(Kept), u"abcdef");
  FreePool(Kept);
}

// While a driver's writes are pending, looking a question up refreshes it
// with its RETRIEVE callback, without reading its storage first.
TEST_F(ValuesTest, StaleValuesAreRefreshedWhenLookedUp) {
  FB_STATEMENT *Called = Q(kWithCallback);
  UINT8 Offered = 0;
  Driver->OnCallback = [&](EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8, EFI_IFR_TYPE_VALUE *Value,
                           EFI_BROWSER_ACTION_REQUEST *) {
    Offered = Value->u8;
    Value->u8 = 0x31;
    return EFI_SUCCESS;
  };
  // Value and storage get neighbouring but different numbers, 0x2F and 0x30, so the value offered
  // to the callback tells where it was taken from.
  Called->Value.Value.u8 = 0x2F;
  Called->Storage->EditBuffer[1] = 0x30;
  Set->ValuesStale = 1;
  ASSERT_EQ(FindQuestion(Set, Form, kWithCallback), Called);
  // Other questions on the form have the callback flag too; one call means that just the question
  // looked up was refreshed.
  ASSERT_EQ(Driver->Callbacks.size(), 1u);
  EXPECT_EQ(Driver->Callbacks[0].first, (EFI_BROWSER_ACTION)EFI_BROWSER_ACTION_RETRIEVE);
  EXPECT_EQ(Offered, 0x2F);  // the question's own value, not the storage's
  EXPECT_EQ(Called->Value.Value.u8, 0x31);
  EXPECT_EQ(Set->ValuesStale, 0);
}

TEST_F(ValuesTest, SkipStorageAndModified) {
  FB_STATEMENT *Word = Q(kBuffer);
  FB_STORAGE *Cfg = Word->Storage;
  Word->EditValue.Value.u16 = 0xBEEF;
  // TRUE skips the storage: the edit marks the form as modified and asks for a refresh, while the
  // bytes at offset 10 stay zero.
  ASSERT_EQ(SetQuestionValue(Form, Word, TRUE), EFI_SUCCESS);
  EXPECT_EQ(Form->Modified, 1);
  EXPECT_EQ(ReadUnaligned16(Cfg->EditBuffer + 10), 0);
  EXPECT_EQ(Private()->Selection->Action, (UINT32)FB_SEL_REFRESH);
  ASSERT_EQ(SetQuestionValue(Form, Word, FALSE), EFI_SUCCESS);
  EXPECT_EQ(ReadUnaligned16(Cfg->EditBuffer + 10), 0xBEEF);
  EXPECT_EQ(Form->Modified, 1);
  // Any store into the working copy is an edit still to save.
  Form->Modified = 0;
  ASSERT_EQ(SetQuestionValue(Form, Word, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Form->Modified, 1);
  // Revert takes the committed value back into the working copy.
  Word->EditValue.Value.u16 = 1;
  ASSERT_EQ(RevertEditValue(Word), EFI_SUCCESS);
  EXPECT_EQ(Word->EditValue.Value.u16, 0xBEEF);
  // A string without storage only asks for a refresh.
  Private()->Selection->Action = FB_SEL_NONE;
  ASSERT_EQ(SetQuestionValue(Form, Q(kPlainString), FALSE), EFI_SUCCESS);
  EXPECT_EQ(Private()->Selection->Action, (UINT32)FB_SEL_REFRESH);
  // A refresh is asked for when no action is pending. An action already chosen, such as going to
  // another form, must not be replaced by it.
  Private()->Selection->Action = FB_SEL_GOTO;
  ASSERT_EQ(SetQuestionValue(Form, Word, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Private()->Selection->Action, (UINT32)FB_SEL_GOTO);
}

TEST_F(ValuesTest, ChecksShowTheDriversTextOrFailSilently) {
  FB_STATEMENT *Checked = Q(kInconsistent);
  // The driver's condition is true when the value equals 3, and true means refused, so 2 passes
  // and 3 fails. The check judges the edited value, which has not been stored yet.
  Checked->EditValue.Value.u8 = 2;
  EXPECT_EQ(ValidateQuestion(Form, Checked, FB_CHECK_INCONSISTENT), EFI_SUCCESS);
  Checked->EditValue.Value.u8 = 3;
  EXPECT_EQ(ValidateQuestion(Form, Checked, FB_CHECK_INCONSISTENT), EFI_NOT_READY);
  ASSERT_EQ(Popups.size(), 1u);
  EXPECT_EQ(Popups[0].Title, u"Message");
  EXPECT_EQ(Popups[0].Style, 0xF4u);
  EXPECT_EQ(Popups[0].Lines, (std::vector<std::u16string>{u"Bad value", u"[Continue]"}));
  // A check kind that ValidateQuestion does not know is turned away instead of passing as valid.
  EXPECT_EQ(ValidateQuestion(Form, Checked, 2), EFI_UNSUPPORTED);

  // The condition has string id 0 and so no text to show: the check fails with the same status but
  // adds no popup, and the count stays at one.
  Q(kSilentNoSubmit)->EditValue.Value.u8 = 4;
  EXPECT_EQ(CheckNoSubmit(Form), EFI_NOT_READY);
  EXPECT_EQ(Popups.size(), 1u);
  // A failing no-submit check keeps the storage out of a validated save.
  EXPECT_EQ(SubmitFormSet(Set), EFI_SUCCESS);
  // The name/value storage may still be sent, so the list need not be empty. Its texts hold no
  // "&OFFSET=", which marks the blocks of the buffer storage that was held back.
  for (const std::u16string &Routed : Driver->Routed) {
    EXPECT_EQ(Routed.find(u"&OFFSET="), std::u16string::npos);
  }
}

// A question whose place runs past its storage touches nothing outside it.
TEST_F(ValuesTest, QuestionPastTheEndOfItsStorage) {
  FB_STATEMENT *Word = Q(kBuffer);
  // The storage's last byte is number 15, so the word's second byte would be number 16, just past
  // the end.
  Word->VarStoreInfo = 15;  // two bytes at 15 of a 16-byte storage
  FreePool(Word->RequestElement);
  // The request text must name the same place as VarStoreInfo, with 15 written as hex F. The
  // statement owns this text, so the old one is freed and the new one comes from the pool.
  Word->RequestElement = PoolText(u"&OFFSET=F&WIDTH=2");
  Word->EditValue.Value.u16 = 0x1234;
  EXPECT_EQ(SetQuestionValue(Form, Word, FALSE), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(GetQuestionValue(Form, Word, FALSE), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(CommitEditValue(Word), EFI_BAD_BUFFER_SIZE);
  RefreshQuestionFromStorage(Word, Word->Storage);
  // Value holds the edited number, not bytes picked up from beyond the storage.
  EXPECT_EQ(Word->Value.Value.u16, 0x1234);
  CHAR16 *Request = nullptr;
  ASSERT_EQ(BuildStorageRequest(Set, Word->Storage, &Request, FALSE), EFI_SUCCESS);
  // One misplaced question does not spoil the request: it is built without that question's block.
  EXPECT_EQ(Text(Request).find(u"OFFSET=F&"), std::u16string::npos);
  FreePool(Request);
}

// Two cached form sets declaring the shared storage GUID see each other's writes.
TEST_F(DriverTest, SharedStorageReachesEveryCachedFormSet) {
  hii::StringTable Strings;
  EFI_STRING_ID T = Strings.Add("T");
  // Builds a form set with one byte question in the shared storage. The form set GUIDs must differ
  // for the two to count as separate form sets, while the storage GUID and name are the same in
  // both.
  auto Build = [&](const EFI_GUID &FormSetGuid, UINT16 Offset) {
    hii::IfrBuilder Ifr;
    Ifr.FormSet(FormSetGuid, T, 0)
        .VarStore(kSharedGuid, 1, 8, "Shared")
        .Form(1, T)
        .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = Offset}, kByte, 0, 0xFF, 1)
        .End()
        .End();
    return Ifr;
  };
  const EFI_GUID Second = {0x5D8A0F42, 0x4444, 0x4C00, {0xA0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
  TestDriver *A = AddDriver(kVendorA);
  TestDriver *B = AddDriver(kVendorB);
  // Both drivers hold zeros, so 0x5A in the other form set can have come from sharing alone.
  A->Blocks[NameHex("Shared")] = std::vector<UINT8>(8, 0);
  B->Blocks[NameHex("Shared")] = std::vector<UINT8>(8, 0);
  FB_FORM_SET *First = Open(Register(A, Build(kFormSetGuid, 3), Strings));
  FB_FORM_SET *Other = Open(Register(B, Build(Second, 3), Strings));
  FB_STATEMENT *Mine = Question(First, 1);
  Mine->EditValue.Value.u8 = 0x5A;
  ASSERT_EQ(SetQuestionValue(LookupForm(First, 1), Mine, FALSE), EFI_SUCCESS);
  // Setting the question changes its own form set's storage; this separate step carries the value
  // to the other cached sets.
  ASSERT_EQ(ShareStorageValue(Mine), EFI_SUCCESS);
  EXPECT_EQ(StorageOf(Other, 1)->EditBuffer[3], 0x5A);
  // The other set's question is updated along with its storage, so it needs no reload to show the
  // new value.
  EXPECT_EQ(Question(Other, 1)->Value.Value.u8, 0x5A);
  // Other GUIDs are not shared.
  StorageOf(First, 1)->Guid = kStoreGuid;
  EXPECT_EQ(ShareStorageValue(Mine), EFI_UNSUPPORTED);
}

}  // namespace
