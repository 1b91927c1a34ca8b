// GET and SET: reading and writing a value straight in a storage of the form
// set or in the real-time clock.
#include "expression/expression.h"
#include "formset/formset.h"
#include "print/print.h"

namespace {

const UINTN kUnionSize = sizeof(EFI_IFR_TYPE_VALUE);

// The operands must describe a value that fits both the value union and,
// for a buffer storage, the storage's bytes.
BOOLEAN WidthFits(const FB_EXPRESSION_OP *Op) { return Op->VarWidth <= kUnionSize; }

BOOLEAN BufferRangeFits(const FB_EXPRESSION_OP *Op, const FB_STORAGE *Storage) {
  return Storage->EditBuffer != nullptr && WidthFits(Op) &&
         (UINTN)Op->VarOffset + Op->VarWidth <= Storage->Size;
}

// The item of a name/value storage called Name. Evaluations read and write
// the records directly: the storage operations live above the evaluator.
FB_NAME_VALUE *FindNameValueItem(FB_STORAGE *Storage, const CHAR16 *Name) {
  if (Name == nullptr) {
    return nullptr;
  }
  FB_FOR_EACH(FB_NAME_VALUE, Item, &Storage->NameValueList, NameValueLink) {
    if (Item->Name != nullptr && StrCmp(Item->Name, Name) == 0) {
      return Item;
    }
  }
  return nullptr;
}

UINT8 HexDigitValue(CHAR16 C) {
  if (C >= u'0' && C <= u'9') return (UINT8)(C - u'0');
  if (C >= u'A' && C <= u'F') return (UINT8)(C - u'A' + 10);
  if (C >= u'a' && C <= u'f') return (UINT8)(C - u'a' + 10);
  return 0;
}

// Points Field at the clock field that a DATE or TIME op addresses.
EFI_STATUS ClockField(const FB_EXPRESSION_OP *Op, EFI_TIME *Time, UINT8 **Field, BOOLEAN *IsYear) {
  *IsYear = FALSE;
  if (Op->VarType == EFI_IFR_TYPE_DATE) {
    switch (Op->VarOffset) {
      case 0: *IsYear = TRUE; *Field = nullptr; return EFI_SUCCESS;
      case 2: *Field = &Time->Month; return EFI_SUCCESS;
      case 3: *Field = &Time->Day; return EFI_SUCCESS;
      default: return EFI_INVALID_PARAMETER;
    }
  }
  switch (Op->VarOffset) {
    case 0: *Field = &Time->Hour; return EFI_SUCCESS;
    case 1: *Field = &Time->Minute; return EFI_SUCCESS;
    case 2: *Field = &Time->Second; return EFI_SUCCESS;
    default: return EFI_INVALID_PARAMETER;
  }
}

BOOLEAN IsClockType(UINT8 Type) { return Type == EFI_IFR_TYPE_DATE || Type == EFI_IFR_TYPE_TIME; }

// Reads the clock into Time and points Field at the field a DATE or TIME op
// addresses; GET and SET both start from the clock's present reading.
EFI_STATUS ReadClockField(const FB_EXPRESSION_OP *Op, EFI_TIME *Time, UINT8 **Field, BOOLEAN *IsYear) {
  if (!IsClockType(Op->VarType)) {
    return EFI_UNSUPPORTED;
  }
  ZeroMem(Time, sizeof(*Time));
  EFI_STATUS Status = gRT->GetTime(Time, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return ClockField(Op, Time, Field, IsYear);
}

EFI_STATUS GetFromClock(const FB_EXPRESSION_OP *Op, FB_VALUE *R) {
  EFI_TIME Time;
  UINT8 *Field;
  BOOLEAN IsYear;
  EFI_STATUS Status = ReadClockField(Op, &Time, &Field, &IsYear);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *R = FB_VALUE{};
  if (IsYear) {
    R->Type = EFI_IFR_TYPE_NUM_SIZE_16;
    R->Value.u16 = Time.Year;
  } else {
    R->Type = EFI_IFR_TYPE_NUM_SIZE_8;
    R->Value.u8 = *Field;
  }
  return EFI_SUCCESS;
}

EFI_STATUS SetClock(const FB_EXPRESSION_OP *Op, const FB_VALUE *V) {
  EFI_TIME Time;
  UINT8 *Field;
  BOOLEAN IsYear;
  EFI_STATUS Status = ReadClockField(Op, &Time, &Field, &IsYear);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (IsYear) {
    Time.Year = V->Value.u16;
  } else {
    *Field = V->Value.u8;
  }
  return gRT->SetTime(&Time);
}

EFI_STATUS GetFromNameValue(const FB_EXPRESSION_OP *Op, FB_STORAGE *Storage, FB_VALUE *R) {
  if (Op->VarType == EFI_IFR_TYPE_STRING) {
    return EFI_SUCCESS;  // R stays UNDEFINED
  }
  FB_NAME_VALUE *Item = FindNameValueItem(Storage, Op->VarName);
  if (Item == nullptr) {
    return EFI_NOT_FOUND;
  }
  const CHAR16 *Text = Item->EditValue != nullptr ? Item->EditValue : u"";
  // Only a text whose digits all fit the width (and so the union) is read,
  // and no further than one character past what would fit.
  UINTN MaxDigits = 2 * (UINTN)Op->VarWidth;
  UINTN Length = StrnLenS(Text, MaxDigits + 1);
  if (Length > MaxDigits) {
    return EFI_SUCCESS;  // R stays UNDEFINED
  }
  *R = FB_VALUE{};
  R->Type = Op->VarType;
  for (UINTN Index = 0; Index < Length; Index++) {
    UINT8 Digit = HexDigitValue(Text[Length - 1 - Index]);
    R->Value.Bytes[Index / 2] |= (Index % 2 == 0) ? Digit : (UINT8)(Digit << 4);
  }
  return EFI_SUCCESS;
}

// Replaces both texts of the item at once, or neither.
EFI_STATUS SetNameValueCommitted(FB_STORAGE *Storage, const CHAR16 *Name, const CHAR16 *Text) {
  FB_NAME_VALUE *Item = FindNameValueItem(Storage, Name);
  if (Item == nullptr) {
    return EFI_NOT_FOUND;
  }
  CHAR16 *Edit = AllocateCopyString(Text);
  CHAR16 *Committed = AllocateCopyString(Text);
  if (Edit == nullptr || Committed == nullptr) {
    FreePool(Edit);
    FreePool(Committed);
    return EFI_OUT_OF_RESOURCES;
  }
  FreePool(Item->EditValue);
  FreePool(Item->Value);
  Item->EditValue = Edit;
  Item->Value = Committed;
  return EFI_SUCCESS;
}

EFI_STATUS SetNameValueItem(const FB_EXPRESSION_OP *Op, FB_STORAGE *Storage, const FB_VALUE *V, BOOLEAN *Stored) {
  if (Op->VarType == EFI_IFR_TYPE_STRING) {
    *Stored = FALSE;
    return EFI_SUCCESS;
  }
  // Two digits per byte, the last byte first; the width was checked
  // against the union, so the text fits.
  CHAR16 Text[2 * kUnionSize + 1];
  UINTN Position = 0;
  for (UINTN Index = Op->VarWidth; Index-- > 0;) {
    CHAR16 Pair[FB_PRINT_SCRATCH_LENGTH];
    ValueToText(Pair, FB_PRINT_ZERO_PAD | FB_PRINT_HEX, V->Value.Bytes[Index], 2);
    Text[Position++] = Pair[0];
    Text[Position++] = Pair[1];
  }
  Text[Position] = 0;
  *Stored = TRUE;
  return SetNameValueCommitted(Storage, Op->VarName, Text);
}

}  // namespace

EFI_STATUS EvalGet(FB_EXPRESSION_OP *Op, FB_VALUE *R) {
  *R = FB_VALUE{};
  R->Type = EFI_IFR_TYPE_UNDEFINED;
  FB_STORAGE *Storage = Op->VarStorage;
  if (Storage == nullptr) {
    return GetFromClock(Op, R);
  }
  if (!WidthFits(Op)) {
    return EFI_INVALID_PARAMETER;
  }
  switch (Storage->StorageType) {
    case FB_STORE_BUFFER:
    case FB_STORE_EFI_BUFFER:
      if (!BufferRangeFits(Op, Storage)) {
        return EFI_INVALID_PARAMETER;
      }
      R->Type = Op->VarType;
      CopyMem(R->Value.Bytes, Storage->EditBuffer + Op->VarOffset, Op->VarWidth);
      return EFI_SUCCESS;
    case FB_STORE_NAME_VALUE:
      return GetFromNameValue(Op, Storage, R);
    case FB_STORE_EFI_VARIABLE: {
      if (Op->VarName == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      UINT8 Data[kUnionSize];
      ZeroMem(Data, sizeof(Data));
      UINTN Size = Op->VarWidth;
      EFI_STATUS Status = gRT->GetVariable(Op->VarName, &Storage->Guid, nullptr, &Size, Data);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      R->Type = Op->VarType;
      CopyMem(R->Value.Bytes, Data, Op->VarWidth);
      return EFI_SUCCESS;
    }
    default:
      return EFI_UNSUPPORTED;
  }
}

EFI_STATUS EvalSet(FB_EXPRESSION_OP *Op, FB_VALUE *R) {
  FB_VALUE V;
  EFI_STATUS Status = PopExpressionValue(&V);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  FB_STORAGE *Storage = Op->VarStorage;
  BOOLEAN Stored = TRUE;
  if (Storage == nullptr) {
    Status = SetClock(Op, &V);
  } else if (!WidthFits(Op)) {
    Status = EFI_INVALID_PARAMETER;
  } else {
    switch (Storage->StorageType) {
      case FB_STORE_BUFFER:
      case FB_STORE_EFI_BUFFER:
        if (!BufferRangeFits(Op, Storage)) {
          Status = EFI_INVALID_PARAMETER;
          break;
        }
        CopyMem(Storage->EditBuffer + Op->VarOffset, V.Value.Bytes, Op->VarWidth);
        break;
      case FB_STORE_NAME_VALUE:
        Status = SetNameValueItem(Op, Storage, &V, &Stored);
        break;
      case FB_STORE_EFI_VARIABLE: {
        if (Op->VarName == nullptr) {
          Status = EFI_INVALID_PARAMETER;
          break;
        }
        UINT8 Data[kUnionSize];
        CopyMem(Data, V.Value.Bytes, sizeof(Data));
        Status = gRT->SetVariable(Op->VarName, &Storage->Guid, Storage->Attributes, Op->VarWidth, Data);
        break;
      }
      default:
        Status = EFI_UNSUPPORTED;
        break;
    }
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  SetBoolean(R, Stored);
  return EFI_SUCCESS;
}
