// The dump document of a parsed form set.
#include "app/dump.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "display/text.h"
#include "platform/ifr.h"
#include "platform/lib.h"
#include "strings/strings.h"

namespace corvane::app {
namespace {

using display::GuidText;
using display::Hex;
using display::TypeWidth;

std::string Text(FB_FORM_SET *FormSet, EFI_STRING_ID Id) {
  if (Id == 0) return "";
  CHAR16 *S = GetBrowserString(Id, FormSet->HiiHandle);
  if (S == nullptr) return "(no string " + std::to_string(Id) + ")";
  std::string Out = display::Utf8(S);
  FreePool(S);
  return Out;
}

uint64_t Number(const FB_VALUE &V) {
  uint64_t N = 0;
  size_t W = TypeWidth(V.Type);
  for (size_t I = 0; I < W && I < 8; ++I) N |= (uint64_t)V.Value.Bytes[I] << (8 * I);
  return N;
}

FB_VALUE ValueAt(const void *Record, size_t Offset) {
  FB_VALUE V;
  std::memcpy(&V, (const uint8_t *)Record + Offset, sizeof V);
  return V;
}

std::string ValueText(FB_FORM_SET *FormSet, const FB_VALUE &V, bool HexNumbers = false) {
  char Buffer[64];
  switch (V.Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_NUM_SIZE_64:
      return HexNumbers ? Hex(Number(V)) : std::to_string(Number(V));
    case EFI_IFR_TYPE_BOOLEAN: return V.Value.Bytes[0] ? "true" : "false";
    case EFI_IFR_TYPE_TIME:
      std::snprintf(Buffer, sizeof Buffer, "%02u:%02u:%02u", V.Value.Bytes[0], V.Value.Bytes[1], V.Value.Bytes[2]);
      return Buffer;
    case EFI_IFR_TYPE_DATE:
      std::snprintf(Buffer, sizeof Buffer, "%04u-%02u-%02u", V.Value.Bytes[0] | V.Value.Bytes[1] << 8,
                    V.Value.Bytes[2], V.Value.Bytes[3]);
      return Buffer;
    case EFI_IFR_TYPE_STRING: {
      uint16_t Id = (uint16_t)Number(V);
      return "\"" + Text(FormSet, Id) + "\"";
    }
    case EFI_IFR_TYPE_OTHER: return "other";
    case EFI_IFR_TYPE_UNDEFINED: return "undefined";
    default: return "type " + std::to_string(V.Type);
  }
}

const char *KindName(uint8_t OpCode) {
  switch (OpCode) {
    case EFI_IFR_SUBTITLE_OP: return "subtitle";
    case EFI_IFR_TEXT_OP: return "text";
    case EFI_IFR_IMAGE_OP: return "image";
    case EFI_IFR_ONE_OF_OP: return "one-of";
    case EFI_IFR_CHECKBOX_OP: return "checkbox";
    case EFI_IFR_NUMERIC_OP: return "numeric";
    case EFI_IFR_PASSWORD_OP: return "password";
    case EFI_IFR_ACTION_OP: return "action";
    case EFI_IFR_RESET_BUTTON_OP: return "reset-button";
    case EFI_IFR_REF_OP: return "ref";
    case EFI_IFR_DATE_OP: return "date";
    case EFI_IFR_TIME_OP: return "time";
    case EFI_IFR_STRING_OP: return "string";
    case EFI_IFR_ORDERED_LIST_OP: return "ordered-list";
    default: return nullptr;
  }
}

// Names and shapes of the expression opcodes.
struct OpShape {
  uint8_t OpCode;
  const char *Name;
  int Arity;     // operands taken from the stack
  bool Infix;    // written between its two operands
};

const OpShape kShapes[] = {
    {EFI_IFR_AND_OP, "and", 2, true},
    {EFI_IFR_OR_OP, "or", 2, true},
    {EFI_IFR_NOT_OP, "not", 1, false},
    {EFI_IFR_EQUAL_OP, "==", 2, true},
    {EFI_IFR_NOT_EQUAL_OP, "!=", 2, true},
    {EFI_IFR_GREATER_THAN_OP, ">", 2, true},
    {EFI_IFR_GREATER_EQUAL_OP, ">=", 2, true},
    {EFI_IFR_LESS_THAN_OP, "<", 2, true},
    {EFI_IFR_LESS_EQUAL_OP, "<=", 2, true},
    {EFI_IFR_BITWISE_AND_OP, "&", 2, true},
    {EFI_IFR_BITWISE_OR_OP, "|", 2, true},
    {EFI_IFR_BITWISE_NOT_OP, "~", 1, false},
    {EFI_IFR_SHIFT_LEFT_OP, "<<", 2, true},
    {EFI_IFR_SHIFT_RIGHT_OP, ">>", 2, true},
    {EFI_IFR_ADD_OP, "+", 2, true},
    {EFI_IFR_SUBTRACT_OP, "-", 2, true},
    {EFI_IFR_MULTIPLY_OP, "*", 2, true},
    {EFI_IFR_DIVIDE_OP, "/", 2, true},
    {EFI_IFR_MODULO_OP, "%", 2, true},
    {EFI_IFR_MATCH_OP, "match", 2, false},
    {EFI_IFR_MATCH2_OP, "match2", 2, false},
    {EFI_IFR_CATENATE_OP, "catenate", 2, false},
    {EFI_IFR_TO_LOWER_OP, "tolower", 1, false},
    {EFI_IFR_TO_UPPER_OP, "toupper", 1, false},
    {EFI_IFR_TO_UINT_OP, "touint", 1, false},
    {EFI_IFR_TO_STRING_OP, "tostring", 1, false},
    {EFI_IFR_TO_BOOLEAN_OP, "toboolean", 1, false},
    {EFI_IFR_LENGTH_OP, "length", 1, false},
    {EFI_IFR_QUESTION_REF2_OP, "questionref", 1, false},
    {EFI_IFR_QUESTION_REF3_OP, "questionref", 1, false},
    {EFI_IFR_STRING_REF2_OP, "stringref", 1, false},
    {EFI_IFR_SET_OP, "set", 1, false},
    {EFI_IFR_MID_OP, "mid", 3, false},
    {EFI_IFR_FIND_OP, "find", 3, false},
    {EFI_IFR_TOKEN_OP, "token", 3, false},
    {EFI_IFR_SPAN_OP, "span", 3, false},
    {EFI_IFR_CONDITIONAL_OP, "cond", 3, false},
    {EFI_IFR_MAP_OP, "map", 1, false},
};

std::string QuestionName(FB_FORM_SET *FormSet, EFI_QUESTION_ID Id) {
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    FB_FOR_EACH(FB_STATEMENT, S, &Form->StatementList, StatementLink) {
      if (S->QuestionId == Id && S->Prompt != 0) return "[" + Text(FormSet, S->Prompt) + "]";
    }
  }
  return "[question " + Hex(Id, 4) + "]";
}

std::string StorageName(const FB_STORAGE *Storage) {
  if (Storage == nullptr) return "?";
  if (Storage->Name != nullptr) return display::Utf8(Storage->Name, 256);
  return "storage " + std::to_string(Storage->VarStoreId);
}

std::string Strip(std::string S) {
  if (S.size() >= 2 && S.front() == '(' && S.back() == ')') {
    int Depth = 0;
    for (size_t I = 0; I < S.size(); ++I) {
      Depth += S[I] == '(' ? 1 : S[I] == ')' ? -1 : 0;
      if (Depth == 0 && I + 1 < S.size()) return S;
    }
    return S.substr(1, S.size() - 2);
  }
  return S;
}

}  // namespace

std::string ExpressionText(FB_FORM_SET *FormSet, const FB_EXPRESSION *Expression) {
  if (Expression == nullptr) return "";
  std::vector<std::string> Stack;
  std::string Postfix;
  bool Broken = false;
  FB_FOR_EACH(FB_EXPRESSION_OP, Op, &Expression->OpList, OpLink) {
    FB_VALUE V = ValueAt(Op, offsetof(FB_EXPRESSION_OP, Value));
    std::string Pushed;
    bool Pushes = true;
    switch (Op->OpCode) {
      case EFI_IFR_UINT8_OP:
      case EFI_IFR_UINT16_OP:
      case EFI_IFR_UINT32_OP:
      case EFI_IFR_UINT64_OP: {
        uint64_t N = Number(V);
        // Masks and large numbers read best in hexadecimal.
        bool Mask = N >= 0xFF && (N & (N + 1)) == 0;
        Pushed = N >= 0x10000 || Mask ? Hex(N) : std::to_string(N);
        break;
      }
      case EFI_IFR_TRUE_OP: Pushed = "true"; break;
      case EFI_IFR_FALSE_OP: Pushed = "false"; break;
      case EFI_IFR_ZERO_OP: Pushed = "0"; break;
      case EFI_IFR_ONE_OP: Pushed = "1"; break;
      case EFI_IFR_ONES_OP: Pushed = "ones"; break;
      case EFI_IFR_UNDEFINED_OP: Pushed = "undefined"; break;
      case EFI_IFR_VERSION_OP: Pushed = "version"; break;
      case EFI_IFR_THIS_OP: Pushed = "this"; break;
      case EFI_IFR_EQ_ID_VAL_OP:
        Pushed = "(" + QuestionName(FormSet, Op->QuestionId) + " == " + std::to_string(Number(V)) + ")";
        break;
      case EFI_IFR_EQ_ID_ID_OP:
        Pushed = "(" + QuestionName(FormSet, Op->QuestionId) + " == " + QuestionName(FormSet, Op->QuestionId2) + ")";
        break;
      case EFI_IFR_EQ_ID_VAL_LIST_OP: {
        Pushed = "(" + QuestionName(FormSet, Op->QuestionId) + " in {";
        for (UINT16 I = 0; I < Op->ListLength && Op->ValueList != nullptr; ++I) {
          Pushed += (I ? ", " : "") + std::to_string(ReadUnaligned16(Op->ValueList + I));
        }
        Pushed += "})";
        break;
      }
      case EFI_IFR_QUESTION_REF1_OP: Pushed = QuestionName(FormSet, Op->QuestionId); break;
      case EFI_IFR_RULE_REF_OP: Pushed = "rule(" + std::to_string(Op->RuleId) + ")"; break;
      case EFI_IFR_STRING_REF1_OP: Pushed = "\"" + Text(FormSet, (EFI_STRING_ID)Number(V)) + "\""; break;
      case EFI_IFR_SECURITY_OP: Pushed = "security(" + GuidText(Op->Guid) + ")"; break;
      case EFI_IFR_GET_OP:
        Pushed = "get(" + StorageName(Op->VarStorage) +
                 (Op->VarName != nullptr ? " " + display::Utf8(Op->VarName, 256)
                                         : " offset " + Hex(Op->VarOffset) + " width " + std::to_string(Op->VarWidth)) +
                 ")";
        break;
      case EFI_IFR_DUP_OP:
        if (Stack.empty()) {
          Broken = true;
          break;
        }
        Pushed = Stack.back();
        break;
      default:
        Pushes = false;
        break;
    }
    Postfix += (Postfix.empty() ? "" : " ") + Hex(Op->OpCode, 2);
    if (Pushes) {
      Stack.push_back(Pushed);
      continue;
    }
    const OpShape *Shape = nullptr;
    for (const OpShape &S : kShapes) {
      if (S.OpCode == Op->OpCode) Shape = &S;
    }
    if (Shape == nullptr || Stack.size() < (size_t)Shape->Arity) {
      Broken = true;
      continue;
    }
    std::vector<std::string> Args(Stack.end() - Shape->Arity, Stack.end());
    Stack.resize(Stack.size() - Shape->Arity);
    std::string Out;
    if (Shape->Infix) {
      Out = "(" + Args[0] + " " + Shape->Name + " " + Args[1] + ")";
    } else if (Op->OpCode == EFI_IFR_NOT_OP) {
      Out = "not " + Args[0];
    } else if (Op->OpCode == EFI_IFR_BITWISE_NOT_OP) {
      Out = "~" + Args[0];
    } else if (Op->OpCode == EFI_IFR_SET_OP) {
      Out = "set(" + StorageName(Op->VarStorage) +
            (Op->VarName != nullptr ? " " + display::Utf8(Op->VarName, 256) : " offset " + Hex(Op->VarOffset)) +
            ", " + Strip(Args[0]) + ")";
    } else if (Op->OpCode == EFI_IFR_MAP_OP) {
      std::string Pairs;
      size_t Index = 0;
      FB_FOR_EACH(FB_EXPRESSION, Sub, &Op->MapList, ExprLink) {
        Pairs += (Index == 0 ? "" : Index % 2 ? ": " : ", ") + Strip(ExpressionText(FormSet, Sub));
        ++Index;
      }
      Out = "map(" + Strip(Args[0]) + "; " + Pairs + ")";
    } else {
      Out = std::string(Shape->Name) + "(";
      for (size_t I = 0; I < Args.size(); ++I) Out += (I ? ", " : "") + Strip(Args[I]);
      Out += ")";
    }
    Stack.push_back(Out);
  }
  if (Broken || Stack.size() != 1) return "postfix " + Postfix;
  return Strip(Stack.back());
}

namespace {

const char *StorageKind(const FB_STORAGE *Storage) {
  switch (Storage->StorageType) {
    case FB_STORE_BUFFER: return "buffer";
    case FB_STORE_NAME_VALUE: return "name/value";
    case FB_STORE_EFI_BUFFER: return "efi-buffer";
    default: return "variable";
  }
}

Doc Location(FB_FORM_SET *FormSet, const FB_STATEMENT *S) {
  Doc L = Doc::Map();
  const FB_STORAGE *Storage = S->Storage;
  if (Storage == nullptr) {
    uint8_t Clock = S->Flags & 0x30;
    if ((S->OpCode == EFI_IFR_DATE_OP || S->OpCode == EFI_IFR_TIME_OP) && Clock == 0x10) {
      L.Set("kind", "real-time clock");
    } else if ((S->OpCode == EFI_IFR_DATE_OP || S->OpCode == EFI_IFR_TIME_OP) && Clock == 0x20) {
      L.Set("kind", "wake-up alarm");
    } else {
      L.Set("kind", "none");
    }
    return L;
  }
  switch (Storage->StorageType) {
    case FB_STORE_BUFFER:
    case FB_STORE_EFI_BUFFER:
      L.Set("kind", StorageKind(Storage));
      L.Set("name", StorageName(Storage));
      L.Set("guid", GuidText(Storage->Guid));
      L.Set("offset", Doc::Number(S->VarStoreInfo));
      L.Set("width", Doc::Number(S->ValueWidth));
      break;
    case FB_STORE_NAME_VALUE:
      L.Set("kind", "name/value");
      L.Set("guid", GuidText(Storage->Guid));
      L.Set("name", S->VarName != nullptr ? display::Utf8(S->VarName, 256) : Text(FormSet, S->VarStoreInfo));
      L.Set("width", Doc::Number(S->ValueWidth));
      break;
    default:
      L.Set("kind", "variable");
      L.Set("guid", GuidText(Storage->Guid));
      L.Set("name", S->VarName != nullptr ? display::Utf8(S->VarName, 256) : Text(FormSet, S->VarStoreInfo));
      L.Set("width", Doc::Number(S->ValueWidth));
      L.Set("attributes", Hex(Storage->Attributes, 8));
      break;
  }
  return L;
}

Doc Flags(uint8_t HeaderFlags) {
  static const std::pair<uint8_t, const char *> kNames[] = {
      {EFI_IFR_FLAG_READ_ONLY, "read-only"},       {EFI_IFR_FLAG_CALLBACK, "callback"},
      {EFI_IFR_FLAG_RESET_REQUIRED, "reset-required"}, {EFI_IFR_FLAG_REST_STYLE, "rest-style"},
      {EFI_IFR_FLAG_RECONNECT_REQUIRED, "reconnect-required"}, {EFI_IFR_FLAG_OPTIONS_ONLY, "options-only"},
  };
  Doc List = Doc::List();
  for (const auto &[Bit, Name] : kNames) {
    if (HeaderFlags & Bit) List.Add(Doc::Text(Name));
  }
  return List;
}

std::string DefaultStoreName(FB_FORM_SET *FormSet, EFI_DEFAULT_ID Id) {
  FB_FOR_EACH(FB_DEFAULT_STORE, Store, &FormSet->DefaultStoreList, StoreLink) {
    if (Store->DefaultId == Id) return Text(FormSet, Store->DefaultName);
  }
  return Id == 0 ? "standard" : Id == 1 ? "manufacturing" : "default " + std::to_string(Id);
}

Doc Statement(FB_FORM_SET *FormSet, FB_STATEMENT *S) {
  Doc D = Doc::Map();
  const char *Kind = KindName(S->OpCode);
  D.Set("kind", Kind != nullptr ? Kind : ("opcode " + Hex(S->OpCode, 2)).c_str());
  D.Set("prompt", Text(FormSet, S->Prompt));
  if (S->Help != 0) D.Set("help", Text(FormSet, S->Help));
  if (S->OpCode == EFI_IFR_TEXT_OP && S->TextTwo != 0) D.Set("text", Text(FormSet, S->TextTwo));
  bool HexDisplay = S->OpCode == EFI_IFR_NUMERIC_OP && (S->Flags & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_UINT_HEX;
  if (S->QuestionId != 0) {
    D.Set("question_id", Doc::Number(S->QuestionId));
    D.Set("flags", Flags(S->HeaderFlags));
    D.Set("value_in", Location(FormSet, S));
  }
  switch (S->OpCode) {
    case EFI_IFR_NUMERIC_OP: {
      D.Set("width", Doc::Number((uint64_t)1 << (S->Flags & EFI_IFR_NUMERIC_SIZE)));
      uint8_t Display = S->Flags & EFI_IFR_DISPLAY;
      D.Set("display", Display == EFI_IFR_DISPLAY_UINT_HEX ? "hexadecimal" : Display == EFI_IFR_DISPLAY_INT_DEC ? "signed decimal" : "decimal");
      D.Set("minimum", Doc::Number(S->MinValue));
      D.Set("maximum", Doc::Number(S->MaxValue));
      D.Set("step", Doc::Number(S->Step));
      break;
    }
    case EFI_IFR_STRING_OP:
    case EFI_IFR_PASSWORD_OP:
      D.Set("min_length", Doc::Number(S->MinValue));
      D.Set("max_length", Doc::Number(S->MaxValue));
      break;
    case EFI_IFR_ORDERED_LIST_OP:
      D.Set("max_entries", Doc::Number(S->MaxContainers));
      break;
    case EFI_IFR_RESET_BUTTON_OP:
      D.Set("applies_defaults", DefaultStoreName(FormSet, S->DefaultId) + " (" + std::to_string(S->DefaultId) + ")");
      break;
    case EFI_IFR_REF_OP: {
      Doc T = Doc::Map();
      if (!IsZeroGuid(&S->TargetFormSetGuid)) T.Set("formset", GuidText(S->TargetFormSetGuid));
      T.Set("form", Doc::Number(S->TargetFormId));
      if (S->TargetQuestionId != 0) T.Set("question", Doc::Number(S->TargetQuestionId));
      if (S->TargetDevicePath != 0) T.Set("device_path", Text(FormSet, S->TargetDevicePath));
      D.Set("target", T);
      break;
    }
    default:
      break;
  }
  Doc Options = Doc::List();
  FB_FOR_EACH(FB_OPTION, O, &S->OptionList, OptionLink) {
    Doc Opt = Doc::Map();
    Opt.Set("text", Text(FormSet, O->Option));
    Opt.Set("value", ValueText(FormSet, ValueAt(O, offsetof(FB_OPTION, Value))));
    Doc Marks = Doc::List();
    if (O->Flags & EFI_IFR_OPTION_DEFAULT) Marks.Add(Doc::Text("standard default"));
    if (O->Flags & EFI_IFR_OPTION_DEFAULT_MFG) Marks.Add(Doc::Text("manufacturing default"));
    Opt.Set("marks", Marks);
    if (O->SuppressExpr != nullptr) Opt.Set("suppress_if", ExpressionText(FormSet, O->SuppressExpr));
    Options.Add(Opt);
  }
  D.Set("options", Options);
  Doc Defaults = Doc::List();
  FB_FOR_EACH(FB_QUESTION_DEFAULT, Def, &S->DefaultList, DefaultLink) {
    Doc One = Doc::Map();
    One.Set("store_id", Doc::Number(Def->DefaultId));
    One.Set("store", DefaultStoreName(FormSet, Def->DefaultId));
    if (Def->ValueExpr != nullptr) {
      One.Set("value", "= " + ExpressionText(FormSet, Def->ValueExpr));
    } else {
      One.Set("value", ValueText(FormSet, ValueAt(Def, offsetof(FB_QUESTION_DEFAULT, Value)), HexDisplay));
    }
    Defaults.Add(One);
  }
  if (S->OpCode == EFI_IFR_CHECKBOX_OP) {
    // A check box carries its defaults in its own flags.
    for (auto [Bit, Id] : {std::pair{EFI_IFR_CHECKBOX_DEFAULT, 0}, std::pair{EFI_IFR_CHECKBOX_DEFAULT_MFG, 1}}) {
      Doc One = Doc::Map();
      One.Set("store_id", Doc::Number((uint64_t)Id));
      One.Set("store", DefaultStoreName(FormSet, (EFI_DEFAULT_ID)Id));
      One.Set("value", (S->Flags & Bit) != 0 ? "true" : "false");
      One.Set("from", "flags");
      Defaults.Add(One);
    }
  }
  D.Set("defaults", Defaults);
  if (S->SuppressExpr != nullptr) D.Set("suppress_if", ExpressionText(FormSet, S->SuppressExpr));
  if (S->GrayOutExpr != nullptr) D.Set("gray_out_if", ExpressionText(FormSet, S->GrayOutExpr));
  if (S->DisableExpr != nullptr) D.Set("disable_if", ExpressionText(FormSet, S->DisableExpr));
  if (S->ValueExpr != nullptr) D.Set("value_expression", ExpressionText(FormSet, S->ValueExpr));
  if (S->ReadExpr != nullptr) D.Set("read_expression", ExpressionText(FormSet, S->ReadExpr));
  if (S->WriteExpr != nullptr) D.Set("write_expression", ExpressionText(FormSet, S->WriteExpr));
  for (auto [List, Key] : {std::pair{&S->InconsistentList, "inconsistent_if"}, std::pair{&S->NoSubmitList, "no_submit_if"}}) {
    Doc Checks = Doc::List();
    FB_FOR_EACH(FB_EXPRESSION, E, List, ExprLink) {
      Doc C = Doc::Map();
      C.Set("when", ExpressionText(FormSet, E));
      C.Set("message", Text(FormSet, E->Error));
      Checks.Add(C);
    }
    D.Set(Key, Checks);
  }
  if (S->RefreshInterval != 0) D.Set("refresh_seconds", Doc::Number(S->RefreshInterval));
  if (!IsZeroGuid(&S->RefreshGroup)) D.Set("refresh_group", GuidText(S->RefreshGroup));
  return D;
}

}  // namespace

Doc DumpFormSet(FB_FORM_SET *FormSet) {
  Doc D = Doc::Map();
  D.Set("guid", GuidText(FormSet->FormSetGuid));
  D.Set("title", Text(FormSet, FormSet->FormSetTitle));
  if (FormSet->Help != 0) D.Set("help", Text(FormSet, FormSet->Help));
  Doc Storages = Doc::List();
  FB_FOR_EACH(FB_STORAGE, S, &FormSet->StorageList, StorageLink) {
    Doc One = Doc::Map();
    One.Set("id", Doc::Number(S->VarStoreId));
    One.Set("kind", StorageKind(S));
    One.Set("guid", GuidText(S->Guid));
    if (IsBufferStorage(S)) {
      One.Set("name", StorageName(S));
      One.Set("size", Doc::Number(S->Size));
    }
    if (S->StorageType == FB_STORE_NAME_VALUE) {
      Doc Names = Doc::List();
      FB_FOR_EACH(FB_NAME_VALUE, Item, &S->NameValueList, NameValueLink) {
        if (Item->Name != nullptr) Names.Add(Doc::Text(display::Utf8(Item->Name, 256)));
      }
      One.Set("items", Names);
    }
    if (S->StorageType == FB_STORE_EFI_VARIABLE || S->StorageType == FB_STORE_EFI_BUFFER) {
      One.Set("attributes", Hex(S->Attributes, 8));
    }
    Storages.Add(One);
  }
  D.Set("storages", Storages);
  Doc Stores = Doc::List();
  FB_FOR_EACH(FB_DEFAULT_STORE, Store, &FormSet->DefaultStoreList, StoreLink) {
    Doc One = Doc::Map();
    One.Set("id", Doc::Number(Store->DefaultId));
    One.Set("name", Text(FormSet, Store->DefaultName));
    Stores.Add(One);
  }
  D.Set("default_stores", Stores);
  Doc Forms = Doc::List();
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    Doc F = Doc::Map();
    F.Set("form_id", Doc::Number(Form->FormId));
    F.Set("title", Text(FormSet, Form->FormTitle));
    if (Form->Modal) F.Set("modal", Doc::Bool(true));
    if (Form->FormSuppress != nullptr) F.Set("suppress_if", ExpressionText(FormSet, Form->FormSuppress));
    Doc Rules = Doc::List();
    FB_FOR_EACH(FB_EXPRESSION, E, &Form->ExprList, ExprLink) {
      if (E->Kind != FB_EXPR_RULE) continue;
      Doc R = Doc::Map();
      R.Set("rule", Doc::Number(E->RuleId));
      R.Set("expression", ExpressionText(FormSet, E));
      Rules.Add(R);
    }
    F.Set("rules", Rules);
    Doc Statements = Doc::List();
    FB_FOR_EACH(FB_STATEMENT, S, &Form->StatementList, StatementLink) {
      // The blank line the parser adds after a subtitle has no prompt.
      if (S->OpCode == EFI_IFR_SUBTITLE_OP && S->Prompt == 0) continue;
      Statements.Add(Statement(FormSet, S));
    }
    F.Set("statements", Statements);
    Forms.Add(F);
  }
  D.Set("forms", Forms);
  return D;
}

}  // namespace corvane::app
