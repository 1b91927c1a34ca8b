// Finding a name/value item by name. A plain walk of NameValueList costs time
// proportional to the item count, and a form set that declares one item per
// question would then load and read its values in quadratic time. Operations
// that look up many items therefore open an index scope: while it is open,
// the first lookup in each name/value storage it covers hashes that storage's
// items (the first item of every name, so results equal the plain walk), and
// later lookups cost constant time. A scope covers the storages of one form
// set or one storage. Those stay alive, with their item lists unchanged, for
// as long as the operation that opened the scope runs, so no entry outlives
// its item. Lookups outside every scope, or in storages no scope covers, walk
// the list. The index lives in pool memory and is released when its scope
// ends; when it cannot be allocated the lookups walk the list instead.
#include "storage/internal.h"

// A slot keeps its item's hash, so that a probe compares names only when the
// hashes agree (each name compared is a read from elsewhere in memory).
struct FB_NAME_SLOT {
  FB_NAME_VALUE *Item;  // null: an empty slot
  UINT64 Hash;
};

struct FB_NAME_TABLE {
  FB_STORAGE *Storage;
  FB_NAME_SLOT *Slots;    // null: the scope does not cover the storage, or no memory
  UINTN Mask;             // slot count - 1, a power of two
  BOOLEAN Unique;         // no two items share a name
  FB_NAME_VALUE *Last;    // the item the last lookup found
};

namespace {

FB_NAME_INDEX *mActiveNameIndex = nullptr;

UINT64 HashName(const CHAR16 *Name) {
  UINT64 Hash = 0xCBF29CE484222325ULL;
  for (; *Name != 0; Name++) {
    Hash = (Hash ^ (UINT64)*Name) * 0x100000001B3ULL;
  }
  return Hash;
}

FB_NAME_VALUE *WalkItems(FB_STORAGE *Storage, const CHAR16 *Name) {
  FB_FOR_EACH(FB_NAME_VALUE, Item, &Storage->NameValueList, NameValueLink) {
    if (Item->Name != nullptr && StrCmp(Item->Name, Name) == 0) {
      return Item;
    }
  }
  return nullptr;
}

// Lookups usually stay in one storage for a while, so the last table used is
// tried first.
FB_NAME_TABLE *TableOf(FB_NAME_INDEX *Index, const FB_STORAGE *Storage) {
  if (Index->LastAt < Index->TableCount && Index->Tables[Index->LastAt].Storage == Storage) {
    return &Index->Tables[Index->LastAt];
  }
  for (UINTN At = 0; At < Index->TableCount; At++) {
    if (Index->Tables[At].Storage == Storage) {
      Index->LastAt = At;
      return &Index->Tables[At];
    }
  }
  return nullptr;
}

BOOLEAN Covers(const FB_NAME_INDEX *Index, const FB_STORAGE *Storage) {
  if (Index->Storage == Storage) {
    return TRUE;
  }
  if (Index->FormSet == nullptr) {
    return FALSE;
  }
  FB_FOR_EACH(FB_STORAGE, Each, &Index->FormSet->StorageList, StorageLink) {
    if (Each == Storage) {
      return TRUE;
    }
  }
  return FALSE;
}

// Places Item in the first free slot of its probe sequence, unless an
// earlier item has its name; FALSE then.
BOOLEAN PlaceItem(FB_NAME_SLOT *Slots, UINTN Mask, FB_NAME_VALUE *Item, UINT64 Hash) {
  UINTN Slot = (UINTN)Hash & Mask;
  while (Slots[Slot].Item != nullptr) {
    if (Slots[Slot].Hash == Hash && StrCmp(Slots[Slot].Item->Name, Item->Name) == 0) {
      return FALSE;
    }
    Slot = (Slot + 1) & Mask;
  }
  Slots[Slot].Item = Item;
  Slots[Slot].Hash = Hash;
  return TRUE;
}

// Hashes the items of Storage: each name keeps its first item. The slots of
// a large storage lie anywhere in a table much larger than the caches, so
// each item's slot is fetched a few items before the item is placed, and the
// misses overlap rather than follow one another.
#define FB_NAME_AHEAD 8
VOID BuildTable(FB_NAME_TABLE *Table) {
  UINTN Items = ListCount(&Table->Storage->NameValueList);
  UINTN Count = 16;
  while (Count < 2 * Items) {
    Count *= 2;
  }
  FB_NAME_SLOT *Slots = (FB_NAME_SLOT *)AllocateZeroPool(Count * sizeof(FB_NAME_SLOT));
  if (Slots == nullptr) {
    return;
  }
  UINTN Mask = Count - 1;
  BOOLEAN Unique = TRUE;
  FB_NAME_VALUE *Pending[FB_NAME_AHEAD];
  UINT64 PendingHash[FB_NAME_AHEAD];
  UINTN Taken = 0;
  UINTN Placed = 0;
  FB_FOR_EACH(FB_NAME_VALUE, Item, &Table->Storage->NameValueList, NameValueLink) {
    if (Item->Name == nullptr) {
      continue;
    }
    UINT64 Hash = HashName(Item->Name);
    __builtin_prefetch(&Slots[(UINTN)Hash & Mask], 1);
    if (Taken - Placed == FB_NAME_AHEAD) {
      UINTN Oldest = Placed++ % FB_NAME_AHEAD;
      Unique = PlaceItem(Slots, Mask, Pending[Oldest], PendingHash[Oldest]) && Unique;
    }
    Pending[Taken % FB_NAME_AHEAD] = Item;
    PendingHash[Taken % FB_NAME_AHEAD] = Hash;
    Taken++;
  }
  for (; Placed < Taken; Placed++) {
    UINTN Oldest = Placed % FB_NAME_AHEAD;
    Unique = PlaceItem(Slots, Mask, Pending[Oldest], PendingHash[Oldest]) && Unique;
  }
  Table->Slots = Slots;
  Table->Mask = Mask;
  Table->Unique = Unique;
  Table->Last = nullptr;
}

// Questions usually name their items in the order the items are listed, so
// when no two items share a name the item found last and the one after it
// are tried before the hash: their bytes sit next to each other, where a
// hashed slot of a large storage is a read from anywhere in memory.
FB_NAME_VALUE *NextInOrder(const FB_NAME_TABLE *Table, const CHAR16 *Name) {
  if (!Table->Unique || Table->Last == nullptr) {
    return nullptr;
  }
  if (StrCmp(Table->Last->Name, Name) == 0) {
    return Table->Last;
  }
  FB_LIST_LINK *Next = Table->Last->NameValueLink.Next;
  if (Next == nullptr) {
    return nullptr;
  }
  FB_NAME_VALUE *Item = FB_RECORD(Next, FB_NAME_VALUE, NameValueLink);
  return Item->Name != nullptr && StrCmp(Item->Name, Name) == 0 ? Item : nullptr;
}

FB_NAME_VALUE *LookUp(FB_NAME_TABLE *Table, const CHAR16 *Name) {
  FB_NAME_VALUE *Item = NextInOrder(Table, Name);
  if (Item == nullptr) {
    UINT64 Hash = HashName(Name);
    for (UINTN Slot = (UINTN)Hash & Table->Mask;; Slot = (Slot + 1) & Table->Mask) {
      const FB_NAME_SLOT *Each = &Table->Slots[Slot];
      if (Each->Item == nullptr) {
        return nullptr;
      }
      if (Each->Hash == Hash && StrCmp(Each->Item->Name, Name) == 0) {
        Item = Each->Item;
        break;
      }
    }
  }
  Table->Last = Item;
  return Item;
}

// Records Storage in Index, hashed when the scope covers it (so a storage it
// does not cover is tested once); null when the record cannot be kept.
FB_NAME_TABLE *AddTable(FB_NAME_INDEX *Index, FB_STORAGE *Storage) {
  if (Index->TableCount == Index->TableCapacity) {
    UINTN Capacity = Index->TableCapacity == 0 ? 4 : 2 * Index->TableCapacity;
    FB_NAME_TABLE *Tables = (FB_NAME_TABLE *)AllocateZeroPool(Capacity * sizeof(FB_NAME_TABLE));
    if (Tables == nullptr) {
      return nullptr;
    }
    if (Index->Tables != nullptr) {
      CopyMem(Tables, Index->Tables, Index->TableCount * sizeof(FB_NAME_TABLE));
      FreePool(Index->Tables);
    }
    Index->Tables = Tables;
    Index->TableCapacity = Capacity;
  }
  Index->LastAt = Index->TableCount;
  FB_NAME_TABLE *Table = &Index->Tables[Index->TableCount++];
  Table->Storage = Storage;
  Table->Slots = nullptr;
  if (Covers(Index, Storage)) {
    BuildTable(Table);
  }
  return Table;
}

}  // namespace

VOID NameIndexBegin(FB_NAME_INDEX *Index, FB_FORM_SET *FormSet, FB_STORAGE *Storage) {
  SetMem(Index, sizeof(*Index), 0);
  Index->FormSet = FormSet;
  Index->Storage = Storage;
  Index->Outer = mActiveNameIndex;
  mActiveNameIndex = Index;
}

VOID NameIndexEnd(FB_NAME_INDEX *Index) {
  // Scopes end in the reverse order of their start.
  mActiveNameIndex = Index->Outer;
  for (UINTN At = 0; At < Index->TableCount; At++) {
    FreePool(Index->Tables[At].Slots);
  }
  FreePool(Index->Tables);
  SetMem(Index, sizeof(*Index), 0);
}

FB_NAME_VALUE *FindNameItem(FB_STORAGE *Storage, const CHAR16 *Name) {
  if (Storage == nullptr || Name == nullptr) {
    return nullptr;
  }
  for (FB_NAME_INDEX *Index = mActiveNameIndex; Index != nullptr; Index = Index->Outer) {
    FB_NAME_TABLE *Table = TableOf(Index, Storage);
    if (Table == nullptr) {
      Table = AddTable(Index, Storage);
    }
    if (Table != nullptr && Table->Slots != nullptr) {
      return LookUp(Table, Name);
    }
  }
  return WalkItems(Storage, Name);
}
