// HII package formats and the HII protocols: database, string, configuration
// routing, configuration access, image and font.
//
// Package bytes are unaligned on the wire, so every package record is packed
// and read through its fields or the accessor helpers below.
#pragma once

#include "platform/uefi.h"
#include "platform/value.h"

// ---------------------------------------------------------------------------
// Package lists and packages.

// Head of a package list: its GUID, then the total length in bytes (header
// included), then the packages, the last of which is an END package.
typedef struct FB_PACKED {
  // A reader steps to the first package at offset 20, straight after this header.
  EFI_GUID PackageListGuid;
  // An empty list still carries its END package, so the smallest total is 20 + 4 = 24. Unlike a
  // package's 24-bit length, this is a full 32-bit field.
  UINT32 PackageLength;
} EFI_HII_PACKAGE_LIST_HEADER;
static_assert(sizeof(EFI_HII_PACKAGE_LIST_HEADER) == 20, "EFI_HII_PACKAGE_LIST_HEADER");
static_assert(offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength) == 16,
              "EFI_HII_PACKAGE_LIST_HEADER.PackageLength");

// Head of every package: a 24-bit length (header included) and an 8-bit type,
// little-endian in one 32-bit word. Kept as bytes; use the helpers.
typedef struct FB_PACKED {
  // Least significant byte first: the bytes 01 02 00 mean 0x000201 = 513.
  UINT8 Length[3];
  // On a little-endian read of the whole word the type sits in bits 24 to 31, so code that loads
  // the word directly has to mask it out of the length.
  UINT8 Type;
} EFI_HII_PACKAGE_HEADER;
static_assert(sizeof(EFI_HII_PACKAGE_HEADER) == 4, "EFI_HII_PACKAGE_HEADER");
static_assert(offsetof(EFI_HII_PACKAGE_HEADER, Type) == 3, "EFI_HII_PACKAGE_HEADER.Type");

// The largest length three bytes can carry. Compare against it before calling HiiSetPackageHeader:
// a length of 0x01000004 would be stored as 4.
#define EFI_HII_PACKAGE_MAX_LENGTH 0x00FFFFFFU

// Puts the length together from single bytes, so Header may sit at an odd address. The result
// counts the 4 header bytes: the payload is result - 4, and a walk that advances by the result
// needs it to be at least 4, since 0 would never move on.
static inline UINT32 HiiPackageLength(const EFI_HII_PACKAGE_HEADER *Header) {
  // Widening to UINT32 comes before the shifts, which keeps the arithmetic unsigned. Bits 24 to 31
  // of the result stay 0 because Type is not mixed in.
  return (UINT32)Header->Length[0] | ((UINT32)Header->Length[1] << 8) |
         ((UINT32)Header->Length[2] << 16);
}

static inline UINT8 HiiPackageType(const EFI_HII_PACKAGE_HEADER *Header) {
  return Header->Type;
}

// Sets a package header; Length is cut to 24 bits.
static inline VOID HiiSetPackageHeader(EFI_HII_PACKAGE_HEADER *Header, UINT32 Length,
                                       UINT8 Type) {
  // Storing byte by byte needs no alignment. 0x012345 becomes 45 23 01, and a length that is too
  // large cannot spill into Type because its top byte is dropped here.
  Header->Length[0] = (UINT8)Length;
  Header->Length[1] = (UINT8)(Length >> 8);
  Header->Length[2] = (UINT8)(Length >> 16);
  Header->Type = Type;
}

// A wildcard for queries and registrations, not the type of a stored package.
#define EFI_HII_PACKAGE_TYPE_ALL 0x00
// The one type for which ListPackageLists and RegisterPackageNotify also take a PackageGuid; with
// other types that argument is null.
#define EFI_HII_PACKAGE_TYPE_GUID 0x01
#define EFI_HII_PACKAGE_FORMS 0x02
// Each string package serves one language, so a translated package list holds several packages of
// this type.
#define EFI_HII_PACKAGE_STRINGS 0x04
#define EFI_HII_PACKAGE_FONTS 0x05
#define EFI_HII_PACKAGE_IMAGES 0x06
#define EFI_HII_PACKAGE_SIMPLE_FONTS 0x07
#define EFI_HII_PACKAGE_DEVICE_PATH 0x08
#define EFI_HII_PACKAGE_KEYBOARD_LAYOUT 0x09
#define EFI_HII_PACKAGE_ANIMATIONS 0x0A
// Ends the walk over a list. The package is a bare header, the bytes 04 00 00 DF.
#define EFI_HII_PACKAGE_END 0xDF
// Both ends of the system range are included: 0xE0 to 0xFF.
#define EFI_HII_PACKAGE_TYPE_SYSTEM_BEGIN 0xE0
#define EFI_HII_PACKAGE_TYPE_SYSTEM_END 0xFF

// A vendor package, told apart by its GUID.
typedef struct FB_PACKED {
  EFI_HII_PACKAGE_HEADER Header;
  // Vendor data starts right after this GUID, at offset 20, so its size is the package length
  // minus 20.
  EFI_GUID Guid;
} EFI_HII_GUID_PACKAGE_HDR;
static_assert(sizeof(EFI_HII_GUID_PACKAGE_HDR) == 20, "EFI_HII_GUID_PACKAGE_HDR");
static_assert(offsetof(EFI_HII_GUID_PACKAGE_HDR, Guid) == 4, "EFI_HII_GUID_PACKAGE_HDR.Guid");

// A forms package: the header, then IFR opcodes to the end of the package.
typedef struct FB_PACKED {
  // The opcodes take up the package length minus 4 bytes; a length of 4 means there are none.
  EFI_HII_PACKAGE_HEADER Header;
} EFI_HII_FORM_PACKAGE_HDR;
static_assert(sizeof(EFI_HII_FORM_PACKAGE_HDR) == 4, "EFI_HII_FORM_PACKAGE_HDR");

// A device-path package: the header, then one device path.
typedef struct FB_PACKED {
  // The path starts at offset 4 of a package that may itself be unaligned, so its nodes cannot be
  // assumed to be aligned either.
  EFI_HII_PACKAGE_HEADER Header;
} EFI_HII_DEVICE_PATH_PACKAGE_HDR;
static_assert(sizeof(EFI_HII_DEVICE_PATH_PACKAGE_HDR) == 4, "EFI_HII_DEVICE_PATH_PACKAGE_HDR");

// ---------------------------------------------------------------------------
// String packages.

// Head of a string package for one language. HdrSize counts up to the end of
// the null-terminated ASCII Language; the string blocks start at
// StringInfoOffset from the package start.
typedef struct FB_PACKED {
  EFI_HII_PACKAGE_HEADER Header;
  // Depends on the language tag: for "en-US" it is 46 + 5 + 1 = 52.
  UINT32 HdrSize;
  // Counted from the package header, not from the end of this record. Start the block walk here
  // rather than at sizeof of the record.
  UINT32 StringInfoOffset;
  // Starting window positions for the SCSU-compressed strings of this package; the UCS-2 blocks do
  // not need them.
  CHAR16 LanguageWindow[16];
  // Id of the string that holds the readable name of the language.
  EFI_STRING_ID LanguageName;
  // Declared with one element but runs on to its null, so its true length has to be found by
  // scanning inside the package.
  CHAR8 Language[1];
} EFI_HII_STRING_PACKAGE_HDR;
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, HdrSize) == 4, "HdrSize");
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, StringInfoOffset) == 8, "StringInfoOffset");
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageWindow) == 12, "LanguageWindow");
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, LanguageName) == 44, "LanguageName");
static_assert(offsetof(EFI_HII_STRING_PACKAGE_HDR, Language) == 46, "Language");
// 47 counts a single Language byte, which is right only for an empty tag. Work out sizes from
// EFI_HII_STRING_PACKAGE_FIXED_SIZE plus the tag and its null instead.
static_assert(sizeof(EFI_HII_STRING_PACKAGE_HDR) == 47, "EFI_HII_STRING_PACKAGE_HDR");

// Bytes of the string package header before Language.
#define EFI_HII_STRING_PACKAGE_FIXED_SIZE 46

// String block types. Every block starts with its type byte.
#define EFI_HII_SIBT_END 0x00
// The _FONT forms of the string types insert a font byte, which moves the text one byte further on
// than in the plain forms.
#define EFI_HII_SIBT_STRING_SCSU 0x10
#define EFI_HII_SIBT_STRING_SCSU_FONT 0x11
#define EFI_HII_SIBT_STRINGS_SCSU 0x12
#define EFI_HII_SIBT_STRINGS_SCSU_FONT 0x13
#define EFI_HII_SIBT_STRING_UCS2 0x14
#define EFI_HII_SIBT_STRING_UCS2_FONT 0x15
// Uses as many ids as its StringCount, whereas the single-string types use one.
#define EFI_HII_SIBT_STRINGS_UCS2 0x16
#define EFI_HII_SIBT_STRINGS_UCS2_FONT 0x17
#define EFI_HII_SIBT_DUPLICATE 0x20
// The numbers do not follow the widths: 0x21 has the 16-bit count and 0x22 the 8-bit one.
#define EFI_HII_SIBT_SKIP2 0x21
#define EFI_HII_SIBT_SKIP1 0x22
// The extension types define no string, so the next id stays the same across them; a reader that
// does not know the inner type can still step over by Length.
#define EFI_HII_SIBT_EXT1 0x30
#define EFI_HII_SIBT_EXT2 0x31
#define EFI_HII_SIBT_EXT4 0x32
#define EFI_HII_SIBT_FONT 0x40  // BlockType2 of an EXT2 block

// Common head of a string block.
typedef struct FB_PACKED {
  // Read this byte first: it decides which of the records below may be laid over the same address.
  UINT8 BlockType;
} EFI_HII_STRING_BLOCK;
static_assert(sizeof(EFI_HII_STRING_BLOCK) == 1, "EFI_HII_STRING_BLOCK");

// One UCS-2 string (the next id), null-terminated, unaligned.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  // Sits at offset 1, so it is misaligned whenever the block starts at an even address. Read it
  // through the packed record or copy it out; a plain CHAR16 pointer loses that protection. The
  // block for "OK" takes 1 + 3 * 2 = 7 bytes.
  CHAR16 StringText[1];
} EFI_HII_SIBT_STRING_UCS2_BLOCK;
static_assert(offsetof(EFI_HII_SIBT_STRING_UCS2_BLOCK, StringText) == 1, "UCS2 text");

// One UCS-2 string in a given font.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  // Matches the FontId of a font definition block.
  UINT8 FontIdentifier;
  // The block takes 2 bytes plus the text and its 16-bit null, so "OK" makes 8 bytes.
  CHAR16 StringText[1];
} EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK;
static_assert(offsetof(EFI_HII_SIBT_STRING_UCS2_FONT_BLOCK, StringText) == 2, "UCS2 font text");

// StringCount UCS-2 strings, one after another.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  // Number of consecutive ids this block defines. To reach the n-th string, the ones before it
  // must be scanned, as no offsets are stored.
  UINT16 StringCount;
  // Only the first string is at a fixed place. With "A" and "BC" the block takes 3 + 4 + 6 = 13
  // bytes.
  CHAR16 StringText[1];
} EFI_HII_SIBT_STRINGS_UCS2_BLOCK;
static_assert(offsetof(EFI_HII_SIBT_STRINGS_UCS2_BLOCK, StringText) == 3, "UCS2 strings");

// StringCount UCS-2 strings in a given font.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  // The font byte before it puts the count at offset 2 here, against offset 1 in the block without
  // a font.
  UINT16 StringCount;
  CHAR16 StringText[1];
} EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK;
static_assert(offsetof(EFI_HII_SIBT_STRINGS_UCS2_FONT_BLOCK, StringText) == 4, "UCS2 font strs");

// One SCSU-compressed string, null-terminated.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  // A byte stream with a one-byte null, unlike the UCS-2 text: plain "OK" takes 1 + 3 = 4 bytes.
  // Its length in bytes is not in general its length in characters.
  UINT8 StringText[1];
} EFI_HII_SIBT_STRING_SCSU_BLOCK;
static_assert(offsetof(EFI_HII_SIBT_STRING_SCSU_BLOCK, StringText) == 1, "SCSU text");

// One SCSU string in a given font; the block ends after the null that follows the text at offset
// 2.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  UINT8 StringText[1];
} EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK;
static_assert(offsetof(EFI_HII_SIBT_STRING_SCSU_FONT_BLOCK, StringText) == 2, "SCSU font text");

// StringCount SCSU strings back to back, each with its own one-byte null. Passing the block means
// finding that many nulls from offset 3.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  UINT16 StringCount;
  UINT8 StringText[1];
} EFI_HII_SIBT_STRINGS_SCSU_BLOCK;
static_assert(offsetof(EFI_HII_SIBT_STRINGS_SCSU_BLOCK, StringText) == 3, "SCSU strings");

// StringCount SCSU strings that share one font; the first text byte is at offset 4.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  UINT8 FontIdentifier;
  UINT16 StringCount;
  UINT8 StringText[1];
} EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK;
static_assert(offsetof(EFI_HII_SIBT_STRINGS_SCSU_FONT_BLOCK, StringText) == 4, "SCSU font strs");

// The next id repeats an earlier string.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  // Refers to an id, not to an offset, so finding the text means walking the blocks again from the
  // first one. The duplicate itself still uses up one id.
  EFI_STRING_ID StringId;
} EFI_HII_SIBT_DUPLICATE_BLOCK;
static_assert(sizeof(EFI_HII_SIBT_DUPLICATE_BLOCK) == 3, "EFI_HII_SIBT_DUPLICATE_BLOCK");

// Ids left undefined in this language.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  // Added to the running id: if the next id is 5 and the count is 3, then 5, 6 and 7 are undefined
  // and the next string is 8.
  UINT8 SkipCount;
} EFI_HII_SIBT_SKIP1_BLOCK;
static_assert(sizeof(EFI_HII_SIBT_SKIP1_BLOCK) == 2, "EFI_HII_SIBT_SKIP1_BLOCK");

// The same as SKIP1 with a 16-bit count. A gap of 300 ids fits in one of these, where SKIP1 would
// need two blocks, such as 255 + 45.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  UINT16 SkipCount;
} EFI_HII_SIBT_SKIP2_BLOCK;
static_assert(sizeof(EFI_HII_SIBT_SKIP2_BLOCK) == 3, "EFI_HII_SIBT_SKIP2_BLOCK");

// Extension blocks: type, then their own block type and a length (the whole
// block, header included) of 1, 2 or 4 bytes.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  // Add it to the start of the block, not to the end of this record. It is at least 3, and a walk
  // that accepted 0 would stay on the same block.
  UINT8 Length;
} EFI_HII_SIBT_EXT1_BLOCK;
static_assert(sizeof(EFI_HII_SIBT_EXT1_BLOCK) == 3, "EFI_HII_SIBT_EXT1_BLOCK");

// Extension block of up to 65535 bytes, and at least its own 4. Font definitions use this form.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT16 Length;
} EFI_HII_SIBT_EXT2_BLOCK;
static_assert(sizeof(EFI_HII_SIBT_EXT2_BLOCK) == 4, "EFI_HII_SIBT_EXT2_BLOCK");

// Extension block for contents beyond 65535 bytes. Length lies at offset 2, which is unaligned for
// 32 bits, and is at least 6.
typedef struct FB_PACKED {
  EFI_HII_STRING_BLOCK Header;
  UINT8 BlockType2;
  UINT32 Length;
} EFI_HII_SIBT_EXT4_BLOCK;
static_assert(sizeof(EFI_HII_SIBT_EXT4_BLOCK) == 6, "EFI_HII_SIBT_EXT4_BLOCK");

typedef UINT32 EFI_HII_FONT_STYLE;

// A font definition: an EXT2 block whose BlockType2 is EFI_HII_SIBT_FONT.
typedef struct FB_PACKED {
  // Its Length covers the name as well: "Arial" gives 11 + 6 * 2 = 23.
  EFI_HII_SIBT_EXT2_BLOCK Header;
  // The number that FontIdentifier in the _FONT string blocks refers to.
  UINT8 FontId;
  UINT16 FontSize;
  EFI_HII_FONT_STYLE FontStyle;
  // Runs to a 16-bit null at an odd offset, so read it with the same care as StringText.
  CHAR16 FontName[1];
} EFI_HII_SIBT_FONT_BLOCK;
static_assert(offsetof(EFI_HII_SIBT_FONT_BLOCK, FontId) == 4, "font block FontId");
static_assert(offsetof(EFI_HII_SIBT_FONT_BLOCK, FontStyle) == 7, "font block FontStyle");
static_assert(offsetof(EFI_HII_SIBT_FONT_BLOCK, FontName) == 11, "font block FontName");

// ---------------------------------------------------------------------------
// Fonts, images and graphics records the font and image interfaces take.

#define EFI_HII_FONT_STYLE_NORMAL 0x00000000U
// The low bits change the letter shapes and the bits from 16 up add effects. They combine by OR,
// bold italic being 3; NORMAL is 0 and has to be tested by comparison, not with a mask.
#define EFI_HII_FONT_STYLE_BOLD 0x00000001U
#define EFI_HII_FONT_STYLE_ITALIC 0x00000002U
#define EFI_HII_FONT_STYLE_EMBOSS 0x00010000U
#define EFI_HII_FONT_STYLE_OUTLINE 0x00020000U
#define EFI_HII_FONT_STYLE_SHADOW 0x00040000U
#define EFI_HII_FONT_STYLE_UNDERLINE 0x00080000U
#define EFI_HII_FONT_STYLE_DBL_UNDER 0x00100000U

// A font by style, size and name.
typedef struct {
  // This record is naturally aligned, not packed, so it cannot be laid over a font block, where
  // FontSize comes before FontStyle.
  EFI_HII_FONT_STYLE FontStyle;
  UINT16 FontSize;
  // The array is a placeholder for the full name. Allocate 6 bytes plus the name with its null:
  // "Arial" needs 6 + 12 = 18, not sizeof, which is 8.
  CHAR16 FontName[1];
} EFI_FONT_INFO;
static_assert(sizeof(EFI_FONT_INFO) == 8, "EFI_FONT_INFO");
static_assert(offsetof(EFI_FONT_INFO, FontSize) == 4, "EFI_FONT_INFO.FontSize");
static_assert(offsetof(EFI_FONT_INFO, FontName) == 6, "EFI_FONT_INFO.FontName");

// One pixel of a bitmap.
typedef struct {
  // Blue comes first in memory, so pure red is the bytes 00 00 FF 00, or 0x00FF0000 as a
  // little-endian word.
  UINT8 Blue;
  UINT8 Green;
  UINT8 Red;
  UINT8 Reserved;
} EFI_GRAPHICS_OUTPUT_BLT_PIXEL;
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL) == 4, "EFI_GRAPHICS_OUTPUT_BLT_PIXEL");

// Bits that say which fields of the font record count and which give way to system defaults or
// looser matching.
typedef UINT32 EFI_FONT_INFO_MASK;

// Colours and font of a text to draw.
typedef struct {
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL ForegroundColor;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL BackgroundColor;
  EFI_FONT_INFO_MASK FontInfoMask;
  // Has to stay last, because its FontName runs past the end of the record. With "Arial" the whole
  // takes 12 + 18 = 30 bytes.
  EFI_FONT_INFO FontInfo;
} EFI_FONT_DISPLAY_INFO;
static_assert(sizeof(EFI_FONT_DISPLAY_INFO) == 20, "EFI_FONT_DISPLAY_INFO");
static_assert(offsetof(EFI_FONT_DISPLAY_INFO, FontInfo) == 12, "FontInfo");

// The graphics output protocol is only passed through here.
struct EFI_GRAPHICS_OUTPUT_PROTOCOL;

// An image to store or draw.
typedef struct {
  UINT32 Flags;
  // Bitmap holds Width * Height pixels row by row: 640 x 480 is 307200 pixels or 1228800 bytes.
  // Multiply in UINTN, since two 16-bit sides times 4 bytes can exceed 32 bits.
  UINT16 Width;
  UINT16 Height;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
} EFI_IMAGE_INPUT;
static_assert(sizeof(EFI_IMAGE_INPUT) == 16, "EFI_IMAGE_INPUT");
static_assert(offsetof(EFI_IMAGE_INPUT, Bitmap) == 8, "EFI_IMAGE_INPUT.Bitmap");

// Belongs in EFI_IMAGE_INPUT.Flags, not among the draw flags; a draw with the default transparency
// setting follows this bit.
#define EFI_IMAGE_TRANSPARENT 0x00000001U

// Where an image or text is drawn: a bitmap or a screen.
typedef struct {
  // Size of the target, not of the image drawn into it.
  UINT16 Width;
  UINT16 Height;
  // Nothing in the record tells which member is valid. The flag EFI_HII_DIRECT_TO_SCREEN passed
  // with the call decides, so the two must agree.
  union {
    EFI_GRAPHICS_OUTPUT_BLT_PIXEL *Bitmap;
    EFI_GRAPHICS_OUTPUT_PROTOCOL *Screen;
  } Image;
} EFI_IMAGE_OUTPUT;
static_assert(sizeof(EFI_IMAGE_OUTPUT) == 16, "EFI_IMAGE_OUTPUT");
static_assert(offsetof(EFI_IMAGE_OUTPUT, Image) == 8, "EFI_IMAGE_OUTPUT.Image");

// One row of drawn text.
typedef struct {
  // Start and end are both indexes of characters shown in the row: 5 and 9 describe five
  // characters.
  UINTN StartIndex;
  UINTN EndIndex;
  UINTN LineHeight;
  UINTN LineWidth;
  UINTN BaselineOffset;
} EFI_HII_ROW_INFO;
static_assert(sizeof(EFI_HII_ROW_INFO) == 40, "EFI_HII_ROW_INFO");

typedef UINT32 EFI_HII_DRAW_FLAGS;
typedef UINT32 EFI_HII_OUT_FLAGS;
// An opaque position in the font list. GetFontInfo starts from the first font when the handle is
// null and carries on from the returned one.
typedef VOID *EFI_FONT_HANDLE;

// Head of a keyboard layout; its key descriptors follow and are not read here.
typedef struct FB_PACKED {
  // Size of the whole layout with its descriptors, so it leads to the next layout in a keyboard
  // package.
  UINT16 LayoutLength;
  EFI_GUID Guid;
  UINT32 LayoutDescriptorStringOffset;
  // The key descriptors begin right after this byte, at offset 23.
  UINT8 DescriptorCount;
} EFI_HII_KEYBOARD_LAYOUT;
static_assert(sizeof(EFI_HII_KEYBOARD_LAYOUT) == 23, "EFI_HII_KEYBOARD_LAYOUT");
static_assert(offsetof(EFI_HII_KEYBOARD_LAYOUT, DescriptorCount) == 22, "DescriptorCount");

// ---------------------------------------------------------------------------
// HII database.

#define EFI_HII_DATABASE_PROTOCOL_GUID \
  {0xEF9FC172, 0xA1B2, 0x4693, {0xB3, 0x27, 0x6D, 0x32, 0xFC, 0x41, 0x60, 0x42}}

// The package list a driver carried in its image, installed on its image handle.
#define EFI_HII_PACKAGE_LIST_PROTOCOL_GUID \
  {0x6A1EE763, 0xD47A, 0x43B4, {0xAA, 0xBE, 0xEF, 0x1D, 0xE2, 0xAB, 0x56, 0xFC}}
// This type is already a pointer: the interface is the package list itself and not a table of
// functions. Opening it fills a variable of this type directly.
typedef EFI_HII_PACKAGE_LIST_HEADER *EFI_HII_PACKAGE_LIST_PROTOCOL;

typedef UINTN EFI_HII_DATABASE_NOTIFY_TYPE;
// Reports packages that arrive with a new list; ADD_PACK reports those added to a list that
// already has a handle.
#define EFI_HII_DATABASE_NOTIFY_NEW_PACK 0x00000001
#define EFI_HII_DATABASE_NOTIFY_REMOVE_PACK 0x00000002
#define EFI_HII_DATABASE_NOTIFY_EXPORT_PACK 0x00000004
#define EFI_HII_DATABASE_NOTIFY_ADD_PACK 0x00000008

// Called for a package of the registered type as it is added to or removed
// from a package list. PackageGuid is set for GUID packages only.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NOTIFY)(UINT8 PackageType,
                                                    CONST EFI_GUID *PackageGuid,
                                                    CONST EFI_HII_PACKAGE_HEADER *Package,
                                                    EFI_HII_HANDLE Handle,
                                                    EFI_HII_DATABASE_NOTIFY_TYPE NotifyType);

struct EFI_HII_DATABASE_PROTOCOL;
// The returned Handle is the key to the list in the other database and string calls, so a driver
// has to keep it in order to update or remove its list.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_NEW_PACK)(
    CONST EFI_HII_DATABASE_PROTOCOL *This, CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList,
    EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REMOVE_PACK)(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                         EFI_HII_HANDLE Handle);
// The list keeps its handle. Removing it and adding it again would leave other holders of the old
// handle with a dead one.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UPDATE_PACK)(
    CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle,
    CONST EFI_HII_PACKAGE_LIST_HEADER *PackageList);
// HandleBufferLength is in bytes, not handles: 24 bytes hold three 8-byte handles. Called with too
// little room it reports the size needed, so the usual pattern is one call for the size and one
// for the data.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_LIST_PACKS)(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                        UINT8 PackageType,
                                                        CONST EFI_GUID *PackageGuid,
                                                        UINTN *HandleBufferLength,
                                                        EFI_HII_HANDLE *Handle);
// BufferSize is in bytes and works the same way. A null Handle exports every list, one after
// another, and PackageLength leads from one to the next.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_EXPORT_PACKS)(
    CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle, UINTN *BufferSize,
    EFI_HII_PACKAGE_LIST_HEADER *Buffer);
// Keep NotifyHandle: it is the only way to unregister. A driver that unloads has to do so first,
// or the database would call into freed memory.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_REGISTER_NOTIFY)(
    CONST EFI_HII_DATABASE_PROTOCOL *This, UINT8 PackageType, CONST EFI_GUID *PackageGuid,
    EFI_HII_DATABASE_NOTIFY PackageNotifyFn, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType,
    EFI_HANDLE *NotifyHandle);
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_UNREGISTER_NOTIFY)(
    CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HANDLE NotificationHandle);
// A length in bytes, 16 for each GUID, so 48 means three layouts. Being 16 bits wide, it can
// describe at most 4095 whole GUIDs.
typedef EFI_STATUS(EFIAPI *EFI_HII_FIND_KEYBOARD_LAYOUTS)(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                          UINT16 *KeyGuidBufferLength,
                                                          EFI_GUID *KeyGuidBuffer);
// The length is 16 bits wide and counts the descriptors too, so a buffer of
// sizeof(EFI_HII_KEYBOARD_LAYOUT) is too small for a layout that has keys.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_KEYBOARD_LAYOUT)(
    CONST EFI_HII_DATABASE_PROTOCOL *This, CONST EFI_GUID *KeyGuid,
    UINT16 *KeyboardLayoutLength, EFI_HII_KEYBOARD_LAYOUT *KeyboardLayout);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_KEYBOARD_LAYOUT)(CONST EFI_HII_DATABASE_PROTOCOL *This,
                                                        CONST EFI_GUID *KeyGuid);
// Contrary to its name, it takes the package list handle and returns the handle of the driver that
// owns the list.
typedef EFI_STATUS(EFIAPI *EFI_HII_DATABASE_GET_PACK_HANDLE)(
    CONST EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE PackageListHandle,
    EFI_HANDLE *DriverHandle);

// The HII database: package lists by handle, with notifications.
struct EFI_HII_DATABASE_PROTOCOL {
  // Callers built separately reach these functions by slot position, so neither the order nor the
  // signatures may change. Eleven 8-byte pointers make the 88 bytes checked below.
  EFI_HII_DATABASE_NEW_PACK NewPackageList;
  EFI_HII_DATABASE_REMOVE_PACK RemovePackageList;
  EFI_HII_DATABASE_UPDATE_PACK UpdatePackageList;
  EFI_HII_DATABASE_LIST_PACKS ListPackageLists;
  EFI_HII_DATABASE_EXPORT_PACKS ExportPackageLists;
  EFI_HII_DATABASE_REGISTER_NOTIFY RegisterPackageNotify;
  EFI_HII_DATABASE_UNREGISTER_NOTIFY UnregisterPackageNotify;
  EFI_HII_FIND_KEYBOARD_LAYOUTS FindKeyboardLayouts;
  EFI_HII_GET_KEYBOARD_LAYOUT GetKeyboardLayout;
  EFI_HII_SET_KEYBOARD_LAYOUT SetKeyboardLayout;
  EFI_HII_DATABASE_GET_PACK_HANDLE GetPackageListHandle;
};
static_assert(sizeof(EFI_HII_DATABASE_PROTOCOL) == 88, "EFI_HII_DATABASE_PROTOCOL");
// Only three offsets are pinned besides the size, so a swap of two neighbours such as the first
// two slots would still compile.
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, ExportPackageLists) == 32, "Export");
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, RegisterPackageNotify) == 40, "Register");
static_assert(offsetof(EFI_HII_DATABASE_PROTOCOL, GetPackageListHandle) == 80, "GetHandle");

// ---------------------------------------------------------------------------
// HII string.

#define EFI_HII_STRING_PROTOCOL_GUID \
  {0x0FD96974, 0x23AA, 0x4CDC, {0xB9, 0xCB, 0x98, 0xD1, 0x77, 0x50, 0x32, 0x2A}}

struct EFI_HII_STRING_PROTOCOL;
// StringId is an output: the new string gets an id chosen by the database. A null StringFontInfo
// means the default font.
typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_STRING)(CONST EFI_HII_STRING_PROTOCOL *This,
                                               EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID *StringId, CONST CHAR8 *Language,
                                               CONST CHAR16 *LanguageName,
                                               CONST EFI_STRING String,
                                               CONST EFI_FONT_INFO *StringFontInfo);
// StringSize is in bytes and includes the null, so "OK" needs 6. A buffer that is too small gives
// EFI_BUFFER_TOO_SMALL and the size needed. Font information returned through StringFontInfo is
// the caller's to free.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_STRING)(CONST EFI_HII_STRING_PROTOCOL *This,
                                               CONST CHAR8 *Language,
                                               EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID StringId, EFI_STRING String,
                                               UINTN *StringSize,
                                               EFI_FONT_INFO **StringFontInfo);
// Replaces the text of an existing id in one language; unlike NewString it takes the id by value
// and cannot create one.
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_STRING)(CONST EFI_HII_STRING_PROTOCOL *This,
                                               EFI_HII_HANDLE PackageList,
                                               EFI_STRING_ID StringId, CONST CHAR8 *Language,
                                               CONST EFI_STRING String,
                                               CONST EFI_FONT_INFO *StringFontInfo);
// Returns one ASCII string with the tags parted by semicolons. LanguagesSize counts its null:
// "en-US;fr-FR" needs 12.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_LANGUAGES)(CONST EFI_HII_STRING_PROTOCOL *This,
                                                  EFI_HII_HANDLE PackageList, CHAR8 *Languages,
                                                  UINTN *LanguagesSize);
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_2ND_LANGUAGES)(CONST EFI_HII_STRING_PROTOCOL *This,
                                                      EFI_HII_HANDLE PackageList,
                                                      CONST CHAR8 *PrimaryLanguage,
                                                      CHAR8 *SecondaryLanguages,
                                                      UINTN *SecondaryLanguagesSize);

// Strings of the package lists, by id and language.
struct EFI_HII_STRING_PROTOCOL {
  // Slot order is fixed by the callers; GetLanguages at offset 24 follows three 8-byte pointers.
  EFI_HII_NEW_STRING NewString;
  EFI_HII_GET_STRING GetString;
  EFI_HII_SET_STRING SetString;
  EFI_HII_GET_LANGUAGES GetLanguages;
  EFI_HII_GET_2ND_LANGUAGES GetSecondaryLanguages;
};
static_assert(sizeof(EFI_HII_STRING_PROTOCOL) == 40, "EFI_HII_STRING_PROTOCOL");
static_assert(offsetof(EFI_HII_STRING_PROTOCOL, GetLanguages) == 24, "GetLanguages");

// ---------------------------------------------------------------------------
// Configuration routing.

#define EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID \
  {0x587E72D7, 0xCC50, 0x4F79, {0x82, 0x09, 0xCA, 0x29, 0x1F, 0xC1, 0xA1, 0x0F}}

struct EFI_HII_CONFIG_ROUTING_PROTOCOL;
// Progress points into the caller's Request and must not be freed, while Results is a new string
// that the caller frees.
typedef EFI_STATUS(EFIAPI *EFI_HII_EXTRACT_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                   CONST EFI_STRING Request,
                                                   EFI_STRING *Progress, EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_EXPORT_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                  EFI_STRING *Results);
// Progress again points into the input string. After a failure it shows where processing stopped,
// which tells the caller which part was not routed.
typedef EFI_STATUS(EFIAPI *EFI_HII_ROUTE_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                 CONST EFI_STRING Configuration,
                                                 EFI_STRING *Progress);
// Reads the offsets and widths named in ConfigRequest out of Block and returns them as a new
// string for the caller to free. BlockSize bounds those reads.
typedef EFI_STATUS(EFIAPI *EFI_HII_BLOCK_TO_CONFIG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    CONST EFI_STRING ConfigRequest,
                                                    CONST UINT8 *Block, CONST UINTN BlockSize,
                                                    EFI_STRING *Config, EFI_STRING *Progress);
// BlockSize changes its meaning: on input it is the size of Block, after success the index of the
// last byte changed. If bytes 0 to 9 were written it returns 9, not 10.
typedef EFI_STATUS(EFIAPI *EFI_HII_CONFIG_TO_BLOCK)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                    CONST EFI_STRING ConfigResp, UINT8 *Block,
                                                    UINTN *BlockSize, EFI_STRING *Progress);
// A null Guid, Name or DevicePath matches anything. AltCfgId selects the default wanted, and null
// asks for the current settings instead.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_ALT_CFG)(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                                CONST EFI_STRING ConfigResp,
                                                CONST EFI_GUID *Guid, CONST EFI_STRING Name,
                                                CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                CONST UINT16 *AltCfgId,
                                                EFI_STRING *AltCfgResp);

// Routes configuration strings to the drivers that own the storages, and
// converts between configuration strings and byte blocks.
struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  // Two names recur in the configuration access interface, but in other slots: RouteConfig is at
  // offset 16 here and at offset 8 there. The two tables are not interchangeable.
  EFI_HII_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_EXPORT_CONFIG ExportConfig;
  EFI_HII_ROUTE_CONFIG RouteConfig;
  EFI_HII_BLOCK_TO_CONFIG BlockToConfig;
  EFI_HII_CONFIG_TO_BLOCK ConfigToBlock;
  EFI_HII_GET_ALT_CFG GetAltConfig;
};
static_assert(sizeof(EFI_HII_CONFIG_ROUTING_PROTOCOL) == 48, "EFI_HII_CONFIG_ROUTING_PROTOCOL");
static_assert(offsetof(EFI_HII_CONFIG_ROUTING_PROTOCOL, BlockToConfig) == 24, "BlockToConfig");

// ---------------------------------------------------------------------------
// Configuration access (offered by drivers for their storages).

#define EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID \
  {0x330D4706, 0xF2A0, 0x4E4F, {0xA3, 0x69, 0xB6, 0x6F, 0xA8, 0xD5, 0x43, 0x85}}

// Actions are plain numbers, not bits: CHANGED | RETRIEVE would be 3, which is FORM_OPEN.
typedef UINTN EFI_BROWSER_ACTION;
// Sent before a new value is accepted, so the driver can still refuse it with an error; CHANGED
// comes after.
#define EFI_BROWSER_ACTION_CHANGING 0
#define EFI_BROWSER_ACTION_CHANGED 1
#define EFI_BROWSER_ACTION_RETRIEVE 2
#define EFI_BROWSER_ACTION_FORM_OPEN 3
#define EFI_BROWSER_ACTION_FORM_CLOSE 4
#define EFI_BROWSER_ACTION_SUBMITTED 5
// From here on the action asks the driver to supply a default in Value. The low digits are the
// standard default ids: 0 gives 0x1000, 1 gives 0x1001 and 2 gives 0x1002.
#define EFI_BROWSER_ACTION_DEFAULT_STANDARD 0x1000
#define EFI_BROWSER_ACTION_DEFAULT_MANUFACTURING 0x1001
#define EFI_BROWSER_ACTION_DEFAULT_SAFE 0x1002
#define EFI_BROWSER_ACTION_DEFAULT_PLATFORM 0x2000
#define EFI_BROWSER_ACTION_DEFAULT_HARDWARE 0x3000
#define EFI_BROWSER_ACTION_DEFAULT_FIRMWARE 0x4000

// Filled in by a callback through its ActionRequest pointer. One request can be made per call, as
// these too are numbers and not bits.
typedef UINTN EFI_BROWSER_ACTION_REQUEST;
#define EFI_BROWSER_ACTION_REQUEST_NONE 0
#define EFI_BROWSER_ACTION_REQUEST_RESET 1
#define EFI_BROWSER_ACTION_REQUEST_SUBMIT 2
#define EFI_BROWSER_ACTION_REQUEST_EXIT 3
// Requests 4 to 7 concern the current form only. 4 and 5 also leave it, while 6 and 7 apply or
// discard and stay.
#define EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT 4
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD_EXIT 5
#define EFI_BROWSER_ACTION_REQUEST_FORM_APPLY 6
#define EFI_BROWSER_ACTION_REQUEST_FORM_DISCARD 7
#define EFI_BROWSER_ACTION_REQUEST_RECONNECT 8
// The narrowest scope: a single question rather than a form.
#define EFI_BROWSER_ACTION_REQUEST_QUESTION_APPLY 9

struct EFI_HII_CONFIG_ACCESS_PROTOCOL;
// The same string contract as in the routing interface: Progress points into Request, and Results
// is allocated by the driver for the caller to free.
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_EXTRACT_CONFIG)(
    CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Request, EFI_STRING *Progress,
    EFI_STRING *Results);
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_ROUTE_CONFIG)(
    CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Configuration,
    EFI_STRING *Progress);
// Type says which member of the Value union is meant, so check it before reading. For RETRIEVE and
// the default actions Value is also an output.
typedef EFI_STATUS(EFIAPI *EFI_HII_ACCESS_FORM_CALLBACK)(
    CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
    EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
    EFI_BROWSER_ACTION_REQUEST *ActionRequest);

// A driver's access to its own storages and its question callbacks.
struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  // Three 8-byte slots. Callback must stay at offset 16, where separately built browsers call it.
  EFI_HII_ACCESS_EXTRACT_CONFIG ExtractConfig;
  EFI_HII_ACCESS_ROUTE_CONFIG RouteConfig;
  EFI_HII_ACCESS_FORM_CALLBACK Callback;
};
static_assert(sizeof(EFI_HII_CONFIG_ACCESS_PROTOCOL) == 24, "EFI_HII_CONFIG_ACCESS_PROTOCOL");
static_assert(offsetof(EFI_HII_CONFIG_ACCESS_PROTOCOL, Callback) == 16, "Callback");

// ---------------------------------------------------------------------------
// HII image.

#define EFI_HII_IMAGE_PROTOCOL_GUID \
  {0x31A6406A, 0x6BDF, 0x4E46, {0xB2, 0xA2, 0xEB, 0xAA, 0x89, 0xC4, 0x09, 0x20}}

// An independent bit that may be added to any of the transparency settings below.
#define EFI_HII_DRAW_FLAG_CLIP 0x00000001U
// A mask over a two-bit field, not a setting of its own. Compare the masked value: (Flags & 0x30)
// == 0x10 forces transparency, 0x20 forces opaque drawing and 0 leaves it to the image's own flag.
#define EFI_HII_DRAW_FLAG_TRANSPARENT 0x00000030U
#define EFI_HII_DRAW_FLAG_DEFAULT 0x00000000U
#define EFI_HII_DRAW_FLAG_FORCE_TRANS 0x00000010U
#define EFI_HII_DRAW_FLAG_FORCE_OPAQUE 0x00000020U
// Makes the Screen member of EFI_IMAGE_OUTPUT the target; without it the Bitmap member is used.
#define EFI_HII_DIRECT_TO_SCREEN 0x00000080U

struct EFI_HII_IMAGE_PROTOCOL;
// ImageId is an output, chosen by the database like the id from NewString.
typedef EFI_STATUS(EFIAPI *EFI_HII_NEW_IMAGE)(CONST EFI_HII_IMAGE_PROTOCOL *This,
                                              EFI_HII_HANDLE PackageList, EFI_IMAGE_ID *ImageId,
                                              CONST EFI_IMAGE_INPUT *Image);
// Fills in the caller's record, but the Bitmap it points to is newly allocated and is the caller's
// to free.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_IMAGE)(CONST EFI_HII_IMAGE_PROTOCOL *This,
                                              EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                              EFI_IMAGE_INPUT *Image);
typedef EFI_STATUS(EFIAPI *EFI_HII_SET_IMAGE)(CONST EFI_HII_IMAGE_PROTOCOL *This,
                                              EFI_HII_HANDLE PackageList, EFI_IMAGE_ID ImageId,
                                              CONST EFI_IMAGE_INPUT *Image);
// Blt is a pointer to a pointer so that the call can create the target: if *Blt is null a new
// bitmap is allocated for the caller to free, otherwise the image is drawn into the existing one
// at BltX, BltY.
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE)(CONST EFI_HII_IMAGE_PROTOCOL *This,
                                               EFI_HII_DRAW_FLAGS Flags,
                                               CONST EFI_IMAGE_INPUT *Image,
                                               EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY);
// Fetches the image by id and draws it in one step, so the caller has no source bitmap to free.
// Blt works as in DrawImage.
typedef EFI_STATUS(EFIAPI *EFI_HII_DRAW_IMAGE_ID)(CONST EFI_HII_IMAGE_PROTOCOL *This,
                                                  EFI_HII_DRAW_FLAGS Flags,
                                                  EFI_HII_HANDLE PackageList,
                                                  EFI_IMAGE_ID ImageId, EFI_IMAGE_OUTPUT **Blt,
                                                  UINTN BltX, UINTN BltY);

// Images of the package lists.
struct EFI_HII_IMAGE_PROTOCOL {
  // Slots in calling order, 5 * 8 = 40 bytes.
  EFI_HII_NEW_IMAGE NewImage;
  EFI_HII_GET_IMAGE GetImage;
  EFI_HII_SET_IMAGE SetImage;
  EFI_HII_DRAW_IMAGE DrawImage;
  EFI_HII_DRAW_IMAGE_ID DrawImageId;
};
static_assert(sizeof(EFI_HII_IMAGE_PROTOCOL) == 40, "EFI_HII_IMAGE_PROTOCOL");

// ---------------------------------------------------------------------------
// HII font.

#define EFI_HII_FONT_PROTOCOL_GUID \
  {0xE9CA4775, 0x8657, 0x47FC, {0x97, 0xE7, 0x7E, 0xD6, 0x5A, 0x08, 0x43, 0x24}}

struct EFI_HII_FONT_PROTOCOL;
// RowInfoArray returns an allocated array that the caller frees, with its number of entries in
// RowInfoArraySize. ColumnInfoArray is the reverse: the caller provides it, with room for one
// entry per character of String.
typedef EFI_STATUS(EFIAPI *EFI_HII_STRING_TO_IMAGE)(
    CONST EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags, CONST EFI_STRING String,
    CONST EFI_FONT_DISPLAY_INFO *StringInfo, EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY,
    EFI_HII_ROW_INFO **RowInfoArray, UINTN *RowInfoArraySize, UINTN *ColumnInfoArray);
// Looks the text up by package list, id and language first; the drawing arguments mean the same as
// in StringToImage.
typedef EFI_STATUS(EFIAPI *EFI_HII_STRING_ID_TO_IMAGE)(
    CONST EFI_HII_FONT_PROTOCOL *This, EFI_HII_OUT_FLAGS Flags, EFI_HII_HANDLE PackageList,
    EFI_STRING_ID StringId, CONST CHAR8 *Language, CONST EFI_FONT_DISPLAY_INFO *StringInfo,
    EFI_IMAGE_OUTPUT **Blt, UINTN BltX, UINTN BltY, EFI_HII_ROW_INFO **RowInfoArray,
    UINTN *RowInfoArraySize, UINTN *ColumnInfoArray);
// Blt returns a new image of one character for the caller to free. Baseline tells how to line it
// up with neighbours of another height.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_GLYPH)(CONST EFI_HII_FONT_PROTOCOL *This, CHAR16 Char,
                                              CONST EFI_FONT_DISPLAY_INFO *StringInfo,
                                              EFI_IMAGE_OUTPUT **Blt, UINTN *Baseline);
// Called repeatedly with the same FontHandle it lists the matching fonts. A non-null String
// narrows the match to fonts that can show its characters.
typedef EFI_STATUS(EFIAPI *EFI_HII_GET_FONT_INFO)(CONST EFI_HII_FONT_PROTOCOL *This,
                                                  EFI_FONT_HANDLE *FontHandle,
                                                  CONST EFI_FONT_DISPLAY_INFO *StringInfoIn,
                                                  EFI_FONT_DISPLAY_INFO **StringInfoOut,
                                                  CONST EFI_STRING String);

// Text rendering with the fonts of the package lists.
struct EFI_HII_FONT_PROTOCOL {
  // The first two slots differ in their arguments after Flags, so a mix-up passes a package handle
  // where a string is expected. Only the total of 4 * 8 = 32 bytes is checked below, not the
  // order.
  EFI_HII_STRING_TO_IMAGE StringToImage;
  EFI_HII_STRING_ID_TO_IMAGE StringIdToImage;
  EFI_HII_GET_GLYPH GetGlyph;
  EFI_HII_GET_FONT_INFO GetFontInfo;
};
static_assert(sizeof(EFI_HII_FONT_PROTOCOL) == 32, "EFI_HII_FONT_PROTOCOL");
