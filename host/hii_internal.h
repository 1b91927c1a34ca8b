// Shared state and helpers of the hosted HII services: the database of package
// lists, the decoded string packages, and the routines that the string and
// configuration-routing services share with the database.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/hii.h"
#include "platform/lib.h"
#include "platform/protocols.h"

// ---------------------------------------------------------------------------
// String packages, decoded.

// One string id of a string package.
struct HiiString {
  enum Kind : UINT8 { Ucs2, Scsu, Duplicate };
  Kind Type = Ucs2;
  bool HasFont = false;
  UINT8 FontId = 0;
  std::u16string Text;           // Ucs2, and Scsu decoded
  std::vector<UINT8> ScsuBytes;  // Scsu as stored, terminator included
  EFI_STRING_ID DuplicateOf = 0;
};

// A string package for one language (or a ';'-separated list of them).
struct HiiStringPackage {
  std::vector<UINT8> Header;             // bytes before the string blocks
  std::string Language;                  // as in the header
  std::vector<std::vector<UINT8>> Extra;  // extension blocks (fonts), in order
  std::map<EFI_STRING_ID, HiiString> Strings;  // defined ids only
  EFI_STRING_ID LastId = 0;              // highest id the blocks reach
};

// Checks a string package's header against its length; false when the header
// does not fit or its offsets point outside the package.
bool HiiStringPackageHeaderValid(const UINT8 *Package, UINT32 Length);

// Decodes the string blocks of a package whose header was checked. A block
// that does not fit or is unknown ends the walk; what came before is kept.
void HiiDecodeStringPackage(const UINT8 *Package, UINT32 Length, HiiStringPackage *Out);

// Encodes a decoded package back into package bytes. False when the result
// would exceed the 24-bit package length.
bool HiiEncodeStringPackage(const HiiStringPackage &Package, std::vector<UINT8> *Out);

// Decodes an SCSU string up to and including its terminator. Returns the
// bytes it took, or 0 when the string is malformed or has no terminator
// within Length.
size_t HiiDecodeScsu(const UINT8 *Bytes, size_t Length, std::u16string *Text);

// Whether Languages (a ';'-separated list) names Language, ignoring case.
bool HiiLanguageListHas(const std::string &Languages, const char *Language);

// ---------------------------------------------------------------------------
// The database.

// One package of a list, in its wire form; string packages also decoded.
struct HiiPackage {
  std::vector<UINT8> Bytes;
  std::unique_ptr<HiiStringPackage> Strings;

  UINT8 Type() const { return Bytes[3]; }
  const EFI_HII_PACKAGE_HEADER *Header() const {
    return reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Bytes.data());
  }
};

// A registered package list.
struct HiiPackageList {
  EFI_HII_HANDLE Handle = nullptr;
  EFI_GUID Guid{};
  EFI_HANDLE DriverHandle = nullptr;
  std::vector<std::shared_ptr<HiiPackage>> Packages;  // END excluded
};

// The list behind a handle, or null when the handle is not a live list.
HiiPackageList *HiiFindList(EFI_HII_HANDLE Handle);

// The driver handles of every live package list, in registration order.
std::vector<EFI_HANDLE> HiiDriverHandles();

// Adds a new package to a list (string packages made by NewString) and sends
// the NEW notification for it.
EFI_STATUS HiiAppendPackage(HiiPackageList *List, std::shared_ptr<HiiPackage> Package);

// ---------------------------------------------------------------------------
// Device paths.

// Size in bytes of a device path, end node included, when every node has a
// length of at least 4 and an end node comes within Limit bytes; 0 otherwise.
UINTN HiiDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, UINTN Limit);

// The device path installed on a handle, or null.
EFI_DEVICE_PATH_PROTOCOL *HiiHandleDevicePath(EFI_HANDLE Handle);

// ---------------------------------------------------------------------------
// Interfaces and their lifetimes (one protocol record per service).

extern EFI_HII_DATABASE_PROTOCOL gHostHiiDatabase;
extern EFI_HII_STRING_PROTOCOL gHostHiiString;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL gHostHiiConfigRouting;
extern EFI_HII_IMAGE_PROTOCOL gHostHiiImage;
extern EFI_HII_FONT_PROTOCOL gHostHiiFont;
extern EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL gHostDevicePathFromText;
extern EFI_UNICODE_COLLATION_PROTOCOL gHostUnicodeCollation;
extern EFI_UNICODE_COLLATION_PROTOCOL gHostUnicodeCollation2;

// Drops every package list and notification.
void HiiDatabaseReset();

// ---------------------------------------------------------------------------
// Small text helpers.

// Value of a hexadecimal digit, or -1.
int HiiHexDigit(CHAR16 Char);

// A pool copy of a UTF-16 text, or null.
CHAR16 *HiiPoolString(const std::u16string &Text);
