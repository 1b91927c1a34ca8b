// The files `corvane` opens: package lists as before, and firmware files
// (images, volumes, FFS files, drivers, variable stores), whose package
// lists and variables are found by the image reader. Firmware files are
// only ever read.
#pragma once

#include <string>
#include <vector>

#include "app/package_file.h"
#include "image/varstore.h"

namespace corvane::app {

// Where a package list was found.
struct ListOrigin {
  std::string File;        // the file given on the command line
  std::string ModuleName;  // of its module, "" when none (or a plain package list)
  EFI_GUID FileGuid{};     // of its FFS file, zero when none
  std::string Where;       // inside the file, "" for a plain package list
};

// A variable of the image, and the file it came from.
struct StartingVariable {
  ImageVariable Variable;
  std::string File;
};

struct Inputs {
  std::vector<PackageFile> Lists;           // to register, in file order
  std::vector<ListOrigin> Origins;          // one per list
  std::vector<StartingVariable> Variables;  // one copy per variable, see ReadInputs
  std::vector<std::string> Warnings;        // "FILE: what was skipped"
};

// Reads every file. A package-list file gives its list; any other file is
// read as a firmware file. The variables of the files' stores are the
// starting variables: the first copy of a variable from a live store (VSS,
// AVS, NVAR) wins, and a StdDefaults copy counts only where no live store
// has the variable, as the firmware falls back to its defaults. False with
// Error set ("FILE: what is wrong") when a file has nothing usable.
bool ReadInputs(const std::vector<std::string> &Paths, Inputs *Out, std::string *Error);

// Puts the starting variables into the running firmware (a copy; the files
// are not touched). Attributes the hosted store cannot hold (authentication,
// hardware error records) are dropped; a variable the store refuses is left
// out with a warning "FILE: variable NAME GUID: why".
void SetStartingVariables(const std::vector<StartingVariable> &Variables, std::vector<std::string> *Warnings);

// What --formset asked for: each value a form-set GUID or a title (matched
// without regard to case).
struct FormSetPicks {
  std::vector<std::string> Values;
  std::vector<bool> Used;  // per value, whether some form set matched it

  explicit FormSetPicks(std::vector<std::string> Given) : Values(std::move(Given)), Used(Values.size(), false) {}
  bool Empty() const { return Values.empty(); }
  // Whether every value is a GUID (then no title is needed to pick).
  bool OnlyGuids() const;
  // Whether the form set is picked (all are when nothing was asked for);
  // marks the values that match.
  bool Pick(const EFI_GUID &Guid, const std::string &Title);
  // "--formset X: no such form set in the files" for the first value that
  // matched nothing; "" when all did.
  std::string Unmatched() const;
};

// Keeps of List only the form sets whose GUIDs are in Keep (a forms package
// left without one is dropped); every other package stays.
void KeepFormSets(PackageFile *List, const std::vector<EFI_GUID> &Keep);

}  // namespace corvane::app
