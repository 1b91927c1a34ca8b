// Configuration strings: the ConfigHdr of a storage, the request element of a
// buffer-storage question, and the hexadecimal conversions they rest on.
//
// Three hexadecimal conventions exist and are never mixed:
//   header hex  GUID= and PATH= values: every byte in memory order, two
//               lower-case digits per byte, high nibble first;
//   name hex    NAME= value: every UCS-2 character as four lower-case digits,
//               most significant first;
//   value hex   name/value items the browser writes (BytesToHexText): the
//               bytes as one little-endian number, most significant digit
//               first, two upper-case digits per byte.
#pragma once

#include "platform/lib.h"

struct FB_STATEMENT;

// Writes "GUID=<header hex of Guid>&NAME=<name hex of Name>&PATH=<header hex
// of DriverHandle's device path, end node included>" into Output. *Size is in
// bytes: the room in Output on entry; when it is too small (Output may then be
// null), the needed size is stored and EFI_BUFFER_TOO_SMALL returned with
// nothing written. A null Name leaves NAME= empty. EFI_INVALID_PARAMETER for a
// null Size or Guid; the status of HandleProtocol when the handle has no
// device path; else EFI_SUCCESS.
EFI_STATUS BuildConfigHdr(CHAR16 *Output, UINTN *Size, const EFI_GUID *Guid, const CHAR16 *Name,
                          EFI_HANDLE DriverHandle);

// Sets Statement's RequestElement to "&OFFSET=%x&WIDTH=%x" of its VarStoreInfo
// and ValueWidth when its storage is a buffer storage. EFI_NOT_FOUND without a
// storage; EFI_SUCCESS with nothing built for other storages;
// EFI_OUT_OF_RESOURCES; else EFI_SUCCESS.
EFI_STATUS BuildRequestElement(struct FB_STATEMENT *Statement);

// Writes Count bytes as value hex into Text, a buffer of *Size characters.
// When 2 x Count + 1 characters do not fit, stores that number in *Size and
// returns EFI_BUFFER_TOO_SMALL with nothing written.
EFI_STATUS BytesToHexText(CHAR16 *Text, UINTN *Size, const UINT8 *Bytes, UINTN Count);

// Reads the run of hexadecimal digits at the start of Text as a little-endian
// number into Bytes, a buffer of *Count bytes: the last digit is the low
// nibble of byte 0. Stores the bytes needed in *Count (0 and nothing written
// for no digits) and the digit count in *Digits when asked. When the bytes
// needed exceed *Count, stores them and returns EFI_BUFFER_TOO_SMALL with
// nothing written. Bytes past the needed count are left alone.
EFI_STATUS HexTextToBytes(UINT8 *Bytes, UINTN *Count, const CHAR16 *Text, UINTN *Digits);

// Size in bytes of a device path, end node included; 0 for null, and 0 for a
// path with a node shorter than a node header (which would never end).
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
