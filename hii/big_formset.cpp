// The big vendor form set: a large, regular form set that uses most of what
// real vendor IFR does, so that tests and benchmarks exercise the parser,
// the storages and the evaluator at scale.
#include <stdexcept>

#include "hii/hii.h"

namespace hii {

namespace {

const EFI_GUID VendorOpcodeGuid = {0x5E0D7B93, 0x21A4, 0x4C6F, {0x9B, 0x8E, 0x37, 0xD1, 0x0A, 0x6C, 0xF2, 0x45}};

// A text in each language: a few known ones are translated, others are tagged.
std::vector<std::u16string> Translated(const std::vector<std::string> &Languages,
                                       const std::string &English, const std::string &French,
                                       const std::string &German) {
  std::vector<std::u16string> Out;
  // One text comes out per language, in the order of Languages. The string table is built from the
  // same list, so the two line up by position.
  for (const std::string &Language : Languages) {
    // Just the start of the tag is compared, so "fr" and "fr-FR" both get the French text.
    if (Language.rfind("fr", 0) == 0) {
      Out.push_back(Ucs2(French));
    } else if (Language.rfind("de", 0) == 0) {
      Out.push_back(Ucs2(German));
    } else if (Language.rfind("en", 0) == 0) {
      Out.push_back(Ucs2(English));
    } else {
      Out.push_back(Ucs2("[" + Language + "] " + English));
    }
  }
  return Out;
}

// The kinds of question the generator cycles through.
enum Kind {
  KindCheckBox,
  KindNumeric8,
  KindNumeric16,
  KindNumeric32,
  KindNumeric64,
  KindOneOf8,
  KindOneOf16,
  KindString,
  KindOrderedList,
  // One turn of the cycle shared by three question types; the layout pass picks among them by how
  // many full cycles came before.
  KindDateTimePassword,
  KindCount
};

// String ids that are added to the table once and used by the opcodes below. Texts numbered per
// form or per question are kept elsewhere: form titles in a local list, prompts in the question
// plan.
struct Strings {
  EFI_STRING_ID Title, Help, MainTitle, Subtitle, StandardName, ManufacturingName;
  EFI_STRING_ID KindHelp[KindCount];
  EFI_STRING_ID OptionText[4];
  EFI_STRING_ID Error, Warning, NoSubmit, DefaultText, ActionPrompt, BannerText;
};

}  // namespace

// Works in two passes. The first gives each question its form, kind, storage, offset and
// conditions and records them in the result; the second emits the opcodes from that record. The
// storage sizes are known only after the first pass, yet the storages are declared ahead of the
// forms, so the passes can't be merged.
BigFormSet MakeBigVendorFormSet(const BigFormSetOptions &Options) {
  if (Options.Forms == 0) {
    throw std::invalid_argument("the big form set needs at least one form for its questions");
  }
  // Questions take ids from 1 up, then come one reference per form and the action, so the highest
  // id is Questions + Forms + 1. With 100 questions and 5 forms the references are 101 to 105 and
  // the action is 106.
  if (Options.Questions + Options.Forms + 2 > 0xFFFF) {
    throw std::length_error("too many questions for 16-bit question ids");
  }

  const std::vector<std::string> &Lang = Options.Languages;
  StringTable Table(Lang);
  Strings S;
  S.Title = Table.AddEach(Translated(Lang, "Vendor Setup", "Configuration du fabricant", "Herstellereinstellungen"));
  S.Help = Table.AddEach(Translated(Lang, "Settings of the vendor's devices", "Réglages des périphériques", "Einstellungen der Geräte"));
  S.MainTitle = Table.AddEach(Translated(Lang, "Main", "Principal", "Hauptmenü"));
  S.Subtitle = Table.AddEach(Translated(Lang, "Device settings", "Réglages des périphériques", "Geräteeinstellungen"));
  S.StandardName = Table.AddEach(Translated(Lang, "Standard defaults", "Valeurs standard", "Standardwerte"));
  S.ManufacturingName = Table.AddEach(Translated(Lang, "Manufacturing defaults", "Valeurs d'usine", "Werkseinstellungen"));
  const char *KindNames[KindCount] = {"a switch", "an 8-bit number", "a 16-bit number",
                                      "a 32-bit number", "a 64-bit number", "a choice",
                                      "a wide choice", "a text", "an order", "a date, time or password"};
  for (int k = 0; k < KindCount; k++) {
    std::string English = std::string("This setting is ") + KindNames[k] + ".";
    S.KindHelp[k] = Table.AddEach(Translated(Lang, English, "Réglage : " + std::string(KindNames[k]),
                                             "Einstellung: " + std::string(KindNames[k])));
  }
  S.OptionText[0] = Table.AddEach(Translated(Lang, "Disabled", "Désactivé", "Deaktiviert"));
  S.OptionText[1] = Table.AddEach(Translated(Lang, "Enabled", "Activé", "Aktiviert"));
  S.OptionText[2] = Table.AddEach(Translated(Lang, "Auto", "Automatique", "Automatisch"));
  S.OptionText[3] = Table.AddEach(Translated(Lang, "Legacy", "Hérité", "Veraltet"));
  S.Error = Table.AddEach(Translated(Lang, "The value is out of range.", "Valeur hors limites.", "Wert außerhalb des Bereichs."));
  S.Warning = Table.AddEach(Translated(Lang, "High values may damage the device.", "Valeur élevée dangereuse.", "Hohe Werte sind gefährlich."));
  S.NoSubmit = Table.AddEach(Translated(Lang, "This combination cannot be saved.", "Combinaison impossible.", "Kombination nicht speicherbar."));
  S.DefaultText = Table.AddEach(Translated(Lang, "default", "défaut", "Standard"));
  S.ActionPrompt = Table.AddEach(Translated(Lang, "Adjust fan curve", "Ajuster le ventilateur", "Lüfterkurve anpassen"));
  S.BannerText = Table.AddEach(Translated(Lang, "Vendor Corp.", "Vendor Corp.", "Vendor Corp."));

  BigFormSet Out;
  std::vector<EFI_STRING_ID> FormTitles;
  for (uint32_t f = 0; f < Options.Forms; f++) {
    std::string N = std::to_string(f + 1);
    FormTitles.push_back(Table.AddEach(Translated(Lang, "Device " + N, "Périphérique " + N, "Gerät " + N)));
  }

  // Lay the questions out first: their forms, kinds, storages and offsets.
  const size_t Variables = Options.EfiVariables.size();
  // One entry is kept even without EFI variables, for the single buffer storage that then holds
  // the questions.
  std::vector<uint32_t> Offsets(Variables == 0 ? 1 : Variables, 0);
  for (uint32_t i = 0; i < Options.Questions; i++) {
    BigFormSetQuestion Q{};
    Q.QuestionId = (EFI_QUESTION_ID)(i + 1);
    // Spreads the questions evenly and in rising form order, which the emitting loop depends on.
    // With 10 questions and 3 forms, i from 0 to 3 goes to form 2, 4 to 6 to form 3 and 7 to 9 to
    // form 4; form 1 is the main form. The product is taken in 64 bits so that it can't wrap.
    Q.FormId = (EFI_FORM_ID)(2 + (uint64_t)i * Options.Forms / (Options.Questions ? Options.Questions : 1));
    Kind K = (Kind)(i % KindCount);
    // Counts full cycles modulo 3: index 9 is a date, 19 a time, 29 a password and 39 a date
    // again.
    uint32_t Variant = (i / KindCount) % 3;
    switch (K) {
      case KindCheckBox: Q.OpCode = EFI_IFR_CHECKBOX_OP; Q.Width = 1; break;
      case KindNumeric8: Q.OpCode = EFI_IFR_NUMERIC_OP; Q.Width = 1; break;
      case KindNumeric16: Q.OpCode = EFI_IFR_NUMERIC_OP; Q.Width = 2; break;
      case KindNumeric32: Q.OpCode = EFI_IFR_NUMERIC_OP; Q.Width = 4; break;
      case KindNumeric64: Q.OpCode = EFI_IFR_NUMERIC_OP; Q.Width = 8; break;
      case KindOneOf8: Q.OpCode = EFI_IFR_ONE_OF_OP; Q.Width = 1; break;
      case KindOneOf16: Q.OpCode = EFI_IFR_ONE_OF_OP; Q.Width = 2; break;
      case KindString: Q.OpCode = EFI_IFR_STRING_OP; Q.Width = 2 * 16; break;
      case KindOrderedList: Q.OpCode = EFI_IFR_ORDERED_LIST_OP; Q.Width = 4; break;
      default:
        Q.OpCode = Variant == 0 ? EFI_IFR_DATE_OP : Variant == 1 ? EFI_IFR_TIME_OP : EFI_IFR_PASSWORD_OP;
        // A date takes a 16-bit year, a month and a day; a time takes three single bytes; a
        // password has room for eight two-byte characters.
        Q.Width = Variant == 0 ? 4 : Variant == 1 ? 3 : 2 * 8;
        break;
    }
    size_t Store = Variables == 0 ? 0 : i % Variables;
    Q.VarStoreId = Variables == 0 ? Options.VarStoreId : (EFI_VARSTORE_ID)(Store + 1);
    // A reference, so adding the width below moves the end of that storage. Values are packed with
    // no alignment: in a single storage the first cycle fills 59 bytes, so the 16-bit number at
    // index 12 lands on offset 61.
    uint32_t &Offset = Offsets[Store];
    Q.VarOffset = (uint16_t)Offset;
    Offset += Q.Width;
    if (Offset > 0xFFFF) {
      throw std::length_error("the questions need more than a 16-bit storage size");
    }
    Q.Suppressed = i % 7 == 6;
    // Suppression wins where both patterns meet, first at index 76, so a question has at most one
    // enclosing condition and one End closes it.
    Q.GrayedOut = !Q.Suppressed && i % 11 == 10;
    Q.InconsistentIf = Q.OpCode == EFI_IFR_NUMERIC_OP;
    Q.WarningIf = Q.InconsistentIf && i % 13 == 12;
    Q.NoSubmitIf = Q.InconsistentIf && i % 17 == 16;
    std::string N = std::to_string(i + 1);
    Q.Prompt = Table.AddEach(Translated(Lang, "Setting " + N, "Réglage " + N, "Einstellung " + N));
    Out.Questions.push_back(Q);
  }
  Out.VarStoreSize = (uint16_t)Offsets[0];
  for (size_t v = 0; v < Variables; v++) {
    EFI_GUID Guid = Options.VarStoreGuid;
    Guid.Data1 += (uint32_t)v;
    Out.EfiVariableSizes.push_back((uint16_t)Offsets[v]);
    Out.EfiVariableGuids.push_back(Guid);
  }

  IfrBuilder B;
  B.FormSet(Options.FormSetGuid, S.Title, S.Help, Options.ClassGuids)
      .Class(EFI_ON_BOARD_DEVICE_CLASS)
      .SubClass(EFI_SETUP_APPLICATION_SUBCLASS)
      .DefaultStore(S.StandardName, EFI_HII_DEFAULT_CLASS_STANDARD)
      .DefaultStore(S.ManufacturingName, EFI_HII_DEFAULT_CLASS_MANUFACTURING);
  // Storages come before the first form so that a storage id is declared before a question names
  // it.
  if (Variables == 0) {
    B.VarStore(Options.VarStoreGuid, Options.VarStoreId, Out.VarStoreSize, Options.VarStoreName);
  }
  for (size_t v = 0; v < Variables; v++) {
    B.VarStoreEfi((EFI_VARSTORE_ID)(v + 1), Out.EfiVariableGuids[v], Options.EfiAttributes,
                  Out.EfiVariableSizes[v], Options.EfiVariables[v]);
  }

  // The main form: a banner, a subtitle, one reference per form, and an
  // action question in value-key mode.
  EFI_QUESTION_ID NextRefId = (EFI_QUESTION_ID)(Options.Questions + 1);
  Out.FormIds.push_back(1);
  B.Form(1, S.MainTitle).Banner(S.BannerText, 0, EFI_IFR_BANNER_ALIGN_CENTER).Subtitle(S.Subtitle);
  for (uint32_t f = 0; f < Options.Forms; f++) {
    EFI_FORM_ID Target = (EFI_FORM_ID)(2 + f);
    B.Ref({.Prompt = FormTitles[f], .Help = S.Help, .QuestionId = NextRefId++}, Target);
    Out.FormIds.push_back(Target);
  }
  B.ValueKeysOn()
      .Action({.Prompt = S.ActionPrompt, .Help = S.Help, .QuestionId = NextRefId++,
               .Flags = EFI_IFR_FLAG_CALLBACK},
              0)
      .ValueKeysOff()
      .Label(0x1000)
      .End();

  size_t Next = 0;
  for (uint32_t f = 0; f < Options.Forms; f++) {
    EFI_FORM_ID FormId = (EFI_FORM_ID)(2 + f);
    B.Form(FormId, FormTitles[f]).Subtitle(S.Subtitle);
    // Rule 0 of every form: question 1 (a check box) is off.
    B.Rule(0).EqIdValList(1, {0}).End();
    // Stops at the first question of another form. With more forms than questions some forms stay
    // empty: 2 questions in 4 forms land in forms 2 and 4, while 3 and 5 get just their subtitle
    // and rule.
    for (; Next < Out.Questions.size() && Out.Questions[Next].FormId == FormId; Next++) {
      const BigFormSetQuestion &Q = Out.Questions[Next];
      size_t i = Next;
      // Must repeat the layout's formula, since OpCode alone doesn't tell an 8-bit one-of from a
      // 16-bit one.
      Kind K = (Kind)(i % KindCount);
      Question H{.Prompt = Q.Prompt, .Help = S.KindHelp[K], .QuestionId = Q.QuestionId,
                 .VarStoreId = Q.VarStoreId, .VarStoreInfo = Q.VarOffset};
      if (i % 5 == 0) H.Flags |= EFI_IFR_FLAG_CALLBACK;
      if (i % 29 == 28) H.Flags |= EFI_IFR_FLAG_RESET_REQUIRED;

      // Opens a scope around the whole question, closed by the End after the switch. The question
      // is hidden while question 1 is on.
      if (Q.Suppressed) {
        B.SuppressIf().EqIdVal(1, 1);
      } else if (Q.GrayedOut) {
        // Operands come before operators. Rule 0 is pushed, then 1 < 2 gives true, and And joins
        // the two, so the question is grayed out exactly while question 1 is off.
        B.GrayOutIf().RuleRef(0).Uint8(1).Uint8(2).LessThan().And();
      }
      if (i % 19 == 18) {
        B.Guid(VendorOpcodeGuid, {(uint8_t)i, 0xA5, 0x5A, 0x01});
      }

      switch (Q.OpCode) {
        case EFI_IFR_CHECKBOX_OP:
          B.CheckBox(H, i % 2 ? EFI_IFR_CHECKBOX_DEFAULT : EFI_IFR_CHECKBOX_DEFAULT_MFG, true)
              .Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::Bool(i % 2 != 0))
              .End();
          break;
        case EFI_IFR_NUMERIC_OP: {
          uint8_t Size = K == KindNumeric8 ? EFI_IFR_NUMERIC_SIZE_1
                         : K == KindNumeric16 ? EFI_IFR_NUMERIC_SIZE_2
                         : K == KindNumeric32 ? EFI_IFR_NUMERIC_SIZE_4
                                              : EFI_IFR_NUMERIC_SIZE_8;
          uint8_t Flags = Size | (i % 3 == 0 ? EFI_IFR_DISPLAY_UINT_HEX : EFI_IFR_DISPLAY_UINT_DEC);
          // Each maximum is below the top of its width, so the storage can hold values above it,
          // such as 201 in 8 bits, for the inconsistency check to refuse.
          uint64_t Max = Q.Width == 1 ? 200 : Q.Width == 2 ? 60000 : Q.Width == 4 ? 4000000000u : 1ull << 40;
          B.Numeric(H, Flags, 1, Max, 1, true);
          if (i % 23 == 22) {
            // This default is computed: 3 + 4 gives 7. The first End closes the value expression,
            // the second the default itself. Index 22 is the first number to get it.
            B.DefaultWithValue(EFI_HII_DEFAULT_CLASS_STANDARD, Size).Value().Uint8(3).Uint8(4).Add().End().End();
          } else {
            B.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::Sized(Flags, 10));
          }
          B.Default(EFI_HII_DEFAULT_CLASS_MANUFACTURING, IfrValue::Sized(Flags, 20));
          B.InconsistentIf(S.Error).This().Uint64(Max).GreaterThan().End();
          if (Q.WarningIf) {
            // Index 12, for example, is a 16-bit number with a maximum of 60000, so values from
            // 30001 up draw the warning.
            B.WarningIf(S.Warning, 5).This().Uint64(Max / 2).GreaterThan().End();
          }
          if (Q.NoSubmitIf) {
            B.NoSubmitIf(S.NoSubmit).This().Ones().Equal().End();
          }
          B.End();
          break;
        }
        case EFI_IFR_ONE_OF_OP: {
          uint8_t Flags = K == KindOneOf8 ? EFI_IFR_NUMERIC_SIZE_1 : EFI_IFR_NUMERIC_SIZE_2;
          B.OneOf(H, Flags, 0, 3, 0);
          for (uint8_t o = 0; o < 4; o++) {
            uint8_t OptionFlags = o == 1 ? EFI_IFR_OPTION_DEFAULT : o == 2 ? EFI_IFR_OPTION_DEFAULT_MFG : 0;
            if (K == KindOneOf16 && o == 3) {
              // The legacy choice is offered only while question 1 is on.
              B.SuppressIf().EqIdVal(1, 0).OneOfOption(S.OptionText[o], OptionFlags, IfrValue::Sized(Flags, o)).End();
            } else {
              B.OneOfOption(S.OptionText[o], OptionFlags, IfrValue::Sized(Flags, o));
            }
          }
          B.End();
          break;
        }
        case EFI_IFR_STRING_OP:
          B.String(H, 0, 16, 0, true).Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::String(S.DefaultText)).End();
          break;
        case EFI_IFR_ORDERED_LIST_OP:
          B.OrderedList(H, 4, 0);
          for (uint8_t o = 0; o < 4; o++) {
            // The values start at 1, because a zero in an ordered list marks the end of its
            // entries.
            B.OneOfOption(S.OptionText[o], 0, IfrValue::U8((uint8_t)(o + 1)));
          }
          B.Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::Buffer({1, 2, 3, 4})).End();
          break;
        case EFI_IFR_DATE_OP:
          B.Date(H, 0, true).Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::Date(2026, 1, 1)).End();
          break;
        case EFI_IFR_TIME_OP:
          B.Time(H, 0, true).Default(EFI_HII_DEFAULT_CLASS_STANDARD, IfrValue::Time(12, 0, 0)).End();
          break;
        default:
          B.Password(H, 0, 8);
          break;
      }
      if (Q.Suppressed || Q.GrayedOut) {
        B.End();
      }
    }
    B.End();  // form
  }
  B.End();  // form set

  Out.Ifr = B.Data();
  Out.StringPackages = Table.Packages();
  Out.PackageList = PackageListBuilder(Options.PackageListGuid).Forms(Out.Ifr).Strings(Out.StringPackages).Build();
  return Out;
}

}  // namespace hii
