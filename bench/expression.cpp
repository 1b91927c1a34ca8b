// Cost of evaluating parsed expressions, per expression opcode: the usual
// suppress and gray-out conditions of vendor setup pages, a rule reference,
// a string comparison, and long arithmetic chains (shallow and deep stack).
#include <benchmark/benchmark.h>

#include "bench/ratio.h"

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "driver/driver.h"
#include "host/host.h"
#include "strings/strings.h"
#include "tests/expression/parsed.h"

namespace {

const EFI_GUID kFormSetGuid = {0x51E2C3A4, 0x9B8D, 0x4F6E, {0xA1, 0x0C, 0x7D, 0x2B, 0x3E, 0x4F, 0x50, 0x61}};
const EFI_GUID kStoreGuid = {0x62F3D4B5, 0xAC9E, 0x4071, {0xB2, 0x1D, 0x8E, 0x3C, 0x4F, 0x50, 0x61, 0x72}};

void Boot() {
  static bool Started = false;
  if (Started) return;
  EFI_SYSTEM_TABLE *SystemTable = HostFirmwareStart();
  if (SystemTable == nullptr || EFI_ERROR(FormBrowserEntryPoint(nullptr, SystemTable))) {
    std::fprintf(stderr, "bench_expression: the firmware did not start\n");
    std::exit(1);
  }
  // The language SendForm's outermost call sets before any page is shown:
  // without it every text is first asked for in an empty language.
  ReadPlatformLang(SavedLanguage);
  AsciiStrCpyS(CurrentLanguage, FB_LANGUAGE_SIZE, SavedLanguage);
  LoadBrowserStrings();
  Started = true;
}

// One parsed form set whose form 1 holds three questions over a buffer
// storage and one SUPPRESS_IF whose condition Condition writes.
struct Parsed {
  FB_FORM_SET *FormSet = nullptr;
  EFI_HII_HANDLE Handle = nullptr;
  FB_FORM *Form = nullptr;
  FB_EXPRESSION *Condition = nullptr;
  UINTN Ops = 0;
};

// Before (when given) writes statements ahead of the rule, on form 1.
Parsed Parse(const std::function<void(hii::IfrBuilder &, EFI_STRING_ID, EFI_STRING_ID)> &Condition,
             const std::function<void(hii::IfrBuilder &, EFI_STRING_ID)> &Before = nullptr) {
  Boot();
  hii::StringTable Strings;
  EFI_STRING_ID Title = Strings.Add("Bench");
  EFI_STRING_ID Left = Strings.Add("Serial port configuration");
  EFI_STRING_ID Right = Strings.Add("Serial port configured");
  hii::IfrBuilder Ifr;
  Ifr.FormSet(kFormSetGuid, Title, 0)
      .VarStore(kStoreGuid, 1, 16, "Bench")
      .Form(1, Title)
      .OneOf({.Prompt = Title, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0}, EFI_IFR_NUMERIC_SIZE_1, 0, 0, 0)
      .OneOfOption(Title, 0, hii::IfrValue::U8(0))
      .OneOfOption(Title, 0, hii::IfrValue::U8(1))
      .End()
      .CheckBox({.Prompt = Title, .QuestionId = 2, .VarStoreId = 1, .VarStoreInfo = 1})
      .Numeric({.Prompt = Title, .QuestionId = 3, .VarStoreId = 1, .VarStoreInfo = 2}, EFI_IFR_NUMERIC_SIZE_2, 0,
               1000, 1);
  if (Before) Before(Ifr, Title);
  Ifr.Rule(1)
      .EqIdVal(1, 1)
      .QuestionRef1(2)
      .And()
      .End();
  Ifr.SuppressIf();
  Condition(Ifr, Left, Right);
  Ifr.Text(Title).End().End().End();
  Parsed P;
  EFI_STATUS Status = exprparse::ParseFormSet(Ifr.Data(), Strings, kFormSetGuid, &P.FormSet, &P.Handle);
  if (EFI_ERROR(Status)) {
    std::fprintf(stderr, "bench_expression: parse failed (%llx)\n", (unsigned long long)Status);
    std::exit(1);
  }
  P.Form = LookupForm(P.FormSet, 1);
  P.Condition = exprparse::FindExpression(P.Form, FB_EXPR_SUPPRESS);
  P.Ops = exprparse::CountOps(P.Condition);
  // Values a driver would have supplied: the one-of at 1, the box checked.
  FindQuestion(P.FormSet, P.Form, 1)->Value.Value.u8 = 1;
  FB_STATEMENT *Box = FindQuestion(P.FormSet, P.Form, 2);
  Box->Value.Value.b = 1;
  Box->EditValue.Value.b = 1;
  FindQuestion(P.FormSet, P.Form, 3)->Value.Value.u16 = 500;
  return P;
}

void Run(benchmark::State &State, const Parsed &P) {
  for (auto _ : State) {
    EFI_STATUS Status = EvaluateExpression(P.Form, P.Condition, FALSE);
    if (EFI_ERROR(Status)) {
      State.SkipWithError("evaluation failed");
      break;
    }
    benchmark::DoNotOptimize(P.Condition->Result);
  }
  State.counters["ops"] = (double)P.Ops;
  State.counters["ns_per_op"] = benchmark::Counter((double)P.Ops, benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
  exprparse::ReleaseFormSet(P.FormSet, P.Handle);
}

// suppressif ideqval 1 == 1
void BM_SuppressIfEqIdVal(benchmark::State &State) {
  Run(State, Parse([](hii::IfrBuilder &Ifr, EFI_STRING_ID, EFI_STRING_ID) { Ifr.EqIdVal(1, 1); }));
}
BENCHMARK(BM_SuppressIfEqIdVal);

// suppressif ideqvallist 1 == 3 5 7 9 11 13 15 1
void BM_SuppressIfEqIdValList(benchmark::State &State) {
  Run(State, Parse([](hii::IfrBuilder &Ifr, EFI_STRING_ID, EFI_STRING_ID) {
        Ifr.EqIdValList(1, {3, 5, 7, 9, 11, 13, 15, 1});
      }));
}
BENCHMARK(BM_SuppressIfEqIdValList);

// grayoutif NOT (ideqval 1 == 1 AND questionref(2)) OR questionref(3) > 900
void BM_GrayOutCompound(benchmark::State &State) {
  Run(State, Parse([](hii::IfrBuilder &Ifr, EFI_STRING_ID, EFI_STRING_ID) {
        Ifr.EqIdVal(1, 1).QuestionRef1(2).And().Not().QuestionRef1(3).Uint16(900).GreaterThan().Or();
      }));
}
BENCHMARK(BM_GrayOutCompound);

// suppressif NOT rule 1 (the rule: ideqval 1 == 1 AND questionref(2))
void BM_RuleReference(benchmark::State &State) {
  Run(State, Parse([](hii::IfrBuilder &Ifr, EFI_STRING_ID, EFI_STRING_ID) { Ifr.RuleRef(1).Not(); }));
}
BENCHMARK(BM_RuleReference);

// The same condition with the rule's ops written in place of the reference:
// the difference to BM_RuleReference is what the reference itself costs.
void BM_RuleWrittenOut(benchmark::State &State) {
  Run(State, Parse([](hii::IfrBuilder &Ifr, EFI_STRING_ID, EFI_STRING_ID) {
        Ifr.EqIdVal(1, 1).QuestionRef1(2).And().Not();
      }));
}
BENCHMARK(BM_RuleWrittenOut);

// The same rule on a busy form: 300 gray-out conditions come before it, so a
// lookup that walked the form's expressions would pay for each of them.
void BM_RuleReferenceOnABusyForm(benchmark::State &State) {
  Run(State, Parse([](hii::IfrBuilder &Ifr, EFI_STRING_ID, EFI_STRING_ID) { Ifr.RuleRef(1).Not(); },
                   [](hii::IfrBuilder &Ifr, EFI_STRING_ID Title) {
                     for (int Index = 0; Index < 300; Index++) Ifr.GrayOutIf().EqIdVal(1, 1).Text(Title).End();
                   }));
}
BENCHMARK(BM_RuleReferenceOnABusyForm);

// Two texts compared character by character through the package list.
void BM_StringEqual(benchmark::State &State) {
  Run(State, Parse([](hii::IfrBuilder &Ifr, EFI_STRING_ID Left, EFI_STRING_ID Right) {
        Ifr.StringRef1(Left).StringRef1(Right).Equal();
      }));
}
BENCHMARK(BM_StringEqual);

// 1 + 2 + 3 + ... : two values on the stack at any time.
void BM_ArithmeticChain(benchmark::State &State) {
  const int Terms = (int)State.range(0);
  Run(State, Parse([Terms](hii::IfrBuilder &Ifr, EFI_STRING_ID, EFI_STRING_ID) {
        Ifr.Uint8(1);
        for (int I = 1; I < Terms; I++) {
          Ifr.Uint16((uint16_t)I);
          Ifr.Expr((uint8_t)(I % 3 == 0 ? EFI_IFR_MULTIPLY_OP : EFI_IFR_ADD_OP));
        }
        Ifr.Uint64(0).NotEqual();
      }));
}
BENCHMARK(BM_ArithmeticChain)->Arg(16)->Arg(256)->Arg(4096);

// All terms pushed first, then summed: the stack holds every term at once.
void BM_DeepStack(benchmark::State &State) {
  const int Terms = (int)State.range(0);
  Run(State, Parse([Terms](hii::IfrBuilder &Ifr, EFI_STRING_ID, EFI_STRING_ID) {
        for (int I = 0; I < Terms; I++) Ifr.Uint16((uint16_t)I);
        for (int I = 1; I < Terms; I++) Ifr.Add();
        Ifr.Uint64(0).NotEqual();
      }));
}
BENCHMARK(BM_DeepStack)->Arg(256)->Arg(4096);

}  // namespace

CORVANE_BENCH_MAIN()
