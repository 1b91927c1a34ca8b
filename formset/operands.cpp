// Operands of expression opcode records, GET and SET among them.
#include "formset/parse_state.h"
#include "platform/ifr.h"
#include "strings/strings.h"

// Turns the bytes of one expression opcode into the operand fields of its record, so that
// evaluation need not read the raw IFR again. FillExpressionOperands picks the fields by opcode;
// literals go through SetConstant, which zeroes the whole value before storing the number as 64
// bits, so a narrow type has no stale upper bytes. GET and SET go to FillVarOperands, which
// resolves the storage through the parse state, so that storage must already have been declared.
// The record has to arrive zeroed, because fields an opcode lacks are left untouched.
static VOID SetConstant(FB_EXPRESSION_OP *Record, UINT8 Type, UINT64 Number) {
  SetMem(&Record->Value, sizeof(Record->Value), 0);
  Record->Value.Type = Type;
  Record->Value.Value.u64 = Number;
}

// Bytes a value of Type takes in a storage; 0 for types that have none.
static UINT8 StorageWidthOfType(UINT8 Type) {
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:
      return 1;
    case EFI_IFR_TYPE_NUM_SIZE_16:
    // A string is stored as its 16-bit string id, not as text.
    case EFI_IFR_TYPE_STRING:
      return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    // A 16-bit year, then a byte each for month and day.
    case EFI_IFR_TYPE_DATE:
      return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64:
      return 8;
    case EFI_IFR_TYPE_TIME:
      return 3;
    default:
      return 0;
  }
}

// GET and SET name a storage by VarStoreId (0: the clock), a place in it by
// VarStoreInfo (byte offset, or string id of the item or variable name) and
// a value type.
static EFI_STATUS FillVarOperands(FB_EXPRESSION_OP *Record, const UINT8 *OpCode) {
  // The storage id, the info word and the type byte at offset 6 must all be present before they
  // are read.
  if (OpLength(OpCode) < sizeof(EFI_IFR_GET)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_VARSTORE_ID VarStoreId = OpUint16(OpCode, 2);
  UINT16 VarStoreInfo = OpUint16(OpCode, 4);
  Record->VarOffset = VarStoreInfo;
  Record->VarType = OpByte(OpCode, 6);
  Record->VarWidth = StorageWidthOfType(Record->VarType);
  // The clock has no storage record, so VarStorage stays null while offset, type and width are
  // already filled in.
  if (VarStoreId == 0) {
    return EFI_SUCCESS;
  }
  UINT32 Slot = 0;
  FB_STORAGE *Storage = FindStorageSlot(VarStoreId, &Slot);
  if (Storage == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsBufferStorage(Storage)) {
    // The whole value must fit, not just its first byte: in an 8-byte storage, a 4-byte value at
    // offset 4 passes (8 > 8 is false), while one at offset 6 is refused (10 > 8).
    if ((UINT32)Record->VarOffset + Record->VarWidth > Storage->Size) {
      return EFI_INVALID_PARAMETER;
    }
  } else {
    // The info word is a string id here; the resulting name belongs to the record, and
    // ExpressionStep frees it if the record cannot be placed.
    Record->VarName = GetBrowserString(VarStoreInfo, gParse.FormSet->HiiHandle);
  }
  Record->VarStorage = Storage;
  return EFI_SUCCESS;
}

// On an error ExpressionStep does not count the record, so its slot stays untaken and is cleared
// when the walk ends.
EFI_STATUS FillExpressionOperands(FB_EXPRESSION_OP *Record, const UINT8 *OpCode) {
  switch (OpCode[0]) {
    case EFI_IFR_EQ_ID_VAL_OP:
      Record->QuestionId = OpUint16(OpCode, 2);
      SetConstant(Record, EFI_IFR_TYPE_NUM_SIZE_16, OpUint16(OpCode, 4));
      break;
    case EFI_IFR_EQ_ID_ID_OP:
      Record->QuestionId = OpUint16(OpCode, 2);
      Record->QuestionId2 = OpUint16(OpCode, 4);
      break;
    case EFI_IFR_EQ_ID_VAL_LIST_OP: {
      Record->QuestionId = OpUint16(OpCode, 2);
      UINT16 Count = OpUint16(OpCode, 4);
      // The list must lie inside the opcode.
      if (OpLength(OpCode) < EFI_IFR_EQ_ID_VAL_LIST_FIXED_LENGTH ||
          (UINTN)Count * 2 > OpLength(OpCode) - EFI_IFR_EQ_ID_VAL_LIST_FIXED_LENGTH) {
        return EFI_INVALID_PARAMETER;
      }
      Record->ListLength = Count;
      // An empty list is valid and leaves ValueList null, so readers must go by ListLength.
      if (Count != 0) {
        Record->ValueList = (UINT16 *)AllocatePool((UINTN)Count * sizeof(UINT16));
        if (Record->ValueList == nullptr) {
          return EFI_OUT_OF_RESOURCES;
        }
        for (UINTN Index = 0; Index < Count; Index++) {
          // Values follow the fixed part at any byte alignment, hence the unaligned read.
          Record->ValueList[Index] = ReadUnaligned16(OpCode + EFI_IFR_EQ_ID_VAL_LIST_FIXED_LENGTH + 2 * Index);
        }
      }
      break;
    }
    case EFI_IFR_VERSION_OP:
      SetConstant(Record, EFI_IFR_TYPE_NUM_SIZE_16, 0x02F0);
      break;
    case EFI_IFR_RULE_REF_OP:
      Record->RuleId = OpByte(OpCode, 2);
      break;
    case EFI_IFR_QUESTION_REF1_OP:
      Record->QuestionId = OpUint16(OpCode, 2);
      break;
    case EFI_IFR_UINT8_OP:
      SetConstant(Record, EFI_IFR_TYPE_NUM_SIZE_8, OpByte(OpCode, 2));
      break;
    case EFI_IFR_UINT16_OP:
      SetConstant(Record, EFI_IFR_TYPE_NUM_SIZE_16, OpUint16(OpCode, 2));
      break;
    case EFI_IFR_UINT32_OP:
      SetConstant(Record, EFI_IFR_TYPE_NUM_SIZE_32, OpUint32(OpCode, 2));
      break;
    case EFI_IFR_UINT64_OP:
      SetConstant(Record, EFI_IFR_TYPE_NUM_SIZE_64, OpUint64(OpCode, 2));
      break;
    case EFI_IFR_TRUE_OP:
      SetConstant(Record, EFI_IFR_TYPE_BOOLEAN, 1);
      break;
    case EFI_IFR_FALSE_OP:
      SetConstant(Record, EFI_IFR_TYPE_BOOLEAN, 0);
      break;
    case EFI_IFR_TO_STRING_OP:
    case EFI_IFR_FIND_OP:
      Record->Format = OpByte(OpCode, 2);
      break;
    case EFI_IFR_STRING_REF1_OP:
      SetConstant(Record, EFI_IFR_TYPE_STRING, OpUint16(OpCode, 2));
      break;
    case EFI_IFR_QUESTION_REF3_OP:
      // The opcode's length tells its variants apart: the shortest has no operands, the next adds
      // a device path string id, and the longest a GUID after it.
      if (OpLength(OpCode) >= sizeof(EFI_IFR_QUESTION_REF3_2)) {
        Record->DevicePath = OpUint16(OpCode, 2);
      }
      if (OpLength(OpCode) >= sizeof(EFI_IFR_QUESTION_REF3_3)) {
        CopyMem(&Record->Guid, OpCode + 4, sizeof(EFI_GUID));
      }
      break;
    case EFI_IFR_ZERO_OP:
      SetConstant(Record, EFI_IFR_TYPE_NUM_SIZE_8, 0);
      break;
    case EFI_IFR_ONE_OP:
      SetConstant(Record, EFI_IFR_TYPE_NUM_SIZE_8, 1);
      break;
    case EFI_IFR_ONES_OP:
      SetConstant(Record, EFI_IFR_TYPE_NUM_SIZE_64, ~(UINT64)0);
      break;
    case EFI_IFR_UNDEFINED_OP:
      SetConstant(Record, EFI_IFR_TYPE_OTHER, 0);
      break;
    case EFI_IFR_THIS_OP:
      // THIS is resolved while parsing, to the question being built at that moment, so it is an
      // error before the first statement.
      if (gParse.Statement == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      Record->QuestionId = gParse.Statement->QuestionId;
      break;
    case EFI_IFR_SPAN_OP:
      Record->SpanFlags = OpByte(OpCode, 2);
      break;
    case EFI_IFR_SECURITY_OP:
      if (OpLength(OpCode) >= sizeof(EFI_IFR_SECURITY)) {
        CopyMem(&Record->Guid, OpCode + 2, sizeof(EFI_GUID));
      }
      break;
    case EFI_IFR_GET_OP:
    case EFI_IFR_SET_OP:
      return FillVarOperands(Record, OpCode);
    // Operators that take their inputs from other opcodes need nothing beyond the opcode byte
    // already in the record.
    default:
      break;
  }
  return EFI_SUCCESS;
}
