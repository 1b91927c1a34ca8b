// A vendor-sized form set end to end: about 200 KB of IFR over 200 forms,
// thousands of questions on one buffer storage with defaults, suppress and
// gray-out conditions, inconsistent, warning and no-submit checks and vendor
// GUID opcodes, and thousands of strings in four languages. It must register,
// load with every question bound to its bytes and filled from the driver,
// release every block it took, and show a form and save a change through the
// scripted display engine.
#include <gtest/gtest.h>

#include <map>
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

// Runs one generated form set through registration, loading and editing, with the generator's own
// question records as the reference. SetUp fills the driver's block with a known pattern and
// registers the package list on the driver's handle. The load test opens the form set directly and
// compares each statement with its record and with the driver's bytes, while the last test goes
// through SendForm and a script. Driver.Block is what ties them together: loading reads from it
// and saving writes into it.
const EFI_GUID kVendorGuid = {0x6C2F9A10, 0x3B85, 0x4E47, {0x9D, 0x61, 0x0A, 0xE3, 0x58, 0xB4, 0x27, 0xC9}};

hii::BigFormSetOptions VendorOptions() {
  hii::BigFormSetOptions Options;
  Options.Questions = 4000;
  Options.Forms = 200;
  Options.Languages = {"en-US", "fr-FR", "de-DE", "ja-JP"};
  return Options;
}

// The generated form set, made once for the whole program.
const hii::BigFormSet &Vendor() {
  static const hii::BigFormSet Made = hii::MakeBigVendorFormSet(VendorOptions());
  return Made;
}

class VendorScale : public ::testing::Test {
 protected:
  void SetUp() override {
    St = HostFirmwareStart();
    ASSERT_NE(St, nullptr);
    SetPlatformTables(St);
    ASSERT_EQ(FormBrowserEntryPoint(nullptr, St), EFI_SUCCESS);
    // The block is as large as the form set's storage, so each question's VarOffset is also an
    // index into Driver.Block.
    ASSERT_TRUE(Driver.Install(kVendorGuid, Vendor().VarStoreSize));
    // Filled after Install, which resets the block to zeros. The pattern wraps at 256, so byte 20
    // holds 265 - 256 = 9.
    for (size_t Index = 0; Index < Driver.Block.size(); Index++) {
      Driver.Block[Index] = static_cast<UINT8>(Index * 13 + 5);
    }
    EFI_HII_DATABASE_PROTOCOL *Database = scale::Database();
    // NewPackageList takes a non-const pointer, so it gets a copy and the form set shared by all
    // tests stays untouched.
    hii::Bytes List = Vendor().PackageList;
    ASSERT_EQ(Database->NewPackageList(Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                       Driver.Handle, &Handle),
              EFI_SUCCESS);
  }
  void TearDown() override { HostFirmwareStop(); }

  static UINT64 PoolBlocks() {
    UINT64 Blocks = 0;
    HostPoolStats(&Blocks, nullptr);
    return Blocks;
  }

  // Size is in bytes and covers 128 characters with the terminator. A failed lookup returns a
  // marker text, so the comparison in the caller fails with something readable.
  std::u16string GetString(EFI_STRING_ID Id, const char *Language) {
    EFI_GUID Guid = EFI_HII_STRING_PROTOCOL_GUID;
    EFI_HII_STRING_PROTOCOL *Strings = nullptr;
    gBS->LocateProtocol(&Guid, nullptr, reinterpret_cast<VOID **>(&Strings));
    CHAR16 Text[128] = {};
    UINTN Size = sizeof(Text);
    if (EFI_ERROR(Strings->GetString(Strings, Language, Handle, Id, Text, &Size, nullptr))) return u"<none>";
    return reinterpret_cast<const char16_t *>(Text);
  }

  EFI_SYSTEM_TABLE *St = nullptr;
  // The firmware holds pointers into this member, to its Access and its Path, so it has to outlive
  // the HostFirmwareStop in TearDown.
  scale::BlockDriver Driver;
  EFI_HII_HANDLE Handle = nullptr;
};

TEST_F(VendorScale, TheFormSetIsVendorSized) {
  const hii::BigFormSet &Big = Vendor();
  EXPECT_GT(Big.Ifr.size(), 150u * 1024);
  EXPECT_LT(Big.Ifr.size(), 300u * 1024);
  // The 200 device forms and the first form, which lists them.
  EXPECT_EQ(Big.FormIds.size(), 201u);
  size_t Warnings = 0;
  for (const hii::BigFormSetQuestion &Q : Big.Questions) Warnings += Q.WarningIf ? 1 : 0;
  EXPECT_GT(Warnings, 50u);
  EXPECT_EQ(Big.StringPackages.size(), 4u);
}

TEST_F(VendorScale, LoadsEveryQuestionWithTheDriversBytesAndReleasesAll) {
  const hii::BigFormSet &Big = Vendor();
  // A first open grows the driver's parse and expression stacks for good.
  EFI_GUID Guid = {};
  FB_FORM_SET *FormSet = nullptr;
  ASSERT_EQ(OpenFormSet(Handle, &Guid, &FormSet, TRUE), EFI_SUCCESS);
  FormSet->Loaded = 1;
  ASSERT_EQ(DropFormSetsOfHandle(Handle), EFI_SUCCESS);

  // The baseline is taken after the first form set was dropped, so the count at the end must match
  // it exactly.
  UINT64 Before = PoolBlocks();
  Guid = {};
  ASSERT_EQ(OpenFormSet(Handle, &Guid, &FormSet, TRUE), EFI_SUCCESS);
  FormSet->Loaded = 1;
  EFI_GUID Wanted = VendorOptions().FormSetGuid;
  EXPECT_TRUE(CompareGuid(&FormSet->FormSetGuid, &Wanted));

  // Indexed by question id, so the checks below do not depend on the order in which forms and
  // statements were loaded.
  std::map<EFI_QUESTION_ID, std::pair<FB_FORM *, FB_STATEMENT *>> Found;
  size_t Forms = 0;
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) {
    Forms++;
    FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) {
      // Id 0 marks a statement that is not a question, such as plain text, and has no record to
      // compare with.
      if (Statement->QuestionId != 0) Found[Statement->QuestionId] = {Form, Statement};
    }
  }
  EXPECT_EQ(Forms, Big.FormIds.size());
  // The form set declares a single buffer storage, so the first link of the list is the one
  // wanted.
  FB_STORAGE *Storage = FB_RECORD(FormSet->StorageList.Next, FB_STORAGE, StorageLink);
  ASSERT_EQ(Storage->Size, Big.VarStoreSize);
  // The working copy is what the driver holds.
  EXPECT_EQ(CompareMem(Storage->EditBuffer, Driver.Block.data(), Storage->Size), 0);

  size_t Checked = 0;
  for (const hii::BigFormSetQuestion &Q : Big.Questions) {
    auto Where = Found.find(Q.QuestionId);
    ASSERT_NE(Where, Found.end()) << Q.QuestionId;
    auto [Form, Statement] = Where->second;
    SCOPED_TRACE(Q.QuestionId);
    EXPECT_EQ(Form->FormId, Q.FormId);
    EXPECT_EQ(Statement->OpCode, Q.OpCode);
    EXPECT_EQ(Statement->Storage, Storage);
    EXPECT_EQ(Statement->VarStoreInfo, Q.VarOffset);
    EXPECT_EQ(Statement->ValueWidth, Q.Width);
    // Compared in both directions: a question generated without the check must also have an empty
    // list.
    EXPECT_EQ(!ListIsEmpty(&Statement->InconsistentList), Q.InconsistentIf);
    EXPECT_EQ(!ListIsEmpty(&Statement->NoSubmitList), Q.NoSubmitIf);
    if (Q.OpCode == EFI_IFR_NUMERIC_OP || Q.OpCode == EFI_IFR_CHECKBOX_OP) {
      // The compared bytes start one past the beginning of Value, so this depends on the layout of
      // that structure. Q.Width limits the comparison to the bytes the question really owns.
      EXPECT_EQ(CompareMem(reinterpret_cast<const UINT8 *>(&Statement->Value) + 1, Driver.Block.data() + Q.VarOffset, Q.Width), 0);
      Checked++;
    }
  }
  // Keeps the test from passing when hardly any question reached the value comparison.
  EXPECT_GT(Checked, 1500u);

  // Every prompt reads in each language.
  for (size_t Index = 0; Index < Big.Questions.size(); Index += 37) {
    const hii::BigFormSetQuestion &Q = Big.Questions[Index];
    std::string N = std::to_string(Index + 1);
    EXPECT_EQ(GetString(Q.Prompt, "en-US"), hii::Ucs2("Setting " + N));
    EXPECT_EQ(GetString(Q.Prompt, "fr-FR"), hii::Ucs2("Réglage " + N));
    EXPECT_EQ(GetString(Q.Prompt, "de-DE"), hii::Ucs2("Einstellung " + N));
    EXPECT_EQ(GetString(Q.Prompt, "ja-JP"), hii::Ucs2("[ja-JP] Setting " + N));
  }

  // Its own response, read back, leaves the working copy as it was.
  CHAR16 *Response = nullptr;
  ASSERT_EQ(BuildStorageResponse(FormSet, Storage, &Response, FALSE), EFI_SUCCESS);
  std::vector<UINT8> Copy(Storage->EditBuffer, Storage->EditBuffer + Storage->Size);
  // The buffer is wiped so that the comparison succeeds only if the response restores the
  // contents. Without this, a response that applied nothing would pass as well.
  SetMem(Storage->EditBuffer, Storage->Size, 0);
  EXPECT_EQ(ApplyResponseToStorage(Storage, Response, FALSE), EFI_SUCCESS);
  EXPECT_EQ(CompareMem(Storage->EditBuffer, Copy.data(), Copy.size()), 0);
  // The response is a pool block owned by the caller and has to be freed before the blocks are
  // counted below.
  FreePool(Response);

  ASSERT_EQ(DropFormSetsOfHandle(Handle), EFI_SUCCESS);
  EXPECT_EQ(PoolBlocks(), Before);
}

TEST_F(VendorScale, ShowsAFormAndSavesAChangeThroughTheScriptedEngine) {
  const hii::BigFormSet &Big = Vendor();
  // An 8-bit number on form 121 that is shown, editable and has no callback.
  const hii::BigFormSetQuestion *Target = nullptr;
  size_t Index = 0;
  for (; Index < Big.Questions.size(); Index++) {
    const hii::BigFormSetQuestion &Q = Big.Questions[Index];
    // A suppressed question would not be on the page and a grayed-out one could not be set, so the
    // script needs one that is neither.
    if (Q.FormId == 121 && Q.OpCode == EFI_IFR_NUMERIC_OP && Q.Width == 1 && !Q.Suppressed && !Q.GrayedOut &&
        Index % 5 != 0) {
      Target = &Q;
      break;
    }
  }
  ASSERT_NE(Target, nullptr);
  std::string Prompt = "Setting " + std::to_string(Index + 1);
  // Picks 7, or 8 where the byte is already 7, so that there is always a change to save.
  UINT8 NewValue = static_cast<UINT8>(Driver.Block[Target->VarOffset] == 7 ? 8 : 7);
  // The first page lists the devices, and "Device 120" leads to form 121, because the list itself
  // is form 1. Expecting "Device 200" first shows that the long page is complete.
  std::string Script = "expect \"Device 200\"\n"
                       "select \"Device 120\"\n"
                       "expect \"" + Prompt + "\"\n"
                       "set \"" + Prompt + "\" " + std::to_string(NewValue) + "\n"
                       "expect \"" + Prompt + "\" = \"" + std::to_string(NewValue) + "\"\n"
                       "key F10\n"
                       "answer \"Yes\"\n";
  std::vector<ScriptCommand> Commands;
  std::string Error;
  ASSERT_TRUE(ParseScript(Script, "vendor", &Commands, &Error)) << Error;
  ScriptedEngine Engine(Commands, "vendor");
  ASSERT_EQ(Engine.Install(), EFI_SUCCESS);

  // Copied before the browser runs, because saving rewrites Driver.Block in place.
  std::vector<UINT8> Expected = Driver.Block;
  Expected[Target->VarOffset] = NewValue;
  EFI_GUID BrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&BrowserGuid, nullptr, reinterpret_cast<VOID **>(&Browser)), EFI_SUCCESS);
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  EXPECT_EQ(Browser->SendForm(Browser, &Handle, 1, nullptr, 0, nullptr, &Request), EFI_SUCCESS);
  // On failure the transcript is cut to its first 4000 characters, as a page with 200 entries
  // makes it very long.
  EXPECT_FALSE(Engine.Failed()) << Engine.Failure() << "\n" << Engine.Transcript().substr(0, 4000);
  EXPECT_EQ(Engine.RemainingCommands(), 0u);
  // The one change reached the driver, and nothing else moved.
  EXPECT_GT(Driver.Routes, 0u);
  // Comparing the whole block also catches a save that wrote a neighbouring byte.
  EXPECT_EQ(Driver.Block, Expected);
  // The engine is a local object, so it is taken out of the firmware before it goes out of scope.
  EXPECT_EQ(Engine.Uninstall(), EFI_SUCCESS);
}

}  // namespace
