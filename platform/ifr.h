// IFR byte code: opcode numbers, the wire layout of every opcode the browser
// reads or the builders emit, their flag bits, and the GUIDs form sets use.
//
// IFR lies unaligned inside its package, so every record here is packed and
// is read in place; take fields by copy, never by address.
#pragma once

#include "platform/uefi.h"
#include "platform/value.h"

// ---------------------------------------------------------------------------
// Opcode numbers.

#define EFI_IFR_FORM_OP 0x01
// Each number is the first byte of a record on the wire, so none may be changed or reused. They
// run without a gap from 0x01 to 0x64, so a table indexed by opcode needs 0x65 entries, with entry
// 0 unused.
#define EFI_IFR_SUBTITLE_OP 0x02
#define EFI_IFR_TEXT_OP 0x03
#define EFI_IFR_IMAGE_OP 0x04
#define EFI_IFR_ONE_OF_OP 0x05
#define EFI_IFR_CHECKBOX_OP 0x06
#define EFI_IFR_NUMERIC_OP 0x07
#define EFI_IFR_PASSWORD_OP 0x08
#define EFI_IFR_ONE_OF_OPTION_OP 0x09
#define EFI_IFR_SUPPRESS_IF_OP 0x0A
#define EFI_IFR_LOCKED_OP 0x0B
// One number serves two layouts: a record of 15 bytes is an EFI_IFR_ACTION, one of 13 an
// EFI_IFR_ACTION_1. The length has to be read before the configuration string.
#define EFI_IFR_ACTION_OP 0x0C
#define EFI_IFR_RESET_BUTTON_OP 0x0D
#define EFI_IFR_FORM_SET_OP 0x0E
// The number is the same for all REF layouts, and only the record length tells them apart: 13, 15,
// 17, 33 or 35 bytes.
#define EFI_IFR_REF_OP 0x0F
#define EFI_IFR_NO_SUBMIT_IF_OP 0x10
#define EFI_IFR_INCONSISTENT_IF_OP 0x11
#define EFI_IFR_EQ_ID_VAL_OP 0x12
#define EFI_IFR_EQ_ID_ID_OP 0x13
#define EFI_IFR_EQ_ID_VAL_LIST_OP 0x14
#define EFI_IFR_AND_OP 0x15
#define EFI_IFR_OR_OP 0x16
#define EFI_IFR_NOT_OP 0x17
#define EFI_IFR_RULE_OP 0x18
#define EFI_IFR_GRAY_OUT_IF_OP 0x19
#define EFI_IFR_DATE_OP 0x1A
#define EFI_IFR_TIME_OP 0x1B
#define EFI_IFR_STRING_OP 0x1C
#define EFI_IFR_REFRESH_OP 0x1D
#define EFI_IFR_DISABLE_IF_OP 0x1E
#define EFI_IFR_ANIMATION_OP 0x1F
#define EFI_IFR_TO_LOWER_OP 0x20
#define EFI_IFR_TO_UPPER_OP 0x21
#define EFI_IFR_MAP_OP 0x22
#define EFI_IFR_ORDERED_LIST_OP 0x23
// The storage opcodes do not agree on where the storage id sits. It is at offset 18 in VARSTORE
// but at offset 2 in VARSTORE_NAME_VALUE and VARSTORE_EFI, so choose the layout by opcode before
// reading the id.
#define EFI_IFR_VARSTORE_OP 0x24
#define EFI_IFR_VARSTORE_NAME_VALUE_OP 0x25
#define EFI_IFR_VARSTORE_EFI_OP 0x26
#define EFI_IFR_VARSTORE_DEVICE_OP 0x27
#define EFI_IFR_VERSION_OP 0x28
#define EFI_IFR_END_OP 0x29
#define EFI_IFR_MATCH_OP 0x2A
#define EFI_IFR_GET_OP 0x2B
#define EFI_IFR_SET_OP 0x2C
#define EFI_IFR_READ_OP 0x2D
#define EFI_IFR_WRITE_OP 0x2E
#define EFI_IFR_EQUAL_OP 0x2F
#define EFI_IFR_NOT_EQUAL_OP 0x30
#define EFI_IFR_GREATER_THAN_OP 0x31
#define EFI_IFR_GREATER_EQUAL_OP 0x32
#define EFI_IFR_LESS_THAN_OP 0x33
#define EFI_IFR_LESS_EQUAL_OP 0x34
#define EFI_IFR_BITWISE_AND_OP 0x35
#define EFI_IFR_BITWISE_OR_OP 0x36
#define EFI_IFR_BITWISE_NOT_OP 0x37
#define EFI_IFR_SHIFT_LEFT_OP 0x38
#define EFI_IFR_SHIFT_RIGHT_OP 0x39
#define EFI_IFR_ADD_OP 0x3A
#define EFI_IFR_SUBTRACT_OP 0x3B
#define EFI_IFR_MULTIPLY_OP 0x3C
#define EFI_IFR_DIVIDE_OP 0x3D
#define EFI_IFR_MODULO_OP 0x3E
#define EFI_IFR_RULE_REF_OP 0x3F
#define EFI_IFR_QUESTION_REF1_OP 0x40
#define EFI_IFR_QUESTION_REF2_OP 0x41
#define EFI_IFR_UINT8_OP 0x42
#define EFI_IFR_UINT16_OP 0x43
#define EFI_IFR_UINT32_OP 0x44
#define EFI_IFR_UINT64_OP 0x45
#define EFI_IFR_TRUE_OP 0x46
#define EFI_IFR_FALSE_OP 0x47
#define EFI_IFR_TO_UINT_OP 0x48
#define EFI_IFR_TO_STRING_OP 0x49
#define EFI_IFR_TO_BOOLEAN_OP 0x4A
#define EFI_IFR_MID_OP 0x4B
#define EFI_IFR_FIND_OP 0x4C
#define EFI_IFR_TOKEN_OP 0x4D
#define EFI_IFR_STRING_REF1_OP 0x4E
#define EFI_IFR_STRING_REF2_OP 0x4F
#define EFI_IFR_CONDITIONAL_OP 0x50
// The record length picks the layout here too, from the bare header up to EFI_IFR_QUESTION_REF3_3.
#define EFI_IFR_QUESTION_REF3_OP 0x51
#define EFI_IFR_ZERO_OP 0x52
#define EFI_IFR_ONE_OP 0x53
#define EFI_IFR_ONES_OP 0x54
#define EFI_IFR_UNDEFINED_OP 0x55
#define EFI_IFR_LENGTH_OP 0x56
#define EFI_IFR_DUP_OP 0x57
#define EFI_IFR_THIS_OP 0x58
#define EFI_IFR_SPAN_OP 0x59
#define EFI_IFR_VALUE_OP 0x5A
// Both EFI_IFR_DEFAULT and EFI_IFR_DEFAULT_2 use this number. A length of exactly 5 leaves no room
// for an inline value and so means the second.
#define EFI_IFR_DEFAULT_OP 0x5B
#define EFI_IFR_DEFAULTSTORE_OP 0x5C
#define EFI_IFR_FORM_MAP_OP 0x5D
#define EFI_IFR_CATENATE_OP 0x5E
// The number alone does not fix the layout: the GUID at offset 2 must be compared first, and for
// the extension GUID the sub-opcode at offset 18 after it.
#define EFI_IFR_GUID_OP 0x5F
#define EFI_IFR_SECURITY_OP 0x60
#define EFI_IFR_MODAL_TAG_OP 0x61
#define EFI_IFR_REFRESH_ID_OP 0x62
#define EFI_IFR_WARNING_IF_OP 0x63
#define EFI_IFR_MATCH2_OP 0x64

// ---------------------------------------------------------------------------
// Headers.

// Start of every opcode: the opcode byte, then the total length (header
// included) in bits 0-6 and the scope flag in bit 7 of one byte.
typedef struct FB_PACKED {
  // Decides which of the record layouts below applies. Many of them are byte for byte alike, so
  // this is often the only difference.
  UINT8 OpCode;
  // A FORM record is 6 bytes long and opens a scope, so this byte is 0x06 | 0x80 = 0x86. Used raw
  // as a length it would give 134 and step far past the next opcode, so go through the helpers
  // below.
  UINT8 LengthAndScope;
} EFI_IFR_OP_HEADER;
// The size and offset checks in this header turn a lost FB_PACKED, a changed field width or a
// reordered field into a compile error instead of misread forms.
static_assert(sizeof(EFI_IFR_OP_HEADER) == 2, "EFI_IFR_OP_HEADER");
static_assert(offsetof(EFI_IFR_OP_HEADER, LengthAndScope) == 1, "EFI_IFR_OP_HEADER.LengthAndScope");

// The mask and the scope bit split the byte without overlap: 0x7F | 0x80 is 0xFF.
#define EFI_IFR_OP_LENGTH_MASK 0x7F
#define EFI_IFR_OP_SCOPE_BIT 0x80
// Seven bits limit a whole record to 127 bytes, which caps the variable tails: 6 methods in a
// FORM_MAP (4 + 108 = 112), 60 values in an EQ_ID_VAL_LIST (126), and a 104-character name in a
// VARSTORE (127).
#define EFI_IFR_MAX_OP_LENGTH 0x7F

// Length of the opcode, header included.
static inline UINT8 IfrOpLength(const EFI_IFR_OP_HEADER *Header) {
  // The result is whatever the record claims, from 0 to 127. A loop that advances by it has to
  // reject anything below 2, since 0 would never move on and 1 would land inside the header, and
  // has to check that the record fits in the bytes left.
  return (UINT8)(Header->LengthAndScope & EFI_IFR_OP_LENGTH_MASK);
}
// 1 when the opcode opens a scope that a later END closes.
static inline UINT8 IfrOpScope(const EFI_IFR_OP_HEADER *Header) {
  // Turns the masked 0x80 into 1, so the result can be added to a depth count or compared with 1.
  return (UINT8)((Header->LengthAndScope & EFI_IFR_OP_SCOPE_BIT) ? 1 : 0);
}
// The second header byte for a length and a scope flag.
static inline UINT8 IfrOpLengthAndScope(UINT8 Length, BOOLEAN Scope) {
  // A FORM with a scope gives (6, TRUE) -> 0x86, and an END gives (2, FALSE) -> 0x02. A length
  // above EFI_IFR_MAX_OP_LENGTH is cut without notice, 130 becoming 2, so builders must check the
  // limit before calling.
  return (UINT8)((Length & EFI_IFR_OP_LENGTH_MASK) | (Scope ? EFI_IFR_OP_SCOPE_BIT : 0));
}

// Prompt and help of every statement and question.
typedef struct FB_PACKED {
  // Both fields are ids to look up in the string package, not text, which keeps the header at 4
  // bytes whatever the language.
  EFI_STRING_ID Prompt;
  EFI_STRING_ID Help;
} EFI_IFR_STATEMENT_HEADER;
static_assert(sizeof(EFI_IFR_STATEMENT_HEADER) == 4, "EFI_IFR_STATEMENT_HEADER");
static_assert(offsetof(EFI_IFR_STATEMENT_HEADER, Help) == 2, "EFI_IFR_STATEMENT_HEADER.Help");

// Where a question's value lives: a string id naming the item of a
// name/value or EFI-variable storage, or the byte offset in a buffer storage.
typedef union FB_PACKED {
  // The two members share the same 2 bytes and nothing in the question says which one is meant.
  // Find the storage opcode with the question's VarStoreId first; its kind decides.
  EFI_STRING_ID VarName;
  UINT16 VarOffset;
} EFI_IFR_VARSTORE_INFO;
static_assert(sizeof(EFI_IFR_VARSTORE_INFO) == 2, "EFI_IFR_VARSTORE_INFO");

// Statement header plus the question's identity and storage binding.
typedef struct FB_PACKED {
  // The header is 4 + 2 + 2 + 2 + 1 = 11 bytes. Behind the 2-byte opcode header it ends at 13,
  // which is where the fields of each question opcode begin.
  EFI_IFR_STATEMENT_HEADER Header;
  // Conditions and references name a question by this id. It lies at offset 6 of the whole opcode,
  // 2 for the opcode header plus 4 for the statement header.
  EFI_QUESTION_ID QuestionId;
  // Matches the VarStoreId of a storage opcode in the same form set and so selects how
  // VarStoreInfo is read.
  EFI_VARSTORE_ID VarStoreId;
  EFI_IFR_VARSTORE_INFO VarStoreInfo;
  // Holds the EFI_IFR_FLAG_ bits, which are common to all kinds of question. The Flags byte that
  // several question opcodes keep after this header is a separate one with its own bits.
  UINT8 Flags;
} EFI_IFR_QUESTION_HEADER;
static_assert(sizeof(EFI_IFR_QUESTION_HEADER) == 11, "EFI_IFR_QUESTION_HEADER");
static_assert(offsetof(EFI_IFR_QUESTION_HEADER, QuestionId) == 4, "QUESTION_HEADER.QuestionId");
static_assert(offsetof(EFI_IFR_QUESTION_HEADER, VarStoreId) == 6, "QUESTION_HEADER.VarStoreId");
static_assert(offsetof(EFI_IFR_QUESTION_HEADER, VarStoreInfo) == 8, "QUESTION_HEADER.VarStoreInfo");
static_assert(offsetof(EFI_IFR_QUESTION_HEADER, Flags) == 10, "QUESTION_HEADER.Flags");

// Question header flags.
#define EFI_IFR_FLAG_READ_ONLY 0x01
// These are single bits to be combined and tested one by one: a question with a callback that also
// needs a reset has 0x04 | 0x10 = 0x14.
#define EFI_IFR_FLAG_CALLBACK 0x04
#define EFI_IFR_FLAG_RESET_REQUIRED 0x10
#define EFI_IFR_FLAG_REST_STYLE 0x20
#define EFI_IFR_FLAG_RECONNECT_REQUIRED 0x40
#define EFI_IFR_FLAG_OPTIONS_ONLY 0x80

// ---------------------------------------------------------------------------
// Form sets, forms and default stores.

// Opens a form set; ClassGuid holds (Flags & EFI_IFR_FORM_SET_CLASS_COUNT_MASK)
// GUIDs, so the opcode is 23 + 16 x count bytes long.
typedef struct FB_PACKED {
  // The size of this struct counts one class GUID, so it is neither the minimum nor the usual
  // length of the record. A form set without class GUIDs ends at byte 23.
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  EFI_STRING_ID FormSetTitle;
  EFI_STRING_ID Help;
  // With a value of 2 in the low two bits the record is 23 + 32 = 55 bytes; the largest count, 3,
  // gives 71. Mask the byte before using it as a count, as the other bits are not part of it.
  UINT8 Flags;
  // Stands for a tail of zero to three GUIDs. Touch an element only when its index is below the
  // count in Flags and the record length covers it.
  EFI_GUID ClassGuid[1];
} EFI_IFR_FORM_SET;
static_assert(sizeof(EFI_IFR_FORM_SET) == 39, "EFI_IFR_FORM_SET");
static_assert(offsetof(EFI_IFR_FORM_SET, Guid) == 2, "FORM_SET.Guid");
static_assert(offsetof(EFI_IFR_FORM_SET, FormSetTitle) == 18, "FORM_SET.FormSetTitle");
static_assert(offsetof(EFI_IFR_FORM_SET, Help) == 20, "FORM_SET.Help");
static_assert(offsetof(EFI_IFR_FORM_SET, Flags) == 22, "FORM_SET.Flags");
static_assert(offsetof(EFI_IFR_FORM_SET, ClassGuid) == 23, "FORM_SET.ClassGuid");

#define EFI_IFR_FORM_SET_CLASS_COUNT_MASK 0x03
// Equals the offset of ClassGuid. Compare lengths with this rather than with sizeof, which would
// refuse a form set with a count of 0.
#define EFI_IFR_FORM_SET_FIXED_LENGTH 23

// Closes the innermost open scope.
typedef struct FB_PACKED {
  // The record names no opener, so a reader finds the scope it closes by keeping depth: one up for
  // each opcode with the scope bit, one down for each END. Its bytes are 0x29 0x02.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_END;
static_assert(sizeof(EFI_IFR_END) == 2, "EFI_IFR_END");

// A form of the form set.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // The number REF opcodes use to reach this form. FORM_MAP keeps it at the same offset 2, so one
  // lookup can serve both.
  EFI_FORM_ID FormId;
  EFI_STRING_ID FormTitle;
} EFI_IFR_FORM;
static_assert(sizeof(EFI_IFR_FORM) == 6, "EFI_IFR_FORM");
static_assert(offsetof(EFI_IFR_FORM, FormId) == 2, "FORM.FormId");
static_assert(offsetof(EFI_IFR_FORM, FormTitle) == 4, "FORM.FormTitle");

// One presentation method of a form map.
typedef struct FB_PACKED {
  // Each entry is 2 + 16 = 18 bytes with no padding, so entry i of a form map starts at 4 + 18 x
  // i; the third is at 40.
  EFI_STRING_ID MethodTitle;
  EFI_GUID MethodIdentifier;
} EFI_IFR_FORM_MAP_METHOD;
static_assert(sizeof(EFI_IFR_FORM_MAP_METHOD) == 18, "EFI_IFR_FORM_MAP_METHOD");
static_assert(offsetof(EFI_IFR_FORM_MAP_METHOD, MethodIdentifier) == 2, "FORM_MAP_METHOD.Id");

// A form offered in one or more methods; 4 + 18 x count bytes long.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_FORM_ID FormId;
  // No count is stored; it comes from the record length as (length - 4) / 18. A length of 40 gives
  // 2 methods, and a remainder means the record is malformed.
  EFI_IFR_FORM_MAP_METHOD Methods[1];
} EFI_IFR_FORM_MAP;
static_assert(sizeof(EFI_IFR_FORM_MAP) == 22, "EFI_IFR_FORM_MAP");
static_assert(offsetof(EFI_IFR_FORM_MAP, FormId) == 2, "FORM_MAP.FormId");
static_assert(offsetof(EFI_IFR_FORM_MAP, Methods) == 4, "FORM_MAP.Methods");

// The part before the methods. Subtract this, not the 22 bytes of sizeof, when working out the
// count.
#define EFI_IFR_FORM_MAP_FIXED_LENGTH 4

// Declares a default store (a class of defaults such as standard or manufacturing).
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DefaultName;
  // The DefaultId of a DEFAULT, DEFAULT_2 or RESET_BUTTON refers to this number; DefaultName is
  // only the title shown for it.
  EFI_DEFAULT_ID DefaultId;
} EFI_IFR_DEFAULTSTORE;
static_assert(sizeof(EFI_IFR_DEFAULTSTORE) == 6, "EFI_IFR_DEFAULTSTORE");
static_assert(offsetof(EFI_IFR_DEFAULTSTORE, DefaultName) == 2, "DEFAULTSTORE.DefaultName");
static_assert(offsetof(EFI_IFR_DEFAULTSTORE, DefaultId) == 4, "DEFAULTSTORE.DefaultId");

// These values go into DefaultId. They are plain numbers, not bits, so compare for equality.
#define EFI_HII_DEFAULT_CLASS_STANDARD 0x0000
#define EFI_HII_DEFAULT_CLASS_MANUFACTURING 0x0001
#define EFI_HII_DEFAULT_CLASS_SAFE 0x0002
// Start of a range rather than a single id: platform ids run from 0x4000 to 0x7FFF, hardware ids
// from 0x8000 to 0xBFFF and firmware ids from 0xC000 up.
#define EFI_HII_DEFAULT_CLASS_PLATFORM_BEGIN 0x4000
#define EFI_HII_DEFAULT_CLASS_HARDWARE_BEGIN 0x8000
#define EFI_HII_DEFAULT_CLASS_FIRMWARE_BEGIN 0xC000

// Image and animation attached to the record of the innermost scope.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Refers to an image in the package list, not to pixels in the opcode. Which record it decorates
  // depends on the scopes open at this point, so a reader needs its scope stack to place it.
  EFI_IMAGE_ID Id;
} EFI_IFR_IMAGE;
static_assert(sizeof(EFI_IFR_IMAGE) == 4, "EFI_IFR_IMAGE");
static_assert(offsetof(EFI_IFR_IMAGE, Id) == 2, "IMAGE.Id");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Same bytes as EFI_IFR_IMAGE, but the id belongs to a separate number space, so the two must
  // not be swapped.
  EFI_ANIMATION_ID Id;
} EFI_IFR_ANIMATION;
static_assert(sizeof(EFI_IFR_ANIMATION) == 4, "EFI_IFR_ANIMATION");
static_assert(offsetof(EFI_IFR_ANIMATION, Id) == 2, "ANIMATION.Id");

// Header-only markers: LOCKED, MODAL_TAG.
typedef struct FB_PACKED {
  // There is no operand: the presence of the opcode inside a scope is the whole message, and the
  // enclosing record is what it marks.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_LOCKED;
static_assert(sizeof(EFI_IFR_LOCKED) == 2, "EFI_IFR_LOCKED");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_MODAL_TAG;
static_assert(sizeof(EFI_IFR_MODAL_TAG) == 2, "EFI_IFR_MODAL_TAG");

// A named expression that RULE_REF evaluates.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Only the id is stored here. The expression itself is the run of opcodes up to the matching
  // END, so the record must carry the scope bit. RULE_REF repeats this one-byte id.
  UINT8 RuleId;
} EFI_IFR_RULE;
static_assert(sizeof(EFI_IFR_RULE) == 3, "EFI_IFR_RULE");
static_assert(offsetof(EFI_IFR_RULE, RuleId) == 2, "RULE.RuleId");

// ---------------------------------------------------------------------------
// Statements.

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  // A single byte at offset 6, where TEXT and RESET_BUTTON have a 16-bit id. The opcode has to be
  // known before anything after the statement header is read.
  UINT8 Flags;
} EFI_IFR_SUBTITLE;
static_assert(sizeof(EFI_IFR_SUBTITLE) == 7, "EFI_IFR_SUBTITLE");
static_assert(offsetof(EFI_IFR_SUBTITLE, Flags) == 6, "SUBTITLE.Flags");

#define EFI_IFR_FLAGS_HORIZONTAL 0x01

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  // A second string id shown along with the prompt. This is a statement, so there is no question
  // id and no storage behind it.
  EFI_STRING_ID TextTwo;
} EFI_IFR_TEXT;
static_assert(sizeof(EFI_IFR_TEXT) == 8, "EFI_IFR_TEXT");
static_assert(offsetof(EFI_IFR_TEXT, TextTwo) == 6, "TEXT.TextTwo");

// Resets questions to the defaults of DefaultId. It carries a statement
// header only, so DefaultId follows Help at offset 6 and the opcode is 8 bytes.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_STATEMENT_HEADER Statement;
  // Reading this record as a question would take DefaultId for a question id, because both lie at
  // offset 6. Keep RESET_BUTTON out of any code path that expects a question header.
  EFI_DEFAULT_ID DefaultId;
} EFI_IFR_RESET_BUTTON;
static_assert(sizeof(EFI_IFR_RESET_BUTTON) == 8, "EFI_IFR_RESET_BUTTON");
static_assert(offsetof(EFI_IFR_RESET_BUTTON, DefaultId) == 6, "RESET_BUTTON.DefaultId");

// ---------------------------------------------------------------------------
// Questions.

// Minimum, maximum and step of a numeric or one-of question; the opcode
// carries only the member its size flags select.
typedef union FB_PACKED {
  // The members overlap, each starting at offset 0, and take 3, 6, 12 or 24 bytes. Reading through
  // the wrong one mixes neighbouring fields: 8-bit limits 1 and 5 read as a 16-bit minimum come
  // out as 0x0501.
  struct FB_PACKED {
    UINT8 MinValue;
    UINT8 MaxValue;
    UINT8 Step;
  } u8;
  struct FB_PACKED {
    UINT16 MinValue;
    UINT16 MaxValue;
    UINT16 Step;
  } u16;
  struct FB_PACKED {
    UINT32 MinValue;
    UINT32 MaxValue;
    UINT32 Step;
  } u32;
  // The only member that fills the union. For narrower questions the bytes past the selected
  // member already belong to the next opcode, so never copy the whole union from a record without
  // checking its length.
  struct FB_PACKED {
    UINT64 MinValue;
    UINT64 MaxValue;
    UINT64 Step;
  } u64;
} MINMAXSTEP_DATA;
static_assert(sizeof(MINMAXSTEP_DATA) == 24, "MINMAXSTEP_DATA");

typedef struct FB_PACKED {
  // The size of 38 holds only for 8-byte values. Real lengths are 17, 20, 26 and 38 for widths 1,
  // 2, 4 and 8, so a minimum-length check against sizeof would reject most numerics.
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Read this before data, since its size bits select the union member and thereby the expected
  // record length.
  UINT8 Flags;
  MINMAXSTEP_DATA data;
} EFI_IFR_NUMERIC;
static_assert(sizeof(EFI_IFR_NUMERIC) == 38, "EFI_IFR_NUMERIC");
static_assert(offsetof(EFI_IFR_NUMERIC, Question) == 2, "NUMERIC.Question");
static_assert(offsetof(EFI_IFR_NUMERIC, Flags) == 13, "NUMERIC.Flags");
static_assert(offsetof(EFI_IFR_NUMERIC, data) == 14, "NUMERIC.data");
// Step sits at 14 + 2 x width, which gives 16, 18, 22 and 30. Checking it for each width proves
// that the inner structs are packed as well as the outer one.
static_assert(offsetof(EFI_IFR_NUMERIC, data.u8.Step) == 16, "NUMERIC.u8.Step");
static_assert(offsetof(EFI_IFR_NUMERIC, data.u16.Step) == 18, "NUMERIC.u16.Step");
static_assert(offsetof(EFI_IFR_NUMERIC, data.u32.MaxValue) == 18, "NUMERIC.u32.MaxValue");
static_assert(offsetof(EFI_IFR_NUMERIC, data.u32.Step) == 22, "NUMERIC.u32.Step");
static_assert(offsetof(EFI_IFR_NUMERIC, data.u64.MaxValue) == 22, "NUMERIC.u64.MaxValue");
static_assert(offsetof(EFI_IFR_NUMERIC, data.u64.Step) == 30, "NUMERIC.u64.Step");

// Same layout as NUMERIC; the options follow in its scope.
typedef struct FB_PACKED {
  // Because the layouts match, code that decodes the limits of a NUMERIC can be shared; a change
  // to one struct has to be made to the other. The scope bit is needed here for the options to
  // belong to the question.
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  UINT8 Flags;
  MINMAXSTEP_DATA data;
} EFI_IFR_ONE_OF;
static_assert(sizeof(EFI_IFR_ONE_OF) == 38, "EFI_IFR_ONE_OF");
static_assert(offsetof(EFI_IFR_ONE_OF, Flags) == 13, "ONE_OF.Flags");
static_assert(offsetof(EFI_IFR_ONE_OF, data) == 14, "ONE_OF.data");

// Length of a NUMERIC or ONE_OF with min/max/step of Width (1, 2, 4, 8) bytes.
#define EFI_IFR_NUMERIC_LENGTH(Width) (14 + 3 * (Width))

// Size and display bits of NUMERIC and ONE_OF flags.
#define EFI_IFR_NUMERIC_SIZE 0x03
// The width in bytes is 1 << (Flags & EFI_IFR_NUMERIC_SIZE). Flags of 0x12 select size code 2, so
// 4-byte values and a record of 14 + 12 = 26 bytes, and unsigned decimal display.
#define EFI_IFR_NUMERIC_SIZE_1 0x00
#define EFI_IFR_NUMERIC_SIZE_2 0x01
#define EFI_IFR_NUMERIC_SIZE_4 0x02
#define EFI_IFR_NUMERIC_SIZE_8 0x03
// A two-bit field, not two flags: mask first, then compare with the EFI_IFR_DISPLAY_ values.
#define EFI_IFR_DISPLAY 0x30
// Being zero, it cannot be tested with a bitwise AND. It also makes the limits signed although the
// fields are declared unsigned, so an 8-bit minimum of 0xFF means -1 here and 255 in the other
// modes.
#define EFI_IFR_DISPLAY_INT_DEC 0x00
#define EFI_IFR_DISPLAY_UINT_DEC 0x10
#define EFI_IFR_DISPLAY_UINT_HEX 0x20

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // The checkbox keeps its defaults in this byte, so it can have a default without any DEFAULT
  // opcode in its scope.
  UINT8 Flags;
} EFI_IFR_CHECKBOX;
static_assert(sizeof(EFI_IFR_CHECKBOX) == 14, "EFI_IFR_CHECKBOX");
static_assert(offsetof(EFI_IFR_CHECKBOX, Flags) == 13, "CHECKBOX.Flags");

// Independent bits for the standard and the manufacturing default; 0x03 means checked in both.
// They differ from the option bits 0x10 and 0x20, which serve the same purpose for ONE_OF_OPTION.
#define EFI_IFR_CHECKBOX_DEFAULT 0x01
#define EFI_IFR_CHECKBOX_DEFAULT_MFG 0x02

// Sizes in characters.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // One byte each, so a string question cannot ask for more than 255 characters. Storage is in
  // 16-bit characters, so double the count when turning it into bytes.
  UINT8 MinSize;
  UINT8 MaxSize;
  UINT8 Flags;
} EFI_IFR_STRING;
static_assert(sizeof(EFI_IFR_STRING) == 16, "EFI_IFR_STRING");
static_assert(offsetof(EFI_IFR_STRING, MinSize) == 13, "STRING.MinSize");
static_assert(offsetof(EFI_IFR_STRING, MaxSize) == 14, "STRING.MaxSize");
static_assert(offsetof(EFI_IFR_STRING, Flags) == 15, "STRING.Flags");

#define EFI_IFR_STRING_MULTI_LINE 0x01

// Sizes in characters, 16-bit.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Not interchangeable with EFI_IFR_STRING: these are two bytes wide and no Flags byte follows.
  // Read with the string layout, a minimum of 8 would appear as MinSize 8 and MaxSize 0, the two
  // halves of this field.
  UINT16 MinSize;
  UINT16 MaxSize;
} EFI_IFR_PASSWORD;
static_assert(sizeof(EFI_IFR_PASSWORD) == 17, "EFI_IFR_PASSWORD");
static_assert(offsetof(EFI_IFR_PASSWORD, MinSize) == 13, "PASSWORD.MinSize");
static_assert(offsetof(EFI_IFR_PASSWORD, MaxSize) == 15, "PASSWORD.MaxSize");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Upper bound on the number of entries in the list, and so on how many elements the stored array
  // has. The element width is not given here; it follows from the type of the options in the
  // scope.
  UINT8 MaxContainers;
  UINT8 Flags;
} EFI_IFR_ORDERED_LIST;
static_assert(sizeof(EFI_IFR_ORDERED_LIST) == 15, "EFI_IFR_ORDERED_LIST");
static_assert(offsetof(EFI_IFR_ORDERED_LIST, MaxContainers) == 13, "ORDERED_LIST.MaxContainers");
static_assert(offsetof(EFI_IFR_ORDERED_LIST, Flags) == 14, "ORDERED_LIST.Flags");

// Independent bits that may both be set, giving 0x03.
#define EFI_IFR_UNIQUE_SET 0x01
#define EFI_IFR_NO_EMPTY_SET 0x02

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Mixes three single bits, which hide one part of the date each, with a two-bit storage field. A
  // value of 0x14 hides the day and selects QF_DATE_STORAGE_TIME.
  UINT8 Flags;
} EFI_IFR_DATE;
static_assert(sizeof(EFI_IFR_DATE) == 14, "EFI_IFR_DATE");
static_assert(offsetof(EFI_IFR_DATE, Flags) == 13, "DATE.Flags");

#define EFI_QF_DATE_YEAR_SUPPRESS 0x01
#define EFI_QF_DATE_MONTH_SUPPRESS 0x02
#define EFI_QF_DATE_DAY_SUPPRESS 0x04
// Mask for the storage field. Apply it before comparing, or a set suppress bit would make the
// comparison fail; normal storage is zero and has no bit of its own to test.
#define EFI_QF_DATE_STORAGE 0x30
#define QF_DATE_STORAGE_NORMAL 0x00
#define QF_DATE_STORAGE_TIME 0x10
#define QF_DATE_STORAGE_WAKEUP 0x20

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Laid out like the date flags, with hour, minute and second in the places of year, month and
  // day, so the two can be decoded alike but named apart.
  UINT8 Flags;
} EFI_IFR_TIME;
static_assert(sizeof(EFI_IFR_TIME) == 14, "EFI_IFR_TIME");
static_assert(offsetof(EFI_IFR_TIME, Flags) == 13, "TIME.Flags");

#define QF_TIME_HOUR_SUPPRESS 0x01
#define QF_TIME_MINUTE_SUPPRESS 0x02
#define QF_TIME_SECOND_SUPPRESS 0x04
// Same bits as EFI_QF_DATE_STORAGE, and to be masked before comparing in the same way.
#define QF_TIME_STORAGE 0x30
#define QF_TIME_STORAGE_NORMAL 0x00
#define QF_TIME_STORAGE_TIME 0x10
#define QF_TIME_STORAGE_WAKEUP 0x20

// ACTION with a configuration string id; ACTION_1 is the short form without it.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // Present only if the record is at least 15 bytes long. In the short form offset 13 is already
  // the next opcode, so test the length before reading it.
  EFI_STRING_ID QuestionConfig;
} EFI_IFR_ACTION;
static_assert(sizeof(EFI_IFR_ACTION) == 15, "EFI_IFR_ACTION");
static_assert(offsetof(EFI_IFR_ACTION, QuestionConfig) == 13, "ACTION.QuestionConfig");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // A strict prefix of EFI_IFR_ACTION, which lets a reader use this type for every action and look
  // at QuestionConfig only once the length allows it.
  EFI_IFR_QUESTION_HEADER Question;
} EFI_IFR_ACTION_1;
static_assert(sizeof(EFI_IFR_ACTION_1) == 13, "EFI_IFR_ACTION_1");

// The five REF forms: each adds one field to the previous, REF5 has none.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  // REF to REF4 are prefixes of one another, so fields can be accepted by length: FormId from 15
  // bytes, the target question from 17, the form set from 33 and the device path from 35.
  EFI_FORM_ID FormId;
} EFI_IFR_REF;
static_assert(sizeof(EFI_IFR_REF) == 15, "EFI_IFR_REF");
static_assert(offsetof(EFI_IFR_REF, FormId) == 13, "REF.FormId");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  // The question to go to, at offset 15. The reference's own id is Question.QuestionId at offset
  // 6, and mixing them up would make the link point at itself.
  EFI_QUESTION_ID QuestionId;
} EFI_IFR_REF2;
static_assert(sizeof(EFI_IFR_REF2) == 17, "EFI_IFR_REF2");
static_assert(offsetof(EFI_IFR_REF2, QuestionId) == 15, "REF2.QuestionId");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  // With this field the target form is looked up in the form set with this GUID instead of the
  // current one.
  EFI_GUID FormSetId;
} EFI_IFR_REF3;
static_assert(sizeof(EFI_IFR_REF3) == 33, "EFI_IFR_REF3");
static_assert(offsetof(EFI_IFR_REF3, FormSetId) == 17, "REF3.FormSetId");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_IFR_QUESTION_HEADER Question;
  EFI_FORM_ID FormId;
  EFI_QUESTION_ID QuestionId;
  EFI_GUID FormSetId;
  // An id of a string holding the device path as text, so it must be looked up and converted
  // before it can be matched with a handle.
  EFI_STRING_ID DevicePath;
} EFI_IFR_REF4;
static_assert(sizeof(EFI_IFR_REF4) == 35, "EFI_IFR_REF4");
static_assert(offsetof(EFI_IFR_REF4, DevicePath) == 33, "REF4.DevicePath");

// Reference whose target is the question's own EFI_HII_REF value.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Stops right after the question header at 13 bytes, so reading FormId from such a record would
  // return bytes of the following opcode.
  EFI_IFR_QUESTION_HEADER Question;
} EFI_IFR_REF5;
static_assert(sizeof(EFI_IFR_REF5) == 13, "EFI_IFR_REF5");

// ---------------------------------------------------------------------------
// Options, defaults, values.

// Value is as long as Type needs; the opcode is 6 + that width bytes.
typedef struct FB_PACKED {
  // The size of 28 is the upper bound for the widest value. An 8-bit option takes 7 bytes, a
  // 16-bit one 8 and a 64-bit one 14.
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Option;
  UINT8 Flags;
  // Selects the member of Value and its width. Read it first, and check that the length is at
  // least 6 plus that width before copying the value.
  UINT8 Type;
  // The union takes 22 bytes here, more than most records have. Copy only the bytes the type calls
  // for and clear the rest of the destination, or later comparisons may see stray bytes.
  EFI_IFR_TYPE_VALUE Value;
} EFI_IFR_ONE_OF_OPTION;
static_assert(sizeof(EFI_IFR_ONE_OF_OPTION) == 28, "EFI_IFR_ONE_OF_OPTION");
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Option) == 2, "ONE_OF_OPTION.Option");
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Flags) == 4, "ONE_OF_OPTION.Flags");
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Type) == 5, "ONE_OF_OPTION.Type");
static_assert(offsetof(EFI_IFR_ONE_OF_OPTION, Value) == 6, "ONE_OF_OPTION.Value");

// Independent bits, so 0x30 makes one option the default of both classes. Mask them, because the
// other bits of the byte are not about defaults.
#define EFI_IFR_OPTION_DEFAULT 0x10
#define EFI_IFR_OPTION_DEFAULT_MFG 0x20

// A default with an inline value (5 + width bytes), or DEFAULT_2 whose value
// comes from a VALUE opcode in its scope.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Names the default class, as declared by a DEFAULTSTORE. A question may have one DEFAULT for
  // each class, so a reader has to match this id rather than take the first.
  EFI_DEFAULT_ID DefaultId;
  UINT8 Type;
  // Starts at offset 5, one byte earlier than in ONE_OF_OPTION, because there is no Flags byte. A
  // 32-bit default is 5 + 4 = 9 bytes long.
  EFI_IFR_TYPE_VALUE Value;
} EFI_IFR_DEFAULT;
static_assert(sizeof(EFI_IFR_DEFAULT) == 27, "EFI_IFR_DEFAULT");
static_assert(offsetof(EFI_IFR_DEFAULT, DefaultId) == 2, "DEFAULT.DefaultId");
static_assert(offsetof(EFI_IFR_DEFAULT, Type) == 4, "DEFAULT.Type");
static_assert(offsetof(EFI_IFR_DEFAULT, Value) == 5, "DEFAULT.Value");

// The first 5 bytes of EFI_IFR_DEFAULT. It has to open a scope, since its value is computed by
// opcodes that follow and is known only after they have been evaluated.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_DEFAULT_ID DefaultId;
  UINT8 Type;
} EFI_IFR_DEFAULT_2;
static_assert(sizeof(EFI_IFR_DEFAULT_2) == 5, "EFI_IFR_DEFAULT_2");

// Header-only openers of an expression: VALUE, READ, WRITE.
typedef struct FB_PACKED {
  // The expression is not part of the record but the run of opcodes up to the matching END. That
  // needs the scope bit, so the bytes are 0x5A 0x82.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_VALUE;
static_assert(sizeof(EFI_IFR_VALUE) == 2, "EFI_IFR_VALUE");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_READ;
static_assert(sizeof(EFI_IFR_READ) == 2, "EFI_IFR_READ");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_WRITE;
static_assert(sizeof(EFI_IFR_WRITE) == 2, "EFI_IFR_WRITE");

// ---------------------------------------------------------------------------
// Storages.

// Buffer storage; Name is a null-terminated ASCII name, so the opcode is
// 22 + name length + 1 bytes.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  // Questions refer to the storage by this id. It comes after the GUID in this layout, at offset
  // 18.
  EFI_VARSTORE_ID VarStoreId;
  // Bytes in the buffer. A question bound to this storage fits only if its VarOffset plus its
  // width does not exceed this.
  UINT16 Size;
  // The one element declared is room for the terminator, so sizeof is the length with an empty
  // name. A name of 5 characters gives 22 + 5 + 1 = 28 bytes. Look for the terminator only within
  // the record length.
  UINT8 Name[1];
} EFI_IFR_VARSTORE;
static_assert(sizeof(EFI_IFR_VARSTORE) == 23, "EFI_IFR_VARSTORE");
static_assert(offsetof(EFI_IFR_VARSTORE, Guid) == 2, "VARSTORE.Guid");
static_assert(offsetof(EFI_IFR_VARSTORE, VarStoreId) == 18, "VARSTORE.VarStoreId");
static_assert(offsetof(EFI_IFR_VARSTORE, Size) == 20, "VARSTORE.Size");
static_assert(offsetof(EFI_IFR_VARSTORE, Name) == 22, "VARSTORE.Name");

#define EFI_IFR_VARSTORE_FIXED_LENGTH 22

// Has no Size and no buffer: each question finds its item by the string in VarName, so there are
// no offsets to check against a limit.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
} EFI_IFR_VARSTORE_NAME_VALUE;
static_assert(sizeof(EFI_IFR_VARSTORE_NAME_VALUE) == 20, "EFI_IFR_VARSTORE_NAME_VALUE");
static_assert(offsetof(EFI_IFR_VARSTORE_NAME_VALUE, VarStoreId) == 2, "VARSTORE_NV.VarStoreId");
static_assert(offsetof(EFI_IFR_VARSTORE_NAME_VALUE, Guid) == 4, "VARSTORE_NV.Guid");

// EFI-variable storage; the opcode may end after Attributes (24 bytes) or
// carry a size and an ASCII name (26 + name length + 1 bytes).
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_GUID Guid;
  // The attributes the EFI variable is stored with. It is the last field of the short form, ending
  // at 24.
  UINT32 Attributes;
  // Valid only from a length of 26 on. In a 24-byte record these two bytes are the header of the
  // next opcode.
  UINT16 Size;
  // Needs a record longer than 26 bytes. A 4-character name makes 26 + 4 + 1 = 31 bytes,
  // terminator included.
  UINT8 Name[1];
} EFI_IFR_VARSTORE_EFI;
static_assert(sizeof(EFI_IFR_VARSTORE_EFI) == 27, "EFI_IFR_VARSTORE_EFI");
static_assert(offsetof(EFI_IFR_VARSTORE_EFI, VarStoreId) == 2, "VARSTORE_EFI.VarStoreId");
static_assert(offsetof(EFI_IFR_VARSTORE_EFI, Guid) == 4, "VARSTORE_EFI.Guid");
static_assert(offsetof(EFI_IFR_VARSTORE_EFI, Attributes) == 20, "VARSTORE_EFI.Attributes");
static_assert(offsetof(EFI_IFR_VARSTORE_EFI, Size) == 24, "VARSTORE_EFI.Size");
static_assert(offsetof(EFI_IFR_VARSTORE_EFI, Name) == 26, "VARSTORE_EFI.Name");

// The two lengths mark different things: 24 is a complete short record, while 26 is only the part
// of the long record before its name.
#define EFI_IFR_VARSTORE_EFI_SHORT_LENGTH 24
#define EFI_IFR_VARSTORE_EFI_FIXED_LENGTH 26

// Inside a question's scope: the text device path of the driver that keeps it.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // A string id, not a binary path, so the text has to be fetched and converted before the driver
  // can be found.
  EFI_STRING_ID DevicePath;
} EFI_IFR_VARSTORE_DEVICE;
static_assert(sizeof(EFI_IFR_VARSTORE_DEVICE) == 4, "EFI_IFR_VARSTORE_DEVICE");
static_assert(offsetof(EFI_IFR_VARSTORE_DEVICE, DevicePath) == 2, "VARSTORE_DEVICE.DevicePath");

// ---------------------------------------------------------------------------
// Conditions and checks.

typedef struct FB_PACKED {
  // The scope holds the condition first and the statements it governs after it, up to the matching
  // END. A reader must therefore finish the expression before it treats an opcode as a statement.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_SUPPRESS_IF;
static_assert(sizeof(EFI_IFR_SUPPRESS_IF) == 2, "EFI_IFR_SUPPRESS_IF");

// Identical in bytes to SUPPRESS_IF and DISABLE_IF; the opcodes 0x0A, 0x19 and 0x1E are all that
// separate hiding, graying out and disabling.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_GRAY_OUT_IF;
static_assert(sizeof(EFI_IFR_GRAY_OUT_IF) == 2, "EFI_IFR_GRAY_OUT_IF");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_DISABLE_IF;
static_assert(sizeof(EFI_IFR_DISABLE_IF) == 2, "EFI_IFR_DISABLE_IF");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // The message to show when the expression in the scope is true. The check belongs to the
  // question whose scope encloses it.
  EFI_STRING_ID Error;
} EFI_IFR_INCONSISTENT_IF;
static_assert(sizeof(EFI_IFR_INCONSISTENT_IF) == 4, "EFI_IFR_INCONSISTENT_IF");
static_assert(offsetof(EFI_IFR_INCONSISTENT_IF, Error) == 2, "INCONSISTENT_IF.Error");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Same layout as INCONSISTENT_IF, but the check is made at submission rather than when the value
  // is entered.
  EFI_STRING_ID Error;
} EFI_IFR_NO_SUBMIT_IF;
static_assert(sizeof(EFI_IFR_NO_SUBMIT_IF) == 4, "EFI_IFR_NO_SUBMIT_IF");
static_assert(offsetof(EFI_IFR_NO_SUBMIT_IF, Error) == 2, "NO_SUBMIT_IF.Error");

// A warning text shown for TimeOut seconds (0: until dismissed).
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID Warning;
  // One byte, so the longest timed display is 255 seconds.
  UINT8 TimeOut;
} EFI_IFR_WARNING_IF;
static_assert(sizeof(EFI_IFR_WARNING_IF) == 5, "EFI_IFR_WARNING_IF");
static_assert(offsetof(EFI_IFR_WARNING_IF, Warning) == 2, "WARNING_IF.Warning");
static_assert(offsetof(EFI_IFR_WARNING_IF, TimeOut) == 4, "WARNING_IF.TimeOut");

// Refresh every RefreshInterval seconds, or when the event group fires.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // One byte, so the interval cannot exceed 255 seconds. The opcode acts on the question whose
  // scope holds it.
  UINT8 RefreshInterval;
} EFI_IFR_REFRESH;
static_assert(sizeof(EFI_IFR_REFRESH) == 3, "EFI_IFR_REFRESH");
static_assert(offsetof(EFI_IFR_REFRESH, RefreshInterval) == 2, "REFRESH.RefreshInterval");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Refresh is driven by signalling this event group, so no interval is stored.
  EFI_GUID RefreshEventGroupId;
} EFI_IFR_REFRESH_ID;
static_assert(sizeof(EFI_IFR_REFRESH_ID) == 18, "EFI_IFR_REFRESH_ID");
static_assert(offsetof(EFI_IFR_REFRESH_ID, RefreshEventGroupId) == 2, "REFRESH_ID.Group");

// ---------------------------------------------------------------------------
// GUID opcodes.

// A vendor opcode: the GUID says how to read what follows it.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Compare this with the GUIDs a reader knows and skip the record by its length if none match.
  // The 18 bytes here are only the minimum; any payload starts at offset 18.
  EFI_GUID Guid;
} EFI_IFR_GUID;
static_assert(sizeof(EFI_IFR_GUID) == 18, "EFI_IFR_GUID");
static_assert(offsetof(EFI_IFR_GUID, Guid) == 2, "GUID.Guid");

// The extension GUID whose opcodes carry a sub-opcode byte at 18: labels,
// banners, time-outs and the form set's class and subclass.
#define FB_IFR_EXTENSION_GUID \
  {0x0F0B1735, 0x87A0, 0x4193, {0xB2, 0x66, 0x53, 0x8C, 0x38, 0xAF, 0x48, 0xCE}}

// The sub-opcodes have a meaning only after FB_IFR_EXTENSION_GUID has matched; under another GUID
// the byte at 18 can be anything.
#define EFI_IFR_EXTEND_OP_LABEL 0x00
#define EFI_IFR_EXTEND_OP_BANNER 0x01
#define EFI_IFR_EXTEND_OP_TIMEOUT 0x02
#define EFI_IFR_EXTEND_OP_CLASS 0x03
#define EFI_IFR_EXTEND_OP_SUBCLASS 0x04

// Label, class, subclass and time-out share one layout: sub-opcode, 16-bit number.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  // Read this only when the record has at least 19 bytes, and before Number, whose meaning it
  // decides.
  UINT8 ExtendOpCode;
  // Sits at the odd offset 19 right after the sub-opcode. A label is found by comparing this
  // number, so a caller looking for one must check both the sub-opcode and the number.
  UINT16 Number;
} EFI_IFR_GUID_LABEL;
static_assert(sizeof(EFI_IFR_GUID_LABEL) == 21, "EFI_IFR_GUID_LABEL");
static_assert(offsetof(EFI_IFR_GUID_LABEL, ExtendOpCode) == 18, "GUID_LABEL.ExtendOpCode");
static_assert(offsetof(EFI_IFR_GUID_LABEL, Number) == 19, "GUID_LABEL.Number");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  // Takes one of the _DEVICE_CLASS values. The struct differs from EFI_IFR_GUID_LABEL in the field
  // name alone, and sub-opcode 0x03 is what identifies it.
  UINT16 Class;
} EFI_IFR_GUID_CLASS;
static_assert(sizeof(EFI_IFR_GUID_CLASS) == 21, "EFI_IFR_GUID_CLASS");
static_assert(offsetof(EFI_IFR_GUID_CLASS, Class) == 19, "GUID_CLASS.Class");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  // Takes one of the _SUBCLASS values, under sub-opcode 0x04.
  UINT16 SubClass;
} EFI_IFR_GUID_SUBCLASS;
static_assert(sizeof(EFI_IFR_GUID_SUBCLASS) == 21, "EFI_IFR_GUID_SUBCLASS");
static_assert(offsetof(EFI_IFR_GUID_SUBCLASS, SubClass) == 19, "GUID_SUBCLASS.SubClass");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  UINT16 TimeOut;
} EFI_IFR_GUID_TIMEOUT;
static_assert(sizeof(EFI_IFR_GUID_TIMEOUT) == 21, "EFI_IFR_GUID_TIMEOUT");
static_assert(offsetof(EFI_IFR_GUID_TIMEOUT, TimeOut) == 19, "GUID_TIMEOUT.TimeOut");

// A banner line: title text on LineNumber, aligned left, centre or right.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Guid;
  UINT8 ExtendOpCode;
  // Offset 19 holds a string id here instead of a number, and the record is 3 bytes longer than a
  // label, so sub-opcode 0x01 must be confirmed before this layout is used.
  EFI_STRING_ID Title;
  UINT16 LineNumber;
  UINT8 Alignment;
} EFI_IFR_GUID_BANNER;
static_assert(sizeof(EFI_IFR_GUID_BANNER) == 24, "EFI_IFR_GUID_BANNER");
static_assert(offsetof(EFI_IFR_GUID_BANNER, Title) == 19, "GUID_BANNER.Title");
static_assert(offsetof(EFI_IFR_GUID_BANNER, LineNumber) == 21, "GUID_BANNER.LineNumber");
static_assert(offsetof(EFI_IFR_GUID_BANNER, Alignment) == 23, "GUID_BANNER.Alignment");

// Positions are plain numbers, not bits, and left is zero, so compare for equality.
#define EFI_IFR_BANNER_ALIGN_LEFT 0
#define EFI_IFR_BANNER_ALIGN_CENTER 1
#define EFI_IFR_BANNER_ALIGN_RIGHT 2

// Class and subclass values carried by the extension opcodes.
#define EFI_NON_DEVICE_CLASS 0x00
// The device classes are single bits and can be combined, such as 0x01 | 0x04 = 0x05 for disk and
// network. EFI_NON_DEVICE_CLASS is the absence of all of them.
#define EFI_DISK_DEVICE_CLASS 0x01
#define EFI_VIDEO_DEVICE_CLASS 0x02
#define EFI_NETWORK_DEVICE_CLASS 0x04
#define EFI_INPUT_DEVICE_CLASS 0x08
#define EFI_ON_BOARD_DEVICE_CLASS 0x10
#define EFI_OTHER_DEVICE_CLASS 0x20
// Unlike the classes, subclasses are consecutive numbers: 0x03 is single use and not general
// application plus front page.
#define EFI_SETUP_APPLICATION_SUBCLASS 0x00
#define EFI_GENERAL_APPLICATION_SUBCLASS 0x01
#define EFI_FRONT_PAGE_SUBCLASS 0x02
#define EFI_SINGLE_USE_SUBCLASS 0x03

// GUID opcodes that switch the value-key mode of ACTION and ORDERED_LIST
// questions on and off.
#define FB_IFR_VALUE_KEYS_ON_GUID \
  {0xEF624D8A, 0xFF5D, 0x41AE, {0xB7, 0xB6, 0x76, 0x8A, 0xD1, 0x84, 0x24, 0xB8}}
// On and off are told apart by GUID and not by a payload byte, so the plain 18-byte EFI_IFR_GUID
// is enough for either.
#define FB_IFR_VALUE_KEYS_OFF_GUID \
  {0x4837748D, 0x6D92, 0x48BF, {0x8E, 0xAC, 0x5D, 0xAB, 0x6C, 0xA6, 0x20, 0x84}}

// ---------------------------------------------------------------------------
// Expression opcodes with operands. Every other expression opcode is an
// EFI_IFR_OP_HEADER alone.

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  // Sixteen bits wide, so a comparison with a constant above 65535 has to be built from
  // QUESTION_REF1, a wider constant and EQUAL.
  UINT16 Value;
} EFI_IFR_EQ_ID_VAL;
static_assert(sizeof(EFI_IFR_EQ_ID_VAL) == 6, "EFI_IFR_EQ_ID_VAL");
static_assert(offsetof(EFI_IFR_EQ_ID_VAL, QuestionId) == 2, "EQ_ID_VAL.QuestionId");
static_assert(offsetof(EFI_IFR_EQ_ID_VAL, Value) == 4, "EQ_ID_VAL.Value");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Both operands are question ids, although the layout is the same as EQ_ID_VAL. Taking the
  // second for a value would compare with the id instead of the answer.
  EFI_QUESTION_ID QuestionId1;
  EFI_QUESTION_ID QuestionId2;
} EFI_IFR_EQ_ID_ID;
static_assert(sizeof(EFI_IFR_EQ_ID_ID) == 6, "EFI_IFR_EQ_ID_ID");
static_assert(offsetof(EFI_IFR_EQ_ID_ID, QuestionId1) == 2, "EQ_ID_ID.QuestionId1");
static_assert(offsetof(EFI_IFR_EQ_ID_ID, QuestionId2) == 4, "EQ_ID_ID.QuestionId2");

// ListLength 16-bit values follow; the opcode is 6 + 2 x ListLength bytes.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_QUESTION_ID QuestionId;
  // A count of values, not of bytes. Check it against the record length before looping: 3 values
  // need 6 + 6 = 12 bytes, and no record can hold more than 60.
  UINT16 ListLength;
  // The declared element makes sizeof 8, the length for a single value; the true end comes from
  // ListLength.
  UINT16 ValueList[1];
} EFI_IFR_EQ_ID_VAL_LIST;
static_assert(sizeof(EFI_IFR_EQ_ID_VAL_LIST) == 8, "EFI_IFR_EQ_ID_VAL_LIST");
static_assert(offsetof(EFI_IFR_EQ_ID_VAL_LIST, QuestionId) == 2, "EQ_ID_VAL_LIST.QuestionId");
static_assert(offsetof(EFI_IFR_EQ_ID_VAL_LIST, ListLength) == 4, "EQ_ID_VAL_LIST.ListLength");
static_assert(offsetof(EFI_IFR_EQ_ID_VAL_LIST, ValueList) == 6, "EQ_ID_VAL_LIST.ValueList");

// Use this with 2 x ListLength to compute the length. Starting from sizeof would count one value
// twice.
#define EFI_IFR_EQ_ID_VAL_LIST_FIXED_LENGTH 6

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // The id is fixed in the record, whereas QUESTION_REF2 and QUESTION_REF3 take it from the
  // expression stack.
  EFI_QUESTION_ID QuestionId;
} EFI_IFR_QUESTION_REF1;
static_assert(sizeof(EFI_IFR_QUESTION_REF1) == 4, "EFI_IFR_QUESTION_REF1");
static_assert(offsetof(EFI_IFR_QUESTION_REF1, QuestionId) == 2, "QUESTION_REF1.QuestionId");

typedef struct FB_PACKED {
  // The operand must already have been pushed by an earlier opcode, so evaluation fails if the
  // stack is empty.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_QUESTION_REF2;
static_assert(sizeof(EFI_IFR_QUESTION_REF2) == 2, "EFI_IFR_QUESTION_REF2");

// QUESTION_REF3 comes in three lengths: 2, 4 (device path) and 20 (also a form-set GUID).
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_QUESTION_REF3;
static_assert(sizeof(EFI_IFR_QUESTION_REF3) == 2, "EFI_IFR_QUESTION_REF3");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Offset 2 is inside the next opcode when the record is only 2 bytes long, so read it from
  // length 4 on.
  EFI_STRING_ID DevicePath;
} EFI_IFR_QUESTION_REF3_2;
static_assert(sizeof(EFI_IFR_QUESTION_REF3_2) == 4, "EFI_IFR_QUESTION_REF3_2");
static_assert(offsetof(EFI_IFR_QUESTION_REF3_2, DevicePath) == 2, "QUESTION_REF3_2.DevicePath");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID DevicePath;
  // Present from length 20 on, and names the form set in which the question is looked up.
  EFI_GUID Guid;
} EFI_IFR_QUESTION_REF3_3;
static_assert(sizeof(EFI_IFR_QUESTION_REF3_3) == 20, "EFI_IFR_QUESTION_REF3_3");
static_assert(offsetof(EFI_IFR_QUESTION_REF3_3, Guid) == 4, "QUESTION_REF3_3.Guid");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Matches the RuleId of a RULE. A rule that refers to itself would never finish, so evaluation
  // needs a limit on depth.
  UINT8 RuleId;
} EFI_IFR_RULE_REF;
static_assert(sizeof(EFI_IFR_RULE_REF) == 3, "EFI_IFR_RULE_REF");
static_assert(offsetof(EFI_IFR_RULE_REF, RuleId) == 2, "RULE_REF.RuleId");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Pushes the string with this fixed id; STRING_REF2 takes the id from the stack instead.
  EFI_STRING_ID StringId;
} EFI_IFR_STRING_REF1;
static_assert(sizeof(EFI_IFR_STRING_REF1) == 4, "EFI_IFR_STRING_REF1");
static_assert(offsetof(EFI_IFR_STRING_REF1, StringId) == 2, "STRING_REF1.StringId");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_STRING_REF2;
static_assert(sizeof(EFI_IFR_STRING_REF2) == 2, "EFI_IFR_STRING_REF2");

typedef struct FB_PACKED {
  // Yields the value of the question whose scope contains the expression, so it needs that context
  // and no operand.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_THIS;
static_assert(sizeof(EFI_IFR_THIS) == 2, "EFI_IFR_THIS");

// TRUE when the current user's setup access is Permissions.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_GUID Permissions;
} EFI_IFR_SECURITY;
static_assert(sizeof(EFI_IFR_SECURITY) == 18, "EFI_IFR_SECURITY");
static_assert(offsetof(EFI_IFR_SECURITY, Permissions) == 2, "SECURITY.Permissions");

// GET and SET name a storage, a place in it and a value type.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  // Read as in a question header: the kind of the storage VarStoreId names decides between a name
  // and an offset.
  EFI_IFR_VARSTORE_INFO VarStoreInfo;
  // Gives the value type, and with it how many bytes are moved at the chosen place. For a buffer
  // storage, offset plus width must stay within the storage's Size.
  UINT8 VarStoreType;
} EFI_IFR_GET;
static_assert(sizeof(EFI_IFR_GET) == 7, "EFI_IFR_GET");
static_assert(offsetof(EFI_IFR_GET, VarStoreId) == 2, "GET.VarStoreId");
static_assert(offsetof(EFI_IFR_GET, VarStoreInfo) == 4, "GET.VarStoreInfo");
static_assert(offsetof(EFI_IFR_GET, VarStoreType) == 6, "GET.VarStoreType");

// The same 7 bytes as GET. Only the opcode, 0x2C against 0x2B, says that a value is taken from the
// expression and written instead of read.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  EFI_VARSTORE_ID VarStoreId;
  EFI_IFR_VARSTORE_INFO VarStoreInfo;
  UINT8 VarStoreType;
} EFI_IFR_SET;
static_assert(sizeof(EFI_IFR_SET) == 7, "EFI_IFR_SET");
static_assert(offsetof(EFI_IFR_SET, VarStoreId) == 2, "SET.VarStoreId");
static_assert(offsetof(EFI_IFR_SET, VarStoreInfo) == 4, "SET.VarStoreInfo");
static_assert(offsetof(EFI_IFR_SET, VarStoreType) == 6, "SET.VarStoreType");

// MAP opens a scope of alternating match and value expressions.
typedef struct FB_PACKED {
  // Needs the scope bit, as the pairs have no count and end at the matching END. The value to look
  // up comes from the stack before the scope is entered.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_MAP;
static_assert(sizeof(EFI_IFR_MAP) == 2, "EFI_IFR_MAP");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // How to read this depends on the type of the operand, so the operand has to be evaluated first.
  UINT8 Format;
} EFI_IFR_TO_STRING;
static_assert(sizeof(EFI_IFR_TO_STRING) == 3, "EFI_IFR_TO_STRING");
static_assert(offsetof(EFI_IFR_TO_STRING, Format) == 2, "TO_STRING.Format");

#define EFI_IFR_STRING_UNSIGNED_DEC 0
#define EFI_IFR_STRING_SIGNED_DEC 1
#define EFI_IFR_STRING_LOWERCASE_HEX 2
#define EFI_IFR_STRING_UPPERCASE_HEX 3
// Zero is also EFI_IFR_STRING_UNSIGNED_DEC. The values 0 to 3 apply when a number is converted,
// while 0 and 8 apply when a buffer is.
#define EFI_IFR_STRING_ASCII 0
#define EFI_IFR_STRING_UNICODE 8

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Selects the comparison only; the strings and the start index come from the stack.
  UINT8 Format;
} EFI_IFR_FIND;
static_assert(sizeof(EFI_IFR_FIND) == 3, "EFI_IFR_FIND");
static_assert(offsetof(EFI_IFR_FIND, Format) == 2, "FIND.Format");

#define EFI_IFR_FF_CASE_SENSITIVE 0x00
#define EFI_IFR_FF_CASE_INSENSITIVE 0x01

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Chooses whether the scan stops at the first character inside the set or at the first one
  // outside it.
  UINT8 Flags;
} EFI_IFR_SPAN;
static_assert(sizeof(EFI_IFR_SPAN) == 3, "EFI_IFR_SPAN");
static_assert(offsetof(EFI_IFR_SPAN, Flags) == 2, "SPAN.Flags");

// Zero is a real choice here and not a missing flag, so test for EFI_IFR_FLAGS_FIRST_NON_MATCHING
// and treat a clear bit as matching.
#define EFI_IFR_FLAGS_FIRST_MATCHING 0x00
#define EFI_IFR_FLAGS_FIRST_NON_MATCHING 0x01

// Regular-expression match in the syntax SyntaxType names.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Follows the header directly, so a reader can refuse an unknown syntax before it evaluates any
  // pattern.
  EFI_GUID SyntaxType;
} EFI_IFR_MATCH2;
static_assert(sizeof(EFI_IFR_MATCH2) == 18, "EFI_IFR_MATCH2");
static_assert(offsetof(EFI_IFR_MATCH2, SyntaxType) == 2, "MATCH2.SyntaxType");

// Constants.
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // The operand is stored inline, so the constant 5 is the three bytes 0x42 0x03 0x05.
  UINT8 Value;
} EFI_IFR_UINT8;
static_assert(sizeof(EFI_IFR_UINT8) == 3, "EFI_IFR_UINT8");
static_assert(offsetof(EFI_IFR_UINT8, Value) == 2, "UINT8.Value");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Stored low byte first: 0x1234 is 0x43 0x04 0x34 0x12.
  UINT16 Value;
} EFI_IFR_UINT16;
static_assert(sizeof(EFI_IFR_UINT16) == 4, "EFI_IFR_UINT16");
static_assert(offsetof(EFI_IFR_UINT16, Value) == 2, "UINT16.Value");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  UINT32 Value;
} EFI_IFR_UINT32;
static_assert(sizeof(EFI_IFR_UINT32) == 6, "EFI_IFR_UINT32");
static_assert(offsetof(EFI_IFR_UINT32, Value) == 2, "UINT32.Value");

typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
  // Starts at offset 2 like the narrower constants, so an 8-byte load through a pointer would be
  // misaligned; copy it out.
  UINT64 Value;
} EFI_IFR_UINT64;
static_assert(sizeof(EFI_IFR_UINT64) == 10, "EFI_IFR_UINT64");
static_assert(offsetof(EFI_IFR_UINT64, Value) == 2, "UINT64.Value");

typedef struct FB_PACKED {
  // From here to VERSION the opcode itself is the value. The records share one layout and exist as
  // separate types so that builders can name what they emit.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_TRUE;
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_FALSE;
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_ZERO;
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_ONE;
typedef struct FB_PACKED {
  // Yields a 64-bit value with every bit set, unlike ONE, which yields the number 1.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_ONES;
typedef struct FB_PACKED {
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_UNDEFINED;
typedef struct FB_PACKED {
  // Carries no number; the evaluator supplies FB_IFR_VERSION_VALUE.
  EFI_IFR_OP_HEADER Header;
} EFI_IFR_VERSION;
static_assert(sizeof(EFI_IFR_TRUE) == 2 && sizeof(EFI_IFR_FALSE) == 2 && sizeof(EFI_IFR_ZERO) == 2 &&
                  sizeof(EFI_IFR_ONE) == 2 && sizeof(EFI_IFR_ONES) == 2 &&
                  sizeof(EFI_IFR_UNDEFINED) == 2 && sizeof(EFI_IFR_VERSION) == 2,
              "header-only constants");

// The number VERSION yields: the IFR revision this browser implements.
#define FB_IFR_VERSION_VALUE 0x02F0

// ---------------------------------------------------------------------------
// Form-set classes and form methods.

#define EFI_HII_PLATFORM_SETUP_FORMSET_GUID \
  {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}}
// The GUID macros expand to braced initialisers, so they can only initialise an EFI_GUID. To
// compare one with a ClassGuid entry, put it in a constant first.
#define EFI_HII_DRIVER_HEALTH_FORMSET_GUID \
  {0xF22FC20C, 0x8CF4, 0x45EB, {0x8E, 0x06, 0xAD, 0x4E, 0x50, 0xB9, 0x5D, 0xD3}}
#define EFI_HII_USER_CREDENTIAL_FORMSET_GUID \
  {0x337F4407, 0x5AEE, 0x4B83, {0xB2, 0xA7, 0x4E, 0xAD, 0xCA, 0x30, 0x88, 0xCD}}
#define EFI_HII_REST_STYLE_FORMSET_GUID \
  {0x790217BD, 0xBECF, 0x485B, {0x91, 0x70, 0x5F, 0xF7, 0x11, 0x31, 0x9B, 0x27}}

// The FORM_MAP method of a form shown the ordinary way.
#define EFI_HII_STANDARD_FORM_GUID \
  {0x3BD2F4EC, 0xE524, 0x46E4, {0xA9, 0xD8, 0x51, 0x01, 0x17, 0x42, 0x55, 0x62}}
