// UEFI variables: the store, its attribute and sizing rules, and its
// optional persistence to a file.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/internal.h"
#include "platform/lib.h"

namespace {

constexpr UINT64 kDefaultMaxVariable = 64 * 1024;
constexpr UINT64 kDefaultMaxStorage = 1024 * 1024;

constexpr UINT32 kAccessBits =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kAuthenticatedBits = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                      EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                      EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;
constexpr UINT32 kKnownBits = kAccessBits | kAuthenticatedBits |
                              EFI_VARIABLE_HARDWARE_ERROR_RECORD | EFI_VARIABLE_APPEND_WRITE;

struct Variable {
  EFI_GUID Guid;
  std::u16string Name;
  UINT32 Attributes;
  std::vector<UINT8> Data;
};

struct Key {
  EFI_GUID Guid;
  std::u16string Name;
};

struct KeyLess {
  bool operator()(const Key &A, const Key &B) const {
    int Order = std::memcmp(&A.Guid, &B.Guid, sizeof(EFI_GUID));
    return Order != 0 ? Order < 0 : A.Name < B.Name;
  }
};

typedef std::list<Variable>::iterator VariableIt;

struct VariableState {
  std::list<Variable> Items;  // in creation order, the order of enumeration
  std::map<Key, VariableIt, KeyLess> Index;
  UINT64 MaxVariable = kDefaultMaxVariable;
  UINT64 MaxStorage = kDefaultMaxStorage;
  UINT64 Used[2] = {0, 0};  // bytes of name and data: volatile, non-volatile
  std::string Attached;     // store file saved after every change, if any
};

VariableState *gVars = nullptr;

UINT64 Cost(const Variable &Item) { return (Item.Name.size() + 1) * sizeof(CHAR16) + Item.Data.size(); }

int StoreOf(UINT32 Attributes) { return (Attributes & EFI_VARIABLE_NON_VOLATILE) != 0 ? 1 : 0; }

// Reads a caller's name, looking no further than a variable could be long.
bool ReadName(const CHAR16 *Name, std::u16string *Out) {
  UINTN Limit = gVars->MaxVariable / sizeof(CHAR16) + 1;
  UINTN Length = StrnLenS(Name, Limit);
  if (Length == Limit) {
    return false;
  }
  Out->assign(Name, Length);
  return true;
}

VariableIt Find(const EFI_GUID *Guid, const std::u16string &Name) {
  auto Found = gVars->Index.find(Key{*Guid, Name});
  return Found != gVars->Index.end() ? Found->second : gVars->Items.end();
}

void Insert(Variable Item) {
  gVars->Used[StoreOf(Item.Attributes)] += Cost(Item);
  gVars->Items.push_back(std::move(Item));
  VariableIt Position = std::prev(gVars->Items.end());
  gVars->Index[Key{Position->Guid, Position->Name}] = Position;
}

void Erase(VariableIt Position) {
  gVars->Used[StoreOf(Position->Attributes)] -= Cost(*Position);
  gVars->Index.erase(Key{Position->Guid, Position->Name});
  gVars->Items.erase(Position);
}

// ---------------------------------------------------------------------------
// The store file: "CVVSTORE", version, count, then per variable its GUID,
// attributes, name size, data size, name (UCS-2 with terminator) and data,
// and a CRC-32 of everything before it. Integers are little-endian.

const char kMagic[8] = {'C', 'V', 'V', 'S', 'T', 'O', 'R', 'E'};
constexpr UINT32 kVersion = 1;

void Put32(std::vector<UINT8> *Out, UINT32 Value) {
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Out->push_back(static_cast<UINT8>(Value >> Shift));
  }
}

std::vector<UINT8> Serialize() {
  std::vector<UINT8> Out(kMagic, kMagic + sizeof(kMagic));
  Put32(&Out, kVersion);
  UINT32 Count = 0;
  for (const Variable &Item : gVars->Items) {
    Count += StoreOf(Item.Attributes);
  }
  Put32(&Out, Count);
  for (const Variable &Item : gVars->Items) {
    if (StoreOf(Item.Attributes) == 0) {
      continue;
    }
    const UINT8 *Guid = reinterpret_cast<const UINT8 *>(&Item.Guid);
    Out.insert(Out.end(), Guid, Guid + sizeof(EFI_GUID));
    Put32(&Out, Item.Attributes);
    Put32(&Out, static_cast<UINT32>((Item.Name.size() + 1) * sizeof(CHAR16)));
    Put32(&Out, static_cast<UINT32>(Item.Data.size()));
    for (CHAR16 Char : Item.Name) {
      Out.push_back(static_cast<UINT8>(Char));
      Out.push_back(static_cast<UINT8>(Char >> 8));
    }
    Out.push_back(0);
    Out.push_back(0);
    Out.insert(Out.end(), Item.Data.begin(), Item.Data.end());
  }
  Put32(&Out, HostCrc32(Out.data(), Out.size()));
  return Out;
}

bool WriteAll(int File, const std::vector<UINT8> &Bytes) {
  size_t Done = 0;
  while (Done < Bytes.size()) {
    ssize_t Wrote = write(File, Bytes.data() + Done, Bytes.size() - Done);
    if (Wrote <= 0) {
      return false;
    }
    Done += static_cast<size_t>(Wrote);
  }
  return true;
}

EFI_STATUS SaveTo(const std::string &Path) {
  std::vector<UINT8> Bytes = Serialize();
  std::string Temporary = Path + ".tmp." + std::to_string(getpid());
  int File = open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (File < 0) {
    return EFI_DEVICE_ERROR;
  }
  bool Ok = WriteAll(File, Bytes) && fsync(File) == 0;
  Ok = close(File) == 0 && Ok;
  if (!Ok || rename(Temporary.c_str(), Path.c_str()) != 0) {
    unlink(Temporary.c_str());
    return EFI_DEVICE_ERROR;
  }
  // Make the rename itself durable.
  std::string Directory = Path.find('/') == std::string::npos ? "." : Path.substr(0, Path.rfind('/'));
  int Dir = open(Directory.empty() ? "/" : Directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Dir >= 0) {
    fsync(Dir);
    close(Dir);
  }
  return EFI_SUCCESS;
}

UINT32 Get32(const UINT8 *Bytes) {
  return static_cast<UINT32>(Bytes[0]) | (static_cast<UINT32>(Bytes[1]) << 8) |
         (static_cast<UINT32>(Bytes[2]) << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}

// Parses a store file into Out; every length is checked against the file.
EFI_STATUS Parse(const std::vector<UINT8> &Bytes, std::vector<Variable> *Out) {
  const size_t HeaderSize = sizeof(kMagic) + 8;
  if (Bytes.size() < HeaderSize + 4 || std::memcmp(Bytes.data(), kMagic, sizeof(kMagic)) != 0 ||
      Get32(&Bytes[8]) != kVersion) {
    return EFI_VOLUME_CORRUPTED;
  }
  const size_t End = Bytes.size() - 4;
  if (HostCrc32(Bytes.data(), End) != Get32(&Bytes[End])) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINT32 Count = Get32(&Bytes[12]);
  size_t Offset = HeaderSize;
  UINT64 Used = 0;
  std::map<Key, bool, KeyLess> Seen;
  for (UINT32 Number = 0; Number < Count; Number++) {
    const size_t RecordHeader = sizeof(EFI_GUID) + 12;
    if (End - Offset < RecordHeader) {
      return EFI_VOLUME_CORRUPTED;
    }
    Variable Item;
    std::memcpy(&Item.Guid, &Bytes[Offset], sizeof(EFI_GUID));
    Item.Attributes = Get32(&Bytes[Offset + 16]);
    UINT32 NameSize = Get32(&Bytes[Offset + 20]);
    UINT32 DataSize = Get32(&Bytes[Offset + 24]);
    Offset += RecordHeader;
    if (NameSize < 2 * sizeof(CHAR16) || NameSize % 2 != 0 || DataSize == 0 ||
        End - Offset < static_cast<UINT64>(NameSize) + DataSize) {
      return EFI_VOLUME_CORRUPTED;
    }
    if ((Item.Attributes & ~kAccessBits) != 0 ||
        (Item.Attributes & (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS)) !=
            (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS)) {
      return EFI_VOLUME_CORRUPTED;
    }
    for (UINT32 Char = 0; Char + 1 < NameSize / 2; Char++) {
      CHAR16 Value = static_cast<CHAR16>(Bytes[Offset + 2 * Char] | (Bytes[Offset + 2 * Char + 1] << 8));
      if (Value == 0) {
        return EFI_VOLUME_CORRUPTED;
      }
      Item.Name.push_back(Value);
    }
    if (Bytes[Offset + NameSize - 2] != 0 || Bytes[Offset + NameSize - 1] != 0) {
      return EFI_VOLUME_CORRUPTED;
    }
    Offset += NameSize;
    Item.Data.assign(Bytes.begin() + static_cast<long>(Offset),
                     Bytes.begin() + static_cast<long>(Offset + DataSize));
    Offset += DataSize;
    if (!Seen.emplace(Key{Item.Guid, Item.Name}, true).second) {
      return EFI_VOLUME_CORRUPTED;
    }
    if (Cost(Item) > gVars->MaxVariable) {
      return EFI_OUT_OF_RESOURCES;
    }
    Used += Cost(Item);
    Out->push_back(std::move(Item));
  }
  if (Offset != End) {
    return EFI_VOLUME_CORRUPTED;
  }
  return Used > gVars->MaxStorage ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Replace: the file's variables replace the non-volatile ones held now;
// otherwise they are laid over them, and the others stay.
EFI_STATUS LoadFrom(const char *Path, bool Replace = true) {
  int File = open(Path, O_RDONLY | O_CLOEXEC);
  if (File < 0) {
    return errno == ENOENT ? EFI_NOT_FOUND : EFI_DEVICE_ERROR;
  }
  std::vector<UINT8> Bytes;
  UINT8 Chunk[65536];
  for (;;) {
    ssize_t Got = read(File, Chunk, sizeof(Chunk));
    if (Got < 0) {
      close(File);
      return EFI_DEVICE_ERROR;
    }
    if (Got == 0) {
      break;
    }
    Bytes.insert(Bytes.end(), Chunk, Chunk + Got);
  }
  close(File);
  std::vector<Variable> Loaded;
  EFI_STATUS Status = Parse(Bytes, &Loaded);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Only a file that parsed whole replaces the non-volatile variables.
  for (VariableIt Position = gVars->Items.begin(); Position != gVars->Items.end();) {
    VariableIt Next = std::next(Position);
    if (Replace && StoreOf(Position->Attributes) == 1) {
      Erase(Position);
    }
    Position = Next;
  }
  for (Variable &Item : Loaded) {
    if (!Replace) {
      VariableIt Held = Find(&Item.Guid, Item.Name);
      if (Held != gVars->Items.end()) Erase(Held);
    }
    Insert(std::move(Item));
  }
  return EFI_SUCCESS;
}

EFI_STATUS CheckQueryAttributes(UINT32 Attributes) {
  if ((Attributes & kAuthenticatedBits) != 0 ||
      (Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) {
    return EFI_UNSUPPORTED;
  }
  if ((Attributes & ~kKnownBits) != 0 || (Attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

}  // namespace

void HostVariablesStart(void) {
  HostVariablesStop();
  gVars = new VariableState();
}

void HostVariablesStop(void) {
  delete gVars;
  gVars = nullptr;
}

extern "C" void HostVariableSetLimits(UINT64 MaximumVariableSize, UINT64 MaximumStorageSize) {
  if (gVars == nullptr) {
    return;
  }
  if (MaximumVariableSize != 0) {
    gVars->MaxVariable = MaximumVariableSize;
  }
  if (MaximumStorageSize != 0) {
    gVars->MaxStorage = MaximumStorageSize;
  }
}

extern "C" EFI_STATUS HostVariableStoreLoad(const char *Path) {
  if (Path == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gVars == nullptr) {
    return EFI_NOT_READY;
  }
  return LoadFrom(Path);
}

extern "C" EFI_STATUS HostVariableStoreSave(const char *Path) {
  if (Path == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gVars == nullptr) {
    return EFI_NOT_READY;
  }
  return SaveTo(Path);
}

namespace {

EFI_STATUS Attach(const char *Path, bool Replace) {
  if (gVars == nullptr) {
    return EFI_NOT_READY;
  }
  if (Path == nullptr) {
    gVars->Attached.clear();
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = LoadFrom(Path, Replace);
  if (EFI_ERROR(Status) && Status != EFI_NOT_FOUND) {
    return Status;
  }
  gVars->Attached = Path;
  return EFI_SUCCESS;
}

}  // namespace

extern "C" EFI_STATUS HostVariableStoreAttach(const char *Path) { return Attach(Path, true); }

extern "C" EFI_STATUS HostVariableStoreAttachOver(const char *Path) { return Attach(Path, false); }

EFI_STATUS EFIAPI HostGetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 *Attributes,
                                  UINTN *DataSize, VOID *Data) {
  if (VariableName == nullptr || VendorGuid == nullptr || DataSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gVars == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  std::u16string Name;
  if (!ReadName(VariableName, &Name)) {
    return EFI_NOT_FOUND;
  }
  VariableIt Found = Find(VendorGuid, Name);
  if (Found == gVars->Items.end()) {
    return EFI_NOT_FOUND;
  }
  if (Attributes != nullptr) {
    *Attributes = Found->Attributes;
  }
  if (*DataSize < Found->Data.size()) {
    *DataSize = Found->Data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  std::memcpy(Data, Found->Data.data(), Found->Data.size());
  *DataSize = Found->Data.size();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostGetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName,
                                          EFI_GUID *VendorGuid) {
  if (VariableNameSize == nullptr || VariableName == nullptr || VendorGuid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gVars == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  // The name passed in must end within the buffer the caller sized.
  UINTN Chars = *VariableNameSize / sizeof(CHAR16);
  UINTN Length = StrnLenS(VariableName, Chars);
  if (Length == Chars) {
    return EFI_INVALID_PARAMETER;
  }
  VariableIt Next = gVars->Items.begin();
  if (Length != 0) {
    VariableIt Current = Find(VendorGuid, std::u16string(VariableName, Length));
    if (Current == gVars->Items.end()) {
      return EFI_INVALID_PARAMETER;
    }
    Next = std::next(Current);
  }
  if (Next == gVars->Items.end()) {
    return EFI_NOT_FOUND;
  }
  UINTN Needed = (Next->Name.size() + 1) * sizeof(CHAR16);
  if (*VariableNameSize < Needed) {
    *VariableNameSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(VariableName, Next->Name.data(), Next->Name.size() * sizeof(CHAR16));
  VariableName[Next->Name.size()] = 0;
  *VendorGuid = Next->Guid;
  *VariableNameSize = Needed;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostSetVariable(CHAR16 *VariableName, EFI_GUID *VendorGuid, UINT32 Attributes,
                                  UINTN DataSize, VOID *Data) {
  if (VariableName == nullptr || VendorGuid == nullptr || (DataSize != 0 && Data == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (gVars == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  // Authenticated variables and hardware error records need machinery the
  // host does not have.
  if ((Attributes & kAuthenticatedBits) != 0 ||
      (Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) {
    return EFI_UNSUPPORTED;
  }
  const UINT32 Stored = Attributes & kAccessBits;
  const bool Append = (Attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  if ((Attributes & ~kKnownBits) != 0 ||
      (Stored != 0 && (Stored & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) || (Append && Stored == 0)) {
    return EFI_INVALID_PARAMETER;
  }
  std::u16string Name;
  if (!ReadName(VariableName, &Name) || Name.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  VariableIt Found = Find(VendorGuid, Name);
  const bool Exists = Found != gVars->Items.end();
  // Only no access bits at all deletes whatever the variable's attributes.
  if (Exists && Stored != 0 && Found->Attributes != Stored) {
    return EFI_INVALID_PARAMETER;
  }
  std::optional<Variable> Before;
  if (Exists) {
    Before = *Found;
  }
  const bool Delete = Stored == 0 || (DataSize == 0 && !Append);
  if (Delete) {
    if (!Exists) {
      return EFI_NOT_FOUND;
    }
    Erase(Found);
  } else {
    if (Append && DataSize == 0) {
      return EFI_SUCCESS;
    }
    Variable Item;
    Item.Guid = *VendorGuid;
    Item.Name = Name;
    Item.Attributes = Stored;
    if (Append && Exists) {
      Item.Data = Found->Data;
    }
    const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
    Item.Data.insert(Item.Data.end(), Bytes, Bytes + DataSize);
    if (Cost(Item) > gVars->MaxVariable) {
      return EFI_INVALID_PARAMETER;
    }
    const int Store = StoreOf(Stored);
    UINT64 Used = gVars->Used[Store] - (Exists ? Cost(*Found) : 0);
    if (Used + Cost(Item) > gVars->MaxStorage) {
      return EFI_OUT_OF_RESOURCES;
    }
    if (Exists) {
      // Updated in place, so enumeration order stays.
      gVars->Used[Store] = Used + Cost(Item);
      Found->Data = std::move(Item.Data);
    } else {
      Insert(std::move(Item));
    }
  }
  if ((Stored | (Before ? Before->Attributes : 0)) & EFI_VARIABLE_NON_VOLATILE &&
      !gVars->Attached.empty() && EFI_ERROR(SaveTo(gVars->Attached))) {
    // The store on disk did not take the change: undo it in memory too.
    VariableIt Now = Find(VendorGuid, Name);
    if (Now != gVars->Items.end()) {
      if (Before) {
        gVars->Used[StoreOf(Now->Attributes)] -= Cost(*Now);
        Now->Data = Before->Data;
        gVars->Used[StoreOf(Now->Attributes)] += Cost(*Now);
      } else {
        Erase(Now);
      }
    } else if (Before) {
      Insert(*Before);
    }
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostQueryVariableInfo(UINT32 Attributes, UINT64 *MaximumVariableStorageSize,
                                        UINT64 *RemainingVariableStorageSize,
                                        UINT64 *MaximumVariableSize) {
  if (MaximumVariableStorageSize == nullptr || RemainingVariableStorageSize == nullptr ||
      MaximumVariableSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = CheckQueryAttributes(Attributes);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (gVars == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  const int Store = StoreOf(Attributes);
  *MaximumVariableStorageSize = gVars->MaxStorage;
  *RemainingVariableStorageSize =
      gVars->Used[Store] < gVars->MaxStorage ? gVars->MaxStorage - gVars->Used[Store] : 0;
  *MaximumVariableSize = gVars->MaxVariable;
  return EFI_SUCCESS;
}
