// Helpers shared by the storage files only.
#pragma once

#include "storage/storage.h"

// A growing pool text. Appends double the block as needed, so building a
// text of n characters costs O(n). Failed stays set after the first
// allocation failure and every later append does nothing.
typedef struct {
  CHAR16 *Text;
  UINTN Length;    // characters, terminator excluded
  UINTN Capacity;  // characters the block holds, terminator included
  BOOLEAN Failed;
} FB_TEXT;

VOID TextAppendN(FB_TEXT *Text, const CHAR16 *Source, UINTN Length);
VOID TextAppend(FB_TEXT *Text, const CHAR16 *Source);
// Hands the text to the caller (an empty text is an allocated empty string)
// and clears Text; null when an append failed (the block is then freed).
CHAR16 *TextTake(FB_TEXT *Text);
VOID TextFree(FB_TEXT *Text);

// The request elements of the questions on buffer storage Storage: those of
// Form alone, or of every form of FormSet when Form is null. An element whose
// text the list already holds anywhere is left out. With Validate set, a form
// whose no-submit check fails is skipped and *LastCheck receives the status of
// the last form checked. EFI_SUCCESS (even for an empty list) or
// EFI_OUT_OF_RESOURCES.
EFI_STATUS CollectRequestElements(FB_FORM_SET *FormSet, FB_FORM *Form, FB_STORAGE *Storage,
                                  BOOLEAN Validate, FB_TEXT *List, EFI_STATUS *LastCheck);

// An index scope over the name/value items of FormSet's storages, or of
// Storage alone (name_index.cpp). Begin and End pair up on every path, in
// nested order; the caller keeps the record (a local) between them.
struct FB_NAME_TABLE;
typedef struct FB_NAME_INDEX {
  FB_FORM_SET *FormSet;
  FB_STORAGE *Storage;
  struct FB_NAME_TABLE *Tables;
  UINTN TableCount;
  UINTN TableCapacity;
  UINTN LastAt;
  struct FB_NAME_INDEX *Outer;
} FB_NAME_INDEX;
VOID NameIndexBegin(FB_NAME_INDEX *Index, FB_FORM_SET *FormSet, FB_STORAGE *Storage);
VOID NameIndexEnd(FB_NAME_INDEX *Index);
// The first item of Storage named Name, or null: the same item a walk of
// NameValueList finds.
FB_NAME_VALUE *FindNameItem(FB_STORAGE *Storage, const CHAR16 *Name);

// The configuration-routing interface of the private data.
EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRouting(VOID);

// The 22 value bytes of a value.
static inline UINT8 *ValueBytes(FB_VALUE *Value) { return (UINT8 *)Value + 1; }
static inline const UINT8 *ValueBytes(const FB_VALUE *Value) { return (const UINT8 *)Value + 1; }
#define FB_VALUE_BYTES 22
