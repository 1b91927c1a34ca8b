// PE32/PE32+ and TE images: the package lists of the `HII` resource, and the
// bare packages in the image's data.
#include <algorithm>

#include "image/internal.h"

namespace fwimage {

namespace {

// Takes the HII package lists and bare packages out of one PE32, PE32+ or TE image and hands them
// to a Module. ReadPe checks the headers and fills a PeImage, whose Map then turns RVAs into file
// offsets. Resource entries named HII lead to data leaves, and a leaf that maps to a valid package
// list is taken. The taken byte ranges are recorded so that the closing ScanBare steps over them.
// Bad headers or resources cost a warning, but that last search still runs.
constexpr size_t kSectionHeader = 40;
constexpr int kResourceDirectory = 2;
constexpr int kMaxResourceDepth = 3;
constexpr int kMaxResourceEntries = 256;

// Borrows Data, which must outlive it. Map relies on ReadPe having returned true, since that
// proves the section table lies inside Data.
struct PeImage {
  const UINT8 *Data;
  size_t Size;
  size_t Sections = 0;  // file offset of the section table
  size_t SectionCount = 0;

  // File offset of [Rva, Rva+Length), or false when no section holds it.
  bool Map(uint64_t Rva, uint64_t Length, size_t *Offset) const {
    for (size_t I = 0; I < SectionCount; I++) {
      const UINT8 *S = Data + Sections + I * kSectionHeader;
      uint64_t Va = Le32(S + 12), Raw = Le32(S + 16), Pointer = Le32(S + 20);
      // The raw size bounds the match because only bytes stored in the file can be read. With Va
      // 0x3000, Raw 0x600 and Pointer 0x2400, Rva 0x3010 maps to offset 0x2410.
      if (Rva >= Va && Rva - Va < Raw) {
        uint64_t Into = Rva - Va;
        // The first section that holds Rva decides: a range running past its raw data or the file
        // fails without trying later sections.
        if (Length > Raw - Into || Pointer + Into > Size || Length > Size - (Pointer + Into)) return false;
        *Offset = (size_t)(Pointer + Into);
        return true;
      }
    }
    return false;
  }
};

// Reads the headers; false for anything that is not a PE32/PE32+ image.
// Resource gets the resource directory's RVA and size (0 when none).
bool ReadPe(const UINT8 *Data, size_t Size, PeImage *Image, uint64_t *ResourceRva, uint64_t *ResourceSize) {
  if (Size < 0x40 || Data[0] != 'M' || Data[1] != 'Z') return false;
  uint64_t Pe = Le32(Data + 0x3C);
  if (Pe > Size || Size - Pe < 24 || Le32(Data + Pe) != 0x00004550) return false;
  size_t Count = Le16(Data + Pe + 6);
  size_t OptionalSize = Le16(Data + Pe + 20);
  size_t Optional = (size_t)Pe + 24;
  if (OptionalSize > Size - Optional || OptionalSize < 2) return false;
  uint16_t Magic = Le16(Data + Optional);
  // The directory count sits at a different offset in PE32+ (108) and PE32 (92); 0 marks any other
  // magic.
  size_t CountAt = Magic == 0x20B ? 108 : Magic == 0x10B ? 92 : 0;
  if (CountAt == 0) return false;
  *ResourceRva = *ResourceSize = 0;
  if (OptionalSize >= CountAt + 4) {
    uint32_t Directories = Le32(Data + Optional + CountAt);
    size_t Entry = CountAt + 4 + kResourceDirectory * 8;
    if (Directories > kResourceDirectory && OptionalSize >= Entry + 8) {
      *ResourceRva = Le32(Data + Optional + Entry);
      *ResourceSize = Le32(Data + Optional + Entry + 4);
    }
  }
  Image->Data = Data;
  Image->Size = Size;
  Image->Sections = Optional + OptionalSize;
  if (Count > (Size - Image->Sections) / kSectionHeader) return false;
  Image->SectionCount = Count;
  return true;
}

bool IsHiiName(const UINT8 *Resources, size_t Size, uint32_t Name) {
  // The high bit marks a name stored as a string at an offset into the resource data; without it
  // the entry is a numeric id.
  if ((Name & 0x80000000u) == 0) return false;
  size_t At = Name & 0x7FFFFFFFu;
  if (At > Size || Size - At < 2 + 6) return false;
  return Le16(Resources + At) == 3 && Le16(Resources + At + 2) == 'H' && Le16(Resources + At + 4) == 'I' &&
         Le16(Resources + At + 6) == 'I';
}

// Collects the data entries below a resource directory at Dir.
void CollectLeaves(const UINT8 *Resources, size_t Size, size_t Dir, int Depth, int *Budget,
                   std::vector<std::pair<uint32_t, uint32_t>> &Leaves) {
  if (Depth > kMaxResourceDepth || Dir > Size || Size - Dir < 16) return;
  size_t Entries = (size_t)Le16(Resources + Dir + 12) + Le16(Resources + Dir + 14);
  // Budget is shared across the recursion, so together with the depth limit it ends directories
  // that point back at themselves or fan out widely.
  for (size_t I = 0; I < Entries && *Budget > 0; I++, (*Budget)--) {
    size_t At = Dir + 16 + I * 8;
    if (At > Size - 8) return;
    uint32_t Target = Le32(Resources + At + 4);
    if (Target & 0x80000000u) {
      CollectLeaves(Resources, Size, Target & 0x7FFFFFFFu, Depth + 1, Budget, Leaves);
    } else if (Target <= Size && Size - Target >= 16) {
      Leaves.push_back({Le32(Resources + Target), Le32(Resources + Target + 4)});
    }
  }
}

}  // namespace

void Walker::ScanImage(const UINT8 *Data, size_t Size, const Origin &From, uint64_t Offset, Module &Mod, bool Te) {
  const char *Kind = Te ? "TE" : "PE32";
  std::vector<std::pair<size_t, size_t>> Taken;
  PeImage Image{};
  uint64_t ResourceRva = 0, ResourceSize = 0;
  if (Te) {
    if (Size < 40 || Data[0] != 'V' || Data[1] != 'Z')
      Warn(From, Offset, "the TE section does not hold a TE image; its bytes are searched for packages");
  } else if (!ReadPe(Data, Size, &Image, &ResourceRva, &ResourceSize)) {
    Warn(From, Offset, "the PE32 section does not hold a valid PE image; its bytes are searched for packages");
  } else if (ResourceSize != 0) {
    size_t Resources = 0;
    if (!Image.Map(ResourceRva, ResourceSize, &Resources)) {
      Warn(From, Offset, "the image's resource directory lies outside its sections; it is skipped");
    } else {
      const UINT8 *Res = Data + Resources;
      // Named entries come before numeric ones in a resource directory, so looking at the first
      // Named entries is enough to find HII.
      size_t Named = ResourceSize >= 16 ? Le16(Res + 12) : 0;
      int Budget = kMaxResourceEntries;
      for (size_t I = 0; I < Named && 16 + I * 8 + 8 <= ResourceSize; I++) {
        const UINT8 *Entry = Res + 16 + I * 8;
        if (!IsHiiName(Res, (size_t)ResourceSize, Le32(Entry))) continue;
        std::vector<std::pair<uint32_t, uint32_t>> Leaves;
        uint32_t Target = Le32(Entry + 4);
        if (Target & 0x80000000u) {
          CollectLeaves(Res, (size_t)ResourceSize, Target & 0x7FFFFFFFu, 1, &Budget, Leaves);
        } else if (Target <= ResourceSize && ResourceSize - Target >= 16) {
          Leaves.push_back({Le32(Res + Target), Le32(Res + Target + 4)});
        }
        for (const auto &Leaf : Leaves) {
          size_t At = 0, Length = 0;
          if (!Image.Map(Leaf.first, Leaf.second, &At) || !PackageListValid(Data + At, Leaf.second, &Length)) {
            Warn(From, Offset, std::string("the ") + Kind + " HII resource is not a valid package list; it is skipped");
            continue;
          }
          // Only the list's own Length is taken; leaf bytes after it stay open to the bare search.
          Taken.push_back({At, At + Length});
          if (PackageListContents(Data + At, Length).Forms > 0) {
            AddPackageList(std::vector<UINT8>(Data + At, Data + At + Length), Mod,
                           Join(From.Path, std::string(Kind) + " HII resource"));
          } else {
            // Mod.Blobs is the number ScanBare gives this same image below, so these strings count
            // as the same blob as bare forms found there.
            StringGroup G = GroupOfList(Data + At, Length, Mod.Blobs);
            G.Begin = At;
            G.End = At + Length;
            Mod.Groups.push_back(std::move(G));
          }
        }
      }
    }
  }
  // Leaves come in resource order, not file order, and the bare search needs its skip ranges
  // sorted.
  std::sort(Taken.begin(), Taken.end());
  ScanBare(Data, Size, From, Offset, Mod, std::string(Kind) + " data", Taken);
}

}  // namespace fwimage
