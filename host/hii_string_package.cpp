// String packages: checking their headers, indexing their string blocks,
// and writing a package back as blocks with changes applied.
#include "host/hii_internal.h"

namespace {

constexpr UINT32 kMaxStringId = 0xFFFF;

// A bounded reader over the blocks of one package.
struct BlockReader {
  const UINT8 *Bytes;
  UINT32 Length;
  UINT32 Offset;

  bool Has(UINT32 Count) const { return Length - Offset >= Count; }

  // Steps over a null-terminated UCS-2 text; false when no terminator fits.
  // Texts are most of a package, so four code units are tested at a time
  // while they fit; the units are little-endian, one per 16-bit lane.
  bool SkipUcs2() {
    while (Has(8)) {
      UINT64 Units = ReadUnaligned64(Bytes + Offset);
      // Nonzero exactly when one of the four units is 0.
      if (((Units - 0x0001000100010001ULL) & ~Units & 0x8000800080008000ULL) != 0) {
        break;
      }
      Offset += 8;
    }
    while (Has(2)) {
      UINT16 Char = ReadUnaligned16(Bytes + Offset);
      Offset += 2;
      if (Char == 0) {
        return true;
      }
    }
    return false;
  }
};

// Gives the next id to Entry; false when the ids run past the largest id or
// memory ran out.
bool AddString(HiiStringIndex *Out, UINT32 *NextId, const HiiStringEntry &Entry) {
  UINT32 Id = *NextId;
  if (Id > kMaxStringId || !Out->Ids.Reserve(static_cast<UINTN>(Id) + 1)) {
    return false;
  }
  // Only ids a skip passed over need clearing; the usual next id is simply
  // written (a clearing call per string cost as much as the rest of it).
  if (Id > Out->Ids.Count) {
    ZeroMem(Out->Ids.Data + Out->Ids.Count, (Id - Out->Ids.Count) * sizeof(HiiStringEntry));
  }
  Out->Ids.Data[Id] = Entry;
  Out->Ids.Count = static_cast<UINTN>(Id) + 1;
  Out->LastId = static_cast<EFI_STRING_ID>(Id);
  *NextId = Id + 1;
  return true;
}

// Leaves Count ids undefined.
bool Skip(HiiStringIndex *Out, UINT32 *NextId, UINT32 Count) {
  if (Count == 0) {
    return true;
  }
  if (*NextId + Count - 1 > kMaxStringId) {
    return false;
  }
  *NextId += Count;
  Out->LastId = static_cast<EFI_STRING_ID>(*NextId - 1);
  return true;
}

// Reads the strings of one text block (single or counted, with or without a
// font). False ends the walk.
bool ReadTextBlock(BlockReader *Reader, UINT8 Type, HiiStringIndex *Out, UINT32 *NextId) {
  bool Font = Type == EFI_HII_SIBT_STRING_UCS2_FONT || Type == EFI_HII_SIBT_STRINGS_UCS2_FONT ||
              Type == EFI_HII_SIBT_STRING_SCSU_FONT || Type == EFI_HII_SIBT_STRINGS_SCSU_FONT;
  bool Counted = Type == EFI_HII_SIBT_STRINGS_UCS2 || Type == EFI_HII_SIBT_STRINGS_UCS2_FONT ||
                 Type == EFI_HII_SIBT_STRINGS_SCSU || Type == EFI_HII_SIBT_STRINGS_SCSU_FONT;
  bool Ucs2 = Type >= EFI_HII_SIBT_STRING_UCS2;
  UINT32 Head = 1 + (Font ? 1 : 0) + (Counted ? 2 : 0);
  if (!Reader->Has(Head)) {
    return false;
  }
  UINT8 FontId = Font ? Reader->Bytes[Reader->Offset + 1] : 0;
  UINT16 Count = Counted ? ReadUnaligned16(Reader->Bytes + Reader->Offset + (Font ? 2 : 1)) : 1;
  Reader->Offset += Head;
  for (UINT16 Index = 0; Index < Count; Index++) {
    HiiStringEntry Entry{};
    Entry.HasFont = Font;
    Entry.FontId = FontId;
    Entry.TextOffset = Reader->Offset;
    if (Ucs2) {
      Entry.Type = HiiStringEntry::Ucs2;
      if (!Reader->SkipUcs2()) {
        return false;
      }
    } else {
      Entry.Type = HiiStringEntry::Scsu;
      UINTN Used = HiiDecodeScsu(Reader->Bytes + Reader->Offset, Reader->Length - Reader->Offset,
                                 nullptr, 0, nullptr);
      if (Used == 0) {
        return false;
      }
      Reader->Offset += static_cast<UINT32>(Used);
    }
    Entry.TextSize = Reader->Offset - Entry.TextOffset;
    if (!AddString(Out, NextId, Entry)) {
      return false;
    }
  }
  return true;
}

// Length of the extension block at At (Has bytes left), or 0 when its
// header or length does not fit.
UINT32 ExtBlockLength(const UINT8 *At, UINT32 Has) {
  UINT8 Type = At[0];
  UINT32 Head = Type == EFI_HII_SIBT_EXT1 ? 3 : Type == EFI_HII_SIBT_EXT2 ? 4 : 6;
  if (Has < Head) {
    return 0;
  }
  UINT32 Length = Type == EFI_HII_SIBT_EXT1   ? At[2]
                  : Type == EFI_HII_SIBT_EXT2 ? ReadUnaligned16(At + 2)
                                              : ReadUnaligned32(At + 2);
  if (Length < Head || Length > Has) {
    return 0;
  }
  return Length;
}

bool PutUcs2(HiiArray<UINT8> *Out, const CHAR16 *Text) {
  for (; *Text != 0; Text++) {
    UINT8 Pair[2] = {static_cast<UINT8>(*Text), static_cast<UINT8>(*Text >> 8)};
    Out->Append(Pair, 2);
  }
  UINT8 End[2] = {0, 0};
  return Out->Append(End, 2);
}

bool PutSkip(HiiArray<UINT8> *Out, UINT32 Count) {
  while (Count > 0) {
    if (Count <= 0xFF) {
      UINT8 Block[2] = {EFI_HII_SIBT_SKIP1, static_cast<UINT8>(Count)};
      return Out->Append(Block, 2);
    }
    UINT32 Step = Count > 0xFFFF ? 0xFFFF : Count;
    UINT8 Block[3] = {EFI_HII_SIBT_SKIP2, static_cast<UINT8>(Step), static_cast<UINT8>(Step >> 8)};
    Out->Append(Block, 3);
    Count -= Step;
  }
  return Out->Ok();
}

const HiiStringChange *ChangeFor(const HiiStringChange *Changes, UINTN Count, UINT32 Id) {
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Changes[Index].Id == Id) {
      return &Changes[Index];
    }
  }
  return nullptr;
}

}  // namespace

bool HiiStringPackageHeaderValid(const UINT8 *Package, UINT32 Length) {
  if (Length < EFI_HII_STRING_PACKAGE_FIXED_SIZE + 1) {
    return false;
  }
  UINT32 HdrSize = ReadUnaligned32(Package + 4);
  UINT32 StringInfoOffset = ReadUnaligned32(Package + 8);
  if (HdrSize < EFI_HII_STRING_PACKAGE_FIXED_SIZE + 1 || HdrSize > Length ||
      StringInfoOffset < HdrSize || StringInfoOffset > Length) {
    return false;
  }
  for (UINT32 At = EFI_HII_STRING_PACKAGE_FIXED_SIZE; At < HdrSize; At++) {
    if (Package[At] == 0) {
      return true;
    }
  }
  return false;
}

bool HiiWalkStringPackage(const UINT8 *Package, UINT32 Length, HiiStringIndex *Out,
                          UINT32 Until) {
  if (Out->Walked) {
    return true;
  }
  // A walk not yet started (or emptied by HiiFreeStringIndex) has nothing
  // found and its next id at 1; it starts at the first block.
  if (Out->WalkOffset == 0) {
    Out->WalkOffset = Out->StringInfoOffset;
  }

  BlockReader Reader{Package, Length, Out->WalkOffset};
  UINT32 NextId = Out->NextId;
  bool Going = true;
  // Ids are given in block order, so once the next id is past Until, no
  // later block can define an id up to it.
  while (Going && NextId <= Until && Reader.Has(1)) {
    UINT8 Type = Package[Reader.Offset];
    switch (Type) {
      case EFI_HII_SIBT_END:
        Going = false;
        break;
      case EFI_HII_SIBT_STRING_SCSU:
      case EFI_HII_SIBT_STRING_SCSU_FONT:
      case EFI_HII_SIBT_STRINGS_SCSU:
      case EFI_HII_SIBT_STRINGS_SCSU_FONT:
      case EFI_HII_SIBT_STRING_UCS2:
      case EFI_HII_SIBT_STRING_UCS2_FONT:
      case EFI_HII_SIBT_STRINGS_UCS2:
      case EFI_HII_SIBT_STRINGS_UCS2_FONT:
        Going = ReadTextBlock(&Reader, Type, Out, &NextId);
        break;
      case EFI_HII_SIBT_DUPLICATE: {
        if (!Reader.Has(3)) {
          Going = false;
          break;
        }
        HiiStringEntry Entry{};
        Entry.Type = HiiStringEntry::Duplicate;
        Entry.DuplicateOf = ReadUnaligned16(Package + Reader.Offset + 1);
        Reader.Offset += 3;
        Going = AddString(Out, &NextId, Entry);
        break;
      }
      case EFI_HII_SIBT_SKIP1:
        if (!Reader.Has(2)) {
          Going = false;
          break;
        }
        Going = Skip(Out, &NextId, Package[Reader.Offset + 1]);
        Reader.Offset += 2;
        break;
      case EFI_HII_SIBT_SKIP2:
        if (!Reader.Has(3)) {
          Going = false;
          break;
        }
        Going = Skip(Out, &NextId, ReadUnaligned16(Package + Reader.Offset + 1));
        Reader.Offset += 3;
        break;
      case EFI_HII_SIBT_EXT1:
      case EFI_HII_SIBT_EXT2:
      case EFI_HII_SIBT_EXT4: {
        UINT32 BlockLength = ExtBlockLength(Package + Reader.Offset, Length - Reader.Offset);
        Going = BlockLength != 0 && Out->Extra.Push(Reader.Offset);
        Reader.Offset += BlockLength;
        break;
      }
      default:
        // A block of unknown type has no length we could step over.
        Going = false;
        break;
    }
  }
  Out->WalkOffset = Reader.Offset;
  Out->NextId = NextId;
  bool Ended = !Going || !Reader.Has(1);
  // Ids past the last defined one but reached by a skip stay undefined.
  if (Ended && Out->Ids.Ok() && Out->Extra.Ok()) {
    Out->Ids.Resize(static_cast<UINTN>(Out->LastId) + 1);
  }
  if (!Out->Ids.Ok() || !Out->Extra.Ok()) {
    // Out of memory: the next call starts over.
    HiiFreeStringIndex(Out);
    return false;
  }
  Out->Walked = Ended;
  return true;
}

void HiiFreeStringIndex(HiiStringIndex *Index) {
  if (Index != nullptr) {
    Index->Extra.Free();
    Index->Ids.Free();
    Index->Walked = FALSE;
    Index->WalkOffset = 0;
    Index->NextId = 1;
    Index->LastId = 0;
  }
}

bool HiiEncodeStringPackage(const UINT8 *Package, const HiiStringIndex &Index,
                            const HiiStringChange *Changes, UINTN ChangeCount,
                            EFI_STRING_ID LanguageNameId, const UINT8 *NewBlock,
                            UINT32 NewBlockLength, HiiArray<UINT8> *Out) {
  Out->Count = 0;
  Out->Append(Package, Index.StringInfoOffset);
  if (Out->Ok() && LanguageNameId != 0) {
    WriteUnaligned16(Out->Data + 44, LanguageNameId);
  }
  UINT32 PackageLength = HiiPackageLength(reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Package));
  for (UINTN Block = 0; Block < Index.Extra.Count; Block++) {
    UINT32 At = Index.Extra[Block];
    Out->Append(Package + At, ExtBlockLength(Package + At, PackageLength - At));
  }
  if (NewBlock != nullptr) {
    Out->Append(NewBlock, NewBlockLength);
  }
  UINT32 LastId = Index.LastId;
  for (UINTN Change = 0; Change < ChangeCount; Change++) {
    LastId = FB_MAX(LastId, static_cast<UINT32>(Changes[Change].Id));
  }
  UINT32 Pending = 0;  // undefined ids not yet written as a skip
  for (UINT32 Id = 1; Id <= LastId && Out->Ok(); Id++) {
    const HiiStringChange *Change = ChangeFor(Changes, ChangeCount, Id);
    const HiiStringEntry *Entry = Id < Index.Ids.Count ? &Index.Ids[Id] : nullptr;
    if (Change == nullptr && (Entry == nullptr || Entry->Type == HiiStringEntry::Undefined)) {
      Pending++;
      continue;
    }
    PutSkip(Out, Pending);
    Pending = 0;
    if (Change != nullptr) {
      UINT8 Head[2] = {static_cast<UINT8>(Change->HasFont ? EFI_HII_SIBT_STRING_UCS2_FONT
                                                          : EFI_HII_SIBT_STRING_UCS2),
                       Change->FontId};
      Out->Append(Head, Change->HasFont ? 2 : 1);
      PutUcs2(Out, Change->Text);
      continue;
    }
    switch (Entry->Type) {
      case HiiStringEntry::Ucs2:
      case HiiStringEntry::Scsu: {
        bool Scsu = Entry->Type == HiiStringEntry::Scsu;
        UINT8 Head[2] = {static_cast<UINT8>(
                             Scsu ? (Entry->HasFont ? EFI_HII_SIBT_STRING_SCSU_FONT
                                                    : EFI_HII_SIBT_STRING_SCSU)
                                  : (Entry->HasFont ? EFI_HII_SIBT_STRING_UCS2_FONT
                                                    : EFI_HII_SIBT_STRING_UCS2)),
                         Entry->FontId};
        Out->Append(Head, Entry->HasFont ? 2 : 1);
        Out->Append(Package + Entry->TextOffset, Entry->TextSize);
        break;
      }
      case HiiStringEntry::Duplicate: {
        UINT8 Block[3] = {EFI_HII_SIBT_DUPLICATE, static_cast<UINT8>(Entry->DuplicateOf),
                          static_cast<UINT8>(Entry->DuplicateOf >> 8)};
        Out->Append(Block, 3);
        break;
      }
      default:
        break;
    }
  }
  PutSkip(Out, Pending);
  UINT8 End = EFI_HII_SIBT_END;
  if (!Out->Append(&End, 1) || Out->Count > EFI_HII_PACKAGE_MAX_LENGTH) {
    return false;
  }
  HiiSetPackageHeader(reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(Out->Data),
                      static_cast<UINT32>(Out->Count), EFI_HII_PACKAGE_STRINGS);
  return true;
}

bool HiiLanguageListHas(const CHAR8 *Languages, UINTN Length, const CHAR8 *Language) {
  UINTN Wanted = AsciiStrLen(Language);
  UINTN Start = 0;
  while (Start <= Length) {
    UINTN End = Start;
    while (End < Length && Languages[End] != ';') {
      End++;
    }
    if (End - Start == Wanted && Wanted != 0) {
      bool Same = true;
      for (UINTN Index = 0; Index < Wanted && Same; Index++) {
        CHAR8 Left = Languages[Start + Index];
        CHAR8 Right = Language[Index];
        Left = (Left >= 'A' && Left <= 'Z') ? static_cast<CHAR8>(Left + 32) : Left;
        Right = (Right >= 'A' && Right <= 'Z') ? static_cast<CHAR8>(Right + 32) : Right;
        Same = Left == Right;
      }
      if (Same) {
        return true;
      }
    }
    Start = End + 1;
  }
  return false;
}

int HiiHexDigit(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') {
    return Char - u'0';
  }
  if (Char >= u'a' && Char <= u'f') {
    return Char - u'a' + 10;
  }
  if (Char >= u'A' && Char <= u'F') {
    return Char - u'A' + 10;
  }
  return -1;
}

bool HiiStartsWith(const CHAR16 *Text, const CHAR16 *Prefix) {
  for (; *Prefix != 0; Prefix++, Text++) {
    if (*Text != *Prefix) {
      return false;
    }
  }
  return true;
}

bool HiiAppendText(HiiArray<CHAR16> *Text, const CHAR16 *Append) {
  return Text->Append(Append, StrLen(Append));
}

CHAR16 *HiiPoolText(const CHAR16 *Text, UINTN Count) {
  auto *Copy = static_cast<CHAR16 *>(AllocatePool((Count + 1) * sizeof(CHAR16)));
  if (Copy != nullptr) {
    CopyMem(Copy, Text, Count * sizeof(CHAR16));
    Copy[Count] = 0;
  }
  return Copy;
}
