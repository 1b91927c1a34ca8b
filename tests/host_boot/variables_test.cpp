// Variables: sizing, deletion, attribute rules, enumeration, limits and the
// store file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host_boot/fixture.h"

namespace {

// The attribute cases accept a new variable only when BS is in the set: RT, NV and NV | RT without
// it are refused. The volatile cases use BS or BS | RT, the stored ones NV | BS with or without
// RT.
constexpr UINT32 BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr UINT32 RT = EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 NV = EFI_VARIABLE_NON_VOLATILE;

// Drives the runtime variable services through Rt. Set and Get turn values into std::string so
// that a test can compare a value or a failure in one expression; tests that check sizes or null
// arguments call Rt directly instead.
class VariableTest : public HostTest {
 protected:
  // Data goes in without a terminator, so "en-US" is 5 bytes. An empty Data becomes size 0 with a
  // null pointer, which is the deletion form unless the append attribute is set.
  EFI_STATUS Set(const CHAR16 *Name, const EFI_GUID &Guid, UINT32 Attributes, const std::string &Data) {
    return Rt->SetVariable(const_cast<CHAR16 *>(Name), G(Guid), Attributes, Data.size(),
                           Data.empty() ? nullptr : const_cast<char *>(Data.data()));
  }
  // The value, or "<status>" when it can't be read.
  std::string Get(const CHAR16 *Name, const EFI_GUID &Guid, UINT32 *Attributes = nullptr) {
    // A value longer than 512 bytes would come back as "<5>", the buffer-too-small status, so the
    // values read through this helper must stay below that.
    char Buffer[512];
    UINTN Size = sizeof(Buffer);
    EFI_STATUS Status = Rt->GetVariable(const_cast<CHAR16 *>(Name), G(Guid), Attributes, &Size, Buffer);
    // The length comes from Size and not from a terminator, because the stored bytes have none.
    // The mask drops the high error bit and leaves the plain status number.
    return Status == EFI_SUCCESS ? std::string(Buffer, Size) : "<" + std::to_string(Status & 0xFF) + ">";
  }
  // The process id keeps test processes that run at the same time from sharing a store file.
  std::string Path(const char *Name) {
    return std::string(::testing::TempDir()) + "/hostboot_" + std::to_string(getpid()) + "_" + Name;
  }
};

// EFI_NOT_FOUND is the error bit plus 14, which Get prints as "<14>". A variable holding exactly
// that text would look the same as a missing one.
const std::string kNotFound = "<14>";

TEST_F(VariableTest, GetVariableReportsTheSizeItNeeds) {
  ASSERT_EQ(Set(u"Lang", kGuidA, BS | RT, "en-US"), EFI_SUCCESS);
  UINT32 Attributes = 0;
  // Two bytes can't hold the five of "en-US". The failed call must still raise Size to 5 and fill
  // in Attributes, so a caller can size its buffer and learn the attributes in one step.
  UINTN Size = 2;
  char Small[2];
  EXPECT_EQ(Rt->GetVariable(const_cast<CHAR16 *>(u"Lang"), G(kGuidA), &Attributes, &Size, Small),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 5u);
  EXPECT_EQ(Attributes, BS | RT);
  // Size is 5 by now, so the null buffer is a bad argument and not a request for the size.
  EXPECT_EQ(Rt->GetVariable(const_cast<CHAR16 *>(u"Lang"), G(kGuidA), nullptr, &Size, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetVariable(const_cast<CHAR16 *>(u"Lang"), G(kGuidA), nullptr, nullptr, Small),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetVariable(nullptr, G(kGuidA), nullptr, &Size, Small), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetVariable(const_cast<CHAR16 *>(u"Lang"), nullptr, nullptr, &Size, Small),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Get(u"Lang", kGuidB), kNotFound);  // the vendor GUID is part of the name
  // Names compare with case, so "lang" is a different variable from "Lang".
  EXPECT_EQ(Get(u"lang", kGuidA), kNotFound);
  EXPECT_EQ(Get(u"Lang", kGuidA), "en-US");
}

TEST_F(VariableTest, SetVariableAttributeRules) {
  ASSERT_EQ(Set(u"Keep", kGuidA, NV | BS, "v1"), EFI_SUCCESS);
  // One byte of real data keeps the cases below from being taken as deletions, which have a size
  // of 0.
  char Byte = 1;
  // One refused write. Name is either "New", which must not come into being, the empty name, or
  // "Keep", whose stored attributes are NV | BS.
  struct Case {
    const CHAR16 *Name;
    UINT32 Attributes;
    EFI_STATUS Expected;
  } Cases[] = {
      {u"New", RT, EFI_INVALID_PARAMETER},  // runtime without boot-service access
      {u"New", NV, EFI_INVALID_PARAMETER},
      {u"New", NV | RT, EFI_INVALID_PARAMETER},
      {u"New", BS | 0x100, EFI_INVALID_PARAMETER},
      {u"New", EFI_VARIABLE_APPEND_WRITE, EFI_INVALID_PARAMETER},
      {u"New", BS | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, EFI_UNSUPPORTED},
      {u"New", NV | BS | RT | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, EFI_UNSUPPORTED},
      {u"New", NV | BS | RT | EFI_VARIABLE_HARDWARE_ERROR_RECORD, EFI_UNSUPPORTED},
      {u"", BS, EFI_INVALID_PARAMETER},
      {u"Keep", BS, EFI_INVALID_PARAMETER},  // attributes of an existing variable
      {u"Keep", NV | BS | RT, EFI_INVALID_PARAMETER},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Rt->SetVariable(const_cast<CHAR16 *>(C.Name), G(kGuidA), C.Attributes, 1, &Byte), C.Expected)
        << std::hex << C.Attributes;
  }
  EXPECT_EQ(Rt->SetVariable(nullptr, G(kGuidA), BS, 1, &Byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->SetVariable(const_cast<CHAR16 *>(u"New"), nullptr, BS, 1, &Byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->SetVariable(const_cast<CHAR16 *>(u"New"), G(kGuidA), BS, 1, nullptr), EFI_INVALID_PARAMETER);
  // A refusal must have no side effect: no refused write may create "New" or change the value of
  // "Keep".
  EXPECT_EQ(Get(u"New", kGuidA), kNotFound);
  EXPECT_EQ(Get(u"Keep", kGuidA), "v1");
}

TEST_F(VariableTest, DeletionAndAppend) {
  ASSERT_EQ(Set(u"Log", kGuidA, BS, "ab"), EFI_SUCCESS);
  // The append bit is an instruction for this call and not part of the variable's attributes, so
  // BS with it still matches the stored BS.
  ASSERT_EQ(Set(u"Log", kGuidA, BS | EFI_VARIABLE_APPEND_WRITE, "cd"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Log", kGuidA, BS | EFI_VARIABLE_APPEND_WRITE, ""), EFI_SUCCESS);  // no change
  EXPECT_EQ(Get(u"Log", kGuidA), "abcd");
  // Appending to a variable that doesn't exist creates it.
  ASSERT_EQ(Set(u"Fresh", kGuidA, BS | EFI_VARIABLE_APPEND_WRITE, "x"), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Fresh", kGuidA), "x");

  // Size 0 deletes; so do attributes 0, whatever the variable's own.
  ASSERT_EQ(Set(u"Log", kGuidA, BS, ""), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Log", kGuidA), kNotFound);
  // The deletion above removed the variable entirely, so a second one has nothing to delete.
  EXPECT_EQ(Set(u"Log", kGuidA, BS, ""), EFI_NOT_FOUND);
  ASSERT_EQ(Set(u"Nv", kGuidA, NV | BS | RT, "1"), EFI_SUCCESS);
  // Size 0 deletes only if the attributes match the stored ones. BS differs from NV | BS | RT, so
  // the variable stays, and the next call can still delete it.
  EXPECT_EQ(Set(u"Nv", kGuidA, BS, ""), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Set(u"Nv", kGuidA, 0, "ignored"), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Nv", kGuidA), kNotFound);
  EXPECT_EQ(Set(u"Nv", kGuidA, 0, ""), EFI_NOT_FOUND);
}

// The caller holds the position of the walk: each call passes the previous name and GUID and gets
// the next pair. That is why both variables called "First" must be told apart by GUID.
TEST_F(VariableTest, GetNextVariableNameWalksEveryVariableOnce) {
  ASSERT_EQ(Set(u"First", kGuidA, BS, "1"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"First", kGuidB, BS, "2"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"AMuchLongerName", kGuidA, NV | BS, "3"), EFI_SUCCESS);
  std::map<std::u16string, int> Seen;
  // An empty name starts the walk. The buffer has room for the longest name used here, 15
  // characters and a terminator.
  CHAR16 Name[64] = {0};
  EFI_GUID Guid = {};
  for (;;) {
    // Size counts bytes and includes the terminator. At the start it is 2, while "First" needs 12,
    // so the first call takes the retry path.
    UINTN Size = sizeof(CHAR16) * (StrLen(Name) + 1);  // too small for a longer name
    EFI_STATUS Status = Rt->GetNextVariableName(&Size, Name, &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      // Name must be unchanged after a short buffer, because the retry passes it again as the
      // previous name. The new Size has to be larger than what was offered.
      EXPECT_GT(Size, sizeof(CHAR16) * (StrLen(Name) + 1));
      // The retry hands Size over as the capacity of Name, so it must not exceed the real array.
      ASSERT_LE(Size, sizeof(Name));
      Status = Rt->GetNextVariableName(&Size, Name, &Guid);
    }
    if (Status == EFI_NOT_FOUND) {
      break;
    }
    ASSERT_EQ(Status, EFI_SUCCESS);
    EXPECT_EQ(Size, sizeof(CHAR16) * (StrLen(Name) + 1));
    // The suffix separates equal names under different GUIDs, and the count shows a variable that
    // was returned twice.
    Seen[std::u16string(Name) + (CompareGuid(&Guid, &kGuidA) ? u"/A" : u"/B")]++;
  }
  EXPECT_EQ(Seen, (std::map<std::u16string, int>{{u"First/A", 1}, {u"First/B", 1}, {u"AMuchLongerName/A", 1}}));

  // A name that isn't a variable, and a name without its terminator inside
  // the size given.
  CHAR16 Unknown[16] = u"Nobody";
  UINTN Size = sizeof(Unknown);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, Unknown, G(kGuidA)), EFI_INVALID_PARAMETER);
  CHAR16 First[16] = u"First";
  // Four characters cover only "Firs", so no terminator lies within the given size.
  Size = 4 * sizeof(CHAR16);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, First, G(kGuidA)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetNextVariableName(nullptr, First, G(kGuidA)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->GetNextVariableName(&Size, First, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(VariableTest, LimitsPerVariableAndInTotal) {
  // The two limits give different errors: a single variable over 40 bytes is an invalid parameter,
  // while a full store is out of resources.
  HostVariableSetLimits(40, 100);  // bytes of name (with terminator) and data
  UINT64 Max = 0, Remaining = 0, MaxVariable = 0;
  ASSERT_EQ(Rt->QueryVariableInfo(BS, &Max, &Remaining, &MaxVariable), EFI_SUCCESS);
  EXPECT_EQ(Max, 100u);
  EXPECT_EQ(Remaining, 100u);
  EXPECT_EQ(MaxVariable, 40u);

  // u"V1" costs 6 bytes.
  EXPECT_EQ(Set(u"V1", kGuidA, BS, std::string(35, 'x')), EFI_INVALID_PARAMETER);
  // 6 + 34 is exactly 40, so the limit itself is allowed. One more byte of data, as above, is
  // refused.
  ASSERT_EQ(Set(u"V1", kGuidA, BS, std::string(34, 'a')), EFI_SUCCESS);
  ASSERT_EQ(Set(u"V2", kGuidA, BS, std::string(34, 'b')), EFI_SUCCESS);
  ASSERT_EQ(Rt->QueryVariableInfo(BS, &Max, &Remaining, &MaxVariable), EFI_SUCCESS);
  // Two variables of 40 bytes leave 20 of the 100.
  EXPECT_EQ(Remaining, 20u);
  // 6 + 15 is 21, one byte more than is left, though well below the limit for a single variable.
  EXPECT_EQ(Set(u"V3", kGuidA, BS, std::string(15, 'c')), EFI_OUT_OF_RESOURCES);
  // An append is measured by its result: 40 + 4 exceeds the limit for one variable, and the old
  // value must survive.
  EXPECT_EQ(Set(u"V1", kGuidA, BS | EFI_VARIABLE_APPEND_WRITE, "more"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Get(u"V1", kGuidA), std::string(34, 'a'));
  // Replacing a value only needs room for the difference.
  ASSERT_EQ(Set(u"V2", kGuidA, BS, std::string(20, 'd')), EFI_SUCCESS);
  // V2 now costs 26 and V1 still 40, which leaves 34. V3 costs 6 + 28 and fills the store to the
  // last byte.
  ASSERT_EQ(Set(u"V3", kGuidA, BS, std::string(28, 'c')), EFI_SUCCESS);
  // The non-volatile store is counted apart.
  ASSERT_EQ(Rt->QueryVariableInfo(NV | BS, &Max, &Remaining, &MaxVariable), EFI_SUCCESS);
  // The volatile store is full at this point, yet the non-volatile one still has all of its 100
  // bytes.
  EXPECT_EQ(Remaining, 100u);

  EXPECT_EQ(Rt->QueryVariableInfo(0, &Max, &Remaining, &MaxVariable), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->QueryVariableInfo(RT, &Max, &Remaining, &MaxVariable), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->QueryVariableInfo(BS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, &Max,
                                  &Remaining, &MaxVariable),
            EFI_UNSUPPORTED);
  EXPECT_EQ(Rt->QueryVariableInfo(BS, nullptr, &Remaining, &MaxVariable), EFI_INVALID_PARAMETER);
}

// A file that can't be opened reads as an empty vector, which is why the caller checks the size
// before cutting the bytes up.
std::vector<char> ReadFile(const std::string &Name) {
  std::ifstream In(Name, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Truncation matters because one path is written again with contents of different lengths; a short
// one must not keep the tail of the one before.
void WriteFile(const std::string &Name, const std::vector<char> &Bytes) {
  std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

TEST_F(VariableTest, StoreFileKeepsNonVolatileVariablesAcrossAStart) {
  std::string File = Path("store");
  ASSERT_EQ(Set(u"Boot", kGuidA, NV | BS | RT, "persist"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Temp", kGuidA, BS, "volatile"), EFI_SUCCESS);
  ASSERT_EQ(HostVariableStoreSave(File.c_str()), EFI_SUCCESS);

  HostFirmwareStop();
  // The restart replaces the system table, so St and Rt must both be fetched again before the next
  // service call.
  St = HostFirmwareStart();
  ASSERT_NE(St, nullptr);
  Rt = St->RuntimeServices;
  // Loading replaces the whole non-volatile set, so "Other" must vanish. The volatile "Still" is
  // outside that set and must stay.
  ASSERT_EQ(Set(u"Other", kGuidB, NV | BS, "replaced"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Still", kGuidB, BS, "kept"), EFI_SUCCESS);
  ASSERT_EQ(HostVariableStoreLoad(File.c_str()), EFI_SUCCESS);
  UINT32 Attributes = 0;
  EXPECT_EQ(Get(u"Boot", kGuidA, &Attributes), "persist");
  EXPECT_EQ(Attributes, NV | BS | RT);
  EXPECT_EQ(Get(u"Temp", kGuidA), kNotFound);
  EXPECT_EQ(Get(u"Other", kGuidB), kNotFound);
  EXPECT_EQ(Get(u"Still", kGuidB), "kept");
  // An explicit load needs the file to exist, unlike attaching, where a missing one counts as
  // empty.
  EXPECT_EQ(HostVariableStoreLoad(Path("missing").c_str()), EFI_NOT_FOUND);
  std::remove(File.c_str());
}

TEST_F(VariableTest, MalformedStoreFilesAreRefusedWhole) {
  std::string File = Path("bad");
  ASSERT_EQ(Set(u"Name", kGuidA, NV | BS, "value"), EFI_SUCCESS);
  ASSERT_EQ(HostVariableStoreSave(File.c_str()), EFI_SUCCESS);
  const std::vector<char> Good = ReadFile(File);
  // The cuts and the flip below index into these bytes, so the file has to be longer than the 12
  // that one of them keeps.
  ASSERT_GT(Good.size(), 20u);
  // The live value now differs from the saved one, so a load that takes in even part of a bad file
  // would show as "value".
  ASSERT_EQ(Set(u"Name", kGuidA, NV | BS, "current"), EFI_SUCCESS);

  std::vector<std::vector<char>> Bad;
  // An existing file of no bytes is corrupt, which differs from a missing file.
  Bad.push_back({});
  Bad.push_back(std::vector<char>(Good.begin(), Good.begin() + 12));
  Bad.push_back(std::vector<char>(Good.begin(), Good.end() - 1));
  std::vector<char> Flipped = Good;
  // A single bit changes in the middle while the length and the first bytes stay right, so the
  // load has to check the contents too.
  Flipped[Good.size() / 2] ^= 0x20;
  Bad.push_back(Flipped);
  std::vector<char> Magic = Good;
  Magic[0] = 'X';
  Bad.push_back(Magic);
  for (const std::vector<char> &Bytes : Bad) {
    WriteFile(File, Bytes);
    EXPECT_EQ(HostVariableStoreLoad(File.c_str()), EFI_VOLUME_CORRUPTED) << Bytes.size() << " bytes";
    EXPECT_EQ(Get(u"Name", kGuidA), "current");
  }
  std::remove(File.c_str());
}

TEST_F(VariableTest, AttachedStoreIsSavedOnEveryChange) {
  std::string File = Path("attached");
  // A leftover file would be loaded by the attach, so it has to go first.
  std::remove(File.c_str());
  ASSERT_EQ(HostVariableStoreAttach(File.c_str()), EFI_SUCCESS);  // a missing file is empty
  ASSERT_EQ(Set(u"Saved", kGuidA, NV | BS, "1"), EFI_SUCCESS);
  ASSERT_EQ(Set(u"NotSaved", kGuidA, BS, "2"), EFI_SUCCESS);

  // There is no explicit save before the stop: what the next start finds was written on behalf of
  // the attached store.
  HostFirmwareStop();
  St = HostFirmwareStart();
  Rt = St->RuntimeServices;
  ASSERT_EQ(HostVariableStoreAttach(File.c_str()), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Saved", kGuidA), "1");
  EXPECT_EQ(Get(u"NotSaved", kGuidA), kNotFound);
  // Deletions have to reach the file as well, or the variable would come back on the next start.
  ASSERT_EQ(Set(u"Saved", kGuidA, 0, ""), EFI_SUCCESS);
  HostFirmwareStop();
  St = HostFirmwareStart();
  Rt = St->RuntimeServices;
  ASSERT_EQ(HostVariableStoreLoad(File.c_str()), EFI_SUCCESS);
  EXPECT_EQ(Get(u"Saved", kGuidA), kNotFound);
  std::remove(File.c_str());

  // A store whose folder went away: the change is undone and reported.
  std::string Folder = Path("gone");
  ASSERT_EQ(mkdir(Folder.c_str(), 0700), 0);
  std::string Gone = Folder + "/store";
  ASSERT_EQ(HostVariableStoreAttach(Gone.c_str()), EFI_SUCCESS);
  // The unlink succeeds only because attaching has already created the file, before any variable
  // was set.
  ASSERT_EQ(unlink(Gone.c_str()), 0);
  ASSERT_EQ(rmdir(Folder.c_str()), 0);
  // A volatile change doesn't go to the file, so the missing folder doesn't matter, and it adds
  // nothing to the failure count checked below.
  ASSERT_EQ(Set(u"Vol", kGuidA, BS, "fine"), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Lost", kGuidA, NV | BS, "x"), EFI_DEVICE_ERROR);
  EXPECT_EQ(Get(u"Lost", kGuidA), kNotFound);
  EXPECT_EQ(HostVariableStoreFailedSaves(), 1u);
  EXPECT_NE(std::string(HostVariableStoreProblem()).find("No such file or directory"), std::string::npos)
      << HostVariableStoreProblem();
  // A null path detaches the store, after which non-volatile variables live in memory only and the
  // same write succeeds.
  ASSERT_EQ(HostVariableStoreAttach(nullptr), EFI_SUCCESS);
  ASSERT_EQ(Set(u"Lost", kGuidA, NV | BS, "x"), EFI_SUCCESS);
  // A folder that does not exist is refused at once.
  EXPECT_EQ(HostVariableStoreAttach(Gone.c_str()), EFI_NOT_FOUND);
  EXPECT_EQ(std::string(HostVariableStoreProblem()), "its folder " + Folder + " does not exist");
  EXPECT_EQ(Set(u"Lost", kGuidA, NV | BS, "y"), EFI_SUCCESS);  // not attached
}

}  // namespace
