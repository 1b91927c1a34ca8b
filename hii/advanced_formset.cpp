// A form set shaped like the Advanced page of a vendor setup driver: a main
// form of references, many small forms of settings kept in named EFI
// variables, one-of lists with several options each, compound suppress and
// gray-out conditions, rules, and texts in four languages. Benchmarks of the
// load and of the first screen use it as their real-sized input.
#include <stdexcept>

#include "hii/hii.h"

namespace hii {

namespace {

std::vector<std::u16string> FourWay(const std::vector<std::string> &Languages, const std::string &English) {
  std::vector<std::u16string> Out;
  for (const std::string &Language : Languages) {
    Out.push_back(Ucs2(Language.rfind("en", 0) == 0 ? English : "[" + Language + "] " + English));
  }
  return Out;
}

}  // namespace

AdvancedFormSet MakeAdvancedLikeFormSet(const AdvancedFormSetOptions &Options) {
  if (Options.Forms == 0 || Options.Variables == 0) {
    throw std::invalid_argument("the Advanced-like form set needs forms and variables");
  }
  const std::vector<std::string> &Lang = Options.Languages;
  StringTable Table(Lang);
  auto Text = [&](const std::string &English) { return Table.AddEach(FourWay(Lang, English)); };

  AdvancedFormSet Out;
  EFI_STRING_ID Title = Text("Advanced");
  EFI_STRING_ID Help = Text("Advanced platform settings");
  EFI_STRING_ID Standard = Text("Standard");
  EFI_STRING_ID Manufacturing = Text("Manufacturing");
  EFI_STRING_ID Choices[8];
  const char *ChoiceNames[8] = {"Disabled", "Enabled", "Auto", "Manual", "Low", "Medium", "High", "Maximum"};
  for (int Index = 0; Index < 8; Index++) Choices[Index] = Text(ChoiceNames[Index]);
  EFI_STRING_ID Range = Text("The value is out of range.");

  IfrBuilder B;
  B.FormSet(Options.FormSetGuid, Title, Help, {EFI_HII_PLATFORM_SETUP_FORMSET_GUID})
      .Class(EFI_NON_DEVICE_CLASS)
      .SubClass(EFI_SETUP_APPLICATION_SUBCLASS)
      .DefaultStore(Standard, EFI_HII_DEFAULT_CLASS_STANDARD)
      .DefaultStore(Manufacturing, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  const uint32_t Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

  // Lay the questions out: forms in turn, variables in turn within a form.
  uint32_t PerForm = (Options.Questions + Options.Forms - 1) / Options.Forms;
  std::vector<uint32_t> VariableSize(Options.Variables, 0);
  struct Planned {
    EFI_QUESTION_ID Id;
    uint32_t Variable;
    uint16_t Offset;
    uint8_t Kind;  // 0 one-of, 1 check box, 2 numeric
    uint8_t Width;
    uint8_t Options;
  };
  std::vector<Planned> Plan;
  for (uint32_t Index = 0; Index < Options.Questions; Index++) {
    Planned P{};
    P.Id = static_cast<EFI_QUESTION_ID>(Index + 1);
    P.Variable = (Index / 7) % Options.Variables;
    P.Kind = Index % 10 < 6 ? 0 : Index % 10 < 9 ? 1 : 2;
    P.Width = P.Kind == 2 ? 2 : 1;
    P.Options = static_cast<uint8_t>(P.Kind == 0 ? 2 + Index % 4 : 0);
    P.Offset = static_cast<uint16_t>(VariableSize[P.Variable]);
    VariableSize[P.Variable] += P.Width;
    if (VariableSize[P.Variable] > 0xFFFF) throw std::length_error("a variable outgrew 64 KiB");
    Plan.push_back(P);
  }
  for (uint32_t Variable = 0; Variable < Options.Variables; Variable++) {
    EFI_GUID Guid = Options.VariableGuid;
    Guid.Data4[7] = static_cast<uint8_t>(Variable);
    std::string Name = Variable == 0 ? "Setup" : "Setup" + std::to_string(Variable);
    B.VarStoreEfi(static_cast<EFI_VARSTORE_ID>(Variable + 1), Guid, Attributes,
                  static_cast<uint16_t>(VariableSize[Variable] ? VariableSize[Variable] : 1), Name);
    Out.Variables.push_back({Guid, Name, static_cast<uint16_t>(VariableSize[Variable])});
  }

  // The main form: a reference to every other form, under a few subtitles.
  EFI_QUESTION_ID NextRef = static_cast<EFI_QUESTION_ID>(Options.Questions + 1);
  B.Form(1, Title);
  for (uint32_t Form = 0; Form < Options.Forms; Form++) {
    if (Form % 25 == 0) B.Subtitle(Text("Group " + std::to_string(Form / 25 + 1)));
    EFI_STRING_ID FormTitle = Text("Device " + std::to_string(Form + 1) + " Configuration");
    Out.FormTitles.push_back(FormTitle);
    B.Ref({.Prompt = FormTitle, .Help = Help, .QuestionId = NextRef++}, static_cast<EFI_FORM_ID>(Form + 2));
  }
  B.End();

  size_t Next = 0;
  for (uint32_t Form = 0; Form < Options.Forms; Form++) {
    B.Form(static_cast<EFI_FORM_ID>(Form + 2), Out.FormTitles[Form]).Subtitle(Out.FormTitles[Form]);
    size_t First = Next;
    // Rule 0: the form's first switch is on and its second choice is not Disabled.
    B.Rule(0).QuestionRef1(Plan[First].Id).Uint8(0).NotEqual();
    if (First + 1 < Plan.size()) B.EqIdVal(Plan[First + 1].Id, 0).Not().And();
    B.End();
    for (uint32_t InForm = 0; InForm < PerForm && Next < Plan.size(); InForm++, Next++) {
      const Planned &P = Plan[Next];
      std::string N = std::to_string(P.Id);
      Question Q{.Prompt = Text("Setting " + N), .Help = Text("Help for setting " + N + "."), .QuestionId = P.Id,
                 .VarStoreId = static_cast<EFI_VARSTORE_ID>(P.Variable + 1), .VarStoreInfo = P.Offset};
      if (Next % 17 == 5) Q.Flags |= EFI_IFR_FLAG_RESET_REQUIRED;
      // Conditions as vendor pages write them: on earlier questions of the form.
      int Condition = InForm < 2 ? 0 : static_cast<int>(Next % 6);
      if (Condition == 1) {
        B.SuppressIf().EqIdVal(Plan[First].Id, 0).EqIdValList(Plan[First + 1].Id, {2, 3}).Or();
      } else if (Condition == 2) {
        B.GrayOutIf().RuleRef(0).Not();
      } else if (Condition == 3) {
        B.SuppressIf().QuestionRef1(Plan[Next - 1].Id).Uint8(1).Equal().EqIdVal(Plan[First].Id, 1).And().Not();
      }
      if (P.Kind == 0) {
        B.OneOf(Q, EFI_IFR_NUMERIC_SIZE_1, 0, P.Options - 1, 0);
        for (uint8_t Option = 0; Option < P.Options; Option++) {
          uint8_t Flags = Option == 1 ? EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG : 0;
          B.OneOfOption(Choices[(Option + Next) % 8], Flags, IfrValue::U8(Option));
          Out.Options++;
        }
        B.End();
      } else if (P.Kind == 1) {
        B.CheckBox(Q, Next % 2 ? EFI_IFR_CHECKBOX_DEFAULT : 0);
      } else {
        B.Numeric(Q, EFI_IFR_NUMERIC_SIZE_2, 0, 1000, 1, true)
            .Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::U16(100))
            .InconsistentIf(Range)
            .This()
            .Uint16(1000)
            .GreaterThan()
            .End()
            .End();
      }
      if (Condition >= 1 && Condition <= 3) B.End();
      Out.Questions++;
    }
    B.End();
  }
  B.End();

  Out.Ifr = B.Data();
  Out.StringPackages = Table.Packages();
  Out.PackageList = PackageListBuilder(Options.PackageListGuid).Forms(Out.Ifr).Strings(Out.StringPackages).Build();
  return Out;
}

}  // namespace hii
