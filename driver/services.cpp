// What the core service hands the display engine: the menu list, the current
// selection and the hot-key table.
#include "driver/driver.h"

// Answers queries by handing out the addresses of live browser data, so a change made through a
// returned pointer reaches the browser itself. The menu list and the selection come from
// gBrowserPrivate, which must be set before these calls, while the hot keys sit in a fixed-size
// array. Null out pointers are refused before anything is written.
#define HOT_KEY(Scan, Char, Shift) \
  {sizeof(FB_HOT_KEY), {}, {{(Scan), (Char)}, {(Shift), 0}}, 0}
#define SHIFTED (EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED)

// An entry carries either a scan code or a character, with zero in the other place. Plus is listed
// both without and with shift.
FB_HOT_KEY BrowserHotKeys[FB_HOT_KEY_COUNT] = {
    HOT_KEY(SCAN_ESC, 0, 0),
    HOT_KEY(SCAN_F9, 0, 0),
    HOT_KEY(SCAN_F10, 0, 0),
    HOT_KEY(SCAN_F5, 0, 0),
    HOT_KEY(SCAN_F6, 0, 0),
    HOT_KEY(SCAN_NULL, u'+', 0),
    HOT_KEY(SCAN_NULL, u'+', SHIFTED),
    HOT_KEY(SCAN_NULL, u'-', 0),
    HOT_KEY(SCAN_NULL, u'!', SHIFTED),
    HOT_KEY(SCAN_NULL, CHAR_CARRIAGE_RETURN, 0),
    HOT_KEY(SCAN_DELETE, 0, 0),
};

EFI_STATUS EFIAPI GetMenuList(UINT32 *Count, FB_MENU_ENTRY **Menus) {
  if (Count == nullptr || Menus == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Count = gBrowserPrivate->MenuCount;
  *Menus = gBrowserPrivate->Menus;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetCurrentSelection(FB_FORM_SET **FormSet, FB_FORM **Form) {
  if (FormSet == nullptr || Form == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FB_SELECTION *Selection = gBrowserPrivate->Selection;
  // No form set is open, so both outputs stay as the caller left them.
  if (Selection->FormSet == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  *FormSet = Selection->FormSet;
  *Form = Selection->Form;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetHotKeys(EFI_HII_HANDLE *BrowserHiiHandle, UINT32 *Count,
                             FB_HOT_KEY **HotKeys) {
  if (BrowserHiiHandle == nullptr || Count == nullptr || HotKeys == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *BrowserHiiHandle = gBrowserPrivate->BrowserHiiHandle;
  *Count = FB_HOT_KEY_COUNT;
  *HotKeys = BrowserHotKeys;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI UtilityUnsupported(VOID) { return EFI_UNSUPPORTED; }
