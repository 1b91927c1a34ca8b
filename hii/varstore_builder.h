// Builders for NVRAM variable stores as firmware images carry them: the
// standard store (GUID- or "$VSS"-signed header, plain or authenticated
// variable headers with their states) and the vendor NVAR store (entries,
// update chains, a GUID table at the end). Tests and fuzz seeds make every
// store with these; damage for error tests is done on the built bytes.
//
//   hii::Bytes vss = hii::BuildVssStore(hii::VssKind::Plain, {{u"Setup", guid, {1, 2, 3}}});
//   hii::NvarStoreBuilder nvar;
//   size_t setup = nvar.Add({.Name = u"Setup", .Guid = guid, .Data = {1, 2, 3}});
//   nvar.Update(setup, {4, 5, 6});
//   hii::Bytes store = nvar.Build();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hii/hii.h"

namespace hii {

// Variable states of the standard store.
constexpr uint8_t kVssAdded = 0x3F;
constexpr uint8_t kVssInTransition = 0x3E;  // added, then marked in deleted transition
constexpr uint8_t kVssDeleted = 0x3C;       // added, in transition, then deleted
constexpr uint8_t kVssHeaderOnly = 0x7F;

// One variable of a standard store.
struct VssVariable {
  std::u16string Name;
  EFI_GUID Guid{};
  Bytes Data;
  uint8_t State = kVssAdded;
  uint32_t Attributes = 0x7;  // non-volatile, boot-service and runtime access
};

enum class VssKind {
  Plain,                // variable-GUID header, plain variable headers
  Authenticated,        // authenticated-variable-GUID header, authenticated variable headers
  SignedPlain,          // "$VSS" header, plain variable headers
  SignedAuthenticated,  // "$VSS" header, authenticated variable headers
};

// The store: header, the variables each at a 4-byte boundary, then erased
// bytes (0xFF) up to Size (0: none). The header's size is the whole store's.
Bytes BuildVssStore(VssKind Kind, const std::vector<VssVariable> &Variables, size_t Size = 0);

// An NVAR store built entry by entry, in the order of the calls.
class NvarStoreBuilder {
 public:
  struct Variable {
    std::u16string Name{};
    EFI_GUID Guid{};
    Bytes Data{};
    bool AsciiName = false;
    bool GuidInline = true;  // else an index into the GUID table
    bool Runtime = true;
    Bytes ExtHeader{};       // extra bytes of an extended header (its size word is added)
  };
  // A variable's first entry; returns its entry number.
  size_t Add(const Variable &V);
  // A data-only update of the variable whose chain starts at Entry, linked
  // from the chain's last entry; returns its entry number.
  size_t Update(size_t Entry, const Bytes &Data);
  // Clears an entry's valid flag (a deleted variable, or a dropped update).
  void Invalidate(size_t Entry);
  // The store: the entries, erased bytes, and the GUID table at the end,
  // the whole Size bytes long (0: no erased bytes).
  Bytes Build(size_t Size = 0) const;
  // Where an entry starts in what Build returns.
  size_t OffsetOf(size_t Entry) const;

 private:
  struct Entry {
    Bytes Body;       // after the 10-byte header
    uint8_t Flags;
    size_t Next;      // entry number of the update, or SIZE_MAX
  };
  std::vector<Entry> Entries_;
  std::vector<EFI_GUID> Guids_;
};

}  // namespace hii
