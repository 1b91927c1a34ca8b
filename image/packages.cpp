// Package lists and bare HII packages in firmware data.
#include "image/packages.h"

#include <algorithm>

#include "image/internal.h"

namespace fwimage {

namespace {

constexpr UINT8 kPackageForms = 0x02;
constexpr UINT8 kPackageStrings = 0x04;
constexpr UINT8 kPackageEnd = 0xDF;
// A package list starts with a 16-byte GUID and a 4-byte little-endian total length, so the first
// package begins at byte 20.
constexpr size_t kListHeader = 20;
constexpr UINT8 kOpFormSet = 0x0E;
constexpr UINT8 kOpEnd = 0x29;
// That is 2 + 16 + 2 + 2 + 1 bytes; the flags byte therefore sits at offset 22 of the opcode.
constexpr size_t kFormSetMin = 23;  // header, GUID, title, help, flags
// Offset of the language text in a string package; the fields before it have a fixed size.
constexpr size_t kStringHeaderFixed = 46;

// Where an opcode names a string id: opcode and byte offset.
struct IdField {
  UINT8 OpCode;
  UINT8 Offset;
};
// Offsets count from the opcode's first byte. An opcode may appear several times, once per id it
// carries, and FormsPackageValid drops an entry whose two bytes would lie past the opcode's own
// length.
constexpr IdField kIdFields[] = {
    {0x0E, 18}, {0x0E, 20},              // form set title, help
    {0x01, 4},                           // form title
    {0x02, 2}, {0x02, 4},                // subtitle
    {0x03, 2}, {0x03, 4}, {0x03, 6},     // text
    {0x05, 2}, {0x05, 4}, {0x06, 2}, {0x06, 4}, {0x07, 2}, {0x07, 4}, {0x08, 2}, {0x08, 4},
    {0x0C, 2}, {0x0C, 4}, {0x0D, 2}, {0x0D, 4}, {0x0F, 2}, {0x0F, 4}, {0x1A, 2}, {0x1A, 4},
    {0x1B, 2}, {0x1B, 4}, {0x1C, 2}, {0x1C, 4}, {0x23, 2}, {0x23, 4},  // question prompts, helps
    {0x09, 2},                           // one-of option text
    {0x5C, 2},                           // default store name
    {0x10, 2}, {0x11, 2}, {0x63, 2},     // no-submit, inconsistent, warning texts
};

bool LanguageChar(UINT8 C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-';
}

// Steps over a null-terminated text of Unit-byte characters from Pos; false
// when it does not end before End.
bool SkipText(const UINT8 *Data, size_t End, size_t *Pos, size_t Unit) {
  // Works on a copy, so *Pos stays where it was when the text is unterminated.
  size_t P = *Pos;
  for (;;) {
    if (P + Unit > End) return false;
    // The second byte is read only for two-byte characters, which the bound check above has
    // already covered.
    bool Zero = Data[P] == 0 && (Unit == 1 || Data[P + 1] == 0);
    P += Unit;
    if (Zero) break;
  }
  *Pos = P;
  return true;
}

// Marks Count ids from *Id as defined (or not); false past 0xFFFF.
bool Define(std::vector<bool> *Defined, uint32_t *Id, uint32_t Count, bool Present) {
  // *Id is the next free id, so reaching 0x10000 is still fine: Id 1 with Count 0xFFFF defines 1
  // to 0xFFFF.
  if (*Id + Count > 0x10000) return false;
  if (Defined != nullptr && Present) {
    // The vector grows only when ids are present, so skipped ids at the tail leave it short.
    // Readers must check its size before indexing, as Holds does.
    if (Defined->size() < *Id + Count) Defined->resize(*Id + Count, false);
    for (uint32_t I = 0; I < Count; I++) (*Defined)[*Id + I] = true;
  }
  *Id += Count;
  return true;
}

// Gap in bytes between a forms package and a string group, 0 when they overlap. Forms at 0x100 to
// 0x200 and strings at 0x240 to 0x300 give 0x40. A different blob starts at 2^62, so a group in
// the same blob wins over one elsewhere, and among other blobs the closer number wins.
uint64_t Distance(const BareForms &F, const StringGroup &G) {
  if (F.Blob != G.Blob) return (1ull << 62) + (uint64_t)std::abs(F.Blob - G.Blob);
  if (G.Begin >= F.End) return G.Begin - F.End;
  if (F.Begin >= G.End) return F.Begin - G.End;
  return 0;
}

// A single pack has to define all the ids; ids spread over two languages of the group do not
// count. With no ids, any group that has a pack qualifies.
bool Holds(const StringGroup &G, const std::vector<UINT16> &Ids) {
  for (const StringPack &P : G.Packs) {
    bool All = true;
    for (UINT16 Id : Ids) {
      if (Id >= P.Defined.size() || !P.Defined[Id]) {
        All = false;
        break;
      }
    }
    if (All) return true;
  }
  return false;
}

void Put32(std::vector<UINT8> &Out, uint32_t V) {
  for (int I = 0; I < 4; I++) Out.push_back((UINT8)(V >> (8 * I)));
}

// PackageListValid that also says what it cost: each package header walked
// counts as 16 bytes.
bool ListAt(const UINT8 *Data, size_t Size, size_t *Length, size_t *Cost) {
  // There is no minimum size check here: the caller must guarantee 24 readable bytes.
  // FindBarePackages does, since it has 4 bytes at Pos and steps back 20.
  uint32_t Total = Le32(Data + 16);
  if (Total < kListHeader + 4 || Total > Size) return false;
  for (size_t Pos = kListHeader; Pos + 4 <= Total;) {
    *Cost += 16;
    uint32_t Len = Le24(Data + Pos);
    if (Len < 4 || Len > Total - Pos) return false;
    Pos += Len;
    // Pos has already moved on, so this looks back at the type byte of the package just stepped
    // over.
    if (Data[Pos - Len + 3] == kPackageEnd) {
      if (Pos != Total) return false;
      *Length = Total;
      return true;
    }
  }
  return false;
}

// Tells the caller, on every way out of a check, how far it read (Pos as it
// is then), when the caller asked (To not null).
struct ReportExamined {
  // Pos is held by reference and read in the destructor, so it must be declared before this object
  // in the checking function.
  size_t *To;
  const size_t &Pos;
  ~ReportExamined() {
    if (To != nullptr) *To = Pos;
  }
};

}  // namespace

// Walks package by package until an END package, which must finish exactly at the declared total.
// The smallest valid list is 24 bytes, header plus END. Bytes after the total are ignored, and
// *Length is written only on success. Package contents are not checked.
bool PackageListValid(const UINT8 *Data, size_t Size, size_t *Length) {
  if (Size < kListHeader + 4) return false;
  uint32_t Total = Le32(Data + 16);
  if (Total < kListHeader + 4 || Total > Size) return false;
  size_t Pos = kListHeader;
  while (Pos + 4 <= Total) {
    uint32_t Len = Le24(Data + Pos);
    UINT8 Type = Data[Pos + 3];
    if (Len < 4 || Len > Total - Pos) return false;
    Pos += Len;
    if (Type == kPackageEnd) {
      if (Pos != Total) return false;
      *Length = Total;
      return true;
    }
  }
  return false;
}

// Counts by type byte alone, without validating contents.
ListContents PackageListContents(const UINT8 *Data, size_t Length) {
  ListContents C;
  for (size_t Pos = kListHeader; Pos + 4 <= Length;) {
    uint32_t Len = Le24(Data + Pos);
    // A length below 4 could leave Pos in place, so the walk stops rather than loop forever.
    if (Len < 4) break;
    if (Data[Pos + 3] == kPackageForms) C.Forms++;
    if (Data[Pos + 3] == kPackageStrings) C.Strings++;
    Pos += Len;
  }
  return C;
}

// Walks the opcodes and tracks scope depth: the package must open with a form set, and its scopes
// must all be closed exactly at the package's end. *Length is written only on success, but Ids and
// FormSetGuid may already hold partial results when false is returned.
bool FormsPackageValid(const UINT8 *Data, size_t Size, size_t *Length, std::vector<UINT16> *Ids,
                       EFI_GUID *FormSetGuid, size_t *Examined) {
  size_t Pos = 4;
  ReportExamined R{Examined, Pos};
  // The minimum is 29 bytes: package header, smallest form set, and a 2-byte END opcode.
  if (Size < 4 + kFormSetMin + 2 || Data[3] != kPackageForms) return false;
  size_t Len = Le24(Data);
  if (Len < 4 + kFormSetMin + 2 || Len > Size) return false;
  const UINT8 *First = Data + 4;
  size_t FirstLen = First[1] & 0x7F;
  // The second opcode byte holds the length in its low 7 bits and the scope flag in the top bit.
  // The low two flag bits count 16-byte class GUIDs after the fixed part, so a count of 1 needs 23
  // + 16 = 39 bytes.
  if (First[0] != kOpFormSet || (First[1] & 0x80) == 0 || FirstLen < kFormSetMin ||
      FirstLen < kFormSetMin + 16u * (First[22] & 3))
    return false;
  if (FormSetGuid != nullptr) *FormSetGuid = ReadGuid(First + 2);
  if (Ids != nullptr) Ids->clear();
  size_t Depth = 0;
  while (Pos < Len) {
    if (Len - Pos < 2) return false;
    UINT8 Op = Data[Pos];
    size_t OpLen = Data[Pos + 1] & 0x7F;
    bool Scope = (Data[Pos + 1] & 0x80) != 0;
    // A length under 2 would not even cover the opcode header, and 0 would stall the walk.
    if (OpLen < 2 || OpLen > Len - Pos) return false;
    // Outside every scope only a form set may start.
    if (Depth == 0 && (Op != kOpFormSet || !Scope || OpLen < kFormSetMin)) return false;
    if (Op == kOpEnd) {
      if (Depth == 0) return false;
      Depth--;
    }
    if (Scope) Depth++;
    if (Ids != nullptr) {
      for (const IdField &F : kIdFields) {
        if (F.OpCode == Op && F.Offset + 2u <= OpLen) {
          UINT16 Id = Le16(Data + Pos + F.Offset);
          // Id 0 means no string, so it must not be demanded of a string package.
          if (Id != 0) Ids->push_back(Id);
        }
      }
    }
    Pos += OpLen;
  }
  if (Depth != 0) return false;
  if (Ids != nullptr) {
    // Repeated ids are dropped so that Holds tests each one once.
    std::sort(Ids->begin(), Ids->end());
    Ids->erase(std::unique(Ids->begin(), Ids->end()), Ids->end());
  }
  *Length = Len;
  return true;
}

// Checks the header and language name, then walks the string blocks from InfoOffset, numbering
// strings as it goes, until an END block. *Length and Language are set only on success; Defined
// may be partly filled on failure.
bool StringsPackageValid(const UINT8 *Data, size_t Size, size_t *Length, std::string *Language,
                         std::vector<bool> *Defined, size_t *Examined) {
  size_t Pos = 0;
  ReportExamined R{Examined, Pos};
  if (Size < kStringHeaderFixed + 2 || Data[3] != kPackageStrings) return false;
  size_t Len = Le24(Data);
  // At least 49 bytes: the fixed header, one language character, its terminator, and an END block.
  if (Len < kStringHeaderFixed + 3 || Len > Size) return false;
  uint32_t HdrSize = Le32(Data + 4);
  uint32_t InfoOffset = Le32(Data + 8);
  if (HdrSize < kStringHeaderFixed + 2 || HdrSize > Len || InfoOffset < HdrSize || InfoOffset >= Len)
    return false;
  size_t LangEnd = kStringHeaderFixed;
  while (LangEnd < HdrSize && Data[LangEnd] != 0) {
    if (!LanguageChar(Data[LangEnd])) return false;
    LangEnd++;
  }
  // The name must be non-empty and terminated inside the header.
  if (LangEnd == kStringHeaderFixed || LangEnd >= HdrSize) return false;
  if (Defined != nullptr) Defined->clear();
  // String ids are implicit: the first string is 1, and each block moves the counter on.
  uint32_t Id = 1;
  Pos = InfoOffset;
  for (;;) {
    if (Pos >= Len) return false;
    UINT8 Type = Data[Pos];
    size_t P = Pos + 1;
    bool Ok = true;
    switch (Type) {
      case 0x00:  // END
        if (Language != nullptr) Language->assign((const char *)Data + kStringHeaderFixed, LangEnd - kStringHeaderFixed);
        *Length = Len;
        return true;
      case 0x10:  // STRING_SCSU
      case 0x11:  // STRING_SCSU_FONT
      case 0x14:  // STRING_UCS2
      case 0x15:  // STRING_UCS2_FONT
        // The odd-numbered types of these kinds carry a one-byte font id before the text.
        if (Type & 1) P++;
        Ok = SkipText(Data, Len, &P, Type >= 0x14 ? 2 : 1) && Define(Defined, &Id, 1, true);
        break;
      case 0x12:  // STRINGS_SCSU
      case 0x13:  // STRINGS_SCSU_FONT
      case 0x16:  // STRINGS_UCS2
      case 0x17: {  // STRINGS_UCS2_FONT
        if (Type & 1) P++;
        if (P + 2 > Len) return false;
        uint32_t Count = Le16(Data + P);
        P += 2;
        // Each text takes at least one byte and the loop stops at the first failure, so a huge
        // Count cannot run past the package.
        for (uint32_t I = 0; I < Count && Ok; I++) Ok = SkipText(Data, Len, &P, Type >= 0x16 ? 2 : 1);
        Ok = Ok && Define(Defined, &Id, Count, true);
        break;
      }
      case 0x20:  // DUPLICATE
        // The id being duplicated is stepped over without checking it; the new id counts as
        // defined.
        P += 2;
        Ok = P <= Len && Define(Defined, &Id, 1, true);
        break;
      case 0x21:  // SKIP2
        // Skipped ids advance the counter but stay undefined: at id 5, a skip of 3 makes the next
        // string 8.
        Ok = P + 2 <= Len && Define(Defined, &Id, Le16(Data + P), false);
        P += 2;
        break;
      case 0x22:  // SKIP1
        Ok = P + 1 <= Len && Define(Defined, &Id, Data[P], false);
        P += 1;
        break;
      case 0x30:  // EXT1
      case 0x31:  // EXT2
      case 0x32: {  // EXT4
        size_t Width = Type == 0x30 ? 1 : Type == 0x31 ? 2 : 4;
        if (P + 1 + Width > Len) return false;
        uint64_t BlockLen = Width == 1 ? Data[P + 1] : Width == 2 ? Le16(Data + P + 1) : Le32(Data + P + 1);
        // The block's length counts from its type byte and must cover type, subtype and the length
        // field itself, so EXT2 needs at least 4. Ids are unaffected.
        if (BlockLen < 2 + Width || BlockLen > Len - Pos) return false;
        P = Pos + BlockLen;
        break;
      }
      default:
        return false;
    }
    if (!Ok || P > Len) return false;
    Pos = P;
  }
}

// Tries each byte offset outside Skip as a package start and jumps over what it accepts. Skip must
// be sorted, because NextSkip only moves forward. Returns false once *Work cannot cover a check;
// what was found until then stays in the output vectors.
bool FindBarePackages(const UINT8 *Data, size_t Size, int Blob,
                      const std::vector<std::pair<size_t, size_t>> &Skip, std::vector<BareForms> &Forms,
                      std::vector<StringGroup> &Groups, uint64_t *Work,
                      std::vector<std::pair<size_t, size_t>> *Lists) {
  size_t NextSkip = 0;
  StringGroup *Open = nullptr;  // the group a string package right after the last one joins
  size_t OpenEnd = 0;
  for (size_t Pos = 0; Pos + 4 <= Size;) {
    while (NextSkip < Skip.size() && Skip[NextSkip].second <= Pos) NextSkip++;
    if (NextSkip < Skip.size() && Skip[NextSkip].first <= Pos) {
      Pos = Skip[NextSkip].second;
      continue;
    }
    UINT8 Type = Data[Pos + 3];
    size_t Len = 0;
    if (Type == kPackageForms || Type == kPackageStrings) {
      size_t Claimed = Le24(Data + Pos);
      // More than 4 bytes guarantees that Data[Pos + 4], read below, exists.
      if (Claimed <= Size - Pos && Claimed > 4) {
        // Checks walk at most the package's bytes.
        BareForms F;
        size_t Examined = 0;
        StringPack S;
        size_t ListLength = 0;
        // A package may be the first of a complete list, whose header would start 20 bytes
        // earlier. Such a list is reported whole instead of as bare packages: with the package at
        // 0x114 and a list of 0x200 bytes from 0x100, Len is 0x1EC and the scan resumes at 0x300.
        if (Lists != nullptr && Pos >= kListHeader &&
            ListAt(Data + Pos - kListHeader, Size - (Pos - kListHeader), &ListLength, &Examined)) {
          Lists->push_back({Pos - kListHeader, Pos - kListHeader + ListLength});
          Len = ListLength - kListHeader;
          Open = nullptr;
        } else if (Type == kPackageForms && Data[Pos + 4] == kOpFormSet &&
            FormsPackageValid(Data + Pos, Size - Pos, &Len, &F.Ids, &F.FormSetGuid, &Examined)) {
          F.Bytes.assign(Data + Pos, Data + Pos + Len);
          F.Blob = Blob;
          F.Begin = Pos;
          F.End = Pos + Len;
          Forms.push_back(std::move(F));
          Open = nullptr;
        } else if (Type == kPackageStrings &&
                   StringsPackageValid(Data + Pos, Size - Pos, &Len, &S.Language, &S.Defined, &Examined)) {
          S.Bytes.assign(Data + Pos, Data + Pos + Len);
          // A gap of up to 7 bytes still joins the open group. A language the group already has
          // starts a new group, so no group built here holds one language twice.
          bool Joins = Open != nullptr && Pos >= OpenEnd && Pos - OpenEnd < 8;
          for (size_t I = 0; Joins && I < Open->Packs.size(); I++) {
            if (Open->Packs[I].Language == S.Language) Joins = false;
          }
          if (!Joins) {
            Groups.push_back(StringGroup{});
            // push_back may move the groups, so Open must be taken again after each one.
            Open = &Groups.back();
            Open->Blob = Blob;
            Open->Begin = Pos;
          }
          Open->Packs.push_back(std::move(S));
          Open->End = Pos + Len;
          OpenEnd = Pos + Len;
        } else {
          Len = 0;
        }
        // Each check is charged for the bytes it walked.
        if (*Work < Examined) return false;
        *Work -= Examined;
      }
    }
    // Nothing accepted means moving a single byte, so packages need no alignment to be found.
    Pos += Len != 0 ? Len : 1;
  }
  return true;
}

// Turns the string packages of a complete list into one group spanning the list, so it can be
// offered to PairBarePackages. String packages that fail validation are left out, which may leave
// the group empty; pairing ignores empty groups.
StringGroup GroupOfList(const UINT8 *Data, size_t Length, int Blob) {
  StringGroup G;
  G.Blob = Blob;
  G.Begin = 0;
  G.End = Length;
  for (size_t Pos = kListHeader; Pos + 4 <= Length;) {
    size_t Len = Le24(Data + Pos);
    if (Len < 4 || Len > Length - Pos) break;
    StringPack S;
    size_t Got = 0;
    if (Data[Pos + 3] == kPackageStrings && StringsPackageValid(Data + Pos, Len, &Got, &S.Language, &S.Defined, nullptr)) {
      S.Bytes.assign(Data + Pos, Data + Pos + Len);
      G.Packs.push_back(std::move(S));
    }
    Pos += Len;
  }
  return G;
}

// Builds one list per forms package, using the nearest group that holds all its ids, or else the
// nearest group with a warning. Several forms may share a group. Each result's Forms points into
// the Forms argument, so that vector must outlive the result and not be resized.
std::vector<PairedList> PairBarePackages(const std::vector<BareForms> &Forms,
                                         const std::vector<StringGroup> &Groups, const EFI_GUID &ListGuid) {
  std::vector<PairedList> Out;
  for (const BareForms &F : Forms) {
    const StringGroup *Best = nullptr;
    const StringGroup *Nearest = nullptr;
    for (const StringGroup &G : Groups) {
      if (G.Packs.empty()) continue;
      // The strict comparison gives a tie to the earlier group.
      if (Nearest == nullptr || Distance(F, G) < Distance(F, *Nearest)) Nearest = &G;
      if (Holds(G, F.Ids) && (Best == nullptr || Distance(F, G) < Distance(F, *Best))) Best = &G;
    }
    PairedList L;
    L.Forms = &F;
    if (Best == nullptr) {
      Best = Nearest;
      L.Warning = Nearest == nullptr ? "no string package found for the form set"
                                     : "no string package holds every string id of the form set; "
                                       "paired with the nearest";
    }
    // Without a list GUID the form set's own GUID names the list.
    EFI_GUID Guid = IsZeroGuid(ListGuid) ? F.FormSetGuid : ListGuid;
    L.Bytes.resize(16);
    std::memcpy(L.Bytes.data(), &Guid, 16);
    // Holds the place of the total length, which is known only once the packages are appended.
    Put32(L.Bytes, 0);
    L.Bytes.insert(L.Bytes.end(), F.Bytes.begin(), F.Bytes.end());
    if (Best != nullptr) {
      for (const StringPack &S : Best->Packs) L.Bytes.insert(L.Bytes.end(), S.Bytes.begin(), S.Bytes.end());
    }
    // The END package is only a header, length 4 and type 0xDF, stored as 04 00 00 DF.
    Put32(L.Bytes, 4u | (uint32_t)kPackageEnd << 24);
    uint32_t Total = (uint32_t)L.Bytes.size();
    // Fills in the total, END included: 100 bytes of forms and 60 of strings give 20 + 100 + 60 +
    // 4 = 184, stored as B8 00 00 00.
    for (int I = 0; I < 4; I++) L.Bytes[16 + I] = (UINT8)(Total >> (8 * I));
    Out.push_back(std::move(L));
  }
  return Out;
}

}  // namespace fwimage
