// The protocol database: handles, protocol interfaces, open records and
// protocol-notify registrations.
//
// Handles and registrations removed from the database stay allocated (and
// invalid) until the firmware stops, so no pointer is handed out twice in a
// run. Changes happen at TPL_NOTIFY; the notify events of an install run when
// the level drops back, after the database is consistent again.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "host/internal.h"
#include "platform/lib.h"

namespace {

// Ownership runs one way: a handle owns its interfaces, the database state owns handles, entries
// and registrations. The other pointers among these types are plain back references, so whoever
// removes an object must unlink it from the other side first.
struct ProtocolEntry;
struct HostHandle;

// One agent's use of an interface. Repeated opens with the same agent, controller and attributes
// share a record and raise Count; a different value in one of the three makes a separate record.
struct OpenRecord {
  EFI_HANDLE Agent;
  EFI_HANDLE Controller;
  UINT32 Attributes;
  UINT32 Count;
};

// Sits in two lists at once: the owning one in its handle and the plain one in its protocol entry.
// Both must change together, or the entry keeps a pointer to freed memory.
struct Interface {
  ProtocolEntry *Entry;
  HostHandle *Handle;
  VOID *Pointer;
  UINT64 Sequence;  // order of installation, renewed by a reinstall
  std::vector<OpenRecord> Opens;
};

// The address of this object is the EFI_HANDLE callers see. A live handle carries at least one
// interface once the call that made it returns; losing the last one ends its life.
struct HostHandle {
  std::vector<std::unique_ptr<Interface>> Protocols;
};

// Its address is the registration key given to the caller. Position is compared with
// Interface::Sequence, so one number is enough to tell which installs are still unreported.
struct Registration {
  ProtocolEntry *Entry;
  EFI_EVENT Event;
  UINT64 Position;  // the last install this registration has been given
};

// Made at most once per GUID, by the first install or notify registration, and kept until the
// firmware stops even when both lists are empty. Pointers to it and to its Guid therefore stay
// valid for the whole run.
struct ProtocolEntry {
  EFI_GUID Guid;
  std::vector<Interface *> Interfaces;  // in Sequence order
  std::vector<Registration *> Notifies;
};

// Compares raw bytes. The map needs only a consistent order, so this has no relation to the way a
// GUID is printed.
struct GuidLess {
  bool operator()(const EFI_GUID &A, const EFI_GUID &B) const {
    return std::memcmp(&A, &B, sizeof(EFI_GUID)) < 0;
  }
};

// Splits owning from validity: the Owned lists keep memory allocated, while Live and
// LiveRegistrations decide what is still accepted from a caller. Removal touches only the latter
// two, along with Order and the entries' lists.
struct ProtocolState {
  std::map<EFI_GUID, std::unique_ptr<ProtocolEntry>, GuidLess> Entries;
  std::vector<std::unique_ptr<HostHandle>> OwnedHandles;
  std::unordered_set<HostHandle *> Live;
  std::vector<HostHandle *> Order;  // live handles in creation order
  std::vector<std::unique_ptr<Registration>> OwnedRegistrations;
  std::unordered_set<Registration *> LiveRegistrations;
  // One counter for all protocols. The numbers within one entry may have gaps, but they still
  // rise, which is all the searches rely on.
  UINT64 Sequence = 0;
};

// Null while the firmware is stopped. The helpers below, apart from the two lookups, use it
// without a check, so each public function has to rule out null before calling them.
ProtocolState *gProtocols = nullptr;

const EFI_GUID kDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

// Holds TPL_NOTIFY for the life of a database change.
class TplGuard {
 public:
  TplGuard() : Old(HostRaiseTpl(TPL_NOTIFY)) {}
  ~TplGuard() { HostRestoreTpl(Old); }

 private:
  EFI_TPL Old;
};

// Turns a caller's handle into a live object, or null. The pointer is only looked up in the set
// and not followed, so a stale or arbitrary value is rejected without reading its memory.
HostHandle *LookupHandle(EFI_HANDLE Handle) {
  if (gProtocols == nullptr || Handle == nullptr) {
    return nullptr;
  }
  HostHandle *Found = static_cast<HostHandle *>(Handle);
  return gProtocols->Live.count(Found) != 0 ? Found : nullptr;
}

// Works as LookupHandle does, for registration keys: a key whose event has been closed is still
// allocated but no longer in the live set, and gives null.
Registration *LookupRegistration(VOID *Key) {
  if (gProtocols == nullptr || Key == nullptr) {
    return nullptr;
  }
  Registration *Found = static_cast<Registration *>(Key);
  return gProtocols->LiveRegistrations.count(Found) != 0 ? Found : nullptr;
}

// With Create false a GUID that nobody has installed or registered gives null, which searches
// treat as nothing found. With Create true the result is not null.
ProtocolEntry *FindEntry(const EFI_GUID *Guid, bool Create) {
  auto Found = gProtocols->Entries.find(*Guid);
  if (Found != gProtocols->Entries.end()) {
    return Found->second.get();
  }
  if (!Create) {
    return nullptr;
  }
  auto Entry = std::make_unique<ProtocolEntry>();
  Entry->Guid = *Guid;
  ProtocolEntry *Raw = Entry.get();
  gProtocols->Entries.emplace(*Guid, std::move(Entry));
  return Raw;
}

// The first match is the only one, because the install functions refuse a GUID the handle already
// carries.
Interface *FindInterface(HostHandle *Handle, const EFI_GUID *Guid) {
  for (auto &Item : Handle->Protocols) {
    if (CompareGuid(&Item->Entry->Guid, Guid)) {
      return Item.get();
    }
  }
  return nullptr;
}

// The new handle is live at once but empty. The caller must add an interface before it lets go of
// its TplGuard, or an empty handle becomes visible to searches.
HostHandle *NewHandle() {
  auto Handle = std::make_unique<HostHandle>();
  HostHandle *Raw = Handle.get();
  gProtocols->OwnedHandles.push_back(std::move(Handle));
  gProtocols->Live.insert(Raw);
  gProtocols->Order.push_back(Raw);
  return Raw;
}

// Takes the handle out of validity and search order but leaves it in OwnedHandles. A caller's old
// copy then fails LookupHandle instead of matching some later handle at the same address.
void DeleteHandleIfEmpty(HostHandle *Handle) {
  if (!Handle->Protocols.empty()) {
    return;
  }
  gProtocols->Live.erase(Handle);
  gProtocols->Order.erase(std::remove(gProtocols->Order.begin(), gProtocols->Order.end(), Handle),
                          gProtocols->Order.end());
}

void SignalNotifies(ProtocolEntry *Entry) {
  // Copied: a notification may register or close while we walk.
  std::vector<Registration *> Notifies = Entry->Notifies;
  for (Registration *Item : Notifies) {
    // An item dropped during the walk is still allocated, so its pointer can be tested here; its
    // Event must not be signalled any more.
    if (gProtocols->LiveRegistrations.count(Item) != 0) {
      HostSignalEvent(Item->Event);
    }
  }
}

// Precondition: the handle is live and doesn't carry Guid yet. The interface is linked on both
// sides before the notifies are signalled, and appending the newest Sequence at the back keeps the
// entry's list sorted.
void AddInterface(HostHandle *Handle, const EFI_GUID *Guid, VOID *Pointer) {
  ProtocolEntry *Entry = FindEntry(Guid, true);
  auto Item = std::make_unique<Interface>();
  Item->Entry = Entry;
  Item->Handle = Handle;
  Item->Pointer = Pointer;
  Item->Sequence = ++gProtocols->Sequence;
  Entry->Interfaces.push_back(Item.get());
  Handle->Protocols.push_back(std::move(Item));
  SignalNotifies(Entry);
}

// Only driver and exclusive opens block a removal or replacement. Records from other kinds of open
// don't, and they vanish together with the interface when it is removed.
bool HeldByDriver(const Interface *Item) {
  for (const OpenRecord &Open : Item->Opens) {
    if ((Open.Attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) != 0) {
      return true;
    }
  }
  return false;
}

// Removes an interface whose removal has been checked; the handle stays.
void RemoveInterface(Interface *Item) {
  ProtocolEntry *Entry = Item->Entry;
  // The entry's plain pointer has to go first: erasing from the handle's list below destroys the
  // object.
  Entry->Interfaces.erase(std::remove(Entry->Interfaces.begin(), Entry->Interfaces.end(), Item),
                          Entry->Interfaces.end());
  std::vector<std::unique_ptr<Interface>> &List = Item->Handle->Protocols;
  for (auto Position = List.begin(); Position != List.end(); ++Position) {
    if (Position->get() == Item) {
      // This frees Item, so neither it nor Position may be used afterwards, hence the immediate
      // break. The caller still has to call DeleteHandleIfEmpty.
      List.erase(Position);
      break;
    }
  }
}

// Size of the first instance of a device path, its end node excluded; false
// when a node's length is too short to move on.
bool DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN *Size) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Path);
  UINTN Offset = 0;
  for (;;) {
    const UINT8 *Node = Bytes + Offset;
    // The length is stored low byte first and may be unaligned, so it is put together from bytes:
    // 0x10, 0x01 gives 16 + 256 = 272.
    UINTN Length = static_cast<UINTN>(Node[2]) | (static_cast<UINTN>(Node[3]) << 8);
    if (Node[0] == END_DEVICE_PATH_TYPE) {
      *Size = Offset;
      return true;
    }
    // A node can't be shorter than its own header. Without this test a length of 0 would keep
    // Offset in place and loop forever.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return false;
    }
    Offset += Length;
  }
}

// The handle with Protocol whose device path is the longest prefix of Path.
EFI_STATUS MatchDevicePath(const EFI_GUID *Protocol, const EFI_DEVICE_PATH_PROTOCOL *Path,
                           HostHandle **Best, UINTN *BestSize) {
  // Sizes leave out the end node, so a shorter path can match the start of a longer one. With
  // nodes of 12 and 6 bytes PathSize is 18; candidates of 12 and 18 equal bytes both match, and
  // the 18 wins.
  UINTN PathSize = 0;
  if (!DevicePathSize(Path, &PathSize)) {
    return EFI_INVALID_PARAMETER;
  }
  ProtocolEntry *Entry = FindEntry(Protocol, false);
  *Best = nullptr;
  *BestSize = 0;
  if (Entry == nullptr) {
    return EFI_NOT_FOUND;
  }
  // Entry lists the handles that carry Protocol, but the comparison uses each handle's own device
  // path, so handles without one are skipped.
  for (Interface *Item : Entry->Interfaces) {
    Interface *PathItem = FindInterface(Item->Handle, &kDevicePathGuid);
    if (PathItem == nullptr || PathItem->Pointer == nullptr) {
      continue;
    }
    const EFI_DEVICE_PATH_PROTOCOL *Candidate =
        static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(PathItem->Pointer);
    UINTN Size = 0;
    // The size test comes before memcmp, which keeps the comparison inside Path. Equal bytes
    // include equal node lengths, so a match always ends on a node boundary of Path.
    if (!DevicePathSize(Candidate, &Size) || Size > PathSize ||
        std::memcmp(Candidate, Path, Size) != 0) {
      continue;
    }
    // The null test lets a candidate of size 0, a bare end node, match when nothing better exists.
    // The strict comparison keeps the earliest installed handle on a tie.
    if (*Best == nullptr || Size > *BestSize) {
      *Best = Item->Handle;
      *BestSize = Size;
    }
  }
  return *Best != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Whether another handle already carries exactly this device path.
bool DevicePathInstalled(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  HostHandle *Best = nullptr;
  UINTN BestSize = 0;
  UINTN PathSize = 0;
  if (Path == nullptr || !DevicePathSize(Path, &PathSize)) {
    return false;
  }
  return MatchDevicePath(&kDevicePathGuid, Path, &Best, &BestSize) == EFI_SUCCESS &&
         BestSize == PathSize;
}

// The next interface installed under a registration's GUID since its last
// answer; Commit moves the registration past it.
Interface *NextForRegistration(Registration *Item, bool Commit) {
  for (Interface *Candidate : Item->Entry->Interfaces) {
    if (Candidate->Sequence > Item->Position) {
      if (Commit) {
        Item->Position = Candidate->Sequence;
      }
      return Candidate;
    }
  }
  return nullptr;
}

// The handles a search finds, in database order; a registration's search
// finds at most one and only peeks.
EFI_STATUS Search(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol, VOID *SearchKey,
                  std::vector<HostHandle *> *Found) {
  switch (SearchType) {
    case AllHandles:
      *Found = gProtocols->Order;
      break;
    case ByProtocol: {
      if (Protocol == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      ProtocolEntry *Entry = FindEntry(Protocol, false);
      if (Entry != nullptr) {
        for (Interface *Item : Entry->Interfaces) {
          Found->push_back(Item->Handle);
        }
      }
      break;
    }
    // Protocol is ignored here, as the registration already names its entry.
    case ByRegisterNotify: {
      if (SearchKey == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      Registration *Item = LookupRegistration(SearchKey);
      if (Item == nullptr) {
        return EFI_NOT_FOUND;
      }
      Interface *Next = NextForRegistration(Item, false);
      if (Next != nullptr) {
        Found->push_back(Next->Handle);
      }
      break;
    }
    default:
      return EFI_INVALID_PARAMETER;
  }
  return Found->empty() ? EFI_NOT_FOUND : EFI_SUCCESS;
}

// Call it only after a successful Search with the same key and once the result is sure to reach
// the caller; the lookup isn't checked for null. For the other search types there is nothing to
// move.
void CommitSearch(EFI_LOCATE_SEARCH_TYPE SearchType, VOID *SearchKey) {
  if (SearchType == ByRegisterNotify) {
    NextForRegistration(LookupRegistration(SearchKey), true);
  }
}

struct Pair {
  EFI_GUID *Guid;
  VOID *Pointer;
};

// The checks before a multiple install or uninstall look only at the database, so they can't see a
// GUID repeated within the call. Without this test an install would add it twice, and an uninstall
// would collect the same interface twice and use it after it was freed.
bool HasDuplicateGuid(const std::vector<Pair> &Pairs) {
  for (size_t First = 0; First < Pairs.size(); First++) {
    for (size_t Second = First + 1; Second < Pairs.size(); Second++) {
      if (CompareGuid(Pairs[First].Guid, Pairs[Second].Guid)) {
        return true;
      }
    }
  }
  return false;
}

// The GUID/interface pairs of a variadic call, up to its null GUID.
void EFIAPI ReadPairs(VA_LIST Args, std::vector<Pair> *Pairs) {
  for (;;) {
    EFI_GUID *Guid = VA_ARG(Args, EFI_GUID *);
    // The terminator stands alone, so the loop must stop before reading a pointer for it. A null
    // interface pointer in a pair is allowed and doesn't end the list.
    if (Guid == nullptr) {
      break;
    }
    VOID *Pointer = VA_ARG(Args, VOID *);
    Pairs->push_back(Pair{Guid, Pointer});
  }
}

// The interface Protocol of Handle that is Pointer, found to be removed or
// replaced. Drivers holding it would have to be disconnected, which the host
// can't do.
EFI_STATUS FindReplaceable(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID *Pointer, HostHandle **Target,
                           Interface **Item) {
  *Target = LookupHandle(Handle);
  if (*Target == nullptr || Protocol == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Item = FindInterface(*Target, Protocol);
  // The caller must name the pointer now installed; an outdated one is treated as not found, so a
  // caller can't remove what someone else has put in its place.
  if (*Item == nullptr || (*Item)->Pointer != Pointer) {
    return EFI_NOT_FOUND;
  }
  if (HeldByDriver(*Item)) {
    return EFI_ACCESS_DENIED;
  }
  return EFI_SUCCESS;
}

}  // namespace

void HostProtocolsStart(void) {
  // Stopping first frees the database of an earlier start, so a repeated start doesn't leak it;
  // with nothing started it does nothing.
  HostProtocolsStop();
  gProtocols = new ProtocolState();
}

// Frees handles, interfaces, entries and registrations in one go. From here on lookups give null,
// and handles and keys from this run must not be used after another start.
void HostProtocolsStop(void) {
  delete gProtocols;
  gProtocols = nullptr;
}

bool HostIsValidHandle(EFI_HANDLE Handle) { return LookupHandle(Handle) != nullptr; }

// Walks the owned list because the event may have several registrations. A successful erase from
// the live set shows that this one was still active and has to leave its entry's Notifies too; the
// object itself stays allocated.
void HostProtocolsForgetEvent(EFI_EVENT Event) {
  if (gProtocols == nullptr) {
    return;
  }
  for (auto &Owned : gProtocols->OwnedRegistrations) {
    Registration *Item = Owned.get();
    if (Item->Event == Event && gProtocols->LiveRegistrations.erase(Item) != 0) {
      std::vector<Registration *> &List = Item->Entry->Notifies;
      List.erase(std::remove(List.begin(), List.end(), Item), List.end());
    }
  }
}

// A null *Handle asks for a new handle. An existing one must be live and not carry Protocol yet;
// both are checked before anything is created, so a failure changes nothing.
EFI_STATUS EFIAPI HostInstallProtocolInterface(EFI_HANDLE *Handle, EFI_GUID *Protocol,
                                               EFI_INTERFACE_TYPE InterfaceType, VOID *Interface) {
  if (Handle == nullptr || Protocol == nullptr || InterfaceType != EFI_NATIVE_INTERFACE ||
      gProtocols == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HostHandle *Target = nullptr;
  if (*Handle != nullptr) {
    Target = LookupHandle(*Handle);
    if (Target == nullptr || FindInterface(Target, Protocol) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // Released only on return, after *Handle has been written, so a notify function held back by the
  // level finds the caller's handle already set.
  TplGuard Guard;
  if (Target == nullptr) {
    Target = NewHandle();
  }
  AddInterface(Target, Protocol, Interface);
  *Handle = Target;
  return EFI_SUCCESS;
}

// The handle itself goes with its last interface. Target remains usable after RemoveInterface,
// since that frees only the interface.
EFI_STATUS EFIAPI HostUninstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                                 VOID *Interface) {
  HostHandle *Target = nullptr;
  ::Interface *Item = nullptr;
  EFI_STATUS Status = FindReplaceable(Handle, Protocol, Interface, &Target, &Item);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  TplGuard Guard;
  RemoveInterface(Item);
  DeleteHandleIfEmpty(Target);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostReinstallProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                                 VOID *OldInterface, VOID *NewInterface) {
  HostHandle *Target = nullptr;
  Interface *Item = nullptr;
  EFI_STATUS Status = FindReplaceable(Handle, Protocol, OldInterface, &Target, &Item);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  TplGuard Guard;
  // A reinstalled interface counts as a new one for every registration.
  ProtocolEntry *Entry = Item->Entry;
  // Moved to the back because the new Sequence is the highest and the list must stay sorted. With
  // 3, 7 and 9 in the list and the counter at 9, reinstalling 3 gives 7, 9, 10. The handle's own
  // list and the open records stay as they are.
  Entry->Interfaces.erase(std::remove(Entry->Interfaces.begin(), Entry->Interfaces.end(), Item),
                          Entry->Interfaces.end());
  Item->Pointer = NewInterface;
  Item->Sequence = ++gProtocols->Sequence;
  Entry->Interfaces.push_back(Item);
  SignalNotifies(Entry);
  return EFI_SUCCESS;
}

// Installs all pairs or none: every check is made before the first handle or interface is created.
// The argument list must end with a null GUID.
EFI_STATUS EFIAPI HostInstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  if (Handle == nullptr || gProtocols == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<Pair> Pairs;
  VA_LIST Args;
  VA_START(Args, Handle);
  ReadPairs(Args, &Pairs);
  VA_END(Args);
  // An empty list is refused, as it would leave a new handle without a protocol.
  if (Pairs.empty() || HasDuplicateGuid(Pairs)) {
    return EFI_INVALID_PARAMETER;
  }
  HostHandle *Target = nullptr;
  if (*Handle != nullptr) {
    Target = LookupHandle(*Handle);
    if (Target == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // Raised before the checks, so no notification held back by this level can change the database
  // between a check and the installs that depend on it.
  TplGuard Guard;
  for (const Pair &Item : Pairs) {
    if (Target != nullptr && FindInterface(Target, Item.Guid) != nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (CompareGuid(Item.Guid, &kDevicePathGuid) &&
        DevicePathInstalled(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Item.Pointer))) {
      return EFI_ALREADY_STARTED;
    }
  }
  if (Target == nullptr) {
    Target = NewHandle();
  }
  for (const Pair &Item : Pairs) {
    AddInterface(Target, Item.Guid, Item.Pointer);
  }
  *Handle = Target;
  return EFI_SUCCESS;
}

// Unlike the install, an empty list is accepted and removes nothing. A mismatch or a driver's hold
// is reported as EFI_INVALID_PARAMETER here, not with the separate codes of the single uninstall.
EFI_STATUS EFIAPI HostUninstallMultipleProtocolInterfaces(EFI_HANDLE Handle, ...) {
  HostHandle *Target = LookupHandle(Handle);
  if (Target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<Pair> Pairs;
  VA_LIST Args;
  VA_START(Args, Handle);
  ReadPairs(Args, &Pairs);
  VA_END(Args);
  if (HasDuplicateGuid(Pairs)) {
    return EFI_INVALID_PARAMETER;
  }
  // Every pair is checked before anything is removed: all or nothing.
  std::vector<Interface *> Items;
  for (const Pair &Item : Pairs) {
    Interface *Found = FindInterface(Target, Item.Guid);
    if (Found == nullptr || Found->Pointer != Item.Pointer || HeldByDriver(Found)) {
      return EFI_INVALID_PARAMETER;
    }
    Items.push_back(Found);
  }
  TplGuard Guard;
  for (Interface *Item : Items) {
    RemoveInterface(Item);
  }
  DeleteHandleIfEmpty(Target);
  return EFI_SUCCESS;
}

// Checks arguments first, then whether the protocol is there, then conflicts with a holder, and
// records the open last, so a failed open leaves no record. The parameter Interface hides the
// struct of that name, hence ::Interface in the body.
EFI_STATUS EFIAPI HostOpenProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface,
                                   EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                                   UINT32 Attributes) {
  if (Protocol == nullptr ||
      (Interface == nullptr && Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL)) {
    return EFI_INVALID_PARAMETER;
  }
  HostHandle *Target = LookupHandle(Handle);
  if (Target == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Null counts as not valid here. That matters only for the modes below that demand an agent or a
  // controller.
  const bool AgentOk = LookupHandle(AgentHandle) != nullptr;
  const bool ControllerOk = LookupHandle(ControllerHandle) != nullptr;
  // Matches the whole value rather than single bits, so a combination not listed, such as
  // BY_DRIVER with GET_PROTOCOL, is refused.
  switch (Attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL:
      break;
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      if (!AgentOk || !ControllerOk || ControllerHandle == Handle) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!AgentOk || !ControllerOk) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!AgentOk) {
        return EFI_INVALID_PARAMETER;
      }
      break;
    default:
      return EFI_INVALID_PARAMETER;
  }
  ::Interface *Item = FindInterface(Target, Protocol);
  if (Item == nullptr) {
    if (Interface != nullptr && Attributes != EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
      *Interface = nullptr;
    }
    return EFI_UNSUPPORTED;
  }
  // A test neither writes *Interface, which may be null in this mode, nor leaves a record. Past
  // this point Interface is known to be non-null.
  if (Attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL) {
    return EFI_SUCCESS;
  }
  const UINT32 Held = EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE;
  // The first holding record decides, and there is at most one, since a second holder never gets
  // past this loop. If agent A holds BY_DRIVER, the same request from A gives EFI_ALREADY_STARTED
  // with the interface, while A asking for BY_DRIVER with EXCLUSIVE, or another agent asking for
  // either, is denied.
  if ((Attributes & Held) != 0) {
    for (const OpenRecord &Open : Item->Opens) {
      if ((Open.Attributes & Held) == 0) {
        continue;
      }
      // Held by the same agent in the same way: already started; otherwise
      // the holder would have to be disconnected, which the host can't do.
      if (Open.Agent == AgentHandle && Open.Attributes == Attributes) {
        *Interface = Item->Pointer;
        return EFI_ALREADY_STARTED;
      }
      return EFI_ACCESS_DENIED;
    }
  }
  *Interface = Item->Pointer;
  // An open without an agent can't be closed by name, so it isn't recorded. With an agent, two
  // equal GET_PROTOCOL opens leave one record with Count 2.
  if (AgentHandle != nullptr) {
    for (OpenRecord &Open : Item->Opens) {
      if (Open.Agent == AgentHandle && Open.Controller == ControllerHandle &&
          Open.Attributes == Attributes) {
        Open.Count++;
        return EFI_SUCCESS;
      }
    }
    Item->Opens.push_back(OpenRecord{AgentHandle, ControllerHandle, Attributes, 1});
  }
  return EFI_SUCCESS;
}

// Drops every record of this agent and controller, whatever its attributes or Count: one close
// ends an open made twice. A null controller matches only records that were made with a null
// controller.
EFI_STATUS EFIAPI HostCloseProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, EFI_HANDLE AgentHandle,
                                    EFI_HANDLE ControllerHandle) {
  HostHandle *Target = LookupHandle(Handle);
  if (Target == nullptr || Protocol == nullptr || LookupHandle(AgentHandle) == nullptr ||
      (ControllerHandle != nullptr && LookupHandle(ControllerHandle) == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  Interface *Item = FindInterface(Target, Protocol);
  if (Item == nullptr) {
    return EFI_NOT_FOUND;
  }
  size_t Before = Item->Opens.size();
  Item->Opens.erase(std::remove_if(Item->Opens.begin(), Item->Opens.end(),
                                   [&](const OpenRecord &Open) {
                                     return Open.Agent == AgentHandle &&
                                            Open.Controller == ControllerHandle;
                                   }),
                    Item->Opens.end());
  return Item->Opens.size() != Before ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Gives a copy of the records in a pool buffer that the caller frees; later opens and closes don't
// show in it. The outputs are written only on success.
EFI_STATUS EFIAPI HostOpenProtocolInformation(EFI_HANDLE Handle, EFI_GUID *Protocol,
                                              EFI_OPEN_PROTOCOL_INFORMATION_ENTRY **EntryBuffer,
                                              UINTN *EntryCount) {
  HostHandle *Target = LookupHandle(Handle);
  if (Target == nullptr || Protocol == nullptr || EntryBuffer == nullptr || EntryCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Interface *Item = FindInterface(Target, Protocol);
  if (Item == nullptr) {
    return EFI_NOT_FOUND;
  }
  VOID *Buffer = nullptr;
  UINTN Count = Item->Opens.size();
  EFI_STATUS Status =
      HostAllocatePool(EfiBootServicesData, Count * sizeof(EFI_OPEN_PROTOCOL_INFORMATION_ENTRY), &Buffer);
  if (EFI_ERROR(Status)) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries =
      static_cast<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *>(Buffer);
  for (UINTN Index = 0; Index < Count; Index++) {
    const OpenRecord &Open = Item->Opens[Index];
    Entries[Index] = EFI_OPEN_PROTOCOL_INFORMATION_ENTRY{Open.Agent, Open.Controller,
                                                         Open.Attributes, Open.Count};
  }
  *EntryBuffer = Entries;
  *EntryCount = Count;
  return EFI_SUCCESS;
}

// With no agent the open leaves no record, so an interface obtained this way never blocks an
// uninstall.
EFI_STATUS EFIAPI HostHandleProtocol(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  return HostOpenProtocol(Handle, Protocol, Interface, nullptr, nullptr,
                          EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL);
}

// The caller frees the array but not the GUIDs, which belong to the database.
EFI_STATUS EFIAPI HostProtocolsPerHandle(EFI_HANDLE Handle, EFI_GUID ***ProtocolBuffer,
                                         UINTN *ProtocolBufferCount) {
  HostHandle *Target = LookupHandle(Handle);
  if (Target == nullptr || ProtocolBuffer == nullptr || ProtocolBufferCount == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = Target->Protocols.size();
  VOID *Buffer = nullptr;
  if (EFI_ERROR(HostAllocatePool(EfiBootServicesData, Count * sizeof(EFI_GUID *), &Buffer))) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_GUID **Guids = static_cast<EFI_GUID **>(Buffer);
  for (UINTN Index = 0; Index < Count; Index++) {
    // The entry's GUID lives until the firmware stops.
    Guids[Index] = &Target->Protocols[Index]->Entry->Guid;
  }
  *ProtocolBuffer = Guids;
  *ProtocolBufferCount = Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostRegisterProtocolNotify(EFI_GUID *Protocol, EFI_EVENT Event,
                                             VOID **Registration) {
  if (Protocol == nullptr || Registration == nullptr || !HostIsValidEvent(Event) ||
      gProtocols == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Item = std::make_unique<::Registration>();
  // Creates the entry when needed, so a caller can register before the protocol is first
  // installed.
  Item->Entry = FindEntry(Protocol, true);
  Item->Event = Event;
  // Starting at the current counter leaves out what is installed already: with the counter at 9,
  // the first interface reported is number 10 or later.
  Item->Position = gProtocols->Sequence;
  ::Registration *Raw = Item.get();
  gProtocols->OwnedRegistrations.push_back(std::move(Item));
  gProtocols->LiveRegistrations.insert(Raw);
  Raw->Entry->Notifies.push_back(Raw);
  *Registration = Raw;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostLocateProtocol(EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr || gProtocols == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Interface = nullptr;
  if (Registration != nullptr) {
    ::Registration *Item = LookupRegistration(Registration);
    if (Item == nullptr || !CompareGuid(&Item->Entry->Guid, Protocol)) {
      return EFI_NOT_FOUND;
    }
    ::Interface *Next = NextForRegistration(Item, true);
    if (Next == nullptr) {
      return EFI_NOT_FOUND;
    }
    *Interface = Next->Pointer;
    return EFI_SUCCESS;
  }
  // Without a registration the oldest entry in the list answers. A reinstall moves an interface to
  // the back, so the answer can change to another handle's interface.
  ProtocolEntry *Entry = FindEntry(Protocol, false);
  if (Entry == nullptr || Entry->Interfaces.empty()) {
    return EFI_NOT_FOUND;
  }
  *Interface = Entry->Interfaces.front()->Pointer;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostLocateHandle(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol,
                                   VOID *SearchKey, UINTN *BufferSize, EFI_HANDLE *Buffer) {
  if (BufferSize == nullptr || gProtocols == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::vector<HostHandle *> Found;
  EFI_STATUS Status = Search(SearchType, Protocol, SearchKey, &Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Needed = Found.size() * sizeof(EFI_HANDLE);
  // Comes before the null check on Buffer so that a size of 0 with a null buffer works as a query:
  // three handles of 8 bytes report 24. The registration isn't moved on here, so the second call
  // finds the same handle.
  if (*BufferSize < Needed) {
    *BufferSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (size_t Index = 0; Index < Found.size(); Index++) {
    Buffer[Index] = Found[Index];
  }
  *BufferSize = Needed;
  CommitSearch(SearchType, SearchKey);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE SearchType, EFI_GUID *Protocol,
                                         VOID *SearchKey, UINTN *NoHandles, EFI_HANDLE **Buffer) {
  if (NoHandles == nullptr || Buffer == nullptr || gProtocols == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *NoHandles = 0;
  *Buffer = nullptr;
  std::vector<HostHandle *> Found;
  EFI_STATUS Status = Search(SearchType, Protocol, SearchKey, &Found);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  VOID *Block = nullptr;
  if (EFI_ERROR(HostAllocatePool(EfiBootServicesData, Found.size() * sizeof(EFI_HANDLE), &Block))) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_HANDLE *Handles = static_cast<EFI_HANDLE *>(Block);
  for (size_t Index = 0; Index < Found.size(); Index++) {
    Handles[Index] = Found[Index];
  }
  *NoHandles = Found.size();
  *Buffer = Handles;
  // Done only after the allocation has succeeded; otherwise a failure would use up an install the
  // caller never saw.
  CommitSearch(SearchType, SearchKey);
  return EFI_SUCCESS;
}

// On success *DevicePath moves forward inside the caller's own path and nothing is copied. With
// nodes of 12 and 6 bytes and a 12-byte match it points at the 6-byte node; after a full match it
// points at the end node. On failure both outputs stay untouched.
EFI_STATUS EFIAPI HostLocateDevicePath(EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                       EFI_HANDLE *Device) {
  if (Protocol == nullptr || DevicePath == nullptr || *DevicePath == nullptr ||
      Device == nullptr || gProtocols == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HostHandle *Best = nullptr;
  UINTN BestSize = 0;
  EFI_STATUS Status = MatchDevicePath(Protocol, *DevicePath, &Best, &BestSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Device = Best;
  *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<UINT8 *>(*DevicePath) +
                                                             BestSize);
  return EFI_SUCCESS;
}
