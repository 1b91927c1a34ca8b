// Firmware volumes, FFS files and sections.
#include <algorithm>

#include "image/decompress.h"
#include "image/internal.h"

namespace fwimage {

namespace {

// 16-bit sum of a header; zero when its checksum is right.
uint16_t Sum16(const UINT8 *Data, size_t Size) {
  // The words are added modulo 0x10000, so a header passes when its stored checksum cancels the
  // rest. An odd last byte is left out, which is why VolumeHeaderValid refuses odd header lengths
  // before it calls this.
  uint16_t Sum = 0;
  for (size_t I = 0; I + 1 < Size; I += 2) Sum = (uint16_t)(Sum + Le16(Data + I));
  return Sum;
}

uint8_t Sum8(const UINT8 *Data, size_t Size) {
  uint8_t Sum = 0;
  for (size_t I = 0; I < Size; I++) Sum = (uint8_t)(Sum + Data[I]);
  return Sum;
}

// To must be a power of two, as the mask relies on it: Align(0x4A, 8) is 0x51 with its low three
// bits cleared, 0x50. A value already aligned stays put.
uint64_t Align(uint64_t Value, uint64_t To) { return (Value + To - 1) & ~(To - 1); }

// Turns little-endian 16-bit text into UTF-8, stopping at the first null character or at the end
// of the bytes, so an unterminated name is still bounded. An odd last byte is ignored.
std::string Utf8Of(const UINT8 *Data, size_t Size) {
  std::string Out;
  for (size_t I = 0; I + 1 < Size; I += 2) {
    uint32_t C = Le16(Data + I);
    if (C == 0) break;
    if (C < 0x80) {
      Out += (char)C;
    } else if (C < 0x800) {
      // Two bytes hold 11 bits: 0x00E9 becomes 0xC3 0xA9, the upper five bits first.
      Out += (char)(0xC0 | C >> 6);
      Out += (char)(0x80 | (C & 0x3F));
    } else {
      // Three bytes hold 16 bits: 0x20AC becomes 0xE2 0x82 0xAC.
      Out += (char)(0xE0 | C >> 12);
      Out += (char)(0x80 | ((C >> 6) & 0x3F));
      Out += (char)(0x80 | (C & 0x3F));
    }
  }
  return Out;
}

// The effective state of a file: its highest state bit, after undoing an
// erase polarity of 1.
UINT8 FileState(UINT8 Raw, bool Polarity) {
  // State bits are set one after another as a file ages, so the highest one tells its present
  // stage. With polarity 1 a raw 0xF8 inverts to 0x07 and yields 0x04; a byte still fully erased
  // yields 0.
  UINT8 State = Polarity ? (UINT8)~Raw : Raw;
  for (UINT8 Bit = 0x80; Bit != 0; Bit >>= 1) {
    if (State & Bit) return Bit;
  }
  return 0;
}

// True if an FFS file header at Data (Size bytes left) has the right header
// checksum; FileSize gets the file's length (header included).
bool FileHeaderValid(const UINT8 *Data, size_t Size, uint64_t *FileSize, size_t *HeaderSize) {
  // The length is checked twice: once before the attribute byte at 19 can be read, and again once
  // that byte has told which of the two header sizes applies.
  if (Size < kFfsHeader) return false;
  bool Large = (Data[19] & kFfsAttribLargeFile) != 0;
  size_t Header = Large ? kFfsHeader2 : kFfsHeader;
  if (Size < Header) return false;
  // The header checksum is taken with the state and the file checksum as 0.
  uint8_t Sum = (uint8_t)(Sum8(Data, Header) - Data[17] - Data[23]);
  if (Sum != 0) return false;
  // A large file keeps its length as 64 bits after the ordinary header; other files use the 24
  // bits at offset 20. The length counts the header, so a smaller one is refused, and callers may
  // subtract the header size without wrapping.
  uint64_t Length = Large ? Le64(Data + 24) : Le24(Data + 20);
  if (Length < Header) return false;
  *FileSize = Length;
  *HeaderSize = Header;
  return true;
}

bool AllBytes(const UINT8 *Data, size_t Size, UINT8 Value) {
  for (size_t I = 0; I < Size; I++) {
    if (Data[I] != Value) return false;
  }
  return true;
}

}  // namespace

// Tests for a file outside the context of a volume. No volume header is at hand to tell the erase
// polarity, so the state byte is tried under both, and either reading may accept it. FileSize may
// already be written when this returns false because the file is longer than Size.
bool FfsFileAt(const UINT8 *Data, size_t Size, uint64_t *FileSize) {
  size_t Header = 0;
  if (!FileHeaderValid(Data, Size, FileSize, &Header) || *FileSize > Size) return false;
  for (bool Polarity : {true, false}) {
    UINT8 State = FileState(Data[23], Polarity);
    if (State == kFileDataValid || State == kFileMarkedForUpdate) return true;
  }
  return false;
}

// Length gets the declared volume length cut down to Size: a truncated volume still counts as
// valid, and a caller who wants to report the cut must compare the declared length itself, as
// FindVolumes does.
bool Walker::VolumeHeaderValid(const UINT8 *Data, size_t Size, uint64_t *Length) const {
  // The 8 bytes beyond the fixed part leave room for one block map entry. This test comes first
  // because the reads below depend on it.
  if (Size < kFvHeaderFixed + 8 || Le32(Data + kFvSignatureOffset) != kFvSignature) return false;
  uint64_t FvLength = Le64(Data + 32);
  uint16_t HeaderLength = Le16(Data + 48);
  if (HeaderLength < kFvHeaderFixed + 8 || (HeaderLength & 1) != 0 || HeaderLength > Size ||
      FvLength < HeaderLength)
    return false;
  if (Sum16(Data, HeaderLength) != 0) return false;
  *Length = std::min<uint64_t>(FvLength, Size);
  return true;
}

// Scans for volume signatures at any byte position, walks each volume whose header checks out and
// returns how many did. Damaged ones are warned about but not counted.
size_t Walker::FindVolumes(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset,
                           const char *Region) {
  size_t Found = 0;
  // Starting at the signature's own offset keeps the subtraction that finds the volume's start
  // from going below zero.
  size_t Pos = kFvSignatureOffset;
  while (Pos + 4 <= Size) {
    const UINT8 *Hit = static_cast<const UINT8 *>(memmem(Data + Pos, Size - Pos, "_FVH", 4));
    if (Hit == nullptr) break;
    size_t At = (size_t)(Hit - Data) - kFvSignatureOffset;
    uint64_t Length = 0;
    if (VolumeHeaderValid(Data + At, Size - At, &Length)) {
      Found++;
      std::string Where = Region != nullptr ? std::string(Region) + "/" : "";
      if (Le64(Data + At + 32) > Size - At)
        Warn(From, Offset + At, "the volume's length " + Hex(Le64(Data + At + 32)) + " runs past its container; " +
                                    "only the first " + Hex(Length) + " bytes are read");
      WalkVolume(Data + At, (size_t)Length, Inside(From, Offset + At, Where + "volume@" + Hex(Offset + At)), Offset + At);
      // The scan resumes where the signature of a directly following volume would be. Volumes
      // nested in this one are left to WalkVolume, so they are not found a second time here.
      Pos = At + (size_t)Length + kFvSignatureOffset;
    } else {
      // A signature whose header does not check out is named once, so a
      // damaged volume is not silently lost; stray "_FVH" bytes in code are
      // told apart by a zero vector and a plausible length.
      if (AllBytes(Data + At, std::min<size_t>(16, Size - At), 0) && Size - At >= kFvHeaderFixed &&
          Le16(Data + At + 48) >= kFvHeaderFixed)
        Warn(From, Offset + At, "a firmware volume header is damaged (length or checksum); the volume is skipped");
      // Only one byte is skipped, since the length in a bad header is no guide to where the next
      // volume starts.
      Pos = (size_t)(Hit - Data) + 1;
    }
  }
  return Found;
}

// Expects a header that VolumeHeaderValid has accepted, with Size being the length it returned:
// the header fields are read here without further checks, and HeaderLength is known to fit in
// Size.
void Walker::WalkVolume(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset) {
  if (Depth >= kMaxDepth) {
    Warn(From, Offset, "volumes nest too deep; the volume is skipped");
    return;
  }
  // Depth is shared with Unpack, so volumes inside sections inside volumes count against one
  // limit. Each return below this line has to lower it again.
  Depth++;
  Out().Volumes++;
  EFI_GUID FileSystem = ReadGuid(Data + 16);
  uint32_t Attributes = Le32(Data + 44);
  bool Polarity = (Attributes & kFvErasePolarity) != 0;
  size_t HeaderLength = Le16(Data + 48);
  size_t Start = HeaderLength;
  uint16_t ExtOffset = Le16(Data + 52);
  if (ExtOffset != 0) {
    // The extended header is a GUID and a 32-bit size, 20 bytes. They must lie within the volume
    // before the size is read, and the size is compared with what remains after ExtOffset, so the
    // sum below cannot pass the end.
    if (ExtOffset >= HeaderLength && (size_t)ExtOffset + 20 <= Size && Le32(Data + ExtOffset + 16) >= 20 &&
        Le32(Data + ExtOffset + 16) <= Size - ExtOffset) {
      Start = ExtOffset + Le32(Data + ExtOffset + 16);
    } else {
      Warn(From, Offset + ExtOffset, "the volume's extended header runs past the volume; it is ignored");
    }
  }
  // Files lie on 8-byte boundaries counted from the volume's start: an extended header at 0x60 of
  // size 0x14 ends at 0x74, so the first file is looked for at 0x78.
  Start = (size_t)Align(Start, 8);
  Origin Here = From;
  if (!SameGuid(FileSystem, kFfs2Guid) && !SameGuid(FileSystem, kFfs3Guid)) {
    // Not a file system: an NV data volume, or one we cannot read.
    if (!TryVariableStore(Data + HeaderLength, Size - HeaderLength, From, Offset + HeaderLength))
      Warn(From, Offset, "the volume's file system " + ImageGuidText(FileSystem) + " is not FFS; its body is skipped");
    Depth--;
    return;
  }
  UINT8 Erased = Polarity ? 0xFF : 0x00;
  size_t Pos = Start;
  size_t Resync = SIZE_MAX;  // start of a stretch with no valid file header
  while (Pos + kFfsHeader <= Size) {
    uint64_t FileSize = 0;
    size_t Header = 0;
    // This test has to precede the header check; erased space fails that check too and would be
    // reported as a damaged stretch.
    if (AllBytes(Data + Pos, kFfsHeader, Erased)) {
      // Free space ends the files.
      break;
    }
    if (!FileHeaderValid(Data + Pos, Size - Pos, &FileSize, &Header)) {
      // Only the first bad position is kept, so a whole stretch gives one warning when the next
      // valid header is found. The search moves by 8, the alignment of files.
      if (Resync == SIZE_MAX) Resync = Pos;
      Pos += 8;
      continue;
    }
    if (Resync != SIZE_MAX) {
      Warn(From, Offset + Resync, "no valid file header in bytes " + Hex(Offset + Resync) + "-" + Hex(Offset + Pos) +
                                      " of the volume; they are skipped");
      Resync = SIZE_MAX;
    }
    EFI_GUID Name = ReadGuid(Data + Pos);
    // A file this long leaves no position for a next one, so the walk ends here instead of
    // resuming the search.
    if (FileSize > Size - Pos) {
      Warn(From, Offset + Pos, "the file " + ImageGuidText(Name) + " runs past the end of its volume; it is skipped");
      break;
    }
    UINT8 State = FileState(Data[Pos + 23], Polarity);
    if (State == kFileDataValid || State == kFileMarkedForUpdate) {
      WalkFile(Data + Pos, (size_t)FileSize, Here, Offset + Pos);
    } else if (State == kFileHeaderInvalid || State == kFileHeaderConstruction || State == 0) {
      // The length of such a header cannot be trusted: look for the next file.
      Resync = Pos;
      Pos += 8;
      continue;
    }
    // Deleted files and those whose data was never completed are stepped over.
    Pos = (size_t)Align(Pos + FileSize, 8);
  }
  if (Resync != SIZE_MAX)
    Warn(From, Offset + Resync, "no valid file header in bytes " + Hex(Offset + Resync) + "-" + Hex(Offset + Size) +
                                    " of the volume; they are skipped");
  Depth--;
}

void Walker::WalkFile(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset) {
  EFI_GUID Name = ReadGuid(Data);
  UINT8 Type = Data[18];
  size_t Header = (Data[19] & kFfsAttribLargeFile) ? kFfsHeader2 : kFfsHeader;
  std::string Where = Join(From.Path, "file " + ImageGuidText(Name));
  // The contents and the stored checksum must add up to zero modulo 0x100: contents summing to
  // 0x30 need 0xD0 in byte 17. Files without the attribute are not checked.
  if ((Data[19] & kFfsAttribChecksum) != 0 && (uint8_t)(Sum8(Data + Header, Size - Header) + Data[17]) != 0)
    Warn(From, Offset, "the data checksum of file " + ImageGuidText(Name) + " is wrong; the file is read anyway");
  // An index is kept, not a reference: volumes nested in this file append to Files as well, and
  // that can move its elements.
  size_t FileIndex = Out().Files.size();
  Out().Files.push_back(ImageFile{Name, Type, "", Where});
  Origin Inner = From;
  Inner.Path = Where;
  Module Mod;
  Mod.FileGuid = Name;
  // A pad file is listed, but its contents are not looked at.
  if (Type == kFileTypePad) return;
  // A variable store file ends here too, so its entry keeps an empty ModuleName.
  if (TryVariableStoreFile(Name, Data + Header, Size - Header, Inner, Offset + Header)) return;
  if (Type == kFileTypeRaw) {
    if (!TryVariableStore(Data + Header, Size - Header, Inner, Offset + Header))
      ScanBlob(Data + Header, Size - Header, Inner, Offset + Header, Mod, "raw file");
  } else {
    WalkSections(Data + Header, Size - Header, Inner, Offset + Header, Mod);
  }
  // This waits until the sections are walked because they fill Mod in whatever order they come;
  // the name may follow the image it belongs to.
  FinishModule(Mod);
  Out().Files[FileIndex].ModuleName = Mod.Name;
}

// Walks the sections of a file or of an unpacked section. Unpack calls back into this with the
// same Mod, so a name or image found inside a compressed section is credited to the enclosing
// file.
void Walker::WalkSections(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset, Module &Mod) {
  size_t Pos = 0;
  while (Pos + 4 <= Size) {
    uint64_t Length = Le24(Data + Pos);
    UINT8 Type = Data[Pos + 3];
    size_t Header = 4;
    // A 24-bit length of all ones means that the real length is in the next 32 bits, which makes
    // the header 8 bytes long.
    if (Length == 0xFFFFFF) {
      if (Pos + 8 > Size) {
        Warn(From, Offset + Pos, "a section header runs past its file; the rest of the file is skipped");
        return;
      }
      Length = Le32(Data + Pos + 4);
      Header = 8;
    }
    if (Length == 0 && Type == 0 && AllBytes(Data + Pos, Size - Pos, 0)) return;  // trailing zeros
    // The lower bound keeps BodySize from wrapping and makes each step advance by at least a
    // header, so the loop ends.
    if (Length < Header || Length > Size - Pos) {
      Warn(From, Offset + Pos, "a section's length " + Hex(Length) + " does not fit its file; the rest of the file is skipped");
      return;
    }
    const UINT8 *Body = Data + Pos + Header;
    size_t BodySize = (size_t)Length - Header;
    uint64_t BodyOffset = Offset + Pos + Header;
    switch (Type) {
      case kSectionPe32:
      case kSectionTe:
        ScanImage(Body, BodySize, From, BodyOffset, Mod, Type == kSectionTe);
        break;
      case kSectionUserInterface:
        // The first name wins, even an empty one, as HasName is set either way.
        if (!Mod.HasName) {
          Mod.Name = Utf8Of(Body, BodySize);
          Mod.HasName = true;
        }
        break;
      case kSectionFreeform:
        if (BodySize < 16) {
          Warn(From, Offset + Pos, "a freeform section is shorter than its GUID; it is skipped");
        } else {
          ScanBlob(Body + 16, BodySize - 16, From, BodyOffset + 16, Mod, "freeform section");
        }
        break;
      case kSectionRaw:
        // A store file's raw section is read as that file's kind of store.
        if (!TryVariableStoreFile(Mod.FileGuid, Body, BodySize, From, BodyOffset) &&
            !TryVariableStore(Body, BodySize, From, BodyOffset))
          ScanBlob(Body, BodySize, From, BodyOffset, Mod, "raw section");
        break;
      case kSectionVolumeImage: {
        uint64_t VolumeLength = 0;
        if (VolumeHeaderValid(Body, BodySize, &VolumeLength)) {
          WalkVolume(Body, (size_t)VolumeLength, Inside(From, BodyOffset, "volume@" + Hex(BodyOffset)), BodyOffset);
        } else {
          Warn(From, BodyOffset, "a volume image section does not hold a valid volume header; it is skipped");
        }
        break;
      }
      case kSectionCompression:
      case kSectionGuidDefined:
        // The whole section is passed, header included, because the data offset of a GUID-defined
        // section counts from the section's start.
        Unpack(Data + Pos, (size_t)Length, Header, From, Offset + Pos, Mod);
        break;
      default:
        break;  // version, dependency expressions and the like hold no HII data
    }
    // Sections start on 4-byte boundaries counted from Data: one of 0x1D bytes at 0 puts the next
    // at 0x20.
    Pos = (size_t)Align(Pos + Length, 4);
  }
}

void Walker::Unpack(const UINT8 *Section, size_t Size, size_t Header, const Origin &From, uint64_t Offset,
                    Module &Mod) {
  UINT8 Type = Section[3];
  // Guided sections that need no processing nest too: every level counts.
  if (Depth >= kMaxDepth) {
    Warn(From, Offset, "sections nest too deep; the section is skipped");
    return;
  }
  // The destructor lowers Depth on each of the many returns below, after any nested walk has
  // finished.
  struct Level {
    int &Depth;
    explicit Level(int &D) : Depth(D) { Depth++; }
    ~Level() { Depth--; }
  } Nested(Depth);
  const UINT8 *Body = Section + Header;
  size_t BodySize = Size - Header;
  std::vector<UINT8> Out;
  std::string Error;
  std::string What;
  // This value stands for "no size declared", as in GUID-defined sections. A declared size has
  // only 32 bits and cannot equal it.
  uint64_t Declared = UINT64_MAX;
  bool Ok = false;
  if (Type == kSectionCompression) {
    if (BodySize < 5) {
      Warn(From, Offset, "a compressed section is shorter than its header; it is skipped");
      return;
    }
    Declared = Le32(Body);
    UINT8 Method = Body[4];
    const UINT8 *Data = Body + 5;
    size_t DataSize = BodySize - 5;
    if (Method == 0) {
      // Not compressed: the sections follow as they are.
      What = "uncompressed section";
      if (Declared > DataSize) {
        Warn(From, Offset, "an uncompressed section declares more bytes than it holds; it is skipped");
        return;
      }
      // Only the declared bytes are walked; what follows them in the section is ignored.
      WalkSections(Data, (size_t)Declared, From, Offset + Header + 5, Mod);
      return;
    }
    What = Method == 1 ? "standard-compressed section" : Method == 2 ? "LZMA-compressed section" : "compressed section";
    if (Method == 1) {
      // The decoder is given what is left of the output budget, which all unpacked sections draw
      // on.
      Ok = DecompressUefi(Data, DataSize, 1, BudgetLeft(), Out, Error);
    } else if (Method == 2) {
      Ok = DecompressLzma(Data, DataSize, false, BudgetLeft(), Out, Error);
    } else {
      Error = "its compression type " + Hex(Method) + " is unknown";
    }
  } else {
    if (BodySize < 20) {
      Warn(From, Offset, "a GUID-defined section is shorter than its header; it is skipped");
      return;
    }
    EFI_GUID Guid = ReadGuid(Body);
    uint16_t DataOffset = Le16(Body + 16);
    // Where no known encoding matches, the processing bit decides: when it is clear the data can
    // be walked in place. CRC32 sections are walked in place even when it is set, since their
    // contents are stored unencoded.
    uint16_t Attributes = Le16(Body + 18);
    // The offset must clear the section header, the GUID and the two 16-bit fields: with a 4-byte
    // header, at least 24. An offset equal to Size is allowed and gives empty data.
    if (DataOffset < Header + 20 || DataOffset > Size) {
      Warn(From, Offset, "a GUID-defined section's data offset " + Hex(DataOffset) + " is outside the section; it is skipped");
      return;
    }
    const UINT8 *Data = Section + DataOffset;
    size_t DataSize = Size - DataOffset;
    if (SameGuid(Guid, kLzmaGuid) || SameGuid(Guid, kLzmaF86Guid)) {
      bool X86 = SameGuid(Guid, kLzmaF86Guid);
      What = X86 ? "LZMA-F86 section" : "LZMA section";
      Ok = DecompressLzma(Data, DataSize, X86, BudgetLeft(), Out, Error);
    } else if (SameGuid(Guid, kTianoGuid)) {
      What = "Tiano-compressed section";
      Ok = DecompressUefi(Data, DataSize, 2, BudgetLeft(), Out, Error);
    } else if ((Attributes & kGuidedProcessingRequired) == 0 || SameGuid(Guid, kCrc32Guid)) {
      // Signed or checksummed data: the sections follow as they are.
      WalkSections(Data, DataSize, From, Offset + DataOffset, Mod);
      return;
    } else {
      What = "GUID-defined section " + ImageGuidText(Guid);
      Error = "its GUID names an encoding that cannot be unpacked here";
    }
  }
  // Unknown encodings arrive here as well, with Ok still false and Error already set, so they
  // share this warning.
  if (!Ok) {
    Warn(From, Offset, "the " + What + " cannot be unpacked: " + Error + "; it is skipped");
    return;
  }
  if (Declared != UINT64_MAX && Out.size() != Declared) {
    Warn(From, Offset, "the " + What + " unpacks to " + Hex(Out.size()) + " bytes, not the declared " + Hex(Declared) +
                           "; it is skipped");
    return;
  }
  // The budget is charged before the walk, so that sections nested in this output see the reduced
  // amount. Offsets restart at 0 because they now count within the unpacked bytes, and Out is
  // freed when this call returns.
  Spend(Out.size());
  WalkSections(Out.data(), Out.size(), Unpacked(From, Offset, What), 0, Mod);
}

}  // namespace fwimage
