// The element list of a buffer storage's request. An element is left out when
// the list already holds its text anywhere. Testing that with a plain search
// of the list would cost time proportional to the list for every question,
// so elements in their standard form "&OFFSET=<hex>&WIDTH=<hex>" (upper-case
// digits, no leading zeros, as BuildRequestElement writes them) are tested
// through a hash set instead, with the same outcome:
//
// Every "&" of a standard list opens "&OFFSET=" or "&WIDTH=", so a standard
// element can only match at the start of an earlier element; its offset
// digits must then equal that element's (an "&" follows them on both sides),
// and its width digits need only be a prefix of that element's width digits.
// The set therefore holds, for every element in the list, its offset paired
// with each leading-digit prefix of its width. An element in any other form,
// or any element once such an element is in the list, takes the plain search.
#include "storage/internal.h"

namespace {

typedef struct {
  UINT64 *Slots;  // key + 1, or 0 for an empty slot
  UINTN Mask;     // slot count - 1 (a power of two), or 0 before the first insert
  UINTN Used;
} KEY_SET;

UINTN SlotOf(UINT64 Key, UINTN Mask) {
  UINT64 Hash = Key * 0x9E3779B97F4A7C15ULL;
  return (UINTN)(Hash >> 20) & Mask;
}

BOOLEAN SetHas(const KEY_SET *Set, UINT32 Key) {
  if (Set->Slots == nullptr) {
    return FALSE;
  }
  for (UINTN Slot = SlotOf(Key, Set->Mask);; Slot = (Slot + 1) & Set->Mask) {
    if (Set->Slots[Slot] == 0) {
      return FALSE;
    }
    if (Set->Slots[Slot] == (UINT64)Key + 1) {
      return TRUE;
    }
  }
}

VOID SetPut(UINT64 *Slots, UINTN Mask, UINT64 Stored) {
  UINTN Slot = SlotOf(Stored - 1, Mask);
  while (Slots[Slot] != 0 && Slots[Slot] != Stored) {
    Slot = (Slot + 1) & Mask;
  }
  Slots[Slot] = Stored;
}

EFI_STATUS SetAdd(KEY_SET *Set, UINT32 Key) {
  if (SetHas(Set, Key)) {
    return EFI_SUCCESS;
  }
  UINTN Count = Set->Slots == nullptr ? 0 : Set->Mask + 1;
  if ((Set->Used + 1) * 2 > Count) {
    UINTN NewCount = Count == 0 ? 64 : Count * 2;
    UINT64 *Slots = (UINT64 *)AllocateZeroPool(NewCount * sizeof(UINT64));
    if (Slots == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Set->Slots[Index] != 0) {
        SetPut(Slots, NewCount - 1, Set->Slots[Index]);
      }
    }
    FreePool(Set->Slots);
    Set->Slots = Slots;
    Set->Mask = NewCount - 1;
  }
  SetPut(Set->Slots, Set->Mask, (UINT64)Key + 1);
  Set->Used++;
  return EFI_SUCCESS;
}

// Reads 1 to 4 upper-case hex digits without a leading zero ("0" itself is
// allowed) from Text; gives the value and the digit count.
BOOLEAN ReadCanonicalHex(const CHAR16 *Text, UINT32 *Value, UINTN *Digits) {
  UINTN Count = 0;
  UINT32 Number = 0;
  for (;; Count++) {
    CHAR16 C = Text[Count];
    UINT32 Nibble;
    if (C >= u'0' && C <= u'9') {
      Nibble = (UINT32)(C - u'0');
    } else if (C >= u'A' && C <= u'F') {
      Nibble = (UINT32)(C - u'A' + 10);
    } else {
      break;
    }
    if (Count == 4) {
      return FALSE;
    }
    Number = (Number << 4) | Nibble;
  }
  if (Count == 0 || (Count > 1 && Text[0] == u'0')) {
    return FALSE;
  }
  *Value = Number;
  *Digits = Count;
  return TRUE;
}

BOOLEAN ParseStandardElement(const CHAR16 *Element, UINT32 *Offset, UINT32 *Width, UINTN *WidthDigits) {
  static const CHAR16 kOffset[] = u"&OFFSET=";
  static const CHAR16 kWidth[] = u"&WIDTH=";
  const UINTN OffsetLength = FB_ARRAY_SIZE(kOffset) - 1;
  const UINTN WidthLength = FB_ARRAY_SIZE(kWidth) - 1;
  if (StrnCmp(Element, kOffset, OffsetLength) != 0) {
    return FALSE;
  }
  const CHAR16 *Cursor = Element + OffsetLength;
  UINTN Digits = 0;
  if (!ReadCanonicalHex(Cursor, Offset, &Digits)) {
    return FALSE;
  }
  Cursor += Digits;
  if (StrnCmp(Cursor, kWidth, WidthLength) != 0) {
    return FALSE;
  }
  Cursor += WidthLength;
  if (!ReadCanonicalHex(Cursor, Width, WidthDigits)) {
    return FALSE;
  }
  return Cursor[*WidthDigits] == 0;
}

typedef struct {
  KEY_SET Set;
  BOOLEAN PlainSearch;  // a non-standard element is in the list
} ELEMENT_FILTER;

// Appends Element to List unless List already holds its text.
EFI_STATUS AddElement(ELEMENT_FILTER *Filter, FB_TEXT *List, const CHAR16 *Element) {
  UINT32 Offset = 0;
  UINT32 Width = 0;
  UINTN WidthDigits = 0;
  BOOLEAN Standard = ParseStandardElement(Element, &Offset, &Width, &WidthDigits);
  if (Filter->PlainSearch || !Standard) {
    if (List->Length > 0 && StrStr(List->Text, Element) != nullptr) {
      return EFI_SUCCESS;
    }
  } else if (SetHas(&Filter->Set, (Offset << 16) | Width)) {
    return EFI_SUCCESS;
  }
  TextAppend(List, Element);
  if (List->Failed) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (!Standard) {
    Filter->PlainSearch = TRUE;
    return EFI_SUCCESS;
  }
  if (!Filter->PlainSearch) {
    for (UINTN Drop = 0; Drop < WidthDigits; Drop++) {
      EFI_STATUS Status = SetAdd(&Filter->Set, (Offset << 16) | (Width >> (4 * Drop)));
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS CollectFromForm(ELEMENT_FILTER *Filter, FB_FORM *Form, FB_STORAGE *Storage, FB_TEXT *List) {
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
    if (Statement->Storage != Storage || Statement->DeviceConfigAccess != nullptr ||
        Statement->RequestElement == nullptr || !QuestionFitsStorage(Statement, Storage)) {
      continue;
    }
    EFI_STATUS Status = AddElement(Filter, List, Statement->RequestElement);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS CollectRequestElements(FB_FORM_SET *FormSet, FB_FORM *Form, FB_STORAGE *Storage,
                                  BOOLEAN Validate, FB_TEXT *List, EFI_STATUS *LastCheck) {
  ELEMENT_FILTER Filter = {};
  EFI_STATUS Status = EFI_SUCCESS;
  if (Form != nullptr) {
    Status = CollectFromForm(&Filter, Form, Storage, List);
  } else {
    FB_FOR_EACH(FB_FORM, Each, &FormSet->FormList, FormLink) {
      if (Validate) {
        *LastCheck = CheckNoSubmit(Each);
        if (EFI_ERROR(*LastCheck)) {
          continue;
        }
      }
      Status = CollectFromForm(&Filter, Each, Storage, List);
      if (EFI_ERROR(Status)) {
        break;
      }
    }
  }
  FreePool(Filter.Set.Slots);
  if (EFI_ERROR(Status)) {
    TextFree(List);
  }
  return Status;
}
