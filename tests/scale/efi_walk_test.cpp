// A vendor-sized form set whose settings live in three named UEFI variables:
// "Setup" as large as the form set says, "PchSetup" grown by a firmware
// update, "CpuSetup" missing at first boot. A walk over every form that
// changes a question on some of them, then saves, must change exactly the
// bytes the user changed, keep the grown tail, and route nothing to the
// form set's driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/scripted.h"
#include "driver/driver.h"
#include "formset/formset.h"
#include "formset/load.h"
#include "hii/hii.h"
#include "host/host.h"
#include "storage/storage.h"
#include "tests/scale/block_driver.h"

namespace {

using corvane::display::ParseScript;
using corvane::display::ScriptCommand;
using corvane::display::ScriptedEngine;

// Predicts the final contents of three variables, then lets the browser produce them and compares.
// SetUp stores the starting bytes and keeps a copy in Before. The test opens the form set once to
// learn the defaults of the missing variable, then builds the script and the expected bytes in the
// same loop, so each scripted edit has its matching byte. SendForm plays the script through the
// display engine, and the variables are read back afterwards. The driver only lends its handle,
// and its call counters must stay at zero.
const EFI_GUID kVendorGuid = {0x6C2F9A10, 0x3B85, 0x4E47, {0x9D, 0x61, 0x0A, 0xE3, 0x58, 0xB4, 0x27, 0xCA}};
// Bytes stored beyond the size the form set declares. A save has to write them back unchanged.
const size_t kGrownTail = 5;

hii::BigFormSetOptions WalkOptions() {
  hii::BigFormSetOptions Options;
  Options.Questions = 4000;
  Options.Forms = 200;
  // The position in this list fixes the storage id: VarStoreId is the index plus one, and the test
  // relies on that in both directions.
  Options.EfiVariables = {"Setup", "PchSetup", "CpuSetup"};
  return Options;
}

const hii::BigFormSet &Pages() {
  static const hii::BigFormSet Made = hii::MakeBigVendorFormSet(WalkOptions());
  return Made;
}

// Widens character by character, which is enough for the plain ASCII variable names used here.
std::u16string Wide(const std::string &Name) { return std::u16string(Name.begin(), Name.end()); }

std::vector<UINT8> ReadVariable(const std::string &Name, const EFI_GUID &Guid) {
  std::u16string N = Wide(Name);
  EFI_GUID G = Guid;
  UINTN Size = 0;
  // The first call passes no buffer and only asks for the size. Any status other than "too small",
  // such as a missing variable, gives an empty result.
  if (gRT->GetVariable((CHAR16 *)N.c_str(), &G, nullptr, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) return {};
  std::vector<UINT8> Data(Size);
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)N.c_str(), &G, nullptr, &Size, Data.data()))) return {};
  return Data;
}

class EfiWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    St = HostFirmwareStart();
    ASSERT_NE(St, nullptr);
    SetPlatformTables(St);
    ASSERT_EQ(FormBrowserEntryPoint(nullptr, St), EFI_SUCCESS);
    // A block size of 0 gives the driver no storage of its own, because all settings live in
    // variables.
    ASSERT_TRUE(Driver.Install(kVendorGuid, 0));
    const hii::BigFormSet &Big = Pages();
    // "Setup" exactly as large as declared, "PchSetup" longer, "CpuSetup" absent.
    for (size_t V = 0; V < 2; V++) {
      std::vector<UINT8> Data(Big.EfiVariableSizes[V] + (V == 1 ? kGrownTail : 0));
      // The cast wraps the pattern at 256, and adding V makes the two variables differ: byte 0 is
      // 5 in "Setup" and 6 in "PchSetup".
      for (size_t I = 0; I < Data.size(); I++) Data[I] = static_cast<UINT8>(I * 13 + 5 + V);
      std::u16string Name = Wide(WalkOptions().EfiVariables[V]);
      EFI_GUID Guid = Big.EfiVariableGuids[V];
      ASSERT_EQ(gRT->SetVariable((CHAR16 *)Name.c_str(), &Guid, WalkOptions().EfiAttributes, Data.size(),
                                 Data.data()),
                EFI_SUCCESS);
      Before.push_back(Data);
    }
    // The empty entry keeps Before in step with the variable names, so index 2 is "CpuSetup".
    Before.push_back({});
    EFI_HII_DATABASE_PROTOCOL *Database = scale::Database();
    hii::Bytes List = Big.PackageList;
    ASSERT_EQ(Database->NewPackageList(Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                       Driver.Handle, &Handle),
              EFI_SUCCESS);
  }
  void TearDown() override { HostFirmwareStop(); }

  EFI_SYSTEM_TABLE *St = nullptr;
  // The firmware keeps pointers to this object's Access and Path, so it must stay in place until
  // TearDown stops the firmware.
  scale::BlockDriver Driver;
  EFI_HII_HANDLE Handle = nullptr;
  std::vector<std::vector<UINT8>> Before;  // per variable, empty when missing
};

TEST_F(EfiWalk, WalkingEveryFormAndSavingChangesExactlyTheUsersBytes) {
  const hii::BigFormSet &Big = Pages();
  // What the missing variable holds once opened: the defaults.
  std::vector<UINT8> CpuDefaults;
  {
    EFI_GUID Guid = {};
    FB_FORM_SET *FormSet = nullptr;
    ASSERT_EQ(OpenFormSet(Handle, &Guid, &FormSet, TRUE), EFI_SUCCESS);
    FormSet->Loaded = 1;
    FB_STORAGE *Cpu = nullptr;
    FB_FOR_EACH(FB_STORAGE, Storage, &FormSet->StorageList, StorageLink) {
      EXPECT_EQ(Storage->StorageType, FB_STORE_EFI_BUFFER);
      if (Storage->VarStoreId == 3) Cpu = Storage;
    }
    ASSERT_NE(Cpu, nullptr);
    // Copied before the form set is dropped, as EditBuffer belongs to it.
    CpuDefaults.assign(Cpu->EditBuffer, Cpu->EditBuffer + Cpu->Size);
    ASSERT_EQ(DropFormSetsOfHandle(Handle), EFI_SUCCESS);
  }

  std::vector<std::vector<UINT8>> Expected = Before;
  // Saving is expected to create the missing variable with its defaults plus the user's edits.
  Expected[2] = CpuDefaults;
  std::string Script;
  size_t Changed = 0;
  size_t Next = 0;
  // Next only moves forward across the whole loop, so the questions must be grouped by form in the
  // order of FormIds.
  for (size_t F = 1; F < Big.FormIds.size(); F++) {
    EFI_FORM_ID FormId = Big.FormIds[F];
    Script += "goto form " + std::to_string(FormId) + "\n";
    // On every third form: an 8-bit number without callback that is shown.
    for (; Next < Big.Questions.size() && Big.Questions[Next].FormId == FormId; Next++) {
      const hii::BigFormSetQuestion &Q = Big.Questions[Next];
      if (F % 3 != 0 || Q.OpCode != EFI_IFR_NUMERIC_OP || Q.Width != 1 || Q.Suppressed || Q.GrayedOut ||
          Next % 5 == 0 || Q.QuestionId == 1) {
        continue;
      }
      std::vector<UINT8> &Bytes = Expected[Q.VarStoreId - 1];
      // Picks 5, or 6 where the byte is already 5, so that each edit is a real change. Both read
      // the same in decimal and hexadecimal.
      UINT8 Value = Bytes[Q.VarOffset] == 5 ? 6 : 5;
      Bytes[Q.VarOffset] = Value;
      // Prompts count from 1, so the question at index 7 is "Setting 8".
      std::string Prompt = "\"Setting " + std::to_string(Next + 1) + "\"";
      Script += "set " + Prompt + " " + std::to_string(Value) + "\n";
      // Every third number shows in hexadecimal.
      std::string Shown = (Next % 3 == 0 ? "0x" : "") + std::to_string(Value);
      Script += "expect " + Prompt + " = \"" + Shown + "\"\n";
      Changed++;
      Next++;
      break;
    }
    while (Next < Big.Questions.size() && Big.Questions[Next].FormId == FormId) Next++;
  }
  // With 200 forms, every third gives at most 66 edits. The limit catches a filter that has grown
  // so strict that the walk proves little.
  ASSERT_GT(Changed, 50u);
  Script += "key F10\nanswer \"Yes\"\n";

  std::vector<ScriptCommand> Commands;
  std::string Error;
  ASSERT_TRUE(ParseScript(Script, "walk", &Commands, &Error)) << Error;
  ScriptedEngine Engine(Commands, "walk");
  ASSERT_EQ(Engine.Install(), EFI_SUCCESS);
  EFI_GUID BrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&BrowserGuid, nullptr, reinterpret_cast<VOID **>(&Browser)), EFI_SUCCESS);
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  // The whole script runs inside this call, so the engine has to be installed before it.
  EXPECT_EQ(Browser->SendForm(Browser, &Handle, 1, nullptr, 0, nullptr, &Request), EFI_SUCCESS);
  EXPECT_FALSE(Engine.Failed()) << Engine.Failure();
  EXPECT_EQ(Engine.RemainingCommands(), 0u);
  EXPECT_EQ(Request, (EFI_BROWSER_ACTION_REQUEST)EFI_BROWSER_ACTION_REQUEST_RESET);

  for (size_t V = 0; V < Expected.size(); V++) {
    SCOPED_TRACE(WalkOptions().EfiVariables[V]);
    std::vector<UINT8> Now = ReadVariable(WalkOptions().EfiVariables[V], Big.EfiVariableGuids[V]);
    // Checks that "PchSetup" kept its tail and "CpuSetup" now exists, and makes the indexing below
    // valid.
    ASSERT_EQ(Now.size(), Expected[V].size());
    size_t Differences = 0;
    // Differences are counted so that a broken save gives one failure per variable, not one per
    // byte.
    for (size_t I = 0; I < Now.size(); I++) Differences += Now[I] != Expected[V][I] ? 1 : 0;
    EXPECT_EQ(Differences, 0u);
  }
  EXPECT_EQ(Driver.Extracts, 0u);
  EXPECT_EQ(Driver.Routes, 0u);
  EXPECT_EQ(Engine.Uninstall(), EFI_SUCCESS);
}

}  // namespace
