// BrowserCallback: a driver reads or replaces the browser's pending data of
// one of its storages while SendForm runs.
#include "storage/internal.h"

namespace {

// The storage of the current form set that the GUID and name choose.
EFI_STATUS ChooseStorage(FB_FORM_SET *FormSet, const EFI_GUID *Guid, const CHAR16 *Name, FB_STORAGE **Chosen) {
  if (ListIsEmpty(&FormSet->StorageList)) {
    return EFI_NOT_FOUND;
  }
  if (Guid == nullptr) {
    *Chosen = FB_RECORD(FormSet->StorageList.Next, FB_STORAGE, StorageLink);
    return EFI_SUCCESS;
  }
  FB_FOR_EACH(FB_STORAGE, Storage, &FormSet->StorageList, StorageLink) {
    if (!CompareGuid(&Storage->Guid, Guid)) {
      continue;
    }
    if (!IsBufferStorage(Storage)) {
      *Chosen = Storage;
      return EFI_SUCCESS;
    }
    if (Name == nullptr) {
      return EFI_NOT_FOUND;
    }
    if (Storage->Name != nullptr && StrCmp(Storage->Name, Name) == 0) {
      *Chosen = Storage;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Whether a cached buffer storage receives a write aimed at Chosen. A write
// made with a null GUID or name reaches the storages equal to Chosen in GUID
// and name, the storage that the null values picked included.
BOOLEAN ReceivesWrite(const FB_STORAGE *Storage, const FB_STORAGE *Chosen) {
  if (Storage->StorageType != Chosen->StorageType || !CompareGuid(&Storage->Guid, &Chosen->Guid)) {
    return FALSE;
  }
  if (Storage->Name == nullptr || Chosen->Name == nullptr) {
    return Storage->Name == Chosen->Name;
  }
  return StrCmp(Storage->Name, Chosen->Name) == 0;
}

}  // namespace

EFI_STATUS RunBrowserCallback(UINTN *ResultsDataSize, EFI_STRING ResultsData, BOOLEAN RetrieveData,
                              const EFI_GUID *VariableGuid, const CHAR16 *VariableName) {
  if (ResultsDataSize == nullptr || (!RetrieveData && ResultsData == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (gBrowserPrivate == nullptr || gBrowserPrivate->SendFormDepth == 0 ||
      gBrowserPrivate->Selection == nullptr || gBrowserPrivate->Selection->FormSet == nullptr) {
    return EFI_NOT_READY;
  }
  FB_FORM_SET *FormSet = gBrowserPrivate->Selection->FormSet;
  FB_FORM *Form = gBrowserPrivate->Selection->Form;
  FB_STORAGE *Chosen = nullptr;
  EFI_STATUS Status = ChooseStorage(FormSet, VariableGuid, VariableName, &Chosen);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN HeaderLength = Chosen->ConfigHdr == nullptr ? 0 : StrLen(Chosen->ConfigHdr);

  if (RetrieveData) {
    CHAR16 *Response = nullptr;
    Status = BuildStorageResponse(FormSet, Chosen, &Response, FALSE);
    if (EFI_ERROR(Status)) {
      FreePool(Response);
      return Status;
    }
    UINTN Length = StrLen(Response);
    // The text after the header and its "&"; a response that is only the
    // header gives the empty text.
    const CHAR16 *Text = Response + FB_MIN(Length, HeaderLength + 1);
    UINTN Needed = (StrLen(Text) + 1) * sizeof(CHAR16);
    UINTN Given = *ResultsDataSize;
    *ResultsDataSize = Needed;
    if (Given < Needed) {
      FreePool(Response);
      return EFI_BUFFER_TOO_SMALL;
    }
    if (ResultsData == nullptr) {
      FreePool(Response);
      return EFI_INVALID_PARAMETER;
    }
    CopyMem(ResultsData, Text, Needed);
    FreePool(Response);
    return EFI_SUCCESS;
  }

  // A buffer storage without a header cannot take a configuration text.
  if (IsBufferStorage(Chosen) && Chosen->ConfigHdr == nullptr) {
    return EFI_NOT_READY;
  }
  UINTN DataLength = StrLen(ResultsData);
  CHAR16 *Text = (CHAR16 *)AllocateZeroPool((HeaderLength + DataLength) * sizeof(CHAR16) + 4);
  if (Text == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Work = (CHAR16 *)AllocateZeroPool((HeaderLength + DataLength) * sizeof(CHAR16) + 4);
  if (Work == nullptr) {
    FreePool(Text);
    return EFI_OUT_OF_RESOURCES;
  }
  if (HeaderLength > 0) {
    CopyMem(Text, Chosen->ConfigHdr, HeaderLength * sizeof(CHAR16));
  }
  Text[HeaderLength] = u'&';
  CopyMem(Text + HeaderLength + 1, ResultsData, DataLength * sizeof(CHAR16));
  UINTN TextSize = (HeaderLength + DataLength + 2) * sizeof(CHAR16);
  // Only buffer storages take written text; a name/value choice changes nothing.
  FB_FOR_EACH(FB_FORM_SET, Cached, &gBrowserPrivate->FormSetCache, CacheLink) {
    if (!IsBufferStorage(Chosen)) {
      break;
    }
    FB_FOR_EACH(FB_STORAGE, Storage, &Cached->StorageList, StorageLink) {
      if (!ReceivesWrite(Storage, Chosen)) {
        continue;
      }
      // Each storage gets a fresh copy: applying a response may cut it.
      CopyMem(Work, Text, TextSize);
      ApplyResponseToStorage(Storage, Work, FALSE);
      Cached->ValuesStale = 1;
      break;
    }
  }
  FreePool(Work);
  FreePool(Text);
  if (Form != nullptr) {
    Form->Modified = 1;
  }
  return EFI_SUCCESS;
}
