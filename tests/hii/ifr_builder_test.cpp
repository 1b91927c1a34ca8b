// The IFR builder emits the standard layouts: each opcode is read back by an
// independent walker through the wire records of platform/ifr.h.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "walk.h"

namespace {

using hii::IfrBuilder;
using hii::IfrValue;
using walk::As;

// GuidA and GuidB differ at every byte position, and the bytes within each integer field differ
// too. A swapped GUID, a wrong byte order or a copy that starts at the wrong offset therefore
// fails the comparison instead of matching by luck.
const EFI_GUID GuidA = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
const EFI_GUID GuidB = {0xFEDCBA98, 0x7654, 0x3210, {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87}};
// The five 16-bit ids are distinct and have unequal high and low bytes, so two exchanged fields or
// a big-endian write show up. Flags combines two bits, so dropping either one is noticed. The
// table below shares this object with the width tests, and ExpectQuestion compares against it, so
// builder calls checked that way must pass Q itself.
const hii::Question Q{.Prompt = 0x1101, .Help = 0x1102, .QuestionId = 0x2203, .VarStoreId = 0x3304,
                      .VarStoreInfo = 0x4405, .Flags = EFI_IFR_FLAG_CALLBACK | EFI_IFR_FLAG_RESET_REQUIRED};

// Reads any question opcode through the checkbox record, since the 11-byte question header follows
// the 2-byte opcode header in each of them. Action1 and Ref5 are 13 bytes long, one less than the
// checkbox record, so nothing past the question header may be compared here.
void ExpectQuestion(const walk::Op &O) {
  auto H = As<EFI_IFR_CHECKBOX>(O).Question;  // every question header sits at 2
  EXPECT_EQ(H.Header.Prompt, Q.Prompt);
  EXPECT_EQ(H.Header.Help, Q.Help);
  EXPECT_EQ(H.QuestionId, Q.QuestionId);
  EXPECT_EQ(H.VarStoreId, Q.VarStoreId);
  // VarStoreInfo is a union of a variable offset and a name string id over the same two bytes.
  // Reading VarOffset therefore checks the raw 16-bit number whichever meaning the store gives it.
  EXPECT_EQ(H.VarStoreInfo.VarOffset, Q.VarStoreInfo);
  EXPECT_EQ(H.Flags, Q.Flags);
}

// One row of the statement table. Build must emit exactly one opcode, because RunCase starts from
// an empty builder and asserts that the walker found a single record.
struct OpCase {
  const char *Name;
  std::function<void(IfrBuilder &)> Build;
  uint8_t OpCode;
  // Length of the whole record, including the two header bytes and any trailing data. On the wire
  // it shares its byte with the scope bit, so it has seven bits and cannot exceed 127.
  uint8_t Length;
  // Used twice: as the expected scope bit in the header, and as the depth the builder should
  // report afterwards, 1 for a scope left open and 0 otherwise.
  bool Scope;
  // Compares the fields after the header. It is nullptr for opcodes that consist of the header
  // alone, and RunCase tests for that before calling.
  std::function<void(const walk::Op &)> Check;
};

// One opcode per case: its number, exact length, scope bit and every field.
const std::vector<OpCase> &StatementCases() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid while the caller iterates.
  static const std::vector<OpCase> Cases = {
      {"FormSet with two class GUIDs", [](IfrBuilder &B) { B.FormSet(GuidA, 7, 8, {GuidB, GuidA}); },
       EFI_IFR_FORM_SET_OP, 23 + 32, true,
       [](const walk::Op &O) {
         auto F = As<EFI_IFR_FORM_SET>(O);
         EXPECT_TRUE(walk::SameGuid(F.Guid, GuidA));
         EXPECT_EQ(F.FormSetTitle, 7);
         EXPECT_EQ(F.Help, 8);
         // The number of class GUIDs lives in the low bits of Flags, and a reader needs it to know
         // how many GUIDs follow the 23 fixed bytes.
         EXPECT_EQ(F.Flags & EFI_IFR_FORM_SET_CLASS_COUNT_MASK, 2);
         EFI_GUID Second;
         // The fixed part is 2 + 16 + 2 + 2 + 1 = 23 bytes, so the second class GUID starts at 23
         // + 16 = 39. It is copied out because that offset is not aligned for an EFI_GUID.
         memcpy(&Second, O.Bytes.data() + 23 + 16, 16);
         EXPECT_TRUE(walk::SameGuid(F.ClassGuid[0], GuidB));
         EXPECT_TRUE(walk::SameGuid(Second, GuidA));
       }},
      {"FormSet without class GUIDs", [](IfrBuilder &B) { B.FormSet(GuidA, 1, 2); }, EFI_IFR_FORM_SET_OP,
       23, true, [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_FORM_SET>(O).Flags, 0); }},
      {"Form", [](IfrBuilder &B) { B.Form(0x1234, 0x5678); }, EFI_IFR_FORM_OP, 6, true,
       [](const walk::Op &O) {
         EXPECT_EQ(As<EFI_IFR_FORM>(O).FormId, 0x1234);
         EXPECT_EQ(As<EFI_IFR_FORM>(O).FormTitle, 0x5678);
       }},
      {"FormMap with two methods",
       [](IfrBuilder &B) { B.FormMap(9, {{.Title = 3, .Identifier = GuidA}, {.Title = 4, .Identifier = GuidB}}); },
       EFI_IFR_FORM_MAP_OP, 4 + 36, true,
       [](const walk::Op &O) {
         auto M = As<EFI_IFR_FORM_MAP>(O);
         EXPECT_EQ(M.FormId, 9);
         EXPECT_EQ(M.Methods[0].MethodTitle, 3);
         EXPECT_TRUE(walk::SameGuid(M.Methods[0].MethodIdentifier, GuidA));
         // The header and form id take 4 bytes, and each method takes 2 + 16 = 18. The second
         // method's title is therefore at 4 + 18 = 22, read from the raw bytes.
         EXPECT_EQ(walk::Le16(O.Bytes, 22), 4);
       }},
      {"DefaultStore", [](IfrBuilder &B) { B.DefaultStore(0x21, EFI_HII_DEFAULT_CLASS_MANUFACTURING); },
       EFI_IFR_DEFAULTSTORE_OP, 6, false,
       [](const walk::Op &O) {
         EXPECT_EQ(As<EFI_IFR_DEFAULTSTORE>(O).DefaultName, 0x21);
         // The builder was given the named constant but the literal 1 is expected, so this also
         // pins the value of the manufacturing class. The ResetButton case does the same.
         EXPECT_EQ(As<EFI_IFR_DEFAULTSTORE>(O).DefaultId, 1);
       }},
      {"VarStore named ABC", [](IfrBuilder &B) { B.VarStore(GuidA, 5, 300, "ABC"); }, EFI_IFR_VARSTORE_OP,
       22 + 4, false,
       [](const walk::Op &O) {
         auto V = As<EFI_IFR_VARSTORE>(O);
         EXPECT_TRUE(walk::SameGuid(V.Guid, GuidA));
         EXPECT_EQ(V.VarStoreId, 5);
         EXPECT_EQ(V.Size, 300);
         // The name is stored as single-byte characters after 2 + 16 + 2 + 2 = 22 bytes. Building
         // the string from a pointer relies on the terminating zero, which is the fourth byte
         // counted in the expected length of 22 + 4.
         EXPECT_EQ(std::string((const char *)O.Bytes.data() + 22), "ABC");
       }},
      {"VarStoreNameValue", [](IfrBuilder &B) { B.VarStoreNameValue(6, GuidB); },
       EFI_IFR_VARSTORE_NAME_VALUE_OP, 20, false,
       [](const walk::Op &O) {
         EXPECT_EQ(As<EFI_IFR_VARSTORE_NAME_VALUE>(O).VarStoreId, 6);
         EXPECT_TRUE(walk::SameGuid(As<EFI_IFR_VARSTORE_NAME_VALUE>(O).Guid, GuidB));
       }},
      {"VarStoreEfi with name", [](IfrBuilder &B) { B.VarStoreEfi(7, GuidA, 0x7, 12, "Var"); },
       EFI_IFR_VARSTORE_EFI_OP, 26 + 4, false,
       [](const walk::Op &O) {
         // The fixed part here is 2 + 2 + 16 + 4 + 2 = 26 bytes before the name. The short form in
         // the next case shares the opcode but stops after Attributes at 24, so it has no Size or
         // Name to read and its length is what tells the two apart.
         auto V = As<EFI_IFR_VARSTORE_EFI>(O);
         EXPECT_EQ(V.VarStoreId, 7);
         EXPECT_TRUE(walk::SameGuid(V.Guid, GuidA));
         EXPECT_EQ(V.Attributes, 7u);
         EXPECT_EQ(V.Size, 12);
         EXPECT_EQ(std::string((const char *)O.Bytes.data() + 26), "Var");
       }},
      {"VarStoreEfi short", [](IfrBuilder &B) { B.VarStoreEfiShort(8, GuidB, 0x80000003u); },
       EFI_IFR_VARSTORE_EFI_OP, 24, false,
       [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_VARSTORE_EFI>(O).Attributes, 0x80000003u); }},
      {"VarStoreDevice", [](IfrBuilder &B) { B.VarStoreDevice(0x99); }, EFI_IFR_VARSTORE_DEVICE_OP, 4, false,
       [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_VARSTORE_DEVICE>(O).DevicePath, 0x99); }},
      {"Subtitle with scope", [](IfrBuilder &B) { B.Subtitle(3, 4, EFI_IFR_FLAGS_HORIZONTAL, true); },
       EFI_IFR_SUBTITLE_OP, 7, true,
       [](const walk::Op &O) {
         // A subtitle carries just the statement header of prompt and help, not a question header,
         // so ExpectQuestion would misread it. That gives 2 + 4 + 1 = 7 bytes.
         EXPECT_EQ(As<EFI_IFR_SUBTITLE>(O).Statement.Prompt, 3);
         EXPECT_EQ(As<EFI_IFR_SUBTITLE>(O).Statement.Help, 4);
         EXPECT_EQ(As<EFI_IFR_SUBTITLE>(O).Flags, EFI_IFR_FLAGS_HORIZONTAL);
       }},
      {"Text", [](IfrBuilder &B) { B.Text(3, 4, 5); }, EFI_IFR_TEXT_OP, 8, false,
       [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_TEXT>(O).TextTwo, 5); }},
      {"ResetButton", [](IfrBuilder &B) { B.ResetButton(3, 4, EFI_HII_DEFAULT_CLASS_MANUFACTURING); },
       EFI_IFR_RESET_BUTTON_OP, 8, false,
       [](const walk::Op &O) {
         EXPECT_EQ(As<EFI_IFR_RESET_BUTTON>(O).Statement.Help, 4);
         EXPECT_EQ(As<EFI_IFR_RESET_BUTTON>(O).DefaultId, 1);
       }},
      {"Image", [](IfrBuilder &B) { B.Image(0x77); }, EFI_IFR_IMAGE_OP, 4, false,
       [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_IMAGE>(O).Id, 0x77); }},
      {"Animation", [](IfrBuilder &B) { B.Animation(0x78); }, EFI_IFR_ANIMATION_OP, 4, false,
       [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_ANIMATION>(O).Id, 0x78); }},
      {"Locked", [](IfrBuilder &B) { B.Locked(); }, EFI_IFR_LOCKED_OP, 2, false, nullptr},
      {"ModalTag", [](IfrBuilder &B) { B.ModalTag(); }, EFI_IFR_MODAL_TAG_OP, 2, false, nullptr},
      {"CheckBox", [](IfrBuilder &B) { B.CheckBox(Q, EFI_IFR_CHECKBOX_DEFAULT_MFG); }, EFI_IFR_CHECKBOX_OP,
       14, false,
       [](const walk::Op &O) {
         ExpectQuestion(O);
         // This is the checkbox's own flags byte, the last of the 14. It is separate from the
         // question flags inside the header, which ExpectQuestion has already compared.
         EXPECT_EQ(As<EFI_IFR_CHECKBOX>(O).Flags, EFI_IFR_CHECKBOX_DEFAULT_MFG);
       }},
      {"String", [](IfrBuilder &B) { B.String(Q, 2, 20, EFI_IFR_STRING_MULTI_LINE, true); }, EFI_IFR_STRING_OP,
       16, true,
       [](const walk::Op &O) {
         ExpectQuestion(O);
         // String sizes are single bytes, giving 13 + 1 + 1 + 1 = 16. Password sizes are 16 bits
         // wide, giving 13 + 2 + 2 = 17, which is why that case uses a maximum of 300, a number
         // one byte cannot hold.
         EXPECT_EQ(As<EFI_IFR_STRING>(O).MinSize, 2);
         EXPECT_EQ(As<EFI_IFR_STRING>(O).MaxSize, 20);
         EXPECT_EQ(As<EFI_IFR_STRING>(O).Flags, EFI_IFR_STRING_MULTI_LINE);
       }},
      {"Password", [](IfrBuilder &B) { B.Password(Q, 6, 300); }, EFI_IFR_PASSWORD_OP, 17, false,
       [](const walk::Op &O) {
         ExpectQuestion(O);
         EXPECT_EQ(As<EFI_IFR_PASSWORD>(O).MinSize, 6);
         EXPECT_EQ(As<EFI_IFR_PASSWORD>(O).MaxSize, 300);
       }},
      {"OrderedList", [](IfrBuilder &B) { B.OrderedList(Q, 8, EFI_IFR_UNIQUE_SET); }, EFI_IFR_ORDERED_LIST_OP,
       15, true,
       [](const walk::Op &O) {
         ExpectQuestion(O);
         EXPECT_EQ(As<EFI_IFR_ORDERED_LIST>(O).MaxContainers, 8);
         EXPECT_EQ(As<EFI_IFR_ORDERED_LIST>(O).Flags, EFI_IFR_UNIQUE_SET);
       }},
      {"Date", [](IfrBuilder &B) { B.Date(Q, QF_DATE_STORAGE_TIME); }, EFI_IFR_DATE_OP, 14, false,
       [](const walk::Op &O) {
         ExpectQuestion(O);
         EXPECT_EQ(As<EFI_IFR_DATE>(O).Flags, QF_DATE_STORAGE_TIME);
       }},
      {"Time", [](IfrBuilder &B) { B.Time(Q, QF_TIME_STORAGE_WAKEUP, true); }, EFI_IFR_TIME_OP, 14, true,
       [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_TIME>(O).Flags, QF_TIME_STORAGE_WAKEUP); }},
      {"Action", [](IfrBuilder &B) { B.Action(Q, 0x55); }, EFI_IFR_ACTION_OP, 15, false,
       [](const walk::Op &O) {
         ExpectQuestion(O);
         // The long form adds a 16-bit configuration string to the 13 bytes of header and
         // question. Action1 uses the same opcode without it, so a reader separates them by
         // length, 15 against 13.
         EXPECT_EQ(As<EFI_IFR_ACTION>(O).QuestionConfig, 0x55);
       }},
      {"Action1", [](IfrBuilder &B) { B.Action1(Q); }, EFI_IFR_ACTION_OP, 13, false, ExpectQuestion},
      {"Ref", [](IfrBuilder &B) { B.Ref(Q, 0x0A0B); }, EFI_IFR_REF_OP, 15, false,
       [](const walk::Op &O) {
         ExpectQuestion(O);
         // The Ref forms share one opcode and are told apart by length. Starting from 13 bytes for
         // Ref5, a form id makes 15, a question id 17, a form set GUID 33 and a device path 35. A
         // wrong length would turn one form into another.
         EXPECT_EQ(As<EFI_IFR_REF>(O).FormId, 0x0A0B);
       }},
      {"Ref2", [](IfrBuilder &B) { B.Ref2(Q, 3, 0x0C0D); }, EFI_IFR_REF_OP, 17, false,
       [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_REF2>(O).QuestionId, 0x0C0D); }},
      {"Ref3", [](IfrBuilder &B) { B.Ref3(Q, 3, 4, GuidB); }, EFI_IFR_REF_OP, 33, false,
       [](const walk::Op &O) {
         EXPECT_EQ(As<EFI_IFR_REF3>(O).FormId, 3);
         EXPECT_EQ(As<EFI_IFR_REF3>(O).QuestionId, 4);
         EXPECT_TRUE(walk::SameGuid(As<EFI_IFR_REF3>(O).FormSetId, GuidB));
       }},
      {"Ref4", [](IfrBuilder &B) { B.Ref4(Q, 3, 4, GuidB, 0x0E0F); }, EFI_IFR_REF_OP, 35, false,
       [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_REF4>(O).DevicePath, 0x0E0F); }},
      {"Ref5", [](IfrBuilder &B) { B.Ref5(Q); }, EFI_IFR_REF_OP, 13, false, ExpectQuestion},
      {"OneOfOption", [](IfrBuilder &B) { B.OneOfOption(0x31, EFI_IFR_OPTION_DEFAULT, IfrValue::U16(0xBEEF)); },
       EFI_IFR_ONE_OF_OPTION_OP, 8, false,
       [](const walk::Op &O) {
         // The value follows 2 + 2 + 1 + 1 = 6 fixed bytes and is cut to its type's width, so a
         // 16-bit option ends at 8. Only the union member that matches Type may be read, as the
         // bytes beyond it are not part of the record.
         auto P = As<EFI_IFR_ONE_OF_OPTION>(O);
         EXPECT_EQ(P.Option, 0x31);
         EXPECT_EQ(P.Flags, EFI_IFR_OPTION_DEFAULT);
         EXPECT_EQ(P.Type, EFI_IFR_TYPE_NUM_SIZE_16);
         EXPECT_EQ(P.Value.u16, 0xBEEF);
       }},
      {"Default inline", [](IfrBuilder &B) { B.Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, IfrValue::U32(0x01020304)); },
       EFI_IFR_DEFAULT_OP, 9, false,
       [](const walk::Op &O) {
         // A default has no flags byte, so its value starts at 5, one earlier than in an option. A
         // 32-bit value brings the record to 9 bytes.
         auto D = As<EFI_IFR_DEFAULT>(O);
         EXPECT_EQ(D.DefaultId, 1);
         EXPECT_EQ(D.Type, EFI_IFR_TYPE_NUM_SIZE_32);
         EXPECT_EQ(D.Value.u32, 0x01020304u);
       }},
      {"Default with VALUE scope", [](IfrBuilder &B) { B.DefaultWithValue(0, EFI_IFR_TYPE_NUM_SIZE_8); },
       EFI_IFR_DEFAULT_OP, 5, true,
       [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_DEFAULT_2>(O).Type, EFI_IFR_TYPE_NUM_SIZE_8); }},
      {"SuppressIf", [](IfrBuilder &B) { B.SuppressIf(); }, EFI_IFR_SUPPRESS_IF_OP, 2, true, nullptr},
      {"GrayOutIf", [](IfrBuilder &B) { B.GrayOutIf(); }, EFI_IFR_GRAY_OUT_IF_OP, 2, true, nullptr},
      {"DisableIf", [](IfrBuilder &B) { B.DisableIf(); }, EFI_IFR_DISABLE_IF_OP, 2, true, nullptr},
      {"InconsistentIf", [](IfrBuilder &B) { B.InconsistentIf(0x44); }, EFI_IFR_INCONSISTENT_IF_OP, 4, true,
       [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_INCONSISTENT_IF>(O).Error, 0x44); }},
      {"NoSubmitIf", [](IfrBuilder &B) { B.NoSubmitIf(0x45); }, EFI_IFR_NO_SUBMIT_IF_OP, 4, true,
       [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_NO_SUBMIT_IF>(O).Error, 0x45); }},
      {"WarningIf", [](IfrBuilder &B) { B.WarningIf(0x46, 9); }, EFI_IFR_WARNING_IF_OP, 5, true,
       [](const walk::Op &O) {
         EXPECT_EQ(As<EFI_IFR_WARNING_IF>(O).Warning, 0x46);
         EXPECT_EQ(As<EFI_IFR_WARNING_IF>(O).TimeOut, 9);
       }},
      {"Rule", [](IfrBuilder &B) { B.Rule(0xAB); }, EFI_IFR_RULE_OP, 3, true,
       [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_RULE>(O).RuleId, 0xAB); }},
      {"Value", [](IfrBuilder &B) { B.Value(); }, EFI_IFR_VALUE_OP, 2, true, nullptr},
      {"Read", [](IfrBuilder &B) { B.Read(); }, EFI_IFR_READ_OP, 2, true, nullptr},
      {"Write", [](IfrBuilder &B) { B.Write(); }, EFI_IFR_WRITE_OP, 2, true, nullptr},
      {"Refresh", [](IfrBuilder &B) { B.Refresh(5); }, EFI_IFR_REFRESH_OP, 3, false,
       [](const walk::Op &O) { EXPECT_EQ(As<EFI_IFR_REFRESH>(O).RefreshInterval, 5); }},
      {"RefreshId", [](IfrBuilder &B) { B.RefreshId(GuidB); }, EFI_IFR_REFRESH_ID_OP, 18, false,
       [](const walk::Op &O) { EXPECT_TRUE(walk::SameGuid(As<EFI_IFR_REFRESH_ID>(O).RefreshEventGroupId, GuidB)); }},
      {"vendor Guid with data", [](IfrBuilder &B) { B.Guid(GuidA, {1, 2, 3}); }, EFI_IFR_GUID_OP, 21, false,
       [](const walk::Op &O) {
         EXPECT_TRUE(walk::SameGuid(As<EFI_IFR_GUID>(O).Guid, GuidA));
         // Vendor data begins right after the header and GUID, at 2 + 16 = 18. Three bytes of
         // payload make the length 21 and put the last one at index 20.
         EXPECT_EQ(O.Bytes[18], 1);
         EXPECT_EQ(O.Bytes[20], 3);
       }},
  };
  return Cases;
}

// Runs one row in its own function, so that a failed ASSERT returns from here and the loop in the
// test goes on to the next row.
void RunCase(const OpCase &C) {
  SCOPED_TRACE(C.Name);
  // A new builder per row keeps the depth and the byte stream free of earlier rows, many of which
  // leave a scope open.
  IfrBuilder B;
  C.Build(B);
  walk::Ifr W = walk::WalkIfr(B.Data());
  // A scope that is still open at the end of the stream must not count as an error for the walker,
  // since rows such as Form are never closed. Balance is reported separately through FinalDepth.
  ASSERT_EQ(W.Error, "");
  // Guards the Ops[0] accesses below, which would be out of bounds if nothing had been decoded.
  ASSERT_EQ(W.Ops.size(), 1u);
  EXPECT_EQ(W.Ops[0].OpCode, C.OpCode);
  EXPECT_EQ(W.Ops[0].Length, C.Length);
  EXPECT_EQ(W.Ops[0].Scope, C.Scope);
  EXPECT_EQ(B.Depth(), C.Scope ? 1u : 0u);
  // Calling an empty std::function would throw std::bad_function_call, hence the test for rows
  // with a nullptr check.
  if (C.Check) C.Check(W.Ops[0]);
}

TEST(IfrBuilder, EveryStatementOpcodeHasItsLayout) {
  for (const OpCase &C : StatementCases()) RunCase(C);
}

// NUMERIC and ONE_OF write min/max/step in the width their size bits select
// and cut wider numbers to it.
TEST(IfrBuilder, NumericAndOneOfWidthsFollowTheSizeFlags) {
  // Min, Max and Step are what the builder is given, and the Read fields are what must come back
  // after cutting to the selected width.
  struct Case {
    uint8_t Flags;
    // Equals 13 bytes of header and question, one flags byte and three numbers of the selected
    // width: 14 + 3 = 17, 14 + 6 = 20, 14 + 12 = 26 and 14 + 24 = 38.
    uint8_t Length;
    uint64_t Min, Max, Step;
    uint64_t ReadMin, ReadMax, ReadStep;
  };
  // The first three rows each hold one number too wide for its size: 0x101 becomes 0x01 in one
  // byte, 0x1FFFF becomes 0xFFFF in two, and 0x1234567890 becomes 0x34567890 in four. The last row
  // fills 64 bits and must come back whole. Two rows add display bits to show that these do not
  // change the width.
  const Case Cases[] = {
      {EFI_IFR_NUMERIC_SIZE_1, 17, 0x101, 0xFF, 2, 0x01, 0xFF, 2},
      {EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_HEX, 20, 1, 0x1FFFF, 3, 1, 0xFFFF, 3},
      {EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_DEC, 26, 5, 0x1234567890ull, 7, 5, 0x34567890, 7},
      {EFI_IFR_NUMERIC_SIZE_8, 38, 9, 0xFFFFFFFFFFFFFFFFull, 1ull << 40, 9, 0xFFFFFFFFFFFFFFFFull, 1ull << 40},
  };
  for (const Case &C : Cases) {
    // Both opcodes use the same body, so one set of expectations serves for the two and the
    // numeric record can decode a ONE_OF as well.
    for (uint8_t OpCode : {EFI_IFR_NUMERIC_OP, EFI_IFR_ONE_OF_OP}) {
      SCOPED_TRACE(testing::Message() << "flags " << int(C.Flags) << " op " << int(OpCode));
      IfrBuilder B;
      if (OpCode == EFI_IFR_NUMERIC_OP) {
        B.Numeric(Q, C.Flags, C.Min, C.Max, C.Step);
      } else {
        B.OneOf(Q, C.Flags, C.Min, C.Max, C.Step, false);
      }
      walk::Ifr W = walk::WalkIfr(B.Data());
      // Unlike in RunCase, a failure here leaves the whole test, so the remaining widths are not
      // tried.
      ASSERT_EQ(W.Ops.size(), 1u);
      const walk::Op &O = W.Ops[0];
      EXPECT_EQ(O.OpCode, OpCode);
      EXPECT_EQ(O.Length, C.Length);
      ExpectQuestion(O);
      auto N = As<EFI_IFR_NUMERIC>(O);
      EXPECT_EQ(N.Flags, C.Flags);
      uint64_t Min = 0, Max = 0, Step = 0;
      // The mask removes the display bits before the width is chosen. Without it, the 2-byte row
      // with hexadecimal display could miss its case and be read as 64-bit numbers. Default stands
      // for the 8-byte size.
      switch (C.Flags & EFI_IFR_NUMERIC_SIZE) {
        case EFI_IFR_NUMERIC_SIZE_1: Min = N.data.u8.MinValue; Max = N.data.u8.MaxValue; Step = N.data.u8.Step; break;
        case EFI_IFR_NUMERIC_SIZE_2: Min = N.data.u16.MinValue; Max = N.data.u16.MaxValue; Step = N.data.u16.Step; break;
        case EFI_IFR_NUMERIC_SIZE_4: Min = N.data.u32.MinValue; Max = N.data.u32.MaxValue; Step = N.data.u32.Step; break;
        default: Min = N.data.u64.MinValue; Max = N.data.u64.MaxValue; Step = N.data.u64.Step; break;
      }
      EXPECT_EQ(Min, C.ReadMin);
      EXPECT_EQ(Max, C.ReadMax);
      EXPECT_EQ(Step, C.ReadStep);
    }
  }
}

// Option and default values take exactly their type's width on the wire.
TEST(IfrBuilder, ValuesTakeTheirTypesWidth) {
  const EFI_GUID Target = GuidB;
  // Width and Data describe the same bytes in two ways: Width feeds the length checks, and Data is
  // the exact little-endian content, so its size has to equal Width in every row.
  struct Case {
    const char *Name;
    IfrValue Value;
    uint8_t Type;
    size_t Width;
    hii::Bytes Data;
  };
  // Sized takes its width from numeric flags, so 0x12345 with the 2-byte size keeps 0x2345 and is
  // written as 45 23. The year 2026 is 0x07EA and is written as EA 07, followed by month and day.
  // A buffer is as long as its contents, and the "other" type has no value bytes at all.
  const Case Cases[] = {
      {"u8", IfrValue::U8(0xAB), EFI_IFR_TYPE_NUM_SIZE_8, 1, {0xAB}},
      {"u16", IfrValue::U16(0xABCD), EFI_IFR_TYPE_NUM_SIZE_16, 2, {0xCD, 0xAB}},
      {"u32", IfrValue::U32(0x01020304), EFI_IFR_TYPE_NUM_SIZE_32, 4, {4, 3, 2, 1}},
      {"u64", IfrValue::U64(0x0102030405060708ull), EFI_IFR_TYPE_NUM_SIZE_64, 8, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"sized by flags", IfrValue::Sized(EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_HEX, 0x12345),
       EFI_IFR_TYPE_NUM_SIZE_16, 2, {0x45, 0x23}},
      {"bool", IfrValue::Bool(true), EFI_IFR_TYPE_BOOLEAN, 1, {1}},
      {"time", IfrValue::Time(23, 59, 58), EFI_IFR_TYPE_TIME, 3, {23, 59, 58}},
      {"date", IfrValue::Date(2026, 12, 31), EFI_IFR_TYPE_DATE, 4, {0xEA, 0x07, 12, 31}},
      {"string", IfrValue::String(0x0102), EFI_IFR_TYPE_STRING, 2, {2, 1}},
      {"action", IfrValue::Action(0x0304), EFI_IFR_TYPE_ACTION, 2, {4, 3}},
      {"buffer", IfrValue::Buffer({9, 8, 7, 6, 5}), EFI_IFR_TYPE_BUFFER, 5, {9, 8, 7, 6, 5}},
      {"other", IfrValue::Other(), EFI_IFR_TYPE_OTHER, 0, {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    IfrBuilder B;
    // The same value goes through both opcodes that can hold one, which shows that its encoding
    // does not depend on the record around it.
    B.OneOfOption(1, 0, C.Value).Default(0, C.Value);
    walk::Ifr W = walk::WalkIfr(B.Data());
    ASSERT_EQ(W.Ops.size(), 2u);
    EXPECT_EQ(W.Ops[0].Length, 6 + C.Width);
    // The type byte is the last fixed byte before the value: index 5 in an option after header,
    // text and flags, and index 4 in a default, which has no flags.
    EXPECT_EQ(W.Ops[0].Bytes[5], C.Type);
    // Comparing everything from the value to the end of the record also catches padding or a
    // full-width union written after a short value.
    EXPECT_EQ(hii::Bytes(W.Ops[0].Bytes.begin() + 6, W.Ops[0].Bytes.end()), C.Data);
    EXPECT_EQ(W.Ops[1].Length, 5 + C.Width);
    EXPECT_EQ(W.Ops[1].Bytes[4], C.Type);
    EXPECT_EQ(hii::Bytes(W.Ops[1].Bytes.begin() + 5, W.Ops[1].Bytes.end()), C.Data);
  }
  // The reference value is checked by field instead of as a byte list because it contains a GUID.
  // Its width is 2 + 2 + 16 + 2 = 22 bytes.
  IfrBuilder B;
  B.Default(0, IfrValue::Ref(0x11, 0x22, Target, 0x33));
  // The walk result is a temporary that dies at the end of this statement, so D has to be a copy.
  // Plain auto makes one; a reference into the record could dangle.
  auto D = As<EFI_IFR_DEFAULT>(walk::WalkIfr(B.Data()).Ops.at(0));
  EXPECT_EQ(walk::WalkIfr(B.Data()).Ops.at(0).Length, 5 + 22);
  EXPECT_EQ(D.Value.ref.QuestionId, 0x11);
  EXPECT_EQ(D.Value.ref.FormId, 0x22);
  EXPECT_TRUE(walk::SameGuid(D.Value.ref.FormSetGuid, Target));
  EXPECT_EQ(D.Value.ref.DevicePath, 0x33);
}

// Expression opcodes: number, length and operand of each.
TEST(IfrBuilder, ExpressionOpcodesCarryTheirOperands) {
  IfrBuilder B;
  // The order of this chain is a contract with the rest of the test: Shape lists the opcodes in
  // the same order, and the field checks address them by position. Inserting a call in the middle
  // shifts the indexes after it.
  B.EqIdVal(0x0102, 0x0304)
      .EqIdId(0x0506, 0x0708)
      .EqIdValList(0x090A, {1, 0x0203, 0xFFFF})
      .EqIdValList(0x090B, {})
      .QuestionRef1(0x0C0D)
      .QuestionRef2()
      .QuestionRef3()
      .QuestionRef3(0x0E0F)
      .QuestionRef3(0x1011, GuidA)
      .RuleRef(0x12)
      .StringRef1(0x1314)
      .StringRef2()
      .This()
      .Security(GuidB)
      .Get(0x1516, 0x1718, EFI_IFR_TYPE_NUM_SIZE_32)
      .Set(0x191A, 0x1B1C, EFI_IFR_TYPE_DATE)
      .ToString(EFI_IFR_STRING_UPPERCASE_HEX)
      .Find(EFI_IFR_FF_CASE_INSENSITIVE)
      .Span(EFI_IFR_FLAGS_FIRST_NON_MATCHING)
      .Match2(GuidA)
      .Uint8(0xFE)
      .Uint16(0xFEDC)
      .Uint32(0xFEDCBA98u)
      .Uint64(0xFEDCBA9876543210ull);
  walk::Ifr W = walk::WalkIfr(B.Data());
  ASSERT_EQ(W.Error, "");
  struct Expect {
    uint8_t OpCode;
    uint8_t Length;
  };
  // A value list takes 6 bytes plus 2 per entry, so three entries give 12 and an empty list stays
  // at 6. The three QuestionRef3 overloads share an opcode and differ in length: 2 bare, 4 with a
  // device path, 20 with a GUID as well.
  const Expect Shape[] = {{EFI_IFR_EQ_ID_VAL_OP, 6},      {EFI_IFR_EQ_ID_ID_OP, 6},
                          {EFI_IFR_EQ_ID_VAL_LIST_OP, 12}, {EFI_IFR_EQ_ID_VAL_LIST_OP, 6},
                          {EFI_IFR_QUESTION_REF1_OP, 4},  {EFI_IFR_QUESTION_REF2_OP, 2},
                          {EFI_IFR_QUESTION_REF3_OP, 2},  {EFI_IFR_QUESTION_REF3_OP, 4},
                          {EFI_IFR_QUESTION_REF3_OP, 20}, {EFI_IFR_RULE_REF_OP, 3},
                          {EFI_IFR_STRING_REF1_OP, 4},    {EFI_IFR_STRING_REF2_OP, 2},
                          {EFI_IFR_THIS_OP, 2},           {EFI_IFR_SECURITY_OP, 18},
                          {EFI_IFR_GET_OP, 7},            {EFI_IFR_SET_OP, 7},
                          {EFI_IFR_TO_STRING_OP, 3},      {EFI_IFR_FIND_OP, 3},
                          {EFI_IFR_SPAN_OP, 3},           {EFI_IFR_MATCH2_OP, 18},
                          {EFI_IFR_UINT8_OP, 3},          {EFI_IFR_UINT16_OP, 4},
                          {EFI_IFR_UINT32_OP, 6},         {EFI_IFR_UINT64_OP, 10}};
  ASSERT_EQ(W.Ops.size(), std::size(Shape));
  for (size_t i = 0; i < std::size(Shape); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(W.Ops[i].OpCode, Shape[i].OpCode);
    EXPECT_EQ(W.Ops[i].Length, Shape[i].Length);
    // None of these opens a scope, so the chain needs no End calls.
    EXPECT_FALSE(W.Ops[i].Scope);
  }
  const auto &O = W.Ops;
  EXPECT_EQ(As<EFI_IFR_EQ_ID_VAL>(O[0]).QuestionId, 0x0102);
  EXPECT_EQ(As<EFI_IFR_EQ_ID_VAL>(O[0]).Value, 0x0304);
  EXPECT_EQ(As<EFI_IFR_EQ_ID_ID>(O[1]).QuestionId1, 0x0506);
  EXPECT_EQ(As<EFI_IFR_EQ_ID_ID>(O[1]).QuestionId2, 0x0708);
  EXPECT_EQ(As<EFI_IFR_EQ_ID_VAL_LIST>(O[2]).QuestionId, 0x090A);
  EXPECT_EQ(As<EFI_IFR_EQ_ID_VAL_LIST>(O[2]).ListLength, 3);
  // List entries start at 6, after the header, question id and count, so the second and third sit
  // at 8 and 10. They are read from the raw bytes at those offsets.
  EXPECT_EQ(walk::Le16(O[2].Bytes, 8), 0x0203);
  EXPECT_EQ(walk::Le16(O[2].Bytes, 10), 0xFFFF);
  EXPECT_EQ(As<EFI_IFR_EQ_ID_VAL_LIST>(O[3]).ListLength, 0);
  EXPECT_EQ(As<EFI_IFR_QUESTION_REF1>(O[4]).QuestionId, 0x0C0D);
  // The record type must match the overload used: the 4-byte form has just a device path, while
  // the 20-byte form at index 8 puts a GUID behind it.
  EXPECT_EQ(As<EFI_IFR_QUESTION_REF3_2>(O[7]).DevicePath, 0x0E0F);
  EXPECT_EQ(As<EFI_IFR_QUESTION_REF3_3>(O[8]).DevicePath, 0x1011);
  EXPECT_TRUE(walk::SameGuid(As<EFI_IFR_QUESTION_REF3_3>(O[8]).Guid, GuidA));
  EXPECT_EQ(As<EFI_IFR_RULE_REF>(O[9]).RuleId, 0x12);
  EXPECT_EQ(As<EFI_IFR_STRING_REF1>(O[10]).StringId, 0x1314);
  EXPECT_TRUE(walk::SameGuid(As<EFI_IFR_SECURITY>(O[13]).Permissions, GuidB));
  EXPECT_EQ(As<EFI_IFR_GET>(O[14]).VarStoreId, 0x1516);
  EXPECT_EQ(As<EFI_IFR_GET>(O[14]).VarStoreInfo.VarOffset, 0x1718);
  EXPECT_EQ(As<EFI_IFR_GET>(O[14]).VarStoreType, EFI_IFR_TYPE_NUM_SIZE_32);
  EXPECT_EQ(As<EFI_IFR_SET>(O[15]).VarStoreId, 0x191A);
  // Set is read through the name member and Get above through the offset member. Both view the
  // same two bytes, so either one checks the number that was passed.
  EXPECT_EQ(As<EFI_IFR_SET>(O[15]).VarStoreInfo.VarName, 0x1B1C);
  EXPECT_EQ(As<EFI_IFR_SET>(O[15]).VarStoreType, EFI_IFR_TYPE_DATE);
  EXPECT_EQ(As<EFI_IFR_TO_STRING>(O[16]).Format, EFI_IFR_STRING_UPPERCASE_HEX);
  EXPECT_EQ(As<EFI_IFR_FIND>(O[17]).Format, EFI_IFR_FF_CASE_INSENSITIVE);
  EXPECT_EQ(As<EFI_IFR_SPAN>(O[18]).Flags, EFI_IFR_FLAGS_FIRST_NON_MATCHING);
  EXPECT_TRUE(walk::SameGuid(As<EFI_IFR_MATCH2>(O[19]).SyntaxType, GuidA));
  EXPECT_EQ(As<EFI_IFR_UINT8>(O[20]).Value, 0xFE);
  EXPECT_EQ(As<EFI_IFR_UINT16>(O[21]).Value, 0xFEDC);
  EXPECT_EQ(As<EFI_IFR_UINT32>(O[22]).Value, 0xFEDCBA98u);
  EXPECT_EQ(As<EFI_IFR_UINT64>(O[23]).Value, 0xFEDCBA9876543210ull);
}

// The operand-free expression opcodes are two-byte headers with the right numbers.
TEST(IfrBuilder, OperandFreeExpressionOpcodes) {
  using M = IfrBuilder &(IfrBuilder::*)();
  struct Case {
    // A pointer to a member function without arguments that returns the builder. A method with
    // operands does not fit this type and belongs in the operand test above.
    M Method;
    uint8_t OpCode;
  };
  // Map is also a bare two-byte header but opens a scope, so it would fail the scope check below.
  // It is covered by the nesting test.
  const Case Cases[] = {
      {&IfrBuilder::True, EFI_IFR_TRUE_OP},           {&IfrBuilder::False, EFI_IFR_FALSE_OP},
      {&IfrBuilder::Zero, EFI_IFR_ZERO_OP},           {&IfrBuilder::One, EFI_IFR_ONE_OP},
      {&IfrBuilder::Ones, EFI_IFR_ONES_OP},           {&IfrBuilder::Undefined, EFI_IFR_UNDEFINED_OP},
      {&IfrBuilder::Version, EFI_IFR_VERSION_OP},     {&IfrBuilder::And, EFI_IFR_AND_OP},
      {&IfrBuilder::Or, EFI_IFR_OR_OP},               {&IfrBuilder::Not, EFI_IFR_NOT_OP},
      {&IfrBuilder::ToLower, EFI_IFR_TO_LOWER_OP},    {&IfrBuilder::ToUpper, EFI_IFR_TO_UPPER_OP},
      {&IfrBuilder::Match, EFI_IFR_MATCH_OP},         {&IfrBuilder::Equal, EFI_IFR_EQUAL_OP},
      {&IfrBuilder::NotEqual, EFI_IFR_NOT_EQUAL_OP},  {&IfrBuilder::GreaterThan, EFI_IFR_GREATER_THAN_OP},
      {&IfrBuilder::GreaterEqual, EFI_IFR_GREATER_EQUAL_OP}, {&IfrBuilder::LessThan, EFI_IFR_LESS_THAN_OP},
      {&IfrBuilder::LessEqual, EFI_IFR_LESS_EQUAL_OP}, {&IfrBuilder::BitwiseAnd, EFI_IFR_BITWISE_AND_OP},
      {&IfrBuilder::BitwiseOr, EFI_IFR_BITWISE_OR_OP}, {&IfrBuilder::BitwiseNot, EFI_IFR_BITWISE_NOT_OP},
      {&IfrBuilder::ShiftLeft, EFI_IFR_SHIFT_LEFT_OP}, {&IfrBuilder::ShiftRight, EFI_IFR_SHIFT_RIGHT_OP},
      {&IfrBuilder::Add, EFI_IFR_ADD_OP},             {&IfrBuilder::Subtract, EFI_IFR_SUBTRACT_OP},
      {&IfrBuilder::Multiply, EFI_IFR_MULTIPLY_OP},   {&IfrBuilder::Divide, EFI_IFR_DIVIDE_OP},
      {&IfrBuilder::Modulo, EFI_IFR_MODULO_OP},       {&IfrBuilder::ToUint, EFI_IFR_TO_UINT_OP},
      {&IfrBuilder::ToBoolean, EFI_IFR_TO_BOOLEAN_OP}, {&IfrBuilder::Mid, EFI_IFR_MID_OP},
      {&IfrBuilder::Token, EFI_IFR_TOKEN_OP},         {&IfrBuilder::Conditional, EFI_IFR_CONDITIONAL_OP},
      {&IfrBuilder::Length, EFI_IFR_LENGTH_OP},       {&IfrBuilder::Dup, EFI_IFR_DUP_OP},
      {&IfrBuilder::Catenate, EFI_IFR_CATENATE_OP},
  };
  IfrBuilder B;
  // The parentheses are required because the call operator binds tighter than the member pointer
  // operator. One builder collects the opcodes in table order, so index i of the walk matches row
  // i.
  for (const Case &C : Cases) (B.*C.Method)();
  walk::Ifr W = walk::WalkIfr(B.Data());
  ASSERT_EQ(W.Ops.size(), std::size(Cases));
  for (size_t i = 0; i < std::size(Cases); i++) {
    EXPECT_EQ(W.Ops[i].OpCode, Cases[i].OpCode) << i;
    EXPECT_EQ(W.Ops[i].Length, 2) << i;
    EXPECT_FALSE(W.Ops[i].Scope) << i;
  }
}

// The GUID extension opcodes carry the extension GUID, their sub-opcode at 18
// and their number at 19; the value-key switches are bare GUID opcodes.
TEST(IfrBuilder, ExtensionAndValueKeyGuidOpcodes) {
  const EFI_GUID Extension = FB_IFR_EXTENSION_GUID;
  const EFI_GUID KeysOn = FB_IFR_VALUE_KEYS_ON_GUID;
  const EFI_GUID KeysOff = FB_IFR_VALUE_KEYS_OFF_GUID;
  IfrBuilder B;
  // The first four calls must stay in the order of the Cases table below, and the banner and the
  // two switches are then found at positions 4, 5 and 6.
  B.Class(EFI_NETWORK_DEVICE_CLASS).SubClass(EFI_FRONT_PAGE_SUBCLASS).Label(0xBEEF).Timeout(30);
  B.Banner(0x77, 2, EFI_IFR_BANNER_ALIGN_RIGHT).ValueKeysOn().ValueKeysOff();
  walk::Ifr W = walk::WalkIfr(B.Data());
  ASSERT_EQ(W.Ops.size(), 7u);
  // To a reader these are all vendor GUID opcodes, so the GUID has to be compared first, and for
  // the extension ones the sub-opcode after it.
  for (const walk::Op &O : W.Ops) EXPECT_EQ(O.OpCode, EFI_IFR_GUID_OP);
  struct Case {
    uint8_t Sub;
    uint16_t Number;
  };
  const Case Cases[] = {{EFI_IFR_EXTEND_OP_CLASS, EFI_NETWORK_DEVICE_CLASS},
                        {EFI_IFR_EXTEND_OP_SUBCLASS, EFI_FRONT_PAGE_SUBCLASS},
                        {EFI_IFR_EXTEND_OP_LABEL, 0xBEEF},
                        {EFI_IFR_EXTEND_OP_TIMEOUT, 30}};
  for (size_t i = 0; i < 4; i++) {
    // Class, subclass, label and timeout share one shape, a sub-opcode followed by a 16-bit
    // number, so the label record decodes the four of them.
    auto L = As<EFI_IFR_GUID_LABEL>(W.Ops[i]);
    EXPECT_EQ(W.Ops[i].Length, sizeof(EFI_IFR_GUID_LABEL));
    EXPECT_TRUE(walk::SameGuid(L.Guid, Extension));
    EXPECT_EQ(L.ExtendOpCode, Cases[i].Sub);
    EXPECT_EQ(L.Number, Cases[i].Number);
  }
  auto Banner = As<EFI_IFR_GUID_BANNER>(W.Ops[4]);
  EXPECT_EQ(W.Ops[4].Length, sizeof(EFI_IFR_GUID_BANNER));
  EXPECT_EQ(Banner.ExtendOpCode, EFI_IFR_EXTEND_OP_BANNER);
  EXPECT_EQ(Banner.Title, 0x77);
  EXPECT_EQ(Banner.LineNumber, 2);
  EXPECT_EQ(Banner.Alignment, EFI_IFR_BANNER_ALIGN_RIGHT);
  // The 18 bytes are the header and the GUID with no sub-opcode behind them, so the GUID alone
  // tells switching on from switching off.
  EXPECT_EQ(W.Ops[5].Length, 18);
  EXPECT_TRUE(walk::SameGuid(As<EFI_IFR_GUID>(W.Ops[5]).Guid, KeysOn));
  EXPECT_TRUE(walk::SameGuid(As<EFI_IFR_GUID>(W.Ops[6]).Guid, KeysOff));
}

// A representative form set: scopes nest as written and every END closes one.
TEST(IfrBuilder, FormSetScopesNestAndBalance) {
  const EFI_GUID Set = GuidA;
  IfrBuilder B;
  // The indentation follows the scopes. Each conditional is followed first by its expression, such
  // as False or EqIdVal, and then by the statements it governs. OneOf opens its scope here without
  // being asked, whereas CheckBox needs the trailing true to hold its default. Nine scopes are
  // opened, and nine End calls close them from the inside out.
  B.FormSet(Set, 1, 2)
      .DefaultStore(3, EFI_HII_DEFAULT_CLASS_STANDARD)
      .VarStore(GuidB, 1, 8, "Setup")
      .DisableIf().False()
        .Form(1, 4)
          .SuppressIf().EqIdVal(2, 1)
            .OneOf({.Prompt = 5, .QuestionId = 1, .VarStoreId = 1}, EFI_IFR_NUMERIC_SIZE_1)
              .OneOfOption(6, EFI_IFR_OPTION_DEFAULT, IfrValue::U8(0))
              .OneOfOption(7, 0, IfrValue::U8(1))
            .End()
          .End()
          .CheckBox({.Prompt = 8, .QuestionId = 2, .VarStoreId = 1, .VarStoreInfo = 1}, 0, true)
            .DefaultWithValue(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_BOOLEAN)
              .Value().Map().Uint8(1).True().Uint8(2).False().End().End()
            .End()
          .End()
        .End()
      .End()
      .End();
  // The builder's own count and the walker's FinalDepth are obtained separately, one from the
  // calls and one from the bytes, so a missing scope bit makes them disagree.
  EXPECT_EQ(B.Depth(), 0u);
  walk::Ifr W = walk::WalkIfr(B.Data());
  ASSERT_EQ(W.Error, "");
  EXPECT_EQ(W.FinalDepth, 0);
  struct Expect {
    uint8_t OpCode;
    // Nesting level at which the opcode itself stands. A scope's contents are one level deeper,
    // and an END is listed at the level of the opcode it closes, not at that of the contents.
    int Depth;
    bool Scope;
  };
  // For example, ONE_OF stands at 4, its two options at 5 and its END at 4 again, followed by the
  // END of SUPPRESS_IF at 3. The deepest part is the map, whose value pairs stand at 7 inside MAP
  // at 6, VALUE at 5 and DEFAULT at 4.
  const Expect Stream[] = {
      {EFI_IFR_FORM_SET_OP, 0, true},     {EFI_IFR_DEFAULTSTORE_OP, 1, false},
      {EFI_IFR_VARSTORE_OP, 1, false},    {EFI_IFR_DISABLE_IF_OP, 1, true},
      {EFI_IFR_FALSE_OP, 2, false},       {EFI_IFR_FORM_OP, 2, true},
      {EFI_IFR_SUPPRESS_IF_OP, 3, true},  {EFI_IFR_EQ_ID_VAL_OP, 4, false},
      {EFI_IFR_ONE_OF_OP, 4, true},       {EFI_IFR_ONE_OF_OPTION_OP, 5, false},
      {EFI_IFR_ONE_OF_OPTION_OP, 5, false}, {EFI_IFR_END_OP, 4, false},
      {EFI_IFR_END_OP, 3, false},         {EFI_IFR_CHECKBOX_OP, 3, true},
      {EFI_IFR_DEFAULT_OP, 4, true},      {EFI_IFR_VALUE_OP, 5, true},
      {EFI_IFR_MAP_OP, 6, true},          {EFI_IFR_UINT8_OP, 7, false},
      {EFI_IFR_TRUE_OP, 7, false},        {EFI_IFR_UINT8_OP, 7, false},
      {EFI_IFR_FALSE_OP, 7, false},       {EFI_IFR_END_OP, 6, false},
      {EFI_IFR_END_OP, 5, false},         {EFI_IFR_END_OP, 4, false},
      {EFI_IFR_END_OP, 3, false},         {EFI_IFR_END_OP, 2, false},
      {EFI_IFR_END_OP, 1, false},         {EFI_IFR_END_OP, 0, false},
  };
  ASSERT_EQ(W.Ops.size(), std::size(Stream));
  for (size_t i = 0; i < std::size(Stream); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(W.Ops[i].OpCode, Stream[i].OpCode);
    EXPECT_EQ(W.Ops[i].Depth, Stream[i].Depth);
    EXPECT_EQ(W.Ops[i].Scope, Stream[i].Scope);
  }
}

// Malformed streams for error tests: unbalanced ENDs, lying headers, raw
// bytes; and an opcode too long for its header is refused, not truncated.
TEST(IfrBuilder, MalformedInputAndLimits) {
  IfrBuilder B;
  // End with no open scope still writes its two bytes. The raw header then sets the scope bit and
  // claims 40 bytes, although only the header and two data bytes are present.
  B.End().RawHeader(EFI_IFR_TEXT_OP, 0x80 | 40).Raw({0xAA, 0xBB});
  EXPECT_EQ(B.Data(), (hii::Bytes{EFI_IFR_END_OP, 2, EFI_IFR_TEXT_OP, 0x80 | 40, 0xAA, 0xBB}));
  // The count stays at zero instead of wrapping below it on the unmatched End, and the scope bit
  // given to RawHeader is not counted as an open scope.
  EXPECT_EQ(B.Depth(), 0u);
  // The test requires an error but leaves its wording open, so the walker's messages can change
  // without breaking this.
  EXPECT_NE(walk::WalkIfr(B.Data()).Error, "");

  IfrBuilder Open;
  Open.FormSet(GuidA, 1, 2).Form(1, 3).SuppressIf();
  // The open scopes are listed from the outermost to the innermost, by opcode. EndAll then has to
  // emit one END for each of them.
  EXPECT_EQ(Open.OpenScopes(), (std::vector<uint8_t>{EFI_IFR_FORM_SET_OP, EFI_IFR_FORM_OP, EFI_IFR_SUPPRESS_IF_OP}));
  Open.EndAll();
  EXPECT_EQ(walk::WalkIfr(Open.Data()).FinalDepth, 0);

  IfrBuilder Long;
  // The seven-bit length field ends at 127. List records have even lengths, so 126 is the longest
  // possible and one more entry already overshoots. The entries are zeros, as their content does
  // not matter here.
  std::vector<uint16_t> Fits(60), TooMany(61);  // 6 + 2 x 60 = 126 fits, 128 does not
  Long.EqIdValList(1, Fits);
  EXPECT_EQ(Long.Size(), 126u);
  EXPECT_THROW(Long.EqIdValList(1, TooMany), std::length_error);
  // The size is unchanged after the exception, so a refused opcode leaves no partial bytes behind
  // and the builder can still be used.
  EXPECT_EQ(Long.Size(), 126u);
  // Length is not the limit here, since 23 + 4 x 16 = 87 would fit. The class count has two bits
  // in Flags, so it can express at most three GUIDs.
  EXPECT_THROW(Long.FormSet(GuidA, 1, 2, {GuidA, GuidA, GuidA, GuidA}), std::length_error);
  // The record would need 22 + 120 + 1 = 143 bytes with the terminator, which is beyond 127.
  EXPECT_THROW(Long.VarStore(GuidA, 1, 1, std::string(120, 'x')), std::length_error);
}

// Checks the conversions from text separately from the builder: GUID strings to wire bytes, and
// UTF-8 to 16-bit characters, including the inputs they must reject with std::invalid_argument.
TEST(HiiHelpers, GuidAndTextConversions) {
  EFI_GUID G = hii::ParseGuid("93039971-8545-4B04-B45E-32EB8326040E");
  const EFI_GUID Expected = EFI_HII_PLATFORM_SETUP_FORMSET_GUID;
  EXPECT_TRUE(walk::SameGuid(G, Expected));
  hii::Bytes Wire;
  hii::PutGuid(Wire, G);
  // The first three GUID fields are written little-endian, so 93039971 becomes 71 99 03 93 and
  // 8545 becomes 45 85. The last eight bytes keep the order of the text.
  EXPECT_EQ(Wire, (hii::Bytes{0x71, 0x99, 0x03, 0x93, 0x45, 0x85, 0x04, 0x4B, 0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26,
                              0x04, 0x0E}));
  // The three strings fail for different reasons: one digit short at the end, an x in place of the
  // first dash, and the letter G among the hexadecimal digits.
  for (const char *Bad : {"93039971-8545-4B04-B45E-32EB8326040", "93039971x8545-4B04-B45E-32EB8326040E",
                          "9303997G-8545-4B04-B45E-32EB8326040E"}) {
    EXPECT_THROW(hii::ParseGuid(Bad), std::invalid_argument) << Bad;
  }
  // Covers UTF-8 sequences of one, two and three bytes: plain letters, the accented letter and the
  // euro sign. Each becomes a single 16-bit unit.
  EXPECT_EQ(hii::Ucs2("Réglage €"), u"Réglage €");
  // These four bytes encode U+1F600, which would need a surrogate pair in UTF-16. UCS-2 has one
  // unit per character, so the conversion refuses it.
  EXPECT_THROW(hii::Ucs2("\xF0\x9F\x98\x80"), std::invalid_argument);  // beyond the basic plane
  // C3 announces a two-byte sequence, and the string ends before the continuation byte.
  EXPECT_THROW(hii::Ucs2("\xC3"), std::invalid_argument);             // cut short
  // Decoded naively, C0 AF gives 0x2F, the slash, which has a one-byte form. UTF-8 permits the
  // shortest form alone, so the longer spelling must be rejected.
  EXPECT_THROW(hii::Ucs2("\xC0\xAF"), std::invalid_argument);         // overlong
}

}  // namespace
