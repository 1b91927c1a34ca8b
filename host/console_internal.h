// State shared by the console's start/stop, output and input modules.
#pragma once

#define NCURSES_WIDECHAR 1
#include <curses.h>
// The firmware types bring their own TRUE and FALSE.
#undef TRUE
#undef FALSE

#include <cstdio>

#include "host/console.h"
#include "host/internal.h"
#include "platform/uefi.h"

namespace host_console {

constexpr UINTN kKeyQueueSize = 64;
constexpr UINTN kMaxKeyNotifies = 16;
constexpr INT32 kModeCount = 3;  // 80x25, 80x50, the terminal's own size

struct KeyNotify {
  bool Used;
  EFI_KEY_DATA Key;
  EFI_KEY_NOTIFY_FUNCTION Function;
};

struct Console {
  SCREEN *Screen = nullptr;
  FILE *In = nullptr;
  FILE *Out = nullptr;
  int InFd = -1;

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL ConOut{};
  SIMPLE_TEXT_OUTPUT_MODE Mode{};
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL ConIn{};
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL ConInEx{};
  EFI_HANDLE InHandle = nullptr;
  EFI_HANDLE OutHandle = nullptr;

  // Size of the terminal; mode 2 follows it.
  UINTN TermColumns = 0;
  UINTN TermRows = 0;
  // EFI attribute of each cell, for tests (TermColumns x TermRows).
  UINT8 *Attributes = nullptr;
  bool Dirty = false;
  bool Colour = false;
  bool BrightColours = false;  // 16 colours: bright foregrounds need no bold
  bool Utf8 = false;
  short PairOf[16 * 8] = {};  // colour pair of each foreground/background
  int NextPair = 1;

  EFI_KEY_DATA Keys[kKeyQueueSize] = {};
  UINTN KeyHead = 0;
  UINTN KeyCount = 0;
  KeyNotify Notifies[kMaxKeyNotifies] = {};
};

extern Console *gConsole;

// Output module.
void OutputInit(Console *C);
void OutputResize(Console *C);
void Flush(Console *C);

// Input module: reads every key ncurses has into the queue; true when a key
// is queued afterwards.
bool PollInput(Console *C);
void InputInit(Console *C);
VOID EFIAPI WaitForKeyNotify(EFI_EVENT Event, VOID *Context);
void IdleHook(void *Context);

}  // namespace host_console
