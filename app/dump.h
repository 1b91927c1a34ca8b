// `corvane dump`: the parsed model of form sets as a document, with their
// prompts resolved, their storages, defaults and options, every expression
// written out, and for each question where its value lives. The document is
// written as it is walked (see app/writer.h); docs/dump.md describes it.
#pragma once

#include <string>
#include <vector>

#include "app/package_file.h"
#include "app/writer.h"
#include "formset/model.h"

namespace corvane::app {

// The dump format's version; it changes only when a field changes meaning
// or goes away.
constexpr int kDumpFormatVersion = 2;

// Writes one form set as a map; with Current, each question on a buffer
// storage also gets "current", the value its storage holds.
void DumpFormSet(FB_FORM_SET *FormSet, DumpWriter &W, bool Current = false);

// The whole document over Files: give it each form set as it is parsed, in
// file order, then Finish. Nothing is written before the first form set (or
// Finish), so a failure before it leaves the output empty.
class DumpDocument {
 public:
  DumpDocument(const std::vector<PackageFile> &Files, DumpWriter &W);
  void FormSet(size_t FileIndex, FB_FORM_SET *FormSet);
  bool Finish(std::string *Error);
  // Questions get their current values (a firmware image's variables).
  void ShowCurrentValues(bool Show) { Current_ = Show; }

 private:
  void OpenUpTo(size_t FileIndex);  // opens the entries of files up to FileIndex
  const std::vector<PackageFile> &Files_;
  DumpWriter &W_;
  bool Started_ = false;
  bool Open_ = false;
  size_t Next_ = 0;
  bool Current_ = false;
};

}  // namespace corvane::app
