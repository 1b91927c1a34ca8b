// The command's way to the terminal display engine and the console under it.
#include <unistd.h>

#include "app/app.h"
#include "app/session.h"
#include "display/terminal.h"
#include "host/host.h"

namespace corvane::app {

bool TerminalEngineAvailable() { return isatty(0) && isatty(1); }

bool StartTerminalEngine(std::string *Error) {
  EFI_STATUS Status = HostConsoleStart();
  if (Status != EFI_SUCCESS) {
    *Error = "the terminal cannot be used (" + StatusName(Status) + ")";
    return false;
  }
  Status = TerminalEngineInstall(nullptr, nullptr);
  if (Status != EFI_SUCCESS) {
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
