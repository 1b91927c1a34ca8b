// SendForm over arbitrary IFR, with a display engine that acts on the forms
// as the input says.
//
// Byte 0 holds the number of action bytes (its low four bits); they follow,
// and the rest is the IFR stream, wrapped in a package list with strings and
// registered for a driver that answers every storage request. Each form the
// browser shows takes the next action byte: bits 0-2 choose Esc, selecting a
// statement, changing a statement's value, F10, F9, going to another form,
// going back, or Enter on a statement; bits 3-7 choose which. Dialogs take the
// next byte as the button. Once the actions are used up the forms get F10
// (save and exit) and back in turn and dialogs take their buttons in turn
// (the first is the confirmation), and past kMaxShows forms the engine
// fails the show, so that every run ends. The run must end, and everything
// SendForm took from the pool must be returned (a first run may grow the
// driver's stacks, so two runs in a row that leave blocks behind abort).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/driver.h"
#include "formset/formset.h"
#include "hii/hii.h"
#include "host/host.h"
#include "tests/scale/block_driver.h"
#include "fuzz/check.h"

namespace {

const EFI_GUID kListGuid = {0x5B3C9E07, 0x8D21, 0x4A6F, {0x90, 0x4E, 0xB2, 0x17, 0x6C, 0xD8, 0x3F, 0xA1}};
const EFI_GUID kVendorGuid = {0x1F2E3D4C, 0x5B6A, 0x4978, {0x86, 0x95, 0xA4, 0xB3, 0xC2, 0xD1, 0xE0, 0xF9}};
constexpr unsigned kMaxShows = 24;

struct Actions {
  const uint8_t *Next = nullptr;
  const uint8_t *End = nullptr;
  unsigned Shows = 0;
  unsigned Dialogs = 0;
  bool Take(uint8_t *Byte) {
    if (Next == End) return false;
    *Byte = *Next++;
    return true;
  }
};
Actions gActions;
FB_DISPLAY_ENGINE_PROTOCOL gEngine;

EFI_STATUS HotKey(FB_CORE_SERVICE_PROTOCOL *Core, UINT16 Scan, CHAR16 Char, FB_STATEMENT *Statement) {
  EFI_KEY_DATA Key = {};
  Key.Key.ScanCode = Scan;
  Key.Key.UnicodeChar = Char;
  FB_HOT_KEY_ARGS Args = {&Key, Statement};
  return Core->DispatchUserAction(&gEngine, FB_USER_HOT_KEY, FB_INTERFACE_VERSION, &Args);
}

EFI_STATUS ShowForm(FB_CORE_SERVICE_PROTOCOL *Core) {
  if (++gActions.Shows > kMaxShows) return EFI_DEVICE_ERROR;
  FB_FORM_SET *FormSet = nullptr;
  FB_FORM *Form = nullptr;
  if (EFI_ERROR(Core->GetCurrentSelection(&FormSet, &Form)) || FormSet == nullptr || Form == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  std::vector<FB_STATEMENT *> Statements;
  FB_FOR_EACH(FB_STATEMENT, Statement, &Form->StatementList, StatementLink) { Statements.push_back(Statement); }
  std::vector<FB_FORM *> Forms;
  FB_FOR_EACH(FB_FORM, Each, &FormSet->FormList, FormLink) { Forms.push_back(Each); }
  uint8_t Action = 0;
  if (!gActions.Take(&Action)) {
    // Out of actions: back and save-and-exit in turn, which leaves a nested
    // or modal form as well as the top one.
    if (gActions.Shows % 2 != 0) return HotKey(Core, SCAN_F10, 0, nullptr);
    Action = 6;
  }
  unsigned Which = Action >> 3;
  FB_STATEMENT *Statement = Statements.empty() ? nullptr : Statements[Which % Statements.size()];
  switch (Action & 7) {
    case 1:
      if (Statement != nullptr) {
        FB_STATEMENT_ARGS Args = {Statement, 0};
        return Core->DispatchUserAction(&gEngine, FB_USER_SELECT_STATEMENT, FB_INTERFACE_VERSION, &Args);
      }
      break;
    case 2:
      if (Statement != nullptr && Statement->QuestionId != 0) {
        // A number typed over the value's low byte; texts and lists keep
        // their buffers as the browser filled them.
        reinterpret_cast<UINT8 *>(&Statement->EditValue)[1] = static_cast<UINT8>(Which * 9);
        FB_VALUE_ARGS Args = {Form, Statement, 1, {}, 0};
        return Core->DispatchUserAction(&gEngine, FB_USER_VALUE_CHANGED, FB_INTERFACE_VERSION, &Args);
      }
      break;
    case 3:
      return HotKey(Core, SCAN_F10, 0, Statement);
    case 4:
      return HotKey(Core, SCAN_F9, 0, Statement);
    case 5: {
      EFI_HII_REF Ref = {};
      Ref.FormId = Forms[Which % Forms.size()]->FormId;
      Ref.FormSetGuid = FormSet->FormSetGuid;
      return Core->DispatchUserAction(&gEngine, FB_USER_GOTO_FORM, FB_INTERFACE_VERSION, &Ref);
    }
    case 6: {
      EFI_HII_REF Ref = {};
      Ref.FormId = FB_FORM_ID_BACK;
      return Core->DispatchUserAction(&gEngine, FB_USER_GOTO_FORM, FB_INTERFACE_VERSION, &Ref);
    }
    case 7:
      return HotKey(Core, SCAN_NULL, CHAR_CARRIAGE_RETURN, Statement);
    default:
      break;
  }
  return HotKey(Core, SCAN_ESC, 0, nullptr);
}

EFI_STATUS EFIAPI Command(FB_CORE_SERVICE_PROTOCOL *Core, UINT32 Code, UINT32 Version, VOID *) {
  if (Version != FB_INTERFACE_VERSION || Core == nullptr) return EFI_UNSUPPORTED;
  // A failed user action is the browser's answer to a bad choice, not a
  // fault of the run, so the show itself succeeds.
  if (Code == FB_DISPLAY_SHOW_FORM) {
    return ShowForm(Core) == EFI_DEVICE_ERROR ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  }
  return EFI_SUCCESS;
}

VOID EFIAPI MessagePopup(CHAR16 *, UINT32, UINT32, CHAR16 **) {}

UINT32 EFIAPI Operation3(VOID *, UINT32, UINT32, VOID *, UINT32, UINT32) { return 0; }

UINT32 EFIAPI Dialog(CHAR16 *, UINT32, CHAR16 **, VOID *, UINT32, UINT32 ButtonCount, UINT32, CHAR16 **) {
  // Past the actions the buttons are taken in turn, so that a dialog that
  // keeps the form open is not the answer every time.
  uint8_t Button = static_cast<uint8_t>(gActions.Dialogs++);
  gActions.Take(&Button);
  return ButtonCount == 0 ? 0 : Button % ButtonCount;
}

struct Firmware {
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  scale::BlockDriver Driver;
  std::vector<hii::Bytes> Strings;

  Firmware() {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    Check(St != nullptr);
    SetPlatformTables(St);
    Check(FormBrowserEntryPoint(nullptr, St) == EFI_SUCCESS);
    Database = scale::Database();
    Check(Database != nullptr && Driver.Install(kVendorGuid, 0x20000));
    Driver.Items[u"Speed"] = u"0010";
    Driver.Items[u"Mode"] = u"1";
    gEngine = {0, Command, MessagePopup, Operation3, Dialog};
    EFI_GUID EngineGuid = FB_DISPLAY_ENGINE_1_GUID;
    EFI_HANDLE EngineHandle = nullptr;
    Check(gBS->InstallProtocolInterface(&EngineHandle, &EngineGuid, EFI_NATIVE_INTERFACE, &gEngine) == EFI_SUCCESS);
    EFI_GUID BrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
    Check(gBS->LocateProtocol(&BrowserGuid, nullptr, reinterpret_cast<VOID **>(&Browser)) == EFI_SUCCESS);
    hii::StringTable Table({"en-US", "fr-FR"});
    for (const char *Text : {"Title", "Speed", "VenHw(1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9)", "Mode", "x", ""}) {
      Table.Add(Text);
    }
    Strings = Table.Packages();
  }
};

Firmware &Host() {
  static Firmware Instance;
  return Instance;
}

UINT64 ShowOnce(const uint8_t *Actions, size_t ActionCount, const uint8_t *Ifr, size_t IfrSize) {
  Firmware &F = Host();
  UINT64 Before = 0;
  HostPoolStats(&Before, nullptr);
  {
    hii::Bytes List = hii::PackageListBuilder(kListGuid).Forms(hii::Bytes(Ifr, Ifr + IfrSize)).Strings(F.Strings).Build();
    EFI_HII_HANDLE Handle = nullptr;
    Check(F.Database->NewPackageList(F.Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                     F.Driver.Handle, &Handle) == EFI_SUCCESS);
    gActions = {Actions, Actions + ActionCount, 0, 0};
    EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
    F.Browser->SendForm(F.Browser, &Handle, 1, nullptr, 0, nullptr, &Request);
    Check(ListIsEmpty(&gBrowserPrivate->FormSetCache));
    Check(F.Database->RemovePackageList(F.Database, Handle) == EFI_SUCCESS);
  }
  UINT64 After = 0;
  HostPoolStats(&After, nullptr);
  return After - Before;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host();
  if (Size < 1 || Size > 1 << 16) {
    return 0;
  }
  size_t ActionCount = FB_MIN(static_cast<size_t>(Data[0] & 15), Size - 1);
  const uint8_t *Ifr = Data + 1 + ActionCount;
  size_t IfrSize = Size - 1 - ActionCount;
  Check(ShowOnce(Data + 1, ActionCount, Ifr, IfrSize) == 0 || ShowOnce(Data + 1, ActionCount, Ifr, IfrSize) == 0);
  return 0;
}
