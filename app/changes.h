// What a run changed: the non-volatile variables before and after, compared
// byte for byte and told per question (variable, GUID, offset, width, old
// and new value, prompt and form), with the EFI shell `setvar` commands that
// make the same change on the machine.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formset/model.h"

namespace corvane::app {

using VariableKey = std::pair<std::string, std::u16string>;  // GUID bytes, name

struct HeldVariable {
  EFI_GUID Guid{};
  std::u16string Name;
  UINT32 Attributes = 0;
  std::vector<uint8_t> Data;
};

// The text of a string of FormSet's package list, "" when it has none.
std::string FormSetText(FB_FORM_SET *FormSet, EFI_STRING_ID Id);

// Every non-volatile variable of the running firmware.
std::map<VariableKey, HeldVariable> TakeVariableSnapshot();

// Where a question keeps its value: a byte range of a variable.
struct QuestionHome {
  EFI_GUID Guid{};
  std::u16string Variable;
  uint32_t Offset = 0;
  uint32_t Width = 0;
  std::string Prompt;
  std::string Form;
  std::string FormSet;
};

// The homes of every question of FormSet that keeps its value in a variable
// (buffer storages are the variable named after them, as the command's
// drivers keep them).
void CollectQuestionHomes(FB_FORM_SET *FormSet, std::vector<QuestionHome> *Out);

struct VariableChange {
  EFI_GUID Guid{};
  std::u16string Variable;
  uint32_t Offset = 0;
  uint32_t Width = 0;
  bool OldExists = true;  // false: the bytes (or the whole variable) were not there before
  bool NewExists = true;  // false: not there any more
  std::vector<uint8_t> Old, New;
  const QuestionHome *Question = nullptr;  // null for bytes no question holds
};

struct ChangeReport {
  std::vector<VariableChange> Changes;
  // One command per variable that changed, in the EFI shell's form.
  std::vector<std::string> SetVar;
};

// Compares the snapshots. Attributes (when given) are the variables'
// attributes as the machine has them, for the setvar commands; a variable
// the shell cannot write (an authenticated one) gets a comment instead.
ChangeReport CompareVariables(const std::map<VariableKey, HeldVariable> &Before,
                              const std::map<VariableKey, HeldVariable> &After,
                              const std::vector<QuestionHome> &Homes,
                              const std::map<VariableKey, UINT32> &Attributes);

// The report as text that is also an EFI shell script: each change a
// comment line, then the setvar commands.
void WriteChangesText(const ChangeReport &Report, std::ostream &Out);

// The report as JSON: {"format": "corvane-changes", "version": 1,
// "changes": [{variable, guid, offset, width, old, new, prompt, form,
// formset}], "setvar": [...]}; old or new is left out where the bytes did
// not exist, the question's fields where no question holds them. False with
// Error set when the writer failed.
bool WriteChangesJson(const ChangeReport &Report, std::ostream &Out, std::string *Error);

// "0x01" for up to eight bytes (a little-endian number), else bytes in
// memory order "01 02 ...".
std::string ValueBytesText(const std::vector<uint8_t> &Bytes);

}  // namespace corvane::app
