// Starting and stopping the console: the ncurses screen on a terminal, the
// console handles in the protocol database, and the system table's ConIn,
// ConOut and StdErr.
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "host/console_internal.h"

namespace host_console {

// A start duplicates the caller's descriptors, opens an ncurses screen on them, fills in the
// output and input protocols and publishes them, with a full rollback if a step fails. A stop
// takes the same things down before the Console is freed. This pointer is the state the console
// modules share: it is set only while a console exists, so callbacks test it before they touch the
// screen, and it allows one console at a time.
Console *gConsole = nullptr;

namespace {

EFI_GUID kTextInGuid = EFI_SIMPLE_TEXT_INPUT_PROTOCOL_GUID;
EFI_GUID kTextInExGuid = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL_GUID;
EFI_GUID kTextOutGuid = EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL_GUID;

// Wide characters need a UTF-8 locale; the C locale gets C.UTF-8 for its
// character type when the system has it.
bool UseUtf8() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
    return true;
  }
  // Only the character type changes here; the other locale categories stay as the environment set
  // them. The codeset is checked again because a successful setlocale alone does not prove UTF-8.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr &&
      std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
    return true;
  }
  return false;
}

// A signal that ends the program while the console runs gives the terminal
// back first, so the shell is not left without echo.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Entry N holds the action that kEndingSignals[N] had before the console started, so both loops
// below must use the same index.
struct sigaction gPreviousActions[sizeof(kEndingSignals) / sizeof(kEndingSignals[0])];

// The default action has to be back before raise(), or the signal would come straight back to this
// handler. The signal is blocked while the handler runs, so the raised one ends the program once
// the handler returns.
void RestoreTerminalAndRaise(int Signal) {
  endwin();
  signal(Signal, SIG_DFL);
  raise(Signal);
}

void CatchEndingSignals() {
  struct sigaction Action = {};
  Action.sa_handler = RestoreTerminalAndRaise;
  sigemptyset(&Action.sa_mask);
  for (size_t Index = 0; Index < sizeof(kEndingSignals) / sizeof(kEndingSignals[0]); Index++) {
    sigaction(kEndingSignals[Index], &Action, &gPreviousActions[Index]);
  }
}

void ReleaseEndingSignals() {
  for (size_t Index = 0; Index < sizeof(kEndingSignals) / sizeof(kEndingSignals[0]); Index++) {
    sigaction(kEndingSignals[Index], &gPreviousActions[Index], nullptr);
  }
}

// Also frees a console that Start only partly built, hence the null checks. The screen goes before
// the streams because ncurses writes to Out. The caller must clear gConsole itself.
void CloseScreen(Console *C) {
  if (C->Screen != nullptr) {
    endwin();
    delscreen(C->Screen);
    C->Screen = nullptr;
  }
  if (C->In != nullptr) {
    std::fclose(C->In);
  }
  if (C->Out != nullptr) {
    std::fclose(C->Out);
  }
  delete[] C->Attributes;
  delete C;
}

// Works after a start that failed halfway: whatever was not created is still null and is skipped.
void Uninstall(Console *C) {
  EFI_SYSTEM_TABLE *St = HostSystemTable();
  if (St == nullptr) {
    return;  // the firmware is gone, and its handles and events with it
  }
  if (C->InHandle != nullptr && HostIsValidHandle(C->InHandle)) {
    HostUninstallMultipleProtocolInterfaces(C->InHandle, &kTextInGuid, &C->ConIn, &kTextInExGuid,
                                            &C->ConInEx, nullptr);
  }
  if (C->OutHandle != nullptr && HostIsValidHandle(C->OutHandle)) {
    HostUninstallMultipleProtocolInterfaces(C->OutHandle, &kTextOutGuid, &C->ConOut, nullptr);
  }
  if (C->ConIn.WaitForKey != nullptr && HostIsValidEvent(C->ConIn.WaitForKey)) {
    HostCloseEvent(C->ConIn.WaitForKey);
  }
  if (C->ConInEx.WaitForKeyEx != nullptr && HostIsValidEvent(C->ConInEx.WaitForKeyEx)) {
    HostCloseEvent(C->ConInEx.WaitForKeyEx);
  }
  // The table is cleared only where it still points at this console, so an entry replaced in the
  // meantime survives. StdErr is compared with ConOut because Start uses one output protocol for
  // both.
  if (St->ConIn == &C->ConIn) {
    St->ConsoleInHandle = nullptr;
    St->ConIn = nullptr;
  }
  if (St->ConOut == &C->ConOut) {
    St->ConsoleOutHandle = nullptr;
    St->ConOut = nullptr;
  }
  if (St->StdErr == &C->ConOut) {
    St->StandardErrorHandle = nullptr;
    St->StdErr = nullptr;
  }
  HostRefreshSystemTableCrc();
}

EFI_STATUS Start(int InFd, int OutFd, const char *TerminalType) {
  EFI_SYSTEM_TABLE *St = HostSystemTable();
  if (St == nullptr) {
    return EFI_NOT_STARTED;
  }
  if (gConsole != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  if (InFd < 0 || OutFd < 0) {
    return EFI_INVALID_PARAMETER;
  }
  Console *C = new Console();
  C->Utf8 = UseUtf8();
  // The console works on duplicates, so closing its streams later leaves the caller's descriptors
  // open.
  int InCopy = dup(InFd);
  int OutCopy = dup(OutFd);
  C->In = InCopy >= 0 ? fdopen(InCopy, "r") : nullptr;
  C->Out = OutCopy >= 0 ? fdopen(OutCopy, "w") : nullptr;
  if (C->In == nullptr || C->Out == nullptr) {
    // A descriptor whose fdopen() failed belongs to no stream and must be closed by hand;
    // CloseScreen closes the others.
    if (C->In == nullptr && InCopy >= 0) close(InCopy);
    if (C->Out == nullptr && OutCopy >= 0) close(OutCopy);
    CloseScreen(C);
    return EFI_OUT_OF_RESOURCES;
  }
  C->InFd = InCopy;
  C->Screen = newterm(TerminalType, C->Out, C->In);
  if (C->Screen == nullptr) {
    CloseScreen(C);
    return EFI_UNSUPPORTED;
  }
  set_term(C->Screen);
  // Keys as they are typed, no echo, no line translation; interrupt keys
  // keep working so the host program can still be stopped.
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  // Reads return ERR at once when no key is waiting, which is what ends the loop in PollInput.
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  set_escdelay(25);
  gConsole = C;
  // The size and attribute array must exist before OutputInit, which clears the screen through
  // them.
  OutputResize(C);
  OutputInit(C);
  InputInit(C);

  // Each step runs only if the one before succeeded, so Status keeps the first error for the
  // rollback.
  EFI_STATUS Status = HostCreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, C,
                                      &C->ConIn.WaitForKey);
  if (!EFI_ERROR(Status)) {
    Status = HostCreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, C,
                             &C->ConInEx.WaitForKeyEx);
  }
  if (!EFI_ERROR(Status)) {
    Status = HostInstallMultipleProtocolInterfaces(&C->InHandle, &kTextInGuid, &C->ConIn,
                                                   &kTextInExGuid, &C->ConInEx, nullptr);
  }
  if (!EFI_ERROR(Status)) {
    Status = HostInstallMultipleProtocolInterfaces(&C->OutHandle, &kTextOutGuid, &C->ConOut,
                                                   nullptr);
  }
  if (EFI_ERROR(Status)) {
    Uninstall(C);
    gConsole = nullptr;
    CloseScreen(C);
    return Status;
  }
  St->ConsoleInHandle = C->InHandle;
  St->ConIn = &C->ConIn;
  St->ConsoleOutHandle = C->OutHandle;
  St->ConOut = &C->ConOut;
  St->StandardErrorHandle = C->OutHandle;
  St->StdErr = &C->ConOut;
  HostRefreshSystemTableCrc();
  HostSetIdleHook(IdleHook, C);
  CatchEndingSignals();
  Flush(C);
  return EFI_SUCCESS;
}

}  // namespace
}  // namespace host_console

extern "C" EFI_STATUS HostConsoleStart(void) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    return HostSystemTable() == nullptr ? EFI_NOT_STARTED : EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = host_console::Start(STDIN_FILENO, STDOUT_FILENO, nullptr);
  if (!EFI_ERROR(Status)) {
    // Someone sits at this terminal: time runs as theirs does.
    HostClockUseWallTime(TRUE);
  }
  return Status;
}

extern "C" EFI_STATUS HostConsoleStartOn(int InputFd, int OutputFd, const char *TerminalType) {
  return host_console::Start(InputFd, OutputFd, TerminalType);
}

// Does nothing when no console runs. The idle hook goes first, as it holds a pointer to the
// Console, and pending output is flushed while the screen still exists.
extern "C" void HostConsoleStop(void) {
  host_console::Console *C = host_console::gConsole;
  if (C == nullptr) {
    return;
  }
  if (HostSystemTable() != nullptr) {
    HostSetIdleHook(nullptr, nullptr);
  }
  host_console::Uninstall(C);
  host_console::Flush(C);
  host_console::ReleaseEndingSignals();
  host_console::gConsole = nullptr;
  host_console::CloseScreen(C);
}
