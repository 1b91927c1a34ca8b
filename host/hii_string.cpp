// The hosted HII string service: strings of the package lists by id and
// language.
#include <cstring>

#include "host/hii_internal.h"

namespace {

std::vector<HiiPackage *> StringPackages(HiiPackageList *List) {
  std::vector<HiiPackage *> Packages;
  for (const auto &Package : List->Packages) {
    if (Package->Strings != nullptr) {
      Packages.push_back(Package.get());
    }
  }
  return Packages;
}

HiiPackage *PackageForLanguage(HiiPackageList *List, const CHAR8 *Language) {
  for (HiiPackage *Package : StringPackages(List)) {
    if (HiiLanguageListHas(Package->Strings->Language, Language)) {
      return Package;
    }
  }
  return nullptr;
}

// The text of an id in one package, following duplicate blocks. EFI_NOT_FOUND
// when the id or a duplicate's target is undefined there, or the chain loops.
EFI_STATUS TextOf(const HiiStringPackage &Package, EFI_STRING_ID Id, std::u16string *Text,
                  const HiiString **Resolved) {
  for (size_t Hops = 0; Hops <= Package.Strings.size(); Hops++) {
    auto Where = Package.Strings.find(Id);
    if (Where == Package.Strings.end()) {
      return EFI_NOT_FOUND;
    }
    const HiiString &String = Where->second;
    switch (String.Type) {
      case HiiString::Ucs2:
      case HiiString::Scsu:
        *Text = String.Text;
        *Resolved = &String;
        return EFI_SUCCESS;
      case HiiString::Duplicate:
        Id = String.DuplicateOf;
        break;
    }
  }
  return EFI_NOT_FOUND;
}

bool DefinedAnywhere(HiiPackageList *List, EFI_STRING_ID Id) {
  for (HiiPackage *Package : StringPackages(List)) {
    if (Package->Strings->Strings.count(Id) != 0) {
      return true;
    }
  }
  return false;
}

EFI_STRING_ID LastIdOf(HiiPackageList *List) {
  EFI_STRING_ID Last = 0;
  for (HiiPackage *Package : StringPackages(List)) {
    Last = FB_MAX(Last, Package->Strings->LastId);
  }
  return Last;
}

// A new, empty string package for Language.
std::shared_ptr<HiiPackage> NewStringPackage(const CHAR8 *Language) {
  auto Package = std::make_shared<HiiPackage>();
  Package->Strings = std::make_unique<HiiStringPackage>();
  HiiStringPackage &Strings = *Package->Strings;
  size_t LanguageSize = std::strlen(Language) + 1;
  UINT32 HdrSize = static_cast<UINT32>(EFI_HII_STRING_PACKAGE_FIXED_SIZE + LanguageSize);
  Strings.Header.assign(HdrSize, 0);
  WriteUnaligned32(Strings.Header.data() + 4, HdrSize);
  WriteUnaligned32(Strings.Header.data() + 8, HdrSize);
  std::memcpy(Strings.Header.data() + EFI_HII_STRING_PACKAGE_FIXED_SIZE, Language, LanguageSize);
  Strings.Language = Language;
  return Package;
}

bool LanguageTooLong(const CHAR8 *Language) {
  return std::strlen(Language) > EFI_HII_PACKAGE_MAX_LENGTH / 2;
}

// Font definitions live in the package's extension blocks: an EXT2 block
// whose second type is FONT, then font id, size, style and a UCS-2 name.
constexpr size_t kFontNameAt = offsetof(EFI_HII_SIBT_FONT_BLOCK, FontName);

bool IsFontBlock(const std::vector<UINT8> &Block) {
  return Block.size() >= kFontNameAt + 2 && Block[0] == EFI_HII_SIBT_EXT2 &&
         Block[1] == EFI_HII_SIBT_FONT;
}

// The font name of a font block, up to its terminator or the block's end.
std::u16string FontNameOf(const std::vector<UINT8> &Block) {
  std::u16string Name;
  for (size_t At = kFontNameAt; At + 2 <= Block.size(); At += 2) {
    CHAR16 Char = static_cast<CHAR16>(ReadUnaligned16(Block.data() + At));
    if (Char == 0) {
      break;
    }
    Name.push_back(Char);
  }
  return Name;
}

const std::vector<UINT8> *FontBlock(const HiiStringPackage &Package, UINT8 FontId) {
  for (const auto &Block : Package.Extra) {
    if (IsFontBlock(Block) && Block[4] == FontId) {
      return &Block;
    }
  }
  return nullptr;
}

// The id of the package's font matching Info, defining a new font block when
// none does. False when the package has no font id left or the name is too
// long for a block.
bool FontIdFor(HiiStringPackage *Package, const EFI_FONT_INFO *Info, UINT8 *FontId) {
  std::u16string Name(Info->FontName);
  int Highest = -1;
  for (const auto &Block : Package->Extra) {
    if (!IsFontBlock(Block)) {
      continue;
    }
    Highest = FB_MAX(Highest, static_cast<int>(Block[4]));
    if (ReadUnaligned16(Block.data() + 5) == Info->FontSize &&
        ReadUnaligned32(Block.data() + 7) == Info->FontStyle && FontNameOf(Block) == Name) {
      *FontId = Block[4];
      return true;
    }
  }
  size_t Length = kFontNameAt + (Name.size() + 1) * 2;
  if (Highest >= 0xFF || Length > 0xFFFF) {
    return false;
  }
  std::vector<UINT8> Block(Length, 0);
  Block[0] = EFI_HII_SIBT_EXT2;
  Block[1] = EFI_HII_SIBT_FONT;
  WriteUnaligned16(Block.data() + 2, static_cast<UINT16>(Length));
  Block[4] = static_cast<UINT8>(Highest + 1);
  WriteUnaligned16(Block.data() + 5, Info->FontSize);
  WriteUnaligned32(Block.data() + 7, Info->FontStyle);
  for (size_t Index = 0; Index < Name.size(); Index++) {
    WriteUnaligned16(Block.data() + kFontNameAt + Index * 2, Name[Index]);
  }
  *FontId = Block[4];
  Package->Extra.push_back(std::move(Block));
  return true;
}

// Gives an entry the font Info names (a new font block if needed).
bool SetFont(HiiStringPackage *Package, HiiString *Entry, const EFI_FONT_INFO *Info) {
  if (Info == nullptr) {
    return true;
  }
  UINT8 FontId = 0;
  if (!FontIdFor(Package, Info, &FontId)) {
    return false;
  }
  Entry->HasFont = true;
  Entry->FontId = FontId;
  return true;
}

// A pool copy of a string's font as EFI_FONT_INFO, or null when it has none.
EFI_STATUS FontInfoOf(const HiiStringPackage &Package, const HiiString &String,
                      EFI_FONT_INFO **Info) {
  *Info = nullptr;
  const std::vector<UINT8> *Block = String.HasFont ? FontBlock(Package, String.FontId) : nullptr;
  if (Block == nullptr) {
    return EFI_SUCCESS;
  }
  std::u16string Name = FontNameOf(*Block);
  UINTN Size = FB_MAX(sizeof(EFI_FONT_INFO), offsetof(EFI_FONT_INFO, FontName) + (Name.size() + 1) * 2);
  auto *Copy = static_cast<EFI_FONT_INFO *>(AllocateZeroPool(Size));
  if (Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Copy->FontStyle = ReadUnaligned32(Block->data() + 7);
  Copy->FontSize = ReadUnaligned16(Block->data() + 5);
  std::memcpy(Copy->FontName, Name.c_str(), (Name.size() + 1) * 2);
  *Info = Copy;
  return EFI_SUCCESS;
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
  UINT32 NewId = static_cast<UINT32>(LastIdOf(List)) + 1;
  HiiPackage *Target = PackageForLanguage(List, Language);
  std::shared_ptr<HiiPackage> Created;
  if (Target == nullptr) {
    Created = NewStringPackage(Language);
    Target = Created.get();
  }
  bool NameWanted = LanguageName != nullptr && ReadUnaligned16(Target->Strings->Header.data() + 44) == 0;
  if (NewId + (NameWanted ? 1 : 0) > 0xFFFF) {
    return EFI_OUT_OF_RESOURCES;
  }

  // Work on copies so that nothing changes unless every package still fits.
  std::vector<HiiPackage *> Targets = StringPackages(List);
  if (Created != nullptr) {
    Targets.push_back(Created.get());
  }
  std::vector<HiiStringPackage> Updated;
  std::vector<std::vector<UINT8>> Encoded(Targets.size());
  for (size_t Index = 0; Index < Targets.size(); Index++) {
    HiiStringPackage Copy = *Targets[Index]->Strings;
    HiiString Entry;
    Entry.Text = String;
    if (!SetFont(&Copy, &Entry, StringFontInfo)) {
      return EFI_OUT_OF_RESOURCES;
    }
    Copy.Strings[static_cast<EFI_STRING_ID>(NewId)] = Entry;
    Copy.LastId = static_cast<EFI_STRING_ID>(NewId);
    if (Targets[Index] == Target && NameWanted) {
      HiiString Name;
      Name.Text = LanguageName;
      Copy.Strings[static_cast<EFI_STRING_ID>(NewId + 1)] = Name;
      Copy.LastId = static_cast<EFI_STRING_ID>(NewId + 1);
      WriteUnaligned16(Copy.Header.data() + 44, static_cast<UINT16>(NewId + 1));
    }
    if (!HiiEncodeStringPackage(Copy, &Encoded[Index])) {
      return EFI_OUT_OF_RESOURCES;
    }
    Updated.push_back(std::move(Copy));
  }
  for (size_t Index = 0; Index < Targets.size(); Index++) {
    *Targets[Index]->Strings = std::move(Updated[Index]);
    Targets[Index]->Bytes = std::move(Encoded[Index]);
  }
  *StringId = static_cast<EFI_STRING_ID>(NewId);
  if (Created != nullptr) {
    return HiiAppendPackage(List, Created);
  }
  return EFI_SUCCESS;
}

// Copies the text of StringId in Language into String. StringSize is in
// bytes, terminator included: EFI_BUFFER_TOO_SMALL with the size needed.
// EFI_NOT_FOUND: unknown package list, or an id no language defines;
// EFI_INVALID_LANGUAGE: the id exists, but not in Language. With
// StringFontInfo the string's font comes back as a pool copy (null when the
// string names none), which the caller frees.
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
  std::u16string Text;
  EFI_STATUS Status = EFI_NOT_FOUND;
  const HiiStringPackage *Found = nullptr;
  const HiiString *Resolved = nullptr;
  for (HiiPackage *Package : StringPackages(List)) {
    if (HiiLanguageListHas(Package->Strings->Language, Language) &&
        Package->Strings->Strings.count(StringId) != 0) {
      Found = Package->Strings.get();
      Status = TextOf(*Found, StringId, &Text, &Resolved);
      break;
    }
  }
  bool Defined = Found != nullptr;
  if (!Defined) {
    return DefinedAnywhere(List, StringId) ? EFI_INVALID_LANGUAGE : EFI_NOT_FOUND;
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Needed = (Text.size() + 1) * sizeof(CHAR16);
  if (*StringSize < Needed) {
    *StringSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (StringFontInfo != nullptr) {
    Status = FontInfoOf(*Found, *Resolved, StringFontInfo);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  std::memcpy(String, Text.c_str(), Needed);
  *StringSize = Needed;
  return EFI_SUCCESS;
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
  if (List == nullptr || StringId == 0 || StringId > LastIdOf(List)) {
    return EFI_NOT_FOUND;
  }
  HiiPackage *Target = PackageForLanguage(List, Language);
  if (Target == nullptr) {
    return EFI_NOT_FOUND;
  }
  HiiStringPackage Copy = *Target->Strings;
  HiiString &Entry = Copy.Strings[StringId];
  Entry.Type = HiiString::Ucs2;
  Entry.Text = String;
  Entry.ScsuBytes.clear();
  Entry.DuplicateOf = 0;
  if (!SetFont(&Copy, &Entry, StringFontInfo)) {
    return EFI_OUT_OF_RESOURCES;
  }
  Copy.LastId = FB_MAX(Copy.LastId, StringId);
  std::vector<UINT8> Bytes;
  if (!HiiEncodeStringPackage(Copy, &Bytes)) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Target->Strings = std::move(Copy);
  Target->Bytes = std::move(Bytes);
  return EFI_SUCCESS;
}

EFI_STATUS CopyAscii(const std::string &Text, CHAR8 *Buffer, UINTN *Size) {
  UINTN Needed = Text.size() + 1;
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Text.c_str(), Needed);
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
  std::string Text;
  for (HiiPackage *Package : StringPackages(List)) {
    if (!Text.empty()) {
      Text += ';';
    }
    Text += Package->Strings->Language;
  }
  return CopyAscii(Text, Languages, LanguagesSize);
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
  for (HiiPackage *Package : StringPackages(List)) {
    const std::string &Languages = Package->Strings->Language;
    size_t Split = Languages.find(';');
    std::string Primary = Languages.substr(0, Split);
    if (HiiLanguageListHas(Primary, PrimaryLanguage)) {
      std::string Rest = Split == std::string::npos ? std::string() : Languages.substr(Split + 1);
      return CopyAscii(Rest, SecondaryLanguages, SecondaryLanguagesSize);
    }
  }
  return EFI_INVALID_LANGUAGE;
}

}  // namespace

EFI_HII_STRING_PROTOCOL gHostHiiString = {
    StrNewString, StrGetString, StrSetString, StrGetLanguages, StrGetSecondaryLanguages,
};
