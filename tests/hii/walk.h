// Readers of the test: they walk what the builders emit, independently of
// the builders, and read fields through the wire records of platform/.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hii/hii.h"

namespace walk {

// One opcode as found in a stream.
struct Op {
  uint8_t OpCode;
  uint8_t Length;
  bool Scope;
  size_t Offset;
  int Depth;  // open scopes around it
  std::vector<uint8_t> Bytes;
};

// Splits a stream into opcodes; Error is set (and the walk stops) on a zero
// length or an opcode that runs past the end.
struct Ifr {
  std::vector<Op> Ops;
  std::string Error;
  int FinalDepth = 0;
};

inline Ifr WalkIfr(const hii::Bytes &Data) {
  Ifr Out;
  size_t Offset = 0;
  int Depth = 0;
  while (Offset < Data.size()) {
    if (Data.size() - Offset < 2) {
      Out.Error = "truncated header at " + std::to_string(Offset);
      break;
    }
    Op O;
    O.OpCode = Data[Offset];
    O.Length = Data[Offset + 1] & 0x7F;
    O.Scope = (Data[Offset + 1] & 0x80) != 0;
    O.Offset = Offset;
    if (O.Length < 2 || Offset + O.Length > Data.size()) {
      Out.Error = "bad length at " + std::to_string(Offset);
      break;
    }
    if (O.OpCode == EFI_IFR_END_OP) Depth--;
    O.Depth = Depth;
    if (O.Scope) Depth++;
    O.Bytes.assign(Data.begin() + Offset, Data.begin() + Offset + O.Length);
    Out.Ops.push_back(O);
    Offset += O.Length;
  }
  Out.FinalDepth = Depth;
  return Out;
}

// The opcode read into its wire record; bytes past its length read as zero.
template <class T>
T As(const Op &O) {
  T Value;
  std::memset(&Value, 0, sizeof(T));
  std::memcpy(&Value, O.Bytes.data(), O.Bytes.size() < sizeof(T) ? O.Bytes.size() : sizeof(T));
  return Value;
}

inline bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(A)) == 0; }

inline uint16_t Le16(const std::vector<uint8_t> &B, size_t At) {
  return (uint16_t)(B.at(At) | (B.at(At + 1) << 8));
}
inline uint32_t Le32(const std::vector<uint8_t> &B, size_t At) {
  return (uint32_t)Le16(B, At) | ((uint32_t)Le16(B, At + 2) << 16);
}

// A string package read back: its language and the text of every id.
struct StringPackage {
  std::string Error;
  uint32_t Length = 0;
  uint8_t Type = 0;
  std::string Language;
  std::map<uint16_t, std::u16string> Texts;
  uint16_t NextId = 1;
  bool SawEnd = false;
  size_t EndOffset = 0;  // offset just past SIBT_END
};

inline StringPackage ReadStringPackage(const std::vector<uint8_t> &P) {
  StringPackage Out;
  if (P.size() < EFI_HII_STRING_PACKAGE_FIXED_SIZE + 1) {
    Out.Error = "short package";
    return Out;
  }
  Out.Length = (uint32_t)P[0] | ((uint32_t)P[1] << 8) | ((uint32_t)P[2] << 16);
  Out.Type = P[3];
  uint32_t HdrSize = Le32(P, 4);
  uint32_t InfoOffset = Le32(P, 8);
  for (size_t i = EFI_HII_STRING_PACKAGE_FIXED_SIZE; i < HdrSize && P.at(i) != 0; i++) {
    Out.Language.push_back((char)P[i]);
  }
  if (HdrSize != EFI_HII_STRING_PACKAGE_FIXED_SIZE + Out.Language.size() + 1) {
    Out.Error = "HdrSize does not end at the language terminator";
    return Out;
  }
  auto ReadText = [&](size_t &At) {
    std::u16string Text;
    for (;;) {
      uint16_t C = Le16(P, At);
      At += 2;
      if (C == 0) break;
      Text.push_back((char16_t)C);
    }
    return Text;
  };
  size_t At = InfoOffset;
  while (At < P.size()) {
    uint8_t Type = P[At++];
    switch (Type) {
      case EFI_HII_SIBT_END:
        Out.SawEnd = true;
        Out.EndOffset = At;
        return Out;
      case EFI_HII_SIBT_STRING_UCS2:
        Out.Texts[Out.NextId++] = ReadText(At);
        break;
      case EFI_HII_SIBT_STRINGS_UCS2: {
        uint16_t Count = Le16(P, At);
        At += 2;
        for (uint16_t i = 0; i < Count; i++) Out.Texts[Out.NextId++] = ReadText(At);
        break;
      }
      case EFI_HII_SIBT_SKIP1:
        Out.NextId = (uint16_t)(Out.NextId + P.at(At));
        At += 1;
        break;
      case EFI_HII_SIBT_SKIP2:
        Out.NextId = (uint16_t)(Out.NextId + Le16(P, At));
        At += 2;
        break;
      case EFI_HII_SIBT_DUPLICATE: {
        uint16_t Of = Le16(P, At);
        At += 2;
        Out.Texts[Out.NextId++] = Out.Texts.count(Of) ? Out.Texts[Of] : u"<missing>";
        break;
      }
      default:
        Out.Error = "unexpected block type " + std::to_string(Type);
        return Out;
    }
  }
  Out.Error = "no SIBT_END";
  return Out;
}

// A package list read back: each package's type and bytes.
struct Package {
  uint8_t Type;
  uint32_t Length;
  std::vector<uint8_t> Bytes;  // the whole package, header included
};

struct PackageList {
  std::string Error;
  EFI_GUID Guid{};
  uint32_t Length = 0;
  std::vector<Package> Packages;
};

inline PackageList ReadPackageList(const std::vector<uint8_t> &L) {
  PackageList Out;
  if (L.size() < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    Out.Error = "short list";
    return Out;
  }
  std::memcpy(&Out.Guid, L.data(), sizeof(EFI_GUID));
  Out.Length = Le32(L, 16);
  if (Out.Length != L.size()) {
    Out.Error = "header length " + std::to_string(Out.Length) + " but " + std::to_string(L.size()) + " bytes";
    return Out;
  }
  size_t At = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  while (At < L.size()) {
    if (L.size() - At < 4) {
      Out.Error = "truncated package header";
      return Out;
    }
    Package P;
    P.Length = (uint32_t)L[At] | ((uint32_t)L[At + 1] << 8) | ((uint32_t)L[At + 2] << 16);
    P.Type = L[At + 3];
    if (P.Length < 4 || At + P.Length > L.size()) {
      Out.Error = "bad package length at " + std::to_string(At);
      return Out;
    }
    P.Bytes.assign(L.begin() + At, L.begin() + At + P.Length);
    Out.Packages.push_back(P);
    At += P.Length;
  }
  return Out;
}

}  // namespace walk
