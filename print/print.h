// The format engine: UCS-2 text into a caller's buffer under a %-directive
// format, and the integer converter of the expression evaluator.
#pragma once

#include "platform/uefi.h"

// Directive flags, kept while one directive is parsed; HexToText,
// DecimalToText and ValueToText take the same bits.
#define FB_PRINT_LEFT_JUSTIFY 0x01U  // '-': numbers get no fill
#define FB_PRINT_SIGN 0x02U          // '+': accepted, no effect
#define FB_PRINT_SPACE 0x04U         // ' ': accepted, no effect
#define FB_PRINT_THOUSANDS 0x08U     // ',': separators in decimal output
#define FB_PRINT_LONG 0x10U          // 'l'/'L': 64-bit integer argument
#define FB_PRINT_ZERO_PAD 0x20U      // '0': fill numbers with '0'
#define FB_PRINT_HEX 0x80U           // ValueToText only: radix 16

// Numeric conversions never produce more than this many characters; the
// scratch buffer of HexToText/DecimalToText holds them plus the terminator.
#define FB_PRINT_MAX_WIDTH 29
#define FB_PRINT_SCRATCH_LENGTH (FB_PRINT_MAX_WIDTH + 2)

// Formats Format with the arguments of Marker into Buffer of BufferSize bytes.
// Every argument takes one 64-bit slot. At most BufferSize / 2 - 1 characters
// are written, then the terminator. Returns the characters written including
// the terminator; 0 when Buffer or Format is null or the buffer has no room
// for a terminator (then nothing is written).
UINTN EFIAPI BufferPrintV(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, VA_LIST Marker);

// BufferPrintV with the arguments given in place.
UINTN EFIAPI BufferPrint(CHAR16 *Buffer, UINTN BufferSize, const CHAR16 *Format, ...);

// Writes Guid in registry form (upper-case digits) into Buffer of BufferSize
// bytes. Returns the characters written, without the terminator.
UINTN FormatGuidText(const EFI_GUID *Guid, CHAR16 *Buffer, UINTN BufferSize);

// Writes the name of Status, or its sixteen hexadecimal digits when it has
// none, into Buffer of BufferSize bytes. Returns the characters written,
// without the terminator.
UINTN FormatStatusText(EFI_STATUS Status, CHAR16 *Buffer, UINTN BufferSize);

// Write one number into Buffer of at least FB_PRINT_SCRATCH_LENGTH characters
// under the FB_PRINT_ flags and Width (capped at FB_PRINT_MAX_WIDTH); a text
// longer than a non-zero Width keeps its Width least significant characters.
// Return the characters written, without the terminator.
UINTN HexToText(CHAR16 *Buffer, UINT64 Value, UINTN Flags, UINTN Width);
UINTN DecimalToText(CHAR16 *Buffer, INT64 Value, UINTN Flags, UINTN Width);

// Writes Value into Buffer of at least Width + 1 characters (Width 0 means
// 37) under FB_PRINT_THOUSANDS, FB_PRINT_ZERO_PAD and FB_PRINT_HEX. Returns
// the characters written, without the terminator.
UINTN ValueToText(CHAR16 *Buffer, UINTN Flags, INT64 Value, UINTN Width);

// ---------------------------------------------------------------------------
// The print service offered to other drivers: the format engine, unchanged.

#define PRINT_SERVICE_PROTOCOL_GUID \
  {0xDF2D868E, 0x32FC, 0x4CF0, {0x8E, 0x6B, 0xFF, 0xD9, 0x5D, 0x13, 0x43, 0xD0}}

typedef UINTN(EFIAPI *PRINT_SERVICE_BUFFER_PRINT_V)(CHAR16 *Buffer, UINTN BufferSize,
                                                    const CHAR16 *Format, VA_LIST Marker);

// The print service interface.
typedef struct {
  PRINT_SERVICE_BUFFER_PRINT_V BufferPrintV;
} PRINT_SERVICE_PROTOCOL;
static_assert(sizeof(PRINT_SERVICE_PROTOCOL) == 8, "PRINT_SERVICE_PROTOCOL");
static_assert(offsetof(PRINT_SERVICE_PROTOCOL, BufferPrintV) == 0, "PRINT_SERVICE_PROTOCOL.BufferPrintV");
