// Device paths from their text form: nodes separated by '/', instances by
// ','. Known node texts: VenHw, VenMsg, VenMedia (GUID and optional hex
// data), PciRoot, PcieRoot, Pci, Acpi, and the generic Path(Type,SubType,Data).
#include <cstring>

#include "host/hii_internal.h"

namespace {

using Node = std::vector<UINT8>;

// Integers are decimal unless written with 0x.
bool ParseInteger(const std::u16string &Text, UINT64 *Value) {
  if (Text.empty()) {
    return false;
  }
  UINT64 Number = 0;
  if (Text.size() > 2 && Text[0] == u'0' && (Text[1] == u'x' || Text[1] == u'X')) {
    for (size_t Index = 2; Index < Text.size(); Index++) {
      int Digit = HiiHexDigit(Text[Index]);
      if (Digit < 0 || Number >> 60 != 0) {
        return false;
      }
      Number = Number * 16 + static_cast<UINT64>(Digit);
    }
  } else {
    for (CHAR16 Char : Text) {
      if (Char < u'0' || Char > u'9' || Number > (UINT64_MAX - 9) / 10) {
        return false;
      }
      Number = Number * 10 + static_cast<UINT64>(Char - u'0');
    }
  }
  *Value = Number;
  return true;
}

bool ParseInteger32(const std::u16string &Text, UINT32 *Value) {
  UINT64 Number = 0;
  if (!ParseInteger(Text, &Number) || Number > 0xFFFFFFFF) {
    return false;
  }
  *Value = static_cast<UINT32>(Number);
  return true;
}

bool ParseHexRun(const CHAR16 *Text, size_t Count, UINT64 *Value) {
  UINT64 Number = 0;
  for (size_t Index = 0; Index < Count; Index++) {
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
bool ParseGuid(const std::u16string &Text, EFI_GUID *Guid) {
  if (Text.size() != 36 || Text[8] != u'-' || Text[13] != u'-' || Text[18] != u'-' ||
      Text[23] != u'-') {
    return false;
  }
  const CHAR16 *At = Text.c_str();
  UINT64 Part = 0;
  if (!ParseHexRun(At, 8, &Part)) {
    return false;
  }
  Guid->Data1 = static_cast<UINT32>(Part);
  if (!ParseHexRun(At + 9, 4, &Part)) {
    return false;
  }
  Guid->Data2 = static_cast<UINT16>(Part);
  if (!ParseHexRun(At + 14, 4, &Part)) {
    return false;
  }
  Guid->Data3 = static_cast<UINT16>(Part);
  static const size_t kByteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t Index = 0; Index < 8; Index++) {
    if (!ParseHexRun(At + kByteAt[Index], 2, &Part)) {
      return false;
    }
    Guid->Data4[Index] = static_cast<UINT8>(Part);
  }
  return true;
}

// Hexadecimal bytes in the order written, two digits each.
bool ParseHexBytes(const std::u16string &Text, std::vector<UINT8> *Bytes) {
  if (Text.size() % 2 != 0) {
    return false;
  }
  Bytes->clear();
  for (size_t Index = 0; Index < Text.size(); Index += 2) {
    UINT64 Byte = 0;
    if (!ParseHexRun(Text.c_str() + Index, 2, &Byte)) {
      return false;
    }
    Bytes->push_back(static_cast<UINT8>(Byte));
  }
  return true;
}

bool MakeNode(UINT8 Type, UINT8 SubType, const std::vector<UINT8> &Body, Node *Out) {
  if (Body.size() > 0xFFFF - 4) {
    return false;
  }
  Out->assign(4, 0);
  (*Out)[0] = Type;
  (*Out)[1] = SubType;
  WriteUnaligned16(Out->data() + 2, static_cast<UINT16>(4 + Body.size()));
  Out->insert(Out->end(), Body.begin(), Body.end());
  return true;
}

void PutU32(std::vector<UINT8> *Body, UINT32 Value) {
  for (int Shift = 0; Shift < 32; Shift += 8) {
    Body->push_back(static_cast<UINT8>(Value >> Shift));
  }
}

// An ACPI _HID: PNPxxxx (compressed EISA id) or an integer.
bool ParseAcpiHid(const std::u16string &Text, UINT32 *Hid) {
  if (Text.size() == 7 && Text.compare(0, 3, u"PNP") == 0) {
    UINT64 Id = 0;
    if (!ParseHexRun(Text.c_str() + 3, 4, &Id)) {
      return false;
    }
    *Hid = EISA_PNP_ID(static_cast<UINT32>(Id));
    return true;
  }
  return ParseInteger32(Text, Hid);
}

bool AcpiNode(UINT32 Hid, UINT32 Uid, Node *Out) {
  std::vector<UINT8> Body;
  PutU32(&Body, Hid);
  PutU32(&Body, Uid);
  return MakeNode(ACPI_DEVICE_PATH, ACPI_DP, Body, Out);
}

// One node from "Name(arg,arg,...)".
bool ParseNode(const std::u16string &Text, Node *Out) {
  size_t Open = Text.find(u'(');
  if (Open == std::u16string::npos || Open == 0 || Text.back() != u')') {
    return false;
  }
  std::u16string Name = Text.substr(0, Open);
  std::u16string Inside = Text.substr(Open + 1, Text.size() - Open - 2);
  std::vector<std::u16string> Args;
  size_t Start = 0;
  while (true) {
    size_t Comma = Inside.find(u',', Start);
    Args.push_back(Inside.substr(Start, Comma == std::u16string::npos ? std::u16string::npos
                                                                      : Comma - Start));
    if (Comma == std::u16string::npos) {
      break;
    }
    Start = Comma + 1;
  }
  if (Inside.empty()) {
    Args.clear();
  }

  if (Name == u"VenHw" || Name == u"VenMsg" || Name == u"VenMedia") {
    if (Args.empty() || Args.size() > 2) {
      return false;
    }
    EFI_GUID Guid;
    std::vector<UINT8> Data;
    if (!ParseGuid(Args[0], &Guid) || (Args.size() == 2 && !ParseHexBytes(Args[1], &Data))) {
      return false;
    }
    std::vector<UINT8> Body(sizeof(Guid));
    std::memcpy(Body.data(), &Guid, sizeof(Guid));
    Body.insert(Body.end(), Data.begin(), Data.end());
    if (Name == u"VenHw") {
      return MakeNode(HARDWARE_DEVICE_PATH, HW_VENDOR_DP, Body, Out);
    }
    if (Name == u"VenMsg") {
      return MakeNode(MESSAGING_DEVICE_PATH, MSG_VENDOR_DP, Body, Out);
    }
    return MakeNode(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, Body, Out);
  }
  if (Name == u"PciRoot" || Name == u"PcieRoot") {
    UINT32 Uid = 0;
    if (Args.size() != 1 || !ParseInteger32(Args[0], &Uid)) {
      return false;
    }
    return AcpiNode(EISA_PNP_ID(Name == u"PciRoot" ? 0x0A03 : 0x0A08), Uid, Out);
  }
  if (Name == u"Acpi") {
    UINT32 Hid = 0;
    UINT32 Uid = 0;
    if (Args.size() != 2 || !ParseAcpiHid(Args[0], &Hid) || !ParseInteger32(Args[1], &Uid)) {
      return false;
    }
    return AcpiNode(Hid, Uid, Out);
  }
  if (Name == u"Pci") {
    UINT32 Device = 0;
    UINT32 Function = 0;
    if (Args.size() != 2 || !ParseInteger32(Args[0], &Device) ||
        !ParseInteger32(Args[1], &Function) || Device > 0x1F || Function > 7) {
      return false;
    }
    std::vector<UINT8> Body{static_cast<UINT8>(Function), static_cast<UINT8>(Device)};
    return MakeNode(HARDWARE_DEVICE_PATH, HW_PCI_DP, Body, Out);
  }
  if (Name == u"Path") {
    UINT32 Type = 0;
    UINT32 SubType = 0;
    std::vector<UINT8> Data;
    if (Args.size() < 2 || Args.size() > 3 || !ParseInteger32(Args[0], &Type) ||
        !ParseInteger32(Args[1], &SubType) || Type > 0xFF || SubType > 0xFF ||
        (Args.size() == 3 && !ParseHexBytes(Args[2], &Data))) {
      return false;
    }
    return MakeNode(static_cast<UINT8>(Type), static_cast<UINT8>(SubType), Data, Out);
  }
  return false;
}

void PutEnd(std::vector<UINT8> *Path, UINT8 SubType) {
  Path->push_back(END_DEVICE_PATH_TYPE);
  Path->push_back(SubType);
  Path->push_back(4);
  Path->push_back(0);
}

EFI_DEVICE_PATH_PROTOCOL *PoolPath(const std::vector<UINT8> &Bytes) {
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Bytes.size(), Bytes.data()));
}

// Splits at Separator outside parentheses.
std::vector<std::u16string> SplitTop(const std::u16string &Text, CHAR16 Separator) {
  std::vector<std::u16string> Parts;
  std::u16string Current;
  int Depth = 0;
  for (CHAR16 Char : Text) {
    if (Char == u'(') {
      Depth++;
    } else if (Char == u')') {
      Depth--;
    }
    if (Char == Separator && Depth == 0) {
      Parts.push_back(Current);
      Current.clear();
    } else {
      Current.push_back(Char);
    }
  }
  Parts.push_back(Current);
  return Parts;
}

// The node, followed by an end node so that the result is also a path.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI TextToDeviceNode(CONST CHAR16 *TextDeviceNode) {
  if (TextDeviceNode == nullptr) {
    return nullptr;
  }
  Node Bytes;
  if (!ParseNode(TextDeviceNode, &Bytes)) {
    return nullptr;
  }
  PutEnd(&Bytes, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  return PoolPath(Bytes);
}

// The whole path: instances end with an end-instance node, the last with the
// end-entire node. Null when any node does not convert.
EFI_DEVICE_PATH_PROTOCOL *EFIAPI TextToDevicePath(CONST CHAR16 *TextDevicePath) {
  if (TextDevicePath == nullptr) {
    return nullptr;
  }
  std::vector<UINT8> Path;
  std::u16string Text(TextDevicePath);
  if (!Text.empty()) {
    std::vector<std::u16string> Instances = SplitTop(Text, u',');
    for (size_t Instance = 0; Instance < Instances.size(); Instance++) {
      std::vector<std::u16string> Nodes = SplitTop(Instances[Instance], u'/');
      for (const auto &NodeText : Nodes) {
        Node Bytes;
        if (!ParseNode(NodeText, &Bytes)) {
          return nullptr;
        }
        Path.insert(Path.end(), Bytes.begin(), Bytes.end());
      }
      if (Instance + 1 < Instances.size()) {
        PutEnd(&Path, END_INSTANCE_DEVICE_PATH_SUBTYPE);
      }
    }
  }
  PutEnd(&Path, END_ENTIRE_DEVICE_PATH_SUBTYPE);
  return PoolPath(Path);
}

}  // namespace

EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL gHostDevicePathFromText = {
    TextToDeviceNode,
    TextToDevicePath,
};
