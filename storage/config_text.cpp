// Requests and responses of storages, reading responses back, name/value
// items, reading a ConfigHdr and finding a package list by device path.
#include "storage/internal.h"

#include "expression/expression.h"

namespace {

// Moves configuration data between a storage's edit data and the texts exchanged with drivers. A
// request is the ConfigHdr followed by elements or item names; a response adds the values, through
// the HII config routing protocol for buffer storages and by walking the item list for name/value
// storages. ApplyResponseToStorage runs the other way into the same edit data and, when asked,
// into the committed copy. Growing texts are collected in FB_TEXT, whose failure flag sticks, so
// checking the final TextTake is enough. gBrowserPrivate must be set up before a buffer storage is
// converted.
EFI_GUID mDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

// *Value is left unwritten when the result is FALSE.
BOOLEAN HexValue(CHAR16 C, UINT8 *Value) {
  if (C >= u'0' && C <= u'9') {
    *Value = (UINT8)(C - u'0');
  } else if (C >= u'A' && C <= u'F') {
    *Value = (UINT8)(C - u'A' + 10);
  } else if (C >= u'a' && C <= u'f') {
    *Value = (UINT8)(C - u'a' + 10);
  } else {
    return FALSE;
  }
  return TRUE;
}

// Items A and B with the values 1 and 2 give the header followed by "&A=1&B=2". The values come
// from EditValue, so edits not yet committed are included; a null one gives "&A=".
EFI_STATUS NameValueResponse(FB_STORAGE *Storage, CHAR16 **Response) {
  FB_TEXT Text = {};
  TextAppend(&Text, Storage->ConfigHdr);
  FB_FOR_EACH(FB_NAME_VALUE, Item, &Storage->NameValueList, NameValueLink) {
    TextAppend(&Text, u"&");
    TextAppend(&Text, Item->Name);
    TextAppend(&Text, u"=");
    TextAppend(&Text, Item->EditValue);
  }
  *Response = TextTake(&Text);
  return *Response == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Texts.

static BOOLEAN TextReserve(FB_TEXT *Text, UINTN Extra) {
  // After one failed allocation every later append does nothing, so a text with a piece missing in
  // the middle cannot come out.
  if (Text->Failed) {
    return FALSE;
  }
  // The extra character is the terminator, which Length does not count.
  UINTN Needed = Text->Length + Extra + 1;
  if (Needed <= Text->Capacity) {
    return TRUE;
  }
  // Capacity starts at 64 characters and doubles until the need fits: 200 goes 64, 128, 256. This
  // keeps the number of copies low when many short pieces are appended.
  UINTN Capacity = Text->Capacity < 64 ? 64 : Text->Capacity;
  while (Capacity < Needed) {
    Capacity *= 2;
  }
  CHAR16 *Block = (CHAR16 *)AllocatePool(Capacity * sizeof(CHAR16));
  if (Block == nullptr) {
    TextFree(Text);
    Text->Failed = TRUE;
    return FALSE;
  }
  if (Text->Text != nullptr) {
    CopyMem(Block, Text->Text, Text->Length * sizeof(CHAR16));
    FreePool(Text->Text);
  }
  // Only the characters were copied, and a first block holds nothing yet, so the terminator is
  // written here. TextTake relies on it to return a valid empty string for an unused text.
  Block[Text->Length] = 0;
  Text->Text = Block;
  Text->Capacity = Capacity;
  return TRUE;
}

// Source needs no terminator, but it must not point into the same text: growing frees the old
// block before the copy is made.
VOID TextAppendN(FB_TEXT *Text, const CHAR16 *Source, UINTN Length) {
  if (!TextReserve(Text, Length)) {
    return;
  }
  CopyMem(Text->Text + Text->Length, Source, Length * sizeof(CHAR16));
  Text->Length += Length;
  Text->Text[Text->Length] = 0;
}

VOID TextAppend(FB_TEXT *Text, const CHAR16 *Source) {
  TextAppendN(Text, Source == nullptr ? u"" : Source, Source == nullptr ? 0 : StrLen(Source));
}

// Hands the block to the caller, who frees it, and resets the text so that a later TextFree cannot
// free it a second time. Reserving zero characters makes a text without appends come out as an
// empty string, so null means that memory ran out.
CHAR16 *TextTake(FB_TEXT *Text) {
  if (!TextReserve(Text, 0)) {
    return nullptr;
  }
  CHAR16 *Result = Text->Text;
  *Text = {};
  return Result;
}

// Failed keeps its value, so a text whose allocation failed still refuses appends after this.
VOID TextFree(FB_TEXT *Text) {
  FreePool(Text->Text);
  Text->Text = nullptr;
  Text->Length = 0;
  Text->Capacity = 0;
}

EFI_STATUS ReplaceString(CHAR16 **Target, const CHAR16 *Source) {
  if (Target == nullptr || Source == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The copy is made before the old string is freed, so Source may point into *Target, and a
  // failure leaves *Target as it was.
  CHAR16 *Copy = AllocateCopyString(Source);
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  FreePool(*Target);
  *Target = Copy;
  return EFI_SUCCESS;
}

EFI_STATUS AppendString(CHAR16 **Target, const CHAR16 *Source) {
  if (Target == nullptr || Source == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*Target == nullptr) {
    return ReplaceString(Target, Source);
  }
  UINTN OldLength = StrLen(*Target);
  UINTN AddLength = StrLen(Source);
  // The zeroed block supplies the terminator after the two copied parts.
  CHAR16 *Joined = (CHAR16 *)AllocateZeroPool((OldLength + AddLength + 1) * sizeof(CHAR16));
  if (Joined == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Joined, *Target, OldLength * sizeof(CHAR16));
  CopyMem(Joined + OldLength, Source, AddLength * sizeof(CHAR16));
  FreePool(*Target);
  *Target = Joined;
  return EFI_SUCCESS;
}

EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRouting(VOID) { return gBrowserPrivate->HiiConfigRouting; }

// ---------------------------------------------------------------------------
// Requests and responses.

EFI_STATUS BuildStorageRequest(FB_FORM_SET *FormSet, FB_STORAGE *Storage, CHAR16 **Request,
                               BOOLEAN Validate) {
  if (FormSet == nullptr || Storage == nullptr || Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Request = nullptr;
  if (Storage->StorageType == FB_STORE_EFI_VARIABLE) {
    return EFI_INVALID_PARAMETER;
  }
  FB_TEXT Text = {};
  if (Storage->StorageType == FB_STORE_NAME_VALUE) {
    if (Storage->ConfigHdr == nullptr) {
      return EFI_NOT_READY;
    }
    TextAppend(&Text, Storage->ConfigHdr);
    // A request lists the items without values, as in the header followed by "&A&B".
    FB_FOR_EACH(FB_NAME_VALUE, Item, &Storage->NameValueList, NameValueLink) {
      TextAppend(&Text, u"&");
      TextAppend(&Text, Item->Name);
    }
    *Request = TextTake(&Text);
    return *Request == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  }

  FB_TEXT List = {};
  EFI_STATUS LastCheck = EFI_SUCCESS;
  EFI_STATUS Status = CollectRequestElements(FormSet, nullptr, Storage, Validate, &List, &LastCheck);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // This test comes before the one for the header, so a storage with nothing to ask for gives
  // EFI_NOT_FOUND even when it has no header either.
  if (List.Length == 0) {
    TextFree(&List);
    return EFI_NOT_FOUND;
  }
  // Without a header (the driver handle has no device path) no driver could
  // tell which storage a request means, so none is made.
  if (Storage->ConfigHdr == nullptr) {
    TextFree(&List);
    return EFI_NOT_READY;
  }
  TextAppend(&Text, Storage->ConfigHdr);
  // No separator is added here, so the list has to bring its own leading "&", as the texts of
  // BuildRequestElement do.
  TextAppendN(&Text, List.Text, List.Length);
  TextFree(&List);
  *Request = TextTake(&Text);
  if (*Request == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // With Validate the request can be complete while the status is an error, so the caller has to
  // free *Request after a failure too.
  return Validate ? LastCheck : EFI_SUCCESS;
}

EFI_STATUS BuildStorageResponse(FB_FORM_SET *FormSet, FB_STORAGE *Storage, CHAR16 **Response,
                                BOOLEAN Validate) {
  if (FormSet == nullptr || Storage == nullptr || Response == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Response = nullptr;
  switch (Storage->StorageType) {
    case FB_STORE_BUFFER:
    case FB_STORE_EFI_BUFFER: {
      CHAR16 *Request = nullptr;
      EFI_STATUS Status = BuildStorageRequest(FormSet, Storage, &Request, Validate);
      // A failed validation ends the response here, although the request text itself may have been
      // built.
      if (EFI_ERROR(Status)) {
        FreePool(Request);
        return Status;
      }
      if (Storage->EditBuffer == nullptr) {
        FreePool(Request);
        return EFI_NOT_READY;
      }
      EFI_STRING Progress = nullptr;
      EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = ConfigRouting();
      // BlockToConfig adds the value of each requested offset and width. It reads EditBuffer, so
      // the response shows pending edits and not the committed bytes.
      Status = Routing->BlockToConfig(Routing, Request, Storage->EditBuffer, Storage->Size, Response,
                                      &Progress);
      FreePool(Request);
      // A caller may free the pointer after an error, as RunBrowserCallback does, so it has to be
      // null by then.
      if (EFI_ERROR(Status)) {
        *Response = nullptr;
      }
      return Status;
    }
    case FB_STORE_NAME_VALUE:
      // NameValueResponse takes a null header for empty text and would return pairs that belong to
      // no storage, so the header is tested first.
      return Storage->ConfigHdr == nullptr ? EFI_NOT_READY : NameValueResponse(Storage, Response);
    default:
      return EFI_INVALID_PARAMETER;
  }
}

// Elements or items that Response does not mention keep their edit values. The name/value branch
// puts terminators into Response while reading it, so a caller that needs the text again has to
// pass a copy.
EFI_STATUS ApplyResponseToStorage(FB_STORAGE *Storage, CHAR16 *Response, BOOLEAN Committed) {
  if (Storage == nullptr || Response == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (IsBufferStorage(Storage)) {
    if (Storage->EditBuffer == nullptr) {
      return EFI_NOT_READY;
    }
    EFI_STRING Progress = nullptr;
    // ConfigToBlock writes through its size argument; the local copy keeps Storage->Size
    // unchanged.
    UINTN BlockSize = Storage->Size;
    EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = ConfigRouting();
    EFI_STATUS Status = Routing->ConfigToBlock(Routing, Response, Storage->EditBuffer, &BlockSize, &Progress);
    if (Committed && Storage->Buffer != nullptr) {
      CopyMem(Storage->Buffer, Storage->EditBuffer, Storage->Size);
    }
    return Status;
  }
  if (Storage->StorageType != FB_STORE_NAME_VALUE) {
    return EFI_INVALID_PARAMETER;
  }
  FB_NAME_INDEX Index;
  // The index has to be closed again before returning, which is why an incomplete pair leaves the
  // loop with a break.
  NameIndexBegin(&Index, nullptr, Storage);
  CHAR16 *Cursor = Response;
  // In a text with a ConfigHdr the first "&" is the one before NAME=. The header's NAME and PATH
  // are therefore tried as pairs too, and have no effect when the storage has no items so named.
  while (*Cursor != 0 && *Cursor != u'&') {
    Cursor++;
  }
  while (*Cursor == u'&') {
    CHAR16 *Name = Cursor + 1;
    CHAR16 *Equal = Name;
    while (*Equal != 0 && *Equal != u'=') {
      Equal++;
    }
    // A last piece without "=" ends the reading, and the pairs before it stay applied. The lone
    // "&" that CutAltConfig can leave at the end stops here as well.
    if (*Equal == 0) {
      break;
    }
    *Equal = 0;
    CHAR16 *Value = Equal + 1;
    CHAR16 *Next = Value;
    while (*Next != 0 && *Next != u'&') {
      Next++;
    }
    // Noted now because the next step overwrites the separator with a terminator.
    BOOLEAN More = *Next == u'&';
    *Next = 0;
    // The status is not used: an unknown name is passed over and the following pairs are still
    // applied. Success of the whole call therefore does not mean that every pair was stored.
    SetNameValue(Storage, Name, Value, Committed);
    if (!More) {
      break;
    }
    // Put the separator back so the next pair starts at an "&".
    *Next = u'&';
    Cursor = Next;
  }
  NameIndexEnd(&Index);
  return EFI_SUCCESS;
}

VOID CutAltConfig(CHAR16 *Text) {
  if (Text == nullptr) {
    return;
  }
  // The text is cut at the keyword itself, so "&A=1&ALTCFG=0000" becomes "&A=1&", with the
  // separator kept.
  CHAR16 *Alt = StrStr(Text, u"ALTCFG");
  if (Alt != nullptr) {
    *Alt = 0;
  }
}

// ---------------------------------------------------------------------------
// Name/value items.

EFI_STATUS GetNameValue(FB_STORAGE *Storage, const CHAR16 *Name, CHAR16 **Value) {
  if (Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Value = nullptr;
  if (Storage == nullptr || Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_NAME_VALUE *Item = FindNameItem(Storage, Name);
  if (Item == nullptr) {
    return EFI_NOT_FOUND;
  }
  *Value = AllocateCopyString(Item->EditValue == nullptr ? u"" : Item->EditValue);
  return *Value == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Changes existing items only; a name the storage does not have gives EFI_NOT_FOUND and creates
// nothing.
EFI_STATUS SetNameValue(FB_STORAGE *Storage, const CHAR16 *Name, const CHAR16 *Value,
                        BOOLEAN Committed) {
  if (Storage == nullptr || Name == nullptr || Value == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_NAME_VALUE *Item = FindNameItem(Storage, Name);
  if (Item == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Both copies are made before the item is touched, so running out of memory cannot leave the
  // edit value new and the committed one old.
  CHAR16 *Edit = AllocateCopyString(Value);
  CHAR16 *Kept = Committed ? AllocateCopyString(Value) : nullptr;
  if (Edit == nullptr || (Committed && Kept == nullptr)) {
    FreePool(Edit);
    FreePool(Kept);
    return EFI_OUT_OF_RESOURCES;
  }
  FreePool(Item->EditValue);
  Item->EditValue = Edit;
  if (Committed) {
    FreePool(Item->Value);
    Item->Value = Kept;
  }
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Reading a ConfigHdr.

#define HDR_GUID_START 5   // after "GUID="
// Five characters of "GUID=" and the 32 digits of a 16-byte GUID put it at index 37.
#define HDR_GUID_END 37    // the "&" before "NAME="
// 37 plus the six characters of "&NAME=".
#define HDR_NAME_START 43  // after "&NAME="

// EFI_SUCCESS does not prove that something was read. A text without "&" at the expected place
// leaves both outputs untouched, and a name that cannot be decoded leaves *Name null, so callers
// should preset the outputs and look at them afterwards. A decoded name belongs to the caller.
EFI_STATUS ParseConfigHdr(const CHAR16 *Text, EFI_GUID *Guid, CHAR16 **Name) {
  // The text has to be at least 44 characters long. The bounded count stops there and does not run
  // through a long device path.
  if (Text == nullptr || Guid == nullptr || StrnLenS(Text, HDR_NAME_START + 1) <= HDR_NAME_START) {
    return EFI_INVALID_PARAMETER;
  }
  if (Text[HDR_GUID_END] != u'&') {
    return EFI_SUCCESS;
  }
  // The digit run ends at the "&" at the latest, so at most 16 bytes come out.
  UINT8 Bytes[sizeof(EFI_GUID)] = {};
  UINTN Count = sizeof(Bytes);
  EFI_STATUS Status = HexTextToBytes(Bytes, &Count, Text + HDR_GUID_START, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // HexTextToBytes puts the last digit pair into byte 0, while header hex is in memory order, so
  // the bytes are turned round. With 16 bytes the swaps are 0 with 15, 1 with 14 and so on to 7
  // with 8.
  for (UINTN Low = 0, High = Count; Low + 1 < High; Low++, High--) {
    UINT8 Swap = Bytes[Low];
    Bytes[Low] = Bytes[High - 1];
    Bytes[High - 1] = Swap;
  }
  CopyMem(Guid, Bytes, sizeof(EFI_GUID));
  if (Name == nullptr) {
    return EFI_SUCCESS;
  }
  *Name = nullptr;
  UINTN End = HDR_NAME_START;
  while (Text[End] != 0 && Text[End] != u'&') {
    End++;
  }
  // A name counts only when an "&" closes it; a text that ends inside the name leaves *Name null.
  if (Text[End] == 0) {
    return EFI_SUCCESS;
  }
  UINTN Digits = End - HDR_NAME_START;
  // Four digits make one CHAR16, so Digits / 2 is the size in bytes, and 2 more hold the
  // terminator: 8 digits give 4 + 2 = 6 bytes. An empty NAME= gives an allocated empty string, not
  // null.
  CHAR16 *Decoded = (CHAR16 *)AllocateZeroPool(Digits / 2 + 2);
  if (Decoded == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // One to three digits left over after the last full group are dropped.
  for (UINTN Group = 0; Group < Digits / 4; Group++) {
    UINT16 Code = 0;
    for (UINTN Index = 0; Index < 4; Index++) {
      UINT8 Nibble = 0;
      if (!HexValue(Text[HDR_NAME_START + Group * 4 + Index], &Nibble)) {
        FreePool(Decoded);
        return EFI_SUCCESS;
      }
      Code = (UINT16)((Code << 4) | Nibble);
    }
    Decoded[Group] = Code;
  }
  *Name = Decoded;
  return EFI_SUCCESS;
}

// Goes from the path to the handle that carries it, then to the package list registered for that
// handle. Null stands for every failure as well as for no match.
EFI_HII_HANDLE HiiHandleFromDevicePath(EFI_HII_DATABASE_PROTOCOL *HiiDatabase,
                                       EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  UINTN PathSize = DevicePathSize(DevicePath);
  // A null or malformed path has size 0. Going on with it would match any handle whose path is
  // malformed too, since zero bytes compare equal.
  if (HiiDatabase == nullptr || PathSize == 0) {
    return nullptr;
  }
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &mDevicePathGuid, nullptr, &HandleCount, &Handles))) {
    return nullptr;
  }
  EFI_HANDLE DriverHandle = nullptr;
  for (UINTN Index = 0; Index < HandleCount && DriverHandle == nullptr; Index++) {
    VOID *Path = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &mDevicePathGuid, &Path)) || Path == nullptr) {
      continue;
    }
    // Equal sizes are required first, so CompareMem cannot read past the end of a shorter path.
    // The contents are compared because the caller's path may be a copy at another address.
    if (DevicePathSize((EFI_DEVICE_PATH_PROTOCOL *)Path) == PathSize &&
        CompareMem(Path, DevicePath, PathSize) == 0) {
      DriverHandle = Handles[Index];
    }
  }
  FreePool(Handles);
  if (DriverHandle == nullptr) {
    return nullptr;
  }

  UINTN Length = 4096;
  EFI_HII_HANDLE *Lists = (EFI_HII_HANDLE *)AllocateZeroPool(Length);
  if (Lists == nullptr) {
    return nullptr;
  }
  EFI_STATUS Status = HiiDatabase->ListPackageLists(HiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Length, Lists);
  // Length now holds the size needed, so a second call with that much room normally succeeds.
  if (Status == EFI_BUFFER_TOO_SMALL) {
    FreePool(Lists);
    Lists = (EFI_HII_HANDLE *)AllocateZeroPool(Length);
    if (Lists == nullptr) {
      return nullptr;
    }
    Status = HiiDatabase->ListPackageLists(HiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Length, Lists);
  }
  EFI_HII_HANDLE Found = nullptr;
  if (!EFI_ERROR(Status)) {
    // Length was updated to the bytes filled in, so the division gives the number of handles
    // returned, not the room.
    for (UINTN Index = 0; Index < Length / sizeof(EFI_HII_HANDLE) && Found == nullptr; Index++) {
      EFI_HANDLE Owner = nullptr;
      if (!EFI_ERROR(HiiDatabase->GetPackageListHandle(HiiDatabase, Lists[Index], &Owner)) &&
          Owner == DriverHandle) {
        Found = Lists[Index];
      }
    }
  }
  FreePool(Lists);
  return Found;
}
