// The `corvane` command, as a library so that tests can run it in-process.
//
//   corvane dump [--json] [--lang L] FILE...
//   corvane run FILE... [--script FILE] [--vars FILE] [--lang L]
//   corvane demo [--script FILE] [--vars FILE] [--lang L] [--export DIR]
//   corvane [COMMAND] --help
// (app/cli.cpp reads the command line; it says how to add a command or an option.)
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
constexpr int kExitNotSaved = 4;     // a change did not reach the --vars store

// Runs the command with its arguments (without the program name). Normal
// output goes to Out, one-line errors to Err.
int Main(const std::vector<std::string> &Arguments, std::ostream &Out, std::ostream &Err);

// The script of the built-in tour through the sample platform.
extern const char kDemoTour[];

// Whether the terminal display engine can run here (standard input and
// output are a terminal); without it the command uses the scripted engine.
bool TerminalEngineAvailable();
// Whether that terminal can show a form: false with Why set ("the
// terminal ... cannot show ...") for TERM=dumb or one below the smallest
// size the engine lays out.
bool TerminalShowsForms(std::string *Why);
// Starts the console on the terminal and installs the engine; false with
// Error set when that fails.
bool StartTerminalEngine(std::string *Error);
void StopTerminalEngine();

}  // namespace corvane::app
