// HII packages inside firmware files: whole package lists, and the bare forms
// and string packages that vendor builds leave in a module's data, found by
// validating their headers and paired into the lists a driver would publish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/uefi.h"

namespace fwimage {

// True if Data starts with a whole package list of at most Size bytes: its
// packages tile the length the header gives and the last is an END package.
// Length gets that length.
bool PackageListValid(const UINT8 *Data, size_t Size, size_t *Length);
// Package counts of a valid list.
struct ListContents {
  size_t Forms = 0;
  size_t Strings = 0;
};
ListContents PackageListContents(const UINT8 *Data, size_t Length);

// A forms package at Data (Size bytes available) whose first opcode is a
// FORM_SET with its scope, whose opcodes tile the package and whose scopes
// all close: Length gets the package length, Ids (when given) the string ids
// its IFR names, FormSetGuid the first form set's GUID.
// Examined (when given) gets how far the check read, valid or not.
bool FormsPackageValid(const UINT8 *Data, size_t Size, size_t *Length, std::vector<UINT16> *Ids,
                       EFI_GUID *FormSetGuid, size_t *Examined = nullptr);
// A string package with a sound header, an ASCII language tag and string
// blocks that end in an END block inside the package. Defined (when given)
// gets, per string id, whether the package gives it a text.
bool StringsPackageValid(const UINT8 *Data, size_t Size, size_t *Length, std::string *Language,
                         std::vector<bool> *Defined, size_t *Examined = nullptr);

struct BareForms {
  std::vector<UINT8> Bytes;  // the package
  int Blob = 0;              // which blob of the module it came from
  uint64_t Begin = 0, End = 0;
  std::vector<UINT16> Ids;
  EFI_GUID FormSetGuid{};
  std::string Where;
  std::string Place;         // "FILE: offset 0x..: WHERE: " for messages about it
};
struct StringPack {
  std::vector<UINT8> Bytes;
  std::string Language;
  std::vector<bool> Defined;
};
// String packages that sit one after another, one per language.
struct StringGroup {
  std::vector<StringPack> Packs;
  int Blob = 0;
  uint64_t Begin = 0, End = 0;
};

// Finds bare packages in [Data, Data+Size), stepping over the ranges in Skip
// (sorted [begin, end) pairs, e.g. package lists already taken). Work is a
// budget of bytes that validation may walk, shared by a whole scan, so that
// hostile data cannot make the search quadratic; false when it ran out.
// A package found right behind a valid package-list header is no bare
// package: the whole list's [begin, end) goes to Lists instead (when given).
bool FindBarePackages(const UINT8 *Data, size_t Size, int Blob,
                      const std::vector<std::pair<size_t, size_t>> &Skip, std::vector<BareForms> &Forms,
                      std::vector<StringGroup> &Groups, uint64_t *Work,
                      std::vector<std::pair<size_t, size_t>> *Lists = nullptr);

// The string packages of a list, as one group.
StringGroup GroupOfList(const UINT8 *Data, size_t Length, int Blob);

struct PairedList {
  std::vector<UINT8> Bytes;  // the built package list
  const BareForms *Forms = nullptr;
  std::string Warning;       // "" when strings were found for every id
};
// Pairs each forms package with the nearest group of string packages that
// holds every string id its IFR uses (same blob first), and builds the list
// with GUID ListGuid (the form set's GUID when ListGuid is zero).
std::vector<PairedList> PairBarePackages(const std::vector<BareForms> &Forms,
                                         const std::vector<StringGroup> &Groups, const EFI_GUID &ListGuid);

}  // namespace fwimage
