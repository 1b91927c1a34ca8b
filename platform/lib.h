// Freestanding helpers of the core: the firmware tables, pool memory, memory
// and string operations, GUIDs and the intrusive lists of the model records.
#pragma once

#include "platform/uefi.h"
#include "platform/value.h"

// The tables handed to the driver at entry. Set once by SetPlatformTables.
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// Remembers the system table and its boot and runtime services.
VOID SetPlatformTables(EFI_SYSTEM_TABLE *SystemTable);

// ---------------------------------------------------------------------------
// Pool memory (boot-services data). Every function returns null on failure.

VOID *AllocatePool(UINTN Size);                        // contents undefined
VOID *AllocateZeroPool(UINTN Size);                    // zero-filled
VOID *AllocateCopyPool(UINTN Size, const VOID *Source);  // copy of Size bytes
VOID FreePool(VOID *Buffer);                           // ignores null

// ---------------------------------------------------------------------------
// Memory.

VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length);  // overlap-safe
VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value);
VOID *ZeroMem(VOID *Buffer, UINTN Length);
INTN CompareMem(const VOID *First, const VOID *Second, UINTN Length);

// Reads and writes of little-endian integers at any alignment.
// Inline: the readers of IFR, string packages and configuration texts call
// them for every field and character, and a call each costs more than the
// load the compiler makes of the byte assembly below.
static inline UINT16 ReadUnaligned16(const VOID *Address) {
  const UINT8 *B = static_cast<const UINT8 *>(Address);
  return (UINT16)(B[0] | (B[1] << 8));
}
static inline UINT32 ReadUnaligned32(const VOID *Address) {
  const UINT8 *B = static_cast<const UINT8 *>(Address);
  return (UINT32)B[0] | ((UINT32)B[1] << 8) | ((UINT32)B[2] << 16) | ((UINT32)B[3] << 24);
}
static inline UINT64 ReadUnaligned64(const VOID *Address) {
  const UINT8 *B = static_cast<const UINT8 *>(Address);
  return (UINT64)ReadUnaligned32(B) | ((UINT64)ReadUnaligned32(B + 4) << 32);
}
static inline VOID WriteUnaligned16(VOID *Address, UINT16 Value) {
  UINT8 *B = static_cast<UINT8 *>(Address);
  B[0] = (UINT8)Value;
  B[1] = (UINT8)(Value >> 8);
}
static inline VOID WriteUnaligned32(VOID *Address, UINT32 Value) {
  UINT8 *B = static_cast<UINT8 *>(Address);
  for (int Index = 0; Index < 4; Index++) {
    B[Index] = (UINT8)(Value >> (8 * Index));
  }
}
static inline VOID WriteUnaligned64(VOID *Address, UINT64 Value) {
  UINT8 *B = static_cast<UINT8 *>(Address);
  WriteUnaligned32(B, (UINT32)Value);
  WriteUnaligned32(B + 4, (UINT32)(Value >> 32));
}

// ---------------------------------------------------------------------------
// UCS-2 strings. Lengths are in characters, sizes in bytes including the
// terminator. The bounded forms never look past MaxLength characters.

UINTN StrLen(const CHAR16 *String);
UINTN StrnLenS(const CHAR16 *String, UINTN MaxLength);  // 0 for null
UINTN StrSize(const CHAR16 *String);
INTN StrCmp(const CHAR16 *First, const CHAR16 *Second);
INTN StrnCmp(const CHAR16 *First, const CHAR16 *Second, UINTN Length);
// Copies Source into Destination of DestMax characters. Returns
// EFI_BUFFER_TOO_SMALL (and an empty Destination) when it does not fit.
EFI_STATUS StrCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
EFI_STATUS StrnCpyS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source, UINTN Length);
EFI_STATUS StrCatS(CHAR16 *Destination, UINTN DestMax, const CHAR16 *Source);
CHAR16 *StrStr(const CHAR16 *String, const CHAR16 *Search);  // null when absent
CHAR16 *AllocateCopyString(const CHAR16 *String);           // pool copy, or null

// ASCII strings.
UINTN AsciiStrLen(const CHAR8 *String);
UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxLength);
UINTN AsciiStrSize(const CHAR8 *String);
INTN AsciiStrCmp(const CHAR8 *First, const CHAR8 *Second);
INTN AsciiStrnCmp(const CHAR8 *First, const CHAR8 *Second, UINTN Length);
EFI_STATUS AsciiStrCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source);
// Widens an ASCII string into Destination of DestMax characters.
EFI_STATUS AsciiStrToUnicodeStrS(const CHAR8 *Source, CHAR16 *Destination, UINTN DestMax);
// Narrows a UCS-2 string (characters above 0x7F become '?').
EFI_STATUS UnicodeStrToAsciiStrS(const CHAR16 *Source, CHAR8 *Destination, UINTN DestMax);

// ---------------------------------------------------------------------------
// GUIDs.

BOOLEAN CompareGuid(const EFI_GUID *First, const EFI_GUID *Second);
EFI_GUID *CopyGuid(EFI_GUID *Destination, const EFI_GUID *Source);
BOOLEAN IsZeroGuid(const EFI_GUID *Guid);

// ---------------------------------------------------------------------------
// Intrusive lists.
//
// A head is {reserved, first link}; a link is {previous link or the head,
// next link}. Both have the same shape, so a head is a link whose Previous
// stays null (the reserved field) and whose Next is the first member. The
// last member's Next is null. Members are appended at the tail.

typedef struct FB_LIST_LINK {
  struct FB_LIST_LINK *Previous;
  struct FB_LIST_LINK *Next;
} FB_LIST_LINK;
typedef FB_LIST_LINK FB_LIST_HEAD;
static_assert(sizeof(FB_LIST_LINK) == 16, "FB_LIST_LINK");

VOID ListInit(FB_LIST_HEAD *Head);
BOOLEAN ListIsEmpty(const FB_LIST_HEAD *Head);
// Appends Link after the last member; walks the list to find it.
VOID ListAppend(FB_LIST_HEAD *Head, FB_LIST_LINK *Link);
// Appends Link after Tail, the list's last member (or the head when the list
// is empty), in constant time; callers that append often keep the tail.
VOID ListAppendAfter(FB_LIST_LINK *Tail, FB_LIST_LINK *Link);
// Puts Link before the first member, in constant time (for stacks kept
// newest first).
VOID ListInsertFirst(FB_LIST_HEAD *Head, FB_LIST_LINK *Link);
// Returns the last member, or null for an empty list.
FB_LIST_LINK *ListLast(FB_LIST_HEAD *Head);
// Unlinks Link from whatever list holds it.
VOID ListRemove(FB_LIST_LINK *Link);
UINTN ListCount(const FB_LIST_HEAD *Head);

// From a link to the record that holds it.
#define FB_RECORD(LinkPointer, Type, Field) \
  ((Type *)((UINT8 *)(LinkPointer) - offsetof(Type, Field)))

// Walks the records of a list in order; Var is a Type pointer. The body may
// not unlink Var (use FB_FOR_EACH_SAFE for that).
#define FB_FOR_EACH(Type, Var, HeadPointer, Field)                                 \
  for (FB_LIST_LINK *Var##Link_ = (HeadPointer)->Next; Var##Link_ != nullptr;        \
       Var##Link_ = Var##Link_->Next)                                              \
    if (Type *Var = FB_RECORD(Var##Link_, Type, Field); Var == nullptr) {         \
    } else

#define FB_FOR_EACH_SAFE(Type, Var, HeadPointer, Field)                            \
  for (FB_LIST_LINK *Var##Link_ = (HeadPointer)->Next, *Var##Next_ = nullptr;       \
       Var##Link_ != nullptr && ((Var##Next_ = Var##Link_->Next), true);           \
       Var##Link_ = Var##Next_)                                                    \
    if (Type *Var = FB_RECORD(Var##Link_, Type, Field); Var == nullptr) {         \
    } else

// Four-character record tags.
#define FB_SIGNATURE_32(A, B, C, D) \
  ((UINT32)(UINT8)(A) | ((UINT32)(UINT8)(B) << 8) | ((UINT32)(UINT8)(C) << 16) | ((UINT32)(UINT8)(D) << 24))
#define FB_SIGNATURE_64(A, B, C, D) ((UINT64)FB_SIGNATURE_32(A, B, C, D))

#define FB_ARRAY_SIZE(Array) (sizeof(Array) / sizeof((Array)[0]))
#define FB_MIN(A, B) ((A) < (B) ? (A) : (B))
#define FB_MAX(A, B) ((A) > (B) ? (A) : (B))
