// Configuration headers, request elements and their hexadecimal conventions.
#include "storage/config_string.h"

#include "formset/formset.h"

// Turns GUIDs, names, device paths and numbers into the pieces of HII configuration strings, and
// hexadecimal text back into bytes. The functions that fill a caller's buffer measure first and
// write only when the room suffices, so a caller can ask for the size with a null buffer and call
// again. BuildConfigHdr joins its pieces through small static helpers that write at a given
// position, add no terminator and rely on that measurement. BuildRequestElement differs: it
// allocates its text and leaves it with the statement.
static EFI_GUID mDevicePathProtocolGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;

static const CHAR16 kUpperDigits[] = u"0123456789ABCDEF";

// A character that is no digit also returns 0, the value of "0", so the caller has to look at
// IsDigit to tell the two apart.
static UINTN HexDigitValue(CHAR16 Character, BOOLEAN *IsDigit) {
  *IsDigit = TRUE;
  if (Character >= u'0' && Character <= u'9') {
    return (UINTN)(Character - u'0');
  }
  if (Character >= u'A' && Character <= u'F') {
    return (UINTN)(Character - u'A' + 10);
  }
  if (Character >= u'a' && Character <= u'f') {
    return (UINTN)(Character - u'a' + 10);
  }
  *IsDigit = FALSE;
  return 0;
}

static VOID LowerCaseLetters(CHAR16 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Text[Index] >= u'A' && Text[Index] <= u'Z') {
      Text[Index] = (CHAR16)(Text[Index] - u'A' + u'a');
    }
  }
}

// The bytes 0x34 0x12 stand for the number 0x1234 and come out as "1234". A Count of 0 needs one
// character and gives the empty text. *Size changes only when the room is too small.
EFI_STATUS BytesToHexText(CHAR16 *Text, UINTN *Size, const UINT8 *Bytes, UINTN Count) {
  if (Size == nullptr || (Count > 0 && Bytes == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Needed = 2 * Count + 1;
  if (*Size < Needed || Text == nullptr) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // The last byte is the most significant, so it is written first.
  UINTN Out = 0;
  for (UINTN Index = Count; Index > 0; Index--) {
    UINT8 Byte = Bytes[Index - 1];
    Text[Out++] = kUpperDigits[Byte >> 4];
    Text[Out++] = kUpperDigits[Byte & 0x0F];
  }
  Text[Out] = 0;
  return EFI_SUCCESS;
}

// "123" has three digits, needs (3 + 1) / 2 = 2 bytes and gives 0x23 0x01. The first character
// that is no digit ends the number without an error, so "12&" reads as the single byte 0x12.
EFI_STATUS HexTextToBytes(UINT8 *Bytes, UINTN *Count, const CHAR16 *Text, UINTN *Digits) {
  if (Count == nullptr || Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN DigitCount = 0;
  BOOLEAN IsDigit = FALSE;
  // The comma expression calls the conversion only for its IsDigit result. The terminator is no
  // digit, so the scan stops at the end of the text at the latest.
  while (HexDigitValue(Text[DigitCount], &IsDigit), IsDigit) {
    DigitCount++;
  }
  if (DigitCount == 0) {
    *Count = 0;
    if (Digits != nullptr) {
      *Digits = 0;
    }
    return EFI_SUCCESS;
  }
  UINTN Needed = (DigitCount + 1) / 2;
  // *Digits is not stored on this path, so a caller must not read it after EFI_BUFFER_TOO_SMALL.
  if (Needed > *Count || Bytes == nullptr) {
    *Count = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // The nibbles are OR-ed in below; without this clearing, old contents of the buffer would mix
  // into the number.
  for (UINTN Index = 0; Index < Needed; Index++) {
    Bytes[Index] = 0;
  }
  // Digit i from the end is the low nibble of byte i / 2 when i is even.
  for (UINTN FromEnd = 0; FromEnd < DigitCount; FromEnd++) {
    UINTN Nibble = HexDigitValue(Text[DigitCount - 1 - FromEnd], &IsDigit);
    if ((FromEnd & 1) == 0) {
      Bytes[FromEnd / 2] = (UINT8)(Bytes[FromEnd / 2] | Nibble);
    } else {
      Bytes[FromEnd / 2] = (UINT8)(Bytes[FromEnd / 2] | (Nibble << 4));
    }
  }
  *Count = Needed;
  if (Digits != nullptr) {
    *Digits = DigitCount;
  }
  return EFI_SUCCESS;
}

UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr) {
    return 0;
  }
  const UINT8 *Start = (const UINT8 *)DevicePath;
  const UINT8 *Node = Start;
  for (;;) {
    UINT8 Type = Node[0];
    UINT8 SubType = Node[1];
    // Nodes follow one another without padding, so the length field may lie at an odd address.
    UINT16 Length = ReadUnaligned16(Node + 2);
    // The mask drops the top bit of the type. Only the node that ends the entire path stops the
    // walk; one that closes a single instance of a multi-instance path is stepped over by its
    // length. The last node counts as one 4-byte header, whatever its length field says.
    if ((Type & 0x7F) == END_DEVICE_PATH_TYPE && SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return (UINTN)(Node - Start) + sizeof(EFI_DEVICE_PATH_PROTOCOL);
    }
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return 0;
    }
    Node += Length;
  }
}

// Header hex of Count bytes: the bytes in memory order, lower case.
static VOID EncodeHexBytes(CHAR16 *Output, const UINT8 *Bytes, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    Output[2 * Index] = kUpperDigits[Bytes[Index] >> 4];
    Output[2 * Index + 1] = kUpperDigits[Bytes[Index] & 0x0F];
  }
  LowerCaseLetters(Output, 2 * Count);
}

// Name hex: four digits per character, most significant first, lower case.
static VOID EncodeHexName(CHAR16 *Output, const CHAR16 *Name, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    UINT16 Code = (UINT16)Name[Index];
    Output[4 * Index] = kUpperDigits[(Code >> 12) & 0x0F];
    Output[4 * Index + 1] = kUpperDigits[(Code >> 8) & 0x0F];
    Output[4 * Index + 2] = kUpperDigits[(Code >> 4) & 0x0F];
    Output[4 * Index + 3] = kUpperDigits[Code & 0x0F];
  }
  LowerCaseLetters(Output, 4 * Length);
}

// Returns the position after the last character written, which is where the next piece goes.
static UINTN AppendText(CHAR16 *Output, UINTN At, const CHAR16 *Text) {
  while (*Text != 0) {
    Output[At++] = *Text++;
  }
  return At;
}

EFI_STATUS BuildConfigHdr(CHAR16 *Output, UINTN *Size, const EFI_GUID *Guid, const CHAR16 *Name,
                          EFI_HANDLE DriverHandle) {
  if (Size == nullptr || Guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN NameLength = (Name != nullptr) ? StrLen(Name) : 0;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(DriverHandle, &mDevicePathProtocolGuid, (VOID **)&DevicePath);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A malformed path measures 0, which leaves PATH= empty instead of failing the call.
  UINTN PathSize = DevicePathSize(DevicePath);
  // "GUID=" 32 digits "&NAME=" 4 per character "&PATH=" 2 per byte, terminator.
  UINTN Characters = 5 + 32 + 6 + 4 * NameLength + 6 + 2 * PathSize + 1;
  // A name of two characters and a device path of 4 bytes give 5 + 32 + 6 + 8 + 6 + 8 + 1 = 66
  // characters, so 132 bytes.
  UINTN Needed = Characters * sizeof(CHAR16);
  if (*Size < Needed || Output == nullptr) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN At = AppendText(Output, 0, u"GUID=");
  EncodeHexBytes(Output + At, (const UINT8 *)Guid, sizeof(EFI_GUID));
  At += 32;
  At = AppendText(Output, At, u"&NAME=");
  EncodeHexName(Output + At, Name, NameLength);
  At += 4 * NameLength;
  At = AppendText(Output, At, u"&PATH=");
  EncodeHexBytes(Output + At, (const UINT8 *)DevicePath, PathSize);
  At += 2 * PathSize;
  Output[At] = 0;
  return EFI_SUCCESS;
}

// A number in upper-case hexadecimal without leading zeros, as %x prints it.
static UINTN AppendHexNumber(CHAR16 *Output, UINTN At, UINT64 Value) {
  // Sixteen digits hold the largest 64-bit value. They are produced lowest first and appended in
  // reverse: 0x1A is kept as "A", "1" and written as "1A".
  CHAR16 Digits[16];
  UINTN Count = 0;
  // The body runs once even for zero, which therefore prints as "0" and not as an empty text.
  do {
    Digits[Count++] = u"0123456789ABCDEF"[Value & 15];
    Value >>= 4;
  } while (Value != 0);
  while (Count > 0) {
    Output[At++] = Digits[--Count];
  }
  return At;
}

EFI_STATUS BuildRequestElement(FB_STATEMENT *Statement) {
  if (Statement == nullptr || Statement->Storage == nullptr) {
    return EFI_NOT_FOUND;
  }
  if (!IsBufferStorage(Statement->Storage)) {
    return EFI_SUCCESS;
  }
  // Written directly rather than through the format engine: one element is
  // made for every question of every parse.
  CHAR16 Scratch[32];
  // The fixed text takes 8 + 7 characters and the terminator 1, which leaves 16 of the 32 for the
  // digits of both numbers together. Offset 0x1A and width 2 give "&OFFSET=1A&WIDTH=2".
  UINTN At = AppendText(Scratch, 0, u"&OFFSET=");
  At = AppendHexNumber(Scratch, At, Statement->VarStoreInfo);
  At = AppendText(Scratch, At, u"&WIDTH=");
  At = AppendHexNumber(Scratch, At, Statement->ValueWidth);
  Scratch[At] = 0;
  CHAR16 *Element = AllocateCopyString(Scratch);
  if (Element == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The old element goes only once the new one exists, so a failed allocation leaves the statement
  // with its previous text.
  FreePool(Statement->RequestElement);
  Statement->RequestElement = Element;
  return EFI_SUCCESS;
}
