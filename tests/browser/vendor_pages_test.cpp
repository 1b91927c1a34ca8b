// Pages shaped like a vendor's setup driver, through SendForm and the user
// actions an engine reports: settings in the named UEFI variables "Setup"
// and "PchSetup" (the second missing at first boot), a checkbox default from
// its flags, and a no-submit check that refuses saving.
#include <cstring>

#include "platform.h"

namespace fbe {
namespace {

constexpr uint32_t kTag = 0x700;
const EFI_GUID kSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
const EFI_GUID kPchGuid = {0x4570B7F1, 0xADE8, 0x4943, {0x8D, 0xC3, 0x40, 0x64, 0x72, 0x84, 0x23, 0x84}};
constexpr UINT32 kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS |
                               EFI_VARIABLE_RUNTIME_ACCESS;
const std::u16string kSaveExit = u"  Save configuration changes and exit now?   ";
const std::u16string kSaveNow = u"  Save configuration changes now?   ";
const std::u16string kUnsaved = u"  Configuration has not been saved!   \r\n  Save before exiting?   ";
const std::u16string kRefused = u"ASPM L1 cannot be saved with this board.";

enum : EFI_QUESTION_ID {
  kTimeout = 1,  // Setup offset 2, 16-bit
  kVtd,          // PchSetup offset 1, checkbox on by its flag
  kAspm,         // PchSetup offset 4, no-submit when 3
  kAsker,        // Setup offset 8, callback: answers the request the case asks for
};

std::vector<UINT8> ReadVar(const char16_t *Name, const EFI_GUID &Guid) {
  std::vector<UINT8> Data(64);
  UINTN Size = Data.size();
  EFI_GUID G = Guid;
  if (EFI_ERROR(gRT->GetVariable((CHAR16 *)Name, &G, nullptr, &Size, Data.data()))) return {};
  Data.resize(Size);
  return Data;
}

class VendorPages : public Platform {
 protected:
  Driver &Build() {
    uint32_t Tag = kTag + (uint32_t)Drivers.size();
    Engine_.Script.clear();
    Engine_.Dialogs.clear();
    Engine_.DialogAnswers.clear();
    Engine_.PopupLines.clear();
    // "Setup" as the firmware left it, "PchSetup" not yet written.
    Setup.assign(16, 0);
    for (size_t I = 0; I < Setup.size(); I++) Setup[I] = (UINT8)(0xA0 + I);
    EFI_GUID G = kSetupGuid;
    EXPECT_EQ(gRT->SetVariable((CHAR16 *)u"Setup", &G, kAttributes, Setup.size(), Setup.data()), EFI_SUCCESS);
    G = kPchGuid;
    gRT->SetVariable((CHAR16 *)u"PchSetup", &G, 0, 0, nullptr);

    hii::StringTable S;
    EFI_STRING_ID Title = S.Add("Chipset");
    EFI_STRING_ID P = S.Add("Item");
    EFI_STRING_ID Refused = S.Add(std::string(kRefused.begin(), kRefused.end()));
    hii::IfrBuilder Ifr;
    Ifr.FormSet(FormSetGuidOf(Tag), Title, 0)
        .VarStoreEfi(1, kSetupGuid, kAttributes, 16, "Setup")
        .VarStoreEfi(2, kPchGuid, kAttributes, 8, "PchSetup")
        .Form(1, Title)
        .Numeric({.Prompt = P, .QuestionId = kTimeout, .VarStoreId = 1, .VarStoreInfo = 2}, EFI_IFR_NUMERIC_SIZE_2,
                 0, 1000, 1)
        .CheckBox({.Prompt = P, .QuestionId = kVtd, .VarStoreId = 2, .VarStoreInfo = 1}, EFI_IFR_CHECKBOX_DEFAULT)
        .Numeric({.Prompt = P, .QuestionId = kAspm, .VarStoreId = 2, .VarStoreInfo = 4}, EFI_IFR_NUMERIC_SIZE_1, 0,
                 3, 1, true)
        .NoSubmitIf(Refused).This().Uint8(3).Equal().End()
        .End()
        .Numeric({.Prompt = P, .QuestionId = kAsker, .VarStoreId = 1, .VarStoreInfo = 8,
                  .Flags = EFI_IFR_FLAG_CALLBACK},
                 EFI_IFR_NUMERIC_SIZE_1, 0, 255, 1)
        .End()
        .End();
    Driver &D = AddDriver(Tag, Ifr, S, 0);
    D.OnCallback = [this](Driver &, EFI_BROWSER_ACTION A, EFI_QUESTION_ID Id, UINT8, EFI_IFR_TYPE_VALUE *,
                          EFI_BROWSER_ACTION_REQUEST *Out) {
      if (A == AskedFrom && Id == kAsker) *Out = Asked;
      return EFI_SUCCESS;
    };
    return D;
  }

  size_t DialogsWith(const std::u16string &Line) const {
    size_t Count = 0;
    for (const DialogRecord &R : Engine_.Dialogs) Count += R.Line == Line ? 1 : 0;
    return Count;
  }

  std::vector<UINT8> Setup;
  EFI_BROWSER_ACTION_REQUEST Asked = EFI_BROWSER_ACTION_REQUEST_NONE;
  EFI_BROWSER_ACTION AskedFrom = EFI_BROWSER_ACTION_CHANGED;
};

TEST_F(VendorPages, ValuesComeFromTheVariablesAndF10WritesOnlyWhatChanged) {
  Driver &D = Build();
  UINT16 Timeout = 0;
  BOOLEAN Vtd = FALSE;
  Then([&] {
    Timeout = Q(kTimeout)->Value.Value.u16;
    Vtd = Q(kVtd)->Value.Value.b;
    Change(kTimeout, 0x0123);
  });
  Then([&] {
    Engine_.DialogAnswers = {0};
    Key(SCAN_F10);
  });
  EFI_BROWSER_ACTION_REQUEST Request = 99;
  EXPECT_EQ(Send({D.Hii}, nullptr, 0, &Request), EFI_SUCCESS);
  EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_RESET);
  EXPECT_EQ(Timeout, 0xA3A2);  // Setup bytes 2 and 3
  EXPECT_TRUE(Vtd);            // PchSetup is missing: the checkbox's default
  std::vector<UINT8> Expected = Setup;
  Expected[2] = 0x23;
  Expected[3] = 0x01;
  EXPECT_EQ(ReadVar(u"Setup", kSetupGuid), Expected);
  EXPECT_TRUE(ReadVar(u"PchSetup", kPchGuid).empty());  // nothing changed in it
  EXPECT_EQ(D.Routes, 0);
  EXPECT_EQ(DialogsWith(kSaveExit), 1u);
}

// A failing no-submit check refuses the whole save, from F10 and from a
// driver's "Save Changes" alike: its message once, every edit kept, the
// browser on the same form, no storage written and no reset asked for.
TEST_F(VendorPages, FailingNoSubmitRefusesEverySaveAndKeepsTheEdits) {
  struct Case {
    const char *Name;
    EFI_BROWSER_ACTION_REQUEST Asked;  // NONE: the user presses F10
    std::u16string Confirmation;
  } Cases[] = {
      {"F10", EFI_BROWSER_ACTION_REQUEST_NONE, kSaveExit},
      {"Save Changes", FB_REQUEST_SAVE, kSaveNow},
      {"Save and Exit request", FB_REQUEST_SAVE_EXIT, kSaveExit},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Driver &D = Build();
    Asked = C.Asked;
    UINT16 Timeout = 0;
    UINT8 Aspm = 0;
    EFI_FORM_ID FormAfter = 0;
    Then([&] { Change(kTimeout, 7); });
    Then([&] { Change(kAspm, 3); });
    Then([&] {
      Engine_.DialogAnswers = {0};
      if (C.Asked == EFI_BROWSER_ACTION_REQUEST_NONE) {
        Key(SCAN_F10);
      } else {
        Change(kAsker, 1);
      }
    });
    Then([&] {
      Timeout = Q(kTimeout)->Value.Value.u16;
      Aspm = Q(kAspm)->Value.Value.u8;
      FormAfter = CurrentForm()->FormId;
    });
    EFI_BROWSER_ACTION_REQUEST Request = 99;
    EXPECT_EQ(Send({D.Hii}, nullptr, 0, &Request), EFI_DEVICE_ERROR);  // the script ran out: still shown
    EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_NONE);
    EXPECT_EQ(DialogsWith(C.Confirmation), 1u);
    EXPECT_EQ(DialogsWith(kRefused), 1u);
    EXPECT_EQ(Timeout, 7);
    EXPECT_EQ(Aspm, 3);
    EXPECT_EQ(FormAfter, 1);
    EXPECT_EQ(ReadVar(u"Setup", kSetupGuid), Setup);
    EXPECT_TRUE(ReadVar(u"PchSetup", kPchGuid).empty());
  }
}

// A value stored straight into the working copy, as an engine that does not
// hold values back does, still counts as an unsaved edit on leaving.
TEST_F(VendorPages, LeavingAfterAStoredEditWarns) {
  Driver &D = Build();
  Asked = EFI_BROWSER_ACTION_REQUEST_EXIT;
  AskedFrom = EFI_BROWSER_ACTION_CHANGING;
  Then([&] { Change(kTimeout, 9, nullptr, 0); });
  Then([&] {
    Engine_.DialogAnswers = {1};  // "No": leave without saving
    Change(kAsker, 1, nullptr, 0);
  });
  EFI_BROWSER_ACTION_REQUEST Request = 99;
  EXPECT_EQ(Send({D.Hii}, nullptr, 0, &Request), EFI_SUCCESS);
  EXPECT_EQ(DialogsWith(kUnsaved), 1u);
  EXPECT_EQ(ReadVar(u"Setup", kSetupGuid), Setup);
}

}  // namespace
}  // namespace fbe
