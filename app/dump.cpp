// The dump document: every form set written through a DumpWriter as it is
// walked, with one index per form set for question prompts and form titles.
#include "app/dump.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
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

// Assembles the value's bytes lowest first, so the bytes 34 12 of a two-byte type give 0x1234.
// TypeWidth decides how many bytes count and the loop stops at eight, the size of the result;
// bytes past the type's width are not read and leave zeros.
uint64_t Number(const FB_VALUE &V) {
  uint64_t N = 0;
  size_t W = TypeWidth(V.Type);
  for (size_t I = 0; I < W && I < 8; ++I) N |= (uint64_t)V.Value.Bytes[I] << (8 * I);
  return N;
}

// Copies the value out byte by byte, so the member at Offset may sit at any alignment. Offset has
// to come from offsetof on the record's real type, since nothing here checks it.
FB_VALUE ValueAt(const void *Record, size_t Offset) {
  FB_VALUE V;
  std::memcpy(&V, (const uint8_t *)Record + Offset, sizeof V);
  return V;
}

// Gives null for an opcode without a name here; Statement then writes the opcode's number, so such
// a statement still appears in the dump.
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

// MakeExpressionText reads Args[0] and Args[1] of an infix row without looking at Arity, so a row
// with Infix set must have Arity 2. The rows for not, ~, set and map supply only their Arity:
// those four opcodes have their own branches, which write the name themselves.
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


// The shape of each expression opcode by its value, or null.
const OpShape *ShapeOf(uint8_t OpCode) {
  // Built once, on the first call, and kept for the life of the program. It has 256 entries, so a
  // uint8_t opcode can index it without a range check, and opcodes that are not in kShapes stay
  // null. The entries point into kShapes, so a new operator needs only a row there.
  static const auto *const kTable = [] {
    static const OpShape *Table[256] = {};
    for (const OpShape &S : kShapes) Table[S.OpCode] = &S;
    return Table;
  }();
  return kTable[OpCode];
}

// Falls back in steps: "?" without a storage, the storage's name if it has one, and otherwise its
// number, as in "storage 3".
std::string StorageName(const FB_STORAGE *Storage) {
  if (Storage == nullptr) return "?";
  if (Storage->Name != nullptr) return display::Utf8(Storage->Name, 256);
  return "storage " + std::to_string(Storage->VarStoreId);
}

// Removes one outer pair of parentheses, and only if the first one closes at the very end. In "(a)
// and (b)" the depth is back at 0 after the third character, so the text is returned whole; "((a)
// and (b))" reaches 0 only at its last character and becomes "(a) and (b)".
std::string Strip(std::string S) {
  if (S.size() >= 2 && S.front() == '(' && S.back() == ')') {
    int Depth = 0;
    for (size_t I = 0; I < S.size(); ++I) {
      Depth += S[I] == '(' ? 1 : S[I] == ')' ? -1 : 0;
      if (Depth == 0 && I + 1 < S.size()) return S;
    }
    S.pop_back();  // in place: the text is the caller's to give up
    S.erase(0, 1);
    return S;
  }
  return S;
}

std::string Quoted(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size() + 2);
  Out.append("\"").append(Text).append("\"");
  return Out;
}

// Reads the type without a null test, so callers must have a storage in hand. Location deals with
// a missing storage before it gets here.
const char *KindOfStorage(const FB_STORAGE *Storage) {
  switch (Storage->StorageType) {
    case FB_STORE_BUFFER: return "buffer";
    case FB_STORE_NAME_VALUE: return "name/value";
    case FB_STORE_EFI_BUFFER: return "efi-buffer";
    default: return "variable";
  }
}

// The order of this table is the order in which a question's flags appear in the dump.
const std::pair<uint8_t, const char *> kFlagNames[] = {
    {EFI_IFR_FLAG_READ_ONLY, "read-only"},       {EFI_IFR_FLAG_CALLBACK, "callback"},
    {EFI_IFR_FLAG_RESET_REQUIRED, "reset-required"}, {EFI_IFR_FLAG_REST_STYLE, "rest-style"},
    {EFI_IFR_FLAG_RECONNECT_REQUIRED, "reconnect-required"}, {EFI_IFR_FLAG_OPTIONS_ONLY, "options-only"},
};

// One form set going out through a writer.
class FormSetDump {
 public:
  FormSetDump(FB_FORM_SET *FormSet, DumpWriter &W, bool Current = false)
      : FormSet_(FormSet), W_(W), Current_(Current) {
    // The first statement with a prompt names a question, as forms are read.
    FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
      // emplace keeps the entry that is already there, so of two forms with the same id the first
      // one supplies the titles of links.
      Forms_.emplace(Form->FormId, Form);
      FB_FOR_EACH(FB_STATEMENT, S, &Form->StatementList, StatementLink) {
        // Statements without a prompt are left out, so a later statement with the same question id
        // can still name the question. Only the string id is kept here; the text is fetched when
        // an expression first needs it.
        if (S->QuestionId != 0 && S->Prompt != 0) Prompts_.emplace(S->QuestionId, S->Prompt);
      }
    }
  }

  void Write();

 private:
  // An expression in infix form with question prompts, e.g.
  // `[Turbo Ratio] > 45 and [Power Profile] == 2`.
  const std::string &ExpressionText(const FB_EXPRESSION *Expression);
  std::string MakeExpressionText(const FB_EXPRESSION *Expression);
  // A string of the form set in the current language, fetched once; the view
  // stays valid while the form set is written.
  std::string_view Text(EFI_STRING_ID Id) {
    // Id 0 means no string and gives an empty view without asking the string service.
    if (Id == 0) return {};
    if (Id >= Texts_.size()) Texts_.resize((size_t)Id + 1);
    // The test is on the pointer, not the length, so a string that was fetched and found empty is
    // not fetched again. That works only because FetchText returns a non-null pointer even for an
    // empty text.
    if (Texts_[Id].data() != nullptr) return Texts_[Id];
    return Texts_[Id] = FetchText(Id);
  }
  std::string_view FetchText(EFI_STRING_ID Id);

  // "[prompt]" of a question, or "[question 0x0012]" when no statement has it.
  void AppendQuestionName(EFI_QUESTION_ID Id, std::string &Out);

  // Every text of the form set is UTF-8 as it is made (from UCS-2 or ASCII).
  void Put(const char *Name, std::string_view Text) {
    // The writer takes a key and then its value, so each key must be followed by exactly one
    // value, list or map.
    W_.Key(Name);
    W_.WellFormed(Text);
  }

  std::string ValueText(const FB_VALUE &V, bool HexNumbers = false);
  std::string DefaultStoreName(EFI_DEFAULT_ID Id);
  void Location(const FB_STATEMENT *S);
  void Statement(FB_STATEMENT *S);
  void Storages();

  FB_FORM_SET *FormSet_;
  DumpWriter &W_;
  bool Current_;  // the questions' values as their storages hold them
  std::unordered_map<EFI_QUESTION_ID, EFI_STRING_ID> Prompts_;
  std::unordered_map<EFI_FORM_ID, const FB_FORM *> Forms_;
  std::unordered_map<const FB_EXPRESSION *, std::string> Expressions_;
  std::vector<std::string_view> Texts_;  // by string id; null until fetched
  // Reused from one fetch to the next; it grows for a long string and is not shrunk again.
  std::vector<CHAR16> Fetched_;          // the last text as the string service gave it
  std::vector<std::unique_ptr<char[]>> Blocks_;  // the texts' UTF-8, never moved
  // Both count bytes of the last block in Blocks_. They start at zero, so the first text that is
  // not empty allocates a block.
  size_t BlockUsed_ = 0, BlockSize_ = 0;
  std::unordered_map<const FB_STORAGE *, std::pair<std::string, std::string>> StorageTexts_;  // name, GUID
};

// Text calls this once for each id and keeps the view. The string is first read as CHAR16 units
// into Fetched_, then converted into the current block, where it stays until this object goes
// away.
std::string_view FormSetDump::FetchText(EFI_STRING_ID Id) {
  if (Fetched_.empty()) Fetched_.resize(256);
  UINTN Size = Fetched_.size() * sizeof(CHAR16);
  EFI_STATUS Status = GetBrowserStringInto(Id, FormSet_->HiiHandle, Fetched_.data(), &Size);
  // The call reports the size it needs in bytes, so the buffer is enlarged to that many units plus
  // one and the call repeated once. Size has to be set again before the second call because it is
  // both input and output.
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Fetched_.resize(Size / sizeof(CHAR16) + 1);
    Size = Fetched_.size() * sizeof(CHAR16);
    Status = GetBrowserStringInto(Id, FormSet_->HiiHandle, Fetched_.data(), &Size);
  }
  std::string Missing;
  size_t Units = 0;
  if (Status != EFI_SUCCESS) {
    // A failed lookup becomes visible text such as "(no string 5)" and is cached like any other,
    // so one bad id does not stop the dump.
    Missing = "(no string " + std::to_string(Id) + ")";
  } else {
    while (Fetched_[Units] != 0) ++Units;
  }
  // Each text is kept once, as UTF-8 (three bytes a unit at most), in blocks
  // that are never moved, so that views of earlier texts stay good.
  const size_t Most = Status != EFI_SUCCESS ? Missing.size() : Units * 3;
  // Leaves before Blocks_.back() is used, as there may be no block yet. The pointer must not be
  // null, or Text would take the string as not fetched.
  if (Most == 0) return std::string_view("", 0);
  // The space is checked against the largest possible size, while only the bytes really written
  // are counted below. A text that does not fit starts a new block and the rest of the old one
  // stays unused; a text above 64 KiB gets a block of its own size.
  if (BlockSize_ - BlockUsed_ < Most) {
    BlockSize_ = std::max<size_t>(64 * 1024, Most);
    Blocks_.push_back(std::make_unique<char[]>(BlockSize_));
    BlockUsed_ = 0;
  }
  char *Start = Blocks_.back().get() + BlockUsed_;
  char *End = Start;
  if (Status != EFI_SUCCESS) {
    End = std::copy(Missing.begin(), Missing.end(), Start);
  } else {
    for (size_t I = 0; I < Units; ++I) End = display::PutUtf8Unit(Fetched_[I], End);
  }
  BlockUsed_ += (size_t)(End - Start);
  return std::string_view(Start, (size_t)(End - Start));
}

// Turns a value into text by its type. HexNumbers affects only the four numeric types, and callers
// set it when the question itself is displayed in hexadecimal.
std::string FormSetDump::ValueText(const FB_VALUE &V, bool HexNumbers) {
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
      // The year takes two bytes, low one first, followed by month and day: E8 07 02 1D gives
      // 0x07E8 = 2024 and so "2024-02-29".
      std::snprintf(Buffer, sizeof Buffer, "%04u-%02u-%02u", V.Value.Bytes[0] | V.Value.Bytes[1] << 8,
                    V.Value.Bytes[2], V.Value.Bytes[3]);
      return Buffer;
    case EFI_IFR_TYPE_STRING: {
      // A string value holds the id of a string, so the text is looked up in the form set and
      // written in quotes.
      uint16_t Id = (uint16_t)Number(V);
      return Quoted(Text(Id));
    }
    case EFI_IFR_TYPE_OTHER: return "other";
    case EFI_IFR_TYPE_UNDEFINED: return "undefined";
    default: return "type " + std::to_string(V.Type);
  }
}

const std::string &FormSetDump::ExpressionText(const FB_EXPRESSION *Expression) {
  static const std::string kNone;
  if (Expression == nullptr) return kNone;
  // Statements in one condition's scope share its expression: made once.
  auto [Known, New] = Expressions_.try_emplace(Expression);
  // MakeExpressionText must not add to Expressions_ while this runs, since a rehash would
  // invalidate the iterator Known. That is why the expressions inside a map are made by calling
  // MakeExpressionText directly. The returned reference stays good, as rehashing does not move the
  // map's elements.
  if (New) Known->second = MakeExpressionText(Expression);
  return Known->second;
}

void FormSetDump::AppendQuestionName(EFI_QUESTION_ID Id, std::string &Out) {
  auto It = Prompts_.find(Id);
  if (It == Prompts_.end()) {
    Out.append("[question ").append(Hex(Id, 4)).append("]");
  } else {
    Out.append("[").append(Text(It->second)).append("]");
  }
}

// Expressions are stored in postfix order, so this runs them on a stack of texts instead of
// values. For the operations [A], 45, >, ([B] == 2), and, the stack holds "[A]" and "45", then
// "([A] > 45)", then both comparisons, then "(([A] > 45) and ([B] == 2))". The last Strip leaves
// "([A] > 45) and ([B] == 2)".
std::string FormSetDump::MakeExpressionText(const FB_EXPRESSION *Expression) {
  std::vector<std::string> Stack;
  bool Broken = false;
  auto Decimal = [](uint64_t N, std::string &Out) {
    // A uint64_t has at most 20 decimal digits, so to_chars cannot run out of room. It writes no
    // terminating zero; the append goes by the end pointer it returns.
    char Digits[24];
    Out.append(Digits, std::to_chars(Digits, Digits + sizeof Digits, N).ptr);
  };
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
        if (N >= 0x10000 || Mask) {
          Pushed = Hex(N);
        } else {
          Decimal(N, Pushed);
        }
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
        // The comparison is made by a single operation, so the text brings its own parentheses.
        // They keep it apart from its neighbours inside a larger expression, just as the infix
        // operators below do for theirs.
        Pushed = "(";
        AppendQuestionName(Op->QuestionId, Pushed);
        Pushed += " == ";
        Decimal(Number(V), Pushed);
        Pushed += ")";
        break;
      case EFI_IFR_EQ_ID_ID_OP:
        Pushed = "(";
        AppendQuestionName(Op->QuestionId, Pushed);
        Pushed += " == ";
        AppendQuestionName(Op->QuestionId2, Pushed);
        Pushed += ")";
        break;
      case EFI_IFR_EQ_ID_VAL_LIST_OP: {
        Pushed = "(";
        AppendQuestionName(Op->QuestionId, Pushed);
        Pushed += " in {";
        // The values are read through ReadUnaligned16, which does not need the list to be aligned.
        // A null list gives "in {}".
        for (UINT16 I = 0; I < Op->ListLength && Op->ValueList != nullptr; ++I) {
          if (I != 0) Pushed += ", ";
          Decimal(ReadUnaligned16(Op->ValueList + I), Pushed);
        }
        Pushed += "})";
        break;
      }
      case EFI_IFR_QUESTION_REF1_OP: AppendQuestionName(Op->QuestionId, Pushed); break;
      case EFI_IFR_RULE_REF_OP:
        Pushed = "rule(";
        Decimal(Op->RuleId, Pushed);
        Pushed += ")";
        break;
      case EFI_IFR_STRING_REF1_OP: Pushed = Quoted(Text((EFI_STRING_ID)Number(V))); break;
      case EFI_IFR_SECURITY_OP: Pushed = "security(" + GuidText(Op->Guid) + ")"; break;
      case EFI_IFR_GET_OP:
        Pushed = "get(" + StorageName(Op->VarStorage) +
                 (Op->VarName != nullptr ? " " + display::Utf8(Op->VarName, 256)
                                         : " offset " + Hex(Op->VarOffset) + " width " + std::to_string(Op->VarWidth)) +
                 ")";
        break;
      case EFI_IFR_DUP_OP:
        // There is nothing to duplicate, so the expression is marked Broken and whatever is on the
        // stack at the end is dropped in favour of the postfix form.
        if (Stack.empty()) {
          Broken = true;
          break;
        }
        Pushed = Stack.back();
        break;
      default:
        // Any other opcode is taken as an operator, which needs operands from the stack and is
        // looked up in kShapes below.
        Pushes = false;
        break;
    }
    if (Pushes) {
      Stack.push_back(std::move(Pushed));
      continue;
    }
    const OpShape *Shape = ShapeOf(Op->OpCode);
    // An unknown opcode or too few operands leaves the stack as it is. Broken is never cleared, so
    // the whole expression ends up as postfix; the size test also keeps Args from pointing before
    // the start of the stack.
    if (Shape == nullptr || Stack.size() < (size_t)Shape->Arity) {
      Broken = true;
      continue;
    }
    // The operands are the top Arity entries; the result takes the first's place.
    std::string *Args = Stack.data() + (Stack.size() - Shape->Arity);
    std::string Out;
    if (Shape->Infix) {
      Out.reserve(Args[0].size() + Args[1].size() + 8);
      // The parentheses are always added, so grouping never depends on the precedence of the
      // operators. A pair that turns out to be the outermost one is removed by Strip later.
      Out.append("(").append(Args[0]).append(" ").append(Shape->Name).append(" ").append(Args[1]).append(")");
    } else if (Op->OpCode == EFI_IFR_NOT_OP) {
      // The operand keeps its parentheses here, unlike in the function forms below: without them
      // "not ([A] == 1)" would read as if only [A] were negated.
      Out = "not " + Args[0];
    } else if (Op->OpCode == EFI_IFR_BITWISE_NOT_OP) {
      Out = "~" + Args[0];
    } else if (Op->OpCode == EFI_IFR_SET_OP) {
      Out = "set(" + StorageName(Op->VarStorage) +
            (Op->VarName != nullptr ? " " + display::Utf8(Op->VarName, 256) : " offset " + Hex(Op->VarOffset)) +
            ", " + Strip(std::move(Args[0])) + ")";
    } else if (Op->OpCode == EFI_IFR_MAP_OP) {
      std::string Pairs;
      size_t Index = 0;
      FB_FOR_EACH(FB_EXPRESSION, Sub, &Op->MapList, ExprLink) {
        // The map's expressions alternate between what to match and what to return, so odd places
        // get a colon before them and even ones a comma: "map([A]; 1: 10, 2: 20)". Each is a
        // complete expression with a stack of its own.
        Pairs += (Index == 0 ? "" : Index % 2 ? ": " : ", ") + Strip(MakeExpressionText(Sub));
        ++Index;
      }
      Out = "map(" + Strip(std::move(Args[0])) + "; " + Pairs + ")";
    } else {
      Out = std::string(Shape->Name) + "(";
      // Commas and the enclosing parentheses already separate the arguments, so each one loses its
      // own outer pair.
      for (int I = 0; I < Shape->Arity; ++I) Out.append(I ? ", " : "").append(Strip(std::move(Args[I])));
      Out += ")";
    }
    // Args points into Stack, so the operands may be dropped only after Out is complete.
    Stack.resize(Stack.size() - Shape->Arity);
    Stack.push_back(std::move(Out));
  }
  // A well-formed expression leaves exactly one text. Leftover operands or an empty list also end
  // here, and the opcodes are then listed by number without their operands.
  if (Broken || Stack.size() != 1) {
    // Written only for what cannot be read back as infix.
    std::string Postfix = "postfix ";
    bool First = true;
    FB_FOR_EACH(FB_EXPRESSION_OP, Op, &Expression->OpList, OpLink) {
      Postfix += (First ? "" : " ") + Hex(Op->OpCode, 2);
      First = false;
    }
    return Postfix;
  }
  return Strip(std::move(Stack.back()));
}

void FormSetDump::Location(const FB_STATEMENT *S) {
  W_.Key("value_in");
  W_.BeginMap();
  const FB_STORAGE *Storage = S->Storage;
  if (Storage == nullptr) {
    // Without a storage only date and time questions can have a source, chosen by these two bits
    // of their flags. Both bits set, neither set, or any other kind of statement gives "none".
    uint8_t Clock = S->Flags & 0x30;
    bool DateOrTime = S->OpCode == EFI_IFR_DATE_OP || S->OpCode == EFI_IFR_TIME_OP;
    Put("kind", DateOrTime && Clock == 0x10   ? "real-time clock"
                : DateOrTime && Clock == 0x20 ? "wake-up alarm"
                                              : "none");
    W_.End();
    return;
  }
  // For name/value and variable storages VarStoreInfo is the id of a string that holds the name,
  // used when VarName is not set. For buffer storages the same field is the byte offset, which is
  // why this is called only in the other cases.
  auto Name = [&] {
    if (S->VarName != nullptr) {
      Put("name", display::Utf8(S->VarName, 256));
    } else {
      Put("name", Text(S->VarStoreInfo));
    }
  };
  // Every question of a storage names it the same way: made once.
  auto [Known, New] = StorageTexts_.try_emplace(Storage);
  if (New) Known->second = {StorageName(Storage), GuidText(Storage->Guid)};
  const auto &[StorageText, GuidOfStorage] = Known->second;
  switch (Storage->StorageType) {
    case FB_STORE_BUFFER:
    case FB_STORE_EFI_BUFFER:
      Put("kind", KindOfStorage(Storage));
      Put("name", StorageText);
      Put("guid", GuidOfStorage);
      W_.Field("offset", (uint64_t)S->VarStoreInfo);
      W_.Field("width", (uint64_t)S->ValueWidth);
      break;
    case FB_STORE_NAME_VALUE:
      Put("kind", "name/value");
      Put("guid", GuidOfStorage);
      Name();
      W_.Field("width", (uint64_t)S->ValueWidth);
      break;
    default:
      Put("kind", "variable");
      Put("guid", GuidOfStorage);
      Name();
      W_.Field("width", (uint64_t)S->ValueWidth);
      Put("attributes", Hex(Storage->Attributes, 8));
      break;
  }
  W_.End();
}

// Looks for a store declared by the form set first, so its own name wins over the built-in words.
// Undeclared ids give "standard" for 0, "manufacturing" for 1 and, say, "default 5" for the rest.
std::string FormSetDump::DefaultStoreName(EFI_DEFAULT_ID Id) {
  FB_FOR_EACH(FB_DEFAULT_STORE, Store, &FormSet_->DefaultStoreList, StoreLink) {
    if (Store->DefaultId == Id) return std::string(Text(Store->DefaultName));
  }
  return Id == 0 ? "standard" : Id == 1 ? "manufacturing" : "default " + std::to_string(Id);
}

// Writes one statement as a map. Keys for single values are mostly left out when they don't apply,
// but options, defaults, inconsistent_if and no_submit_if are written even if their lists are
// empty.
void FormSetDump::Statement(FB_STATEMENT *S) {
  W_.BeginMap();
  const char *Kind = KindName(S->OpCode);
  if (Kind != nullptr) {
    Put("kind", Kind);
  } else {
    Put("kind", "opcode " + Hex(S->OpCode, 2));
  }
  Put("prompt", Text(S->Prompt));
  if (S->Help != 0) Put("help", Text(S->Help));
  if (S->OpCode == EFI_IFR_TEXT_OP && S->TextTwo != 0) Put("text", Text(S->TextTwo));
  // Only numeric questions can ask for hexadecimal. The setting is used for the current value and
  // the defaults below; option values are written without it.
  bool HexDisplay = S->OpCode == EFI_IFR_NUMERIC_OP && (S->Flags & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_UINT_HEX;
  // A question id of 0 marks a statement that is not a question, so it gets no flags, no value
  // location and no current value.
  if (S->QuestionId != 0) {
    W_.Field("question_id", (uint64_t)S->QuestionId);
    W_.Key("flags");
    W_.BeginList();
    for (const auto &[Bit, Name] : kFlagNames) {
      if (S->HeaderFlags & Bit) W_.WellFormed(Name);
    }
    W_.End();
    Location(S);
    // A buffer storage's bytes are the value the browser would show first.
    if (Current_ && IsBufferStorage(S->Storage) && S->ValueWidth != 0 &&
        (size_t)S->VarStoreInfo + S->ValueWidth <= S->Storage->Size && S->Storage->EditBuffer != nullptr) {
      // A question with a value buffer is too wide for one FB_VALUE, so its bytes are listed
      // straight from the storage. The others are written by type from the statement's own Value.
      if (S->ValueBuffer != nullptr) {
        std::string Bytes;
        for (size_t I = 0; I < S->ValueWidth; ++I) {
          Bytes += (I ? " " : "") + Hex(S->Storage->EditBuffer[S->VarStoreInfo + I], 2);
        }
        Put("current", Bytes);
      } else {
        Put("current", ValueText(ValueAt(S, offsetof(FB_STATEMENT, Value)), HexDisplay));
      }
    }
  }
  switch (S->OpCode) {
    case EFI_IFR_NUMERIC_OP: {
      // The size bits hold a power of two, so 0, 1, 2 and 3 mean 1, 2, 4 and 8 bytes.
      W_.Field("width", (uint64_t)1 << (S->Flags & EFI_IFR_NUMERIC_SIZE));
      uint8_t Display = S->Flags & EFI_IFR_DISPLAY;
      Put("display", Display == EFI_IFR_DISPLAY_UINT_HEX  ? "hexadecimal"
                     : Display == EFI_IFR_DISPLAY_INT_DEC ? "signed decimal"
                                                          : "decimal");
      W_.Field("minimum", (uint64_t)S->MinValue);
      W_.Field("maximum", (uint64_t)S->MaxValue);
      W_.Field("step", (uint64_t)S->Step);
      break;
    }
    case EFI_IFR_STRING_OP:
    case EFI_IFR_PASSWORD_OP:
      W_.Field("min_length", (uint64_t)S->MinValue);
      W_.Field("max_length", (uint64_t)S->MaxValue);
      break;
    case EFI_IFR_ORDERED_LIST_OP:
      W_.Field("max_entries", (uint64_t)S->MaxContainers);
      break;
    case EFI_IFR_RESET_BUTTON_OP:
      Put("applies_defaults", DefaultStoreName(S->DefaultId) + " (" + std::to_string(S->DefaultId) + ")");
      break;
    case EFI_IFR_REF_OP: {
      W_.Key("target");
      W_.BeginMap();
      // An all-zero form set GUID means the link stays in this form set, the same as naming its
      // GUID outright. Form ids are unique only within a form set, so a title may be looked up in
      // Forms_ only when this is true.
      bool Here = IsZeroGuid(&S->TargetFormSetGuid) || CompareGuid(&S->TargetFormSetGuid, &FormSet_->FormSetGuid);
      if (!IsZeroGuid(&S->TargetFormSetGuid)) Put("formset", GuidText(S->TargetFormSetGuid));
      W_.Field("form", (uint64_t)S->TargetFormId);
      // Only a form of this form set can be named; another form set may not be loaded.
      if (auto It = Forms_.find(S->TargetFormId); Here && It != Forms_.end()) {
        Put("title", Text(It->second->FormTitle));
      }
      if (S->TargetQuestionId != 0) W_.Field("question", (uint64_t)S->TargetQuestionId);
      if (S->TargetDevicePath != 0) Put("device_path", Text(S->TargetDevicePath));
      W_.End();
      break;
    }
    default:
      break;
  }
  W_.Key("options");
  W_.BeginList();
  FB_FOR_EACH(FB_OPTION, O, &S->OptionList, OptionLink) {
    W_.BeginMap();
    Put("text", Text(O->Option));
    Put("value", ValueText(ValueAt(O, offsetof(FB_OPTION, Value))));
    W_.Key("marks");
    W_.BeginList();
    if (O->Flags & EFI_IFR_OPTION_DEFAULT) W_.WellFormed("standard default");
    if (O->Flags & EFI_IFR_OPTION_DEFAULT_MFG) W_.WellFormed("manufacturing default");
    W_.End();
    if (O->SuppressExpr != nullptr) Put("suppress_if", ExpressionText(O->SuppressExpr));
    W_.End();
  }
  W_.End();
  W_.Key("defaults");
  W_.BeginList();
  FB_FOR_EACH(FB_QUESTION_DEFAULT, Def, &S->DefaultList, DefaultLink) {
    W_.BeginMap();
    W_.Field("store_id", (uint64_t)Def->DefaultId);
    Put("store", DefaultStoreName(Def->DefaultId));
    if (Def->ValueExpr != nullptr) {
      // The leading "= " marks a default that is computed by an expression, as opposed to the
      // fixed value in the other branch.
      Put("value", "= " + ExpressionText(Def->ValueExpr));
    } else {
      Put("value", ValueText(ValueAt(Def, offsetof(FB_QUESTION_DEFAULT, Value)), HexDisplay));
    }
    W_.End();
  }
  if (S->OpCode == EFI_IFR_CHECKBOX_OP) {
    // A check box carries its defaults in its own flags.
    for (auto [Bit, Id] : {std::pair{EFI_IFR_CHECKBOX_DEFAULT, 0}, std::pair{EFI_IFR_CHECKBOX_DEFAULT_MFG, 1}}) {
      W_.BeginMap();
      W_.Field("store_id", (uint64_t)Id);
      Put("store", DefaultStoreName((EFI_DEFAULT_ID)Id));
      Put("value", (S->Flags & Bit) != 0 ? "true" : "false");
      Put("from", "flags");
      W_.End();
    }
  }
  W_.End();
  if (S->SuppressExpr != nullptr) Put("suppress_if", ExpressionText(S->SuppressExpr));
  if (S->GrayOutExpr != nullptr) Put("gray_out_if", ExpressionText(S->GrayOutExpr));
  if (S->DisableExpr != nullptr) Put("disable_if", ExpressionText(S->DisableExpr));
  if (S->ValueExpr != nullptr) Put("value_expression", ExpressionText(S->ValueExpr));
  if (S->ReadExpr != nullptr) Put("read_expression", ExpressionText(S->ReadExpr));
  if (S->WriteExpr != nullptr) Put("write_expression", ExpressionText(S->WriteExpr));
  // Both lists have the same form: the condition that rejects the input and the message that goes
  // with it, whose string id is in the expression's Error field.
  for (auto [List, Key] : {std::pair{&S->InconsistentList, "inconsistent_if"}, std::pair{&S->NoSubmitList, "no_submit_if"}}) {
    W_.Key(Key);
    W_.BeginList();
    FB_FOR_EACH(FB_EXPRESSION, E, List, ExprLink) {
      W_.BeginMap();
      Put("when", ExpressionText(E));
      Put("message", Text(E->Error));
      W_.End();
    }
    W_.End();
  }
  if (S->RefreshInterval != 0) W_.Field("refresh_seconds", (uint64_t)S->RefreshInterval);
  if (!IsZeroGuid(&S->RefreshGroup)) Put("refresh_group", GuidText(S->RefreshGroup));
  W_.End();
}

// Describes each storage once by its own properties; where in a storage a question's value lies is
// written with the question, by Location.
void FormSetDump::Storages() {
  W_.Key("storages");
  W_.BeginList();
  FB_FOR_EACH(FB_STORAGE, S, &FormSet_->StorageList, StorageLink) {
    W_.BeginMap();
    W_.Field("id", (uint64_t)S->VarStoreId);
    Put("kind", KindOfStorage(S));
    Put("guid", GuidText(S->Guid));
    if (IsBufferStorage(S)) {
      Put("name", StorageName(S));
      W_.Field("size", (uint64_t)S->Size);
    }
    if (S->StorageType == FB_STORE_NAME_VALUE) {
      W_.Key("items");
      W_.BeginList();
      FB_FOR_EACH(FB_NAME_VALUE, Item, &S->NameValueList, NameValueLink) {
        if (Item->Name != nullptr) W_.WellFormed(display::Utf8(Item->Name, 256));
      }
      W_.End();
    }
    if (S->StorageType == FB_STORE_EFI_VARIABLE || S->StorageType == FB_STORE_EFI_BUFFER) {
      Put("attributes", Hex(S->Attributes, 8));
    }
    W_.End();
  }
  W_.End();
}

// Each BeginMap and BeginList needs its own End, in reverse order, also on paths that leave a loop
// early. This is why the skips below come before the BeginMap of the entry they leave out.
void FormSetDump::Write() {
  W_.BeginMap();
  Put("guid", GuidText(FormSet_->FormSetGuid));
  Put("title", Text(FormSet_->FormSetTitle));
  if (FormSet_->Help != 0) Put("help", Text(FormSet_->Help));
  Storages();
  W_.Key("default_stores");
  W_.BeginList();
  FB_FOR_EACH(FB_DEFAULT_STORE, Store, &FormSet_->DefaultStoreList, StoreLink) {
    W_.BeginMap();
    W_.Field("id", (uint64_t)Store->DefaultId);
    Put("name", Text(Store->DefaultName));
    W_.End();
  }
  W_.End();
  W_.Key("forms");
  W_.BeginList();
  FB_FOR_EACH(FB_FORM, Form, &FormSet_->FormList, FormLink) {
    W_.BeginMap();
    W_.Field("form_id", (uint64_t)Form->FormId);
    Put("title", Text(Form->FormTitle));
    if (Form->Modal) W_.Field("modal", true);
    if (Form->FormSuppress != nullptr) Put("suppress_if", ExpressionText(Form->FormSuppress));
    W_.Key("rules");
    W_.BeginList();
    FB_FOR_EACH(FB_EXPRESSION, E, &Form->ExprList, ExprLink) {
      // The form's list can hold expressions of other kinds. The number written for a rule is the
      // one that appears as "rule(3)" in the expressions that use it.
      if (E->Kind != FB_EXPR_RULE) continue;
      W_.BeginMap();
      W_.Field("rule", (uint64_t)E->RuleId);
      Put("expression", ExpressionText(E));
      W_.End();
    }
    W_.End();
    W_.Key("statements");
    W_.BeginList();
    FB_FOR_EACH(FB_STATEMENT, S, &Form->StatementList, StatementLink) {
      // The blank line the parser adds after a subtitle has no prompt.
      if (S->OpCode == EFI_IFR_SUBTITLE_OP && S->Prompt == 0) continue;
      Statement(S);
    }
    W_.End();
    W_.End();
  }
  W_.End();
  W_.End();
}

}  // namespace

// A new FormSetDump for each form set keeps the caches apart: string ids, question ids and form
// ids mean something only within their own form set.
void DumpFormSet(FB_FORM_SET *FormSet, DumpWriter &W, bool Current) { FormSetDump(FormSet, W, Current).Write(); }

DumpDocument::DumpDocument(const std::vector<PackageFile> &Files, DumpWriter &W) : Files_(Files), W_(W) {}

// Starts the document on the first call, then opens an entry for each file up to FileIndex and
// leaves the last one open, so that form sets can be added to it. Going from file 0 to file 2 also
// writes file 1, with an empty list. Entries are never reopened, so callers must go through the
// files in ascending order.
void DumpDocument::OpenUpTo(size_t FileIndex) {
  if (!Started_) {
    Started_ = true;
    W_.BeginMap();
    W_.Field("format", "corvane-dump");
    W_.Field("version", (uint64_t)kDumpFormatVersion);
    W_.Key("files");
    W_.BeginList();
  }
  while (Next_ <= FileIndex && Next_ < Files_.size()) {
    if (Open_) W_.End(), W_.End();  // the formsets list and the entry of the file before
    const PackageFile &F = Files_[Next_];
    W_.BeginMap();
    W_.Field("file", F.Path);
    W_.Key("languages");
    W_.BeginList();
    for (const std::string &L : F.Languages) W_.String(L);
    W_.End();
    if (F.FormSets.empty()) W_.Field("note", "no forms package: nothing to dump");
    W_.Key("formsets");
    W_.BeginList();
    Open_ = true;
    ++Next_;
  }
}

void DumpDocument::FormSet(size_t FileIndex, FB_FORM_SET *FormSet) {
  OpenUpTo(FileIndex);
  DumpFormSet(FormSet, W_, Current_);
}

// Passing the number of files opens the entries of all that are left, so files after the last form
// set are listed too. The first two Ends close the last file, the next two the files list and the
// document. With no files at all the list is written empty. Call this once, after the last form
// set.
bool DumpDocument::Finish(std::string *Error) {
  OpenUpTo(Files_.size());
  if (Open_) W_.End(), W_.End();
  W_.End();
  W_.End();
  return W_.Finish(Error);
}

}  // namespace corvane::app
