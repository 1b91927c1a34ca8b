// The --vars store file reader under arbitrary bytes.
//
// The input is a store file without its last four bytes: the CRC the reader
// checks is appended, so that the records are reached. Each input is loaded
// over a store holding one known variable. A refused file must change
// nothing and say why; an accepted one must be saved and read back as the
// same file, and leave the clock readable.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "host/host.h"
#include "host/internal.h"

namespace {

const EFI_GUID kGuid = {0x6A0F3C21, 0x9D4E, 0x4B17, {0x8C, 0x2A, 0x51, 0xE3, 0x07, 0xB9, 0xD4, 0x6F}};
CHAR16 kName[] = u"Kept";
const UINT8 kData[] = {1, 2, 3};
constexpr UINT32 kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

struct Host {
  EFI_RUNTIME_SERVICES *Rt = nullptr;
  std::string Dir;
  Host() {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    Check(St != nullptr);
    Rt = St->RuntimeServices;
    // Small limits, so that inputs of a few kilobytes reach them.
    HostVariableSetLimits(512, 4096);
    char Template[] = "/tmp/corvane-fuzz-store-XXXXXX";
    Check(mkdtemp(Template) != nullptr);
    Dir = Template;
  }
  ~Host() {
    std::remove((Dir + "/in").c_str());
    std::remove((Dir + "/a").c_str());
    std::remove((Dir + "/b").c_str());
    rmdir(Dir.c_str());
  }
};

Host &TheHost() {
  static Host Instance;
  return Instance;
}

void Write(const std::string &Path, const std::vector<UINT8> &Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  Check(Out.good());
}

std::vector<UINT8> Read(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<UINT8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

bool KeptIsThere(EFI_RUNTIME_SERVICES *Rt) {
  UINT8 Buffer[8];
  UINTN Size = sizeof(Buffer);
  UINT32 Attributes = 0;
  EFI_GUID Guid = kGuid;
  return Rt->GetVariable(kName, &Guid, &Attributes, &Size, Buffer) == EFI_SUCCESS && Attributes == kAttributes &&
         Size == sizeof(kData) && std::memcmp(Buffer, kData, sizeof(kData)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size > 16384) return 0;
  Host &H = TheHost();
  EFI_GUID Guid = kGuid;
  HostClockSetOffset(0);
  Check(H.Rt->SetVariable(kName, &Guid, kAttributes, sizeof(kData), const_cast<UINT8 *>(kData)) == EFI_SUCCESS);

  std::vector<UINT8> File(Data, Data + Size);
  const UINT32 Crc = HostCrc32(File.data(), File.size());
  for (int Shift = 0; Shift < 32; Shift += 8) File.push_back(static_cast<UINT8>(Crc >> Shift));
  const std::string In = H.Dir + "/in", A = H.Dir + "/a", B = H.Dir + "/b";
  Write(In, File);

  if (HostVariableStoreLoad(In.c_str()) != EFI_SUCCESS) {
    Check(HostVariableStoreProblem()[0] != 0);
    Check(KeptIsThere(H.Rt));
    Check(HostClockOffset() == 0);
    return 0;
  }
  EFI_TIME Time;
  Check(H.Rt->GetTime(&Time, nullptr) == EFI_SUCCESS);
  Check(H.Rt->SetTime(&Time) == EFI_SUCCESS);

  Check(HostVariableStoreSave(A.c_str()) == EFI_SUCCESS);
  Check(HostVariableStoreLoad(A.c_str()) == EFI_SUCCESS);
  Check(HostVariableStoreSave(B.c_str()) == EFI_SUCCESS);
  Check(Read(A) == Read(B));
  return 0;
}
