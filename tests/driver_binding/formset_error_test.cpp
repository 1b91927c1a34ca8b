// The error popup that names a form set and a form, drawn by a bound engine
// of the real driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/binding.h"
#include "driver/driver.h"
#include "formset/model.h"
#include "hii/hii.h"
#include "host/host.h"

namespace {

// Starts the driver, installs one fake display engine and checks the popups that ShowFormSetError
// draws through it. The titles come from a string package registered in the HII database, so the
// form set's handle and the string ids must belong to that package. The engine copies each popup
// into gPopups, which the test clears before a check and compares afterwards. Cases without usable
// title text must draw nothing, and a popup must leave neither a bound engine nor pool memory
// behind.
struct Popup {
  std::u16string Title;
  UINT32 Style;
  std::vector<std::u16string> Lines;
};
std::vector<Popup> gPopups;

EFI_STATUS EFIAPI Command(FB_CORE_SERVICE_PROTOCOL *, UINT32, UINT32, VOID *) {
  return EFI_SUCCESS;
}
VOID EFIAPI MessagePopup(CHAR16 *Title, UINT32 Style, UINT32 LineCount, CHAR16 **Lines) {
  Popup P{(const char16_t *)Title, Style, {}};
  // The text is copied, so it can still be compared after ShowFormSetError has returned and
  // released its buffers.
  for (UINT32 Index = 0; Index < LineCount; Index++) P.Lines.push_back((const char16_t *)Lines[Index]);
  gPopups.push_back(P);
}
// The last two functions are null, so this test may only take paths that send commands or message
// popups.
FB_DISPLAY_ENGINE_PROTOCOL gEngine = {0, Command, MessagePopup, nullptr, nullptr};

const EFI_GUID kEngineGuid = FB_DISPLAY_ENGINE_1_GUID;
const EFI_GUID kListGuid = {0x6A1D2C3B, 0x4E5F, 0x4A6B, {0x8C, 0x9D, 0xAE, 0xBF, 0xC0, 0xD1, 0xE2, 0xF3}};

TEST(FormSetError, TitleLineAndStatus) {
  EFI_SYSTEM_TABLE *St = HostFirmwareStart();
  ASSERT_NE(St, nullptr);
  ASSERT_EQ(FormBrowserEntryPoint(nullptr, St), EFI_SUCCESS);
  EFI_HANDLE EngineHandle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&EngineHandle, const_cast<EFI_GUID *>(&kEngineGuid),
                                          EFI_NATIVE_INTERFACE, &gEngine),
            EFI_SUCCESS);

  hii::StringTable Strings;
  EFI_STRING_ID SetTitle = Strings.Add("Main");
  EFI_STRING_ID FormTitle = Strings.Add("Boot");
  hii::Bytes List = hii::PackageListBuilder(kListGuid).Strings(Strings.Packages()).Build();
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(gBrowserPrivate->HiiDatabase->NewPackageList(
                gBrowserPrivate->HiiDatabase, (EFI_HII_PACKAGE_LIST_HEADER *)List.data(), nullptr,
                &Handle),
            EFI_SUCCESS);

  FB_FORM_SET FormSet = {};
  FormSet.HiiHandle = Handle;
  FormSet.FormSetTitle = SetTitle;
  FB_FORM Form = {};
  Form.FormTitle = FormTitle;
  FB_FORM Untitled = {};
  // The package holds just the two strings added above, so this id has no text.
  Untitled.FormTitle = 0x7777;

  // Error codes carry their top bit as the error flag, and the message leaves it out:
  // EFI_NOT_FOUND is that flag plus 14 and prints as 0xE. A null form shortens the title to the
  // form set's part, but a form whose title has no text suppresses the popup altogether.
  struct Case {
    const char *Name;
    FB_FORM *Form;
    EFI_STATUS Status;
    bool Shown;
    std::u16string Title;
    std::u16string Line;
  } Cases[] = {
      {"form and status", &Form, EFI_INVALID_PARAMETER, true, u"Main FormSet, Boot Form\r\n",
       u"Oops. Status: 0x2."},
      {"not found prints the low word", nullptr, EFI_NOT_FOUND, true, u"Main FormSet\r\n",
       u"Oops. Status: 0xE."},
      {"status 0 keeps the message", &Form, EFI_SUCCESS, true, u"Main FormSet, Boot Form\r\n",
       u"Oops"},
      {"form without title text", &Untitled, EFI_NOT_FOUND, false, u"", u""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    gPopups.clear();
    ShowFormSetError(&FormSet, C.Form, u"Oops", C.Status);
    // Must stop the test on a mismatch, because the checks below read the first element.
    ASSERT_EQ(gPopups.size(), C.Shown ? 1u : 0u);
    if (C.Shown) {
      EXPECT_EQ(gPopups[0].Title, C.Title);
      EXPECT_EQ(gPopups[0].Style, (UINT32)FB_POPUP_STYLE_ERROR);
      EXPECT_EQ(gPopups[0].Lines, std::vector<std::u16string>{C.Line});
    }
  }
  // A form set whose title is missing, or none at all: no popup.
  gPopups.clear();
  FB_FORM_SET NoTitle = FormSet;
  NoTitle.FormSetTitle = 0x7777;
  ShowFormSetError(&NoTitle, &Form, u"Oops", EFI_NOT_FOUND);
  ShowFormSetError(nullptr, nullptr, u"Oops", EFI_NOT_FOUND);
  EXPECT_TRUE(gPopups.empty());
  // The popups above bound the engine only for as long as they were shown.
  EXPECT_EQ(gBrowserPrivate->DisplayEngine, nullptr);

  // Measured after several popups have run, so anything allocated once on first use is already in
  // the first count.
  UINT64 Before = 0, After = 0;
  HostPoolStats(&Before, nullptr);
  ShowFormSetError(&FormSet, &Form, u"Oops", EFI_NOT_FOUND);
  HostPoolStats(&After, nullptr);
  EXPECT_EQ(Before, After);
  HostFirmwareStop();
}

}  // namespace
