// UEFI variables: the store, its attribute and sizing rules, and its
// optional persistence to a file.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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

// The store file of the session, when one is attached.
struct AttachedStore {
  std::string Target;  // the file itself (a link's target)
  bool ReadOnly = false;
  int Lock = -1;  // the locked file: the store as last read or written
  struct FileKeep {
    bool Exists = false;
    mode_t Mode = 0600;
    uid_t Owner = 0;
    gid_t Group = 0;
  } Keep;
  UINT64 FailedSaves = 0;
  bool Attached() const { return !Target.empty(); }
};

struct VariableState {
  std::list<Variable> Items;  // in creation order, the order of enumeration
  std::map<Key, VariableIt, KeyLess> Index;
  UINT64 MaxVariable = kDefaultMaxVariable;
  UINT64 MaxStorage = kDefaultMaxStorage;
  UINT64 Used[2] = {0, 0};  // bytes of name and data: volatile, non-volatile
  AttachedStore Store;      // the file saved after every change, if any
  std::string Problem;      // why the last load, attach or save failed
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
// The store file (docs/vars.md): "CVVSTORE", version, the clock's offset
// (version 2), count, then per variable its GUID, attributes, name size, data
// size, name (UCS-2 with terminator) and data, and a CRC-32 of everything
// before it. Integers are little-endian.

const char kMagic[8] = {'C', 'V', 'V', 'S', 'T', 'O', 'R', 'E'};
constexpr UINT32 kVersion = 2;
constexpr size_t kRecordHeader = sizeof(EFI_GUID) + 12;
// The smallest record: a one-character name and one data byte.
constexpr UINT64 kSmallestRecord = kRecordHeader + 2 * sizeof(CHAR16) + 1;

void Put32(std::vector<UINT8> *Out, UINT32 Value) {
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Out->push_back(static_cast<UINT8>(Value >> Shift));
  }
}

void Put64(std::vector<UINT8> *Out, UINT64 Value) {
  Put32(Out, static_cast<UINT32>(Value));
  Put32(Out, static_cast<UINT32>(Value >> 32));
}

// The largest file a store within the limits can take: the header, the
// CRC, and as many of the smallest records as the storage limit allows.
UINT64 MaxFileSize() {
  const UINT64 Records = gVars->MaxStorage / (kSmallestRecord - kRecordHeader) + 1;
  return 24 + 4 + gVars->MaxStorage + Records * kRecordHeader;
}

std::vector<UINT8> Serialize() {
  std::vector<UINT8> Out(kMagic, kMagic + sizeof(kMagic));
  Put32(&Out, kVersion);
  Put64(&Out, static_cast<UINT64>(HostClockOffset()));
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
    if (Wrote < 0 && errno == EINTR) {
      continue;
    }
    if (Wrote <= 0) {
      if (Wrote == 0) {
        errno = ENOSPC;
      }
      return false;
    }
    Done += static_cast<size_t>(Wrote);
  }
  return true;
}

std::string Reason(const char *What, int Error) { return std::string(What) + " (" + std::strerror(Error) + ")"; }

std::string FolderOf(const std::string &Path) {
  size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) {
    return ".";
  }
  return Slash == 0 ? "/" : Path.substr(0, Slash);
}

// How a store's file is to be replaced: its mode and owner, when it exists.
using FileKeep = AttachedStore::FileKeep;

// Writes Bytes to Target through the one temporary file beside it, renamed
// over Target, so an interrupted write leaves the previous store whole. The
// new file gets the old one's mode and owner. With Lock, the new file is
// locked before it takes Target's place and *Lock becomes its descriptor
// (the old one is closed), so the store stays locked throughout.
bool WriteStoreFile(const std::string &Target, const FileKeep &Keep, const std::vector<UINT8> &Bytes,
                    int *Lock, std::string *Problem) {
  const std::string Temporary = Target + ".tmp";
  int File = open(Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (File < 0) {
    *Problem = Reason("the temporary file cannot be made", errno);
    return false;
  }
  bool Ok = true;
  if (Keep.Exists) {
    // The owner first: a change of owner may clear set-id bits of the mode.
    if (fchown(File, Keep.Owner, Keep.Group) != 0 && fchown(File, Keep.Owner, static_cast<gid_t>(-1)) != 0) {
      *Problem = Reason("its owner cannot be kept", errno);
      Ok = false;
    } else if (fchmod(File, Keep.Mode) != 0) {
      *Problem = Reason("its mode cannot be kept", errno);
      Ok = false;
    }
  }
  if (Ok && Lock != nullptr && flock(File, LOCK_EX | LOCK_NB) != 0) {
    *Problem = Reason("the temporary file cannot be locked", errno);
    Ok = false;
  }
  if (Ok && (!WriteAll(File, Bytes) || fsync(File) != 0)) {
    *Problem = Reason("it cannot be written", errno);
    Ok = false;
  }
  if (!Ok || rename(Temporary.c_str(), Target.c_str()) != 0) {
    if (Ok) {
      *Problem = Reason("it cannot be replaced", errno);
    }
    close(File);
    unlink(Temporary.c_str());
    return false;
  }
  // Make the rename itself durable.
  int Dir = open(FolderOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Dir >= 0) {
    fsync(Dir);
    close(Dir);
  }
  if (Lock != nullptr) {
    if (*Lock >= 0) {
      close(*Lock);
    }
    *Lock = File;
  } else {
    close(File);
  }
  return true;
}

UINT32 Get32(const UINT8 *Bytes) {
  return static_cast<UINT32>(Bytes[0]) | (static_cast<UINT32>(Bytes[1]) << 8) |
         (static_cast<UINT32>(Bytes[2]) << 16) | (static_cast<UINT32>(Bytes[3]) << 24);
}

// A parsed store: its variables and, from version 2 on, the clock's offset.
struct StoreContents {
  std::vector<Variable> Variables;
  bool HasClock = false;
  INT64 ClockOffset = 0;
};

// Parses a store file into Out; every length is checked against the file.
EFI_STATUS Parse(const std::vector<UINT8> &Bytes, StoreContents *Out) {
  if (Bytes.size() < sizeof(kMagic) + 4 || std::memcmp(Bytes.data(), kMagic, sizeof(kMagic)) != 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  const UINT32 Version = Get32(&Bytes[8]);
  const size_t HeaderSize = Version == 1 ? 16 : 24;
  if ((Version != 1 && Version != 2) || Bytes.size() < HeaderSize + 4) {
    return EFI_VOLUME_CORRUPTED;
  }
  const size_t End = Bytes.size() - 4;
  if (HostCrc32(Bytes.data(), End) != Get32(&Bytes[End])) {
    return EFI_VOLUME_CORRUPTED;
  }
  if (Version == 2) {
    Out->HasClock = true;
    Out->ClockOffset = static_cast<INT64>(static_cast<UINT64>(Get32(&Bytes[12])) |
                                          static_cast<UINT64>(Get32(&Bytes[16])) << 32);
    if (!HostClockOffsetFits(Out->ClockOffset)) {
      return EFI_VOLUME_CORRUPTED;
    }
  }
  UINT32 Count = Get32(&Bytes[HeaderSize - 4]);
  size_t Offset = HeaderSize;
  UINT64 Used = 0;
  std::map<Key, bool, KeyLess> Seen;
  for (UINT32 Number = 0; Number < Count; Number++) {
    if (End - Offset < kRecordHeader) {
      return EFI_VOLUME_CORRUPTED;
    }
    Variable Item;
    std::memcpy(&Item.Guid, &Bytes[Offset], sizeof(EFI_GUID));
    Item.Attributes = Get32(&Bytes[Offset + 16]);
    UINT32 NameSize = Get32(&Bytes[Offset + 20]);
    UINT32 DataSize = Get32(&Bytes[Offset + 24]);
    Offset += kRecordHeader;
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
    Out->Variables.push_back(std::move(Item));
  }
  if (Offset != End) {
    return EFI_VOLUME_CORRUPTED;
  }
  return Used > gVars->MaxStorage ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Reads an open store file whole, refusing what is not a regular file or is
// larger than any store within the limits.
EFI_STATUS ReadStoreFile(int File, std::vector<UINT8> *Bytes, std::string *Problem) {
  struct stat Info;
  if (fstat(File, &Info) != 0) {
    *Problem = Reason("cannot be read", errno);
    return EFI_DEVICE_ERROR;
  }
  if (!S_ISREG(Info.st_mode)) {
    *Problem = "not a regular file";
    return EFI_UNSUPPORTED;
  }
  const UINT64 Limit = MaxFileSize();
  if (static_cast<UINT64>(Info.st_size) > Limit) {
    *Problem = "larger than " + std::to_string(Limit) + " bytes, more than a variable store holds";
    return EFI_BAD_BUFFER_SIZE;
  }
  Bytes->clear();
  Bytes->reserve(static_cast<size_t>(Info.st_size));
  UINT8 Chunk[65536];
  for (;;) {
    ssize_t Got = pread(File, Chunk, sizeof(Chunk), static_cast<off_t>(Bytes->size()));
    if (Got < 0 && errno == EINTR) {
      continue;
    }
    if (Got < 0) {
      *Problem = Reason("cannot be read", errno);
      return EFI_DEVICE_ERROR;
    }
    if (Got == 0) {
      return EFI_SUCCESS;
    }
    // A file that grows while it is read is held to the same limit.
    if (Bytes->size() + static_cast<size_t>(Got) > Limit) {
      *Problem = "larger than " + std::to_string(Limit) + " bytes, more than a variable store holds";
      return EFI_BAD_BUFFER_SIZE;
    }
    Bytes->insert(Bytes->end(), Chunk, Chunk + Got);
  }
}

// Replaces the non-volatile variables with a parsed store's (or, Over, lays
// the store's over them), and moves the clock to its offset.
void Apply(StoreContents &Loaded, bool Over) {
  for (VariableIt Position = gVars->Items.begin(); Position != gVars->Items.end() && !Over;) {
    VariableIt Next = std::next(Position);
    if (StoreOf(Position->Attributes) == 1) {
      Erase(Position);
    }
    Position = Next;
  }
  for (Variable &Item : Loaded.Variables) {
    VariableIt Held = Find(&Item.Guid, Item.Name);
    if (Held != gVars->Items.end()) {
      Erase(Held);
    }
    Insert(std::move(Item));
  }
  if (Loaded.HasClock) {
    HostClockSetOffset(Loaded.ClockOffset);
  }
}

// Reads, checks and applies the store in an open file; nothing changes
// unless it parses whole. An empty file (with Empty allowed) is an empty store.
EFI_STATUS LoadFd(int File, bool EmptyAllowed, bool Over, std::string *Problem) {
  std::vector<UINT8> Bytes;
  EFI_STATUS Status = ReadStoreFile(File, &Bytes, Problem);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  StoreContents Loaded;
  if (Bytes.empty() && EmptyAllowed) {
    Apply(Loaded, Over);
    return EFI_SUCCESS;
  }
  Status = Parse(Bytes, &Loaded);
  if (Status == EFI_VOLUME_CORRUPTED) {
    *Problem = "not a variable store, or a damaged one";
  } else if (Status == EFI_OUT_OF_RESOURCES) {
    *Problem = "holds more than the variable store's limits";
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Apply(Loaded, Over);
  return EFI_SUCCESS;
}

EFI_STATUS LoadFrom(const char *Path, std::string *Problem) {
  // Not blocking, so that a FIFO is refused instead of waited on.
  int File = open(Path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (File < 0) {
    *Problem = Reason("cannot be opened", errno);
    return errno == ENOENT ? EFI_NOT_FOUND : EFI_DEVICE_ERROR;
  }
  EFI_STATUS Status = LoadFd(File, false, false, Problem);
  close(File);
  return Status;
}

FileKeep KeepOf(const struct stat &Info) {
  FileKeep Keep;
  Keep.Exists = true;
  Keep.Mode = Info.st_mode & 07777;
  Keep.Owner = Info.st_uid;
  Keep.Group = Info.st_gid;
  return Keep;
}

// The file a store path names: a link is followed to its target, so that
// the target is what is read and replaced. False with Problem set when the
// path can't be a store.
bool ResolveStore(const std::string &Path, std::string *Target, std::string *Problem) {
  struct stat Info;
  if (lstat(Path.c_str(), &Info) == 0 && S_ISLNK(Info.st_mode)) {
    char *Resolved = realpath(Path.c_str(), nullptr);
    if (Resolved == nullptr) {
      *Problem = Reason("is a link that leads nowhere", errno);
      return false;
    }
    *Target = Resolved;
    std::free(Resolved);
  } else {
    *Target = Path;
  }
  struct stat Folder;
  const std::string Dir = FolderOf(*Target);
  if (stat(Dir.c_str(), &Folder) != 0 || !S_ISDIR(Folder.st_mode)) {
    *Problem = "its folder " + Dir + " does not exist";
    return false;
  }
  return true;
}

EFI_STATUS SaveTo(const std::string &Path, std::string *Problem) {
  std::string Target;
  if (!ResolveStore(Path, &Target, Problem)) {
    return EFI_DEVICE_ERROR;
  }
  FileKeep Keep;
  struct stat Info;
  if (stat(Target.c_str(), &Info) == 0) {
    Keep = KeepOf(Info);
  }
  return WriteStoreFile(Target, Keep, Serialize(), nullptr, Problem) ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

void Detach() {
  if (gVars->Store.Lock >= 0) {
    close(gVars->Store.Lock);
  }
  gVars->Store = AttachedStore();
}

// Saves the attached store after a change; false (with the failure counted
// and its reason kept) when the store did not take it.
bool SaveAttached() {
  AttachedStore &Store = gVars->Store;
  std::string Problem;
  if (Store.ReadOnly) {
    Problem = "it was opened read-only";
  } else {
    struct stat Info;
    FileKeep Keep = Store.Keep;
    if (fstat(Store.Lock, &Info) == 0) {
      Keep = KeepOf(Info);
    }
    if (WriteStoreFile(Store.Target, Keep, Serialize(), &Store.Lock, &Problem)) {
      return true;
    }
  }
  Store.FailedSaves++;
  gVars->Problem = Problem;
  return false;
}

// Opens Path as the session's store: resolves links, refuses what can't be
// read or written as a store, locks it (unless read-only) and loads it.
EFI_STATUS AttachStore(const char *Path, bool ReadOnly, bool Over, std::string *Problem) {
  AttachedStore Store;
  Store.ReadOnly = ReadOnly;
  if (!ResolveStore(Path, &Store.Target, Problem)) {
    return EFI_NOT_FOUND;
  }
  const std::string &Target = Store.Target;
  // A second session that opened the file just before a save replaced it
  // holds the old file: it tries again on the new one.
  for (int Attempt = 0; Attempt < 8; Attempt++) {
    int File = open(Target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (File < 0 && errno == ENOENT) {
      if (ReadOnly) {
        Store.Keep = FileKeep();
        gVars->Store = Store;
        return EFI_SUCCESS;  // a missing store is empty
      }
      // Made empty now, so that it can be locked for the session.
      File = open(Target.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    }
    if (File < 0) {
      *Problem = Reason("cannot be opened", errno);
      return errno == EACCES ? EFI_ACCESS_DENIED : EFI_DEVICE_ERROR;
    }
    struct stat Info;
    if (fstat(File, &Info) != 0 || !S_ISREG(Info.st_mode)) {
      close(File);
      *Problem = "not a regular file";
      return EFI_UNSUPPORTED;
    }
    if (!ReadOnly) {
      if (access(Target.c_str(), W_OK) != 0 || access(FolderOf(Target).c_str(), W_OK | X_OK) != 0) {
        int Error = errno;
        close(File);
        *Problem = Reason("may not be written", Error) + "; it can be opened read-only";
        return EFI_WRITE_PROTECTED;
      }
      if (Info.st_uid != geteuid() && geteuid() != 0) {
        close(File);
        *Problem = "belongs to another user, and replacing it would change its owner; it can be opened read-only";
        return EFI_WRITE_PROTECTED;
      }
      if (flock(File, LOCK_EX | LOCK_NB) != 0) {
        int Error = errno;
        close(File);
        *Problem = Error == EWOULDBLOCK ? "in use by another session; it can be opened read-only"
                                        : Reason("cannot be locked", Error);
        return EFI_ACCESS_DENIED;
      }
      struct stat Now;
      if (stat(Target.c_str(), &Now) != 0 || Now.st_ino != Info.st_ino || Now.st_dev != Info.st_dev) {
        close(File);
        continue;
      }
      // Holding the lock, a temporary file left by a killed session is stale.
      unlink((Target + ".tmp").c_str());
    }
    EFI_STATUS Status = LoadFd(File, true, Over, Problem);
    if (EFI_ERROR(Status)) {
      close(File);
      return Status;
    }
    Store.Keep = KeepOf(Info);
    if (ReadOnly) {
      close(File);
    } else {
      Store.Lock = File;
    }
    gVars->Store = Store;
    return EFI_SUCCESS;
  }
  *Problem = "keeps being replaced by another session";
  return EFI_ACCESS_DENIED;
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
  if (gVars != nullptr) {
    Detach();
  }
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
  gVars->Problem.clear();
  return LoadFrom(Path, &gVars->Problem);
}

extern "C" EFI_STATUS HostVariableStoreSave(const char *Path) {
  if (Path == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gVars == nullptr) {
    return EFI_NOT_READY;
  }
  gVars->Problem.clear();
  return SaveTo(Path, &gVars->Problem);
}

extern "C" EFI_STATUS HostVariableStoreOpen(const char *Path, UINT32 Flags) {
  if (gVars == nullptr) {
    return EFI_NOT_READY;
  }
  if ((Flags & ~static_cast<UINT32>(HOST_VARIABLE_STORE_READ_ONLY | HOST_VARIABLE_STORE_OVER)) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  Detach();
  gVars->Problem.clear();
  if (Path == nullptr) {
    return EFI_SUCCESS;
  }
  if (*Path == 0) {
    return EFI_INVALID_PARAMETER;
  }
  return AttachStore(Path, (Flags & HOST_VARIABLE_STORE_READ_ONLY) != 0, (Flags & HOST_VARIABLE_STORE_OVER) != 0,
                     &gVars->Problem);
}

extern "C" EFI_STATUS HostVariableStoreAttach(const char *Path) { return HostVariableStoreOpen(Path, 0); }

extern "C" const char *HostVariableStoreProblem(void) { return gVars == nullptr ? "" : gVars->Problem.c_str(); }

extern "C" UINT64 HostVariableStoreFailedSaves(void) {
  return gVars == nullptr ? 0 : gVars->Store.FailedSaves;
}

EFI_STATUS HostVariableStoreClockChanged(void) {
  if (gVars == nullptr || !gVars->Store.Attached()) {
    return EFI_SUCCESS;
  }
  if (SaveAttached()) {
    return EFI_SUCCESS;
  }
  return gVars->Store.ReadOnly ? EFI_WRITE_PROTECTED : EFI_DEVICE_ERROR;
}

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
  const bool Delete = Stored == 0 || (DataSize == 0 && !Append);
  // Writing what is already there changes nothing, so there is nothing to
  // save (nor to refuse, in a read-only store).
  if (Exists && !Delete && !Append && Found->Data.size() == DataSize &&
      std::memcmp(Found->Data.data(), Data, DataSize) == 0) {
    return EFI_SUCCESS;
  }
  std::optional<Variable> Before;
  if (Exists) {
    Before = *Found;
  }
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
      gVars->Store.Attached() && !SaveAttached()) {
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
    return gVars->Store.ReadOnly ? EFI_WRITE_PROTECTED : EFI_DEVICE_ERROR;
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
