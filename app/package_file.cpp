// Checking package-list files before any byte of them reaches the firmware.
#include "app/package_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ifr.h"

namespace corvane::app {
namespace {

uint32_t Read32(const uint8_t *P) { return P[0] | P[1] << 8 | P[2] << 16 | (uint32_t)P[3] << 24; }

std::string Offset(size_t Value) {
  char Buffer[32];
  std::snprintf(Buffer, sizeof Buffer, "0x%zX", Value);
  return Buffer;
}

// Walks the opcodes of one forms package body and collects its form sets.
bool WalkForms(const uint8_t *Body, size_t Size, size_t Base, PackageFile *Out, std::string *Error) {
  size_t At = 0;
  while (At < Size) {
    if (Size - At < 2) {
      *Error = "truncated opcode header at offset " + Offset(Base + At);
      return false;
    }
    uint8_t OpCode = Body[At];
    uint8_t Length = Body[At + 1] & 0x7F;
    if (Length < 2) {
      *Error = "opcode 0x" + Offset(OpCode).substr(2) + " at offset " + Offset(Base + At) +
               " has length " + std::to_string(Length);
      return false;
    }
    if (Length > Size - At) {
      *Error = "opcode at offset " + Offset(Base + At) + " runs past the end of its forms package";
      return false;
    }
    if (OpCode == EFI_IFR_FORM_SET_OP) {
      if (Length < 2 + sizeof(EFI_GUID)) {
        *Error = "form set opcode at offset " + Offset(Base + At) + " is too short";
        return false;
      }
      EFI_GUID Guid;
      std::memcpy(&Guid, Body + At + 2, sizeof Guid);
      Out->FormSets.push_back(Guid);
    }
    At += Length;
  }
  return true;
}

// Walks packages from Start to End; every length is checked before use.
bool WalkPackages(const std::vector<uint8_t> &Bytes, size_t Start, size_t End, PackageFile *Out,
                  size_t *PackagesEnd, std::string *Error) {
  size_t At = Start;
  bool SawEnd = false;
  while (At < End) {
    if (SawEnd) {
      *Error = "data after the end package at offset " + Offset(At);
      return false;
    }
    if (End - At < sizeof(EFI_HII_PACKAGE_HEADER)) {
      *Error = "truncated package header at offset " + Offset(At);
      return false;
    }
    uint32_t Length = Bytes[At] | Bytes[At + 1] << 8 | Bytes[At + 2] << 16;
    uint8_t Type = Bytes[At + 3];
    if (Length < sizeof(EFI_HII_PACKAGE_HEADER)) {
      *Error = "package at offset " + Offset(At) + " has length " + std::to_string(Length) +
               ", less than its header";
      return false;
    }
    if (Length > End - At) {
      *Error = "truncated: package at offset " + Offset(At) + " claims " + std::to_string(Length) +
               " bytes, " + std::to_string(End - At) + " remain";
      return false;
    }
    if (Type == EFI_HII_PACKAGE_END) {
      SawEnd = true;
      if (Length != sizeof(EFI_HII_PACKAGE_HEADER)) {
        *Error = "end package at offset " + Offset(At) + " has length " + std::to_string(Length);
        return false;
      }
    } else if (Type == EFI_HII_PACKAGE_FORMS) {
      ++Out->FormsPackages;
      if (!WalkForms(Bytes.data() + At + 4, Length - 4, At + 4, Out, Error)) return false;
    } else if (Type == EFI_HII_PACKAGE_STRINGS) {
      ++Out->StringPackages;
      if (Length < EFI_HII_STRING_PACKAGE_FIXED_SIZE + 1) {
        *Error = "string package at offset " + Offset(At) + " is shorter than its header";
        return false;
      }
      // The language tag follows the fixed header, ends with a zero, and lies
      // within both the header and the package.
      uint32_t HeaderSize = Bytes[At + 4] | Bytes[At + 5] << 8 | Bytes[At + 6] << 16 | (uint32_t)Bytes[At + 7] << 24;
      size_t TagEnd = At + std::min<size_t>(Length, HeaderSize);
      std::string Tag;
      size_t I = At + EFI_HII_STRING_PACKAGE_FIXED_SIZE;
      while (I < TagEnd && Bytes[I] != 0) Tag.push_back((char)Bytes[I++]);
      if (I >= TagEnd) {
        *Error = "string package at offset " + Offset(At) + " has no terminated language in its header";
        return false;
      }
      if (std::find(Out->Languages.begin(), Out->Languages.end(), Tag) == Out->Languages.end()) {
        Out->Languages.push_back(Tag);
      }
    } else if (Type == EFI_HII_PACKAGE_TYPE_ALL) {
      *Error = "package at offset " + Offset(At) + " has type 0";
      return false;
    }
    At += Length;
    if (!SawEnd) *PackagesEnd = At;
  }
  if (!SawEnd) *PackagesEnd = End;
  return true;
}

// A package-list GUID for a headerless file: stable for the same bytes.
EFI_GUID GuidOfBytes(const std::vector<uint8_t> &Bytes) {
  uint64_t A = 0xCBF29CE484222325ULL, B = 0x84222325CBF29CE4ULL;
  for (uint8_t C : Bytes) {
    A = (A ^ C) * 0x100000001B3ULL;
    B = (B ^ C) * 0x100000001B3ULL + 1;
  }
  EFI_GUID G;
  std::memcpy(&G, &A, 8);
  std::memcpy((uint8_t *)&G + 8, &B, 8);
  return G;
}

}  // namespace

namespace {

// Checks Bytes as a package-list file into Result (all but its List) and
// gives the list's GUID, where its packages start and where they end (an END
// package excluded).
bool CheckPackageFile(const std::vector<uint8_t> &Bytes, PackageFile *Result, EFI_GUID *ListGuid,
                      size_t *Start, size_t *PackagesEnd, std::string *Error) {
  if (Bytes.empty()) {
    *Error = "the file is empty";
    return false;
  }
  // A header is taken as one when its length field matches the file size.
  *Start = 0;
  *ListGuid = EFI_GUID{};
  if (Bytes.size() >= sizeof(EFI_HII_PACKAGE_LIST_HEADER) &&
      Read32(Bytes.data() + 16) >= sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    uint32_t Claimed = Read32(Bytes.data() + 16);
    if (Claimed == Bytes.size()) {
      *Start = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
      Result->HadHeader = true;
      std::memcpy(ListGuid, Bytes.data(), sizeof *ListGuid);
    } else if (Claimed > Bytes.size() && Claimed - Bytes.size() < 0x1000000) {
      // A bare package never has a length this close to the file's size at
      // offset 16, so this is a cut-short package list.
      std::string Probe;
      PackageFile Scratch;
      size_t Ignored;
      if (!WalkPackages(Bytes, 0, Bytes.size(), &Scratch, &Ignored, &Probe)) {
        *Error = "truncated: the package-list header claims " + std::to_string(Claimed) +
                 " bytes, the file has " + std::to_string(Bytes.size());
        return false;
      }
    }
  }
  *PackagesEnd = *Start;
  std::string Problem;
  if (!WalkPackages(Bytes, *Start, Bytes.size(), Result, PackagesEnd, &Problem)) {
    *Error = (Result->HadHeader ? "" : "not a package list or a sequence of packages: ") + Problem;
    return false;
  }
  if (!Result->HadHeader) *ListGuid = GuidOfBytes(Bytes);
  size_t Total = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + (*PackagesEnd - *Start) + sizeof(EFI_HII_PACKAGE_HEADER);
  if (Total > 0xFFFFFFFFu) {
    *Error = "the package list is too large";
    return false;
  }
  return true;
}

// Whether Bytes are already the list that would be built of them: their own
// header, and an END package as their last bytes (the walk refuses anything
// after one).
bool IsWholeList(const std::vector<uint8_t> &Bytes, const PackageFile &Result, size_t PackagesEnd) {
  return Result.HadHeader && PackagesEnd + sizeof(EFI_HII_PACKAGE_HEADER) == Bytes.size();
}

// The list of header, the packages from Start to PackagesEnd, an END package.
void BuildList(const std::vector<uint8_t> &Bytes, const EFI_GUID &ListGuid, size_t Start, size_t PackagesEnd,
               std::vector<uint8_t> *List) {
  size_t Body = PackagesEnd - Start;
  uint32_t Total = (uint32_t)(sizeof(EFI_HII_PACKAGE_LIST_HEADER) + Body + sizeof(EFI_HII_PACKAGE_HEADER));
  List->clear();
  List->reserve(Total);
  const uint8_t *Guid = (const uint8_t *)&ListGuid;
  List->insert(List->end(), Guid, Guid + sizeof ListGuid);
  const uint8_t *Length = (const uint8_t *)&Total;
  List->insert(List->end(), Length, Length + 4);
  List->insert(List->end(), Bytes.begin() + (long)Start, Bytes.begin() + (long)PackagesEnd);
  EFI_HII_PACKAGE_HEADER End;
  HiiSetPackageHeader(&End, sizeof End, EFI_HII_PACKAGE_END);
  const uint8_t *EndBytes = (const uint8_t *)&End;
  List->insert(List->end(), EndBytes, EndBytes + sizeof End);
}

// Checks Bytes and makes Out of them; Spare, when given, is Bytes itself,
// which the caller gives up: a complete list is taken over, not copied.
bool MakePackageFile(const std::vector<uint8_t> &Bytes, std::vector<uint8_t> *Spare, PackageFile *Out,
                     std::string *Error) {
  PackageFile Result;
  Result.Path = Out->Path;
  EFI_GUID ListGuid;
  size_t Start, PackagesEnd;
  if (!CheckPackageFile(Bytes, &Result, &ListGuid, &Start, &PackagesEnd, Error)) return false;
  if (!IsWholeList(Bytes, Result, PackagesEnd)) {
    BuildList(Bytes, ListGuid, Start, PackagesEnd, &Result.List);
  } else if (Spare != nullptr) {
    Result.List = std::move(*Spare);
    Spare->clear();
  } else {
    Result.List = Bytes;
  }
  *Out = std::move(Result);
  return true;
}

}  // namespace

bool ParsePackageFile(const std::vector<uint8_t> &Bytes, PackageFile *Out, std::string *Error) {
  return MakePackageFile(Bytes, nullptr, Out, Error);
}

bool TakePackageFile(std::vector<uint8_t> *Bytes, PackageFile *Out, std::string *Error) {
  return MakePackageFile(*Bytes, Bytes, Out, Error);
}

bool ReadWholeFile(const std::string &Path, std::vector<uint8_t> *Bytes, std::string *Error) {
  // Opened without blocking and checked before reading: a FIFO or a device
  // named by mistake must not hang the command or feed it without end.
  int Fd = ::open(Path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) {
    *Error = Path + ": cannot be opened (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat Info;
  if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) {
    ::close(Fd);
    *Error = Path + ": not a regular file";
    return false;
  }
  if (Info.st_size > (off_t)(256u << 20)) {
    ::close(Fd);
    *Error = Path + ": larger than 256 MiB";
    return false;
  }
  // Read straight into a buffer of the file's size; should the file have
  // grown since, what follows is read on to its end, up to the same limit.
  std::vector<uint8_t> Data((size_t)Info.st_size);
  size_t Have = 0;
  bool Failed = false, TooLarge = false;
  uint8_t More[4096];
  while (true) {
    bool Inside = Have < Data.size();
    ssize_t N = ::read(Fd, Inside ? Data.data() + Have : More, Inside ? Data.size() - Have : sizeof More);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      Failed = N < 0;
      break;
    }
    if (!Inside) {
      if (Data.size() + (size_t)N > (256u << 20)) {
        TooLarge = true;
        break;
      }
      Data.insert(Data.end(), More, More + N);
    }
    Have += (size_t)N;
  }
  ::close(Fd);
  if (TooLarge) {
    *Error = Path + ": larger than 256 MiB";
    return false;
  }
  if (Failed) {
    *Error = Path + ": cannot be read";
    return false;
  }
  Data.resize(Have);
  *Bytes = std::move(Data);
  return true;
}

bool ReadPackageFile(const std::string &Path, PackageFile *Out, std::string *Error) {
  std::vector<uint8_t> Bytes;
  if (!ReadWholeFile(Path, &Bytes, Error)) return false;
  Out->Path = Path;
  std::string Problem;
  if (!TakePackageFile(&Bytes, Out, &Problem)) {
    *Error = Path + ": " + Problem;
    return false;
  }
  return true;
}

}  // namespace corvane::app
