// The utility interface's popups and dialogs. Inside SendForm they use the
// engine the browser bound; outside it each call binds one for its duration.
#include "driver/binding.h"

// The bound engine, binding one first when none is; null when that fails.
static FB_DISPLAY_ENGINE_PROTOCOL *EngineForUtility(VOID) {
  if (gBrowserPrivate->DisplayEngine == nullptr &&
      EFI_ERROR(BindDisplayEngine(FB_UTILITY_OPEN_HANDLE_COUNT))) {
    return nullptr;
  }
  return gBrowserPrivate->DisplayEngine;
}

UINT32 EFIAPI UtilityOperation3(VOID *Pointer1, UINT32 Value1, UINT32 Value2, VOID *Pointer2,
                                UINT32 Value3, UINT32 Value4) {
  FB_DISPLAY_ENGINE_PROTOCOL *Engine = EngineForUtility();
  if (Engine == nullptr) {
    return 0;
  }
  UINT32 Result = Engine->Operation3(Pointer1, Value1, Value2, Pointer2, Value3, Value4);
  UnbindDisplayEngine();
  return Result;
}

VOID EFIAPI UtilityMessagePopup(CHAR16 *Title, UINT32 Style, UINT32 LineCount, CHAR16 **Lines) {
  FB_DISPLAY_ENGINE_PROTOCOL *Engine = EngineForUtility();
  if (Engine == nullptr) {
    return;
  }
  Engine->MessagePopup(Title, Style, LineCount, Lines);
  UnbindDisplayEngine();
}

UINT32 EFIAPI UtilityDialog(CHAR16 *Title, CHAR16 *Line, VOID *Reserved, UINT32 Style,
                            UINT32 ButtonCount, UINT32 Value, CHAR16 **Buttons) {
  FB_DISPLAY_ENGINE_PROTOCOL *Engine = EngineForUtility();
  if (Engine == nullptr) {
    return 0xFFFFFFFFU;
  }
  CHAR16 *Lines[1] = {Line};
  UINT32 Result = Engine->Dialog(Title, 1, Lines, Reserved, Style, ButtonCount, Value, Buttons);
  UnbindDisplayEngine();
  return Result;
}
