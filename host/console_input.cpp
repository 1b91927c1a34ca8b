// The console's keyboard: keys decoded by ncurses into EFI scan codes and
// UCS-2 characters, a queue of them, the simple and extended text input
// protocols, and the idle hook through which WaitForEvent sleeps until a key
// arrives or the next timer falls due.
#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "host/console_internal.h"

namespace host_console {
namespace {

constexpr UINT32 kShift = EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED;
constexpr UINT32 kControl = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;

struct FunctionKey {
  int Curses;
  UINT16 Scan;
  UINT32 Shift;
};

constexpr FunctionKey kFunctionKeys[] = {
    {KEY_UP, SCAN_UP, 0},         {KEY_DOWN, SCAN_DOWN, 0},
    {KEY_RIGHT, SCAN_RIGHT, 0},   {KEY_LEFT, SCAN_LEFT, 0},
    {KEY_HOME, SCAN_HOME, 0},     {KEY_END, SCAN_END, 0},
    {KEY_IC, SCAN_INSERT, 0},     {KEY_DC, SCAN_DELETE, 0},
    {KEY_PPAGE, SCAN_PAGE_UP, 0}, {KEY_NPAGE, SCAN_PAGE_DOWN, 0},
    {KEY_SR, SCAN_UP, kShift},    {KEY_SF, SCAN_DOWN, kShift},
    {KEY_SRIGHT, SCAN_RIGHT, kShift}, {KEY_SLEFT, SCAN_LEFT, kShift},
    {KEY_SHOME, SCAN_HOME, kShift},   {KEY_SEND, SCAN_END, kShift},
    {KEY_SDC, SCAN_DELETE, kShift},   {KEY_SIC, SCAN_INSERT, kShift},
    {KEY_A1, SCAN_HOME, 0},       {KEY_C1, SCAN_END, 0},
    {KEY_A3, SCAN_PAGE_UP, 0},    {KEY_C3, SCAN_PAGE_DOWN, 0},
};

// Decodes one result of wget_wch. False for input that is no key.
bool Decode(Console *C, int Kind, wint_t Code, EFI_KEY_DATA *Key) {
  *Key = {};
  if (Kind == KEY_CODE_YES) {
    if (Code == KEY_RESIZE) {
      OutputResize(C);
      return false;
    }
    if (Code >= KEY_F(1) && Code <= KEY_F(12)) {
      Key->Key.ScanCode = static_cast<UINT16>(SCAN_F1 + (Code - KEY_F(1)));
      return true;
    }
    if (Code >= KEY_F(13) && Code <= KEY_F(24)) {  // shifted F1-F12 on many terminals
      Key->Key.ScanCode = static_cast<UINT16>(SCAN_F1 + (Code - KEY_F(13)));
      Key->KeyState.KeyShiftState = kShift;
      return true;
    }
    if (Code == KEY_BACKSPACE) {
      Key->Key.UnicodeChar = CHAR_BACKSPACE;
      return true;
    }
    if (Code == KEY_ENTER) {
      Key->Key.UnicodeChar = CHAR_CARRIAGE_RETURN;
      return true;
    }
    if (Code == KEY_BTAB) {
      Key->Key.UnicodeChar = CHAR_TAB;
      Key->KeyState.KeyShiftState = kShift;
      return true;
    }
    for (const FunctionKey &Entry : kFunctionKeys) {
      if (static_cast<int>(Code) == Entry.Curses) {
        Key->Key.ScanCode = Entry.Scan;
        Key->KeyState.KeyShiftState = Entry.Shift;
        return true;
      }
    }
    return false;
  }
  switch (Code) {
    case 0x1B:
      Key->Key.ScanCode = SCAN_ESC;
      return true;
    case L'\r':
    case L'\n':
      Key->Key.UnicodeChar = CHAR_CARRIAGE_RETURN;
      return true;
    case 0x7F:
    case 0x08:
      Key->Key.UnicodeChar = CHAR_BACKSPACE;
      return true;
    case L'\t':
      Key->Key.UnicodeChar = CHAR_TAB;
      return true;
    default:
      break;
  }
  if (Code < 0x20) {
    // Control letters: the letter with the control key held.
    Key->Key.UnicodeChar = static_cast<CHAR16>(u'a' + Code - 1);
    Key->KeyState.KeyShiftState = kControl;
    return Code != 0;
  }
  // UCS-2 holds the basic plane only; surrogates and beyond are dropped.
  if (Code > 0xFFFF || (Code >= 0xD800 && Code < 0xE000) || (Code >= 0x80 && Code < 0xA0)) {
    return false;
  }
  Key->Key.UnicodeChar = static_cast<CHAR16>(Code);
  return true;
}

bool Matches(const EFI_KEY_DATA &Want, const EFI_KEY_DATA &Got) {
  if (Want.Key.ScanCode != Got.Key.ScanCode || Want.Key.UnicodeChar != Got.Key.UnicodeChar) {
    return false;
  }
  if ((Want.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) != 0 &&
      Want.KeyState.KeyShiftState != Got.KeyState.KeyShiftState) {
    return false;
  }
  return true;
}

void Enqueue(Console *C, const EFI_KEY_DATA &Key) {
  for (const KeyNotify &Notify : C->Notifies) {
    if (Notify.Used && Matches(Notify.Key, Key)) {
      EFI_KEY_DATA Copy = Key;
      Notify.Function(&Copy);
    }
  }
  if (C->KeyCount == kKeyQueueSize) {
    return;  // a full queue drops the newest key, as a keyboard buffer does
  }
  C->Keys[(C->KeyHead + C->KeyCount) % kKeyQueueSize] = Key;
  C->KeyCount++;
}

bool Dequeue(Console *C, EFI_KEY_DATA *Key) {
  Flush(C);
  PollInput(C);
  if (C->KeyCount == 0) {
    return false;
  }
  *Key = C->Keys[C->KeyHead];
  C->KeyHead = (C->KeyHead + 1) % kKeyQueueSize;
  C->KeyCount--;
  return true;
}

EFI_STATUS EFIAPI Reset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  (void)ExtendedVerification;
  if (gConsole == nullptr || This != &gConsole->ConIn) {
    return EFI_INVALID_PARAMETER;
  }
  flushinp();
  gConsole->KeyHead = gConsole->KeyCount = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
  if (gConsole == nullptr || This != &gConsole->ConIn || Key == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_KEY_DATA Data;
  for (;;) {
    if (!Dequeue(gConsole, &Data)) {
      return EFI_NOT_READY;
    }
    // The simple protocol has no shift state: control letters come back
    // as their control codes, shifted keys as the plain key.
    if ((Data.KeyState.KeyShiftState & EFI_LEFT_CONTROL_PRESSED) != 0 &&
        Data.Key.UnicodeChar >= u'a' && Data.Key.UnicodeChar <= u'z') {
      Data.Key.UnicodeChar = static_cast<CHAR16>(Data.Key.UnicodeChar - u'a' + 1);
    }
    *Key = Data.Key;
    return EFI_SUCCESS;
  }
}

EFI_STATUS EFIAPI ResetEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, BOOLEAN ExtendedVerification) {
  (void)ExtendedVerification;
  if (gConsole == nullptr || This != &gConsole->ConInEx) {
    return EFI_INVALID_PARAMETER;
  }
  flushinp();
  gConsole->KeyHead = gConsole->KeyCount = 0;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData) {
  if (gConsole == nullptr || This != &gConsole->ConInEx || KeyData == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return Dequeue(gConsole, KeyData) ? EFI_SUCCESS : EFI_NOT_READY;
}

EFI_STATUS EFIAPI SetState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, UINT8 *KeyToggleState) {
  if (gConsole == nullptr || This != &gConsole->ConInEx || KeyToggleState == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;  // a terminal's lock keys are not ours to set
}

EFI_STATUS EFIAPI RegisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, EFI_KEY_DATA *KeyData,
                                    EFI_KEY_NOTIFY_FUNCTION Function, VOID **NotifyHandle) {
  if (gConsole == nullptr || This != &gConsole->ConInEx || KeyData == nullptr ||
      Function == nullptr || NotifyHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (KeyNotify &Notify : gConsole->Notifies) {
    if (Notify.Used && Notify.Function == Function && Matches(Notify.Key, *KeyData) &&
        Matches(*KeyData, Notify.Key)) {
      *NotifyHandle = &Notify;
      return EFI_SUCCESS;
    }
  }
  for (KeyNotify &Notify : gConsole->Notifies) {
    if (!Notify.Used) {
      Notify.Used = true;
      Notify.Key = *KeyData;
      Notify.Function = Function;
      *NotifyHandle = &Notify;
      return EFI_SUCCESS;
    }
  }
  return EFI_OUT_OF_RESOURCES;
}

EFI_STATUS EFIAPI UnregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *This, VOID *NotifyHandle) {
  if (gConsole == nullptr || This != &gConsole->ConInEx || NotifyHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  for (KeyNotify &Notify : gConsole->Notifies) {
    if (&Notify == NotifyHandle && Notify.Used) {
      Notify.Used = false;
      return EFI_SUCCESS;
    }
  }
  return EFI_INVALID_PARAMETER;
}

// Waits until the input descriptor has data, at most TimeoutMs (-1: no limit).
void WaitForInput(Console *C, int TimeoutMs) {
  struct pollfd Poll = {C->InFd, POLLIN, 0};
  while (poll(&Poll, 1, TimeoutMs) < 0 && errno == EINTR) {
    if (TimeoutMs >= 0) {
      break;  // a signal (a resize among them) ends the wait early
    }
  }
}

}  // namespace

bool PollInput(Console *C) {
  for (;;) {
    wint_t Code = 0;
    int Kind = wget_wch(stdscr, &Code);
    if (Kind == ERR) {
      break;
    }
    EFI_KEY_DATA Key;
    if (Decode(C, Kind, Code, &Key)) {
      Enqueue(C, Key);
    }
  }
  return C->KeyCount > 0;
}

void InputInit(Console *C) {
  C->ConIn.Reset = Reset;
  C->ConIn.ReadKeyStroke = ReadKeyStroke;
  C->ConInEx.Reset = ResetEx;
  C->ConInEx.ReadKeyStrokeEx = ReadKeyStrokeEx;
  C->ConInEx.SetState = SetState;
  C->ConInEx.RegisterKeyNotify = RegisterKeyNotify;
  C->ConInEx.UnregisterKeyNotify = UnregisterKeyNotify;
}

// Both wait events: signalled while a key is queued.
VOID EFIAPI WaitForKeyNotify(EFI_EVENT Event, VOID *Context) {
  (void)Context;
  if (gConsole != nullptr && PollInput(gConsole)) {
    HostSignalEvent(Event);
  }
}

// Run by WaitForEvent while nothing it waits for is signalled. On the wall
// clock it sleeps in poll() until input arrives or the next timer falls due;
// on the virtual clock it only sleeps when no timer could end the wait.
void IdleHook(void *Context) {
  Console *C = static_cast<Console *>(Context);
  if (C == nullptr || C != gConsole) {
    return;
  }
  Flush(C);
  if (PollInput(C)) {
    return;
  }
  UINT64 Due = 0;
  bool HaveTimer = HostNextTimerDue(&Due);
  int TimeoutMs;
  if (HostClockIsWallTime()) {
    UINT64 Now = HostClockPoll();
    UINT64 Wait = HaveTimer ? (Due > Now ? Due - Now : 0) : 1000000000ULL;
    // Round up so that the wait does not end just before the timer is due.
    TimeoutMs = static_cast<int>((std::min<UINT64>(Wait, 1000000000ULL) + 999999ULL) / 1000000ULL);
  } else {
    if (HaveTimer) {
      return;
    }
    TimeoutMs = 10000;
  }
  if (TimeoutMs > 0) {
    WaitForInput(C, TimeoutMs);
  }
  PollInput(C);
}

}  // namespace host_console
