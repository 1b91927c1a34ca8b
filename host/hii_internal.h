// Shared state and helpers of the HII services: the database of package
// lists, the indexed string packages, and the routines that the string and
// configuration-routing services share with the database.
//
// These files are freestanding like the core (pool memory, no library): the
// hosted firmware and the firmware HII driver (efi/) run the same code.
#pragma once

#include "platform/hii.h"
#include "platform/lib.h"
#include "platform/protocols.h"

// ---------------------------------------------------------------------------
// Memory. The services' own records (lists, packages, indexes, work arrays)
// come from HiiAllocate; what they hand to callers is pool memory, which the
// callers free. In firmware both are pool memory; the hosted firmware keeps
// its own records off the pool so that its pool counts show only what
// callers hold.

typedef VOID *(*HII_ALLOCATE)(UINTN Size);
typedef VOID (*HII_FREE)(VOID *Block);
// Null functions mean pool memory.
VOID HiiSetAllocator(HII_ALLOCATE Allocate, HII_FREE Free);
VOID *HiiAllocate(UINTN Size);  // contents undefined
VOID *HiiAllocateZero(UINTN Size);
VOID *HiiAllocateCopy(UINTN Size, const VOID *Source);
VOID HiiFree(VOID *Block);  // ignores null

// ---------------------------------------------------------------------------
// A growable array of plain values. It has no destructor, so it may be
// a file-level global; HiiLocal below frees itself at the end of its scope.
// After an allocation failure Failed stays set and nothing more is added.

template <typename T>
struct HiiArray {
  T *Data = nullptr;
  UINTN Count = 0;
  UINTN Capacity = 0;
  bool Failed = false;

  bool Reserve(UINTN Wanted) {
    if (Failed) {
      return false;
    }
    if (Wanted <= Capacity) {
      return true;
    }
    UINTN NewCapacity = FB_MAX(Capacity * 2, FB_MAX(Wanted, static_cast<UINTN>(16)));
    if (NewCapacity > ~static_cast<UINTN>(0) / sizeof(T)) {
      Failed = true;
      return false;
    }
    T *Bigger = static_cast<T *>(HiiAllocate(NewCapacity * sizeof(T)));
    if (Bigger == nullptr) {
      Failed = true;
      return false;
    }
    if (Count != 0) {
      CopyMem(Bigger, Data, Count * sizeof(T));
    }
    HiiFree(Data);
    Data = Bigger;
    Capacity = NewCapacity;
    return true;
  }
  bool Push(const T &Value) {
    if (!Reserve(Count + 1)) {
      return false;
    }
    Data[Count++] = Value;
    return true;
  }
  bool Append(const T *Values, UINTN Number) {
    if (Number == 0) {
      return !Failed;
    }
    if (Number > ~static_cast<UINTN>(0) - Count || !Reserve(Count + Number)) {
      Failed = true;
      return false;
    }
    CopyMem(Data + Count, Values, Number * sizeof(T));
    Count += Number;
    return true;
  }
  // Grows to Number members, the new ones zero-filled.
  bool Resize(UINTN Number) {
    if (Number > Count) {
      if (!Reserve(Number)) {
        return false;
      }
      ZeroMem(Data + Count, (Number - Count) * sizeof(T));
    }
    Count = Number;
    return true;
  }
  void Remove(UINTN Index) {
    CopyMem(Data + Index, Data + Index + 1, (Count - Index - 1) * sizeof(T));
    Count--;
  }
  // Hands the block (HiiAllocate memory, null when empty) to the caller and
  // leaves the array empty.
  T *Take() {
    T *Block = Data;
    Data = nullptr;
    Count = Capacity = 0;
    return Block;
  }
  void Free() {
    HiiFree(Data);
    Data = nullptr;
    Count = Capacity = 0;
    Failed = false;
  }
  bool Ok() const { return !Failed; }
  T &operator[](UINTN Index) { return Data[Index]; }
  const T &operator[](UINTN Index) const { return Data[Index]; }
};

template <typename T>
struct HiiLocal : HiiArray<T> {
  HiiLocal() = default;
  HiiLocal(const HiiLocal &) = delete;
  HiiLocal &operator=(const HiiLocal &) = delete;
  ~HiiLocal() { this->Free(); }
};

// UTF-16 text under construction.
typedef HiiLocal<CHAR16> HiiText;

// Appends a null-terminated text (without its terminator).
bool HiiAppendText(HiiArray<CHAR16> *Text, const CHAR16 *Append);
// A pool copy of Count characters followed by a terminator, or null.
CHAR16 *HiiPoolText(const CHAR16 *Text, UINTN Count);

// ---------------------------------------------------------------------------
// String packages, indexed: the package bytes are the only copy of the
// texts, and the index says where each id's block lies.

// One string id of a string package.
struct HiiStringEntry {
  enum Kind : UINT8 { Undefined, Ucs2, Scsu, Duplicate };
  UINT8 Type;
  BOOLEAN HasFont;
  UINT8 FontId;
  UINT8 Reserved;
  UINT16 DuplicateOf;
  UINT32 TextOffset;  // Ucs2 and Scsu: where the text starts in the package
  UINT32 TextSize;    // its bytes, terminator included
};

// A string package for one language (or a ';'-separated list of them).
// Language and StringInfoOffset come from the header, checked when the
// package is made. The blocks are walked only as far as the ids asked of the
// package so far (see HiiWalkStrings): a list with many languages pays only
// for those it is read in, and a screen only for the ids up to its own.
struct HiiStringIndex {
  const CHAR8 *Language;         // inside the package header
  UINT32 StringInfoOffset;       // where the blocks start
  BOOLEAN Walked;                // the walk reached the end of the blocks
  UINT32 WalkOffset;             // where the walk goes on; 0 before it started
  UINT32 NextId;                 // the id the next string block would give
  HiiArray<UINT32> Extra;        // offsets of the extension blocks, in order
  HiiArray<HiiStringEntry> Ids;  // index 0 unused; up to LastId
  EFI_STRING_ID LastId;          // highest id the blocks walked reach
  // Whether Language names the language GetString was last asked in, as
  // it stood when that language got the number LanguageSerial (0: never
  // decided). A new index starts undecided, so new or re-encoded packages
  // are matched afresh.
  UINT64 LanguageSerial;
  BOOLEAN LanguageMatch;
};

// Checks a string package's header against its length; false when the header
// does not fit or its offsets point outside the package.
bool HiiStringPackageHeaderValid(const UINT8 *Package, UINT32 Length);

// Indexes the string blocks of a package whose header was checked into Out
// (made by HiiBuildIndex for these bytes), going on from where an earlier
// walk of Out stopped, until the walk is past id Until (every id up to it is
// then known to be defined or not) or at its end. A block that does not fit
// or is unknown ends the walk; what came before is kept. False only when memory ran out; Out is then emptied, so the next
// call starts over.
bool HiiWalkStringPackage(const UINT8 *Package, UINT32 Length, HiiStringIndex *Out,
                          UINT32 Until);
// Drops what the walk found; the next walk starts over.
void HiiFreeStringIndex(HiiStringIndex *Index);

// A change to write while re-encoding a package: Id gets Text (UCS-2) with
// the font FontId when HasFont.
struct HiiStringChange {
  EFI_STRING_ID Id;
  const CHAR16 *Text;
  BOOLEAN HasFont;
  UINT8 FontId;
};

// Encodes a package back into bytes: its header (with LanguageNameId put in
// when it is not 0), its extension blocks and NewBlock (when given), then its
// strings with Changes applied. False when the result would exceed the
// 24-bit package length or memory ran out.
bool HiiEncodeStringPackage(const UINT8 *Package, const HiiStringIndex &Index,
                            const HiiStringChange *Changes, UINTN ChangeCount,
                            EFI_STRING_ID LanguageNameId, const UINT8 *NewBlock,
                            UINT32 NewBlockLength, HiiArray<UINT8> *Out);

// Decodes an SCSU string up to and including its terminator. Returns the
// bytes it took, or 0 when the string is malformed or has no terminator
// within Length. Text (may be null) receives at most TextMax units; *Units
// (may be null) the number of units the text has, terminator excluded.
UINTN HiiDecodeScsu(const UINT8 *Bytes, UINTN Length, CHAR16 *Text, UINTN TextMax,
                    UINTN *Units);

// Whether Languages (a ';'-separated list of Length characters) names
// Language, ignoring case.
bool HiiLanguageListHas(const CHAR8 *Languages, UINTN Length, const CHAR8 *Language);

// ---------------------------------------------------------------------------
// The database.

// One package of a list, in its wire form; string packages also indexed.
// Counted, so that a notification in flight keeps its package alive when the
// callee removes it.
struct HiiPackage {
  UINTN References;
  UINT8 *Bytes;
  UINT32 Length;
  HiiStringIndex *Strings;  // string packages only

  UINT8 Type() const { return Bytes[3]; }
  const EFI_HII_PACKAGE_HEADER *Header() const {
    return reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Bytes);
  }
};

// A package made from Length bytes (copied), with an index (not yet walked)
// when it is a string package; one reference. Null when memory ran out.
HiiPackage *HiiNewPackage(const UINT8 *Bytes, UINT32 Length);
void HiiReleasePackage(HiiPackage *Package);
// The index of a string package's bytes (null for other packages) into
// *Strings, its blocks not yet walked. False when memory ran out.
bool HiiBuildIndex(const UINT8 *Bytes, UINT32 Length, HiiStringIndex **Strings);
// Walks the blocks of a string package until every id up to Until is known
// (kHiiWholeWalk: to the end, for Extra and LastId). True when the index may
// be read for those ids; false when memory ran out (a later call tries
// again).
constexpr UINT32 kHiiWholeWalk = 0xFFFFFFFFu;
// EFIAPI, the services' own convention, so that GetString's common path
// can walk on without saving the registers a call in the other convention
// would make it save.
bool EFIAPI HiiWalkStringsFurther(const HiiPackage &Package, UINT32 Until);
// Ids below the walk's next id are settled, and a walk that reached the end
// settles every id: most calls ask an id already passed and need no walk.
inline bool HiiWalkStrings(const HiiPackage &Package, UINT32 Until) {
  const HiiStringIndex &Strings = *Package.Strings;
  if (Strings.Walked || Until < Strings.NextId) {
    return true;
  }
  return HiiWalkStringsFurther(Package, Until);
}
// Gives Package the bytes Bytes and their index (both taken over), releasing
// the old ones.
void HiiSetPackageBytes(HiiPackage *Package, UINT8 *Bytes, UINT32 Length,
                        HiiStringIndex *Strings);

// A registered package list.
struct HiiPackageList {
  UINTN References;
  EFI_HII_HANDLE Handle;
  EFI_GUID Guid;
  EFI_HANDLE DriverHandle;
  HiiArray<HiiPackage *> Packages;  // END excluded
};

// Lists in registration order. Lists and packages are counted, so that a
// notification in flight keeps its list and package alive when the callee
// removes them.
extern HiiArray<HiiPackageList *> gHiiLists;

// The list behind a handle, or null when the handle is not a live list.
// Inline: GetString asks it on every call.
inline HiiPackageList *HiiFindList(EFI_HII_HANDLE Handle) {
  if (Handle == nullptr) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < gHiiLists.Count; Index++) {
    if (gHiiLists[Index]->Handle == Handle) {
      return gHiiLists[Index];
    }
  }
  return nullptr;
}

// The driver handles of every live package list, in registration order.
bool HiiDriverHandles(HiiArray<EFI_HANDLE> *Handles);

// Adds a new package to a list (string packages made by NewString) and sends
// the NEW notification for it. Takes over the caller's reference.
EFI_STATUS HiiAppendPackage(HiiPackageList *List, HiiPackage *Package);

// ---------------------------------------------------------------------------
// Device paths.

// Size in bytes of a device path, end node included, when every node has a
// length of at least 4 and an end node comes within Limit bytes; 0 otherwise.
UINTN HiiDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit);

// The device path installed on a handle, or null.
EFI_DEVICE_PATH_PROTOCOL *HiiHandleDevicePath(EFI_HANDLE Handle);

// ---------------------------------------------------------------------------
// Interfaces (one protocol record per service).

extern EFI_HII_DATABASE_PROTOCOL gHostHiiDatabase;
extern EFI_HII_STRING_PROTOCOL gHostHiiString;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL gHostHiiConfigRouting;
extern EFI_HII_IMAGE_PROTOCOL gHostHiiImage;
extern EFI_HII_FONT_PROTOCOL gHostHiiFont;
extern EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL gHostDevicePathFromText;
extern EFI_UNICODE_COLLATION_PROTOCOL gHostUnicodeCollation;
extern EFI_UNICODE_COLLATION_PROTOCOL gHostUnicodeCollation2;

// Drops every package list and notification, releasing their memory.
void HiiDatabaseReset();

// ---------------------------------------------------------------------------
// Small text helpers.

// Value of a hexadecimal digit, or -1.
int HiiHexDigit(CHAR16 Char);

// Whether Text starts with Prefix.
bool HiiStartsWith(const CHAR16 *Text, const CHAR16 *Prefix);
