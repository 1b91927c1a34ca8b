// The typed value every question, option, default and expression result holds.
#pragma once

#include "platform/uefi.h"

// IFR value type codes.
#define EFI_IFR_TYPE_NUM_SIZE_8 0x00
#define EFI_IFR_TYPE_NUM_SIZE_16 0x01
#define EFI_IFR_TYPE_NUM_SIZE_32 0x02
#define EFI_IFR_TYPE_NUM_SIZE_64 0x03
#define EFI_IFR_TYPE_BOOLEAN 0x04
#define EFI_IFR_TYPE_TIME 0x05
#define EFI_IFR_TYPE_DATE 0x06
#define EFI_IFR_TYPE_STRING 0x07
#define EFI_IFR_TYPE_OTHER 0x08
#define EFI_IFR_TYPE_UNDEFINED 0x09
#define EFI_IFR_TYPE_ACTION 0x0A
#define EFI_IFR_TYPE_BUFFER 0x0B
#define EFI_IFR_TYPE_REF 0x0C

// Time as held in an IFR value.
typedef struct FB_PACKED {
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
} EFI_HII_TIME;
static_assert(sizeof(EFI_HII_TIME) == 3, "EFI_HII_TIME");

// Date as held in an IFR value.
typedef struct FB_PACKED {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
} EFI_HII_DATE;
static_assert(sizeof(EFI_HII_DATE) == 4, "EFI_HII_DATE");

// A reference as held in an IFR value.
typedef struct FB_PACKED {
  EFI_QUESTION_ID QuestionId;
  EFI_FORM_ID FormId;
  EFI_GUID FormSetGuid;
  EFI_STRING_ID DevicePath;
} EFI_HII_REF;
static_assert(sizeof(EFI_HII_REF) == 22, "EFI_HII_REF");

// The IFR value union, 22 bytes because of its reference member.
typedef union FB_PACKED {
  UINT8 u8;
  UINT16 u16;
  UINT32 u32;
  UINT64 u64;
  BOOLEAN b;
  EFI_HII_TIME time;
  EFI_HII_DATE date;
  EFI_STRING_ID string;
  EFI_HII_REF ref;
  UINT8 Bytes[22];
} EFI_IFR_TYPE_VALUE;
static_assert(sizeof(EFI_IFR_TYPE_VALUE) == 22, "EFI_IFR_TYPE_VALUE");

// A type code followed by its value; packed, no alignment.
typedef struct FB_PACKED {
  UINT8 Type;
  EFI_IFR_TYPE_VALUE Value;
} FB_VALUE;
static_assert(sizeof(FB_VALUE) == 23, "FB_VALUE");
static_assert(offsetof(FB_VALUE, Value) == 1, "FB_VALUE.Value");

// Clears the bytes above the type's width within the first eight bytes of
// Value, after a value was copied from IFR as a whole 22-byte field.
VOID NormalizeTypedValue(FB_VALUE *Value);
