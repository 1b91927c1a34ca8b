// The scan of one firmware file: what kind of file it is, where its volumes
// are, and what each module yields.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "image/internal.h"

namespace fwimage {

// Decides what a firmware file is and sends its bytes to the matching walk, trying a package list,
// an image, an FFS file and a lone section before it looks for volumes. Each module collects whole
// lists, bare forms and string groups in a Module; FinishModule must come last, as it pairs what
// is left over and publishes the result. ScanBlob and ScanImage take whole lists first and then
// call ScanBare on the same bytes. An Origin travels along with the data so that messages can name
// an offset in the file even for unpacked bytes.
const EFI_GUID kFfs2Guid = {0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3}};
const EFI_GUID kFfs3Guid = {0x5473C07A, 0x3DCB, 0x4DCA, {0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A}};
const EFI_GUID kLzmaGuid = {0xEE4E5898, 0x3914, 0x4259, {0x9D, 0x6E, 0xDC, 0x7B, 0xD7, 0x94, 0x03, 0xCF}};
const EFI_GUID kLzmaF86Guid = {0xD42AE6BD, 0x1352, 0x4BFB, {0x90, 0x9A, 0xCA, 0x72, 0xA6, 0xEA, 0xE8, 0x89}};
const EFI_GUID kTianoGuid = {0xA31280AD, 0x481E, 0x41B6, {0x95, 0xE8, 0x12, 0x7F, 0x4C, 0x98, 0x47, 0x79}};
const EFI_GUID kCrc32Guid = {0xFC1BCDB0, 0x7D31, 0x49AA, {0x93, 0x6A, 0xA4, 0x60, 0x0D, 0x9D, 0xD0, 0x83}};

namespace {

constexpr uint32_t kDescriptorSignature = 0x0FF0A55A;
constexpr size_t kCapsuleHeader = 28;

// Every bare-package search may walk this many bytes per byte searched (and
// a little more), so hostile data stays linear.
constexpr uint64_t kBareWorkPerByte = 16;
// A flat allowance on top of the per-byte one, so that small inputs are not cut off early.
constexpr uint64_t kBareWorkExtra = 1u << 20;

// Tells whether List already carries Package byte for byte. The walk starts at 20, behind the
// list's GUID and length word, and a package length below 4 ends it, since such a length could
// keep Pos from advancing.
bool ListHasPackage(const std::vector<UINT8> &List, const std::vector<UINT8> &Package) {
  for (size_t Pos = 20; Pos + 4 <= List.size();) {
    size_t Len = Le24(List.data() + Pos);
    if (Len < 4 || Len > List.size() - Pos) break;
    if (Len == Package.size() && std::equal(Package.begin(), Package.end(), List.begin() + (long)Pos)) return true;
    Pos += Len;
  }
  return false;
}

// A section that makes up a whole file (an extracted .sec file).
bool WholeSection(const UINT8 *Data, size_t Size) {
  if (Size < 8) return false;
  uint64_t Length = Le24(Data);
  // An all-ones 24-bit size means that the real size follows in the next four bytes.
  if (Length == 0xFFFFFF) Length = Le32(Data + 4);
  UINT8 Type = Data[3];
  bool Known = (Type >= 0x01 && Type <= 0x03) || (Type >= 0x10 && Type <= 0x19) || Type == 0x1B || Type == 0x1C;
  // Up to three bytes may follow the section as alignment padding: a size of 0x104 fits a length
  // of 0x101, but not one of 0x100.
  return Known && Length >= 4 && Length <= Size && Size - Length < 4;
}

}  // namespace

std::string Hex(uint64_t Value) {
  char Text[24];
  snprintf(Text, sizeof(Text), "0x%llx", (unsigned long long)Value);
  return Text;
}

std::string Join(const std::string &Path, const std::string &Part) {
  return Path.empty() ? Part : Path + "/" + Part;
}

Origin Inside(const Origin &From, uint64_t Offset, const std::string &Part) {
  (void)Offset;
  Origin O = From;
  O.Path = Join(From.Path, Part);
  return O;
}

// Unpacked bytes have no place of their own in the file, so Base becomes the file offset of the
// section they came from. A section at 0x1200 gives Base 0x1200; one nested inside its unpacked
// data keeps 0x1200, because its own offset counts within that data.
Origin Unpacked(const Origin &From, uint64_t SectionOffset, const std::string &Part) {
  Origin O;
  O.Path = Join(From.Path, Part);
  O.InFile = false;
  O.Base = From.InFile ? From.Base + SectionOffset : From.Base;
  return O;
}

std::string Walker::Message(const Origin &From, uint64_t Offset, const std::string &What) const {
  if (From.InFile) return FileName_ + ": offset " + Hex(From.Base + Offset) + ": " + What;
  return FileName_ + ": offset " + Hex(From.Base) + " (unpacked " + From.Path + ", at " + Hex(Offset) + "): " + What;
}

void Walker::Warn(const Origin &From, uint64_t Offset, const std::string &What) {
  Out_.Warnings.push_back(Message(From, Offset, What));
}

void Walker::AddPackageList(std::vector<UINT8> Bytes, Module &Mod, const std::string &Where) {
  // The index is taken before the push, when size() is still the slot the new list will get.
  // Modules keep indexes rather than pointers, which growth of the vector would break.
  Mod.Lists.push_back(Out_.PackageLists.size());
  Out_.PackageLists.push_back(ImagePackageList{std::move(Bytes), Mod.Name, Mod.FileGuid, Where});
}

void Walker::ScanBare(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset, Module &Mod,
                      const std::string &What, const std::vector<std::pair<size_t, size_t>> &Skip) {
  // Each call uses up one blob number; callers that add string groups for the same bytes read
  // Mod.Blobs before calling.
  int Blob = Mod.Blobs++;
  // Forms from earlier blobs are already labelled, so only those from this index on get a Where
  // and Place below.
  size_t FirstForms = Mod.Forms.size();
  // For 4096 bytes this allows 65536 + 1048576 = 1114112 bytes of validation. Running out only
  // adds a warning; packages collected by then are still used.
  uint64_t Work = kBareWorkPerByte * Size + kBareWorkExtra;
  std::vector<std::pair<size_t, size_t>> Lists;
  if (!FindBarePackages(Data, Size, Blob, Skip, Mod.Forms, Mod.Groups, &Work, &Lists))
    Warn(From, Offset, "the search for packages in the " + What + " gave up early (too many candidates)");
  for (const auto &L : Lists) {
    const UINT8 *List = Data + L.first;
    size_t Length = L.second - L.first;
    if (PackageListContents(List, Length).Forms > 0) {
      AddPackageList(std::vector<UINT8>(List, List + Length), Mod,
                     Join(From.Path, What + "@" + Hex(Offset + L.first)));
    } else {
      // A list without forms is of no use alone, so its strings join the groups that bare forms
      // are paired with. Begin and End place it within the blob for the nearest-group choice.
      StringGroup G = GroupOfList(List, Length, Blob);
      G.Begin = L.first;
      G.End = L.second;
      Mod.Groups.push_back(std::move(G));
    }
  }
  for (size_t I = FirstForms; I < Mod.Forms.size(); I++) {
    BareForms &F = Mod.Forms[I];
    F.Where = Join(From.Path, What + "@" + Hex(Offset + F.Begin));
    // The empty-ended text makes Place a prefix, to which FinishModule appends a pairing warning.
    F.Place = Message(From, Offset + F.Begin, F.Where + ": ");
  }
}

void Walker::ScanBlob(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset, Module &Mod,
                      const std::string &What) {
  // Whole package lists, one after another, then bare packages elsewhere.
  std::vector<std::pair<size_t, size_t>> Taken;
  size_t Pos = 0, Length = 0;
  while (Pos < Size && PackageListValid(Data + Pos, Size - Pos, &Length)) {
    Taken.push_back({Pos, Pos + Length});
    if (PackageListContents(Data + Pos, Length).Forms > 0) {
      AddPackageList(std::vector<UINT8>(Data + Pos, Data + Pos + Length), Mod, Join(From.Path, What));
    } else {
      // Mod.Blobs has not advanced yet, so this group shares its number with the forms ScanBare
      // finds in these bytes.
      StringGroup G = GroupOfList(Data + Pos, Length, Mod.Blobs);
      G.Begin = Pos;
      G.End = Pos + Length;
      Mod.Groups.push_back(std::move(G));
    }
    // The next list may start at a 4-byte boundary: after a list ending at 0x2E, two zero bytes
    // are stepped over to reach 0x30. A nonzero byte stops the stepping.
    Pos += Length;
    while (Pos < Size && Pos % 4 != 0 && Data[Pos] == 0) Pos++;
  }
  ScanBare(Data, Size, From, Offset, Mod, What, Taken);
}

void Walker::FinishModule(Module &Mod) {
  // PairBarePackages returns pointers to these forms, so Fresh must stay alive and unchanged until
  // the loop over the pairs is done.
  std::vector<BareForms> Fresh;
  for (BareForms &F : Mod.Forms) {
    bool Known = false;
    // Forms that a whole list already carries are dropped, or the same package would be published
    // twice.
    for (size_t Index : Mod.Lists) Known = Known || ListHasPackage(Out_.PackageLists[Index].Bytes, F.Bytes);
    if (!Known) Fresh.push_back(std::move(F));
  }
  for (PairedList &L : PairBarePackages(Fresh, Mod.Groups, Mod.FileGuid)) {
    if (!L.Warning.empty()) Out_.Warnings.push_back(L.Forms->Place + L.Warning);
    AddPackageList(std::move(L.Bytes), Mod, L.Forms->Where);
  }
  // AddPackageList copied the name as it stood then; this gives all the module's lists the final
  // one.
  for (size_t Index : Mod.Lists) Out_.PackageLists[Index].ModuleName = Mod.Name;
}

// The store's lines name offsets inside the store ("offset 0x..: what");
// ours name the file's.
void Walker::WarnFromStore(const Origin &From, uint64_t Offset, const std::string &Line) {
  const char *Text = Line.c_str();
  if (Line.rfind("offset 0x", 0) == 0) {
    char *End = nullptr;
    // Text + 7 skips "offset " and leaves the 0x, which strtoull accepts in base 16. With Offset
    // 0x1000, "offset 0x40: bad" becomes the warning "bad" at 0x1040.
    unsigned long long At = strtoull(Text + 7, &End, 16);
    if (End[0] == ':' && End[1] == ' ') {
      Warn(From, Offset + At, End + 2);
      return;
    }
  }
  Warn(From, Offset, Line);
}

bool Walker::TryVariableStore(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset) {
  std::vector<std::string> Lines;
  // Lines are dropped when the reader refuses the data, so a failed try leaves no warnings behind.
  if (!ReadVariableStore(Data, Size, Out_.Variables, Lines)) return false;
  for (const std::string &Line : Lines) WarnFromStore(From, Offset, Line);
  return true;
}

bool Walker::TryVariableStoreFile(const EFI_GUID &FileGuid, const UINT8 *Data, size_t Size, const Origin &From,
                                  uint64_t Offset) {
  if (VariableStoreFileKind(FileGuid) == nullptr) return false;
  std::vector<std::string> Lines;
  if (!ReadVariableStoreFile(FileGuid, Data, Size, Out_.Variables, Lines)) return false;
  for (const std::string &Line : Lines) WarnFromStore(From, Offset, Line);
  return true;
}

}  // namespace fwimage

using namespace fwimage;

std::string ImageGuidText(const EFI_GUID &G) {
  char Text[40];
  // The text takes 36 characters and a terminator, which fits the buffer.
  snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", G.Data1, G.Data2, G.Data3,
           G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3], G.Data4[4], G.Data4[5], G.Data4[6], G.Data4[7]);
  return Text;
}

bool ScanFirmwareFile(const UINT8 *Data, size_t Size, const std::string &FileName, ImageScan &Out,
                      std::string &Error) {
  Out = ImageScan{};
  Error.clear();
  Walker W(FileName, Out);
  Origin Top;
  size_t Length = 0;
  uint64_t FileSize = 0;
  // A null Data is treated as an empty file, so the size checks ahead keep it from being read.
  if (Data == nullptr) Size = 0;
  if (Size >= 20 && PackageListValid(Data, Size, &Length)) {
    Module Mod;
    W.ScanBlob(Data, Size, Top, 0, Mod, "package list");
    W.FinishModule(Mod);
  } else if (Size >= 2 && ((Data[0] == 'M' && Data[1] == 'Z') || (Data[0] == 'V' && Data[1] == 'Z'))) {
    Module Mod;
    W.ScanImage(Data, Size, Top, 0, Mod, Data[0] == 'V');
    W.FinishModule(Mod);
  } else if (FfsFileAt(Data, Size, &FileSize)) {
    W.WalkFile(Data, (size_t)FileSize, Top, 0);
  } else if (WholeSection(Data, Size)) {
    Module Mod;
    W.WalkSections(Data, Size, Top, 0, Mod);
    W.FinishModule(Mod);
  } else {
    size_t Volumes = 0;
    bool Descriptor = false;
    for (size_t At : {(size_t)0x10, (size_t)0}) {
      if (Descriptor || Size < At + 8 || Le32(Data + At) != kDescriptorSignature) continue;
      Descriptor = true;
      // Bits 16 to 23 give the region table's offset in 16-byte units: 0x00040003 puts it at 0x40.
      uint32_t Map0 = Le32(Data + At + 4);
      size_t Regions = ((Map0 >> 16) & 0xFF) << 4;
      if (Regions > Size || Size - Regions < 8) {
        W.Warn(Top, At, "the flash descriptor's region table lies past the end of the file; it is ignored");
        break;
      }
      // The second table entry is the BIOS region, with base and inclusive limit in 4 KiB units.
      // 0x07FF0300 gives Base 0x300000 and Limit 0x7FFFFF, so End is 0x800000.
      uint32_t Bios = Le32(Data + Regions + 4);
      uint64_t Base = (uint64_t)(Bios & 0x7FFF) << 12;
      uint64_t Limit = ((uint64_t)((Bios >> 16) & 0x7FFF) << 12) | 0xFFF;
      if (Base > Limit) {
        W.Warn(Top, Regions + 4, "the flash descriptor names no BIOS region");
        break;
      }
      if (Base >= Size) {
        W.Warn(Top, Regions + 4, "the BIOS region at " + Hex(Base) + " lies past the end of the file; it is skipped");
        break;
      }
      uint64_t End = Limit + 1;
      if (End > Size) {
        W.Warn(Top, Regions + 4, "the BIOS region ends at " + Hex(End) + ", past the end of the file; the rest is read");
        End = Size;
      }
      // The bytes before and after the region are searched too, since volumes can lie outside it;
      // only the region itself gets a label.
      Volumes += W.FindVolumes(Data, (size_t)Base, Top, 0, nullptr);
      Volumes += W.FindVolumes(Data + Base, (size_t)(End - Base), Top, Base, "BIOS region");
      Volumes += W.FindVolumes(Data + End, (size_t)(Size - End), Top, End, nullptr);
    }
    if (!Descriptor) {
      // A capsule header in front of a volume is stepped over.
      uint64_t Header = Size >= kCapsuleHeader ? Le32(Data + 16) : 0;
      uint64_t Volume = 0;
      // The header is stepped over only when a valid volume starts right behind it; otherwise the
      // number at 16 may be anything, and the whole file is searched.
      if (Header >= kCapsuleHeader && Header < Size && W.VolumeHeaderValid(Data + Header, Size - Header, &Volume)) {
        uint64_t Image = Le32(Data + 24);
        if (Image > Size) W.Warn(Top, 24, "the capsule is cut short: it claims " + Hex(Image) + " bytes");
        Volumes += W.FindVolumes(Data, (size_t)Header, Top, 0, nullptr);
        Volumes += W.FindVolumes(Data + Header, Size - Header, Top, Header, "capsule");
      } else {
        Volumes += W.FindVolumes(Data, Size, Top, 0, nullptr);
      }
    }
    // The variable store is tried only when no volume was found, and the raw byte search only when
    // that fails as well.
    if (Volumes == 0 && !W.TryVariableStore(Data, Size, Top, 0)) {
      // Nothing structured: the packages may still sit in the bytes.
      Module Mod;
      W.ScanBlob(Data, Size, Top, 0, Mod, "file data");
      W.FinishModule(Mod);
    }
  }
  if (Out.PackageLists.empty() && Out.Variables.empty()) {
    // The first warning usually says more about the failure than the general text, so it becomes
    // the error when there is one.
    Error = !Out.Warnings.empty() ? Out.Warnings.front()
                                  : FileName + ": offset 0x0: no firmware volume, module, variable store or package list found";
    return false;
  }
  return true;
}
