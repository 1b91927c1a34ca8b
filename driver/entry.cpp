// Driver entry: private data, HII services, the browser's package list, the
// driver's interfaces, user-access tracking and the settings-reloaded
// notification.
#include "driver/driver.h"

FB_PRIVATE *gBrowserPrivate = nullptr;

VOID EFIAPI SettingsReloadedNotify(EFI_EVENT, VOID *) {
  if (gBrowserPrivate != nullptr) {
    gBrowserPrivate->LanguageChanged = 1;
  }
}
