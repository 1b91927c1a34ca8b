// Records made from statement-class opcodes: statements and questions with
// their storage binding, options, defaults, default stores, forms, storages,
// the form-set opcode, GUID opcodes and refresh.
#include "formset/parse_state.h"
#include "platform/ifr.h"
#include "storage/config_string.h"
#include "strings/strings.h"

// The first three are matched against GUID opcodes in ReadGuidOpcode; the last marks the form-map
// method that BuildForm prefers for the title.
static EFI_GUID mExtensionGuid = FB_IFR_EXTENSION_GUID;
static EFI_GUID mValueKeysOnGuid = FB_IFR_VALUE_KEYS_ON_GUID;
static EFI_GUID mValueKeysOffGuid = FB_IFR_VALUE_KEYS_OFF_GUID;
static EFI_GUID mStandardFormGuid = EFI_HII_STANDARD_FORM_GUID;

// Bytes every statement opcode carries (header, Prompt, Help) and every
// question opcode (also QuestionId, VarStoreId, VarStoreInfo, Flags).
#define STATEMENT_HEADER_END 6
// The header, Prompt and Help take 6 bytes, three 16-bit fields take 6 more and Flags takes one,
// so fields specific to a question opcode start at 13.
#define QUESTION_HEADER_END 13
// The reset button as a statement: header and DefaultId at 6.
#define RESET_BUTTON_SHORT_LENGTH 8
// The question header plus a 16-bit DefaultId at 13. A shorter reset button has no room for both
// and is read as a plain statement.
#define RESET_BUTTON_QUESTION_LENGTH 15

// ---------------------------------------------------------------------------
// Field reads bounded by the opcode's length.

UINTN OpLength(const UINT8 *OpCode) { return OpCode[1] & EFI_IFR_OP_LENGTH_MASK; }

// With a length of 6, offset 5 reads the last byte and offset 6 gives zero. The two header bytes
// must be readable, since the length itself comes from byte 1.
UINT8 OpByte(const UINT8 *OpCode, UINTN Offset) { return Offset + 1 <= OpLength(OpCode) ? OpCode[Offset] : 0; }

// A field that lies only partly inside the opcode reads as zero as a whole: at offset 14 of a
// 15-byte opcode the one present byte is dropped. IFR fields have no alignment, hence the
// unaligned read.
UINT16 OpUint16(const UINT8 *OpCode, UINTN Offset) {
  return Offset + 2 <= OpLength(OpCode) ? ReadUnaligned16(OpCode + Offset) : 0;
}

UINT32 OpUint32(const UINT8 *OpCode, UINTN Offset) {
  return Offset + 4 <= OpLength(OpCode) ? ReadUnaligned32(OpCode + Offset) : 0;
}

UINT64 OpUint64(const UINT8 *OpCode, UINTN Offset) {
  return Offset + 8 <= OpLength(OpCode) ? ReadUnaligned64(OpCode + Offset) : 0;
}

// Copies a GUID at Offset; the bytes the opcode does not hold become zero.
static VOID OpGuid(const UINT8 *OpCode, UINTN Offset, EFI_GUID *Guid) {
  // Going byte by byte keeps the leading bytes of a GUID that is cut short, unlike the integer
  // reads, which then give zero for the whole field.
  UINT8 *Out = (UINT8 *)Guid;
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    Out[Index] = OpByte(OpCode, Offset + Index);
  }
}

// A value as read from an option or default: the whole 22-byte union at
// Offset, whatever the opcode's length, with bytes past IfrData as zero.
static VOID ReadTypedValue(const UINT8 *OpCode, UINTN TypeOffset, FB_VALUE *Value) {
  // Cleared first, so that union bytes the stream can't supply stay zero.
  SetMem(Value, sizeof(*Value), 0);
  Value->Type = OpByte(OpCode, TypeOffset);
  const UINT8 *Data = gParse.FormSet->IfrData;
  // The value follows its type byte: for an option, with its type at 5, it starts 6 bytes into the
  // opcode. OpCode must point into the form set's IfrData, because the subtraction turns it into
  // an offset that is checked against DataLength.
  UINTN Start = (UINTN)(OpCode - Data) + TypeOffset + 1;
  if (Start < gParse.DataLength) {
    UINTN Available = gParse.DataLength - Start;
    CopyMem(Value->Value.Bytes, Data + Start,
            Available < sizeof(EFI_IFR_TYPE_VALUE) ? Available : sizeof(EFI_IFR_TYPE_VALUE));
  }
  // Runs last because it works on the type and the raw bytes together. Those bytes can include the
  // start of the next opcode when this one is shorter than the full union.
  NormalizeTypedValue(Value);
}

// ---------------------------------------------------------------------------
// Storages.

FB_STORAGE *FindStorageSlot(EFI_VARSTORE_ID VarStoreId, UINT32 *Slot) {
  // Questions in a row often share a storage, so the last hit is tried first. The remembered index
  // stays right when the table grows, because slots are only appended and are copied in order. The
  // separate valid flag keeps the initial zero id from counting as a hit.
  if (gParse.LastStorageValid && gParse.LastStorageId == VarStoreId) {
    *Slot = gParse.LastStorageSlot;
    return gParse.Storages[*Slot].Storage;
  }
  // The scan runs in stream order, so the first of several storages with one id wins. A miss
  // returns null, leaves *Slot untouched and is not remembered, so an id declared later can still
  // be found.
  for (UINT32 Index = 0; Index < gParse.StorageCount; Index++) {
    if (gParse.Storages[Index].Storage->VarStoreId == VarStoreId) {
      // Later storages with the same id never become the first match.
      gParse.LastStorageValid = TRUE;
      gParse.LastStorageId = VarStoreId;
      gParse.LastStorageSlot = Index;
      *Slot = Index;
      return gParse.Storages[Index].Storage;
    }
  }
  return nullptr;
}

static EFI_STATUS AddStorageSlot(FB_STORAGE *Storage) {
  if (gParse.StorageCount == gParse.StorageCapacity) {
    // Capacity goes 8, 16, 32 and so on, which keeps the total copying linear in the number of
    // storages. The old table is freed only after the new one is filled, so a failed allocation
    // leaves the existing slots usable.
    UINT32 Capacity = gParse.StorageCapacity == 0 ? 8 : gParse.StorageCapacity * 2;
    FB_STORAGE_SLOT *Slots = (FB_STORAGE_SLOT *)AllocateZeroPool(Capacity * sizeof(FB_STORAGE_SLOT));
    if (Slots == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (gParse.Storages != nullptr) {
      CopyMem(Slots, gParse.Storages, gParse.StorageCount * sizeof(FB_STORAGE_SLOT));
      FreePool(gParse.Storages);
    }
    gParse.Storages = Slots;
    gParse.StorageCapacity = Capacity;
  }
  gParse.Storages[gParse.StorageCount].Storage = Storage;
  // An empty list's tail is its own head. The pointer leads into the storage record, not into the
  // slot table, so it survives the table being moved.
  gParse.Storages[gParse.StorageCount].NameValueTail = &Storage->NameValueList;
  gParse.StorageCount++;
  return EFI_SUCCESS;
}

FB_STORAGE *NewStorageRecord(FB_FORM_SET *FormSet) {
  FB_STORAGE *Storage = (FB_STORAGE *)AllocateZeroPool(sizeof(FB_STORAGE));
  if (Storage == nullptr) {
    return nullptr;
  }
  Storage->RecordLength = sizeof(FB_STORAGE);
  Storage->Signature = FB_STORAGE_SIGNATURE;
  ListInit(&Storage->NameValueList);
  // While this form set is being parsed the known tail gives a constant-time append, and it has to
  // move along with the list. Otherwise the general list append is used and the parse state is
  // left alone.
  if (gParse.FormSet == FormSet && gParse.StorageTail != nullptr) {
    AppendAtTail(&gParse.StorageTail, &Storage->StorageLink);
  } else {
    ListAppend(&FormSet->StorageList, &Storage->StorageLink);
  }
  // The record is already linked into the form set's list, so a caller that fails afterwards must
  // not free it on its own.
  return Storage;
}

EFI_STATUS MakeStorageConfigHdr(FB_FORM_SET *FormSet, FB_STORAGE *Storage) {
  // Only a buffer storage puts its name in the header. The GUID, and the name where it applies,
  // must be set before this call.
  const CHAR16 *Name = IsBufferStorage(Storage) ? Storage->Name : nullptr;
  UINTN Size = 0;
  // The first call passes no buffer and a size of zero, just to learn the size needed. Its
  // expected answer is EFI_BUFFER_TOO_SMALL; with another status there is no size to allocate, so
  // that status is passed on.
  EFI_STATUS Status = BuildConfigHdr(nullptr, &Size, &Storage->Guid, Name, FormSet->DriverHandle);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  CHAR16 *Header = (CHAR16 *)AllocateZeroPool(Size);
  if (Header == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = BuildConfigHdr(Header, &Size, &Storage->Guid, Name, FormSet->DriverHandle);
  if (EFI_ERROR(Status)) {
    FreePool(Header);
    return Status;
  }
  // The old header is released only once the new one is complete, so a failure on the way keeps
  // the storage's previous header.
  FreePool(Storage->ConfigHdr);
  Storage->ConfigHdr = Header;
  return EFI_SUCCESS;
}

// The ASCII name at NameOffset, up to its terminator or the end of the
// opcode, widened to a pool UCS-2 string (empty when the opcode ends first).
static CHAR16 *WidenOpName(const UINT8 *OpCode, UINTN NameOffset) {
  UINTN Length = OpLength(OpCode);
  UINTN NameLength = 0;
  // The length test comes before the byte read, so a name without a terminator stops at the end of
  // the opcode.
  while (NameOffset + NameLength < Length && OpCode[NameOffset + NameLength] != 0) {
    NameLength++;
  }
  // The extra element stays zero from the allocation and ends the string: a two-letter name takes
  // 6 bytes. Null means only that the allocation failed, never that the name was empty.
  CHAR16 *Name = (CHAR16 *)AllocateZeroPool((NameLength + 1) * sizeof(CHAR16));
  if (Name != nullptr) {
    for (UINTN Index = 0; Index < NameLength; Index++) {
      Name[Index] = (CHAR16)OpCode[NameOffset + Index];
    }
  }
  return Name;
}

// Both copies of a buffer-like storage, Size bytes each.
static EFI_STATUS AllocateStorageBuffers(FB_STORAGE *Storage) {
  Storage->Buffer = (UINT8 *)AllocateZeroPool(Storage->Size);
  Storage->EditBuffer = (UINT8 *)AllocateZeroPool(Storage->Size);
  // A storage of size zero succeeds whatever the allocator returned. On failure a buffer that was
  // obtained stays attached to the storage record.
  if (Storage->Size != 0 && (Storage->Buffer == nullptr || Storage->EditBuffer == nullptr)) {
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// Whether a VARSTORE_EFI carries the Size and a non-empty Name that make its
// variable one buffer; the 24-byte form keeps a variable per question.
static BOOLEAN IsNamedEfiVarStore(const UINT8 *OpCode) {
  // The length test must come first, since it is what proves that the name's first byte belongs to
  // the opcode.
  return OpLength(OpCode) > EFI_IFR_VARSTORE_EFI_FIXED_LENGTH &&
         OpCode[EFI_IFR_VARSTORE_EFI_FIXED_LENGTH] != 0;
}

EFI_STATUS BuildStorage(const UINT8 *OpCode) {
  FB_FORM_SET *FormSet = gParse.FormSet;
  FB_STORAGE *Storage = NewStorageRecord(FormSet);
  if (Storage == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The record enters both the list and the slot table before its fields are read. A later failure
  // therefore leaves a partly filled storage in the form set for whoever disposes of that.
  EFI_STATUS Status = AddStorageSlot(Storage);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  switch (OpCode[0]) {
    case EFI_IFR_VARSTORE_OP:
      Storage->StorageType = FB_STORE_BUFFER;
      // This opcode has its GUID at 2 and the id after it at 18; the other two kinds have the id
      // at 2 and the GUID at 4.
      OpGuid(OpCode, 2, &Storage->Guid);
      Storage->VarStoreId = OpUint16(OpCode, 18);
      Storage->Size = OpUint16(OpCode, 20);
      Storage->Name = WidenOpName(OpCode, EFI_IFR_VARSTORE_FIXED_LENGTH);
      if (EFI_ERROR(AllocateStorageBuffers(Storage)) || Storage->Name == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
      MakeStorageConfigHdr(FormSet, Storage);
      break;
    case EFI_IFR_VARSTORE_NAME_VALUE_OP:
      Storage->StorageType = FB_STORE_NAME_VALUE;
      Storage->VarStoreId = OpUint16(OpCode, 2);
      OpGuid(OpCode, 4, &Storage->Guid);
      MakeStorageConfigHdr(FormSet, Storage);
      break;
    default:
      // Starts as one variable per question and becomes a buffer only if the opcode also carries a
      // size and a name. Size at 24 is read only in that case.
      Storage->StorageType = FB_STORE_EFI_VARIABLE;
      Storage->VarStoreId = OpUint16(OpCode, 2);
      OpGuid(OpCode, 4, &Storage->Guid);
      Storage->Attributes = OpUint32(OpCode, 20);
      if (IsNamedEfiVarStore(OpCode)) {
        Storage->StorageType = FB_STORE_EFI_BUFFER;
        Storage->Size = OpUint16(OpCode, 24);
        Storage->Name = WidenOpName(OpCode, EFI_IFR_VARSTORE_EFI_FIXED_LENGTH);
        if (EFI_ERROR(AllocateStorageBuffers(Storage)) || Storage->Name == nullptr) {
          return EFI_OUT_OF_RESOURCES;
        }
        // The header only names the storage to drivers that read or write
        // the browser's copy (BrowserCallback); nothing is routed with it.
        MakeStorageConfigHdr(FormSet, Storage);
      }
      break;
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Statements and questions.

FB_STATEMENT *NewStatementRecord(const UINT8 *OpCode, FB_FORM_SET *FormSet, FB_FORM *Form) {
  // Null has two causes, no form or a used-up statement table. Callers that have already checked
  // the form can report it as EFI_OUT_OF_RESOURCES.
  if (Form == nullptr || gParse.StatementCount >= gParse.StatementCapacity) {
    return nullptr;
  }
  FB_STATEMENT *Statement = &FormSet->StatementPool[gParse.StatementCount++];
  // Must come before the list heads and fields are set, as it would wipe them. Fields that an
  // opcode doesn't supply, such as Storage or ValueWidth, rely on being zero from here.
  ZeroTableEntries(Statement, sizeof(*Statement));
  ListInit(&Statement->DefaultList);
  ListInit(&Statement->OptionList);
  ListInit(&Statement->InconsistentList);
  ListInit(&Statement->NoSubmitList);
  Statement->Signature = FB_STATEMENT_SIGNATURE;
  Statement->OpCode = OpCode[0];
  Statement->Prompt = OpUint16(OpCode, 2);
  Statement->Help = OpUint16(OpCode, 4);
  // The conditions in force at this moment are copied, null for those that are off. Changing a
  // slot later doesn't affect statements already made.
  Statement->SuppressExpr = gParse.SuppressSlot;
  Statement->GrayOutExpr = gParse.GrayOutSlot;
  Statement->DisableExpr = gParse.DisableSlot;
  Statement->UnderSubtitle = gParse.SubtitleScope ? 1 : 0;
  AppendAtTail(&gParse.StatementTail, &Statement->StatementLink);

  // The new statement is the current one; its lists start empty.
  gParse.Statement = Statement;
  // These tails have to change together with gParse.Statement; otherwise the next option or
  // default would be linked into the previous statement's list.
  gParse.OptionTail = &Statement->OptionList;
  gParse.DefaultTail = &Statement->DefaultList;
  gParse.InconsistentTail = &Statement->InconsistentList;
  gParse.NoSubmitTail = &Statement->NoSubmitList;
  return Statement;
}

// The question header and the storage binding. EFI_INVALID_PARAMETER when
// VarStoreId names no storage declared before the question.
static EFI_STATUS BindQuestion(const UINT8 *OpCode, FB_STATEMENT *Statement) {
  Statement->QuestionId = OpUint16(OpCode, 6);
  Statement->VarStoreId = OpUint16(OpCode, 8);
  Statement->VarStoreInfo = OpUint16(OpCode, 10);
  Statement->HeaderFlags = OpByte(OpCode, 12);
  // The index stores the statement's position in StatementPool, so Statement must be an entry of
  // that table. This happens before the storage lookup, so questions without a storage are indexed
  // too.
  IndexQuestion(&gParse.Indexes, Statement->QuestionId, (UINT32)(Statement - gParse.FormSet->StatementPool));
  // Id zero means that the question has no storage; Storage stays null and this is not an error.
  if (Statement->VarStoreId == 0) {
    return EFI_SUCCESS;
  }
  UINT32 Slot = 0;
  FB_STORAGE *Storage = FindStorageSlot(Statement->VarStoreId, &Slot);
  if (Storage == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Statement->Storage = Storage;
  if (IsBufferStorage(Storage)) {
    return EFI_SUCCESS;
  }
  // Outside buffer storages VarStoreInfo is a string id that names the variable, where for a
  // buffer storage it is a byte offset.
  Statement->VarName = GetBrowserString(Statement->VarStoreInfo, gParse.FormSet->HiiHandle);
  if (Storage->StorageType == FB_STORE_NAME_VALUE) {
    FB_NAME_VALUE *Item = (FB_NAME_VALUE *)AllocateZeroPool(sizeof(FB_NAME_VALUE));
    if (Item == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Item->Signature = FB_NAME_VALUE_SIGNATURE;
    // Linked before its strings are allocated, so that on failure the storage's list already owns
    // the item. The slot's tail avoids walking the list for each question.
    AppendAtTail(&gParse.Storages[Slot].NameValueTail, &Item->NameValueLink);
    if (Statement->VarName != nullptr) {
      Item->Name = AllocateCopyString(Statement->VarName);
    }
    Item->Value = (CHAR16 *)AllocateZeroPool(FB_NAME_VALUE_TEXT_SIZE);
    Item->EditValue = (CHAR16 *)AllocateZeroPool(FB_NAME_VALUE_TEXT_SIZE);
    // A name string that could not be found leaves Name null and is accepted; only a failed copy
    // of an existing name counts as an error.
    if ((Statement->VarName != nullptr && Item->Name == nullptr) || Item->Value == nullptr ||
        Item->EditValue == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return EFI_SUCCESS;
}

FB_STATEMENT *NewQuestionRecord(const UINT8 *OpCode, FB_FORM_SET *FormSet, FB_FORM *Form) {
  FB_STATEMENT *Statement = NewStatementRecord(OpCode, FormSet, Form);
  // Both failures become null here, so BuildStatementOpcode calls the two steps itself to keep
  // their statuses apart. After a failed binding the statement is still in the form's list and
  // still the current one.
  if (Statement == nullptr || EFI_ERROR(BindQuestion(OpCode, Statement))) {
    return nullptr;
  }
  return Statement;
}

// A value of Width bytes at Offset must lie inside its buffer storage.
static EFI_STATUS CheckStoragePlace(const FB_STATEMENT *Statement) {
  const FB_STORAGE *Storage = Statement->Storage;
  if (!IsBufferStorage(Storage) || Statement->ValueWidth == 0) {
    return EFI_SUCCESS;
  }
  // The value may end exactly at the storage's end: with a size of 10 and a width of 4, offset 6
  // passes and offset 7 fails. The sum is 32 bits wide, so offset 65535 plus 8 doesn't wrap round
  // to 7.
  if ((UINT32)Statement->VarStoreInfo + Statement->ValueWidth > Storage->Size) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// String and password questions keep their text in two buffers of
// ValueWidth + 2 bytes.
static EFI_STATUS AllocateTextBuffers(FB_STATEMENT *Statement) {
  // The extra two bytes hold a CHAR16 terminator: 20 characters give a width of 40 and buffers of
  // 42 bytes.
  Statement->ValueBufferSize = (UINT32)Statement->ValueWidth + 2;
  Statement->ValueBuffer = (UINT8 *)AllocateZeroPool(Statement->ValueBufferSize);
  Statement->EditBuffer = (UINT8 *)AllocateZeroPool(Statement->ValueBufferSize);
  return (Statement->ValueBuffer == nullptr || Statement->EditBuffer == nullptr) ? EFI_OUT_OF_RESOURCES
                                                                                 : EFI_SUCCESS;
}

static EFI_STATUS FinishQuestion(FB_STATEMENT *Statement) {
  // Needs the binding and the final ValueWidth, so each question type calls this after setting its
  // width. The place is checked before a request element is built from it.
  EFI_STATUS Status = CheckStoragePlace(Statement);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = BuildRequestElement(Statement);
  // Only running out of memory fails the parse here; other results of building the request element
  // are accepted.
  return Status == EFI_OUT_OF_RESOURCES ? Status : EFI_SUCCESS;
}

static EFI_STATUS BuildSubtitle(const UINT8 *OpCode) {
  FB_FORM *Form = gParse.Form;
  // A blank line separates a subtitle from whatever the form shows before it.
  if (!ListIsEmpty(&Form->StatementList)) {
    // One opcode can thus use two entries of the statement table, which StatementCapacity has to
    // allow for. A subtitle that comes first in its form uses one.
    FB_STATEMENT *Blank = NewStatementRecord(OpCode, gParse.FormSet, Form);
    if (Blank == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Blank->Flags = OpByte(OpCode, 6);
    Blank->Prompt = 0;
  }
  // Made after the blank line, so the subtitle is the one that stays current.
  FB_STATEMENT *Subtitle = NewStatementRecord(OpCode, gParse.FormSet, Form);
  if (Subtitle == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Subtitle->Flags = OpByte(OpCode, 6);
  return EFI_SUCCESS;
}

// A reset button of the short form is a statement with DefaultId at 6.
static EFI_STATUS BuildShortResetButton(const UINT8 *OpCode) {
  if (OpLength(OpCode) < RESET_BUTTON_SHORT_LENGTH) {
    return EFI_INVALID_PARAMETER;
  }
  FB_STATEMENT *Statement = NewStatementRecord(OpCode, gParse.FormSet, gParse.Form);
  if (Statement == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Statement->DefaultId = OpUint16(OpCode, 6);
  return EFI_SUCCESS;
}

EFI_STATUS BuildStatementOpcode(const UINT8 *OpCode) {
  if (gParse.Form == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Code = OpCode[0];
  UINTN Length = OpLength(OpCode);
  // The order of the checks below matters: subtitles and texts need just these 6 bytes and short
  // reset buttons 8, so they branch off before the question header is demanded.
  if (Length < STATEMENT_HEADER_END) {
    return EFI_INVALID_PARAMETER;
  }
  if (Code == EFI_IFR_SUBTITLE_OP) {
    return BuildSubtitle(OpCode);
  }
  if (Code == EFI_IFR_TEXT_OP) {
    FB_STATEMENT *Text = NewStatementRecord(OpCode, gParse.FormSet, gParse.Form);
    if (Text == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Text->TextTwo = OpUint16(OpCode, 6);
    return EFI_SUCCESS;
  }
  // Lengths 8 to 14 make a short reset button; 6 and 7 end up here as well and are refused.
  if (Code == EFI_IFR_RESET_BUTTON_OP && Length < RESET_BUTTON_QUESTION_LENGTH) {
    return BuildShortResetButton(OpCode);
  }
  if (Length < QUESTION_HEADER_END) {
    return EFI_INVALID_PARAMETER;
  }

  FB_STATEMENT *Q = NewStatementRecord(OpCode, gParse.FormSet, gParse.Form);
  // The form was checked above, so null can only mean that the statement table is full.
  if (Q == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = BindQuestion(OpCode, Q);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  switch (Code) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP: {
      Q->Flags = OpByte(OpCode, 13);
      UINT8 Size = Q->Flags & EFI_IFR_NUMERIC_SIZE;
      // The size code is the power of two: code 2 gives 4-byte numbers, with minimum, maximum and
      // step at 14, 18 and 22.
      UINTN Width = (UINTN)1 << Size;
      Q->Value.Type = Size;  // EFI_IFR_TYPE_NUM_SIZE_8 .. _64 are 0 .. 3
      Q->EditValue.Type = Q->Value.Type;
      Q->ValueWidth = (UINT16)Width;
      UINT64 Numbers[3];
      // Narrow numbers are zero-extended to 64 bits, so a one-byte 0xFF is kept as 255. Numbers
      // that the opcode doesn't hold become zero.
      for (UINTN Index = 0; Index < 3; Index++) {
        UINTN At = 14 + Index * Width;
        switch (Size) {
          case EFI_IFR_NUMERIC_SIZE_1: Numbers[Index] = OpByte(OpCode, At); break;
          case EFI_IFR_NUMERIC_SIZE_2: Numbers[Index] = OpUint16(OpCode, At); break;
          case EFI_IFR_NUMERIC_SIZE_4: Numbers[Index] = OpUint32(OpCode, At); break;
          default: Numbers[Index] = OpUint64(OpCode, At); break;
        }
      }
      Q->MinValue = Numbers[0];
      Q->MaxValue = Numbers[1];
      Q->Step = Numbers[2];
      return FinishQuestion(Q);
    }
    case EFI_IFR_CHECKBOX_OP:
      Q->Flags = OpByte(OpCode, 13);
      Q->Value.Type = EFI_IFR_TYPE_BOOLEAN;
      Q->EditValue.Type = Q->Value.Type;
      Q->ValueWidth = 1;
      return FinishQuestion(Q);
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_STRING_OP: {
      UINT16 MinSize;
      UINT16 MaxSize;
      // A password has 16-bit sizes at 13 and 15 and leaves Flags zero; a string has 8-bit sizes
      // at 13 and 14 with its flags at 15.
      if (Code == EFI_IFR_PASSWORD_OP) {
        MinSize = OpUint16(OpCode, 13);
        MaxSize = OpUint16(OpCode, 15);
      } else {
        MinSize = OpByte(OpCode, 13);
        MaxSize = OpByte(OpCode, 14);
        Q->Flags = OpByte(OpCode, 15);
      }
      Q->Value.Type = EFI_IFR_TYPE_STRING;
      Q->EditValue.Type = Q->Value.Type;
      // The sizes count characters while the width counts bytes, two per character and without a
      // terminator.
      Q->ValueWidth = (UINT16)(MaxSize * 2);
      Q->MinValue = MinSize;
      Q->MaxValue = MaxSize;
      Status = AllocateTextBuffers(Q);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      return FinishQuestion(Q);
    }
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
      Q->Flags = OpByte(OpCode, 13);
      Q->Value.Type = (Code == EFI_IFR_DATE_OP) ? EFI_IFR_TYPE_DATE : EFI_IFR_TYPE_TIME;
      Q->EditValue.Type = Q->Value.Type;
      // A date is a 16-bit year, a month and a day; a time is an hour, a minute and a second.
      Q->ValueWidth = (Code == EFI_IFR_DATE_OP) ? 4 : 3;
      // This comes after the binding, so a non-zero VarStoreId must name a declared storage even
      // though the link is dropped here. Only the current time gets a refresh interval, since it
      // changes by itself.
      if ((Q->Flags & EFI_QF_DATE_STORAGE) != 0) {
        // Kept in the real-time clock, not in a storage.
        Q->Storage = nullptr;
        Q->ValueWidth = 0;
        if ((Q->Flags & QF_DATE_STORAGE_TIME) != 0) {
          Q->RefreshInterval = 1;
          Q->RefreshElapsed = 0;
        }
        return EFI_SUCCESS;
      }
      return FinishQuestion(Q);
    case EFI_IFR_ORDERED_LIST_OP:
      Q->MaxContainers = OpByte(OpCode, 13);
      Q->Flags = OpByte(OpCode, 14);
      Q->Value.Type = EFI_IFR_TYPE_OTHER;
      Q->EditValue.Type = Q->Value.Type;
      // Records the mode in force when the question is made; a GUID opcode further on changes it
      // only for later questions.
      Q->ValueKeys = gValueKeyMode ? 1 : 0;
      return EFI_SUCCESS;  // sized by its first option
    case EFI_IFR_ACTION_OP:
      Q->QuestionConfig = (Length == QUESTION_HEADER_END) ? 0 : OpUint16(OpCode, 13);
      Q->ValueKeys = gValueKeyMode ? 1 : 0;
      return EFI_SUCCESS;
    case EFI_IFR_RESET_BUTTON_OP:
      Q->DefaultId = OpUint16(OpCode, 13);
      return EFI_SUCCESS;
    default:  // EFI_IFR_REF_OP
      Q->TargetFormId = OpUint16(OpCode, 13);
      // Each longer form of the opcode adds one field: 15 bytes hold the form id, 17 the question
      // id, 33 the form-set GUID and 35 the device path. Targets that are not present stay zero.
      if (Length >= 17) {
        Q->TargetQuestionId = OpUint16(OpCode, 15);
      }
      if (Length >= 33) {
        OpGuid(OpCode, 17, &Q->TargetFormSetGuid);
      }
      if (Length >= 35) {
        Q->TargetDevicePath = OpUint16(OpCode, 33);
      }
      return EFI_SUCCESS;
  }
}

// ---------------------------------------------------------------------------
// Options, defaults, default stores.

static UINT16 ElementWidth(UINT8 Type) {
  // Types not listed, among them booleans and 8-bit numbers, take one byte per element.
  switch (Type) {
    case EFI_IFR_TYPE_NUM_SIZE_16: return 2;
    case EFI_IFR_TYPE_NUM_SIZE_32: return 4;
    case EFI_IFR_TYPE_NUM_SIZE_64: return 8;
    default: return 1;
  }
}

EFI_STATUS BuildOption(const UINT8 *OpCode) {
  FB_STATEMENT *Statement = gParse.Statement;
  if (Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_OPTION *Option = (FB_OPTION *)AllocateZeroPool(sizeof(FB_OPTION));
  if (Option == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Option->Signature = FB_OPTION_SIGNATURE;
  Option->Option = OpUint16(OpCode, 2);
  Option->Flags = OpByte(OpCode, 4);
  ReadTypedValue(OpCode, 5, &Option->Value);
  Option->SuppressExpr = gParse.OptionSuppress;
  // Linked before the list is sized below, so the statement owns the option even if that step
  // fails.
  AppendAtTail(&gParse.OptionTail, &Option->OptionLink);
  gParse.Option = Option;

  // A null ValueBuffer marks a list that has not been sized yet. Options after the sizing don't
  // change the element type.
  if (Statement->OpCode == EFI_IFR_ORDERED_LIST_OP && Statement->ValueBuffer == nullptr) {
    // The first option gives the element type and so the list's size.
    Statement->ElementType = Option->Value.Type;
    // Eight containers of 16-bit values give 16 bytes. The largest case, 255 containers of 8
    // bytes, is 2040 and fits the 16-bit width.
    Statement->ValueWidth = (UINT16)(Statement->MaxContainers * ElementWidth(Option->Value.Type));
    Statement->ValueBufferSize = Statement->ValueWidth;
    if (Statement->ValueWidth != 0) {
      Statement->ValueBuffer = (UINT8 *)AllocateZeroPool(Statement->ValueBufferSize);
      Statement->EditBuffer = (UINT8 *)AllocateZeroPool(Statement->ValueBufferSize);
      if (Statement->ValueBuffer == nullptr || Statement->EditBuffer == nullptr) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
    // The storage check had to wait for this point, because the width was still unknown when the
    // question was made.
    return FinishQuestion(Statement);
  }
  return EFI_SUCCESS;
}

EFI_STATUS BuildDefault(const UINT8 *OpCode) {
  if (gParse.Statement == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_QUESTION_DEFAULT *Default = (FB_QUESTION_DEFAULT *)AllocateZeroPool(sizeof(FB_QUESTION_DEFAULT));
  if (Default == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Default->Signature = FB_QUESTION_DEFAULT_SIGNATURE;
  Default->DefaultId = OpUint16(OpCode, 2);
  // A default has its type at 4, one byte earlier than an option, so its value starts at 5.
  ReadTypedValue(OpCode, 4, &Default->Value);
  AppendAtTail(&gParse.DefaultTail, &Default->DefaultLink);
  gParse.Default = Default;
  return EFI_SUCCESS;
}

EFI_STATUS BuildDefaultStore(const UINT8 *OpCode) {
  FB_DEFAULT_STORE *Store = (FB_DEFAULT_STORE *)AllocateZeroPool(sizeof(FB_DEFAULT_STORE));
  if (Store == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Store->Signature = FB_DEFAULT_STORE_SIGNATURE;
  Store->DefaultName = OpUint16(OpCode, 2);
  Store->DefaultId = OpUint16(OpCode, 4);
  // Belongs to the form set, so no current form or statement is needed. Entries keep their stream
  // order and equal ids are not merged.
  AppendAtTail(&gParse.DefaultStoreTail, &Store->StoreLink);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Forms and the form-set opcode.

EFI_STATUS BuildForm(const UINT8 *OpCode, FB_FORM **Made) {
  *Made = nullptr;
  UINTN Length = OpLength(OpCode);
  UINTN Methods = 0;
  if (OpCode[0] == EFI_IFR_FORM_MAP_OP) {
    // Counts whole methods only: 41 bytes after the fixed part hold two of 18 bytes, and the
    // remaining 5 are ignored. A map without any method is refused before anything is allocated.
    Methods = Length >= EFI_IFR_FORM_MAP_FIXED_LENGTH
                  ? (Length - EFI_IFR_FORM_MAP_FIXED_LENGTH) / sizeof(EFI_IFR_FORM_MAP_METHOD)
                  : 0;
    if (Methods == 0) {
      return EFI_INVALID_PARAMETER;
    }
  }
  FB_FORM *Form = (FB_FORM *)AllocateZeroPool(sizeof(FB_FORM));
  if (Form == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Form->Signature = FB_FORM_SIGNATURE;
  Form->FormSet = gParse.FormSet;
  ListInit(&Form->ExprList);
  ListInit(&Form->StatementList);
  Form->FormId = OpUint16(OpCode, 2);
  if (OpCode[0] == EFI_IFR_FORM_OP) {
    Form->FormTitle = OpUint16(OpCode, 4);
    Form->IsStandardForm = 1;
  } else {
    for (UINTN Index = 0; Index < Methods; Index++) {
      UINTN At = EFI_IFR_FORM_MAP_FIXED_LENGTH + Index * sizeof(EFI_IFR_FORM_MAP_METHOD);
      EFI_GUID Method;
      // Each method is a 16-bit title followed by its GUID, hence the 2. The first standard method
      // supplies the title and ends the search.
      OpGuid(OpCode, At + 2, &Method);
      if (CompareGuid(&Method, &mStandardFormGuid)) {
        Form->FormTitle = OpUint16(OpCode, At);
        Form->IsStandardForm = 1;
        break;
      }
    }
    // Without a title from a standard method the first method's title is used. IsStandardForm
    // stays zero if no standard method was found.
    if (Form->FormTitle == 0) {
      Form->FormTitle = OpUint16(OpCode, EFI_IFR_FORM_MAP_FIXED_LENGTH);
    }
  }
  Form->FormSuppress = gParse.PendingFormSuppress;
  AppendAtTail(&gParse.FormTail, &Form->FormLink);

  // The new form is the current one; its lists start empty.
  gParse.StatementTail = &Form->StatementList;
  gParse.FormExprTail = &Form->ExprList;
  *Made = Form;
  // gParse.Form is not changed here although the tails already belong to the new form. The two
  // must agree before the next statement is built, since BuildStatementOpcode takes its form from
  // gParse.Form.
  return EFI_SUCCESS;
}

EFI_STATUS ReadFormSetOpcode(const UINT8 *OpCode) {
  // Too short to carry the GUID it must match.
  if (OpLength(OpCode) < 2 + sizeof(EFI_GUID)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_GUID Guid;
  OpGuid(OpCode, 2, &Guid);
  // The form set must already carry the GUID it was looked up by; the opcode confirms it and
  // doesn't set it.
  if (!CompareGuid(&Guid, &gParse.FormSet->FormSetGuid)) {
    return EFI_INVALID_PARAMETER;
  }
  // An opcode of just 18 bytes passes the length check and leaves both title and help zero.
  gParse.FormSet->FormSetTitle = OpUint16(OpCode, 18);
  gParse.FormSet->Help = OpUint16(OpCode, 20);
  return EFI_SUCCESS;
}

VOID ReadGuidOpcode(const UINT8 *OpCode) {
  if (OpLength(OpCode) < sizeof(EFI_IFR_GUID)) {
    return;
  }
  EFI_GUID Guid;
  OpGuid(OpCode, 2, &Guid);
  if (CompareGuid(&Guid, &mExtensionGuid)) {
    // The extension byte at 18 is read directly below, so this length check has to come first.
    if (OpLength(OpCode) < sizeof(EFI_IFR_GUID_CLASS)) {
      return;
    }
    UINT8 Extension = OpCode[18];
    if (Extension == EFI_IFR_EXTEND_OP_CLASS) {
      gParse.FormSet->Class = OpUint16(OpCode, 19);
    } else if (Extension == EFI_IFR_EXTEND_OP_SUBCLASS) {
      gParse.FormSet->SubClass = OpUint16(OpCode, 19);
    }
  } else if (CompareGuid(&Guid, &mValueKeysOnGuid)) {
    // The mode lives outside gParse and lasts until it is switched again; ordered lists and
    // actions copy it when they are made. GUIDs that match none of the three are ignored.
    gValueKeyMode = TRUE;
  } else if (CompareGuid(&Guid, &mValueKeysOffGuid)) {
    gValueKeyMode = FALSE;
  }
}

EFI_STATUS ReadRefreshOpcode(const UINT8 *OpCode) {
  FB_STATEMENT *Statement = gParse.Statement;
  // Exactly 18 bytes means the form that names a refresh group by GUID. With other lengths the
  // byte at 2 is an interval, and the elapsed count starts again from zero.
  if (OpLength(OpCode) == 2 + sizeof(EFI_GUID)) {
    OpGuid(OpCode, 2, &Statement->RefreshGroup);
  } else {
    Statement->RefreshInterval = OpByte(OpCode, 2);
    Statement->RefreshElapsed = 0;
  }
  return EFI_SUCCESS;
}
