// Reading the command line of `corvane` (with CLI11) and handing it to a command.
//
// To add a command: write `int Name(const Options &, std::ostream &Out, std::ostream &Err)`
// (declare it in app/commands.h), then add a row to kCommands below with its name, one line
// of help and a function that declares its arguments on its CLI::App.
// To add an option: add a field to Options (app/commands.h) and an Add... helper here that
// binds it (`Sub.add_option("--name", O.Field, "help")` or `add_flag` for a switch), then
// call the helper from the setup of every command that takes it. Option errors exit with 2
// and --help comes for free.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <ostream>

#include "app/app.h"
#include "app/commands.h"
#include "app/language.h"
#include "strings/strings.h"

namespace corvane::app {
namespace {

// An option given with an empty value ("--vars=") is a mistake, not a choice.
const CLI::Validator kNonEmpty(
    [](std::string &Value) { return Value.empty() ? std::string("needs a value") : std::string(); }, "", "non-empty");

void AddFiles(CLI::App &Sub, Options &O, const char *What) {
  Sub.add_option("FILE", O.Files, What)->required()->type_name("");
}
// A language tag as RFC 4646 writes them, short enough for PlatformLang.
const CLI::Validator kLanguageTag(
    [](std::string &Value) {
      if (!WellFormedLanguageTag(Value)) return Value + ": not a well-formed language tag (RFC 4646), such as en-US";
      if (Value.size() >= FB_PLATFORM_LANG_MAX) return Value + ": longer than a platform language may be";
      return std::string();
    },
    "", "language tag");

void AddLanguage(CLI::App &Sub, Options &O) {
  Sub.add_option("--lang", O.Language, "language of the texts (one the package lists offer), e.g. fr-FR")
      ->type_name("L")
      ->check(kLanguageTag);
}
void AddScript(CLI::App &Sub, Options &O) {
  Sub.add_option("--script", O.Script, "play this script with the scripted engine and print every screen")
      ->type_name("FILE")
      ->check(kNonEmpty);
}
void AddVars(CLI::App &Sub, Options &O) {
  CLI::Option *Vars = Sub.add_option("--vars", O.Vars, "keep the UEFI variables in this file between runs")
                          ->type_name("FILE")
                          ->check(kNonEmpty);
  Sub.add_flag("--vars-read-only", O.VarsReadOnly,
               "read the --vars file but neither lock nor change it (a second session may run)")
      ->needs(Vars);
}

void AddFormSets(CLI::App &Sub, Options &O) {
  Sub.add_option("--formset", O.FormSets, "only the form set of this title or GUID (may be given again)")
      ->type_name("TITLE|GUID")
      ->check(kNonEmpty);
}

struct Command {
  const char *Name;
  const char *Help;
  void (*Setup)(CLI::App &Sub, Options &O);
  int (*Run)(const Options &O, std::ostream &Out, std::ostream &Err);
};

const Command kCommands[] = {
    {"list", "list the form sets found in package-list and firmware files",
     [](CLI::App &Sub, Options &O) {
       AddFiles(Sub, O, "package-list or firmware files (flash images, volumes, FFS files, drivers)");
       Sub.add_flag("--json", O.Json, "write the list as JSON");
       AddFormSets(Sub, O);
     },
     List},
    {"dump", "print the parsed forms of package-list or firmware files (YAML, or JSON with --json)",
     [](CLI::App &Sub, Options &O) {
       AddFiles(Sub, O, "package-list or firmware files; a firmware file's variables are the current values");
       Sub.add_flag("--json", O.Json, "write the dump as JSON");
       AddLanguage(Sub, O);
       AddFormSets(Sub, O);
     },
     Dump},
    {"run", "show the form sets of package-list or firmware files in the browser",
     [](CLI::App &Sub, Options &O) {
       AddFiles(Sub, O,
                "package-list or firmware files; every form set is reachable from the menu bar, and a "
                "firmware file's variables are the starting variables (the file is never written)");
       AddScript(Sub, O);
       AddVars(Sub, O);
       AddLanguage(Sub, O);
       AddFormSets(Sub, O);
       Sub.add_option("--changes", O.Changes,
                      "on exit, write what changed against the starting variables into FILE, with the EFI "
                      "shell setvar commands that make the same change (JSON with --json)")
           ->type_name("FILE")
           ->check(kNonEmpty);
       Sub.add_flag("--json", O.Json, "write the --changes file as JSON");
     },
     Run},
    {"demo", "show the built-in sample platform in the browser",
     [](CLI::App &Sub, Options &O) {
       AddScript(Sub, O);
       AddVars(Sub, O);
       AddLanguage(Sub, O);
       Sub.add_option("--export", O.Export, "write the sample package lists as files into DIR and stop")
           ->type_name("DIR")
           ->check(kNonEmpty);
     },
     Demo},
};

const Command *FindCommand(const std::string &Name) {
  for (const Command &C : kCommands) {
    if (Name == C.Name) return &C;
  }
  return nullptr;
}

}  // namespace

int Main(const std::vector<std::string> &Arguments, std::ostream &Out, std::ostream &Err) {
  CLI::App App("Corvane Setup: the firmware setup browser on the hosted firmware", "corvane");
  App.require_subcommand(1);
  App.footer(
      "Exit status: 0 success, 1 a script's expectation failed, 2 bad input (a file, script,\n"
      "variable store or option), 3 the browser failed, 4 a change was not saved to the --vars\n"
      "file. `corvane COMMAND --help` shows a command's options.");
  Options O;
  for (const Command &C : kCommands) {
    CLI::App *Sub = App.add_subcommand(C.Name, C.Help);
    C.Setup(*Sub, O);
  }
  if (Arguments.empty()) {
    Err << App.help();
    return kExitBadInput;
  }
  // `corvane help [COMMAND]` is --help in other words.
  std::vector<std::string> Args = Arguments;
  if (Args[0] == "help") {
    Args.erase(Args.begin());
    Args.push_back("--help");
  }
  const Command *Chosen = FindCommand(Args[0]);
  if (Chosen == nullptr && Args[0].rfind("-", 0) != 0) {
    Err << "corvane: unknown command \"" << Args[0] << "\"\n(see corvane --help)\n";
    return kExitBadInput;
  }
  std::reverse(Args.begin(), Args.end());  // CLI11 takes them last first
  try {
    App.parse(Args);
  } catch (const CLI::CallForHelp &) {
    Out << App.help();
    return kExitSuccess;
  } catch (const CLI::ParseError &E) {
    std::string Prefix = Chosen != nullptr ? std::string("corvane ") + Chosen->Name : "corvane";
    Err << Prefix << ": " << E.what() << "\n"
        << "(see " << Prefix << " --help)\n";
    return kExitBadInput;
  }
  for (const Command &C : kCommands) {
    if (App.got_subcommand(C.Name)) return C.Run(O, Out, Err);
  }
  Err << App.help();
  return kExitBadInput;
}

}  // namespace corvane::app
