// The IFR builder: one method per opcode, each writing the opcode's standard
// layout field by field, little-endian.
#include <cstdio>
#include <stdexcept>

#include "hii/hii.h"

namespace hii {

namespace {

// A GUID opcode gets its meaning from the GUID at the start of its body. Extension puts this one
// there and follows it with a byte that picks the extended opcode, such as a label or a banner.
const EFI_GUID ExtensionGuid = FB_IFR_EXTENSION_GUID;
// ValueKeysOn and ValueKeysOff pass no data of their own, so which of these two GUIDs leads the
// body is what tells on from off.
const EFI_GUID ValueKeysOnGuid = FB_IFR_VALUE_KEYS_ON_GUID;
const EFI_GUID ValueKeysOffGuid = FB_IFR_VALUE_KEYS_OFF_GUID;

// Writes the low Width bytes of Value, lowest first, and drops the rest without an error: 0x03E8
// at width 2 becomes E8 03, and 0x1FF at width 1 becomes FF. A negative number passed as a 64-bit
// two's complement value keeps its sign bits at the narrower width. Width must not exceed 8, since
// a shift by 64 or more is undefined.
void PutNumber(Bytes &Out, size_t Width, uint64_t Value) {
  for (size_t i = 0; i < Width; i++) {
    Out.push_back((uint8_t)(Value >> (8 * i)));
  }
}

}  // namespace

// The opcode methods end up here, so this is where the length limit and the scope stack are kept.
// Uint16(0x1234) arrives with the body 34 12 and is written as the opcode, a header byte of 0x04,
// then 34 12; with a scope the header byte would be 0x84.
IfrBuilder &IfrBuilder::Emit(uint8_t OpCode, const Bytes &Body, bool Scope) {
  // The length in an opcode header counts the two header bytes too, which leaves 125 for the body.
  size_t Length = 2 + Body.size();
  // Checked before Data_ or Scopes_ changes, so an opcode that is too long throws and leaves the
  // stream as it was. The length shares its byte with the scope bit, and 128 would run into that
  // bit.
  if (Length > EFI_IFR_MAX_OP_LENGTH) {
    char Name[8];
    std::snprintf(Name, sizeof(Name), "0x%02X", OpCode);
    throw std::length_error(std::string("IFR opcode ") + Name + " would be " +
                            std::to_string(Length) + " bytes; the header holds at most 127");
  }
  Data_.push_back(OpCode);
  Data_.push_back(IfrOpLengthAndScope((uint8_t)Length, Scope));
  Data_.insert(Data_.end(), Body.begin(), Body.end());
  // Remembers what End still has to close. The stack must match the scope bits written, or EndAll
  // would write the wrong number of ENDs.
  if (Scope) {
    Scopes_.push_back(OpCode);
  }
  return *this;
}

// Takes an opcode number and a ready-made body from the caller, but still goes through Emit, so
// the length check and scope tracking apply, unlike with Raw.
IfrBuilder &IfrBuilder::Op(uint8_t OpCode, const Bytes &Body, bool Scope) {
  return Emit(OpCode, Body, Scope);
}

// Copies bytes unparsed: no length check is made, and scopes opened or closed inside Data do not
// reach Scopes_. A scope opened this way has to be closed by the caller, because EndAll does not
// know of it.
IfrBuilder &IfrBuilder::Raw(const Bytes &Data) {
  Data_.insert(Data_.end(), Data.begin(), Data.end());
  return *this;
}

IfrBuilder &IfrBuilder::Raw(std::initializer_list<uint8_t> Data) {
  Data_.insert(Data_.end(), Data.begin(), Data.end());
  return *this;
}

// Writes a header exactly as given, so the stated length need not match the bytes that follow. A
// scope bit set here is not recorded in Scopes_.
IfrBuilder &IfrBuilder::RawHeader(uint8_t OpCode, uint8_t LengthAndScope) {
  Data_.push_back(OpCode);
  Data_.push_back(LengthAndScope);
  return *this;
}

// Joins another builder's stream to this one together with its open scopes. They go on top of the
// stack, so the next End closes the innermost scope of Other before any that was already open
// here.
IfrBuilder &IfrBuilder::Append(const IfrBuilder &Other) {
  Data_.insert(Data_.end(), Other.Data_.begin(), Other.Data_.end());
  Scopes_.insert(Scopes_.end(), Other.Scopes_.begin(), Other.Scopes_.end());
  return *this;
}

// An END with nothing open is still written: error tests need unbalanced streams.
IfrBuilder &IfrBuilder::End() {
  Data_.push_back(EFI_IFR_END_OP);
  // END is a bare header, so its length is 2, and it opens no scope itself.
  Data_.push_back(IfrOpLengthAndScope(2, false));
  // pop_back on an empty container is undefined, so a surplus END writes its bytes and leaves the
  // stack alone.
  if (!Scopes_.empty()) {
    Scopes_.pop_back();
  }
  return *this;
}

// Each End pops one entry, so the loop stops after as many ENDs as there are open scopes: a form
// set, a form and a suppress-if give three. With nothing open it writes nothing.
IfrBuilder &IfrBuilder::EndAll() {
  while (!Scopes_.empty()) {
    End();
  }
  return *this;
}

// Puts the header shared by all questions in front of the Tail that belongs to one kind. Five
// 16-bit fields and the flags byte make 11 bytes, 13 with the opcode header, so Tail can hold at
// most 114. With Scope set the question stays open for nested options or defaults until End.
IfrBuilder &IfrBuilder::QuestionOp(uint8_t OpCode, const Question &Q, const Bytes &Tail,
                                   bool Scope) {
  Bytes Body;
  Put16(Body, Q.Prompt);
  Put16(Body, Q.Help);
  Put16(Body, Q.QuestionId);
  Put16(Body, Q.VarStoreId);
  Put16(Body, Q.VarStoreInfo);
  // These are the flags common to all questions. A kind that has its own flags byte, such as a
  // numeric, passes it in Tail.
  Put8(Body, Q.Flags);
  PutBytes(Body, Tail);
  return Emit(OpCode, Body, Scope);
}

// --- Form sets, forms, default stores, storages.

IfrBuilder &IfrBuilder::FormSet(const EFI_GUID &Guid, EFI_STRING_ID Title, EFI_STRING_ID Help,
                                const std::vector<EFI_GUID> &ClassGuids) {
  // The class count lives in the low two bits of the byte written below, so a fourth GUID would
  // spill into the bits above them.
  if (ClassGuids.size() > EFI_IFR_FORM_SET_CLASS_COUNT_MASK) {
    throw std::length_error("a form set names at most 3 class GUIDs");
  }
  Bytes Body;
  PutGuid(Body, Guid);
  Put16(Body, Title);
  Put16(Body, Help);
  // A reader needs this count to know how many 16-byte GUIDs follow. An empty list writes 0 and no
  // GUIDs.
  Put8(Body, (uint8_t)ClassGuids.size());
  for (const EFI_GUID &Class : ClassGuids) {
    PutGuid(Body, Class);
  }
  // Leaves the form set open: the default stores, storages and forms that follow belong to it
  // until its End.
  return Emit(EFI_IFR_FORM_SET_OP, Body, true);
}

IfrBuilder &IfrBuilder::Form(EFI_FORM_ID FormId, EFI_STRING_ID Title) {
  Bytes Body;
  Put16(Body, FormId);
  Put16(Body, Title);
  return Emit(EFI_IFR_FORM_OP, Body, true);
}

// Opens a form scope like Form, but with title and GUID pairs in place of the single title. No
// count is written; a reader works it out from the opcode length. Each pair takes 18 bytes after
// the first 4, so six pairs give 112 bytes and a seventh, at 130, makes Emit throw.
IfrBuilder &IfrBuilder::FormMap(EFI_FORM_ID FormId, const std::vector<FormMapMethod> &Methods) {
  Bytes Body;
  Put16(Body, FormId);
  for (const FormMapMethod &Method : Methods) {
    Put16(Body, Method.Title);
    PutGuid(Body, Method.Identifier);
  }
  return Emit(EFI_IFR_FORM_MAP_OP, Body, true);
}

IfrBuilder &IfrBuilder::DefaultStore(EFI_STRING_ID Name, EFI_DEFAULT_ID DefaultId) {
  Bytes Body;
  Put16(Body, Name);
  Put16(Body, DefaultId);
  return Emit(EFI_IFR_DEFAULTSTORE_OP, Body, false);
}

// Here the GUID comes before the id, while the EFI variable store below has the id first; the two
// orders are not interchangeable. The fixed part and the terminator take 23 bytes, so Name can be
// at most 104 characters.
IfrBuilder &IfrBuilder::VarStore(const EFI_GUID &Guid, EFI_VARSTORE_ID Id, uint16_t Size,
                                 std::string_view Name) {
  Bytes Body;
  PutGuid(Body, Guid);
  Put16(Body, Id);
  Put16(Body, Size);
  Body.insert(Body.end(), Name.begin(), Name.end());
  // A string_view carries no terminator, so it is added by hand. An empty Name still gets this one
  // byte.
  Put8(Body, 0);
  return Emit(EFI_IFR_VARSTORE_OP, Body, false);
}

IfrBuilder &IfrBuilder::VarStoreNameValue(EFI_VARSTORE_ID Id, const EFI_GUID &Guid) {
  Bytes Body;
  Put16(Body, Id);
  PutGuid(Body, Guid);
  return Emit(EFI_IFR_VARSTORE_NAME_VALUE_OP, Body, false);
}

// Describes a store backed by an EFI variable, hence the attributes. The fixed fields and the
// terminator take 27 bytes, leaving at most 100 for Name.
IfrBuilder &IfrBuilder::VarStoreEfi(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, uint32_t Attributes,
                                    uint16_t Size, std::string_view Name) {
  Bytes Body;
  Put16(Body, Id);
  PutGuid(Body, Guid);
  Put32(Body, Attributes);
  Put16(Body, Size);
  Body.insert(Body.end(), Name.begin(), Name.end());
  Put8(Body, 0);
  return Emit(EFI_IFR_VARSTORE_EFI_OP, Body, false);
}

// Uses the same opcode as VarStoreEfi but stops after the attributes, giving 24 bytes. The length
// is what shows a reader that size and name are absent.
IfrBuilder &IfrBuilder::VarStoreEfiShort(EFI_VARSTORE_ID Id, const EFI_GUID &Guid,
                                         uint32_t Attributes) {
  Bytes Body;
  Put16(Body, Id);
  PutGuid(Body, Guid);
  Put32(Body, Attributes);
  return Emit(EFI_IFR_VARSTORE_EFI_OP, Body, false);
}

IfrBuilder &IfrBuilder::VarStoreDevice(EFI_STRING_ID DevicePath) {
  Bytes Body;
  Put16(Body, DevicePath);
  return Emit(EFI_IFR_VARSTORE_DEVICE_OP, Body, false);
}

// --- Statements.

IfrBuilder &IfrBuilder::Subtitle(EFI_STRING_ID Prompt, EFI_STRING_ID Help, uint8_t Flags,
                                 bool Scope) {
  Bytes Body;
  Put16(Body, Prompt);
  Put16(Body, Help);
  // The flags come last. If Scope is set, the statements that follow are nested under the subtitle
  // until End.
  Put8(Body, Flags);
  return Emit(EFI_IFR_SUBTITLE_OP, Body, Scope);
}

IfrBuilder &IfrBuilder::Text(EFI_STRING_ID Prompt, EFI_STRING_ID Help, EFI_STRING_ID TextTwo) {
  Bytes Body;
  Put16(Body, Prompt);
  Put16(Body, Help);
  Put16(Body, TextTwo);
  return Emit(EFI_IFR_TEXT_OP, Body, false);
}

IfrBuilder &IfrBuilder::ResetButton(EFI_STRING_ID Prompt, EFI_STRING_ID Help,
                                    EFI_DEFAULT_ID DefaultId) {
  Bytes Body;
  Put16(Body, Prompt);
  Put16(Body, Help);
  Put16(Body, DefaultId);
  return Emit(EFI_IFR_RESET_BUTTON_OP, Body, false);
}

IfrBuilder &IfrBuilder::Image(EFI_IMAGE_ID Id) {
  Bytes Body;
  Put16(Body, Id);
  return Emit(EFI_IFR_IMAGE_OP, Body, false);
}

IfrBuilder &IfrBuilder::Animation(EFI_ANIMATION_ID Id) {
  Bytes Body;
  Put16(Body, Id);
  return Emit(EFI_IFR_ANIMATION_OP, Body, false);
}

// Locked and ModalTag act by their presence alone: two header bytes, no body and no scope. They
// apply to the scope they are written in, so where they are called matters.
IfrBuilder &IfrBuilder::Locked() { return Emit(EFI_IFR_LOCKED_OP, {}, false); }
IfrBuilder &IfrBuilder::ModalTag() { return Emit(EFI_IFR_MODAL_TAG_OP, {}, false); }

// --- Questions.

IfrBuilder &IfrBuilder::Numeric(const Question &Q, uint8_t Flags, uint64_t Min, uint64_t Max,
                                uint64_t Step, bool Scope) {
  // The width comes from the flags, and a reader derives it from the same byte, so Min, Max and
  // Step must all be written at this width. At width 2 the limits 0 and 1000 with step 1 become 00
  // 00 E8 03 01 00, and the whole opcode is 20 bytes.
  size_t Width = NumericWidth(Flags);
  Bytes Tail;
  Put8(Tail, Flags);
  PutNumber(Tail, Width, Min);
  PutNumber(Tail, Width, Max);
  PutNumber(Tail, Width, Step);
  return QuestionOp(EFI_IFR_NUMERIC_OP, Q, Tail, Scope);
}

IfrBuilder &IfrBuilder::OneOf(const Question &Q, uint8_t Flags, uint64_t Min, uint64_t Max,
                              uint64_t Step, bool Scope) {
  // Same tail as Numeric; only the opcode differs. Set Scope when options are to follow, since
  // they must sit inside the question.
  size_t Width = NumericWidth(Flags);
  Bytes Tail;
  Put8(Tail, Flags);
  PutNumber(Tail, Width, Min);
  PutNumber(Tail, Width, Max);
  PutNumber(Tail, Width, Step);
  return QuestionOp(EFI_IFR_ONE_OF_OP, Q, Tail, Scope);
}

IfrBuilder &IfrBuilder::CheckBox(const Question &Q, uint8_t Flags, bool Scope) {
  return QuestionOp(EFI_IFR_CHECKBOX_OP, Q, {Flags}, Scope);
}

// Both sizes are single bytes here, so neither can exceed 255, whereas Password writes them as
// 16-bit fields.
IfrBuilder &IfrBuilder::String(const Question &Q, uint8_t MinSize, uint8_t MaxSize, uint8_t Flags,
                               bool Scope) {
  return QuestionOp(EFI_IFR_STRING_OP, Q, {MinSize, MaxSize, Flags}, Scope);
}

IfrBuilder &IfrBuilder::Password(const Question &Q, uint16_t MinSize, uint16_t MaxSize,
                                 bool Scope) {
  Bytes Tail;
  Put16(Tail, MinSize);
  Put16(Tail, MaxSize);
  return QuestionOp(EFI_IFR_PASSWORD_OP, Q, Tail, Scope);
}

IfrBuilder &IfrBuilder::OrderedList(const Question &Q, uint8_t MaxContainers, uint8_t Flags,
                                    bool Scope) {
  // The braces build a two-byte tail in this order: container limit first, then the list's own
  // flags.
  return QuestionOp(EFI_IFR_ORDERED_LIST_OP, Q, {MaxContainers, Flags}, Scope);
}

IfrBuilder &IfrBuilder::Date(const Question &Q, uint8_t Flags, bool Scope) {
  return QuestionOp(EFI_IFR_DATE_OP, Q, {Flags}, Scope);
}

IfrBuilder &IfrBuilder::Time(const Question &Q, uint8_t Flags, bool Scope) {
  return QuestionOp(EFI_IFR_TIME_OP, Q, {Flags}, Scope);
}

IfrBuilder &IfrBuilder::Action(const Question &Q, EFI_STRING_ID QuestionConfig, bool Scope) {
  Bytes Tail;
  Put16(Tail, QuestionConfig);
  return QuestionOp(EFI_IFR_ACTION_OP, Q, Tail, Scope);
}

// The short form of Action: the same opcode without the configuration string, 13 bytes against 15.
// A reader tells them apart by length.
IfrBuilder &IfrBuilder::Action1(const Question &Q, bool Scope) {
  return QuestionOp(EFI_IFR_ACTION_OP, Q, {}, Scope);
}

// The five Ref methods share one opcode, and each longer form adds fields at the end. The lengths
// are 15 bytes here, 17 for Ref2, 33 for Ref3, 35 for Ref4 and 13 for Ref5, and they are how a
// reader knows which fields exist. The fields must therefore keep this order.
IfrBuilder &IfrBuilder::Ref(const Question &Q, EFI_FORM_ID FormId, bool Scope) {
  Bytes Tail;
  Put16(Tail, FormId);
  return QuestionOp(EFI_IFR_REF_OP, Q, Tail, Scope);
}

IfrBuilder &IfrBuilder::Ref2(const Question &Q, EFI_FORM_ID FormId, EFI_QUESTION_ID TargetQuestion,
                             bool Scope) {
  Bytes Tail;
  Put16(Tail, FormId);
  Put16(Tail, TargetQuestion);
  return QuestionOp(EFI_IFR_REF_OP, Q, Tail, Scope);
}

IfrBuilder &IfrBuilder::Ref3(const Question &Q, EFI_FORM_ID FormId, EFI_QUESTION_ID TargetQuestion,
                             const EFI_GUID &FormSetGuid, bool Scope) {
  Bytes Tail;
  Put16(Tail, FormId);
  Put16(Tail, TargetQuestion);
  PutGuid(Tail, FormSetGuid);
  return QuestionOp(EFI_IFR_REF_OP, Q, Tail, Scope);
}

IfrBuilder &IfrBuilder::Ref4(const Question &Q, EFI_FORM_ID FormId, EFI_QUESTION_ID TargetQuestion,
                             const EFI_GUID &FormSetGuid, EFI_STRING_ID DevicePath, bool Scope) {
  Bytes Tail;
  Put16(Tail, FormId);
  Put16(Tail, TargetQuestion);
  PutGuid(Tail, FormSetGuid);
  Put16(Tail, DevicePath);
  return QuestionOp(EFI_IFR_REF_OP, Q, Tail, Scope);
}

// Writes no target fields at all, so the opcode ends after the common question header.
IfrBuilder &IfrBuilder::Ref5(const Question &Q, bool Scope) {
  return QuestionOp(EFI_IFR_REF_OP, Q, {}, Scope);
}

// --- Options and defaults.

IfrBuilder &IfrBuilder::OneOfOption(EFI_STRING_ID Option, uint8_t Flags, const IfrValue &Value,
                                    bool Scope) {
  Bytes Body;
  Put16(Body, Option);
  Put8(Body, Flags);
  // The type byte must come right before the data, as it tells a reader how to interpret it. Data
  // is copied as it stands, so the caller has to supply the width that the type calls for.
  Put8(Body, Value.Type);
  PutBytes(Body, Value.Data);
  return Emit(EFI_IFR_ONE_OF_OPTION_OP, Body, Scope);
}

// Stores the value inside the opcode. Five bytes are fixed, which leaves 122 for the value's data.
IfrBuilder &IfrBuilder::Default(EFI_DEFAULT_ID DefaultId, const IfrValue &Value) {
  Bytes Body;
  Put16(Body, DefaultId);
  Put8(Body, Value.Type);
  PutBytes(Body, Value.Data);
  return Emit(EFI_IFR_DEFAULT_OP, Body, false);
}

// Same opcode as Default, but with no data and an open scope: the value is computed by a nested
// Value opcode and its expression. The caller closes both scopes, so the order is
// DefaultWithValue, Value, the expression, End, End.
IfrBuilder &IfrBuilder::DefaultWithValue(EFI_DEFAULT_ID DefaultId, uint8_t Type) {
  Bytes Body;
  Put16(Body, DefaultId);
  Put8(Body, Type);
  return Emit(EFI_IFR_DEFAULT_OP, Body, true);
}

// --- Expression openers.

IfrBuilder &IfrBuilder::SuppressIf() { return Emit(EFI_IFR_SUPPRESS_IF_OP, {}, true); }
// Like SuppressIf and DisableIf, opens a scope that takes the condition first and then the
// statements it governs. One End closes both parts together.
IfrBuilder &IfrBuilder::GrayOutIf() { return Emit(EFI_IFR_GRAY_OUT_IF_OP, {}, true); }
IfrBuilder &IfrBuilder::DisableIf() { return Emit(EFI_IFR_DISABLE_IF_OP, {}, true); }

// The string id is the message shown when the condition holds. The condition is not an argument:
// it is written into the open scope by the calls that follow, then closed with End. NoSubmitIf
// works the same way.
IfrBuilder &IfrBuilder::InconsistentIf(EFI_STRING_ID Error) {
  Bytes Body;
  Put16(Body, Error);
  return Emit(EFI_IFR_INCONSISTENT_IF_OP, Body, true);
}

IfrBuilder &IfrBuilder::NoSubmitIf(EFI_STRING_ID Error) {
  Bytes Body;
  Put16(Body, Error);
  return Emit(EFI_IFR_NO_SUBMIT_IF_OP, Body, true);
}

IfrBuilder &IfrBuilder::WarningIf(EFI_STRING_ID Warning, uint8_t TimeOut) {
  Bytes Body;
  Put16(Body, Warning);
  Put8(Body, TimeOut);
  return Emit(EFI_IFR_WARNING_IF_OP, Body, true);
}

// The scope holds the rule's expression. RuleRef refers to it by the same RuleId, so ids should be
// distinct within a form.
IfrBuilder &IfrBuilder::Rule(uint8_t RuleId) { return Emit(EFI_IFR_RULE_OP, {RuleId}, true); }
// Value, Read and Write each open a scope for the expression that follows and need an End after
// it.
IfrBuilder &IfrBuilder::Value() { return Emit(EFI_IFR_VALUE_OP, {}, true); }
IfrBuilder &IfrBuilder::Read() { return Emit(EFI_IFR_READ_OP, {}, true); }
IfrBuilder &IfrBuilder::Write() { return Emit(EFI_IFR_WRITE_OP, {}, true); }

// --- Refresh.

IfrBuilder &IfrBuilder::Refresh(uint8_t Interval) {
  return Emit(EFI_IFR_REFRESH_OP, {Interval}, false);
}

IfrBuilder &IfrBuilder::RefreshId(const EFI_GUID &EventGroup) {
  Bytes Body;
  PutGuid(Body, EventGroup);
  return Emit(EFI_IFR_REFRESH_ID_OP, Body, false);
}

// --- GUID opcodes.

IfrBuilder &IfrBuilder::Guid(const EFI_GUID &Guid, const Bytes &Data, bool Scope) {
  // The GUID takes 16 bytes after the header, so Data can be at most 109 bytes before Emit throws.
  Bytes Body;
  PutGuid(Body, Guid);
  PutBytes(Body, Data);
  return Emit(EFI_IFR_GUID_OP, Body, Scope);
}

IfrBuilder &IfrBuilder::Extension(uint8_t ExtendOpCode, const Bytes &Data) {
  // The braces make a one-byte body holding the opcode; parentheses would take the number as a
  // size. It has to come directly after the GUID, before the payload.
  Bytes Body{ExtendOpCode};
  PutBytes(Body, Data);
  return Guid(ExtensionGuid, Body, false);
}

// A label is 21 bytes in all: header 2, GUID 16, extended opcode 1 and number 2. It changes
// nothing on screen but marks a place that code can search for.
IfrBuilder &IfrBuilder::Label(uint16_t Number) {
  Bytes Data;
  Put16(Data, Number);
  return Extension(EFI_IFR_EXTEND_OP_LABEL, Data);
}

IfrBuilder &IfrBuilder::Class(uint16_t Class) {
  Bytes Data;
  Put16(Data, Class);
  return Extension(EFI_IFR_EXTEND_OP_CLASS, Data);
}

IfrBuilder &IfrBuilder::SubClass(uint16_t SubClass) {
  Bytes Data;
  Put16(Data, SubClass);
  return Extension(EFI_IFR_EXTEND_OP_SUBCLASS, Data);
}

IfrBuilder &IfrBuilder::Banner(EFI_STRING_ID Title, uint16_t LineNumber, uint8_t Alignment) {
  Bytes Data;
  Put16(Data, Title);
  Put16(Data, LineNumber);
  Put8(Data, Alignment);
  return Extension(EFI_IFR_EXTEND_OP_BANNER, Data);
}

IfrBuilder &IfrBuilder::Timeout(uint16_t Seconds) {
  Bytes Data;
  Put16(Data, Seconds);
  return Extension(EFI_IFR_EXTEND_OP_TIMEOUT, Data);
}

IfrBuilder &IfrBuilder::ValueKeysOn() { return Guid(ValueKeysOnGuid); }
IfrBuilder &IfrBuilder::ValueKeysOff() { return Guid(ValueKeysOffGuid); }

// --- Expression opcodes with operands.

IfrBuilder &IfrBuilder::EqIdVal(EFI_QUESTION_ID QuestionId, uint16_t Value) {
  Bytes Body;
  Put16(Body, QuestionId);
  Put16(Body, Value);
  return Emit(EFI_IFR_EQ_ID_VAL_OP, Body, false);
}

// Compares two questions, where EqIdVal compares one with a constant. The bodies look alike, so
// only the opcode says whether the second number is an id or a value.
IfrBuilder &IfrBuilder::EqIdId(EFI_QUESTION_ID First, EFI_QUESTION_ID Second) {
  Bytes Body;
  Put16(Body, First);
  Put16(Body, Second);
  return Emit(EFI_IFR_EQ_ID_ID_OP, Body, false);
}

// Tests a question against several constants. The first 6 bytes are fixed and each value adds 2,
// so 60 values give 126 bytes and 61 make Emit throw.
IfrBuilder &IfrBuilder::EqIdValList(EFI_QUESTION_ID QuestionId,
                                    const std::vector<uint16_t> &Values) {
  Bytes Body;
  Put16(Body, QuestionId);
  // The cast could cut only a count above 65535, and a body of that size is refused by Emit
  // anyway.
  Put16(Body, (uint16_t)Values.size());
  for (uint16_t Value : Values) {
    Put16(Body, Value);
  }
  return Emit(EFI_IFR_EQ_ID_VAL_LIST_OP, Body, false);
}

IfrBuilder &IfrBuilder::QuestionRef1(EFI_QUESTION_ID QuestionId) {
  Bytes Body;
  Put16(Body, QuestionId);
  return Emit(EFI_IFR_QUESTION_REF1_OP, Body, false);
}

// Has no operand because the question id is taken from the expression stack, so the id must be
// written before this call.
IfrBuilder &IfrBuilder::QuestionRef2() { return Emit(EFI_IFR_QUESTION_REF2_OP, {}, false); }
IfrBuilder &IfrBuilder::QuestionRef3() { return Emit(EFI_IFR_QUESTION_REF3_OP, {}, false); }

// The three QuestionRef3 overloads share an opcode and differ in length: 2 bytes bare, 4 with the
// device path and 20 with the GUID as well.
IfrBuilder &IfrBuilder::QuestionRef3(EFI_STRING_ID DevicePath) {
  Bytes Body;
  Put16(Body, DevicePath);
  return Emit(EFI_IFR_QUESTION_REF3_OP, Body, false);
}

IfrBuilder &IfrBuilder::QuestionRef3(EFI_STRING_ID DevicePath, const EFI_GUID &Guid) {
  Bytes Body;
  Put16(Body, DevicePath);
  PutGuid(Body, Guid);
  return Emit(EFI_IFR_QUESTION_REF3_OP, Body, false);
}

IfrBuilder &IfrBuilder::RuleRef(uint8_t RuleId) {
  return Emit(EFI_IFR_RULE_REF_OP, {RuleId}, false);
}

IfrBuilder &IfrBuilder::StringRef1(EFI_STRING_ID Id) {
  Bytes Body;
  Put16(Body, Id);
  return Emit(EFI_IFR_STRING_REF1_OP, Body, false);
}

// Takes the string id from the expression stack, where StringRef1 has it in the opcode.
IfrBuilder &IfrBuilder::StringRef2() { return Emit(EFI_IFR_STRING_REF2_OP, {}, false); }
IfrBuilder &IfrBuilder::This() { return Emit(EFI_IFR_THIS_OP, {}, false); }

IfrBuilder &IfrBuilder::Security(const EFI_GUID &Permissions) {
  Bytes Body;
  PutGuid(Body, Permissions);
  return Emit(EFI_IFR_SECURITY_OP, Body, false);
}

IfrBuilder &IfrBuilder::Get(EFI_VARSTORE_ID VarStoreId, uint16_t VarStoreInfo,
                            uint8_t VarStoreType) {
  Bytes Body;
  Put16(Body, VarStoreId);
  Put16(Body, VarStoreInfo);
  Put8(Body, VarStoreType);
  return Emit(EFI_IFR_GET_OP, Body, false);
}

// Mirrors Get field for field; only the opcode turns the read into a write. The value to store
// comes from the expression stack.
IfrBuilder &IfrBuilder::Set(EFI_VARSTORE_ID VarStoreId, uint16_t VarStoreInfo,
                            uint8_t VarStoreType) {
  Bytes Body;
  Put16(Body, VarStoreId);
  Put16(Body, VarStoreInfo);
  Put8(Body, VarStoreType);
  return Emit(EFI_IFR_SET_OP, Body, false);
}

// Unlike its neighbours, Map opens a scope: the pairs of match and result expressions are written
// inside it, and End closes the list.
IfrBuilder &IfrBuilder::Map() { return Emit(EFI_IFR_MAP_OP, {}, true); }

IfrBuilder &IfrBuilder::ToString(uint8_t Format) {
  return Emit(EFI_IFR_TO_STRING_OP, {Format}, false);
}

// The format byte is the one operand stored here. The strings and the start index come from the
// stack, so their expressions go first.
IfrBuilder &IfrBuilder::Find(uint8_t Format) { return Emit(EFI_IFR_FIND_OP, {Format}, false); }
IfrBuilder &IfrBuilder::Span(uint8_t Flags) { return Emit(EFI_IFR_SPAN_OP, {Flags}, false); }

IfrBuilder &IfrBuilder::Match2(const EFI_GUID &SyntaxType) {
  Bytes Body;
  PutGuid(Body, SyntaxType);
  return Emit(EFI_IFR_MATCH2_OP, Body, false);
}

// The constant methods do not pick the smallest encoding; the caller chooses by name. The same 5
// takes 3 bytes here and 10 with Uint64.
IfrBuilder &IfrBuilder::Uint8(uint8_t Value) { return Emit(EFI_IFR_UINT8_OP, {Value}, false); }

IfrBuilder &IfrBuilder::Uint16(uint16_t Value) {
  Bytes Body;
  Put16(Body, Value);
  return Emit(EFI_IFR_UINT16_OP, Body, false);
}

IfrBuilder &IfrBuilder::Uint32(uint32_t Value) {
  Bytes Body;
  Put32(Body, Value);
  return Emit(EFI_IFR_UINT32_OP, Body, false);
}

IfrBuilder &IfrBuilder::Uint64(uint64_t Value) {
  Bytes Body;
  Put64(Body, Value);
  return Emit(EFI_IFR_UINT64_OP, Body, false);
}

// --- Expression opcodes without operands.

IfrBuilder &IfrBuilder::Expr(uint8_t OpCode, bool Scope) { return Emit(OpCode, {}, Scope); }

// These shortcuts leave Scope at its default. Expressions are postfix, so operands are written
// before their operator: EqIdVal(1, 5).Not() puts down the six-byte test and then the two-byte
// negation.
IfrBuilder &IfrBuilder::True() { return Expr(EFI_IFR_TRUE_OP); }
IfrBuilder &IfrBuilder::False() { return Expr(EFI_IFR_FALSE_OP); }
IfrBuilder &IfrBuilder::Zero() { return Expr(EFI_IFR_ZERO_OP); }
IfrBuilder &IfrBuilder::One() { return Expr(EFI_IFR_ONE_OP); }
// Pushes a value with all 64 bits set, not the number one, which is One.
IfrBuilder &IfrBuilder::Ones() { return Expr(EFI_IFR_ONES_OP); }
IfrBuilder &IfrBuilder::Undefined() { return Expr(EFI_IFR_UNDEFINED_OP); }
IfrBuilder &IfrBuilder::Version() { return Expr(EFI_IFR_VERSION_OP); }
IfrBuilder &IfrBuilder::And() { return Expr(EFI_IFR_AND_OP); }
IfrBuilder &IfrBuilder::Or() { return Expr(EFI_IFR_OR_OP); }
IfrBuilder &IfrBuilder::Not() { return Expr(EFI_IFR_NOT_OP); }
IfrBuilder &IfrBuilder::ToLower() { return Expr(EFI_IFR_TO_LOWER_OP); }
IfrBuilder &IfrBuilder::ToUpper() { return Expr(EFI_IFR_TO_UPPER_OP); }
IfrBuilder &IfrBuilder::Match() { return Expr(EFI_IFR_MATCH_OP); }
IfrBuilder &IfrBuilder::Equal() { return Expr(EFI_IFR_EQUAL_OP); }
IfrBuilder &IfrBuilder::NotEqual() { return Expr(EFI_IFR_NOT_EQUAL_OP); }
IfrBuilder &IfrBuilder::GreaterThan() { return Expr(EFI_IFR_GREATER_THAN_OP); }
IfrBuilder &IfrBuilder::GreaterEqual() { return Expr(EFI_IFR_GREATER_EQUAL_OP); }
IfrBuilder &IfrBuilder::LessThan() { return Expr(EFI_IFR_LESS_THAN_OP); }
IfrBuilder &IfrBuilder::LessEqual() { return Expr(EFI_IFR_LESS_EQUAL_OP); }
// The bitwise operators work on integers, while And, Or and Not above expect booleans.
IfrBuilder &IfrBuilder::BitwiseAnd() { return Expr(EFI_IFR_BITWISE_AND_OP); }
IfrBuilder &IfrBuilder::BitwiseOr() { return Expr(EFI_IFR_BITWISE_OR_OP); }
IfrBuilder &IfrBuilder::BitwiseNot() { return Expr(EFI_IFR_BITWISE_NOT_OP); }
IfrBuilder &IfrBuilder::ShiftLeft() { return Expr(EFI_IFR_SHIFT_LEFT_OP); }
IfrBuilder &IfrBuilder::ShiftRight() { return Expr(EFI_IFR_SHIFT_RIGHT_OP); }
IfrBuilder &IfrBuilder::Add() { return Expr(EFI_IFR_ADD_OP); }
IfrBuilder &IfrBuilder::Subtract() { return Expr(EFI_IFR_SUBTRACT_OP); }
IfrBuilder &IfrBuilder::Multiply() { return Expr(EFI_IFR_MULTIPLY_OP); }
IfrBuilder &IfrBuilder::Divide() { return Expr(EFI_IFR_DIVIDE_OP); }
IfrBuilder &IfrBuilder::Modulo() { return Expr(EFI_IFR_MODULO_OP); }
IfrBuilder &IfrBuilder::ToUint() { return Expr(EFI_IFR_TO_UINT_OP); }
IfrBuilder &IfrBuilder::ToBoolean() { return Expr(EFI_IFR_TO_BOOLEAN_OP); }
// Mid, Token and Conditional each take three operands from the stack, all of which must be written
// first.
IfrBuilder &IfrBuilder::Mid() { return Expr(EFI_IFR_MID_OP); }
IfrBuilder &IfrBuilder::Token() { return Expr(EFI_IFR_TOKEN_OP); }
IfrBuilder &IfrBuilder::Conditional() { return Expr(EFI_IFR_CONDITIONAL_OP); }
IfrBuilder &IfrBuilder::Length() { return Expr(EFI_IFR_LENGTH_OP); }
IfrBuilder &IfrBuilder::Dup() { return Expr(EFI_IFR_DUP_OP); }
IfrBuilder &IfrBuilder::Catenate() { return Expr(EFI_IFR_CATENATE_OP); }

}  // namespace hii
