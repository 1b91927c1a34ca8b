// A scripted platform for end-to-end tests of SendForm: the hosted firmware
// with the browser driver, drivers that keep a buffer storage behind their
// configuration-access interface and answer callbacks from a script, and a
// display engine that plays a script of user actions through
// DispatchUserAction each time the browser shows a form.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "driver/driver.h"
#include "formset/formset.h"
#include "hii/hii.h"
#include "host/host.h"
#include "strings/strings.h"

namespace fbe {

inline EFI_GUID *G(const EFI_GUID &Guid) { return const_cast<EFI_GUID *>(&Guid); }

inline EFI_GUID MakeGuid(uint32_t Tag) {
  return {Tag, 0x5A5A, 0x4C4C, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, (uint8_t)Tag}};
}
// The form-set and storage GUIDs of the driver made with Tag.
inline EFI_GUID FormSetGuidOf(uint32_t Tag) { return MakeGuid(Tag); }
inline EFI_GUID StoreGuidOf(uint32_t Tag) { return MakeGuid(Tag | 0x10000); }

// One callback the browser made to a driver.
struct Call {
  EFI_BROWSER_ACTION Action;
  EFI_QUESTION_ID QuestionId;
  UINT8 Type;
  UINT64 Value;  // the low bytes of the value, 0 without one
};

// A driver: a device-path handle with a package list, a buffer storage named
// "Setup" and a configuration-access interface.
struct Driver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access;  // first: the interface's address is the driver's
  EFI_HANDLE Handle = nullptr;
  EFI_HII_HANDLE Hii = nullptr;
  EFI_GUID FormSetGuid = {};
  EFI_GUID StoreGuid = {};
  std::vector<UINT8> Store;
  std::vector<Call> Calls;
  int Routes = 0;
  bool AnswersDefaults = false;  // default actions reach OnCallback
  // Answers a callback; the default accepts everything and asks nothing.
  std::function<EFI_STATUS(Driver &, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                           EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *)>
      OnCallback;
  hii::Bytes Path;

  std::vector<EFI_BROWSER_ACTION> ActionsFor(EFI_QUESTION_ID Id) const {
    std::vector<EFI_BROWSER_ACTION> Out;
    for (const Call &C : Calls) {
      if (C.QuestionId == Id) Out.push_back(C.Action);
    }
    return Out;
  }
};

struct DialogRecord {
  std::u16string Title;
  std::u16string Line;
  UINT32 Style;
};

// The scripted display engine.
struct Engine {
  FB_DISPLAY_ENGINE_PROTOCOL Protocol;
  std::deque<std::function<void()>> Script;
  std::vector<UINT32> Codes;
  std::vector<int> OpenBytes;
  std::vector<UINT8> TopLevel;  // byte 0 of each form context
  std::vector<UINT16> Highlights;
  std::vector<std::pair<EFI_GUID, EFI_FORM_ID>> Shown;  // each form as it was shown
  std::deque<UINT32> DialogAnswers;                     // empty: "No"
  std::vector<DialogRecord> Dialogs;
  std::vector<std::u16string> PopupLines;
  std::vector<std::u16string> PopupTitles;
};

extern Engine *gEngine;

class Platform : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Registers a driver's package list (the form set Ifr and its strings) on a
  // new device-path handle and installs its configuration-access interface.
  Driver &AddDriver(uint32_t Tag, const hii::IfrBuilder &Ifr, const hii::StringTable &Strings,
                    size_t StoreSize);

  // Installs a menu provider for Driver under Guid.
  void AddMenu(const EFI_GUID &Guid, Driver &D, UINT16 Word4 = 0, UINT16 Word6 = 0);

  // SendForm through the installed interface.
  EFI_STATUS Send(std::vector<EFI_HII_HANDLE> Handles, const EFI_GUID *FormSetGuid = nullptr,
                  EFI_FORM_ID FormId = 0, EFI_BROWSER_ACTION_REQUEST *Request = nullptr);

  // Script steps, each run from inside the engine's show command.
  void Then(std::function<void()> Step) { Engine_.Script.push_back(std::move(Step)); }

  // User actions, reported through DispatchUserAction.
  EFI_STATUS Dispatch(UINT32 Code, VOID *Arguments);
  EFI_STATUS Key(UINT16 Scan, CHAR16 Char = 0, FB_STATEMENT *Statement = nullptr);
  EFI_STATUS GotoForm(EFI_FORM_ID FormId);
  EFI_STATUS Back() { return GotoForm(FB_FORM_ID_BACK); }
  EFI_STATUS Select(EFI_QUESTION_ID Id, UINT32 *ResultAction = nullptr);
  EFI_STATUS Menu(UINT32 Index);
  // Types Value into question Id (its EditValue) and reports it changed. As
  // an engine does, the value is kept in the statement only (SkipStorage), so
  // that the browser's commit compares it with the storage's working copy.
  EFI_STATUS Change(EFI_QUESTION_ID Id, UINT64 Value, UINT32 *ResultAction = nullptr,
                    UINT8 SkipStorage = 1);
  // Types Text into a string or password question (its EditBuffer).
  EFI_STATUS Type(EFI_QUESTION_ID Id, const std::u16string &Text, UINT32 *ResultAction = nullptr);

  // The shown form's statement with question id Id, or null.
  FB_STATEMENT *Q(EFI_QUESTION_ID Id);
  FB_FORM *CurrentForm();

  std::vector<EFI_FORM_ID> ShownForms() const;
  UINT64 PoolBlocks() const;

  EFI_SYSTEM_TABLE *St = nullptr;
  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  FB_CORE_SERVICE_PROTOCOL *Core = nullptr;
  FB_BROWSER_UTILITY_PROTOCOL *Utility = nullptr;
  Engine Engine_;
  std::vector<std::unique_ptr<Driver>> Drivers;
  std::vector<std::unique_ptr<FB_MENU_PROVIDER_PROTOCOL>> Providers;
};

// Opens the form set of driver Tag with its buffer storage "Setup" (id 1).
inline hii::IfrBuilder &BeginFormSet(hii::IfrBuilder &Ifr, uint32_t Tag, EFI_STRING_ID Title,
                                     uint16_t StoreSize) {
  return Ifr.FormSet(FormSetGuidOf(Tag), Title, 0).VarStore(StoreGuidOf(Tag), 1, StoreSize, "Setup");
}

}  // namespace fbe
