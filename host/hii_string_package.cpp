// String packages: checking their headers, walking their string blocks into
// a decoded form, and writing that form back as blocks.
#include <strings.h>

#include <cstring>

#include "host/hii_internal.h"

namespace {

// A bounded reader over the blocks of one package.
struct BlockReader {
  const UINT8 *Bytes;
  UINT32 Length;
  UINT32 Offset;

  bool Has(UINT32 Count) const { return Length - Offset >= Count; }

  // Reads a null-terminated UCS-2 text; false when no terminator fits.
  bool ReadUcs2(std::u16string *Text) {
    Text->clear();
    while (Has(2)) {
      CHAR16 Char = static_cast<CHAR16>(ReadUnaligned16(Bytes + Offset));
      Offset += 2;
      if (Char == 0) {
        return true;
      }
      Text->push_back(Char);
    }
    return false;
  }

  // Reads an SCSU string through its terminator, keeping its bytes and its
  // text; false when it is malformed or no terminator fits.
  bool ReadScsu(std::vector<UINT8> *Raw, std::u16string *Text) {
    size_t Used = HiiDecodeScsu(Bytes + Offset, Length - Offset, Text);
    if (Used == 0) {
      return false;
    }
    Raw->assign(Bytes + Offset, Bytes + Offset + Used);
    Offset += static_cast<UINT32>(Used);
    return true;
  }
};

constexpr UINT32 kMaxStringId = 0xFFFF;

// Gives the next id to String; false when the ids run past the largest id.
bool AddString(HiiStringPackage *Out, UINT32 *NextId, HiiString String) {
  if (*NextId > kMaxStringId) {
    return false;
  }
  Out->Strings[static_cast<EFI_STRING_ID>(*NextId)] = std::move(String);
  Out->LastId = static_cast<EFI_STRING_ID>(*NextId);
  (*NextId)++;
  return true;
}

// Leaves Count ids undefined.
bool Skip(HiiStringPackage *Out, UINT32 *NextId, UINT32 Count) {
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
bool ReadTextBlock(BlockReader *Reader, UINT8 Type, HiiStringPackage *Out, UINT32 *NextId) {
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
    HiiString String;
    String.HasFont = Font;
    String.FontId = FontId;
    if (Ucs2) {
      String.Type = HiiString::Ucs2;
      if (!Reader->ReadUcs2(&String.Text)) {
        return false;
      }
    } else {
      String.Type = HiiString::Scsu;
      if (!Reader->ReadScsu(&String.ScsuBytes, &String.Text)) {
        return false;
      }
    }
    if (!AddString(Out, NextId, std::move(String))) {
      return false;
    }
  }
  return true;
}

// Reads an extension block, kept whole. False ends the walk.
bool ReadExtBlock(BlockReader *Reader, UINT8 Type, HiiStringPackage *Out) {
  UINT32 Head = Type == EFI_HII_SIBT_EXT1 ? 3 : Type == EFI_HII_SIBT_EXT2 ? 4 : 6;
  if (!Reader->Has(Head)) {
    return false;
  }
  const UINT8 *At = Reader->Bytes + Reader->Offset;
  UINT32 Length = Type == EFI_HII_SIBT_EXT1   ? At[2]
                  : Type == EFI_HII_SIBT_EXT2 ? ReadUnaligned16(At + 2)
                                              : ReadUnaligned32(At + 2);
  if (Length < Head || !Reader->Has(Length)) {
    return false;
  }
  Out->Extra.emplace_back(At, At + Length);
  Reader->Offset += Length;
  return true;
}

void PutUcs2(std::vector<UINT8> *Out, const std::u16string &Text) {
  for (CHAR16 Char : Text) {
    Out->push_back(static_cast<UINT8>(Char));
    Out->push_back(static_cast<UINT8>(Char >> 8));
  }
  Out->push_back(0);
  Out->push_back(0);
}

void PutSkip(std::vector<UINT8> *Out, UINT32 Count) {
  while (Count > 0) {
    if (Count <= 0xFF) {
      Out->push_back(EFI_HII_SIBT_SKIP1);
      Out->push_back(static_cast<UINT8>(Count));
      return;
    }
    UINT32 Step = Count > 0xFFFF ? 0xFFFF : Count;
    Out->push_back(EFI_HII_SIBT_SKIP2);
    Out->push_back(static_cast<UINT8>(Step));
    Out->push_back(static_cast<UINT8>(Step >> 8));
    Count -= Step;
  }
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
  return std::memchr(Package + EFI_HII_STRING_PACKAGE_FIXED_SIZE, 0,
                     HdrSize - EFI_HII_STRING_PACKAGE_FIXED_SIZE) != nullptr;
}

void HiiDecodeStringPackage(const UINT8 *Package, UINT32 Length, HiiStringPackage *Out) {
  UINT32 StringInfoOffset = ReadUnaligned32(Package + 8);
  Out->Header.assign(Package, Package + StringInfoOffset);
  Out->Language = reinterpret_cast<const char *>(Package + EFI_HII_STRING_PACKAGE_FIXED_SIZE);
  Out->Strings.clear();
  Out->Extra.clear();
  Out->LastId = 0;

  BlockReader Reader{Package, Length, StringInfoOffset};
  UINT32 NextId = 1;
  bool Going = true;
  while (Going && Reader.Has(1)) {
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
        HiiString String;
        String.Type = HiiString::Duplicate;
        String.DuplicateOf = ReadUnaligned16(Package + Reader.Offset + 1);
        Reader.Offset += 3;
        Going = AddString(Out, &NextId, std::move(String));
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
      case EFI_HII_SIBT_EXT4:
        Going = ReadExtBlock(&Reader, Type, Out);
        break;
      default:
        // A block of unknown type has no length we could step over.
        Going = false;
        break;
    }
  }
}

bool HiiEncodeStringPackage(const HiiStringPackage &Package, std::vector<UINT8> *Out) {
  std::vector<UINT8> Bytes = Package.Header;
  for (const auto &Block : Package.Extra) {
    Bytes.insert(Bytes.end(), Block.begin(), Block.end());
  }
  UINT32 NextId = 1;
  for (const auto &[Id, String] : Package.Strings) {
    PutSkip(&Bytes, Id - NextId);
    switch (String.Type) {
      case HiiString::Ucs2:
        Bytes.push_back(String.HasFont ? EFI_HII_SIBT_STRING_UCS2_FONT : EFI_HII_SIBT_STRING_UCS2);
        if (String.HasFont) {
          Bytes.push_back(String.FontId);
        }
        PutUcs2(&Bytes, String.Text);
        break;
      case HiiString::Scsu:
        Bytes.push_back(String.HasFont ? EFI_HII_SIBT_STRING_SCSU_FONT : EFI_HII_SIBT_STRING_SCSU);
        if (String.HasFont) {
          Bytes.push_back(String.FontId);
        }
        Bytes.insert(Bytes.end(), String.ScsuBytes.begin(), String.ScsuBytes.end());
        break;
      case HiiString::Duplicate:
        Bytes.push_back(EFI_HII_SIBT_DUPLICATE);
        Bytes.push_back(static_cast<UINT8>(String.DuplicateOf));
        Bytes.push_back(static_cast<UINT8>(String.DuplicateOf >> 8));
        break;
    }
    NextId = static_cast<UINT32>(Id) + 1;
  }
  if (Package.LastId >= NextId) {
    PutSkip(&Bytes, Package.LastId + 1 - NextId);
  }
  Bytes.push_back(EFI_HII_SIBT_END);
  if (Bytes.size() > EFI_HII_PACKAGE_MAX_LENGTH) {
    return false;
  }
  HiiSetPackageHeader(reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(Bytes.data()),
                      static_cast<UINT32>(Bytes.size()), EFI_HII_PACKAGE_STRINGS);
  *Out = std::move(Bytes);
  return true;
}

bool HiiLanguageListHas(const std::string &Languages, const char *Language) {
  size_t Start = 0;
  while (Start <= Languages.size()) {
    size_t End = Languages.find(';', Start);
    if (End == std::string::npos) {
      End = Languages.size();
    }
    size_t Length = End - Start;
    if (Length == std::strlen(Language) &&
        strncasecmp(Languages.c_str() + Start, Language, Length) == 0 && Length != 0) {
      return true;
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

CHAR16 *HiiPoolString(const std::u16string &Text) {
  UINTN Size = (Text.size() + 1) * sizeof(CHAR16);
  auto *Copy = static_cast<CHAR16 *>(AllocatePool(Size));
  if (Copy != nullptr) {
    std::memcpy(Copy, Text.c_str(), Size);
  }
  return Copy;
}
