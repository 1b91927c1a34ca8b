// The seam for the terminal display engine: this build has none yet, so the
// command uses the scripted engine. The terminal engine replaces this file.
#include "app/app.h"

namespace corvane::app {

bool TerminalEngineAvailable() { return false; }

bool StartTerminalEngine(std::string *Error) {
  *Error = "this build has no terminal display engine";
  return false;
}

void StopTerminalEngine() {}

}  // namespace corvane::app
