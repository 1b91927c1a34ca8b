// Device paths from their text form: nodes separated by '/', instances by
// ','. Known node texts: VenHw, VenMsg, VenMedia (GUID and optional hex
// data), PciRoot, PcieRoot, Pci, Acpi, and the generic Path(Type,SubType,Data).
#include "host/hii_internal.h"

namespace {

// A stretch of text, not terminated.
struct Span {
  const CHAR16 *Text;
  // Counted in CHAR16 units, not bytes. Nothing may read past it, because the characters after a
  // span usually belong to the next argument or node.
  UINTN Length;

  // Word must be terminated, while this span is bounded by Length. The final test for the
  // terminator refuses a mere prefix: the span "Pci" against the word "PciRoot" passes the loop,
  // then finds 'R' instead of 0 and does not match.
  bool Is(const CHAR16 *Word) const {
    UINTN Index = 0;
    for (; Index < Length; Index++) {
      if (Word[Index] != Text[Index]) {
        return false;
      }
    }
    return Word[Index] == 0;
  }
};

// Integers are decimal unless written with 0x.
bool ParseInteger(Span Text, UINT64 *Value) {
  if (Text.Length == 0) {
    return false;
  }
  UINT64 Number = 0;
  // A bare "0x" is too short for this branch, so it goes to the decimal loop and fails there on
  // the 'x'.
  if (Text.Length > 2 && Text.Text[0] == u'0' && (Text.Text[1] == u'x' || Text.Text[1] == u'X')) {
    for (UINTN Index = 2; Index < Text.Length; Index++) {
      int Digit = HiiHexDigit(Text.Text[Index]);
      // The top four bits are tested before the multiplication, so a further digit can never push
      // bits out. Leading zeros do not count against the limit.
      if (Digit < 0 || Number >> 60 != 0) {
        return false;
      }
      Number = Number * 16 + static_cast<UINT64>(Digit);
    }
  } else {
    for (UINTN Index = 0; Index < Text.Length; Index++) {
      CHAR16 Char = Text.Text[Index];
      // The bound leaves room for the largest digit, so Number * 10 + 9 cannot wrap whichever
      // digit follows.
      if (Char < u'0' || Char > u'9' || Number > (UINT64_MAX - 9) / 10) {
        return false;
      }
      Number = Number * 10 + static_cast<UINT64>(Char - u'0');
    }
  }
  *Value = Number;
  return true;
}

// Parses at 64 bits and then checks the range, so 0x100000000 is refused rather than cut down to
// 0. Value is written only on success.
bool ParseInteger32(Span Text, UINT32 *Value) {
  UINT64 Number = 0;
  if (!ParseInteger(Text, &Number) || Number > 0xFFFFFFFF) {
    return false;
  }
  *Value = static_cast<UINT32>(Number);
  return true;
}

// Reads exactly Count characters without any length check; the caller must know they exist.
// Callers here ask for at most 8 digits, far below the 16 that a UINT64 holds.
bool ParseHexRun(const CHAR16 *Text, UINTN Count, UINT64 *Value) {
  UINT64 Number = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    int Digit = HiiHexDigit(Text[Index]);
    if (Digit < 0) {
      return false;
    }
    Number = Number * 16 + static_cast<UINT64>(Digit);
  }
  *Value = Number;
  return true;
}

// A GUID in registry form, 8-4-4-4-12 hexadecimal digits.
bool ParseGuid(Span Text, EFI_GUID *Guid) {
  const CHAR16 *At = Text.Text;
  // The length is compared first, so the fixed positions used here and below are read only when
  // all 36 characters are present.
  if (Text.Length != 36 || At[8] != u'-' || At[13] != u'-' || At[18] != u'-' || At[23] != u'-') {
    return false;
  }
  UINT64 Part = 0;
  if (!ParseHexRun(At, 8, &Part)) {
    return false;
  }
  // The first three fields are stored as integers in host byte order, whereas Data4 below keeps
  // the byte order of the text. A failure further on leaves Guid partly filled.
  Guid->Data1 = static_cast<UINT32>(Part);
  if (!ParseHexRun(At + 9, 4, &Part)) {
    return false;
  }
  Guid->Data2 = static_cast<UINT16>(Part);
  if (!ParseHexRun(At + 14, 4, &Part)) {
    return false;
  }
  Guid->Data3 = static_cast<UINT16>(Part);
  // Text positions of the eight digit pairs of Data4. The step from 21 to 24 skips the dash at 23.
  static const UINTN kByteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (UINTN Index = 0; Index < 8; Index++) {
    if (!ParseHexRun(At + kByteAt[Index], 2, &Part)) {
      return false;
    }
    Guid->Data4[Index] = static_cast<UINT8>(Part);
  }
  return true;
}

// Hexadecimal bytes in the order written, two digits each, appended to Bytes.
bool ParseHexBytes(Span Text, HiiArray<UINT8> *Bytes) {
  // Empty text passes and appends nothing. After a bad digit the bytes already pushed stay in
  // Bytes, so a caller has to drop the array on failure.
  if (Text.Length % 2 != 0) {
    return false;
  }
  for (UINTN Index = 0; Index < Text.Length; Index += 2) {
    UINT64 Byte = 0;
    if (!ParseHexRun(Text.Text + Index, 2, &Byte)) {
      return false;
    }
    Bytes->Push(static_cast<UINT8>(Byte));
  }
  return Bytes->Ok();
}

// Appends a node of Type/SubType whose body is Body.
bool PutNode(HiiArray<UINT8> *Out, UINT8 Type, UINT8 SubType, const UINT8 *Body, UINTN Size) {
  // The node's length field has 16 bits and counts the 4-byte header too, so a body may hold at
  // most 65531 bytes.
  if (Size > 0xFFFF - 4) {
    return false;
  }
  // The length goes in low byte first: a body of 300 bytes gives 304, or 0x130, stored as 0x30,
  // 0x01.
  UINT8 Head[4] = {Type, SubType, static_cast<UINT8>(Size + 4), static_cast<UINT8>((Size + 4) >> 8)};
  Out->Append(Head, 4);
  return Out->Append(Body, Size);
}

void PutU32(UINT8 *To, UINT32 Value) { WriteUnaligned32(To, Value); }

// An ACPI _HID: PNPxxxx (compressed EISA id) or an integer.
bool ParseAcpiHid(Span Text, UINT32 *Hid) {
  // Seven characters starting with "PNP" commit to this form: "PNP0A03" yields 0x0A03 for
  // EISA_PNP_ID, and bad digits fail without a second try as an integer. The prefix must be in
  // capitals.
  if (Text.Length == 7 && Text.Text[0] == u'P' && Text.Text[1] == u'N' && Text.Text[2] == u'P') {
    UINT64 Id = 0;
    if (!ParseHexRun(Text.Text + 3, 4, &Id)) {
      return false;
    }
    *Hid = EISA_PNP_ID(static_cast<UINT32>(Id));
    return true;
  }
  return ParseInteger32(Text, Hid);
}

bool PutAcpiNode(HiiArray<UINT8> *Out, UINT32 Hid, UINT32 Uid) {
  UINT8 Body[8];
  PutU32(Body, Hid);
  PutU32(Body + 4, Uid);
  return PutNode(Out, ACPI_DEVICE_PATH, ACPI_DP, Body, sizeof(Body));
}

constexpr UINTN kMaxArguments = 3;

// One node from "Name(arg,arg,...)", appended to Out.
bool ParseNode(Span Text, HiiArray<UINT8> *Out) {
  UINTN Open = 0;
  while (Open < Text.Length && Text.Text[Open] != u'(') {
    Open++;
  }
  // The closing parenthesis must be the last character. As Open is then at most Length - 2, the
  // length of Inside cannot wrap: "Pci(2,0)" has Open 3 and Length 8, which leaves the 3
  // characters "2,0".
  if (Open == Text.Length || Open == 0 || Text.Text[Text.Length - 1] != u')') {
    return false;
  }
  Span Name{Text.Text, Open};
  Span Inside{Text.Text + Open + 1, Text.Length - Open - 2};
  Span Args[kMaxArguments + 1];
  UINTN ArgCount = 0;
  // Without this test "Name()" would count as having one empty argument instead of none.
  if (Inside.Length != 0) {
    UINTN Start = 0;
    // Runs one step past the last character so that the final argument, which no comma follows, is
    // stored too. "2," therefore gives "2" and an empty argument.
    for (UINTN Index = 0; Index <= Inside.Length; Index++) {
      if (Index == Inside.Length || Inside.Text[Index] == u',') {
        if (ArgCount == kMaxArguments) {
          return false;  // no node takes more
        }
        Args[ArgCount++] = Span{Inside.Text + Start, Index - Start};
        Start = Index + 1;
      }
    }
  }

  if (Name.Is(u"VenHw") || Name.Is(u"VenMsg") || Name.Is(u"VenMedia")) {
    if (ArgCount == 0 || ArgCount > 2) {
      return false;
    }
    EFI_GUID Guid;
    HiiLocal<UINT8> Body;
    // The GUID has to enter Body before the optional data, and the order of these conditions
    // ensures it. An empty second argument adds no data.
    if (!ParseGuid(Args[0], &Guid) || !Body.Append(reinterpret_cast<const UINT8 *>(&Guid),
                                                    sizeof(Guid)) ||
        (ArgCount == 2 && !ParseHexBytes(Args[1], &Body))) {
      return false;
    }
    UINT8 Type = Name.Is(u"VenHw")    ? HARDWARE_DEVICE_PATH
                 : Name.Is(u"VenMsg") ? MESSAGING_DEVICE_PATH
                                      : MEDIA_DEVICE_PATH;
    UINT8 SubType = Name.Is(u"VenHw")    ? HW_VENDOR_DP
                    : Name.Is(u"VenMsg") ? MSG_VENDOR_DP
                                         : MEDIA_VENDOR_DP;
    return PutNode(Out, Type, SubType, Body.Data, Body.Count);
  }
  if (Name.Is(u"PciRoot") || Name.Is(u"PcieRoot")) {
    UINT32 Uid = 0;
    if (ArgCount != 1 || !ParseInteger32(Args[0], &Uid)) {
      return false;
    }
    // Both root names become an ACPI node and differ only in the hardware id; the single argument
    // is the UID.
    return PutAcpiNode(Out, EISA_PNP_ID(Name.Is(u"PciRoot") ? 0x0A03 : 0x0A08), Uid);
  }
  if (Name.Is(u"Acpi")) {
    UINT32 Hid = 0;
    UINT32 Uid = 0;
    if (ArgCount != 2 || !ParseAcpiHid(Args[0], &Hid) || !ParseInteger32(Args[1], &Uid)) {
      return false;
    }
    return PutAcpiNode(Out, Hid, Uid);
  }
  if (Name.Is(u"Pci")) {
    UINT32 Device = 0;
    UINT32 Function = 0;
    if (ArgCount != 2 || !ParseInteger32(Args[0], &Device) ||
        !ParseInteger32(Args[1], &Function) || Device > 0x1F || Function > 7) {
      return false;
    }
    // The text names the device first but the node stores the function first: Pci(0x1F,2) has the
    // body 02 1F.
    UINT8 Body[2] = {static_cast<UINT8>(Function), static_cast<UINT8>(Device)};
    return PutNode(Out, HARDWARE_DEVICE_PATH, HW_PCI_DP, Body, sizeof(Body));
  }
  if (Name.Is(u"Path")) {
    UINT32 Type = 0;
    UINT32 SubType = 0;
    HiiLocal<UINT8> Data;
    // Type and SubType must each fit in one byte, as the casts below would otherwise drop bits.
    // Without a third argument the node is just its 4-byte header.
    if (ArgCount < 2 || ArgCount > 3 || !ParseInteger32(Args[0], &Type) ||
        !ParseInteger32(Args[1], &SubType) || Type > 0xFF || SubType > 0xFF ||
        (ArgCount == 3 && !ParseHexBytes(Args[2], &Data))) {
      return false;
    }
    return PutNode(Out, static_cast<UINT8>(Type), static_cast<UINT8>(SubType), Data.Data,
                   Data.Count);
  }
  return false;
}

bool PutEnd(HiiArray<UINT8> *Path, UINT8 SubType) {
  UINT8 End[4] = {END_DEVICE_PATH_TYPE, SubType, 4, 0};
  return Path->Append(End, 4);
}

// Hands out a pool copy, separate from the working array. Null when the allocation fails.
EFI_DEVICE_PATH_PROTOCOL *PoolPath(const HiiArray<UINT8> &Bytes) {
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Bytes.Count, Bytes.Data));
}

// The end of the part of Text that starts at Start and ends at Separator
// outside parentheses (or at the end of Text).
UINTN PartEnd(Span Text, UINTN Start, CHAR16 Separator) {
  // Depth keeps separators inside arguments from splitting: in "Pci(2,0),Pci(3,0)" the search for
  // ',' from 0 stops at 8, not at 5. With unbalanced parentheses the part may run to the end of
  // Text, and ParseNode then judges it.
  int Depth = 0;
  UINTN At = Start;
  for (; At < Text.Length; At++) {
    CHAR16 Char = Text.Text[At];
    if (Char == u'(') {
      Depth++;
    } else if (Char == u')') {
      Depth--;
    } else if (Char == Separator && Depth == 0) {
      break;
    }
  }
  return At;
}

// The node, followed by an end node so that the result is also a path.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI TextToDeviceNode(CONST CHAR16 *TextDeviceNode) {
  if (TextDeviceNode == nullptr) {
    return nullptr;
  }
  HiiLocal<UINT8> Bytes;
  // The text is not split here, so it has to be a single node. "Pci(1,0)/Pci(2,0)" reaches
  // ParseNode whole, breaks into three arguments and fails.
  if (!ParseNode(Span{TextDeviceNode, StrLen(TextDeviceNode)}, &Bytes) ||
      !PutEnd(&Bytes, END_ENTIRE_DEVICE_PATH_SUBTYPE)) {
    return nullptr;
  }
  return PoolPath(Bytes);
}

// The whole path: instances end with an end-instance node, the last with the
// end-entire node. Null when any node does not convert.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI TextToDevicePath(CONST CHAR16 *TextDevicePath) {
  if (TextDevicePath == nullptr) {
    return nullptr;
  }
  HiiLocal<UINT8> Path;
  Span Text{TextDevicePath, StrLen(TextDevicePath)};
  // Empty text is valid and gives a path made of the end-entire node alone.
  if (Text.Length != 0) {
    UINTN Instance = 0;
    while (true) {
      UINTN InstanceEnd = PartEnd(Text, Instance, u',');
      Span Nodes{Text.Text + Instance, InstanceEnd - Instance};
      UINTN Node = 0;
      while (true) {
        UINTN NodeEnd = PartEnd(Nodes, Node, u'/');
        // An empty part has no '(' and fails in ParseNode, so a leading, doubled or trailing '/'
        // or ',' makes the whole conversion return null.
        if (!ParseNode(Span{Nodes.Text + Node, NodeEnd - Node}, &Path)) {
          return nullptr;
        }
        if (NodeEnd == Nodes.Length) {
          break;
        }
        // Steps over the '/'. Node and NodeEnd count from the start of this instance, while
        // Instance and InstanceEnd count from the start of the whole text.
        Node = NodeEnd + 1;
      }
      if (InstanceEnd == Text.Length) {
        break;
      }
      PutEnd(&Path, END_INSTANCE_DEVICE_PATH_SUBTYPE);
      Instance = InstanceEnd + 1;
    }
  }
  if (!PutEnd(&Path, END_ENTIRE_DEVICE_PATH_SUBTYPE)) {
    return nullptr;
  }
  return PoolPath(Path);
}

}  // namespace

// Filled by position: the node converter must come first, the path converter second.
EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL gHostDevicePathFromText = {
    TextToDeviceNode,
    TextToDevicePath,
};
