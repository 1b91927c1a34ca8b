// The command's way to the terminal display engine and the console under it.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/session.h"
#include "display/terminal.h"
#include "host/host.h"

namespace corvane::app {

// Checks whether standard input and output can carry the setup screen, then brings the display
// engine up and down over the console. The checks start nothing; starting takes the console first
// and the engine second, and stopping releases them in reverse.
bool TerminalEngineAvailable() { return isatty(0) && isatty(1); }

bool TerminalShowsForms(std::string *Why) {
  const char *Term = std::getenv("TERM");
  if (Term == nullptr || *Term == 0 || std::strcmp(Term, "dumb") == 0) {
    *Why = std::string("the terminal (TERM=") + (Term != nullptr ? Term : "") + ") cannot show the setup screen";
    return false;
  }
  struct winsize Size = {};
  // A failed query or a width of zero means the size is unknown, which is let through; only a
  // reported width makes the minimums count.
  if (ioctl(1, TIOCGWINSZ, &Size) == 0 && Size.ws_col != 0 &&
      (Size.ws_col < TERMINAL_MIN_COLUMNS || Size.ws_row < TERMINAL_MIN_ROWS)) {
    *Why = "the terminal is too small for a form (" + std::to_string(Size.ws_col) + "x" +
           std::to_string(Size.ws_row) + ", at least " + std::to_string(TERMINAL_MIN_COLUMNS) + "x" +
           std::to_string(TERMINAL_MIN_ROWS) + ")";
    return false;
  }
  return true;
}

bool StartTerminalEngine(std::string *Error) {
  EFI_STATUS Status = HostConsoleStart();
  if (Status != EFI_SUCCESS) {
    *Error = "the terminal cannot be used (" + StatusName(Status) + ")";
    return false;
  }
  Status = TerminalEngineInstall(nullptr, nullptr);
  if (Status != EFI_SUCCESS) {
    // The console is already running here and would stay so after the false return.
    HostConsoleStop();
    *Error = "the terminal display engine cannot be installed (" + StatusName(Status) + ")";
    return false;
  }
  return true;
}

void StopTerminalEngine() {
  TerminalEngineUninstall();
  HostConsoleStop();
}

}  // namespace corvane::app
