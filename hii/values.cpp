// Byte helpers, GUID and text conversion, and typed IFR values.
#include <cstring>
#include <stdexcept>

#include "hii/hii.h"

namespace hii {

void Put8(Bytes &Out, uint8_t Value) { Out.push_back(Value); }

// Shifts out the low byte first, so the result does not depend on the host's byte order: 0x1234
// becomes 34 12. Put32 and Put64 are built on this and keep the same order.
void Put16(Bytes &Out, uint16_t Value) {
  Out.push_back((uint8_t)Value);
  Out.push_back((uint8_t)(Value >> 8));
}

void Put32(Bytes &Out, uint32_t Value) {
  Put16(Out, (uint16_t)Value);
  Put16(Out, (uint16_t)(Value >> 16));
}

void Put64(Bytes &Out, uint64_t Value) {
  Put32(Out, (uint32_t)Value);
  Put32(Out, (uint32_t)(Value >> 32));
}

// Data1-Data3 little-endian, then Data4 in order: the GUID as it lies in memory.
void PutGuid(Bytes &Out, const EFI_GUID &Guid) {
  Put32(Out, Guid.Data1);
  Put16(Out, Guid.Data2);
  Put16(Out, Guid.Data3);
  Out.insert(Out.end(), Guid.Data4, Guid.Data4 + 8);
}

// Out and More must be different vectors, since a vector can't insert a range of itself.
void PutBytes(Bytes &Out, const Bytes &More) { Out.insert(Out.end(), More.begin(), More.end()); }

namespace {

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Does no bounds check of its own: ParseGuid has fixed the length at 36 before it asks for a
// field. The whole Text is passed along for the error message.
uint64_t HexField(std::string_view Text, size_t Start, size_t Digits) {
  uint64_t Value = 0;
  for (size_t i = Start; i < Start + Digits; i++) {
    int Digit = HexDigit(Text[i]);
    if (Digit < 0) {
      throw std::invalid_argument("not a GUID: " + std::string(Text));
    }
    Value = (Value << 4) | (uint64_t)Digit;
  }
  return Value;
}

}  // namespace

EFI_GUID ParseGuid(std::string_view Text) {
  // The length is tested first, so the dash positions can be indexed. Braces or surrounding spaces
  // make the length wrong and are refused.
  if (Text.size() != 36 || Text[8] != '-' || Text[13] != '-' || Text[18] != '-' ||
      Text[23] != '-') {
    throw std::invalid_argument("not a GUID: " + std::string(Text));
  }
  EFI_GUID Guid;
  Guid.Data1 = (uint32_t)HexField(Text, 0, 8);
  Guid.Data2 = (uint16_t)HexField(Text, 9, 4);
  Guid.Data3 = (uint16_t)HexField(Text, 14, 4);
  Guid.Data4[0] = (uint8_t)HexField(Text, 19, 2);
  Guid.Data4[1] = (uint8_t)HexField(Text, 21, 2);
  // The last 12 digits are six bytes in text order, unlike the first three fields, which are read
  // as whole numbers. The final round, i = 5, reads positions 34 and 35.
  for (size_t i = 0; i < 6; i++) {
    Guid.Data4[2 + i] = (uint8_t)HexField(Text, 24 + 2 * i, 2);
  }
  return Guid;
}

// Each character becomes exactly one 16-bit unit, so anything beyond U+FFFF throws instead of
// turning into a surrogate pair.
std::u16string Ucs2(std::string_view Utf8) {
  std::u16string Out;
  size_t i = 0;
  auto Fail = [&]() { throw std::invalid_argument("not UTF-8 of the basic plane: " + std::string(Utf8)); };
  auto Continuation = [&](size_t At) -> uint32_t {
    // Covers both a sequence cut off by the end of the text and a byte that is not of the form
    // 10xxxxxx.
    if (At >= Utf8.size() || ((uint8_t)Utf8[At] & 0xC0) != 0x80) Fail();
    return (uint8_t)Utf8[At] & 0x3F;
  };
  while (i < Utf8.size()) {
    uint8_t Lead = (uint8_t)Utf8[i];
    uint32_t Code;
    if (Lead < 0x80) {
      Code = Lead;
      i += 1;
    } else if ((Lead & 0xE0) == 0xC0) {
      Code = ((uint32_t)(Lead & 0x1F) << 6) | Continuation(i + 1);
      // Refuses overlong forms, such as C0 80 for zero. A proper pair like C3 A9 gives 0xC0 | 0x29
      // = 0xE9.
      if (Code < 0x80) Fail();
      i += 2;
    } else if ((Lead & 0xF0) == 0xE0) {
      Code = ((uint32_t)(Lead & 0x0F) << 12) | (Continuation(i + 1) << 6) | Continuation(i + 2);
      // Refuses overlong forms and encoded surrogates. E2 82 AC passes: 0x2000 | 0x80 | 0x2C =
      // 0x20AC.
      if (Code < 0x800 || (Code >= 0xD800 && Code <= 0xDFFF)) Fail();
      i += 3;
    } else {
      // Reached by a stray continuation byte or the lead of a four-byte sequence. Fail throws, so
      // the break is not run.
      Fail();
      break;
    }
    Out.push_back((char16_t)Code);
  }
  return Out;
}

// Bytes a value of the type takes; 0 means the type has no fixed width here, as for buffers and
// undefined values.
size_t IfrTypeWidth(uint8_t Type) {
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:
      return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    case EFI_IFR_TYPE_STRING:
    case EFI_IFR_TYPE_ACTION:
      return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_DATE:
      return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64:
      return 8;
    case EFI_IFR_TYPE_TIME:
      return 3;
    case EFI_IFR_TYPE_REF:
      return sizeof(EFI_HII_REF);
    default:
      return 0;
  }
}

// The size bits hold the power of two: codes 0, 1, 2 and 3 give 1, 2, 4 and 8 bytes. Other flag
// bits are masked off.
size_t NumericWidth(uint8_t NumericFlags) {
  return (size_t)1 << (NumericFlags & EFI_IFR_NUMERIC_SIZE);
}

namespace {

// Stores the low Width bytes, lowest first, and drops the rest. Width may be at most 8, as a
// larger one would shift past the 64 bits of Value.
IfrValue Number(uint8_t Type, size_t Width, uint64_t Value) {
  IfrValue Result;
  Result.Type = Type;
  for (size_t i = 0; i < Width; i++) {
    Result.Data.push_back((uint8_t)(Value >> (8 * i)));
  }
  return Result;
}

}  // namespace

IfrValue IfrValue::U8(uint8_t Value) { return Number(EFI_IFR_TYPE_NUM_SIZE_8, 1, Value); }
IfrValue IfrValue::U16(uint16_t Value) { return Number(EFI_IFR_TYPE_NUM_SIZE_16, 2, Value); }
IfrValue IfrValue::U32(uint32_t Value) { return Number(EFI_IFR_TYPE_NUM_SIZE_32, 4, Value); }
IfrValue IfrValue::U64(uint64_t Value) { return Number(EFI_IFR_TYPE_NUM_SIZE_64, 8, Value); }

// A Value too big for the size is cut, not refused: 0x1FF with the one-byte code is stored as FF.
IfrValue IfrValue::Sized(uint8_t NumericFlags, uint64_t Value) {
  uint8_t Type = (uint8_t)(NumericFlags & EFI_IFR_NUMERIC_SIZE);  // size codes equal type codes
  return Number(Type, NumericWidth(NumericFlags), Value);
}

IfrValue IfrValue::Bool(bool Value) { return Number(EFI_IFR_TYPE_BOOLEAN, 1, Value ? 1 : 0); }

IfrValue IfrValue::Time(uint8_t Hour, uint8_t Minute, uint8_t Second) {
  return IfrValue{EFI_IFR_TYPE_TIME, {Hour, Minute, Second}};
}

// Four bytes, as IfrTypeWidth says for dates, with the year low byte first: 2024 is 0x07E8 and
// starts the data as E8 07.
IfrValue IfrValue::Date(uint16_t Year, uint8_t Month, uint8_t Day) {
  IfrValue Result{EFI_IFR_TYPE_DATE, {}};
  Put16(Result.Data, Year);
  Put8(Result.Data, Month);
  Put8(Result.Data, Day);
  return Result;
}

IfrValue IfrValue::String(EFI_STRING_ID Id) { return Number(EFI_IFR_TYPE_STRING, 2, Id); }
IfrValue IfrValue::Action(EFI_STRING_ID Id) { return Number(EFI_IFR_TYPE_ACTION, 2, Id); }

// Written field by field in the order of EFI_HII_REF: 2 + 2 + 16 + 2 = 22 bytes.
IfrValue IfrValue::Ref(EFI_QUESTION_ID QuestionId, EFI_FORM_ID FormId, const EFI_GUID &FormSetGuid,
                       EFI_STRING_ID DevicePath) {
  IfrValue Result{EFI_IFR_TYPE_REF, {}};
  Put16(Result.Data, QuestionId);
  Put16(Result.Data, FormId);
  PutGuid(Result.Data, FormSetGuid);
  Put16(Result.Data, DevicePath);
  return Result;
}

IfrValue IfrValue::Buffer(const Bytes &Data) { return IfrValue{EFI_IFR_TYPE_BUFFER, Data}; }
IfrValue IfrValue::Other() { return IfrValue{EFI_IFR_TYPE_OTHER, {}}; }
IfrValue IfrValue::Undefined() { return IfrValue{EFI_IFR_TYPE_UNDEFINED, {}}; }
// Type and Data are taken as given, so a value whose data does not fit its type can be made here.
IfrValue IfrValue::Raw(uint8_t Type, const Bytes &Data) { return IfrValue{Type, Data}; }

}  // namespace hii
