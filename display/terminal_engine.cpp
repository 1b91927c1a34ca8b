// The terminal display engine's interface: the browser's commands, popups
// and dialogs, and installing the interface.
#include "display/terminal_internal.h"

namespace {

EFI_GUID gTextInputExGuid = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID;
EFI_GUID gHiiStringGuid = EFI_HII_STRING_PROTOCOL_GUID;
EFI_GUID gDefaultEngineGuid = FB_DISPLAY_ENGINE_1_GUID;
// The GUID used for installing, kept because removal has to name the same one and the caller's
// copy may be gone by then.
EFI_GUID gInstalledGuid;
EFI_HANDLE gEngineHandle = nullptr;

// Screen wakes per second to show values the browser refreshes.
#define TE_TICK_100NS 2500000ULL  // 250 ms

// Either input source will do here: the simple ConIn or a console handle that may carry the
// extended input protocol. Open and PrepareForPopup then check that one of them can really be
// used.
BOOLEAN ConsoleReady(VOID) {
  return (gST != nullptr && gST->ConOut != nullptr && gST->ConOut->Mode != nullptr &&
          (gST->ConIn != nullptr || gST->ConsoleInHandle != nullptr))
             ? TRUE
             : FALSE;
}

// Collects everything in local variables first and touches gTe only when nothing can fail any
// more, so a failed open leaves the earlier state as it was.
EFI_STATUS Open(FB_CORE_SERVICE_PROTOCOL *Core) {
  if (!ConsoleReady()) {
    return EFI_UNSUPPORTED;  // no console to draw on
  }
  // A smaller record would lack members that this engine was built to call.
  if (Core == nullptr || Core->Size < sizeof(FB_CORE_SERVICE_PROTOCOL)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_HII_STRING_PROTOCOL *HiiString = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gHiiStringGuid, nullptr, (VOID **)&HiiString);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InputEx = nullptr;
  // Extended input is optional: if it can't be had, ConIn serves instead, and opening fails only
  // when neither exists.
  if (gST->ConsoleInHandle == nullptr ||
      EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gTextInputExGuid, (VOID **)&InputEx))) {
    InputEx = nullptr;
  }
  if (InputEx == nullptr && gST->ConIn == nullptr) {
    return EFI_UNSUPPORTED;
  }
  EFI_EVENT Tick = nullptr;
  // The timer has no notify function, so it runs no code of its own; it is an event to wait on or
  // check, signaled four times a second.
  Status = gBS->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Tick);
  if (!EFI_ERROR(Status)) {
    Status = gBS->SetTimer(Tick, TimerPeriodic, TE_TICK_100NS);
  }
  if (EFI_ERROR(Status)) {
    if (Tick != nullptr) {
      gBS->CloseEvent(Tick);
    }
    return Status;
  }
  // Has to come before the ZeroMem below, which would lose the old event while its timer kept
  // running.
  if (gTe.Tick != nullptr) {
    gBS->CloseEvent(gTe.Tick);  // an engine opened again without a close
  }
  TeForgetPending();
  ZeroMem(&gTe, sizeof(gTe));
  gTe.Core = Core;
  gTe.HiiString = HiiString;
  gTe.InputEx = InputEx;
  gTe.Tick = Tick;
  gTe.Open = TRUE;
  EFI_HII_HANDLE BrowserHandle = nullptr;
  UINT32 HotKeyCount = 0;
  FB_HOT_KEY *HotKeys = nullptr;
  // Called for the browser's string handle, which the editors use for their hints. A failure
  // doesn't stop the opening; the handle then stays null.
  if (!EFI_ERROR(Core->GetHotKeys(&BrowserHandle, &HotKeyCount, &HotKeys))) {
    gTe.BrowserHandle = BrowserHandle;
  }
  TeReadLanguage();
  TeUpdateScreenSize();
  return EFI_SUCCESS;
}

VOID Close(VOID) {
  TeForgetPending();
  if (gTe.Tick != nullptr) {
    gBS->CloseEvent(gTe.Tick);
  }
  // The screen is reset only after a real open. A close without one still clears what popups have
  // put into gTe.
  if (gTe.Open && ConsoleReady()) {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
    Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
    Out->ClearScreen(Out);
    Out->EnableCursor(Out, TRUE);
  }
  ZeroMem(&gTe, sizeof(gTe));
}

EFI_STATUS EFIAPI EngineCommand(FB_CORE_SERVICE_PROTOCOL *CoreService, UINT32 Code, UINT32 Version,
                                VOID *Data) {
  if (Version != FB_INTERFACE_VERSION) {
    return EFI_UNSUPPORTED;
  }
  switch (Code) {
    case FB_DISPLAY_OPEN:
      return Open(CoreService);
    case FB_DISPLAY_CLOSE:
      Close();
      return EFI_SUCCESS;
    case FB_DISPLAY_SHOW_FORM:
      if (!gTe.Open) {
        return EFI_NOT_STARTED;
      }
      return TeShowForm();
    case FB_DISPLAY_HIGHLIGHT:
      if (Data == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      // Read as unaligned because Data comes as an untyped pointer. The separate flag marks the id
      // as set whatever its value. Opening clears both, so a highlight has to be sent after the
      // open.
      gTe.HighlightId = ReadUnaligned16(Data);
      gTe.HighlightPending = TRUE;
      return EFI_SUCCESS;
    case FB_DISPLAY_FORM_CONTEXT:
      if (Data == nullptr) {
        return EFI_INVALID_PARAMETER;
      }
      gTe.TopLevel = *(const UINT8 *)Data != 0 ? TRUE : FALSE;
      return EFI_SUCCESS;
    default:
      return EFI_UNSUPPORTED;
  }
}

// Popups may come before any form, from a driver through the browser's
// utility interface; they need the console only.
BOOLEAN PrepareForPopup(VOID) {
  if (!ConsoleReady()) {
    return FALSE;
  }
  if (gTe.InputEx == nullptr && gST->ConsoleInHandle != nullptr) {
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InputEx = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gTextInputExGuid, (VOID **)&InputEx))) {
      gTe.InputEx = InputEx;
    }
  }
  if (gTe.HiiString == nullptr) {
    // A failure here does not prevent the popup, whose title and lines arrive as ready text.
    gBS->LocateProtocol(&gHiiStringGuid, nullptr, (VOID **)&gTe.HiiString);
  }
  if (gTe.Language[0] == 0) {
    TeReadLanguage();
  }
  return (gTe.InputEx != nullptr || gST->ConIn != nullptr) ? TRUE : FALSE;
}

// Lines of a caller's array; a null array or entry counts as empty.
UINT32 LineCountOf(UINT32 Count, CHAR16 **Lines) { return Lines == nullptr ? 0 : Count; }

VOID EFIAPI EngineMessagePopup(CHAR16 *Title, UINT32 Style, UINT32 LineCount, CHAR16 **Lines) {
  if (!PrepareForPopup()) {
    return;
  }
  UINTN Attribute = Style == FB_POPUP_STYLE_ERROR ? TE_ATTR_POPUP_ERROR : TE_ATTR_POPUP;
  TeShowMessage(Title, Attribute, LineCountOf(LineCount, Lines), Lines);
}

UINT32 EFIAPI EngineOperation3(VOID *Pointer1, UINT32 Value1, UINT32 Value2, VOID *Pointer2,
                               UINT32 Value3, UINT32 Value4) {
  (void)Pointer1;
  (void)Value1;
  (void)Value2;
  (void)Pointer2;
  (void)Value3;
  (void)Value4;
  return 0;  // this engine offers no third operation
}

UINT32 EFIAPI EngineDialog(CHAR16 *Title, UINT32 LineCount, CHAR16 **Lines, VOID *Reserved,
                           UINT32 Style, UINT32 ButtonCount, UINT32 Value, CHAR16 **Buttons) {
  (void)Reserved;
  // No dialog could be shown, so no button was chosen; the value returned lies outside any real
  // range of button indexes.
  if (!PrepareForPopup()) {
    return 0xFFFFFFFF;
  }
  UINTN Attribute = Style == FB_DIALOG_STYLE_WARNING ? TE_ATTR_POPUP_ERROR : TE_ATTR_POPUP;
  return TeShowDialog(Title, LineCountOf(LineCount, Lines), Lines,
                      Buttons == nullptr ? 0 : ButtonCount, Buttons, Value, Attribute);
}

}  // namespace

// A single static record: its members receive no instance pointer, which is why the engine's state
// lives in the global gTe.
FB_DISPLAY_ENGINE_PROTOCOL gTerminalEngine = {0, EngineCommand, EngineMessagePopup, EngineOperation3,
                                              EngineDialog};

FB_DISPLAY_ENGINE_PROTOCOL *TerminalEngineProtocol(VOID) { return &gTerminalEngine; }

EFI_STATUS TerminalEngineInstall(const EFI_GUID *Guid, EFI_HANDLE *Handle) {
  if (gEngineHandle != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  CopyGuid(&gInstalledGuid, Guid != nullptr ? Guid : &gDefaultEngineGuid);
  // A null handle asks the firmware to create a new one.
  EFI_HANDLE NewHandle = nullptr;
  EFI_STATUS Status =
      gBS->InstallProtocolInterface(&NewHandle, &gInstalledGuid, EFI_NATIVE_INTERFACE, &gTerminalEngine);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Set only after success, so a failed install can be tried again and is not taken for an
  // installed engine.
  gEngineHandle = NewHandle;
  if (Handle != nullptr) {
    *Handle = NewHandle;
  }
  return EFI_SUCCESS;
}

EFI_STATUS TerminalEngineUninstall(VOID) {
  if (gEngineHandle == nullptr) {
    return EFI_NOT_STARTED;
  }
  // Handle, GUID and interface must be the same three that were installed, or the firmware does
  // not find the entry.
  EFI_STATUS Status = gBS->UninstallProtocolInterface(gEngineHandle, &gInstalledGuid, &gTerminalEngine);
  gEngineHandle = nullptr;
  return Status;
}
