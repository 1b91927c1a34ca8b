// Firmware-file builders; see firmware_builder.h.
#include "hii/firmware_builder.h"

#include <lzma.h>

#include <cstring>
#include <stdexcept>

namespace hii {

const EFI_GUID kFfs2FileSystem = {0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};
const EFI_GUID kFfs3FileSystem = {0x5473C07A, 0x3DCB, 0x4DCA, {0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A}};
const EFI_GUID kLzmaSectionGuid = {0xEE4E5898, 0x3914, 0x4259, {0x9D, 0x6E, 0xDC, 0x7B, 0xD7, 0x94, 0x03, 0xCF}};
const EFI_GUID kLzmaF86SectionGuid = {0xD42AE6BD, 0x1352, 0x4BFB, {0x90, 0x9A, 0xCA, 0x72, 0xA6, 0xEA, 0xE8, 0x89}};
const EFI_GUID kTianoSectionGuid = {0xA31280AD, 0x481E, 0x41B6, {0x95, 0xE8, 0x12, 0x7F, 0x4C, 0x98, 0x47, 0x79}};
const EFI_GUID kCrc32SectionGuid = {0xFC1BCDB0, 0x7D31, 0x49AA, {0x93, 0x6A, 0xA4, 0x60, 0x0D, 0x9D, 0xD0, 0x83}};

namespace {

void Put24(Bytes &Out, uint32_t Value) {
  Put8(Out, (uint8_t)Value);
  Put8(Out, (uint8_t)(Value >> 8));
  Put8(Out, (uint8_t)(Value >> 16));
}

void Set16(Bytes &Out, size_t At, uint16_t Value) {
  Out[At] = (uint8_t)Value;
  Out[At + 1] = (uint8_t)(Value >> 8);
}

void Set32(Bytes &Out, size_t At, uint32_t Value) {
  for (int I = 0; I < 4; I++) Out[At + I] = (uint8_t)(Value >> (8 * I));
}

void PadTo(Bytes &Out, size_t Alignment, uint8_t Fill) {
  while (Out.size() % Alignment != 0) Out.push_back(Fill);
}

void PutUcs2z(Bytes &Out, const std::u16string &Text) {
  for (char16_t C : Text) Put16(Out, (uint16_t)C);
  Put16(Out, 0);
}

}  // namespace

// The encoder writes just the raw stream; the 13-byte header in front of it (properties,
// dictionary size, unpacked size) is put together here from the same options, so the two have to
// agree. The header says nothing about the x86 filter, so the caller must record it, as
// LzmaSection does by its choice of GUID.
Bytes LzmaCompress(const Bytes &Data, bool X86) {
  lzma_options_lzma Options;
  if (lzma_lzma_preset(&Options, 6)) throw std::runtime_error("lzma preset");
  Options.dict_size = 1u << 20;
  lzma_filter Filters[3];
  int N = 0;
  if (X86) Filters[N++] = {LZMA_FILTER_X86, nullptr};
  Filters[N++] = {LZMA_FILTER_LZMA1, &Options};
  Filters[N] = {LZMA_VLI_UNKNOWN, nullptr};
  // Leaves room for data that doesn't compress: 1000 bytes get 5596, and empty input still gets
  // 4096. Should the stream outgrow this, the encoder fails and the function throws.
  Bytes Stream(Data.size() + Data.size() / 2 + 4096);
  size_t Used = 0;
  if (lzma_raw_buffer_encode(Filters, nullptr, Data.data(), Data.size(), Stream.data(), &Used, Stream.size()) !=
      LZMA_OK)
    throw std::runtime_error("lzma encode");
  Stream.resize(Used);
  Bytes Out;
  // With lc 3, lp 0 and pb 2, for example, this gives (2 * 5 + 0) * 9 + 3 = 93.
  Put8(Out, (uint8_t)((Options.pb * 5 + Options.lp) * 9 + Options.lc));
  Put32(Out, Options.dict_size);
  Put64(Out, Data.size());
  PutBytes(Out, Stream);
  return Out;
}

Bytes Section(uint8_t Type, const Bytes &Body) {
  Bytes Out;
  // The size counts the header. 0xFFFFFF itself is reserved to say that a 32-bit size follows, so
  // the largest body with the short header is 0xFFFFFA bytes.
  if (Body.size() + 4 >= 0xFFFFFF) {
    Put24(Out, 0xFFFFFF);
    Put8(Out, Type);
    Put32(Out, (uint32_t)(Body.size() + 8));
  } else {
    Put24(Out, (uint32_t)(Body.size() + 4));
    Put8(Out, Type);
  }
  PutBytes(Out, Body);
  return Out;
}

Bytes Sections(const std::vector<Bytes> &List) {
  Bytes Out;
  for (const Bytes &One : List) {
    // Pads before a section and not after the last one: sections of 5 and 8 bytes give 16 in all,
    // with the second at offset 8.
    PadTo(Out, 4, 0);
    PutBytes(Out, One);
  }
  return Out;
}

Bytes Pe32Section(const Bytes &Image) { return Section(kSectionPe32, Image); }
Bytes TeSection(const Bytes &Image) { return Section(kSectionTe, Image); }
Bytes RawSection(const Bytes &Data) { return Section(kSectionRaw, Data); }
Bytes VolumeImageSection(const Bytes &Volume) { return Section(kSectionVolumeImage, Volume); }

Bytes UserInterfaceSection(const std::u16string &Name) {
  Bytes Body;
  PutUcs2z(Body, Name);
  return Section(kSectionUserInterface, Body);
}

Bytes VersionSection(uint16_t Build, const std::u16string &Text) {
  Bytes Body;
  Put16(Body, Build);
  PutUcs2z(Body, Text);
  return Section(kSectionVersion, Body);
}

Bytes FreeformSection(const EFI_GUID &SubType, const Bytes &Data) {
  Bytes Body;
  PutGuid(Body, SubType);
  PutBytes(Body, Data);
  return Section(kSectionFreeform, Body);
}

Bytes CompressionSection(uint8_t Method, const Bytes &Inner) {
  Bytes Body;
  // The unpacked size, so that a reader knows how much to expect before it decompresses.
  Put32(Body, (uint32_t)Inner.size());
  Put8(Body, Method);
  PutBytes(Body, Method == 0 ? Inner : Method == 1 ? UefiCompress(Inner) : LzmaCompress(Inner));
  return Section(kSectionCompression, Body);
}

Bytes GuidDefinedSection(const EFI_GUID &Guid, uint16_t Attributes, const Bytes &Data, const Bytes &Extra) {
  // Has to agree with Section's own test: the body is 20 bytes of fields plus Extra and Data, and
  // the short header adds 4. The data offset written below counts from the section's start, so the
  // longer header moves it from 24 to 28. Four bytes of Extra make it 28 or 32.
  bool Large = Data.size() + Extra.size() + 24 >= 0xFFFFFF;
  Bytes Body;
  PutGuid(Body, Guid);
  Put16(Body, (uint16_t)((Large ? 28 : 24) + Extra.size()));
  Put16(Body, Attributes);
  PutBytes(Body, Extra);
  PutBytes(Body, Data);
  return Section(kSectionGuidDefined, Body);
}

Bytes LzmaSection(const Bytes &Inner, bool X86) {
  return GuidDefinedSection(X86 ? kLzmaF86SectionGuid : kLzmaSectionGuid, 0x01, LzmaCompress(Inner, X86));
}

Bytes FfsFile(const EFI_GUID &Name, uint8_t Type, const Bytes &Body, const FfsOptions &Options) {
  // The 24-bit size may be 0xFFFFFF here, unlike in Section, because a flag and not a size value
  // marks the long header.
  bool Large = Options.Large || Body.size() + 24 > 0xFFFFFF;
  size_t Header = Large ? 32 : 24;
  Bytes Out;
  PutGuid(Out, Name);
  Put16(Out, 0);  // checksums, set below
  Put8(Out, Type);
  Put8(Out, (uint8_t)((Large ? 0x01 : 0) | (Options.DataChecksum ? 0x40 : 0)));
  Put24(Out, Large ? 0 : (uint32_t)(Body.size() + Header));
  Put8(Out, 0);
  if (Large) Put64(Out, Body.size() + Header);
  uint8_t Sum = 0;
  // Sums the header while the data checksum and the state byte are still zero; both are filled in
  // afterwards, so that neither counts. A sum of 0x34 stores 0xCC, which brings the total to zero
  // modulo 256.
  for (uint8_t Byte : Out) Sum = (uint8_t)(Sum + Byte);
  Out[16] = (uint8_t)(0x100 - Sum);
  if (Options.DataChecksum) {
    uint8_t DataSum = 0;
    for (uint8_t Byte : Body) DataSum = (uint8_t)(DataSum + Byte);
    Out[17] = (uint8_t)(0x100 - DataSum);
  } else {
    Out[17] = 0xAA;
  }
  // With erase polarity set, the state bits are written inverted, so 0x07 is stored as 0xF8.
  Out[23] = Options.ErasePolarity ? (uint8_t)~Options.State : Options.State;
  PutBytes(Out, Body);
  return Out;
}

Bytes FirmwareVolumeOf(const Bytes &Body, const VolumeOptions &Options) {
  uint8_t Erased = Options.ErasePolarity ? 0xFF : 0x00;
  Bytes Out(16, 0);
  PutGuid(Out, Options.FileSystem);
  Put64(Out, 0);  // length, set below
  Put32(Out, 0x4856465F);
  Put32(Out, (0x0004FEFFu & ~0x800u) | (Options.ErasePolarity ? 0x800u : 0));
  // 56 bytes of fixed fields plus two block map entries of 8, the second all zero to end the map.
  Put16(Out, 72);
  Put16(Out, 0);  // checksum
  Put16(Out, Options.ExtendedHeader ? 72 : 0);
  Put8(Out, 0);
  Put8(Out, 2);
  Put32(Out, 0);  // block map, set below
  Put32(Out, 0x1000);
  Put32(Out, 0);
  Put32(Out, 0);
  // Starts at offset 72, right behind the header. Its 20 bytes end at 92 and are padded to 96,
  // which keeps the files 8-byte aligned.
  if (Options.ExtendedHeader) {
    PutGuid(Out, Options.Name);
    Put32(Out, 20);
    PadTo(Out, 8, Erased);
  }
  PutBytes(Out, Body);
  // A size of 0 means as small as whole 4 KiB blocks allow: 5000 bytes become 8192. A given size
  // is taken as it is.
  uint64_t Size = Options.Size != 0 ? Options.Size : (Out.size() + 0xFFF) & ~0xFFFull;
  if (Size < Out.size()) throw std::length_error("volume too small for its files");
  Out.resize(Size, Erased);
  for (int I = 0; I < 8; I++) Out[32 + I] = (uint8_t)(Size >> (8 * I));
  Set32(Out, 56, (uint32_t)((Size + 0xFFF) / 0x1000));
  // Has to follow the length and block count set just above, since it covers them. The checksum
  // field is still zero here, and the value stored makes the 36 words of the header add up to zero
  // in 16 bits.
  uint16_t Sum = 0;
  for (size_t I = 0; I < 72; I += 2) Sum = (uint16_t)(Sum + (Out[I] | Out[I + 1] << 8));
  Set16(Out, 50, (uint16_t)(0x10000 - Sum));
  return Out;
}

Bytes FirmwareVolume(const std::vector<Bytes> &Files, const VolumeOptions &Options) {
  uint8_t Erased = Options.ErasePolarity ? 0xFF : 0x00;
  // Files sit 8-byte aligned from the volume's start, and the header part
  // is a multiple of 8, so aligning the body is enough.
  Bytes Body;
  for (const Bytes &File : Files) {
    PadTo(Body, 8, Erased);
    PutBytes(Body, File);
  }
  return FirmwareVolumeOf(Body, Options);
}

// Builds a three-section image in which file offsets and image addresses are the same, as both
// alignments are 0x20 and a section gets one offset for both uses. The offsets are worked out
// first, because the headers and the resource tree refer to places that are written later.
Bytes Pe32Image(const PeOptions &Options) {
  constexpr uint32_t kAlign = 0x20;
  const bool Plus = Options.Pe32Plus;
  const uint16_t OptionalSize = Plus ? 240 : 224;
  const uint32_t Sections = 3;
  const uint32_t HeadersEnd = 0x40 + 24 + OptionalSize + Sections * 40;
  const uint32_t Headers = (HeadersEnd + kAlign - 1) & ~(kAlign - 1);

  Bytes Text = {0x31, 0xC0, 0xC3};  // xor eax, eax; ret
  Bytes Data = Options.Data.empty() ? Bytes{0} : Options.Data;
  uint32_t TextAt = Headers;
  uint32_t DataAt = (TextAt + (uint32_t)Text.size() + kAlign - 1) & ~(kAlign - 1);
  uint32_t RsrcAt = (DataAt + (uint32_t)Data.size() + kAlign - 1) & ~(kAlign - 1);

  // Resource tree: "HII" / "EFI" / "BIN" -> the package list.
  Bytes Rsrc;
  if (!Options.HiiResource.empty()) {
    auto Directory = [&](uint32_t NameAt, uint32_t Target) {
      Put32(Rsrc, 0);
      Put32(Rsrc, 0);
      Put16(Rsrc, 0);
      Put16(Rsrc, 0);
      Put16(Rsrc, 1);  // one named entry
      Put16(Rsrc, 0);
      // The high bit says that the name is a string offset and not a number; in Target the same
      // bit means another directory rather than a data entry.
      Put32(Rsrc, 0x80000000u | NameAt);
      Put32(Rsrc, Target);
    };
    // Layout: three directories of 24 bytes, a data entry, three names.
    const uint32_t Entry = 72, Names = 88, Package = 112;
    // Offsets in the tree count from the start of the resources: 3 * 24 = 72 for the data entry,
    // 72 + 16 = 88 for the names, and 88 + 3 * 8 = 112 for the package list.
    Directory(Names + 0, 0x80000000u | 24);
    Directory(Names + 8, 0x80000000u | 48);
    Directory(Names + 16, Entry);
    Put32(Rsrc, RsrcAt + Package);
    Put32(Rsrc, (uint32_t)Options.HiiResource.size());
    Put32(Rsrc, 0);
    Put32(Rsrc, 0);
    for (const char16_t *Name : {u"HII", u"EFI", u"BIN"}) {
      Put16(Rsrc, 3);
      for (int I = 0; I < 3; I++) Put16(Rsrc, (uint16_t)Name[I]);
    }
    PutBytes(Rsrc, Options.HiiResource);
  } else {
    Rsrc.assign(16, 0);
  }
  uint32_t End = (RsrcAt + (uint32_t)Rsrc.size() + kAlign - 1) & ~(kAlign - 1);

  Bytes Out(0x40, 0);
  Out[0] = 'M';
  Out[1] = 'Z';
  Set32(Out, 0x3C, 0x40);
  Put32(Out, 0x00004550);
  Put16(Out, Plus ? 0x8664 : 0x014C);
  Put16(Out, (uint16_t)Sections);
  Put32(Out, 0);
  Put32(Out, 0);
  Put32(Out, 0);
  Put16(Out, OptionalSize);
  Put16(Out, 0x2022);
  size_t Optional = Out.size();
  Out.resize(Optional + OptionalSize, 0);
  Set16(Out, Optional, Plus ? 0x20B : 0x10B);
  Set32(Out, Optional + 4, (uint32_t)Text.size());   // SizeOfCode
  Set32(Out, Optional + 16, TextAt);                  // AddressOfEntryPoint
  Set32(Out, Optional + 20, TextAt);                  // BaseOfCode
  Set32(Out, Optional + 32, kAlign);                  // SectionAlignment
  Set32(Out, Optional + 36, kAlign);                  // FileAlignment
  Set32(Out, Optional + 56, End);                     // SizeOfImage
  Set32(Out, Optional + 60, Headers);                 // SizeOfHeaders
  Set16(Out, Optional + 68, 0x0B);                    // EFI boot service driver
  // The count of data directories sits 16 bytes further on in PE32+. The table follows it, and
  // entry 2 is the resource one.
  size_t Count = Optional + (Plus ? 108 : 92);
  Set32(Out, Count, 16);
  if (!Options.HiiResource.empty()) {
    Set32(Out, Count + 4 + 2 * 8, RsrcAt);
    Set32(Out, Count + 4 + 2 * 8 + 4, (uint32_t)Rsrc.size());
  }
  auto SectionHeader = [&](const char *Name, uint32_t At, uint32_t Size, uint32_t Characteristics) {
    Bytes H(8, 0);
    std::memcpy(H.data(), Name, std::strlen(Name));
    PutBytes(Out, H);
    Put32(Out, Size);
    Put32(Out, At);
    Put32(Out, (Size + kAlign - 1) & ~(kAlign - 1));
    Put32(Out, At);
    Put32(Out, 0);
    Put32(Out, 0);
    Put16(Out, 0);
    Put16(Out, 0);
    Put32(Out, Characteristics);
  };
  SectionHeader(".text", TextAt, (uint32_t)Text.size(), 0x60000020);
  SectionHeader(".data", DataAt, (uint32_t)Data.size(), 0xC0000040);
  SectionHeader(".rsrc", RsrcAt, (uint32_t)Rsrc.size(), 0x40000040);
  Out.resize(End, 0);
  std::memcpy(Out.data() + TextAt, Text.data(), Text.size());
  std::memcpy(Out.data() + DataAt, Data.data(), Data.size());
  std::memcpy(Out.data() + RsrcAt, Rsrc.data(), Rsrc.size());
  return Out;
}

Bytes TeImage(const Bytes &Data) {
  Bytes Out;
  Put8(Out, 'V');
  Put8(Out, 'Z');
  Put16(Out, 0x8664);
  Put8(Out, 1);       // one section
  Put8(Out, 0x0B);
  Put16(Out, 0);      // stripped size
  Put32(Out, 0);      // entry point
  Put32(Out, 0x40 + 40);
  Put64(Out, 0);
  for (int I = 0; I < 4; I++) Put32(Out, 0);
  Bytes Name(8, 0);
  std::memcpy(Name.data(), ".data", 5);
  PutBytes(Out, Name);
  // 48 bytes are written by now and 32 of the section header remain, so the data starts at 80.
  uint32_t At = (uint32_t)Out.size() + 32;
  Put32(Out, (uint32_t)Data.size());
  Put32(Out, At);
  Put32(Out, (uint32_t)Data.size());
  Put32(Out, At);
  for (int I = 0; I < 3; I++) Put32(Out, 0);
  Put32(Out, 0xC0000040);
  PutBytes(Out, Data);
  return Out;
}

Bytes FlashImage(const Bytes &Bios, uint32_t BiosBase, uint64_t Size) {
  // The descriptor takes the first 4 KiB and regions are given in 4 KiB blocks, so the BIOS can't
  // begin below 0x1000 or inside a block.
  if (BiosBase % 0x1000 != 0 || BiosBase < 0x1000) throw std::invalid_argument("BIOS base");
  uint64_t BiosSize = (Bios.size() + 0xFFF) & ~0xFFFull;
  uint64_t Total = Size != 0 ? Size : BiosBase + BiosSize;
  if (Total < BiosBase + BiosSize) throw std::length_error("flash image too small");
  Bytes Out(Total, 0xFF);
  Set32(Out, 0x10, 0x0FF0A55A);
  Set32(Out, 0x14, 0x00040003);  // component table at 0x30, regions at 0x40
  Set32(Out, 0x18, 0);           // no masters, no straps
  Set32(Out, 0x1C, 0);
  Set32(Out, 0x30, 0);           // one component
  Set32(Out, 0x40, 0x00000000);  // descriptor: the first 4 KiB
  uint32_t First = BiosBase >> 12, Last = (uint32_t)((BiosBase + BiosSize - 1) >> 12);
  // Both ends are block numbers and the last is included: 0x2000 bytes at 0x1000 give first 1 and
  // last 2, stored as 0x00020001.
  Set32(Out, 0x44, Last << 16 | First);
  for (size_t At = 0x48; At < 0x54; At += 4) Set32(Out, At, 0x00007FFF);  // unused regions
  std::memcpy(Out.data() + BiosBase, Bios.data(), Bios.size());
  return Out;
}

Bytes Capsule(const EFI_GUID &Guid, const Bytes &Payload, uint32_t Pad) {
  Bytes Out;
  PutGuid(Out, Guid);
  // The header size takes in the padding, so it is also where the payload starts: a Pad of 4 gives
  // 32.
  Put32(Out, 28 + Pad);
  Put32(Out, 0x00050000);
  Put32(Out, (uint32_t)(28 + Pad + Payload.size()));
  Out.resize(28 + Pad, 0);
  PutBytes(Out, Payload);
  return Out;
}

Bytes BarePackageArray(const std::vector<Bytes> &Packages) {
  Bytes Body;
  for (const Bytes &P : Packages) PutBytes(Body, P);
  Bytes Out;
  // The length counts its own four bytes: 100 bytes of packages give 104.
  Put32(Out, (uint32_t)(Body.size() + 4));
  PutBytes(Out, Body);
  return Out;
}

}  // namespace hii
