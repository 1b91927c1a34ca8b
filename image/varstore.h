// NVRAM variable stores found in firmware images: the standard store (a
// header signed with the variable GUID, the authenticated-variable GUID or
// "$VSS"/"$AVS", then variable headers 0x55AA with their states), and the
// vendor NVAR store (entries signed "NVAR", updates chained through Next,
// GUIDs inline or by index into a table at the store's end), including the
// "StdDefaults" file of default values.
//
// Everything is read from the bytes handed in; every length, offset and
// count is checked against them, and every walk is bounded by their size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/uefi.h"

struct ImageVariable {
  std::u16string Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  std::vector<UINT8> Data;
  std::string Store;  // "VSS", "AVS" (authenticated), "NVAR", "StdDefaults"
  size_t Offset = 0;  // of the copy taken, from the start of the store
};

// True if [Data, Data+Size) is a variable store it understands (then Out
// gets its newest valid variables, in store order, and Warnings a line per
// skipped part, "offset 0x..: KIND store: what is wrong", the offset from the
// start of the store); false, and nothing added, if
// it is not one.
bool ReadVariableStore(const UINT8 *Data, size_t Size, std::vector<ImageVariable> &Out,
                       std::vector<std::string> &Warnings);

// The kind of store the body of an FFS file named FileGuid holds ("NVAR" for
// the vendor's NVRAM store file, "StdDefaults" for its default values), or
// null for any other file.
const char *VariableStoreFileKind(const EFI_GUID &FileGuid);

// Reads the body of such a file as an NVAR store under that kind; false, and
// nothing added, for any other file or a body that is not an NVAR store.
bool ReadVariableStoreFile(const EFI_GUID &FileGuid, const UINT8 *Data, size_t Size,
                           std::vector<ImageVariable> &Out, std::vector<std::string> &Warnings);

// GUIDs of the standard store's header.
constexpr EFI_GUID kVariableStoreGuid = {0xDDCF3616, 0x3275, 0x4164, {0x98, 0xB6, 0xFE, 0x85, 0x70, 0x7F, 0xFE, 0x7D}};
constexpr EFI_GUID kAuthenticatedVariableStoreGuid = {
    0xAAF32C78, 0x947B, 0x439A, {0xA1, 0x80, 0x2E, 0x14, 0x4E, 0xC3, 0x77, 0x92}};
// File GUIDs of the vendor's NVAR store file and its StdDefaults file.
constexpr EFI_GUID kNvarStoreFileGuid = {0xCEF5B9A3, 0x476D, 0x497F, {0x9F, 0xDC, 0xE9, 0x81, 0x43, 0xE0, 0x42, 0x2C}};
constexpr EFI_GUID kStdDefaultsFileGuid = {0x9221315B, 0x30BB, 0x46B5, {0x81, 0x3E, 0x1B, 0x1B, 0xF4, 0x71, 0x2B, 0xD3}};

// Layouts, shared with the store builders.
constexpr UINT16 kVariableStartId = 0x55AA;
constexpr UINT8 kStoreFormatted = 0x5A;
constexpr UINT8 kStoreHealthy = 0xFE;
// Variable states: flash bits are only ever cleared, so each step clears more.
constexpr UINT8 kVarHeaderValidOnly = 0x7F;
constexpr UINT8 kVarAdded = 0x3F;
constexpr UINT8 kVarInDeletedTransition = 0xFE;  // cleared on top of kVarAdded
constexpr UINT8 kVarDeleted = 0xFD;              // the same
constexpr size_t kGuidStoreHeaderSize = 28;      // GUID, Size, Format, State, reserved
constexpr size_t kSignedStoreHeaderSize = 16;    // "$VSS", Size, Format, State, reserved
constexpr size_t kVariableHeaderSize = 32;
constexpr size_t kAuthenticatedVariableHeaderSize = 60;

constexpr UINT32 kNvarSignature = 0x5241564E;  // "NVAR"
constexpr size_t kNvarHeaderSize = 10;         // signature, size, 24-bit next, attributes
constexpr UINT32 kNvarNoNext = 0xFFFFFF;
constexpr UINT8 kNvarRuntime = 0x01;
constexpr UINT8 kNvarAsciiName = 0x02;
constexpr UINT8 kNvarGuidInline = 0x04;
constexpr UINT8 kNvarDataOnly = 0x08;
constexpr UINT8 kNvarExtHeader = 0x10;
constexpr UINT8 kNvarHardwareErrorRecord = 0x20;
constexpr UINT8 kNvarAuthenticatedWrite = 0x40;
constexpr UINT8 kNvarValid = 0x80;
