// Reading NVRAM variable stores out of firmware images. The stores come from
// outside: every field is checked against the bytes before it is used, every
// walk advances by at least a header and stops at the end of the store.
#include "image/varstore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace {

UINT16 Get16(const UINT8 *P) { return (UINT16)(P[0] | (P[1] << 8)); }
UINT32 Get24(const UINT8 *P) { return (UINT32)P[0] | ((UINT32)P[1] << 8) | ((UINT32)P[2] << 16); }
UINT32 Get32(const UINT8 *P) { return (UINT32)P[0] | ((UINT32)P[1] << 8) | ((UINT32)P[2] << 16) | ((UINT32)P[3] << 24); }

EFI_GUID GetGuid(const UINT8 *P) {
  EFI_GUID G;
  std::memcpy(&G, P, sizeof G);
  return G;
}

bool SameGuid(const UINT8 *P, const EFI_GUID &G) { return std::memcmp(P, &G, sizeof G) == 0; }

std::string Hex(size_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%zX", Value);
  return Text;
}

// Identity of a variable: GUID bytes and name.
using VariableKey = std::pair<std::string, std::u16string>;

VariableKey KeyOf(const ImageVariable &V) {
  return {std::string((const char *)&V.Guid, sizeof V.Guid), V.Name};
}

// Keeps, per variable, the copy that a firmware would take; later copies
// replace earlier ones of the same rank.
class Newest {
 public:
  void Offer(ImageVariable V, bool Preferred) {
    auto &Slot = (Preferred ? Chosen_ : Fallback_)[KeyOf(V)];
    Slot = std::move(V);
  }
  // A fallback copy only counts where no preferred copy exists.
  void Emit(std::vector<ImageVariable> &Out) {
    for (auto &Entry : Fallback_) Chosen_.emplace(Entry.first, std::move(Entry.second));
    std::vector<ImageVariable> All;
    All.reserve(Chosen_.size());
    for (auto &Entry : Chosen_) All.push_back(std::move(Entry.second));
    std::sort(All.begin(), All.end(), [](const ImageVariable &A, const ImageVariable &B) { return A.Offset < B.Offset; });
    for (ImageVariable &V : All) Out.push_back(std::move(V));
  }

 private:
  std::map<VariableKey, ImageVariable> Chosen_;
  std::map<VariableKey, ImageVariable> Fallback_;
};

// ---------------------------------------------------------------------------
// The standard store.

struct VssLayout {
  size_t HeaderSize;      // of each variable
  size_t NameSizeAt;      // offsets in the variable header
  size_t DataSizeAt;
  size_t GuidAt;
};

constexpr VssLayout kPlainLayout = {kVariableHeaderSize, 8, 12, 16};
constexpr VssLayout kAuthenticatedLayout = {kAuthenticatedVariableHeaderSize, 36, 40, 44};

size_t Align4(size_t Value) { return (Value + 3) & ~(size_t)3; }

// Whether a variable of Layout starts at Offset and is followed by another
// header, erased space or the end: how a store signed without a GUID tells
// which of the two header layouts it holds.
bool FitsLayout(const UINT8 *Data, size_t Offset, size_t End, const VssLayout &L) {
  if (End - Offset < L.HeaderSize || Get16(Data + Offset) != kVariableStartId) return false;
  UINT64 NameSize = Get32(Data + Offset + L.NameSizeAt), DataSize = Get32(Data + Offset + L.DataSizeAt);
  if (NameSize < 2 || NameSize % 2 != 0 || NameSize + DataSize > End - Offset - L.HeaderSize) return false;
  const UINT8 *Name = Data + Offset + L.HeaderSize;
  if (Get16(Name + NameSize - 2) != 0) return false;
  size_t Next = Align4(Offset + L.HeaderSize + (size_t)(NameSize + DataSize));
  if (Next >= End || End - Next < 2) return true;
  UINT16 Id = Get16(Data + Next);
  return Id == kVariableStartId || Id == 0xFFFF;
}

void ReadVss(const UINT8 *Data, size_t Size, size_t StoreHeader, size_t SizeAt, const VssLayout &Layout,
             const char *Kind, std::vector<ImageVariable> &Out, std::vector<std::string> &Warnings) {
  auto At = [&](size_t Offset) { return "offset " + Hex(Offset) + ": " + Kind + " store: "; };
  size_t End = Get32(Data + SizeAt);
  if (End < StoreHeader) {
    Warnings.push_back(At(0) + "store size " + Hex(End) + " is smaller than its header; no variables read");
    return;
  }
  if (End > Size) {
    Warnings.push_back(At(0) + "store size " + Hex(End) + " runs past its container (" + Hex(Size) +
                       " bytes); reading what is there");
    End = Size;
  }
  UINT8 Format = Data[SizeAt + 4], State = Data[SizeAt + 5];
  if (Format != kStoreFormatted) {
    Warnings.push_back(At(0) + "store is not formatted (format " + Hex(Format) + "); no variables read");
    return;
  }
  if (State != kStoreHealthy) {
    Warnings.push_back(At(0) + "store is not marked healthy (state " + Hex(State) + "); reading it anyway");
  }
  Newest Copies;
  size_t Offset = Align4(StoreHeader);
  while (Offset < End && End - Offset >= 2) {
    UINT16 StartId = Get16(Data + Offset);
    if (StartId != kVariableStartId) {
      // Erased flash ends the variables; anything else is damage.
      if (StartId != 0xFFFF) {
        Warnings.push_back(At(Offset) + "no variable header (start " + Hex(StartId) +
                           "); the rest of the store is skipped");
      }
      break;
    }
    if (End - Offset < Layout.HeaderSize) {
      Warnings.push_back(At(Offset) + "variable header runs past the store");
      break;
    }
    const UINT8 *H = Data + Offset;
    UINT64 NameSize = Get32(H + Layout.NameSizeAt), DataSize = Get32(H + Layout.DataSizeAt);
    if (NameSize + DataSize > End - Offset - Layout.HeaderSize) {
      Warnings.push_back(At(Offset) + "variable name and data (" + Hex((size_t)NameSize) + " + " +
                         Hex((size_t)DataSize) + " bytes) run past the store; the rest of the store is skipped");
      break;
    }
    size_t Next = Align4(Offset + Layout.HeaderSize + (size_t)(NameSize + DataSize));
    UINT8 VarState = H[2];
    bool Added = VarState == kVarAdded;
    bool InTransition = VarState == (kVarAdded & kVarInDeletedTransition);
    if (Added || InTransition) {
      const UINT8 *NameBytes = H + Layout.HeaderSize;
      std::u16string Name;
      bool Terminated = false;
      for (size_t I = 0; I + 1 < NameSize; I += 2) {
        char16_t C = Get16(NameBytes + I);
        if (C == 0) {
          Terminated = true;
          break;
        }
        Name.push_back(C);
      }
      if (!Terminated || Name.empty()) {
        Warnings.push_back(At(Offset) + "variable name is " +
                           (Terminated ? "empty" : "not terminated within its size") + "; variable skipped");
      } else {
        ImageVariable V;
        V.Name = std::move(Name);
        V.Guid = GetGuid(H + Layout.GuidAt);
        V.Attributes = Get32(H + 4);
        const UINT8 *Bytes = NameBytes + NameSize;
        V.Data.assign(Bytes, Bytes + DataSize);
        V.Store = Kind;
        V.Offset = Offset;
        // An interrupted update leaves the old copy in transition: it holds
        // only until a complete new copy exists.
        Copies.Offer(std::move(V), Added);
      }
    }
    Offset = Next;
  }
  Copies.Emit(Out);
}

bool TryVss(const UINT8 *Data, size_t Size, std::vector<ImageVariable> &Out, std::vector<std::string> &Warnings) {
  if (Size >= kGuidStoreHeaderSize) {
    if (SameGuid(Data, kVariableStoreGuid)) {
      ReadVss(Data, Size, kGuidStoreHeaderSize, 16, kPlainLayout, "VSS", Out, Warnings);
      return true;
    }
    if (SameGuid(Data, kAuthenticatedVariableStoreGuid)) {
      ReadVss(Data, Size, kGuidStoreHeaderSize, 16, kAuthenticatedLayout, "AVS", Out, Warnings);
      return true;
    }
  }
  if (Size < kSignedStoreHeaderSize) return false;
  bool Plain = std::memcmp(Data, "$VSS", 4) == 0, Authenticated = std::memcmp(Data, "$AVS", 4) == 0;
  if (!Plain && !Authenticated) return false;
  // The signature alone does not say which header layout follows; the first
  // variable does. An empty store reads the same either way.
  const VssLayout &Usual = Plain ? kPlainLayout : kAuthenticatedLayout;
  const VssLayout &Other = Plain ? kAuthenticatedLayout : kPlainLayout;
  size_t End = std::min<size_t>(Size, Get32(Data + 4));
  size_t First = Align4(kSignedStoreHeaderSize);
  const VssLayout &Layout =
      First < End && !FitsLayout(Data, First, End, Usual) && FitsLayout(Data, First, End, Other) ? Other : Usual;
  ReadVss(Data, Size, kSignedStoreHeaderSize, 4, Layout, &Layout == &kPlainLayout ? "VSS" : "AVS", Out, Warnings);
  return true;
}

// ---------------------------------------------------------------------------
// The NVAR store.

struct NvarEntry {
  size_t Offset;
  size_t Size;
  UINT32 Next;
  UINT8 Flags;
  bool Reached = false;  // by an older entry's Next
};

// The GUID and name of an entry that is not data only (into V), and where
// its data starts. False with Problem set when they do not fit.
bool EntryFields(const UINT8 *Data, size_t Size, size_t EntriesEnd, const NvarEntry &E, ImageVariable *V,
                 size_t *DataStart, std::string *Problem) {
  const size_t End = E.Offset + E.Size;
  size_t P = E.Offset + kNvarHeaderSize;
  if ((E.Flags & kNvarDataOnly) != 0) {
    *DataStart = P;
    return true;
  }
  if ((E.Flags & kNvarGuidInline) != 0) {
    if (End - P < sizeof(EFI_GUID)) {
      *Problem = "entry too small for its GUID";
      return false;
    }
    V->Guid = GetGuid(Data + P);
    P += sizeof(EFI_GUID);
  } else {
    if (End - P < 1) {
      *Problem = "entry too small for its GUID index";
      return false;
    }
    // The GUID table grows down from the end of the store, below the entries.
    size_t Index = Data[P++];
    size_t Below = (Index + 1) * sizeof(EFI_GUID);
    if (Below > Size || Size - Below < EntriesEnd) {
      *Problem = "GUID index " + std::to_string(Index) + " lies outside the GUID table";
      return false;
    }
    V->Guid = GetGuid(Data + Size - Below);
  }
  bool Ascii = (E.Flags & kNvarAsciiName) != 0;
  size_t Unit = Ascii ? 1 : 2;
  bool Terminated = false;
  while (End - P >= Unit) {
    char16_t C = Ascii ? Data[P] : Get16(Data + P);
    P += Unit;
    if (C == 0) {
      Terminated = true;
      break;
    }
    V->Name.push_back(C);
  }
  if (!Terminated || V->Name.empty()) {
    *Problem = std::string("variable name is ") + (Terminated ? "empty" : "not terminated within the entry");
    return false;
  }
  *DataStart = P;
  return true;
}

// Where the data of an entry ends: at its extended header when it has one
// (whose size is the entry's last 16 bits). False when that does not fit.
bool EntryDataEnd(const UINT8 *Data, const NvarEntry &E, size_t DataStart, size_t *DataEnd) {
  size_t End = E.Offset + E.Size;
  if ((E.Flags & kNvarExtHeader) != 0) {
    if (End - DataStart < 2) return false;
    size_t ExtSize = Get16(Data + End - 2);
    if (ExtSize < 2 || ExtSize > End - DataStart) return false;
    End -= ExtSize;
  }
  *DataEnd = End;
  return true;
}

UINT32 UefiAttributes(UINT8 Flags) {
  UINT32 A = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  if ((Flags & kNvarRuntime) != 0) A |= EFI_VARIABLE_RUNTIME_ACCESS;
  if ((Flags & kNvarHardwareErrorRecord) != 0) A |= EFI_VARIABLE_HARDWARE_ERROR_RECORD;
  if ((Flags & kNvarAuthenticatedWrite) != 0) A |= EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS;
  return A;
}

void ReadNvar(const UINT8 *Data, size_t Size, const char *Kind, std::vector<ImageVariable> &Out,
              std::vector<std::string> &Warnings) {
  auto At = [&](size_t Offset) { return "offset " + Hex(Offset) + ": " + Kind + " store: "; };
  std::vector<NvarEntry> Entries;
  size_t Offset = 0;
  bool Truncated = false;  // the walk stopped at a damaged entry, said once
  while (Size - Offset >= 4 && Get32(Data + Offset) == kNvarSignature) {
    if (Size - Offset < kNvarHeaderSize) {
      Warnings.push_back(At(Offset) + "entry header runs past the store");
      Truncated = true;
      break;
    }
    size_t EntrySize = Get16(Data + Offset + 4);
    if (EntrySize < kNvarHeaderSize || EntrySize > Size - Offset) {
      Warnings.push_back(At(Offset) + "entry size " + Hex(EntrySize) +
                         (EntrySize < kNvarHeaderSize ? " is smaller than its header" : " runs past the store") +
                         "; the rest of the store is skipped");
      Truncated = true;
      break;
    }
    Entries.push_back({Offset, EntrySize, Get24(Data + Offset + 6), Data[Offset + 9]});
    Offset += EntrySize;
  }
  const size_t EntriesEnd = Offset;
  auto EntryAt = [&](size_t At) -> NvarEntry * {
    auto It = std::lower_bound(Entries.begin(), Entries.end(), At,
                               [](const NvarEntry &E, size_t Value) { return E.Offset < Value; });
    return It != Entries.end() && It->Offset == At ? &*It : nullptr;
  };

  // Update entries that no chain reaches (written, but never linked before
  // the firmware stopped) are left out without a word, as the firmware does.
  Newest Copies;
  for (NvarEntry &Head : Entries) {
    if (Head.Reached || (Head.Flags & kNvarDataOnly) != 0) continue;
    std::string Here = At(Head.Offset);
    // Follow the updates first, so that the entries they reach are never
    // taken for variables of their own, whatever becomes of this one.
    const NvarEntry *Last = (Head.Flags & kNvarValid) != 0 ? &Head : nullptr;
    for (NvarEntry *E = &Head; E->Next != kNvarNoNext;) {
      NvarEntry *Target = E->Next == 0 || E->Next > Size - E->Offset ? nullptr : EntryAt(E->Offset + E->Next);
      if (Target == nullptr || Target->Reached) {
        if (Truncated && E->Next <= Size - E->Offset && E->Offset + E->Next >= EntriesEnd) break;
        Warnings.push_back(At(E->Offset) + "Next " + Hex(E->Next) +
                           " points at no entry; later updates of the variable are skipped");
        break;
      }
      Target->Reached = true;
      E = Target;
      if ((E->Flags & kNvarValid) != 0) Last = E;
    }
    // A head no longer valid is a deleted variable.
    if ((Head.Flags & kNvarValid) == 0 || Last == nullptr) continue;

    ImageVariable V;
    size_t DataStart = 0, DataEnd = 0;
    std::string Problem;
    if (!EntryFields(Data, Size, EntriesEnd, Head, &V, &DataStart, &Problem)) {
      Warnings.push_back(Here + Problem + "; variable skipped");
      continue;
    }
    if (Last != &Head) {
      ImageVariable Update;
      if (!EntryFields(Data, Size, EntriesEnd, *Last, &Update, &DataStart, &Problem)) {
        Warnings.push_back(At(Last->Offset) + Problem + "; variable skipped");
        continue;
      }
    }
    if (!EntryDataEnd(Data, *Last, DataStart, &DataEnd)) {
      Warnings.push_back(At(Last->Offset) + "extended header does not fit the entry; variable skipped");
      continue;
    }
    V.Attributes = UefiAttributes(Head.Flags);
    V.Data.assign(Data + DataStart, Data + DataEnd);
    V.Store = Kind;
    V.Offset = Head.Offset;
    Copies.Offer(std::move(V), true);
  }
  Copies.Emit(Out);
}

bool IsNvar(const UINT8 *Data, size_t Size) { return Size >= kNvarHeaderSize && Get32(Data) == kNvarSignature; }

}  // namespace

bool ReadVariableStore(const UINT8 *Data, size_t Size, std::vector<ImageVariable> &Out,
                       std::vector<std::string> &Warnings) {
  if (Data == nullptr) return false;
  if (TryVss(Data, Size, Out, Warnings)) return true;
  if (!IsNvar(Data, Size)) return false;
  ReadNvar(Data, Size, "NVAR", Out, Warnings);
  return true;
}

const char *VariableStoreFileKind(const EFI_GUID &FileGuid) {
  if (std::memcmp(&FileGuid, &kNvarStoreFileGuid, sizeof FileGuid) == 0) return "NVAR";
  if (std::memcmp(&FileGuid, &kStdDefaultsFileGuid, sizeof FileGuid) == 0) return "StdDefaults";
  return nullptr;
}

bool ReadVariableStoreFile(const EFI_GUID &FileGuid, const UINT8 *Data, size_t Size,
                           std::vector<ImageVariable> &Out, std::vector<std::string> &Warnings) {
  const char *Kind = VariableStoreFileKind(FileGuid);
  if (Kind == nullptr || Data == nullptr || !IsNvar(Data, Size)) return false;
  ReadNvar(Data, Size, Kind, Out, Warnings);
  return true;
}
