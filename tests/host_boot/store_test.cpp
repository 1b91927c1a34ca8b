// The variable store file of a session: what is refused as a store, the lock
// against a second session, the one temporary name, links, mode and owner,
// read-only sessions, and the clock's offset kept with the variables.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/internal.h"
#include "host_boot/fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

class StoreTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Dir = fs::path(::testing::TempDir()) /
          ("store_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Store = (Dir / "setup.vars").string();
  }
  void TearDown() override {
    HostVariableStoreAttach(nullptr);
    HostTest::TearDown();
    fs::remove_all(Dir);
  }
  EFI_STATUS Set(const CHAR16 *Name, const std::string &Data) {
    return Rt->SetVariable(const_cast<CHAR16 *>(Name), G(kGuidA), kNvBs, Data.size(),
                           const_cast<char *>(Data.data()));
  }
  std::string Get(const CHAR16 *Name) {
    char Buffer[64];
    UINTN Size = sizeof Buffer;
    if (Rt->GetVariable(const_cast<CHAR16 *>(Name), G(kGuidA), nullptr, &Size, Buffer) != EFI_SUCCESS) return "";
    return std::string(Buffer, Size);
  }
  // A new firmware, as the next run of the command starts one.
  void Restart() {
    HostVariableStoreAttach(nullptr);
    HostFirmwareStop();
    St = HostFirmwareStart();
    ASSERT_NE(St, nullptr);
    Bs = St->BootServices;
    Rt = St->RuntimeServices;
  }
  // Whether another session could take the store's lock now.
  bool Lockable(const std::string &Path) {
    int File = open(Path.c_str(), O_RDONLY);
    if (File < 0) return true;
    bool Free = flock(File, LOCK_EX | LOCK_NB) == 0;
    close(File);
    return Free;
  }
  std::string Problem() { return HostVariableStoreProblem(); }

  fs::path Dir;
  std::string Store;
};

TEST_F(StoreTest, WhatCannotBeAStoreIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0600), 0);
  // Sparse, so nothing is written to disk; far beyond any store's size.
  int Big = open((Dir / "big").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(Big, 0);
  ASSERT_EQ(ftruncate(Big, off_t(3) << 30), 0);
  close(Big);
  ASSERT_EQ(symlink((Dir / "nowhere").c_str(), (Dir / "dangling").c_str()), 0);
  struct Case {
    std::string Path;
    EFI_STATUS Status;
    std::string Problem;
  } Cases[] = {
      {"/dev/zero", EFI_UNSUPPORTED, "not a regular file"},
      {(Dir / "fifo").string(), EFI_UNSUPPORTED, "not a regular file"},
      {Dir.string(), EFI_UNSUPPORTED, "not a regular file"},
      {(Dir / "big").string(), EFI_BAD_BUFFER_SIZE, "more than a variable store holds"},
      {(Dir / "no" / "store").string(), EFI_NOT_FOUND, "its folder " + (Dir / "no").string() + " does not exist"},
      {(Dir / "dangling").string(), EFI_NOT_FOUND, "is a link that leads nowhere"},
  };
  ASSERT_EQ(Set(u"Kept", "1"), EFI_SUCCESS);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Path);
    for (UINT32 Flags : {0u, (UINT32)HOST_VARIABLE_STORE_READ_ONLY}) {
      EXPECT_EQ(HostVariableStoreOpen(C.Path.c_str(), Flags), C.Status);
      EXPECT_NE(Problem().find(C.Problem), std::string::npos) << Problem();
    }
    EXPECT_EQ(HostVariableStoreLoad(C.Path.c_str()) == EFI_SUCCESS, false);
    EXPECT_EQ(Get(u"Kept"), "1");
  }
  // Nothing was made beside the refused paths.
  EXPECT_FALSE(fs::exists(Dir / "no"));
  EXPECT_FALSE(fs::exists(Dir / "nowhere"));
}

TEST_F(StoreTest, ASessionLocksItsStoreAndClearsAStaleTemporaryFile) {
  std::ofstream(Store + ".tmp") << "left by a killed session";
  ASSERT_EQ(HostVariableStoreAttach(Store.c_str()), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Store + ".tmp"));
  EXPECT_TRUE(fs::exists(Store));  // made empty, so that it can be locked
  EXPECT_FALSE(Lockable(Store));
  // Saves replace the file and the new one is locked in turn; no temporary
  // file stays.
  ASSERT_EQ(Set(u"A", "1"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"A", "2"), EFI_SUCCESS);
  EXPECT_FALSE(Lockable(Store));
  size_t Files = 0;
  for (const fs::directory_entry &Entry : fs::directory_iterator(Dir)) Files += Entry.path() != Store;
  EXPECT_EQ(Files, 0u);

  // A second session meanwhile: its own descriptor conflicts like another
  // process's would.
  int Other = open(Store.c_str(), O_RDONLY);
  ASSERT_GE(Other, 0);
  HostVariableStoreAttach(nullptr);
  EXPECT_TRUE(Lockable(Store));
  ASSERT_EQ(flock(Other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(HostVariableStoreAttach(Store.c_str()), EFI_ACCESS_DENIED);
  EXPECT_EQ(Problem(), "in use by another session; it can be opened read-only");
  // Read-only it opens, reads what was saved, and writes nothing.
  std::string Before;
  {
    std::ifstream In(Store, std::ios::binary);
    Before.assign(std::istreambuf_iterator<char>(In), {});
  }
  ASSERT_EQ(HostVariableStoreOpen(Store.c_str(), HOST_VARIABLE_STORE_READ_ONLY), EFI_SUCCESS);
  EXPECT_EQ(Get(u"A"), "2");
  EXPECT_EQ(Set(u"A", "3"), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Get(u"A"), "2");
  EXPECT_EQ(HostVariableStoreFailedSaves(), 1u);
  // Writing what it holds changes nothing, so nothing is refused.
  EXPECT_EQ(Set(u"A", "2"), EFI_SUCCESS);
  EXPECT_EQ(HostVariableStoreFailedSaves(), 1u);
  EXPECT_EQ(Problem(), "it was opened read-only");
  std::ifstream In(Store, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), Before);
  close(Other);
}

TEST_F(StoreTest, ALinkIsWrittenThroughAndModeAndOwnerStay) {
  fs::create_directories(Dir / "real");
  std::string Target = (Dir / "real" / "target.vars").string();
  ASSERT_EQ(HostVariableStoreSave(Target.c_str()), EFI_SUCCESS);
  ASSERT_EQ(chmod(Target.c_str(), 0640), 0);
  // Another owner can only be given by a privileged user; the mode is
  // checked either way.
  bool Privileged = geteuid() == 0;
  if (Privileged) {
    ASSERT_EQ(chown(Target.c_str(), 4321, 8765), 0);
  }
  ASSERT_EQ(symlink(Target.c_str(), Store.c_str()), 0);

  ASSERT_EQ(HostVariableStoreAttach(Store.c_str()), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Through", "yes"), EFI_SUCCESS);
  EXPECT_TRUE(fs::is_symlink(Store));
  struct stat Info;
  ASSERT_EQ(stat(Target.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0640u);
  if (Privileged) {
    EXPECT_EQ(Info.st_uid, 4321u);
    EXPECT_EQ(Info.st_gid, 8765u);
  }
  Restart();
  ASSERT_EQ(HostVariableStoreLoad(Target.c_str()), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Through"), "yes");
}

// An unprivileged user may not replace a store they may not write, nor one
// another user owns; read-only is offered instead.
TEST_F(StoreTest, AStoreTheUserMayNotWriteIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "a privileged user may write every file";
  ASSERT_EQ(HostVariableStoreSave(Store.c_str()), EFI_SUCCESS);
  ASSERT_EQ(chmod(Store.c_str(), 0400), 0);
  EXPECT_EQ(HostVariableStoreAttach(Store.c_str()), EFI_WRITE_PROTECTED);
  EXPECT_NE(Problem().find("may not be written"), std::string::npos) << Problem();
  EXPECT_EQ(HostVariableStoreOpen(Store.c_str(), HOST_VARIABLE_STORE_READ_ONLY), EFI_SUCCESS);
}

TEST_F(StoreTest, TheClockKeepsTheOffsetASetTimeGaveIt) {
  ASSERT_EQ(HostVariableStoreAttach(Store.c_str()), EFI_SUCCESS);
  EFI_TIME Time = {};
  ASSERT_EQ(Rt->GetTime(&Time, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Time.Year, 2026);
  Time.Year = 2030;
  Time.Month = 7;
  Time.Day = 4;
  Time.Hour = 12;
  ASSERT_EQ(Rt->SetTime(&Time), EFI_SUCCESS);
  HostClockAdvance(5000000000ULL);

  // The next run starts at the fixed start again, moved by the offset.
  Restart();
  ASSERT_EQ(HostVariableStoreAttach(Store.c_str()), EFI_SUCCESS);
  EFI_TIME Now = {};
  ASSERT_EQ(Rt->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Year, 2030);
  EXPECT_EQ(Now.Month, 7);
  EXPECT_EQ(Now.Day, 4);
  EXPECT_EQ(Now.Hour, 12);
  EXPECT_EQ(Now.Second, 0);

  // A set the store can't take is undone.
  HostVariableStoreAttach(nullptr);
  ASSERT_EQ(HostVariableStoreOpen(Store.c_str(), HOST_VARIABLE_STORE_READ_ONLY), EFI_SUCCESS);
  Time.Year = 2040;
  EXPECT_EQ(Rt->SetTime(&Time), EFI_WRITE_PROTECTED);
  ASSERT_EQ(Rt->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Year, 2030);

  // Starting at the host's time keeps the offset: the clock stays about
  // four years ahead of the host.
  HostVariableStoreAttach(nullptr);
  HostClockStartAtHostTime();
  ASSERT_EQ(Rt->GetTime(&Now, nullptr), EFI_SUCCESS);
  time_t Host = time(nullptr);
  struct tm Local = {};
  localtime_r(&Host, &Local);
  int Ahead = Now.Year - (Local.tm_year + 1900);
  EXPECT_GE(Ahead, 3);
  EXPECT_LE(Ahead, 5);
}

// A store's offset is taken only when the clock it gives is one SetTime could
// have made: a second before 1900 is damage, and nothing changes.
TEST_F(StoreTest, AClockOffsetBeyondTheClocksYearsIsRefused) {
  EFI_TIME Time = {};
  ASSERT_EQ(Rt->GetTime(&Time, nullptr), EFI_SUCCESS);
  EFI_TIME Earliest = Time;
  Earliest.Year = 1900;
  Earliest.Month = 1;
  Earliest.Day = 1;
  Earliest.Hour = Earliest.Minute = Earliest.Second = 0;
  Earliest.Nanosecond = 0;
  ASSERT_EQ(Rt->SetTime(&Earliest), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Kept", "1"), EFI_SUCCESS);
  ASSERT_EQ(HostVariableStoreSave(Store.c_str()), EFI_SUCCESS);
  ASSERT_EQ(HostVariableStoreLoad(Store.c_str()), EFI_SUCCESS);

  // The same store, its clock a second earlier.
  std::ifstream In(Store, std::ios::binary);
  std::vector<UINT8> Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  In.close();
  ASSERT_GT(Bytes.size(), 24u);
  INT64 Offset = 0;
  std::memcpy(&Offset, &Bytes[12], sizeof Offset);
  Offset -= 1000000000;
  std::memcpy(&Bytes[12], &Offset, sizeof Offset);
  const UINT32 Crc = HostCrc32(Bytes.data(), Bytes.size() - 4);
  std::memcpy(&Bytes[Bytes.size() - 4], &Crc, sizeof Crc);
  std::ofstream(Store, std::ios::binary | std::ios::trunc).write((const char *)Bytes.data(), (std::streamsize)Bytes.size());

  ASSERT_EQ(Rt->SetTime(&Time), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Kept", "2"), EFI_SUCCESS);
  EXPECT_EQ(HostVariableStoreLoad(Store.c_str()), EFI_VOLUME_CORRUPTED);
  EXPECT_NE(Problem().find("damaged"), std::string::npos) << Problem();
  EXPECT_EQ(HostVariableStoreOpen(Store.c_str(), HOST_VARIABLE_STORE_READ_ONLY), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(Get(u"Kept"), "2");
  EFI_TIME Now = {};
  ASSERT_EQ(Rt->GetTime(&Now, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Now.Year, Time.Year);
}

}  // namespace
