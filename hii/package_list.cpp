// Package lists: header, packages, END package.
#include <stdexcept>

#include "hii/hii.h"

namespace hii {

namespace {

// The length covers the 4-byte header as well as the body and goes out low byte first: 0x012345
// becomes 45 23 01, then the type. The check comes before any write, so on failure Out is
// unchanged.
void PutPackageHeader(Bytes &Out, size_t Length, uint8_t Type) {
  if (Length > EFI_HII_PACKAGE_MAX_LENGTH) {
    throw std::length_error("package longer than its 24-bit length can say");
  }
  Put8(Out, (uint8_t)Length);
  Put8(Out, (uint8_t)(Length >> 8));
  Put8(Out, (uint8_t)(Length >> 16));
  Put8(Out, Type);
}

}  // namespace

Bytes FormsPackage(const Bytes &Ifr) {
  Bytes Out;
  PutPackageHeader(Out, sizeof(EFI_HII_PACKAGE_HEADER) + Ifr.size(), EFI_HII_PACKAGE_FORMS);
  PutBytes(Out, Ifr);
  return Out;
}

PackageListBuilder::PackageListBuilder(const EFI_GUID &Guid) : Guid_(Guid) {}

// If the header throws, nothing has been added and the packages already collected stay usable.
PackageListBuilder &PackageListBuilder::Package(uint8_t Type, const Bytes &Body) {
  PutPackageHeader(Packages_, sizeof(EFI_HII_PACKAGE_HEADER) + Body.size(), Type);
  PutBytes(Packages_, Body);
  return *this;
}

PackageListBuilder &PackageListBuilder::Forms(const Bytes &Ifr) {
  return Package(EFI_HII_PACKAGE_FORMS, Ifr);
}

// String packages arrive with their headers in place, so they go through Raw; Package would wrap
// them in a second header.
PackageListBuilder &PackageListBuilder::Strings(const Bytes &StringPackage) {
  return Raw(StringPackage);
}

PackageListBuilder &PackageListBuilder::Strings(const std::vector<Bytes> &StringPackages) {
  for (const Bytes &Package : StringPackages) {
    Raw(Package);
  }
  return *this;
}

PackageListBuilder &PackageListBuilder::DevicePath(const Bytes &Path) {
  return Package(EFI_HII_PACKAGE_DEVICE_PATH, Path);
}

PackageListBuilder &PackageListBuilder::GuidPackage(const EFI_GUID &Guid, const Bytes &Data) {
  Bytes Body;
  PutGuid(Body, Guid);
  PutBytes(Body, Data);
  return Package(EFI_HII_PACKAGE_TYPE_GUID, Body);
}

// Adds no header and checks nothing, so Data must be whole packages.
PackageListBuilder &PackageListBuilder::Raw(const Bytes &Data) {
  PutBytes(Packages_, Data);
  return *this;
}

// Leaves the builder unchanged, so it can be called again after more packages are added.
Bytes PackageListBuilder::Build(bool WithEnd) const {
  // The total precedes the packages in the output, so it is worked out first. An empty list is 20
  // bytes, or 24 with the END package.
  size_t Length = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + Packages_.size() +
                  (WithEnd ? sizeof(EFI_HII_PACKAGE_HEADER) : 0);
  // Checked before the cast below, which would otherwise wrap the length.
  if (Length > 0xFFFFFFFFu) {
    throw std::length_error("package list longer than 4 GiB");
  }
  Bytes Out;
  PutGuid(Out, Guid_);
  Put32(Out, (uint32_t)Length);
  PutBytes(Out, Packages_);
  if (WithEnd) {
    PutPackageHeader(Out, sizeof(EFI_HII_PACKAGE_HEADER), EFI_HII_PACKAGE_END);
  }
  return Out;
}

}  // namespace hii
