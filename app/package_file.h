// Package-list files as `corvane` reads them: the standard package-list
// header followed by packages, or a bare sequence of packages. Everything in
// the file is checked against the file's size before it is used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hii.h"

namespace corvane::app {

struct PackageFile {
  std::string Path;
  // A complete package list: header, the file's packages, an END package.
  std::vector<uint8_t> List;
  bool HadHeader = false;
  size_t FormsPackages = 0;
  size_t StringPackages = 0;
  // GUIDs of the FORM_SET opcodes of the forms packages, in file order.
  std::vector<EFI_GUID> FormSets;
  // The languages of the string packages, each once, in file order.
  std::vector<std::string> Languages;
  // Found inside a firmware file: a list that fails to load is skipped with
  // a warning, as any other damaged part of an image is.
  bool FromImage = false;
};

// Checks Bytes as a package-list file and builds the package list. On a
// problem returns false with Error set to a one-line description (without
// the file name).
bool ParsePackageFile(const std::vector<uint8_t> &Bytes, PackageFile *Out, std::string *Error);

// The same, for bytes the caller no longer needs once they form a list: when
// they are a complete list already, Out's List takes them over (Bytes is left
// empty) instead of copying them. On a problem Bytes are left as they were.
bool TakePackageFile(std::vector<uint8_t> *Bytes, PackageFile *Out, std::string *Error);

// Reads and checks a file; Error is "PATH: problem".
bool ReadPackageFile(const std::string &Path, PackageFile *Out, std::string *Error);

// Reads a whole file; Error is "PATH: problem".
bool ReadWholeFile(const std::string &Path, std::vector<uint8_t> *Bytes, std::string *Error);

}  // namespace corvane::app
