// Builders for NVRAM variable stores.
#include "hii/varstore_builder.h"

#include <cstring>
#include <stdexcept>

namespace hii {
namespace {

// The GUID at the start of a store tells a reader which variable header layout follows.
const EFI_GUID kVariableGuid = {0xDDCF3616, 0x3275, 0x4164, {0x98, 0xB6, 0xFE, 0x85, 0x70, 0x7F, 0xFE, 0x7D}};
const EFI_GUID kAuthenticatedGuid = {0xAAF32C78, 0x947B, 0x439A, {0xA1, 0x80, 0x2E, 0x14, 0x4E, 0xC3, 0x77, 0x92}};

void PutName(Bytes &Out, const std::u16string &Name) {
  for (char16_t C : Name) Put16(Out, (uint16_t)C);
  Put16(Out, 0);
}

// Bits of the flags byte that ends each entry header. They also say how to read the body: whether
// it starts with a GUID or an index, how the name is coded, or that it is data alone.
constexpr uint8_t kNvarRuntime = 0x01, kNvarAscii = 0x02, kNvarGuid = 0x04, kNvarDataOnly = 0x08,
                  kNvarExt = 0x10, kNvarValid = 0x80;

}  // namespace

Bytes BuildVssStore(VssKind Kind, const std::vector<VssVariable> &Variables, size_t Size) {
  bool Signed = Kind == VssKind::SignedPlain || Kind == VssKind::SignedAuthenticated;
  bool AuthHeaders = Kind == VssKind::Authenticated || Kind == VssKind::SignedAuthenticated;
  Bytes Out;
  Out.reserve(64);  // GCC 12 at -O3 warns falsely about an insert into an empty vector
  if (Signed) {
    Out.insert(Out.end(), {'$', 'V', 'S', 'S'});
  } else {
    PutGuid(Out, AuthHeaders ? kAuthenticatedGuid : kVariableGuid);
  }
  // The size field is at 16 after a GUID and at 4 after "$VSS". An offset is kept because a
  // pointer would not survive the vector's growth.
  size_t SizeAt = Out.size();
  Put32(Out, 0);
  Put8(Out, 0x5A);  // formatted
  Put8(Out, 0xFE);  // healthy
  Put16(Out, 0);
  Put32(Out, 0);
  for (const VssVariable &V : Variables) {
    while (Out.size() % 4 != 0) Out.push_back(0xFF);
    // Built ahead of the header, which states the name's size in bytes with its terminator:
    // u"Setup" counts as 12.
    Bytes Name;
    PutName(Name, V.Name);
    Put16(Out, 0x55AA);
    Put8(Out, V.State);
    Put8(Out, 0);
    Put32(Out, V.Attributes);
    // These 28 bytes sit between the attributes and the sizes, making the variable header 60 bytes
    // instead of 32.
    if (AuthHeaders) {
      Put64(Out, 0);                    // monotonic count
      Out.insert(Out.end(), 16, 0);     // time stamp
      Put32(Out, 0);                    // public key index
    }
    Put32(Out, (uint32_t)Name.size());
    Put32(Out, (uint32_t)V.Data.size());
    PutGuid(Out, V.Guid);
    PutBytes(Out, Name);
    PutBytes(Out, V.Data);
  }
  if (Size != 0) {
    if (Size < Out.size()) throw std::invalid_argument("store larger than its size");
    Out.resize(Size, 0xFF);
  }
  // Taken after the fill, so the size written into the header includes the erased bytes.
  uint32_t Total = (uint32_t)Out.size();
  std::memcpy(&Out[SizeAt], &Total, 4);
  return Out;
}

// Lays out the body as GUID or index, name, data, then extended header, setting the flag for each
// choice as it goes. The returned number is the index into Entries_, which Update, Invalidate and
// OffsetOf take.
size_t NvarStoreBuilder::Add(const Variable &V) {
  Entry E{{}, (uint8_t)(kNvarValid | (V.Runtime ? kNvarRuntime : 0)), SIZE_MAX};
  if (V.GuidInline) {
    E.Flags |= kNvarGuid;
    PutGuid(E.Body, V.Guid);
  } else {
    // Variables with the same GUID share one table slot. The index is stored in a single byte, so
    // 0xFF is the highest usable.
    size_t Index = 0;
    while (Index < Guids_.size() && std::memcmp(&Guids_[Index], &V.Guid, sizeof V.Guid) != 0) ++Index;
    if (Index == Guids_.size()) Guids_.push_back(V.Guid);
    if (Index > 0xFF) throw std::invalid_argument("GUID table full");
    Put8(E.Body, (uint8_t)Index);
  }
  if (V.AsciiName) {
    E.Flags |= kNvarAscii;
    for (char16_t C : V.Name) {
      if (C > 0x7F) throw std::invalid_argument("not an ASCII name");
      Put8(E.Body, (uint8_t)C);
    }
    Put8(E.Body, 0);
  } else {
    PutName(E.Body, V.Name);
  }
  PutBytes(E.Body, V.Data);
  // The extended header ends the body, and its size word comes last and counts itself: 3 extra
  // bytes give a size of 5.
  if (!V.ExtHeader.empty()) {
    E.Flags |= kNvarExt;
    PutBytes(E.Body, V.ExtHeader);
    Put16(E.Body, (uint16_t)(V.ExtHeader.size() + 2));
  }
  Entries_.push_back(std::move(E));
  return Entries_.size() - 1;
}

// Follows the links to the end of the chain, so passing the first entry each time is enough: after
// Add gives 0, two calls of Update(0) link 0 to 1 to 2. An unknown entry number throws before
// anything changes.
size_t NvarStoreBuilder::Update(size_t First, const Bytes &Data) {
  size_t Last = First;
  while (Entries_.at(Last).Next != SIZE_MAX) Last = Entries_[Last].Next;
  // A data-only entry has no name or GUID; it belongs to its variable only through the link. Just
  // the runtime flag is carried over.
  Entries_.push_back({Data, (uint8_t)(kNvarValid | kNvarDataOnly | (Entries_[First].Flags & kNvarRuntime)), SIZE_MAX});
  Entries_[Last].Next = Entries_.size() - 1;
  return Entries_.size() - 1;
}

// Only the flag changes. The entry keeps its bytes and its link, so no offsets move and the chain
// can still be followed.
void NvarStoreBuilder::Invalidate(size_t Entry) { Entries_.at(Entry).Flags &= (uint8_t)~kNvarValid; }

// The 10 is the entry header: signature 4, length 2, next 3, flags 1. It must agree with what
// Build writes.
size_t NvarStoreBuilder::OffsetOf(size_t Entry) const {
  size_t Offset = 0;
  for (size_t I = 0; I < Entry; ++I) Offset += 10 + Entries_.at(I).Body.size();
  return Offset;
}

Bytes NvarStoreBuilder::Build(size_t Size) const {
  std::vector<size_t> Offsets;
  size_t Offset = 0;
  // Offsets are worked out in a pass of their own because an entry's link points forward, to an
  // entry not yet written.
  for (const Entry &E : Entries_) {
    Offsets.push_back(Offset);
    Offset += 10 + E.Body.size();
  }
  Bytes Out;
  for (size_t I = 0; I < Entries_.size(); ++I) {
    const Entry &E = Entries_[I];
    size_t Length = 10 + E.Body.size();
    if (Length > 0xFFFF) throw std::invalid_argument("NVAR entry too large");
    Out.insert(Out.end(), {'N', 'V', 'A', 'R'});
    Put16(Out, (uint16_t)Length);
    // The link is a distance from this entry's own start, not from the store's: an entry at 30
    // updated by one at 75 stores 45. 0xFFFFFF marks the end of a chain.
    uint32_t Next = E.Next == SIZE_MAX ? 0xFFFFFF : (uint32_t)(Offsets[E.Next] - Offsets[I]);
    Put8(Out, (uint8_t)Next);
    Put8(Out, (uint8_t)(Next >> 8));
    Put8(Out, (uint8_t)(Next >> 16));
    Put8(Out, E.Flags);
    PutBytes(Out, E.Body);
  }
  // The GUID table has to end exactly at the store's end, so the fill stops short of it. With Size
  // 4096 and two GUIDs, 0xFF runs up to 4064, then GUID 1 goes there and GUID 0 at 4080.
  size_t Table = Guids_.size() * sizeof(EFI_GUID);
  if (Size != 0 && Size < Out.size() + Table) throw std::invalid_argument("store larger than its size");
  Out.resize((Size != 0 ? Size : Out.size() + Table) - Table, 0xFF);
  // Index 0 is the last GUID of the store.
  for (size_t I = Guids_.size(); I-- > 0;) PutGuid(Out, Guids_[I]);
  return Out;
}

}  // namespace hii
