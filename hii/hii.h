// Builders for HII data: IFR byte code, string packages and package lists.
//
// Tests, samples and benchmarks make every form set with these, so that no
// one counts bytes by hand. Each builder emits the standard wire layout and
// nothing else; malformed input for error tests goes in through Raw().
//
//   hii::StringTable s({"en-US", "fr-FR"});
//   EFI_STRING_ID title = s.AddEach({u"Setup", u"Configuration"});
//   hii::IfrBuilder ifr;
//   ifr.FormSet(guid, title, 0)
//        .VarStore(storeGuid, 1, 16, "Setup")
//        .Form(1, title)
//          .CheckBox({.Prompt = p, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0}, 0)
//        .End()
//      .End();
//   hii::Bytes list = hii::PackageListBuilder(listGuid).Forms(ifr.Data())
//                         .Strings(s.Packages()).Build();
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hii.h"
#include "platform/ifr.h"

namespace hii {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Small helpers.

// Parses a GUID in registry form, "93039971-8545-4B04-B45E-32EB8326040E".
// Throws std::invalid_argument on anything else.
EFI_GUID ParseGuid(std::string_view Text);

// UTF-8 (basic multilingual plane) to UCS-2; throws std::invalid_argument on
// malformed input or characters beyond the plane.
std::u16string Ucs2(std::string_view Utf8);

// Little-endian appends.
void Put8(Bytes &Out, uint8_t Value);
void Put16(Bytes &Out, uint16_t Value);
void Put32(Bytes &Out, uint32_t Value);
void Put64(Bytes &Out, uint64_t Value);
void PutGuid(Bytes &Out, const EFI_GUID &Guid);
void PutBytes(Bytes &Out, const Bytes &More);

// A typed IFR value as it goes on the wire after its type byte: exactly as
// many bytes as the type needs (a BUFFER carries its own length).
struct IfrValue {
  uint8_t Type = EFI_IFR_TYPE_NUM_SIZE_8;
  Bytes Data;

  static IfrValue U8(uint8_t Value);
  static IfrValue U16(uint16_t Value);
  static IfrValue U32(uint32_t Value);
  static IfrValue U64(uint64_t Value);
  // A number of the width that NUMERIC/ONE_OF size flags select.
  static IfrValue Sized(uint8_t NumericFlags, uint64_t Value);
  static IfrValue Bool(bool Value);
  static IfrValue Time(uint8_t Hour, uint8_t Minute, uint8_t Second);
  static IfrValue Date(uint16_t Year, uint8_t Month, uint8_t Day);
  static IfrValue String(EFI_STRING_ID Id);
  static IfrValue Action(EFI_STRING_ID Id);
  static IfrValue Ref(EFI_QUESTION_ID QuestionId, EFI_FORM_ID FormId, const EFI_GUID &FormSetGuid,
                      EFI_STRING_ID DevicePath);
  static IfrValue Buffer(const Bytes &Data);
  static IfrValue Other();
  static IfrValue Undefined();
  // Any type with the given bytes, for malformed values.
  static IfrValue Raw(uint8_t Type, const Bytes &Data);
};

// Wire width of a value of an IFR type: 1, 2, 4, 8 for numbers, 1 BOOLEAN,
// 3 TIME, 4 DATE, 2 STRING and ACTION, 22 REF, 0 for OTHER, UNDEFINED and BUFFER.
size_t IfrTypeWidth(uint8_t Type);

// Width in bytes (1, 2, 4, 8) that NUMERIC/ONE_OF size flags select.
size_t NumericWidth(uint8_t NumericFlags);

// The question header fields shared by every question opcode.
struct Question {
  EFI_STRING_ID Prompt = 0;
  EFI_STRING_ID Help = 0;
  EFI_QUESTION_ID QuestionId = 0;
  EFI_VARSTORE_ID VarStoreId = 0;
  uint16_t VarStoreInfo = 0;  // buffer offset, or string id of the name
  uint8_t Flags = 0;          // EFI_IFR_FLAG_*
};

// One method of a FORM_MAP.
struct FormMapMethod {
  EFI_STRING_ID Title = 0;
  EFI_GUID Identifier = {};
};

// ---------------------------------------------------------------------------
// IFR.

// Appends opcodes to one byte stream. Every method returns the builder so
// that a form set reads top to bottom. Methods that open a scope say so; End()
// closes the innermost one. An opcode longer than 127 bytes throws
// std::length_error, since its length would not fit the header.
class IfrBuilder {
 public:
  IfrBuilder() = default;

  const Bytes &Data() const { return Data_; }
  size_t Size() const { return Data_.size(); }
  // Opcodes whose scope is still open, innermost last.
  const std::vector<uint8_t> &OpenScopes() const { return Scopes_; }
  size_t Depth() const { return Scopes_.size(); }

  // --- Raw material.
  // Any opcode: header (length = 2 + body size) then body.
  IfrBuilder &Op(uint8_t OpCode, const Bytes &Body = {}, bool Scope = false);
  // Bytes appended as they are, not tracked as scopes: for malformed streams.
  IfrBuilder &Raw(const Bytes &Data);
  IfrBuilder &Raw(std::initializer_list<uint8_t> Data);
  // A header with any length and scope byte, for lengths that lie.
  IfrBuilder &RawHeader(uint8_t OpCode, uint8_t LengthAndScope);
  // Appends another builder's stream (its open scopes become ours).
  IfrBuilder &Append(const IfrBuilder &Other);

  // --- Scopes.
  IfrBuilder &End();
  // Ends every open scope.
  IfrBuilder &EndAll();

  // --- Form sets, forms, default stores, storages.
  // Opens a scope. The class GUIDs (at most 3) are written after Flags.
  IfrBuilder &FormSet(const EFI_GUID &Guid, EFI_STRING_ID Title, EFI_STRING_ID Help,
                      const std::vector<EFI_GUID> &ClassGuids = {});
  IfrBuilder &Form(EFI_FORM_ID FormId, EFI_STRING_ID Title);                 // opens a scope
  IfrBuilder &FormMap(EFI_FORM_ID FormId, const std::vector<FormMapMethod> &Methods);  // opens
  IfrBuilder &DefaultStore(EFI_STRING_ID Name, EFI_DEFAULT_ID DefaultId);
  // Buffer storage; Name is ASCII.
  IfrBuilder &VarStore(const EFI_GUID &Guid, EFI_VARSTORE_ID Id, uint16_t Size, std::string_view Name);
  IfrBuilder &VarStoreNameValue(EFI_VARSTORE_ID Id, const EFI_GUID &Guid);
  // EFI-variable storage with size and ASCII name (26 + name + 1 bytes).
  IfrBuilder &VarStoreEfi(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, uint32_t Attributes,
                          uint16_t Size, std::string_view Name);
  // The 24-byte form that ends after Attributes.
  IfrBuilder &VarStoreEfiShort(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, uint32_t Attributes);
  IfrBuilder &VarStoreDevice(EFI_STRING_ID DevicePath);

  // --- Statements.
  IfrBuilder &Subtitle(EFI_STRING_ID Prompt, EFI_STRING_ID Help = 0, uint8_t Flags = 0,
                       bool Scope = false);
  IfrBuilder &Text(EFI_STRING_ID Prompt, EFI_STRING_ID Help = 0, EFI_STRING_ID TextTwo = 0);
  IfrBuilder &ResetButton(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_DEFAULT_ID DefaultId);
  IfrBuilder &Image(EFI_IMAGE_ID Id);
  IfrBuilder &Animation(EFI_ANIMATION_ID Id);
  IfrBuilder &Locked();
  IfrBuilder &ModalTag();

  // --- Questions. Scope opens a scope for defaults, conditions and the like;
  // ONE_OF and ORDERED_LIST open one unless told not to, since their options
  // follow inside it, the others only when asked.
  // NUMERIC and ONE_OF: min, max and step are written in the width the
  // size bits of Flags (EFI_IFR_NUMERIC_SIZE_*) select, cut to that width.
  IfrBuilder &Numeric(const Question &Q, uint8_t Flags, uint64_t Min, uint64_t Max, uint64_t Step,
                      bool Scope = false);
  IfrBuilder &OneOf(const Question &Q, uint8_t Flags, uint64_t Min = 0, uint64_t Max = 0,
                    uint64_t Step = 0, bool Scope = true);
  IfrBuilder &CheckBox(const Question &Q, uint8_t Flags = 0, bool Scope = false);
  IfrBuilder &String(const Question &Q, uint8_t MinSize, uint8_t MaxSize, uint8_t Flags = 0,
                     bool Scope = false);
  IfrBuilder &Password(const Question &Q, uint16_t MinSize, uint16_t MaxSize, bool Scope = false);
  IfrBuilder &OrderedList(const Question &Q, uint8_t MaxContainers, uint8_t Flags = 0,
                          bool Scope = true);
  IfrBuilder &Date(const Question &Q, uint8_t Flags = 0, bool Scope = false);
  IfrBuilder &Time(const Question &Q, uint8_t Flags = 0, bool Scope = false);
  IfrBuilder &Action(const Question &Q, EFI_STRING_ID QuestionConfig, bool Scope = false);
  IfrBuilder &Action1(const Question &Q, bool Scope = false);  // 13 bytes, no config
  IfrBuilder &Ref(const Question &Q, EFI_FORM_ID FormId, bool Scope = false);
  IfrBuilder &Ref2(const Question &Q, EFI_FORM_ID FormId, EFI_QUESTION_ID TargetQuestion,
                   bool Scope = false);
  IfrBuilder &Ref3(const Question &Q, EFI_FORM_ID FormId, EFI_QUESTION_ID TargetQuestion,
                   const EFI_GUID &FormSetGuid, bool Scope = false);
  IfrBuilder &Ref4(const Question &Q, EFI_FORM_ID FormId, EFI_QUESTION_ID TargetQuestion,
                   const EFI_GUID &FormSetGuid, EFI_STRING_ID DevicePath, bool Scope = false);
  IfrBuilder &Ref5(const Question &Q, bool Scope = false);

  // --- Options and defaults.
  IfrBuilder &OneOfOption(EFI_STRING_ID Option, uint8_t Flags, const IfrValue &Value,
                          bool Scope = false);
  // DEFAULT with its value inline.
  IfrBuilder &Default(EFI_DEFAULT_ID DefaultId, const IfrValue &Value);
  // DEFAULT whose value comes from a VALUE expression: opens the DEFAULT's
  // scope; follow with Value(), the expression, End(), End().
  IfrBuilder &DefaultWithValue(EFI_DEFAULT_ID DefaultId, uint8_t Type);

  // --- Expression openers (each opens a scope).
  IfrBuilder &SuppressIf();
  IfrBuilder &GrayOutIf();
  IfrBuilder &DisableIf();
  IfrBuilder &InconsistentIf(EFI_STRING_ID Error);
  IfrBuilder &NoSubmitIf(EFI_STRING_ID Error);
  IfrBuilder &WarningIf(EFI_STRING_ID Warning, uint8_t TimeOut);
  IfrBuilder &Rule(uint8_t RuleId);
  IfrBuilder &Value();
  IfrBuilder &Read();
  IfrBuilder &Write();

  // --- Refresh.
  IfrBuilder &Refresh(uint8_t Interval);
  IfrBuilder &RefreshId(const EFI_GUID &EventGroup);

  // --- GUID opcodes.
  IfrBuilder &Guid(const EFI_GUID &Guid, const Bytes &Data = {}, bool Scope = false);
  IfrBuilder &Label(uint16_t Number);
  IfrBuilder &Class(uint16_t Class);
  IfrBuilder &SubClass(uint16_t SubClass);
  IfrBuilder &Banner(EFI_STRING_ID Title, uint16_t LineNumber, uint8_t Alignment);
  IfrBuilder &Timeout(uint16_t Seconds);
  IfrBuilder &ValueKeysOn();
  IfrBuilder &ValueKeysOff();

  // --- Expression opcodes with operands.
  IfrBuilder &EqIdVal(EFI_QUESTION_ID QuestionId, uint16_t Value);
  IfrBuilder &EqIdId(EFI_QUESTION_ID First, EFI_QUESTION_ID Second);
  IfrBuilder &EqIdValList(EFI_QUESTION_ID QuestionId, const std::vector<uint16_t> &Values);
  IfrBuilder &QuestionRef1(EFI_QUESTION_ID QuestionId);
  IfrBuilder &QuestionRef2();
  IfrBuilder &QuestionRef3();
  IfrBuilder &QuestionRef3(EFI_STRING_ID DevicePath);
  IfrBuilder &QuestionRef3(EFI_STRING_ID DevicePath, const EFI_GUID &Guid);
  IfrBuilder &RuleRef(uint8_t RuleId);
  IfrBuilder &StringRef1(EFI_STRING_ID Id);
  IfrBuilder &StringRef2();
  IfrBuilder &This();
  IfrBuilder &Security(const EFI_GUID &Permissions);
  IfrBuilder &Get(EFI_VARSTORE_ID VarStoreId, uint16_t VarStoreInfo, uint8_t VarStoreType);
  IfrBuilder &Set(EFI_VARSTORE_ID VarStoreId, uint16_t VarStoreInfo, uint8_t VarStoreType);
  IfrBuilder &Map();  // opens a scope of match/value expression pairs
  IfrBuilder &ToString(uint8_t Format);
  IfrBuilder &Find(uint8_t Format);
  IfrBuilder &Span(uint8_t Flags);
  IfrBuilder &Match2(const EFI_GUID &SyntaxType);
  IfrBuilder &Uint8(uint8_t Value);
  IfrBuilder &Uint16(uint16_t Value);
  IfrBuilder &Uint32(uint32_t Value);
  IfrBuilder &Uint64(uint64_t Value);

  // --- Expression opcodes without operands.
  IfrBuilder &True();
  IfrBuilder &False();
  IfrBuilder &Zero();
  IfrBuilder &One();
  IfrBuilder &Ones();
  IfrBuilder &Undefined();
  IfrBuilder &Version();
  IfrBuilder &And();
  IfrBuilder &Or();
  IfrBuilder &Not();
  IfrBuilder &ToLower();
  IfrBuilder &ToUpper();
  IfrBuilder &Match();
  IfrBuilder &Equal();
  IfrBuilder &NotEqual();
  IfrBuilder &GreaterThan();
  IfrBuilder &GreaterEqual();
  IfrBuilder &LessThan();
  IfrBuilder &LessEqual();
  IfrBuilder &BitwiseAnd();
  IfrBuilder &BitwiseOr();
  IfrBuilder &BitwiseNot();
  IfrBuilder &ShiftLeft();
  IfrBuilder &ShiftRight();
  IfrBuilder &Add();
  IfrBuilder &Subtract();
  IfrBuilder &Multiply();
  IfrBuilder &Divide();
  IfrBuilder &Modulo();
  IfrBuilder &ToUint();
  IfrBuilder &ToBoolean();
  IfrBuilder &Mid();
  IfrBuilder &Token();
  IfrBuilder &Conditional();
  IfrBuilder &Length();
  IfrBuilder &Dup();
  IfrBuilder &Catenate();
  // Any expression opcode, optionally opening a scope (an expression that
  // runs to its END, as after DISABLE_IF, READ, WRITE or in a MAP entry).
  IfrBuilder &Expr(uint8_t OpCode, bool Scope = false);

 private:
  IfrBuilder &Emit(uint8_t OpCode, const Bytes &Body, bool Scope);
  IfrBuilder &QuestionOp(uint8_t OpCode, const Question &Q, const Bytes &Tail, bool Scope);
  IfrBuilder &Extension(uint8_t ExtendOpCode, const Bytes &Data);

  Bytes Data_;
  std::vector<uint8_t> Scopes_;
};

// ---------------------------------------------------------------------------
// String packages.

// One string package for one language. Ids start at 1 and each string block
// takes the next id, as the blocks are read in order.
class StringPackageBuilder {
 public:
  // Language is an RFC 4646 code in ASCII ("en-US"); LanguageName the id of
  // the string that names the language, 0 for none.
  explicit StringPackageBuilder(std::string Language, EFI_STRING_ID LanguageName = 0);

  // The id the next string block will define (0x10000 once every id is used).
  uint32_t NextId() const { return NextId_; }

  // SIBT_STRING_UCS2 for the next id; returns that id.
  EFI_STRING_ID String(const std::u16string &Text);
  EFI_STRING_ID String(std::string_view Utf8) { return String(Ucs2(Utf8)); }
  // SIBT_STRINGS_UCS2: several ids in one block; returns the first id.
  EFI_STRING_ID Strings(const std::vector<std::u16string> &Texts);
  // SIBT_SKIP1 when Count fits a byte, else SIBT_SKIP2 (several if needed).
  StringPackageBuilder &Skip(uint32_t Count);
  // SIBT_DUPLICATE of an earlier id, for the next id; returns that id.
  EFI_STRING_ID Duplicate(EFI_STRING_ID Of);
  // Block bytes as they are (the id count does not change): for malformed packages.
  StringPackageBuilder &Raw(const Bytes &Blocks);

  // The whole package: header, the blocks, SIBT_END.
  Bytes Build() const;

 private:
  std::string Language_;
  EFI_STRING_ID LanguageName_;
  Bytes Blocks_;
  uint32_t NextId_ = 1;
};

// Strings of one form set in several languages. Add() gives each text the
// next id in every language; a language without a text for an id gets a
// skip for it, so ids stay the same across the packages.
class StringTable {
 public:
  // The first language is the one Add(text) without translations fills.
  explicit StringTable(std::vector<std::string> Languages = {"en-US"});

  const std::vector<std::string> &Languages() const { return Languages_; }
  // The id the next Add() gives.
  EFI_STRING_ID NextId() const { return (EFI_STRING_ID)(Texts_.size() + 1); }

  // One text for every language.
  EFI_STRING_ID Add(const std::u16string &Text);
  EFI_STRING_ID Add(std::string_view Utf8) { return Add(Ucs2(Utf8)); }
  EFI_STRING_ID Add(const char *Utf8) { return Add(Ucs2(Utf8)); }
  // One text per language, in the order of Languages(); languages past the
  // end of PerLanguage get no text for this id.
  EFI_STRING_ID AddEach(const std::vector<std::u16string> &PerLanguage);
  // Changes or sets the text of an id in one language.
  void Set(EFI_STRING_ID Id, std::string_view Language, const std::u16string &Text);
  // Leaves an id undefined in one language.
  void Remove(EFI_STRING_ID Id, std::string_view Language);

  // The text of an id in a language, or nullptr when it has none.
  const std::u16string *Find(EFI_STRING_ID Id, std::string_view Language) const;

  // One package per language, in the order of Languages().
  std::vector<Bytes> Packages() const;
  Bytes Package(std::string_view Language) const;

 private:
  size_t LanguageIndex(std::string_view Language) const;

  std::vector<std::string> Languages_;
  // Texts_[id - 1][language]; Present_ says whether that text exists.
  std::vector<std::vector<std::u16string>> Texts_;
  std::vector<std::vector<bool>> Present_;
};

// ---------------------------------------------------------------------------
// Package lists.

// A package list: header with GUID and total length, the packages, an END
// package.
class PackageListBuilder {
 public:
  explicit PackageListBuilder(const EFI_GUID &Guid);

  // A forms package around an IFR stream.
  PackageListBuilder &Forms(const Bytes &Ifr);
  PackageListBuilder &Forms(const IfrBuilder &Ifr) { return Forms(Ifr.Data()); }
  // Complete packages (as StringPackageBuilder::Build gives them).
  PackageListBuilder &Strings(const Bytes &StringPackage);
  PackageListBuilder &Strings(const std::vector<Bytes> &StringPackages);
  // A device-path package around a device path (nodes through the end node).
  PackageListBuilder &DevicePath(const Bytes &Path);
  // A GUID package: the GUID, then Data.
  PackageListBuilder &GuidPackage(const EFI_GUID &Guid, const Bytes &Data);
  // Any package type around a body. Throws std::length_error past 24 bits.
  PackageListBuilder &Package(uint8_t Type, const Bytes &Body);
  // Bytes as they are, for malformed lists.
  PackageListBuilder &Raw(const Bytes &Data);

  // Header, packages, and the END package unless WithEnd is false.
  Bytes Build(bool WithEnd = true) const;

 private:
  EFI_GUID Guid_;
  Bytes Packages_;
};

// A forms package on its own (header + IFR).
Bytes FormsPackage(const Bytes &Ifr);

// ---------------------------------------------------------------------------
// The big vendor form set: many questions of every kind over several forms,
// for tests and benchmarks that need a realistic, large input.

struct BigFormSetOptions {
  uint32_t Questions = 200;  // question count, spread over the forms
  uint32_t Forms = 8;        // forms besides the main one, which holds the references
  EFI_GUID FormSetGuid = {0x6A9CB2F5, 0x3C0E, 0x4D9A, {0x9E, 0x61, 0x2B, 0x7C, 0x14, 0xD5, 0x80, 0x3F}};
  EFI_GUID VarStoreGuid = {0x2D1F0E77, 0x8B4C, 0x4E36, {0xA5, 0x0D, 0x61, 0x9B, 0xE2, 0x47, 0xC3, 0x18}};
  EFI_GUID PackageListGuid = {0xC4E9A6B1, 0x57D2, 0x4F80, {0x8A, 0x33, 0x0E, 0x6F, 0x92, 0xB1, 0x4C, 0xD7}};
  EFI_VARSTORE_ID VarStoreId = 1;
  std::string VarStoreName = "VendorSetup";
  std::vector<std::string> Languages = {"en-US", "fr-FR", "de-DE"};
  std::vector<EFI_GUID> ClassGuids = {EFI_HII_PLATFORM_SETUP_FORMSET_GUID};
  // When not empty, the questions live in these named UEFI variables
  // (VARSTORE_EFI with Size and Name, ids 1, 2, ... and VarStoreGuid with
  // Data1 raised by the index) instead of the buffer storage, question i in
  // variable i % count.
  std::vector<std::string> EfiVariables;
  uint32_t EfiAttributes = 0x7;  // non-volatile, boot and run time
};

// What the generator made, so that a test can check the model against it.
struct BigFormSetQuestion {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID FormId;
  uint8_t OpCode;       // EFI_IFR_*_OP
  uint16_t VarOffset;   // offset in its storage
  uint16_t Width;       // bytes in its storage
  EFI_VARSTORE_ID VarStoreId;
  EFI_STRING_ID Prompt;
  bool Suppressed;      // inside a SUPPRESS_IF
  bool GrayedOut;       // inside a GRAY_OUT_IF
  // Checks in the question's own scope, in this order when present.
  bool InconsistentIf;
  bool WarningIf;
  bool NoSubmitIf;
};

struct BigFormSet {
  Bytes Ifr;                         // FORM_SET through its END
  std::vector<Bytes> StringPackages; // one per language
  Bytes PackageList;                 // header, forms, strings, END
  uint16_t VarStoreSize = 0;         // of the buffer storage, or of the first variable
  std::vector<uint16_t> EfiVariableSizes;  // one per EfiVariables name
  std::vector<EFI_GUID> EfiVariableGuids;
  std::vector<BigFormSetQuestion> Questions;
  std::vector<EFI_FORM_ID> FormIds;  // main form first
};

BigFormSet MakeBigVendorFormSet(const BigFormSetOptions &Options = {});

// ---------------------------------------------------------------------------
// A form set shaped like a vendor's Advanced page: 200 forms of about 22
// questions each on named EFI variables, about 9,000 options, compound
// conditions and rules, four languages (hii/advanced_formset.cpp).

struct AdvancedFormSetOptions {
  uint32_t Questions = 4400;
  uint32_t Forms = 200;
  uint32_t Variables = 8;  // named EFI variables the questions are spread over
  EFI_GUID FormSetGuid = {0xA1D5C3E9, 0x7B2F, 0x4C81, {0x9E, 0x3A, 0x51, 0x0D, 0x6B, 0x28, 0xF4, 0x17}};
  EFI_GUID VariableGuid = {0xB2E6D4FA, 0x8C30, 0x4D92, {0xAF, 0x4B, 0x62, 0x1E, 0x7C, 0x39, 0x05, 0x00}};
  EFI_GUID PackageListGuid = {0xC3F7E50B, 0x9D41, 0x4EA3, {0xB0, 0x5C, 0x73, 0x2F, 0x8D, 0x4A, 0x16, 0x29}};
  std::vector<std::string> Languages = {"en-US", "fr-FR", "de-DE", "ja-JP"};
};

struct AdvancedVariable {
  EFI_GUID Guid;
  std::string Name;
  uint16_t Size;
};

struct AdvancedFormSet {
  Bytes Ifr;
  std::vector<Bytes> StringPackages;
  Bytes PackageList;
  std::vector<AdvancedVariable> Variables;
  std::vector<EFI_STRING_ID> FormTitles;  // of forms 2, 3, ... in order
  uint32_t Questions = 0;
  uint32_t Options = 0;
};

AdvancedFormSet MakeAdvancedLikeFormSet(const AdvancedFormSetOptions &Options = {});

}  // namespace hii
