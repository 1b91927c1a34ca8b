// The configuration-routing service: conversion between configuration
// strings and byte blocks, and routing of requests and responses to the
// drivers that own the storages, found by the PATH= of each ConfigHdr.
#include "host/hii_internal.h"

namespace {

EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_GUID gConfigAccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;

// A parsed ConfigHdr: where it ends and the device path its PATH= names.
struct ConfigHdr {
  const CHAR16 *End = nullptr;
  const CHAR16 *GuidText = nullptr;  // the 32 digits after GUID=
  const CHAR16 *NameText = nullptr;  // after NAME=, up to the next '&'
  UINTN NameLength = 0;
  const CHAR16 *PathText = nullptr;
  UINTN PathLength = 0;
  HiiLocal<UINT8> Path;
};

// Reads GUID=<32 hex>&NAME=<text>&PATH=<hex> at Text. False when the header
// is malformed.
bool ParseConfigHdr(const CHAR16 *Text, ConfigHdr *Hdr) {
  if (!HiiStartsWith(Text, u"GUID=")) {
    return false;
  }
  const CHAR16 *At = Text + 5;
  Hdr->GuidText = At;
  for (int Index = 0; Index < 32; Index++, At++) {
    if (HiiHexDigit(*At) < 0) {
      return false;
    }
  }
  if (!HiiStartsWith(At, u"&NAME=")) {
    return false;
  }
  At += 6;
  Hdr->NameText = At;
  while (*At != 0 && *At != u'&') {
    At++;
  }
  Hdr->NameLength = static_cast<UINTN>(At - Hdr->NameText);
  if (!HiiStartsWith(At, u"&PATH=")) {
    return false;
  }
  At += 6;
  Hdr->PathText = At;
  while (HiiHexDigit(*At) >= 0) {
    At++;
  }
  Hdr->PathLength = static_cast<UINTN>(At - Hdr->PathText);
  if ((*At != 0 && *At != u'&') || Hdr->PathLength % 2 != 0) {
    return false;
  }
  Hdr->Path.Count = 0;
  for (UINTN Index = 0; Index < Hdr->PathLength; Index += 2) {
    Hdr->Path.Push(static_cast<UINT8>(HiiHexDigit(Hdr->PathText[Index]) * 16 +
                                      HiiHexDigit(Hdr->PathText[Index + 1])));
  }
  Hdr->End = At;
  return Hdr->Path.Ok();
}

// Reads "&<Keyword>=<hex number>" at *At into Value (at most 64 bits) and
// moves *At past it. False when the text does not have that form.
bool ReadNumberField(const CHAR16 **At, const char16_t *Keyword, UINT64 *Value,
                     const CHAR16 **Digits, UINTN *DigitCount) {
  const CHAR16 *Cursor = *At;
  if (*Cursor != u'&' || !HiiStartsWith(Cursor + 1, Keyword)) {
    return false;
  }
  Cursor += 1 + StrLen(Keyword);
  if (*Cursor != u'=') {
    return false;
  }
  Cursor++;
  const CHAR16 *Start = Cursor;
  UINT64 Number = 0;
  while (HiiHexDigit(*Cursor) >= 0) {
    if (Number >> 60 != 0) {
      return false;
    }
    Number = Number * 16 + static_cast<UINT64>(HiiHexDigit(*Cursor));
    Cursor++;
  }
  if (Cursor == Start) {
    return false;
  }
  if (Value != nullptr) {
    *Value = Number;
  }
  if (Digits != nullptr) {
    *Digits = Start;
    *DigitCount = static_cast<UINTN>(Cursor - Start);
  }
  *At = Cursor;
  return true;
}

// Reads "&VALUE=<hex>" at *At, giving where its digits start and how many.
bool ReadValueDigits(const CHAR16 **At, const CHAR16 **Digits, UINTN *Count) {
  const CHAR16 *Cursor = *At;
  if (!HiiStartsWith(Cursor, u"&VALUE=")) {
    return false;
  }
  Cursor += 7;
  *Digits = Cursor;
  while (HiiHexDigit(*Cursor) >= 0) {
    Cursor++;
  }
  *Count = static_cast<UINTN>(Cursor - *Digits);
  *At = Cursor;
  return *Count != 0;
}

// Stores VALUE digits into Width bytes: the text is the number with its most
// significant byte first, the block holds it least significant byte first.
void StoreValue(UINT8 *To, UINT64 Width, const CHAR16 *Digits, UINTN Count) {
  SetMem(To, Width, 0);
  for (UINTN Index = 0; Index < Count; Index++) {
    int Digit = HiiHexDigit(Digits[Count - 1 - Index]);
    To[Index / 2] |= static_cast<UINT8>(Index % 2 == 0 ? Digit : Digit << 4);
  }
}

bool AtElementEnd(const CHAR16 *At) { return *At == 0 || *At == u'&'; }

// The most recent '&' at or before Where, or Start when there is none.
CHAR16 *LastAmpersand(const CHAR16 *Start, const CHAR16 *Where) {
  const CHAR16 *At = Where;
  while (At > Start && *At != u'&') {
    At--;
  }
  return const_cast<CHAR16 *>(At);
}

// One "&OFFSET=<hex>&WIDTH=<hex>[&VALUE=<hex>]" element.
struct BlockElement {
  UINT64 Offset = 0;
  UINT64 Width = 0;
  const CHAR16 *OffsetDigits = nullptr;
  UINTN OffsetCount = 0;
  const CHAR16 *WidthDigits = nullptr;
  UINTN WidthCount = 0;
  const CHAR16 *ValueDigits = nullptr;
  UINTN ValueCount = 0;
};

// Reads one element at *At, moving past it, and returns null; or returns
// where its fault lies: a field that does not read points back to the most
// recent '&', a field that reads but is wrong (a zero width, a value longer
// than its width) at its own '&'.
const CHAR16 *ReadElement(const CHAR16 *Text, const CHAR16 **At, bool WithValue,
                          BlockElement *Out) {
  if (!ReadNumberField(At, u"OFFSET", &Out->Offset, &Out->OffsetDigits, &Out->OffsetCount)) {
    return LastAmpersand(Text, *At);
  }
  const CHAR16 *WidthField = *At;
  if (!ReadNumberField(At, u"WIDTH", &Out->Width, &Out->WidthDigits, &Out->WidthCount)) {
    return LastAmpersand(Text, *At);
  }
  if (Out->Width == 0) {
    return WidthField;
  }
  if (WithValue) {
    const CHAR16 *ValueField = *At;
    if (!ReadValueDigits(At, &Out->ValueDigits, &Out->ValueCount)) {
      return LastAmpersand(Text, ValueField);
    }
    if ((Out->ValueCount + 1) / 2 > Out->Width) {
      return ValueField;
    }
  }
  if (!AtElementEnd(*At)) {
    return LastAmpersand(Text, *At);
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Block conversion.

// Answers a ConfigRequest (a ConfigHdr and &OFFSET=<hex>&WIDTH=<hex>
// elements) from Block: the header, then each element with &VALUE= added.
// EFI_INVALID_PARAMETER for null arguments or bad syntax (Progress at the
// most recent '&' before the fault), EFI_DEVICE_ERROR for an element that
// runs past BlockSize (Progress at its '&'). On success Progress is at the
// terminator.
EFI_STATUS EFIAPI RtBlockToConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                  CONST EFI_STRING ConfigRequest, CONST UINT8 *Block,
                                  CONST UINTN BlockSize, EFI_STRING *Config,
                                  EFI_STRING *Progress) {
  if (This == nullptr || Config == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Config = nullptr;
  *Progress = ConfigRequest;
  if (ConfigRequest == nullptr || Block == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  ConfigHdr Hdr;
  if (!ParseConfigHdr(ConfigRequest, &Hdr)) {
    return EFI_INVALID_PARAMETER;
  }
  HiiText Out;
  Out.Append(ConfigRequest, static_cast<UINTN>(Hdr.End - ConfigRequest));
  const CHAR16 *At = Hdr.End;
  static const CHAR16 kHex[] = u"0123456789abcdef";
  while (*At != 0) {
    const CHAR16 *Element = At;
    BlockElement Item;
    const CHAR16 *Bad = ReadElement(ConfigRequest, &At, false, &Item);
    if (Bad != nullptr) {
      *Progress = const_cast<CHAR16 *>(Bad);
      return EFI_INVALID_PARAMETER;
    }
    if (Item.Offset > BlockSize || Item.Width > BlockSize - Item.Offset) {
      *Progress = const_cast<CHAR16 *>(Element);
      return EFI_DEVICE_ERROR;
    }
    HiiAppendText(&Out, u"&OFFSET=");
    Out.Append(Item.OffsetDigits, Item.OffsetCount);
    HiiAppendText(&Out, u"&WIDTH=");
    Out.Append(Item.WidthDigits, Item.WidthCount);
    HiiAppendText(&Out, u"&VALUE=");
    for (UINT64 Index = Item.Width; Index > 0; Index--) {
      UINT8 Byte = Block[Item.Offset + Index - 1];
      Out.Push(kHex[Byte >> 4]);
      Out.Push(kHex[Byte & 0xF]);
    }
  }
  CHAR16 *Result = Out.Ok() ? HiiPoolText(Out.Data, Out.Count) : nullptr;
  if (Result == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Config = Result;
  *Progress = const_cast<CHAR16 *>(At);
  return EFI_SUCCESS;
}

// Writes the values of a ConfigResp into Block. The walk ends at the
// terminator or at the next ConfigHdr ("&GUID=", as of an alternative
// configuration), where Progress then points. A block that runs past
// BlockSize is not written, nor is anything after it: EFI_BUFFER_TOO_SMALL,
// Progress at its '&' and BlockSize the size the response needs. Bad syntax:
// EFI_INVALID_PARAMETER with Progress at the most recent '&'. Blocks before
// a fault stay written. On success BlockSize is the largest index written.
EFI_STATUS EFIAPI RtConfigToBlock(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                  CONST EFI_STRING ConfigResp, UINT8 *Block, UINTN *BlockSize,
                                  EFI_STRING *Progress) {
  if (This == nullptr || Progress == nullptr || BlockSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = ConfigResp;
  if (ConfigResp == nullptr || (Block == nullptr && *BlockSize != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  ConfigHdr Hdr;
  if (!ParseConfigHdr(ConfigResp, &Hdr)) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *At = Hdr.End;
  const CHAR16 *Fault = nullptr;
  UINT64 Needed = 0;
  while (*At != 0 && !HiiStartsWith(At, u"&GUID=")) {
    const CHAR16 *Element = At;
    BlockElement Item;
    const CHAR16 *Bad = ReadElement(ConfigResp, &At, true, &Item);
    if (Bad != nullptr) {
      if (Fault != nullptr) {
        break;  // the size needed so far is what can be told
      }
      *Progress = const_cast<CHAR16 *>(Bad);
      return EFI_INVALID_PARAMETER;
    }
    bool Fits = Item.Offset <= *BlockSize && Item.Width <= *BlockSize - Item.Offset;
    if (!Fits && Fault == nullptr) {
      Fault = Element;
    }
    if (Fault == nullptr) {
      StoreValue(Block + Item.Offset, Item.Width, Item.ValueDigits, Item.ValueCount);
    }
    UINT64 End = Item.Offset > UINT64_MAX - Item.Width ? UINT64_MAX : Item.Offset + Item.Width;
    Needed = FB_MAX(Needed, End);
  }
  if (Fault != nullptr) {
    *BlockSize = Needed;
    *Progress = const_cast<CHAR16 *>(Fault);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Needed != 0) {
    *BlockSize = Needed - 1;
  }
  *Progress = const_cast<CHAR16 *>(At);
  return EFI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Routing.

// The handle carrying exactly this device path: EFI_NOT_FOUND when none
// does, or the failure of the handle search.
EFI_STATUS HandleForPath(const HiiArray<UINT8> &Path, EFI_HANDLE *Found) {
  *Found = nullptr;
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (Path.Count == 0) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gDevicePathGuid, nullptr, &Count,
                                              &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count && *Found == nullptr; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *HandlePath = HiiHandleDevicePath(Handles[Index]);
    if (HandlePath != nullptr && HiiDevicePathSize(HandlePath, Path.Count) == Path.Count &&
        CompareMem(HandlePath, Path.Data, Path.Count) == 0) {
      *Found = Handles[Index];
    }
  }
  FreePool(Handles);
  return *Found != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The starts of the ConfigHdrs of a multi-part configuration string: its
// beginning and every "GUID=" right after an '&'.
bool SplitConfigs(const CHAR16 *Text, HiiArray<const CHAR16 *> *Starts) {
  Starts->Push(Text);
  for (const CHAR16 *At = Text; *At != 0; At++) {
    if (*At == u'&' && HiiStartsWith(At + 1, u"GUID=")) {
      Starts->Push(At + 1);
    }
  }
  return Starts->Ok();
}

// A terminated copy of [Start, End) in Part.
bool CopyPart(const CHAR16 *Start, const CHAR16 *End, HiiArray<CHAR16> *Part) {
  Part->Count = 0;
  Part->Append(Start, static_cast<UINTN>(End - Start));
  return Part->Push(0);
}

enum class RouteKind { Extract, Route };

// Sends every part of Text to the configuration access of the driver whose
// handle carries the part's PATH=, collecting the answers of ExtractConfig.
// Progress is mapped back from the driver's copy into Text.
EFI_STATUS RouteParts(RouteKind Kind, const CHAR16 *Text, EFI_STRING *Progress,
                      HiiArray<CHAR16> *Results) {
  HiiLocal<const CHAR16 *> Starts;
  if (!SplitConfigs(Text, &Starts)) {
    return EFI_OUT_OF_RESOURCES;
  }
  const CHAR16 *TextEnd = Text + StrLen(Text);
  for (UINTN Index = 0; Index < Starts.Count; Index++) {
    const CHAR16 *Start = Starts[Index];
    const CHAR16 *End = Index + 1 < Starts.Count ? Starts[Index + 1] - 1 : TextEnd;
    HiiText Part;
    *Progress = const_cast<CHAR16 *>(Start);
    if (!CopyPart(Start, End, &Part)) {
      return EFI_OUT_OF_RESOURCES;
    }
    ConfigHdr Hdr;
    if (!ParseConfigHdr(Part.Data, &Hdr)) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_HANDLE Driver = nullptr;
    EFI_STATUS Status = HandleForPath(Hdr.Path, &Driver);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    VOID *Interface = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Driver, &gConfigAccessGuid, &Interface))) {
      return EFI_NOT_FOUND;
    }
    auto *Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Interface);
    EFI_STRING DriverProgress = nullptr;
    EFI_STRING Answer = nullptr;
    Status =
        Kind == RouteKind::Extract
            ? Access->ExtractConfig(Access, Part.Data, &DriverProgress, &Answer)
            : Access->RouteConfig(Access, Part.Data, &DriverProgress);
    if (EFI_ERROR(Status)) {
      if (DriverProgress >= Part.Data && DriverProgress < Part.Data + Part.Count) {
        *Progress = const_cast<CHAR16 *>(Start + (DriverProgress - Part.Data));
      }
      FreePool(Answer);
      return Status;
    }
    if (Answer != nullptr) {
      if (Results->Count != 0) {
        Results->Push(u'&');
      }
      HiiAppendText(Results, Answer);
      FreePool(Answer);
      if (!Results->Ok()) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
  }
  *Progress = const_cast<CHAR16 *>(TextEnd);
  return EFI_SUCCESS;
}

// Routes each ConfigRequest of Request to its driver's ExtractConfig and
// returns the answers joined by '&'. EFI_NOT_FOUND (Progress at the part's
// GUID) when no handle carries the part's path or it has no configuration
// access; a driver's failure is returned with its Progress. Results is null
// on every failure.
EFI_STATUS EFIAPI RtExtractConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                  CONST EFI_STRING Request, EFI_STRING *Progress,
                                  EFI_STRING *Results) {
  if (This == nullptr || Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Results = nullptr;
  *Progress = Request;
  if (Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiText Answers;
  EFI_STATUS Status = RouteParts(RouteKind::Extract, Request, Progress, &Answers);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Results = HiiPoolText(Answers.Data, Answers.Count);
  if (*Results == nullptr) {
    *Progress = Request;
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// The current configuration of every driver that registered package lists
// and offers configuration access (its ExtractConfig with no request),
// joined by '&'. Drivers that fail are left out.
EFI_STATUS EFIAPI RtExportConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                 EFI_STRING *Results) {
  if (This == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiText Answers;
  HiiLocal<EFI_HANDLE> Drivers;
  if (!HiiDriverHandles(&Drivers)) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Drivers.Count; Index++) {
    EFI_HANDLE Driver = Drivers[Index];
    VOID *Interface = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Driver, &gConfigAccessGuid, &Interface))) {
      continue;
    }
    auto *Access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(Interface);
    EFI_STRING DriverProgress = nullptr;
    EFI_STRING Answer = nullptr;
    if (!EFI_ERROR(Access->ExtractConfig(Access, nullptr, &DriverProgress, &Answer)) &&
        Answer != nullptr) {
      if (Answers.Count != 0) {
        Answers.Push(u'&');
      }
      HiiAppendText(&Answers, Answer);
    }
    FreePool(Answer);
  }
  *Results = Answers.Ok() ? HiiPoolText(Answers.Data, Answers.Count) : nullptr;
  return *Results != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Routes each ConfigResp of Configuration to its driver's RouteConfig; the
// statuses and Progress as for ExtractConfig.
EFI_STATUS EFIAPI RtRouteConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                CONST EFI_STRING Configuration, EFI_STRING *Progress) {
  if (This == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  if (Configuration == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  HiiText Unused;
  return RouteParts(RouteKind::Route, Configuration, Progress, &Unused);
}

// ---------------------------------------------------------------------------
// Alternative configurations.

bool SameHexText(const CHAR16 *Text, UINTN Length, const HiiArray<CHAR16> &Hex) {
  if (Length != Hex.Count) {
    return false;
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    if (HiiHexDigit(Text[Index]) != HiiHexDigit(Hex[Index]) || HiiHexDigit(Text[Index]) < 0) {
      return false;
    }
  }
  return true;
}

const CHAR16 kHexDigits[] = u"0123456789abcdef";

bool HexOfBytes(const UINT8 *Bytes, UINTN Count, HiiArray<CHAR16> *Text) {
  for (UINTN Index = 0; Index < Count; Index++) {
    Text->Push(kHexDigits[Bytes[Index] >> 4]);
    Text->Push(kHexDigits[Bytes[Index] & 0xF]);
  }
  return Text->Ok();
}

bool HexOfName(const CHAR16 *Name, HiiArray<CHAR16> *Text) {
  for (; *Name != 0; Name++) {
    for (int Shift = 12; Shift >= 0; Shift -= 4) {
      Text->Push(kHexDigits[(*Name >> Shift) & 0xF]);
    }
  }
  return Text->Ok();
}

// From a ConfigAltResp, the configuration whose ConfigHdr matches Guid,
// Name and DevicePath (each optional: null matches any) and whose ALTCFG
// id is *AltCfgId (null: the part without ALTCFG), as a ConfigHdr followed
// by its body. EFI_NOT_FOUND when no part matches.
EFI_STATUS EFIAPI RtGetAltConfig(CONST EFI_HII_CONFIG_ROUTING_PROTOCOL *This,
                                 CONST EFI_STRING ConfigResp, CONST EFI_GUID *Guid,
                                 CONST EFI_STRING Name, CONST EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                 CONST UINT16 *AltCfgId, EFI_STRING *AltCfgResp) {
  if (This == nullptr || ConfigResp == nullptr || AltCfgResp == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *AltCfgResp = nullptr;
  HiiText GuidHex;
  HiiText NameHex;
  HiiText PathHex;
  HiiLocal<const CHAR16 *> Starts;
  if ((Guid != nullptr && !HexOfBytes(reinterpret_cast<const UINT8 *>(Guid), sizeof(EFI_GUID),
                                      &GuidHex)) ||
      (Name != nullptr && !HexOfName(Name, &NameHex)) || !SplitConfigs(ConfigResp, &Starts)) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (DevicePath != nullptr) {
    UINTN Size = HiiDevicePathSize(DevicePath, 0xFFFFFF);
    if (Size == 0) {
      return EFI_INVALID_PARAMETER;
    }
    if (!HexOfBytes(reinterpret_cast<const UINT8 *>(DevicePath), Size, &PathHex)) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  const CHAR16 *TextEnd = ConfigResp + StrLen(ConfigResp);
  for (UINTN Index = 0; Index < Starts.Count; Index++) {
    const CHAR16 *End = Index + 1 < Starts.Count ? Starts[Index + 1] - 1 : TextEnd;
    HiiText Part;
    if (!CopyPart(Starts[Index], End, &Part)) {
      return EFI_OUT_OF_RESOURCES;
    }
    ConfigHdr Hdr;
    if (!ParseConfigHdr(Part.Data, &Hdr)) {
      return EFI_INVALID_PARAMETER;
    }
    if ((Guid != nullptr && !SameHexText(Hdr.GuidText, 32, GuidHex)) ||
        (Name != nullptr && !SameHexText(Hdr.NameText, Hdr.NameLength, NameHex)) ||
        (DevicePath != nullptr && !SameHexText(Hdr.PathText, Hdr.PathLength, PathHex))) {
      continue;
    }
    const CHAR16 *Body = Hdr.End;
    UINT64 Id = 0;
    bool HasAlt = ReadNumberField(&Body, u"ALTCFG", &Id, nullptr, nullptr);
    if (HasAlt != (AltCfgId != nullptr) || (HasAlt && Id != *AltCfgId)) {
      continue;
    }
    HiiText Answer;
    Answer.Append(Part.Data, static_cast<UINTN>(Hdr.End - Part.Data));
    HiiAppendText(&Answer, Body);
    *AltCfgResp = Answer.Ok() ? HiiPoolText(Answer.Data, Answer.Count) : nullptr;
    return *AltCfgResp != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_HII_CONFIG_ROUTING_PROTOCOL gHostHiiConfigRouting = {
    RtExtractConfig, RtExportConfig,  RtRouteConfig,
    RtBlockToConfig, RtConfigToBlock, RtGetAltConfig,
};
