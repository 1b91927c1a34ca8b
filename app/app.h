// The `corvane` command, as a library so that tests can run it in-process.
//
//   corvane dump [--json] [--lang L] FILE...
//   corvane run FILE... [--script FILE] [--vars FILE] [--lang L]
//   corvane demo [--script FILE] [--vars FILE] [--lang L] [--export DIR]
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace corvane::app {

// Exit statuses.
constexpr int kExitSuccess = 0;
constexpr int kExitExpectation = 1;  // a script's expectation failed, or it was not used up
constexpr int kExitBadInput = 2;     // a bad file, script, option or command line
constexpr int kExitBrowser = 3;      // the browser or the firmware failed

// Runs the command with its arguments (without the program name). Normal
// output goes to Out, one-line errors to Err.
int Main(const std::vector<std::string> &Arguments, std::ostream &Out, std::ostream &Err);

// The script of the built-in tour through the sample platform.
extern const char kDemoTour[];

// The terminal display engine, when this build has one; the command falls
// back to the scripted engine without it.
bool TerminalEngineAvailable();
// Installs it; returns false with Error set when it cannot run here.
bool StartTerminalEngine(std::string *Error);
void StopTerminalEngine();

}  // namespace corvane::app
