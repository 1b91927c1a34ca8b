// The evaluator under arbitrary expression streams.
//
// Input: one mode byte, then the stream.
//   mode bit 0 clear: the stream is IFR, placed as the condition of a
//     SUPPRESS_IF (and, a second time, of a rule) in a small form set with a
//     buffer, a name/value and an EFI-variable storage, questions on each and
//     a few strings. The form set is parsed; when that succeeds every
//     expression of the form, and the question checks, are evaluated with
//     committed and with edit values.
//   mode bit 0 set: the stream is cut into 8-byte op records that go to the
//     evaluator directly, with fields the parser would never produce
//     (offsets and widths past the storages, odd types, unknown opcodes),
//     against the questions, rules and storages of a parsed form set:
//     opcode, selector, X (16 bits), Y (16 bits), W, T.
//   mode bits 1-7 seed the questions' values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/driver.h"
#include "host/host.h"
#include "strings/strings.h"
#include "tests/expression/parsed.h"

namespace {

const EFI_GUID kFormSetGuid = {0x84A1B2C3, 0xD4E5, 0x46F7, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x0F}};
const EFI_GUID kBufferGuid = {0x95B2C3D4, 0xE5F6, 0x4708, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x10}};
const EFI_GUID kNameValueGuid = {0xA6C3D4E5, 0xF607, 0x4819, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x21}};
const EFI_GUID kVariableGuid = {0xB7D4E5F6, 0x0718, 0x492A, {0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x11, 0x32}};

hii::StringTable MakeStrings() {
  hii::StringTable Strings;
  for (const char *Text : {"Title", "Speed", "Level", "abc,def", "0x1F", "true", "S*", "", "Setup"}) {
    Strings.Add(Text);
  }
  return Strings;
}

hii::Bytes MakeIfr(const uint8_t *Stream, size_t Size) {
  hii::IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, 1, 0)
      .VarStore(kBufferGuid, 1, 8, "Cfg")
      .VarStoreNameValue(2, kNameValueGuid)
      .VarStoreEfiShort(3, kVariableGuid, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS)
      .Form(1, 1)
      .Numeric({.Prompt = 1, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0}, EFI_IFR_NUMERIC_SIZE_2, 0, 0xFFFF,
               1, true)
      .InconsistentIf(1)
      .QuestionRef1(1)
      .Uint16(1000)
      .GreaterThan()
      .End()
      .End()
      .Numeric({.Prompt = 1, .QuestionId = 2, .VarStoreId = 2, .VarStoreInfo = 2}, EFI_IFR_NUMERIC_SIZE_1, 0, 255, 1)
      .CheckBox({.Prompt = 1, .QuestionId = 3, .VarStoreId = 3, .VarStoreInfo = 3})
      .String({.Prompt = 1, .QuestionId = 4, .VarStoreId = 1, .VarStoreInfo = 2}, 0, 2)
      .Rule(1)
      .EqIdVal(1, 3)
      .End();
  Ifr.Rule(2).Raw(hii::Bytes(Stream, Stream + Size)).End();
  Ifr.SuppressIf().Raw(hii::Bytes(Stream, Stream + Size)).Text(1).End();
  Ifr.GrayOutIf().RuleRef(2).Text(1).End();
  Ifr.End().End();
  return Ifr.Data();
}

void FuzzParsed(const uint8_t *Stream, size_t Size, uint8_t Seed);

void Boot() {
  static bool Started = false;
  if (Started) return;
  EFI_SYSTEM_TABLE *SystemTable = HostFirmwareStart();
  if (SystemTable == nullptr || EFI_ERROR(FormBrowserEntryPoint(nullptr, SystemTable))) {
    std::fprintf(stderr, "fuzz_evaluator: the firmware did not start\n");
    std::abort();
  }
  LoadBrowserStrings();
  Started = true;
  // The stacks of the parser and the evaluator keep their first blocks for
  // the driver's life; one parse with a nested MAP makes them all, so that
  // every later input must give back exactly what it took.
  static const uint8_t NestedMap[] = {
      0x40, 0x04, 0x01, 0x00,        // QUESTION_REF1 1
      0x22, 0x82,                    // MAP
      0x42, 0x03, 0x03,              //   UINT8 3
      0x42, 0x83, 0x01,              //   UINT8 1, with scope
      0x22, 0x82, 0x42, 0x03, 0x01,  //     MAP UINT8 1
      0x42, 0x03, 0x02, 0x29, 0x02,  //         UINT8 2 END
      0x29, 0x02,                    //   END
      0x29, 0x02,                    // END
  };
  FuzzParsed(NestedMap, sizeof(NestedMap), 0);
}

void SeedValues(FB_FORM_SET *FormSet, FB_FORM *Form, uint8_t Seed) {
  for (UINT16 Id = 1; Id <= 4; Id++) {
    FB_STATEMENT *Question = FindQuestion(FormSet, Form, Id);
    if (Question == nullptr) continue;
    Question->Value.Value.u8 = (UINT8)(Seed * Id);
    Question->EditValue.Value.u8 = (UINT8)(Seed + Id);
  }
}

void EvaluateAll(FB_FORM *Form) {
  for (BOOLEAN Edit : {FALSE, TRUE}) {
    FB_FOR_EACH(FB_EXPRESSION, Expression, &Form->ExprList, ExprLink) { EvaluateExpression(Form, Expression, Edit); }
    FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
      FB_FOR_EACH(FB_EXPRESSION, Check, &Statement->InconsistentList, ExprLink) { EvaluateExpression(Form, Check, Edit); }
    }
  }
}

void FuzzParsed(const uint8_t *Stream, size_t Size, uint8_t Seed) {
  FB_FORM_SET *FormSet = nullptr;
  EFI_HII_HANDLE Handle = nullptr;
  if (!EFI_ERROR(exprparse::ParseFormSet(MakeIfr(Stream, Size), MakeStrings(), kFormSetGuid, &FormSet, &Handle))) {
    FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
      SeedValues(FormSet, Form, Seed);
      EvaluateAll(Form);
    }
  }
  exprparse::ReleaseFormSet(FormSet, Handle);
}

// Records built from raw bytes, evaluated against a freshly parsed form set
// of fixed content (fresh, so that strings the ops add do not pile up).
void FuzzRecords(const uint8_t *Stream, size_t Size, uint8_t Seed) {
  FB_FORM_SET *FormSet = nullptr;
  EFI_HII_HANDLE Handle = nullptr;
  if (EFI_ERROR(exprparse::ParseFormSet(MakeIfr(nullptr, 0), MakeStrings(), kFormSetGuid, &FormSet, &Handle))) {
    std::fprintf(stderr, "fuzz_evaluator: the fixed form set does not parse\n");
    std::abort();
  }
  FB_FORM *Form = LookupForm(FormSet, 1);
  FB_STORAGE *Storages[4] = {};
  UINTN Index = 1;
  FB_FOR_EACH(FB_STORAGE, Storage, &FormSet->StorageList, StorageLink) {
    if (Index < 4) Storages[Index++] = Storage;
  }
  static CHAR16 Speed[] = u"Speed", Level[] = u"Level", Other[] = u"Nope";
  CHAR16 *Names[3] = {Speed, Level, Other};
  SeedValues(FormSet, Form, Seed);

  static UINT16 List[8] = {0, 1, 2, 3, 0x100, 0xFFFF, 7, 42};
  const size_t Count = Size / 8;
  std::vector<FB_EXPRESSION_OP> Ops(Count);
  std::vector<FB_EXPRESSION> MapEntries(2 * Count);
  std::vector<FB_EXPRESSION_OP> MapOps(2 * Count);
  FB_EXPRESSION Expression{};
  ListInit(&Expression.OpList);
  for (size_t I = 0; I < Count; I++) {
    const uint8_t *In = Stream + 8 * I;
    UINT16 X = (UINT16)(In[2] | (In[3] << 8));
    UINT16 Y = (UINT16)(In[4] | (In[5] << 8));
    FB_EXPRESSION_OP &Op = Ops[I];
    Op.OpCode = In[0];
    Op.Value.Type = In[1] & 0x0F;
    Op.Value.Value.u64 = X | ((UINT64)Y << 16) | ((UINT64)In[6] << 32) | ((UINT64)In[7] << 56);
    Op.QuestionId = X;
    Op.QuestionId2 = Y;
    Op.RuleId = In[6];
    Op.Format = In[7];
    Op.SpanFlags = In[7];
    Op.DevicePath = (In[1] & 0x80) ? X : 0;
    Op.ListLength = In[6] % 9;
    Op.ValueList = List;
    Op.VarStorage = Storages[(In[1] >> 4) & 3];
    Op.VarOffset = X;
    Op.VarWidth = In[6];
    Op.VarType = In[7] & 0x0F;
    Op.VarName = Names[Y % 3];
    ListInit(&Op.MapList);
    if (Op.OpCode == EFI_IFR_MAP_OP) {
      // One pair (or, for odd Y, a lone match entry) of one constant each.
      for (size_t E = 0; E < ((Y & 1) ? 1u : 2u); E++) {
        FB_EXPRESSION &Entry = MapEntries[2 * I + E];
        FB_EXPRESSION_OP &Constant = MapOps[2 * I + E];
        ListInit(&Entry.OpList);
        ListInit(&Constant.MapList);
        Constant.OpCode = EFI_IFR_UINT16_OP;
        Constant.Value.Type = EFI_IFR_TYPE_NUM_SIZE_16;
        Constant.Value.Value.u16 = E == 0 ? X : Y;
        ListAppend(&Entry.OpList, &Constant.OpLink);
        ListAppend(&Op.MapList, &Entry.ExprLink);
      }
    }
    ListAppend(&Expression.OpList, &Op.OpLink);
  }
  EvaluateExpression(Form, &Expression, (BOOLEAN)(Seed & 1));
  EvaluateExpression(nullptr, &Expression, FALSE);
  exprparse::ReleaseFormSet(FormSet, Handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) return 0;
  Boot();
  uint8_t Mode = Data[0];
  UINT64 Before = 0, After = 0;
  HostPoolStats(&Before, nullptr);
  if (Mode & 1) {
    FuzzRecords(Data + 1, Size - 1, (uint8_t)(Mode >> 1));
  } else {
    FuzzParsed(Data + 1, Size - 1, (uint8_t)(Mode >> 1));
  }
  HostPoolStats(&After, nullptr);
  // Parsing, evaluating and releasing a form set gives back every block.
  if (After != Before) {
    std::fprintf(stderr, "fuzz_evaluator: %lld pool blocks leaked\n", (long long)(After - Before));
    std::abort();
  }
  // Nothing may stay on the expression stack between top-level evaluations.
  if (ValueStackDepth(&gExpressionStack) != 0 || gExpressionFrameBase != 0) std::abort();
  return 0;
}
