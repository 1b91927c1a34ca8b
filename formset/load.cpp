// Form sets come from the HII database on demand, are parsed, given their
// defaults and their drivers' data, and kept in the driver's cache until the
// SendForm call that loaded them ends.
#include "formset/load.h"

#include "formset/formset.h"
#include "platform/ifr.h"
#include "storage/storage.h"

namespace {

// Turns an HII handle and a form set GUID into a parsed FB_FORM_SET record and looks after the
// cache list in gBrowserPrivate that holds such records. FetchFormSetIfr exports the handle's
// package list, FindFormSet locates the FORM_SET opcode in it, and OpenFormSet parses the copied
// bytes and applies defaults. A record starts with Loaded 0, and the lookup and the drop by handle
// pass over it until Loaded is set. Reopening builds the new record beside the old one, then moves
// selection and menu pointers across before the old one is released.
const EFI_GUID kPlatformSetupGuid = EFI_HII_PLATFORM_SETUP_FORMSET_GUID;

// The list header is a 16-byte GUID and a 4-byte length; a package header packs a 24-bit length
// and an 8-bit type into 4 bytes.
#define PACKAGE_LIST_HEADER_SIZE 20
#define PACKAGE_HEADER_SIZE 4

// The class GUIDs of a FORM_SET opcode of Length bytes, or null with *Count 0
// when the count does not fit the opcode.
BOOLEAN FormSetClassGuids(const UINT8 *OpCode, UINTN Length, const UINT8 **Guids, UINTN *Count) {
  // Flags lies inside the fixed part, so this test must come before the read of the class count.
  if (Length < EFI_IFR_FORM_SET_FIXED_LENGTH) {
    return FALSE;
  }
  UINTN N = OpCode[offsetof(EFI_IFR_FORM_SET, Flags)] & EFI_IFR_FORM_SET_CLASS_COUNT_MASK;
  // Each class GUID takes 16 bytes, so a count of 2 needs an opcode at least 32 bytes longer than
  // the fixed part.
  if (EFI_IFR_FORM_SET_FIXED_LENGTH + N * sizeof(EFI_GUID) > Length) {
    return FALSE;
  }
  *Guids = OpCode + EFI_IFR_FORM_SET_FIXED_LENGTH;
  *Count = N;
  return TRUE;
}

// Compares bytes because IFR opcodes are packed and a GUID inside one may start at any address.
BOOLEAN GuidAt(const UINT8 *Bytes, const EFI_GUID *Guid) {
  return CompareMem(Bytes, Guid, sizeof(EFI_GUID)) == 0;
}

// Whether a FORM_SET opcode (already known to hold its class GUIDs) answers a
// request for Guid; a null Guid asks for any form set.
BOOLEAN FormSetMatches(const UINT8 *OpCode, const UINT8 *ClassGuids, UINTN ClassCount,
                       const EFI_GUID *Guid) {
  if (Guid == nullptr) {
    return TRUE;
  }
  if (GuidAt(OpCode + offsetof(EFI_IFR_FORM_SET, Guid), Guid)) {
    return TRUE;
  }
  // IsPlatformSetupFormSet applies the same rule to cached records, so the two must change
  // together.
  if (ClassCount == 0 && CompareGuid(Guid, &kPlatformSetupGuid)) {
    return TRUE;
  }
  for (UINTN Index = 0; Index < ClassCount; Index++) {
    if (GuidAt(ClassGuids + Index * sizeof(EFI_GUID), Guid)) {
      return TRUE;
    }
  }
  return FALSE;
}

// Walks the packages of an exported list of Size bytes. On a match gives the
// matched opcode's offset and the end of its package.
EFI_STATUS FindFormSet(const UINT8 *List, UINTN Size, const EFI_GUID *Guid, UINTN *Start, UINTN *End) {
  // Reads the length at offset 16, so the caller must have checked that Size covers the 20-byte
  // list header.
  UINT32 Total = ReadUnaligned32(List + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength));
  if (Total <= PACKAGE_LIST_HEADER_SIZE) {
    return EFI_NOT_FOUND;
  }
  // From here the walk is bounded by Total alone, which is sound only because Total cannot exceed
  // the buffer.
  if (Total > Size) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Offset = PACKAGE_LIST_HEADER_SIZE;
  while (Offset < Total) {
    // Subtracting from Total cannot wrap, since the loop condition keeps Offset below it.
    if (Total - Offset < PACKAGE_HEADER_SIZE) {
      return EFI_INVALID_PARAMETER;
    }
    const EFI_HII_PACKAGE_HEADER *Package = (const EFI_HII_PACKAGE_HEADER *)(List + Offset);
    UINT32 PackageLength = HiiPackageLength(Package);
    // A package shorter than its own header is refused; a length of 0 would leave Offset where it
    // is and loop forever.
    if (PackageLength < PACKAGE_HEADER_SIZE || PackageLength > Total - Offset) {
      return EFI_INVALID_PARAMETER;
    }
    if (HiiPackageType(Package) == EFI_HII_PACKAGE_FORMS) {
      const UINT8 *Ifr = List + Offset;
      UINTN OpOffset = PACKAGE_HEADER_SIZE;
      while (OpOffset < PackageLength) {
        // The two-byte opcode header must lie inside the package before IfrOpLength reads it.
        if (PackageLength - OpOffset < sizeof(EFI_IFR_OP_HEADER)) {
          return EFI_INVALID_PARAMETER;
        }
        const EFI_IFR_OP_HEADER *Op = (const EFI_IFR_OP_HEADER *)(Ifr + OpOffset);
        UINTN OpLength = IfrOpLength(Op);
        if (OpLength == 0 || OpLength > PackageLength - OpOffset) {
          return EFI_INVALID_PARAMETER;
        }
        if (Op->OpCode == EFI_IFR_FORM_SET_OP) {
          const UINT8 *ClassGuids = nullptr;
          UINTN ClassCount = 0;
          // A FORM_SET too short for its class GUIDs ends the whole search, even if a later form
          // set would match.
          if (!FormSetClassGuids(Ifr + OpOffset, OpLength, &ClassGuids, &ClassCount)) {
            return EFI_INVALID_PARAMETER;
          }
          // OpOffset counts from the package and the results count from the list. With the package
          // at 20, its length 100 and the opcode at 4, Start is 24 and End is 120.
          if (FormSetMatches(Ifr + OpOffset, ClassGuids, ClassCount, Guid)) {
            *Start = Offset + OpOffset;
            *End = Offset + PackageLength;
            return EFI_SUCCESS;
          }
        }
        OpOffset += OpLength;
      }
    }
    Offset += PackageLength;
  }
  return EFI_NOT_FOUND;
}

// Whether a cached form set is its handle's platform-setup form set. IfrData
// starts with its FORM_SET opcode.
BOOLEAN IsPlatformSetupFormSet(const FB_FORM_SET *FormSet) {
  // The header must be present before its opcode and length are read, and the length is then
  // checked against IfrLength before the class GUIDs are.
  if (FormSet->IfrData == nullptr || FormSet->IfrLength < sizeof(EFI_IFR_OP_HEADER)) {
    return FALSE;
  }
  const EFI_IFR_OP_HEADER *Op = (const EFI_IFR_OP_HEADER *)FormSet->IfrData;
  UINTN Length = IfrOpLength(Op);
  if (Op->OpCode != EFI_IFR_FORM_SET_OP || Length > FormSet->IfrLength) {
    return FALSE;
  }
  const UINT8 *ClassGuids = nullptr;
  UINTN ClassCount = 0;
  if (!FormSetClassGuids(FormSet->IfrData, Length, &ClassGuids, &ClassCount)) {
    return FALSE;
  }
  if (ClassCount == 0) {
    return TRUE;
  }
  for (UINTN Index = 0; Index < ClassCount; Index++) {
    if (GuidAt(ClassGuids + Index * sizeof(EFI_GUID), &kPlatformSetupGuid)) {
      return TRUE;
    }
  }
  return FALSE;
}

// Records are allocated zero-filled, so one that was never linked has a null Previous.
BOOLEAN IsLinked(const FB_FORM_SET *FormSet) { return FormSet->CacheLink.Previous != nullptr; }

}  // namespace

EFI_STATUS FetchFormSetIfr(EFI_HII_HANDLE Handle, EFI_GUID *FormSetGuid, UINT32 *IfrLength,
                           UINT8 **IfrData) {
  if (IfrLength == nullptr || IfrData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Folds the zero GUID into null, so that FindFormSet has a single way of being asked for any
  // form set.
  const EFI_GUID *Wanted = (FormSetGuid == nullptr || IsZeroGuid(FormSetGuid)) ? nullptr : FormSetGuid;
  EFI_HII_DATABASE_PROTOCOL *Database = gBrowserPrivate->HiiDatabase;

  UINTN Size = 0;
  // The first call only asks for the size, so EFI_BUFFER_TOO_SMALL is the expected answer; plain
  // success means there was nothing to export.
  EFI_STATUS Status = Database->ExportPackageLists(Database, Handle, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  UINT8 *List = (UINT8 *)AllocateZeroPool(Size);
  if (List == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = Database->ExportPackageLists(Database, Handle, &Size, (EFI_HII_PACKAGE_LIST_HEADER *)List);
  if (EFI_ERROR(Status)) {
    FreePool(List);
    return Status;
  }
  // FindFormSet reads the list header without checking for it, so this test has to come first.
  if (Size <= PACKAGE_LIST_HEADER_SIZE) {
    FreePool(List);
    return EFI_NOT_FOUND;
  }
  UINTN Start = 0;
  UINTN End = 0;
  Status = FindFormSet(List, Size, Wanted, &Start, &End);
  if (!EFI_ERROR(Status)) {
    // A request met through a class GUID keeps the GUID that was asked for; only a zero one is
    // replaced.
    if (Wanted == nullptr && FormSetGuid != nullptr) {
      CopyMem(FormSetGuid, List + Start + offsetof(EFI_IFR_FORM_SET, Guid), sizeof(EFI_GUID));
    }
    // The copy lets the exported list be freed below. The out parameters are written only once the
    // copy exists.
    UINT8 *Copy = (UINT8 *)AllocateCopyPool(End - Start, List + Start);
    if (Copy == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      *IfrData = Copy;
      *IfrLength = (UINT32)(End - Start);
    }
  }
  FreePool(List);
  return Status;
}

EFI_STATUS OpenFormSet(EFI_HII_HANDLE Handle, EFI_GUID *FormSetGuid, FB_FORM_SET **FormSet,
                       BOOLEAN Link) {
  if (FormSetGuid == nullptr || FormSet == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *FormSet = nullptr;
  FB_FORM_SET *Record = (FB_FORM_SET *)AllocateZeroPool(sizeof(FB_FORM_SET));
  if (Record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *FormSet = Record;
  Record->Signature = FB_FORM_SET_SIGNATURE;
  Record->HiiHandle = Handle;
  // The cache keeps a form set until the SendForm call that loaded it ends, so the record notes
  // the depth of that call.
  Record->LoadDepth = gBrowserPrivate->SendFormDepth;
  if (!IsZeroGuid(FormSetGuid)) {
    CopyGuid(&Record->FormSetGuid, FormSetGuid);
  }
  // The record is on the list while still unfinished; LookupFormSetByGuid can already return it,
  // LookupCachedFormSet cannot.
  if (Link) {
    ListAppend(&gBrowserPrivate->FormSetCache, &Record->CacheLink);
  }

  // Passing the record's own GUID puts the GUID found into the record when any form set was
  // wanted; the caller's FormSetGuid is left alone.
  EFI_STATUS Status = FetchFormSetIfr(Handle, &Record->FormSetGuid, &Record->IfrLength, &Record->IfrData);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HII_DATABASE_PROTOCOL *Database = gBrowserPrivate->HiiDatabase;
  Status = Database->GetPackageListHandle(Database, Handle, &Record->DriverHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_GUID AccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
  VOID *Access = nullptr;
  // A driver without the config access protocol is no failure; its form set loads with
  // ConfigAccess null.
  if (EFI_ERROR(gBS->HandleProtocol(Record->DriverHandle, &AccessGuid, &Access))) {
    Access = nullptr;
  }
  Record->ConfigAccess = (EFI_HII_CONFIG_ACCESS_PROTOCOL *)Access;

  Status = ParseIfrFormSet(Record);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Defaults come last because they apply to the questions that parsing has just built.
  ExtractFormSetDefaults(Record, EFI_HII_DEFAULT_CLASS_STANDARD);
  return EFI_SUCCESS;
}

EFI_STATUS ReopenFormSet(FB_FORM_SET **FormSet, FB_SELECTION *Selection, BOOLEAN Link) {
  if (FormSet == nullptr || *FormSet == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_FORM_SET *Old = *FormSet;
  // The old record leaves the cache before the outcome is known, so after a failure the caller has
  // to link it again if it is to stay cached.
  ListRemove(&Old->CacheLink);

  EFI_GUID Guid = Old->FormSetGuid;
  FB_FORM_SET *New = nullptr;
  EFI_STATUS Status = OpenFormSet(Old->HiiHandle, &Guid, &New, FALSE);
  if (EFI_ERROR(Status)) {
    // The half-built record is nobody's: release it and keep the old one.
    FreeFormSet(New);
    return Status;
  }
  // Form and Statement point into the old record's tree. The form is found again by its id, and is
  // null if the new form set lacks it; the statement is cleared.
  if (Selection != nullptr && CompareGuid(&Selection->FormSetGuid, &New->FormSetGuid)) {
    Selection->FormSet = New;
    Selection->Form = LookupForm(New, Selection->FormId);
    Selection->Statement = nullptr;
  }
  if (Link) {
    ListAppend(&gBrowserPrivate->FormSetCache, &New->CacheLink);
    AttachFormSetToMenu(New);
  }
  New->Loaded = 1;
  // Menu entries that named the old record must not keep a freed pointer.
  for (UINT32 Index = 0; Index < gBrowserPrivate->MenuCount; Index++) {
    if (gBrowserPrivate->Menus[Index].FormSet == Old) {
      gBrowserPrivate->Menus[Index].FormSet = New;
    }
  }
  // Freed only now that the selection and the menu entries have been moved to the new record.
  FreeFormSet(Old);
  *FormSet = New;
  return EFI_SUCCESS;
}

EFI_STATUS ReopenAllFormSets(FB_SELECTION *Selection) {
  FB_LIST_HEAD Reopened;
  ListInit(&Reopened);
  // The head serves as the first tail, so the first record goes to the front and later ones follow
  // in cache order.
  FB_LIST_LINK *Tail = &Reopened;
  FB_LIST_HEAD *Cache = &gBrowserPrivate->FormSetCache;
  // Each pass takes the first record off the cache, so the loop ends even when a reopen fails.
  // From A, B, C with B failing, the result is new A, old B, new C.
  while (Cache->Next != nullptr) {
    FB_FORM_SET *FormSet = FB_RECORD(Cache->Next, FB_FORM_SET, CacheLink);
    ReopenFormSet(&FormSet, Selection, FALSE);
    // Called with Link FALSE, ReopenFormSet leaves the record unlinked either way, so ListRemove
    // has to accept a link that is on no list.
    ListRemove(&FormSet->CacheLink);
    ListAppendAfter(Tail, &FormSet->CacheLink);
    Tail = &FormSet->CacheLink;
    AttachFormSetToMenu(FormSet);
  }
  FB_LIST_LINK *CacheTail = Cache;
  // Reopened lives on the stack, so each record must be moved back to the cache before returning.
  while (Reopened.Next != nullptr) {
    FB_LIST_LINK *Link = Reopened.Next;
    ListRemove(Link);
    ListAppendAfter(CacheTail, Link);
    CacheTail = Link;
  }
  return EFI_SUCCESS;
}

EFI_STATUS AttachFormSetToMenu(FB_FORM_SET *FormSet) {
  if (FormSet == nullptr) {
    return EFI_SUCCESS;
  }
  for (UINT32 Index = 0; Index < gBrowserPrivate->MenuCount; Index++) {
    if (gBrowserPrivate->Menus[Index].HiiHandle == FormSet->HiiHandle) {
      gBrowserPrivate->Menus[Index].FormSet = FormSet;
      break;
    }
  }
  return EFI_SUCCESS;
}

// FormSet may be null when the caller only wants to know whether there is a match.
BOOLEAN LookupCachedFormSet(EFI_HII_HANDLE Handle, const EFI_GUID *FormSetGuid,
                            FB_FORM_SET **FormSet) {
  if (FormSet != nullptr) {
    *FormSet = nullptr;
  }
  BOOLEAN AnyFormSet = FormSetGuid == nullptr || IsZeroGuid(FormSetGuid);
  FB_FOR_EACH(FB_FORM_SET, Cached, &gBrowserPrivate->FormSetCache, CacheLink) {
    if (Cached->HiiHandle != Handle || !Cached->Loaded) {
      continue;
    }
    // A zero GUID is judged by the class GUIDs in the stored IFR, unlike in FetchFormSetIfr, where
    // it takes the first form set whatever its class.
    BOOLEAN Match = AnyFormSet ? IsPlatformSetupFormSet(Cached)
                               : CompareGuid(&Cached->FormSetGuid, FormSetGuid);
    if (Match) {
      if (FormSet != nullptr) {
        *FormSet = Cached;
      }
      return TRUE;
    }
  }
  return FALSE;
}

// The handle plays no part, so if two handles have a form set with the same GUID, the earlier one
// in the cache is returned.
FB_FORM_SET *LookupFormSetByGuid(const EFI_GUID *FormSetGuid) {
  if (FormSetGuid == nullptr) {
    return nullptr;
  }
  FB_FOR_EACH(FB_FORM_SET, Cached, &gBrowserPrivate->FormSetCache, CacheLink) {
    if (CompareGuid(&Cached->FormSetGuid, FormSetGuid)) {
      return Cached;
    }
  }
  return nullptr;
}

EFI_STATUS DropFormSetsOfHandle(EFI_HII_HANDLE Handle) {
  BOOLEAN Released = FALSE;
  // The safe form of the loop is needed because the body unlinks and frees the current record.
  FB_FOR_EACH_SAFE(FB_FORM_SET, Cached, &gBrowserPrivate->FormSetCache, CacheLink) {
    if (Cached->HiiHandle == Handle && Cached->Loaded) {
      ListRemove(&Cached->CacheLink);
      for (UINT32 Index = 0; Index < gBrowserPrivate->MenuCount; Index++) {
        if (gBrowserPrivate->Menus[Index].FormSet == Cached) {
          gBrowserPrivate->Menus[Index].FormSet = nullptr;
        }
      }
      FreeFormSet(Cached);
      Released = TRUE;
    }
  }
  return Released ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Works for records opened with or without Link. Menu entries are not cleared here, so the record
// must not be attached to one.
VOID ReleaseFailedFormSet(FB_FORM_SET *FormSet) {
  if (FormSet == nullptr) {
    return;
  }
  if (IsLinked(FormSet)) {
    ListRemove(&FormSet->CacheLink);
  }
  FreeFormSet(FormSet);
}
