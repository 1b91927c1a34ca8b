// Freestanding helpers of the core.
#include "platform/lib.h"

// Supplies pool, memory, string, GUID, list and value routines for code that runs without a C
// library. SetPlatformTables fills three shared pointers, and gBS then decides how the rest
// behaves: while it is null, allocation returns null, but copies and fills still work through byte
// loops. Bounded string routines measure the source first, then copy only if the text and its
// terminator fit. List links live in storage the caller owns, so the list routines only rewire
// pointers and never allocate or free.
EFI_SYSTEM_TABLE *gST = nullptr;
EFI_BOOT_SERVICES *gBS = nullptr;
EFI_RUNTIME_SERVICES *gRT = nullptr;

// A null table clears all three pointers, which puts the helpers back in their state before setup.
VOID SetPlatformTables(EFI_SYSTEM_TABLE *SystemTable) {
  gST = SystemTable;
  gBS = SystemTable != nullptr ? SystemTable->BootServices : nullptr;
  gRT = SystemTable != nullptr ? SystemTable->RuntimeServices : nullptr;
}

// ---------------------------------------------------------------------------
// Pool memory.

VOID *AllocatePool(UINTN Size) {
  VOID *Buffer = nullptr;
  if (gBS == nullptr) {
    return nullptr;
  }
  // Boot services data belongs to the boot phase: the operating system may reclaim it after
  // ExitBootServices, so nothing needed at runtime may live here.
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Buffer))) {
    return nullptr;
  }
  return Buffer;
}

VOID *AllocateZeroPool(UINTN Size) {
  VOID *Buffer = AllocatePool(Size);
  if (Buffer != nullptr) {
    ZeroMem(Buffer, Size);
  }
  return Buffer;
}

VOID *AllocateCopyPool(UINTN Size, const VOID *Source) {
  // A null source is accepted only for zero bytes; the result is then whatever a zero-size
  // allocation gives.
  if (Source == nullptr && Size != 0) {
    return nullptr;
  }
  VOID *Buffer = AllocatePool(Size);
  if (Buffer != nullptr && Size != 0) {
    CopyMem(Buffer, Source, Size);
  }
  return Buffer;
}

VOID FreePool(VOID *Buffer) {
  if (Buffer != nullptr && gBS != nullptr) {
    gBS->FreePool(Buffer);
  }
}

// ---------------------------------------------------------------------------
// Memory. The firmware's own CopyMem and SetMem are tuned for the machine,
// so they are used once the tables are known; the byte loops serve before.

VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  if (Length == 0 || To == From) {
    return Destination;
  }
  if (gBS != nullptr) {
    gBS->CopyMem(Destination, const_cast<VOID *>(Source), Length);
    return Destination;
  }
  // Overlap decides the direction. With From at 100, Length 4 and To at 102, a forward copy would
  // overwrite byte 102 before reading it, so that case runs backward. To at 98 or at 104 can go
  // forward.
  if (To < From || To >= From + Length) {
    for (UINTN Index = 0; Index < Length; Index++) {
      To[Index] = From[Index];
    }
  } else {
    // Index stays one above the byte being copied, because an unsigned counter tested for >= 0
    // would never end the loop.
    for (UINTN Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
  }
  return Destination;
}

VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value) {
  if (gBS != nullptr && Length != 0) {
    gBS->SetMem(Buffer, Length, Value);
    return Buffer;
  }
  // Volatile forces each store to happen as written, so the compiler cannot turn the loop into a
  // call to memset.
  volatile UINT8 *To = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; Index++) {
    To[Index] = Value;
  }
  return Buffer;
}

VOID *ZeroMem(VOID *Buffer, UINTN Length) { return SetMem(Buffer, Length, 0); }

INTN CompareMem(const VOID *First, const VOID *Second, UINTN Length) {
  const UINT8 *A = static_cast<const UINT8 *>(First);
  const UINT8 *B = static_cast<const UINT8 *>(Second);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return (INTN)A[Index] - (INTN)B[Index];
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// UCS-2 strings.

UINTN StrLen(const CHAR16 *String) {
  UINTN Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  return Length;
}

// Returns MaxLength when no terminator lies within the limit. The copy routines rely on this to
// detect text that does not fit.
UINTN StrnLenS(const CHAR16 *String, UINTN MaxLength) {
  if (String == nullptr) {
    return 0;
  }
  UINTN Length = 0;
  while (Length < MaxLength && String[Length] != 0) {
    Length++;
  }
  return Length;
}

// Bytes, not characters, terminator included: a two-character string gives 6.
UINTN StrSize(const CHAR16 *String) { return (StrLen(String) + 1) * sizeof(CHAR16); }

INTN StrCmp(const CHAR16 *First, const CHAR16 *Second) {
  while (*First != 0 && *First == *Second) {
    First++;
    Second++;
  }
  return (INTN)*First - (INTN)*Second;
}

INTN StrnCmp(const CHAR16 *First, const CHAR16 *Second, UINTN Length) {
  if (Length == 0) {
    return 0;
  }
  // Stopping at Length 1 leaves the last permitted pair for the subtraction below. For "ABC" and
  // "ABD" with Length 2, the loop steps once, then B minus B gives 0.
  while (*First != 0 && *First == *Second && Length > 1) {
    First++;
    Second++;
    Length--;
  }
  return (INTN)*First - (INTN)*Second;
}

EFI_STATUS StrnCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN SourceLength = StrnLenS(Source, Length);
  // Equality also fails, since the terminator needs a place: DestMax 4 holds at most 3 characters.
  // The destination becomes an empty string rather than cut-off text.
  if (SourceLength >= DestMax) {
    Destination[0] = 0;
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem(Destination, Source, SourceLength * sizeof(CHAR16));
  Destination[SourceLength] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  return StrnCpyS(Destination, DestMax, Source, (UINTN)-1);
}

EFI_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Used = StrnLenS(Destination, DestMax);
  // No terminator was found inside the buffer, so there is no valid end to append to.
  if (Used == DestMax) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Add = StrLen(Source);
  // With DestMax 8 and Used 5, adding 2 puts the terminator at index 7, while adding 3 is refused.
  // On refusal the existing text stays unchanged, unlike in the copy routines.
  if (Used + Add >= DestMax) {
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem(Destination + Used, Source, Add * sizeof(CHAR16));
  Destination[Used + Add] = 0;
  return EFI_SUCCESS;
}

CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *Search) {
  if (String == nullptr || Search == nullptr) {
    return nullptr;
  }
  if (*Search == 0) {
    return const_cast<CHAR16 *>(String);
  }
  for (; *String != 0; String++) {
    const CHAR16 *A = String;
    const CHAR16 *B = Search;
    while (*A != 0 && *A == *B) {
      A++;
      B++;
    }
    // Reaching the end of Search means every character matched, even if String ended at the same
    // point.
    if (*B == 0) {
      return const_cast<CHAR16 *>(String);
    }
  }
  return nullptr;
}

CHAR16 *AllocateCopyString(const CHAR16 *String) {
  if (String == nullptr) {
    return nullptr;
  }
  // The caller owns the copy and releases it with FreePool.
  return static_cast<CHAR16 *>(AllocateCopyPool(StrSize(String), String));
}

UINTN AsciiStrLen(const CHAR8 *String) {
  UINTN Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  return Length;
}

UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxLength) {
  if (String == nullptr) {
    return 0;
  }
  UINTN Length = 0;
  while (Length < MaxLength && String[Length] != 0) {
    Length++;
  }
  return Length;
}

UINTN AsciiStrSize(const CHAR8 *String) { return AsciiStrLen(String) + 1; }

INTN AsciiStrCmp(const CHAR8 *First, const CHAR8 *Second) {
  while (*First != 0 && *First == *Second) {
    First++;
    Second++;
  }
  // The casts compare characters as 0 to 255, even where CHAR8 is signed.
  return (INTN)(UINT8)*First - (INTN)(UINT8)*Second;
}

INTN AsciiStrnCmp(const CHAR8 *First, const CHAR8 *Second, UINTN Length) {
  if (Length == 0) {
    return 0;
  }
  while (*First != 0 && *First == *Second && Length > 1) {
    First++;
    Second++;
    Length--;
  }
  return (INTN)(UINT8)*First - (INTN)(UINT8)*Second;
}

EFI_STATUS AsciiStrCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = AsciiStrnLenS(Source, DestMax);
  if (Length >= DestMax) {
    Destination[0] = 0;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Length is below DestMax, so the terminator was found and the extra byte copies it.
  CopyMem(Destination, Source, Length + 1);
  return EFI_SUCCESS;
}

EFI_STATUS AsciiStrToUnicodeStrS(const CHAR8 *Source, CHAR16 *Destination, UINTN DestMax) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = AsciiStrnLenS(Source, DestMax);
  if (Length >= DestMax) {
    Destination[0] = 0;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    // Going through UINT8 prevents sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
    Destination[Index] = (CHAR16)(UINT8)Source[Index];
  }
  Destination[Length] = 0;
  return EFI_SUCCESS;
}

EFI_STATUS UnicodeStrToAsciiStrS(const CHAR16 *Source, CHAR8 *Destination, UINTN DestMax) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Length = StrnLenS(Source, DestMax);
  if (Length >= DestMax) {
    Destination[0] = 0;
    return EFI_BUFFER_TOO_SMALL;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    // Each character outside ASCII becomes one question mark, so the length is kept but the
    // conversion cannot be reversed.
    Destination[Index] = Source[Index] < 0x80 ? (CHAR8)Source[Index] : '?';
  }
  Destination[Length] = 0;
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// GUIDs.

BOOLEAN CompareGuid(const EFI_GUID *First, const EFI_GUID *Second) {
  return CompareMem(First, Second, sizeof(EFI_GUID)) == 0 ? TRUE : FALSE;
}

EFI_GUID *CopyGuid(EFI_GUID *Destination, const EFI_GUID *Source) {
  CopyMem(Destination, Source, sizeof(EFI_GUID));
  return Destination;
}

BOOLEAN IsZeroGuid(const EFI_GUID *Guid) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Guid);
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++) {
    if (Bytes[Index] != 0) {
      return FALSE;
    }
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// Lists.

VOID ListInit(FB_LIST_HEAD *Head) {
  Head->Previous = nullptr;
  Head->Next = nullptr;
}

BOOLEAN ListIsEmpty(const FB_LIST_HEAD *Head) { return Head->Next == nullptr ? TRUE : FALSE; }

FB_LIST_LINK *ListLast(FB_LIST_HEAD *Head) {
  FB_LIST_LINK *Link = Head->Next;
  if (Link == nullptr) {
    return nullptr;
  }
  while (Link->Next != nullptr) {
    Link = Link->Next;
  }
  return Link;
}

// Tail must be the last link or an empty list's head; anything after it would be cut off from the
// list.
VOID ListAppendAfter(FB_LIST_LINK *Tail, FB_LIST_LINK *Link) {
  Link->Previous = Tail;
  Link->Next = nullptr;
  Tail->Next = Link;
}

VOID ListInsertFirst(FB_LIST_HEAD *Head, FB_LIST_LINK *Link) {
  // The head serves as the first link's Previous, which lets ListRemove unlink any entry without
  // being given the head.
  Link->Previous = Head;
  Link->Next = Head->Next;
  if (Head->Next != nullptr) {
    Head->Next->Previous = Link;
  }
  Head->Next = Link;
}

VOID ListAppend(FB_LIST_HEAD *Head, FB_LIST_LINK *Link) {
  FB_LIST_LINK *Last = ListLast(Head);
  // Finding the end walks the whole list; a caller that keeps its own tail can use ListAppendAfter
  // directly.
  ListAppendAfter(Last != nullptr ? Last : Head, Link);
}

VOID ListRemove(FB_LIST_LINK *Link) {
  if (Link->Previous != nullptr) {
    Link->Previous->Next = Link->Next;
  }
  if (Link->Next != nullptr) {
    Link->Next->Previous = Link->Previous;
  }
  // Cleared pointers make a second removal of the same link harmless.
  Link->Previous = nullptr;
  Link->Next = nullptr;
}

UINTN ListCount(const FB_LIST_HEAD *Head) {
  UINTN Count = 0;
  for (const FB_LIST_LINK *Link = Head->Next; Link != nullptr; Link = Link->Next) {
    Count++;
  }
  return Count;
}

// ---------------------------------------------------------------------------
// Values.

VOID NormalizeTypedValue(FB_VALUE *Value) {
  UINTN Keep;
  switch (Value->Type) {
    case EFI_IFR_TYPE_NUM_SIZE_8:
    case EFI_IFR_TYPE_BOOLEAN:
      Keep = 1;
      break;
    case EFI_IFR_TYPE_NUM_SIZE_16:
      Keep = 2;
      break;
    case EFI_IFR_TYPE_NUM_SIZE_32:
    case EFI_IFR_TYPE_DATE:
      Keep = 4;
      break;
    case EFI_IFR_TYPE_TIME:
      Keep = 3;
      break;
    default:
      // Other types, including 64-bit numbers, are left untouched.
      return;
  }
  for (UINTN Index = Keep; Index < 8; Index++) {
    Value->Value.Bytes[Index] = 0;
  }
}
