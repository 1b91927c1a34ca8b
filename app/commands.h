// The commands of `corvane` and the options they take, once the command line
// has been read (app/cli.cpp reads it; each command only sees Options).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace corvane::app {

// Every option of every command lands here; a command reads the ones it
// declared in app/cli.cpp and ignores the rest.
struct Options {
  std::vector<std::string> Files;
  std::string Script;
  std::string Vars;
  bool VarsReadOnly = false;
  std::string Language;
  std::string Export;
  bool Json = false;
  std::vector<std::string> FormSets;  // --formset TITLE|GUID, any number
  std::string Changes;                // run --changes FILE
};

int List(const Options &O, std::ostream &Out, std::ostream &Err);
int Dump(const Options &O, std::ostream &Out, std::ostream &Err);
int Run(const Options &O, std::ostream &Out, std::ostream &Err);
int Demo(const Options &O, std::ostream &Out, std::ostream &Err);

}  // namespace corvane::app
