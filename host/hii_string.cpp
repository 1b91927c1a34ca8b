// The HII string service: strings of the package lists by id and language.
#include "host/hii_internal.h"

namespace {

// The language list of a string package, as in its header.
UINTN LanguageLength(const HiiPackage &Package) {
  return AsciiStrLen(Package.Strings->Language);
}

bool PackageHasLanguage(const HiiPackage &Package, const CHAR8 *Language) {
  return HiiLanguageListHas(Package.Strings->Language, LanguageLength(Package), Language);
}

// The language GetString was last asked in (as given, case and all) and its
// number. Nearly every call asks in the language of the call before, so a
// package decides whether it matches once per language (see
// HiiStringIndex::LanguageSerial) rather than scanning and case-folding its
// list on every call. Longer languages are not kept; they are matched each
// time.
constexpr UINTN kKeptLanguageMax = 64;
CHAR8 gKeptLanguage[kKeptLanguageMax];
UINT64 gKeptLanguageSerial = 0;  // 0 until a language is kept
UINT64 gLastLanguageSerial = 0;

// The number of Language when it is the one kept, else 0.
UINT64 KeptLanguageSerial(const CHAR8 *Language) {
  // The kept language ends within the array, so the loop stops there.
  if (gKeptLanguageSerial != 0) {
    for (UINTN At = 0; Language[At] == gKeptLanguage[At]; At++) {
      if (Language[At] == 0) {
        return gKeptLanguageSerial;
      }
    }
  }
  return 0;
}

// The number of Language, giving it a new one when it differs from the one
// kept; 0 when it is too long to keep.
UINT64 LanguageSerial(const CHAR8 *Language) {
  UINT64 Kept = KeptLanguageSerial(Language);
  if (Kept != 0) {
    return Kept;
  }
  UINTN Length = AsciiStrnLenS(Language, kKeptLanguageMax);
  if (Length >= kKeptLanguageMax) {
    return 0;
  }
  CopyMem(gKeptLanguage, Language, Length + 1);
  gKeptLanguageSerial = ++gLastLanguageSerial;
  return gKeptLanguageSerial;
}

// PackageHasLanguage, decided once per language number (Serial, 0: not
// kept, decide now).
bool PackageHasKeptLanguage(const HiiPackage &Package, const CHAR8 *Language, UINT64 Serial) {
  HiiStringIndex &Strings = *Package.Strings;
  if (Serial != 0 && Strings.LanguageSerial == Serial) {
    return Strings.LanguageMatch;
  }
  bool Match = PackageHasLanguage(Package, Language);
  if (Serial != 0) {
    Strings.LanguageSerial = Serial;
    Strings.LanguageMatch = Match;
  }
  return Match;
}

HiiPackage *PackageForLanguage(HiiPackageList *List, const CHAR8 *Language) {
  for (UINTN Index = 0; Index < List->Packages.Count; Index++) {
    HiiPackage *Package = List->Packages[Index];
    if (Package->Strings != nullptr && PackageHasLanguage(*Package, Language)) {
      return Package;
    }
  }
  return nullptr;
}

// Strings is walked past Id (HiiWalkStrings).
bool Defines(const HiiStringIndex &Strings, EFI_STRING_ID Id) {
  return Id < Strings.Ids.Count && Strings.Ids[Id].Type != HiiStringEntry::Undefined;
}

// Whether a string package defines Id; its blocks are walked that far first
// if they were not yet. False with *Failed set when memory ran out for that.
bool PackageDefines(const HiiPackage &Package, EFI_STRING_ID Id, bool *Failed) {
  if (!HiiWalkStrings(Package, Id)) {
    *Failed = true;
    return false;
  }
  return Defines(*Package.Strings, Id);
}

// The entry holding the text of an id in one package, following duplicate
// blocks; null when the id or a duplicate's target is undefined there, or
// the chain loops. *Failed is set when memory ran out walking the package.
const HiiStringEntry *TextOf(const HiiPackage &Package, EFI_STRING_ID Id, bool *Failed) {
  const HiiStringIndex &Strings = *Package.Strings;
  for (UINTN Hops = 0;; Hops++) {
    if (!PackageDefines(Package, Id, Failed)) {
      return nullptr;
    }
    const HiiStringEntry &Entry = Strings.Ids[Id];
    if (Entry.Type != HiiStringEntry::Duplicate) {
      return &Entry;
    }
    // A chain longer than the ids walked so far has come round again.
    if (Hops >= Strings.Ids.Count) {
      return nullptr;
    }
    Id = Entry.DuplicateOf;
  }
}

// The units of an entry's text, terminator excluded.
UINTN TextUnits(const HiiPackage &Package, const HiiStringEntry &Entry) {
  if (Entry.Type == HiiStringEntry::Ucs2) {
    return Entry.TextSize / 2 - 1;
  }
  UINTN Units = 0;
  HiiDecodeScsu(Package.Bytes + Entry.TextOffset, Entry.TextSize, nullptr, 0, &Units);
  return Units;
}

// Writes an entry's text and its terminator into Text (Units + 1 long).
void CopyText(const HiiPackage &Package, const HiiStringEntry &Entry, CHAR16 *Text,
              UINTN Units) {
  if (Entry.Type == HiiStringEntry::Ucs2) {
    CopyMem(Text, Package.Bytes + Entry.TextOffset, Units * sizeof(CHAR16));
  } else {
    HiiDecodeScsu(Package.Bytes + Entry.TextOffset, Entry.TextSize, Text, Units, nullptr);
  }
  Text[Units] = 0;
}

bool DefinedAnywhere(HiiPackageList *List, EFI_STRING_ID Id, bool *Failed) {
  for (UINTN Index = 0; Index < List->Packages.Count; Index++) {
    const HiiPackage *Package = List->Packages[Index];
    if (Package->Strings != nullptr && PackageDefines(*Package, Id, Failed)) {
      return true;
    }
  }
  return false;
}

// The highest id any string package of the list reaches; false when memory
// ran out walking one.
bool LastIdOf(HiiPackageList *List, EFI_STRING_ID *Last) {
  *Last = 0;
  for (UINTN Index = 0; Index < List->Packages.Count; Index++) {
    const HiiPackage *Package = List->Packages[Index];
    if (Package->Strings != nullptr) {
      if (!HiiWalkStrings(*Package, kHiiWholeWalk)) {
        return false;
      }
      *Last = FB_MAX(*Last, Package->Strings->LastId);
    }
  }
  return true;
}

// A new, empty string package for Language.
HiiPackage *NewStringPackage(const CHAR8 *Language) {
  UINTN LanguageSize = AsciiStrLen(Language) + 1;
  UINT32 HdrSize = static_cast<UINT32>(EFI_HII_STRING_PACKAGE_FIXED_SIZE + LanguageSize);
  HiiLocal<UINT8> Bytes;
  if (!Bytes.Resize(HdrSize + 1)) {
    return nullptr;
  }
  HiiSetPackageHeader(reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(Bytes.Data), HdrSize + 1,
                      EFI_HII_PACKAGE_STRINGS);
  WriteUnaligned32(Bytes.Data + 4, HdrSize);
  WriteUnaligned32(Bytes.Data + 8, HdrSize);
  CopyMem(Bytes.Data + EFI_HII_STRING_PACKAGE_FIXED_SIZE, Language, LanguageSize);
  Bytes[HdrSize] = EFI_HII_SIBT_END;
  return HiiNewPackage(Bytes.Data, HdrSize + 1);
}

bool LanguageTooLong(const CHAR8 *Language) {
  return AsciiStrnLenS(Language, EFI_HII_PACKAGE_MAX_LENGTH / 2 + 1) >
         EFI_HII_PACKAGE_MAX_LENGTH / 2;
}

// Font definitions live in the package's extension blocks: an EXT2 block
// whose second type is FONT, then font id, size, style and a UCS-2 name.
constexpr UINT32 kFontNameAt = offsetof(EFI_HII_SIBT_FONT_BLOCK, FontName);

// The font block at Offset of a package, or null when that extension block
// is not one.
const UINT8 *FontBlockAt(const HiiPackage &Package, UINT32 Offset, UINT16 *Length) {
  const UINT8 *Block = Package.Bytes + Offset;
  if (Package.Length - Offset < 4 || Block[0] != EFI_HII_SIBT_EXT2 ||
      Block[1] != EFI_HII_SIBT_FONT) {
    return nullptr;
  }
  *Length = ReadUnaligned16(Block + 2);
  return *Length >= kFontNameAt + 2 ? Block : nullptr;
}

// Whether the font name of a block (up to its terminator or the block's
// end) is Name.
bool FontNameIs(const UINT8 *Block, UINT16 Length, const CHAR16 *Name) {
  UINT32 At = kFontNameAt;
  for (;; Name++, At += 2) {
    CHAR16 Char = At + 2 <= Length ? static_cast<CHAR16>(ReadUnaligned16(Block + At)) : 0;
    if (Char != *Name) {
      return false;
    }
    if (Char == 0) {
      return true;
    }
  }
}

UINTN FontNameUnits(const UINT8 *Block, UINT16 Length) {
  UINTN Units = 0;
  for (UINT32 At = kFontNameAt; At + 2 <= Length && ReadUnaligned16(Block + At) != 0; At += 2) {
    Units++;
  }
  return Units;
}

const UINT8 *FontBlock(const HiiPackage &Package, UINT8 FontId, UINT16 *Length) {
  const HiiStringIndex &Strings = *Package.Strings;
  for (UINTN Index = 0; Index < Strings.Extra.Count; Index++) {
    const UINT8 *Block = FontBlockAt(Package, Strings.Extra[Index], Length);
    if (Block != nullptr && Block[4] == FontId) {
      return Block;
    }
  }
  return nullptr;
}

// The id of the package's font matching Info. When none does, NewBlock gets
// a new font block to add and FontId its id. False when the package has no
// font id left or the name is too long for a block.
bool FontIdFor(const HiiPackage &Package, const EFI_FONT_INFO *Info, UINT8 *FontId,
               HiiArray<UINT8> *NewBlock) {
  const HiiStringIndex &Strings = *Package.Strings;
  int Highest = -1;
  for (UINTN Index = 0; Index < Strings.Extra.Count; Index++) {
    UINT16 Length = 0;
    const UINT8 *Block = FontBlockAt(Package, Strings.Extra[Index], &Length);
    if (Block == nullptr) {
      continue;
    }
    Highest = FB_MAX(Highest, static_cast<int>(Block[4]));
    if (ReadUnaligned16(Block + 5) == Info->FontSize &&
        ReadUnaligned32(Block + 7) == Info->FontStyle && FontNameIs(Block, Length, Info->FontName)) {
      *FontId = Block[4];
      return true;
    }
  }
  UINTN NameUnits = StrnLenS(Info->FontName, 0x8000);
  UINTN Length = kFontNameAt + (NameUnits + 1) * 2;
  if (Highest >= 0xFF || Length > 0xFFFF || !NewBlock->Resize(Length)) {
    return false;
  }
  UINT8 *Block = NewBlock->Data;
  Block[0] = EFI_HII_SIBT_EXT2;
  Block[1] = EFI_HII_SIBT_FONT;
  WriteUnaligned16(Block + 2, static_cast<UINT16>(Length));
  Block[4] = static_cast<UINT8>(Highest + 1);
  WriteUnaligned16(Block + 5, Info->FontSize);
  WriteUnaligned32(Block + 7, Info->FontStyle);
  CopyMem(Block + kFontNameAt, Info->FontName, NameUnits * 2);
  *FontId = Block[4];
  return true;
}

// A pool copy of an entry's font as EFI_FONT_INFO, or null when it has none.
EFI_STATUS FontInfoOf(const HiiPackage &Package, const HiiStringEntry &Entry,
                      EFI_FONT_INFO **Info) {
  *Info = nullptr;
  UINT16 Length = 0;
  const UINT8 *Block = Entry.HasFont ? FontBlock(Package, Entry.FontId, &Length) : nullptr;
  if (Block == nullptr) {
    return EFI_SUCCESS;
  }
  UINTN Units = FontNameUnits(Block, Length);
  UINTN Size = FB_MAX(sizeof(EFI_FONT_INFO), offsetof(EFI_FONT_INFO, FontName) + (Units + 1) * 2);
  auto *Copy = static_cast<EFI_FONT_INFO *>(AllocateZeroPool(Size));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Copy->FontStyle = ReadUnaligned32(Block + 7);
  Copy->FontSize = ReadUnaligned16(Block + 5);
  CopyMem(Copy->FontName, Block + kFontNameAt, Units * 2);
  *Info = Copy;
  return EFI_SUCCESS;
}

// New bytes and index for one package, made before any package changes.
struct Prepared {
  HiiPackage *Package;
  HiiArray<UINT8> Bytes;
  HiiStringIndex *Strings;
};

// Re-encodes Package with Changes (a font from Info when given) into Out.
EFI_STATUS Prepare(HiiPackage *Package, HiiStringChange *Changes, UINTN ChangeCount,
                   EFI_STRING_ID LanguageNameId, const EFI_FONT_INFO *Info, Prepared *Out) {
  HiiLocal<UINT8> NewBlock;
  Out->Package = Package;
  if (!HiiWalkStrings(*Package, kHiiWholeWalk)) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Info != nullptr) {
    UINT8 FontId = 0;
    if (!FontIdFor(*Package, Info, &FontId, &NewBlock)) {
      return EFI_OUT_OF_RESOURCES;
    }
    Changes[0].HasFont = TRUE;
    Changes[0].FontId = FontId;
  }
  if (!HiiEncodeStringPackage(Package->Bytes, *Package->Strings, Changes, ChangeCount,
                              LanguageNameId, NewBlock.Count != 0 ? NewBlock.Data : nullptr,
                              static_cast<UINT32>(NewBlock.Count), &Out->Bytes) ||
      !HiiBuildIndex(Out->Bytes.Data, static_cast<UINT32>(Out->Bytes.Count), &Out->Strings)) {
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

void Commit(Prepared *Work) {
  UINT32 Length = static_cast<UINT32>(Work->Bytes.Count);
  HiiSetPackageBytes(Work->Package, Work->Bytes.Take(), Length, Work->Strings);
  Work->Strings = nullptr;
}

void Discard(Prepared *Work) {
  Work->Bytes.Free();
  HiiFreeStringIndex(Work->Strings);
  HiiFree(Work->Strings);
  Work->Strings = nullptr;
}

// ---------------------------------------------------------------------------
// The interface.

// Adds a string under a new id, defined with the same text in every language
// of the package list; a language the list lacks gets a new string package
// (whose language name becomes LanguageName, under an id of its own). With
// StringFontInfo the string takes that font, defined in each package as
// needed. EFI_NOT_FOUND for an unknown package list; EFI_INVALID_PARAMETER
// for an empty language.
EFI_STATUS EFIAPI StrNewString(CONST EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                               EFI_STRING_ID *StringId, CONST CHAR8 *Language,
                               CONST CHAR16 *LanguageName, CONST EFI_STRING String,
                               CONST EFI_FONT_INFO *StringFontInfo) {
  // An empty language names no package that GetString could find, so a
  // string added under it could never be read back.
  if (This == nullptr || StringId == nullptr || Language == nullptr || String == nullptr ||
      Language[0] == 0 || LanguageTooLong(Language)) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = HiiFindList(PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STRING_ID LastId = 0;
  if (!LastIdOf(List, &LastId)) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT32 NewId = static_cast<UINT32>(LastId) + 1;
  HiiPackage *Target = PackageForLanguage(List, Language);
  HiiPackage *Created = nullptr;
  if (Target == nullptr) {
    Created = NewStringPackage(Language);
    if (Created == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Target = Created;
  }
  bool NameWanted = LanguageName != nullptr && ReadUnaligned16(Target->Bytes + 44) == 0;
  if (NewId + (NameWanted ? 1 : 0) > 0xFFFF) {
    HiiReleasePackage(Created);
    return EFI_OUT_OF_RESOURCES;
  }

  // Encode every package anew first, so that nothing changes unless every
  // package still fits.
  HiiLocal<Prepared> Work;
  for (UINTN Index = 0; Index < List->Packages.Count; Index++) {
    if (List->Packages[Index]->Strings != nullptr) {
      Work.Push(Prepared{List->Packages[Index], {}, nullptr});
    }
  }
  if (Created != nullptr) {
    Work.Push(Prepared{Created, {}, nullptr});
  }
  EFI_STATUS Status = Work.Ok() ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  for (UINTN Index = 0; Index < Work.Count && !EFI_ERROR(Status); Index++) {
    HiiStringChange Changes[2] = {
        {static_cast<EFI_STRING_ID>(NewId), String, FALSE, 0},
        {static_cast<EFI_STRING_ID>(NewId + 1), LanguageName, FALSE, 0},
    };
    bool Named = Work[Index].Package == Target && NameWanted;
    Status = Prepare(Work[Index].Package, Changes, Named ? 2 : 1,
                     Named ? static_cast<EFI_STRING_ID>(NewId + 1) : 0, StringFontInfo,
                     &Work[Index]);
  }
  for (UINTN Index = 0; Index < Work.Count; Index++) {
    if (EFI_ERROR(Status)) {
      Discard(&Work[Index]);
    } else {
      Commit(&Work[Index]);
    }
  }
  if (EFI_ERROR(Status)) {
    HiiReleasePackage(Created);
    return Status;
  }
  *StringId = static_cast<EFI_STRING_ID>(NewId);
  if (Created != nullptr) {
    return HiiAppendPackage(List, Created);
  }
  return EFI_SUCCESS;
}

// GetString for every case: walks what it must, decides languages, follows
// duplicates, decodes SCSU, reads fonts. The arguments are checked; Serial
// is the number of Language when the caller found it kept (0: not known).
// EFIAPI like the service itself, so that the common case below, which
// calls nothing else, saves no more registers than it uses.
__attribute__((noinline)) EFI_STATUS EFIAPI GetStringAnyCase(HiiPackageList *List,
                                                            CONST CHAR8 *Language,
                                                            UINT64 Serial,
                                                            EFI_STRING_ID StringId,
                                                            EFI_STRING String, UINTN *StringSize,
                                                            EFI_FONT_INFO **StringFontInfo) {
  const HiiPackage *Found = nullptr;
  bool Failed = false;
  if (Serial == 0) {
    Serial = LanguageSerial(Language);
  }
  for (UINTN Index = 0; Index < List->Packages.Count && Found == nullptr && !Failed; Index++) {
    const HiiPackage *Package = List->Packages[Index];
    if (Package->Strings != nullptr && PackageHasKeptLanguage(*Package, Language, Serial) &&
        PackageDefines(*Package, StringId, &Failed)) {
      Found = Package;
    }
  }
  if (Found == nullptr) {
    bool Elsewhere = !Failed && DefinedAnywhere(List, StringId, &Failed);
    return Failed ? EFI_OUT_OF_RESOURCES : Elsewhere ? EFI_INVALID_LANGUAGE : EFI_NOT_FOUND;
  }
  // Font blocks may come anywhere among the blocks; the walk is finished
  // first, as it moves the entries.
  if (StringFontInfo != nullptr && !HiiWalkStrings(*Found, kHiiWholeWalk)) {
    return EFI_OUT_OF_RESOURCES;
  }
  const HiiStringEntry *Resolved = TextOf(*Found, StringId, &Failed);
  if (Resolved == nullptr) {
    return Failed ? EFI_OUT_OF_RESOURCES : EFI_NOT_FOUND;
  }
  UINTN Units = TextUnits(*Found, *Resolved);
  UINTN Needed = (Units + 1) * sizeof(CHAR16);
  if (*StringSize < Needed) {
    *StringSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (StringFontInfo != nullptr) {
    EFI_STATUS Status = FontInfoOf(*Found, *Resolved, StringFontInfo);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  CopyText(*Found, *Resolved, String, Units);
  *StringSize = Needed;
  return EFI_SUCCESS;
}

// The text of an id the package's walk has passed (HiiWalkStrings), when it
// is a UCS-2 text with no duplicate to follow: most texts asked for. Null
// otherwise.
const HiiStringEntry *SettledUcs2Text(const HiiStringIndex &Strings, EFI_STRING_ID Id) {
  if (!Defines(Strings, Id)) {
    return nullptr;
  }
  const HiiStringEntry &Entry = Strings.Ids[Id];
  return Entry.Type == HiiStringEntry::Ucs2 ? &Entry : nullptr;
}

// Copies the text of StringId in Language into String. StringSize is in
// bytes, terminator included: EFI_BUFFER_TOO_SMALL with the size needed.
// EFI_NOT_FOUND: unknown package list, or an id no language defines;
// EFI_INVALID_LANGUAGE: the id exists, but not in Language. With
// StringFontInfo the string's font comes back as a pool copy (null when the
// string names none), which the caller frees.
//
// The common call, a UCS-2 text in the language of the call before, is
// answered here; anything else by GetStringAnyCase.
EFI_STATUS EFIAPI StrGetString(CONST EFI_HII_STRING_PROTOCOL *This, CONST CHAR8 *Language,
                               EFI_HII_HANDLE PackageList, EFI_STRING_ID StringId,
                               EFI_STRING String, UINTN *StringSize,
                               EFI_FONT_INFO **StringFontInfo) {
  if (This == nullptr || Language == nullptr || StringSize == nullptr ||
      (String == nullptr && *StringSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = HiiFindList(PackageList);
  if (List == nullptr || StringId == 0) {
    return EFI_NOT_FOUND;
  }
  UINT64 Serial = StringFontInfo == nullptr && gBS != nullptr ? KeptLanguageSerial(Language) : 0;
  for (UINTN Index = 0; Serial != 0 && Index < List->Packages.Count; Index++) {
    const HiiPackage *Package = List->Packages[Index];
    const HiiStringIndex *Strings = Package->Strings;
    if (Strings == nullptr || (Strings->LanguageSerial == Serial && !Strings->LanguageMatch)) {
      continue;
    }
    // An undecided package, or the first one in the language: either way
    // the answer is here or needs the full path (which also reports a walk
    // that ran out of memory).
    if (Strings->LanguageSerial != Serial || !HiiWalkStrings(*Package, StringId)) {
      break;
    }
    const HiiStringEntry *Entry = SettledUcs2Text(*Strings, StringId);
    if (Entry == nullptr) {
      break;
    }
    UINTN Units = Entry->TextSize / 2 - 1;
    UINTN Needed = (Units + 1) * sizeof(CHAR16);
    if (*StringSize < Needed) {
      *StringSize = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    // The boot service directly: it has this service's calling convention,
    // so calling it saves no more registers here (CopyMem would).
    gBS->CopyMem(String, Package->Bytes + Entry->TextOffset, Units * sizeof(CHAR16));
    String[Units] = 0;
    *StringSize = Needed;
    return EFI_SUCCESS;
  }
  return GetStringAnyCase(List, Language, Serial, StringId, String, StringSize, StringFontInfo);
}

// Replaces the text of StringId in Language, and its font when
// StringFontInfo is given. EFI_NOT_FOUND: unknown package list, language, or
// an id beyond those the list has given out.
EFI_STATUS EFIAPI StrSetString(CONST EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                               EFI_STRING_ID StringId, CONST CHAR8 *Language,
                               CONST EFI_STRING String, CONST EFI_FONT_INFO *StringFontInfo) {
  if (This == nullptr || Language == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = HiiFindList(PackageList);
  if (List == nullptr || StringId == 0) {
    return EFI_NOT_FOUND;
  }
  EFI_STRING_ID LastId = 0;
  if (!LastIdOf(List, &LastId)) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (StringId > LastId) {
    return EFI_NOT_FOUND;
  }
  HiiPackage *Target = PackageForLanguage(List, Language);
  if (Target == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Without a new font the string keeps the one it had.
  HiiStringChange Change = {StringId, String, FALSE, 0};
  if (Defines(*Target->Strings, StringId)) {
    Change.HasFont = Target->Strings->Ids[StringId].HasFont;
    Change.FontId = Target->Strings->Ids[StringId].FontId;
  }
  Prepared Work{};
  EFI_STATUS Status = Prepare(Target, &Change, 1, 0, StringFontInfo, &Work);
  if (EFI_ERROR(Status)) {
    Discard(&Work);
    return Status;
  }
  Commit(&Work);
  return EFI_SUCCESS;
}

EFI_STATUS CopyAscii(const CHAR8 *Text, UINTN Length, CHAR8 *Buffer, UINTN *Size) {
  UINTN Needed = Length + 1;
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem(Buffer, Text, Length);
  Buffer[Length] = 0;
  *Size = Needed;
  return EFI_SUCCESS;
}

// The languages of the list's string packages, ';'-separated, in package
// order. LanguagesSize is in bytes: EFI_BUFFER_TOO_SMALL with the size needed.
EFI_STATUS EFIAPI StrGetLanguages(CONST EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE PackageList,
                                  CHAR8 *Languages, UINTN *LanguagesSize) {
  if (This == nullptr || LanguagesSize == nullptr ||
      (Languages == nullptr && *LanguagesSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = HiiFindList(PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  HiiLocal<CHAR8> Text;
  for (UINTN Index = 0; Index < List->Packages.Count; Index++) {
    const HiiPackage *Package = List->Packages[Index];
    if (Package->Strings == nullptr) {
      continue;
    }
    if (Text.Count != 0) {
      Text.Push(';');
    }
    Text.Append(Package->Strings->Language, LanguageLength(*Package));
  }
  if (!Text.Ok()) {
    return EFI_OUT_OF_RESOURCES;
  }
  return CopyAscii(Text.Data, Text.Count, Languages, LanguagesSize);
}

// The languages after the first in the header of the string package whose
// first language is PrimaryLanguage. EFI_INVALID_LANGUAGE when none is.
EFI_STATUS EFIAPI StrGetSecondaryLanguages(CONST EFI_HII_STRING_PROTOCOL *This,
                                           EFI_HII_HANDLE PackageList,
                                           CONST CHAR8 *PrimaryLanguage,
                                           CHAR8 *SecondaryLanguages,
                                           UINTN *SecondaryLanguagesSize) {
  if (This == nullptr || PrimaryLanguage == nullptr || SecondaryLanguagesSize == nullptr ||
      (SecondaryLanguages == nullptr && *SecondaryLanguagesSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  HiiPackageList *List = HiiFindList(PackageList);
  if (List == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < List->Packages.Count; Index++) {
    const HiiPackage *Package = List->Packages[Index];
    if (Package->Strings == nullptr) {
      continue;
    }
    const CHAR8 *Languages = Package->Strings->Language;
    UINTN Length = LanguageLength(*Package);
    UINTN Split = 0;
    while (Split < Length && Languages[Split] != ';') {
      Split++;
    }
    if (HiiLanguageListHas(Languages, Split, PrimaryLanguage)) {
      UINTN Rest = Split < Length ? Split + 1 : Length;
      return CopyAscii(Languages + Rest, Length - Rest, SecondaryLanguages,
                       SecondaryLanguagesSize);
    }
  }
  return EFI_INVALID_LANGUAGE;
}

}  // namespace

EFI_HII_STRING_PROTOCOL gHostHiiString = {
    StrNewString, StrGetString, StrSetString, StrGetLanguages, StrGetSecondaryLanguages,
};
