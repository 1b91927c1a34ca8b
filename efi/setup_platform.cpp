// The sample platform in firmware: one driver per form set with a handle of
// its own (vendor device path, configuration access), its package list in
// the HII database and its menu provider. Every storage lives in UEFI
// variables: a buffer storage in the variable its ConfigHdr names, a
// name/value item in a variable of the item's name, both under the
// storage's GUID. Question callbacks are the sample platform's own
// (samples/callbacks.cpp).
#include "efi/setup.h"

#include "efi/sample_data.h"
#include "host/hii_internal.h"
#include "platform/fb.h"
#include "samples/callbacks.h"

namespace {

// The boot services take protocol GUIDs by address, so each initializer macro needs an object
// here.
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_GUID gConfigAccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
EFI_GUID gRoutingGuid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;

// A device path is walked by adding each node's length to its address, so the end node must follow
// the vendor node without padding: 20 bytes and 4 bytes, the 24 asserted below.
typedef struct FB_PACKED {
  VENDOR_DEVICE_PATH Vendor;
  EFI_DEVICE_PATH_PROTOCOL End;
} SAMPLE_DEVICE_PATH;
static_assert(sizeof(SAMPLE_DEVICE_PATH) == 24, "SAMPLE_DEVICE_PATH");

// One sample driver. Access comes first: the interface pointer is the record.
typedef struct {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access;
  UINTN Index;
  EFI_HANDLE Handle;
  EFI_HII_HANDLE HiiHandle;
  SAMPLE_DEVICE_PATH Path;
  // The protocol GUID under which Provider is installed; removal passes it again together with
  // ProviderHandle.
  EFI_GUID MenuGuid;
  EFI_HANDLE ProviderHandle;
  FB_MENU_PROVIDER_PROTOCOL Provider;
} SAMPLE_DRIVER;
static_assert(offsetof(SAMPLE_DRIVER, Access) == 0, "SAMPLE_DRIVER.Access");

constexpr UINTN kMaxDrivers = 8;
// The firmware is given pointers into these records (device path, configuration access, provider),
// so a record must stay at its address while its driver is installed.
SAMPLE_DRIVER gDrivers[kMaxDrivers];
// Counts the driver being started as well as the finished ones, so that removal also reaches one
// that failed halfway.
UINTN gDriverCount = 0;

// ---------------------------------------------------------------------------
// Configuration headers.

// The storage a ConfigHdr names: its GUID, and its NAME decoded (four hex
// digits a character; empty for name/value storages). Body is where the
// header ends.
struct Header {
  EFI_GUID Guid;
  // At most 63 characters and the terminator; ReadHeader refuses a longer name.
  CHAR16 Name[64];
  const CHAR16 *Body;
};

// Parses GUID, NAME and PATH in exactly that order. On FALSE, Out may be partly filled and must
// not be used. Body can point at the terminator, at an '&' or at stray text; the callers decide
// which of these they accept.
bool ReadHeader(const CHAR16 *Text, Header *Out) {
  if (!HiiStartsWith(Text, u"GUID=")) {
    return false;
  }
  const CHAR16 *At = Text + 5;
  UINT8 *Bytes = reinterpret_cast<UINT8 *>(&Out->Guid);
  // The digits give the GUID's bytes in memory order, so a first field of 0x2B3C4D5E reads
  // "5E4D3C2B" on a little-endian machine. The second digit is looked at only when the first is
  // valid, which keeps the scan from passing the terminator.
  for (UINTN Index = 0; Index < sizeof(EFI_GUID); Index++, At += 2) {
    int High = HiiHexDigit(At[0]);
    int Low = High < 0 ? -1 : HiiHexDigit(At[1]);
    if (Low < 0) {
      return false;
    }
    Bytes[Index] = static_cast<UINT8>(High * 16 + Low);
  }
  if (!HiiStartsWith(At, u"&NAME=")) {
    return false;
  }
  At += 6;
  UINTN Length = 0;
  // Each turn takes one whole character: "0053" gives 0x53, 'S'. A group cut short is an error,
  // while no digits at all leave the name empty.
  while (HiiHexDigit(*At) >= 0) {
    UINT32 Char = 0;
    for (int Digit = 0; Digit < 4; Digit++, At++) {
      int Value = HiiHexDigit(*At);
      if (Value < 0) {
        return false;
      }
      Char = Char * 16 + static_cast<UINT32>(Value);
    }
    if (Length + 1 >= FB_ARRAY_SIZE(Out->Name)) {
      return false;
    }
    Out->Name[Length++] = static_cast<CHAR16>(Char);
  }
  Out->Name[Length] = 0;
  if (!HiiStartsWith(At, u"&PATH=")) {
    return false;
  }
  At += 6;
  // The path is skipped without being compared: storages are told apart by GUID and name alone.
  while (HiiHexDigit(*At) >= 0) {
    At++;
  }
  Out->Body = At;
  return true;
}

// Name need not be terminated, so callers can pass a slice of a request with its Length. Comparing
// the lengths first keeps "Ab" from matching a variable named "Abc".
const SAMPLE_VARIABLE *FindVariable(const EFI_GUID &Guid, const CHAR16 *Name, UINTN Length) {
  for (UINTN Index = 0; Index < gSampleVariableCount; Index++) {
    const SAMPLE_VARIABLE &One = gSampleVariables[Index];
    if (CompareGuid(&One.Guid, &Guid) && StrLen(One.Name) == Length &&
        StrnCmp(One.Name, Name, Length) == 0) {
      return &One;
    }
  }
  return nullptr;
}

// True as soon as one sample variable has this GUID, whatever its name; the items themselves are
// looked up later, one by one.
bool KeepsNameValues(const EFI_GUID &Guid) {
  for (UINTN Index = 0; Index < gSampleVariableCount; Index++) {
    if (CompareGuid(&gSampleVariables[Index].Guid, &Guid)) {
      return true;
    }
  }
  return false;
}

// A variable's current bytes (its starting contents when it is missing) in
// a pool block of the sample's size.
UINT8 *ReadVariable(const SAMPLE_VARIABLE &Variable) {
  // Starting from the default contents means that a stored variable shorter than the sample's size
  // keeps the defaults in its tail. The caller frees the block.
  UINT8 *Bytes = static_cast<UINT8 *>(AllocateCopyPool(Variable.Size, Variable.Data));
  if (Bytes == nullptr) {
    return nullptr;
  }
  UINTN Size = Variable.Size;
  EFI_GUID Guid = Variable.Guid;
  if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(Variable.Name), &Guid, nullptr, &Size,
                                 Bytes))) {
    // A failed read, including one of a variable larger than the block, must not leave partial
    // data behind, so the defaults are put back.
    CopyMem(Bytes, Variable.Data, Variable.Size);
  }
  return Bytes;
}

// Replaces the whole variable: Bytes must hold at least Variable.Size bytes, even when only one
// field changed.
EFI_STATUS WriteVariable(const SAMPLE_VARIABLE &Variable, const UINT8 *Bytes) {
  EFI_GUID Guid = Variable.Guid;
  return gRT->SetVariable(const_cast<CHAR16 *>(Variable.Name), &Guid, Variable.Attributes,
                          Variable.Size, const_cast<UINT8 *>(Bytes));
}

EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() {
  VOID *Interface = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&gRoutingGuid, nullptr, &Interface))
             ? nullptr
             : static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(Interface);
}

const CHAR16 kDigits[] = u"0123456789ABCDEF";

// Writes exactly Digits digits, most significant first, keeping leading zeros and dropping higher
// bits: 0x1F with 4 digits gives "001F". Digits must not exceed 16, the width of Value.
bool PutHex(HiiArray<CHAR16> *Out, UINT64 Value, UINTN Digits) {
  for (UINTN Index = Digits; Index > 0; Index--) {
    Out->Push(kDigits[(Value >> ((Index - 1) * 4)) & 0xF]);
  }
  return Out->Ok();
}

// Reads the ConfigHdr of one part: the buffer storage's variable it names
// (with the routing service that converts its blocks), or null for a
// name/value storage. EFI_NOT_FOUND when the driver keeps neither.
EFI_STATUS ReadPart(const CHAR16 *Part, Header *Hdr, const SAMPLE_VARIABLE **Variable,
                    EFI_HII_CONFIG_ROUTING_PROTOCOL **Router) {
  if (!ReadHeader(Part, Hdr)) {
    return EFI_INVALID_PARAMETER;
  }
  *Variable = Hdr->Name[0] != 0 ? FindVariable(Hdr->Guid, Hdr->Name, StrLen(Hdr->Name)) : nullptr;
  if (*Variable == nullptr) {
    return KeepsNameValues(Hdr->Guid) ? EFI_SUCCESS : EFI_NOT_FOUND;
  }
  *Router = Routing();
  return *Router != nullptr ? EFI_SUCCESS : EFI_NOT_READY;
}

// Answers one ConfigRequest (Part, terminated) into Out.
EFI_STATUS ExtractOne(const CHAR16 *Part, HiiArray<CHAR16> *Out) {
  Header Hdr;
  const SAMPLE_VARIABLE *Variable = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Router = nullptr;
  EFI_STATUS Status = ReadPart(Part, &Hdr, &Variable, &Router);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Variable != nullptr) {
    HiiText Request;
    HiiAppendText(&Request, Part);
    // A header with nothing after it gets one block spanning the variable; for a size of 32 the
    // request ends in "&OFFSET=0&WIDTH=00000020".
    if (*Hdr.Body == 0) {
      // The whole storage.
      HiiAppendText(&Request, u"&OFFSET=0&WIDTH=");
      PutHex(&Request, Variable->Size, 8);
    }
    UINT8 *Bytes = ReadVariable(*Variable);
    if (!Request.Push(0) || Bytes == nullptr) {
      FreePool(Bytes);
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    Status = Router->BlockToConfig(Router, Request.Data, Bytes, Variable->Size, &Config,
                                   &Progress);
    FreePool(Bytes);
    if (!EFI_ERROR(Status)) {
      HiiAppendText(Out, Config);
      Status = Out->Ok() ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
    }
    FreePool(Config);
    return Status;
  }
  // A name/value answer repeats the request's header, then adds "&name=value" for each item asked
  // for. A header without items is answered by the header alone.
  Out->Append(Part, static_cast<UINTN>(Hdr.Body - Part));
  const CHAR16 *At = Hdr.Body;
  while (*At == u'&') {
    const CHAR16 *Name = ++At;
    while (*At != 0 && *At != u'&') {
      At++;
    }
    // Name runs up to the next '&' or the end, so it is passed with its length rather than as a
    // terminated string.
    const SAMPLE_VARIABLE *Item = FindVariable(Hdr.Guid, Name, static_cast<UINTN>(At - Name));
    // The value is assembled in a UINT64, so an item wider than 8 bytes cannot be answered.
    if (Item == nullptr || Item->Size > 8) {
      return EFI_NOT_FOUND;
    }
    UINT8 *Bytes = ReadVariable(*Item);
    if (Bytes == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINT64 Value = 0;
    // The bytes are stored lowest first, so they are taken from the end: 34 12 becomes 0x1234 and
    // is written as "1234", two digits for each byte.
    for (UINTN Index = Item->Size; Index > 0; Index--) {
      Value = Value << 8 | Bytes[Index - 1];
    }
    FreePool(Bytes);
    Out->Push(u'&');
    Out->Append(Name, static_cast<UINTN>(At - Name));
    Out->Push(u'=');
    PutHex(Out, Value, Item->Size * 2);
  }
  // The loop ends at the first character that is not '&'. Anything but the terminator there is
  // text stuck to the header, since an item's name runs on to the next '&'.
  return *At == 0 ? (Out->Ok() ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES) : EFI_INVALID_PARAMETER;
}

// Stores one ConfigResp (Part, terminated).
EFI_STATUS RouteOne(const CHAR16 *Part) {
  Header Hdr;
  const SAMPLE_VARIABLE *Variable = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Router = nullptr;
  EFI_STATUS Status = ReadPart(Part, &Hdr, &Variable, &Router);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Variable != nullptr) {
    // The current contents are the base: ConfigToBlock changes just the blocks the response names,
    // and the rest must survive the write of the whole variable.
    UINT8 *Bytes = ReadVariable(*Variable);
    if (Bytes == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    UINTN Size = Variable->Size;
    EFI_STRING Progress = nullptr;
    Status = Router->ConfigToBlock(Router, const_cast<CHAR16 *>(Part), Bytes, &Size,
                                              &Progress);
    if (!EFI_ERROR(Status)) {
      // Written only after the conversion succeeded, so a malformed response leaves a buffer
      // storage as it was.
      Status = WriteVariable(*Variable, Bytes);
    }
    FreePool(Bytes);
    return Status;
  }
  const CHAR16 *At = Hdr.Body;
  // Each item is written as soon as it is parsed, so items before a failing one stay stored.
  while (*At == u'&') {
    const CHAR16 *Name = ++At;
    while (*At != 0 && *At != u'=' && *At != u'&') {
      At++;
    }
    const SAMPLE_VARIABLE *Item = FindVariable(Hdr.Guid, Name, static_cast<UINTN>(At - Name));
    // The size limit also protects Bytes below, which holds 8 bytes. An unknown name is reported
    // as not found, a known one without '=' as an invalid parameter.
    if (Item == nullptr || Item->Size > 8 || *At != u'=') {
      return Item == nullptr ? EFI_NOT_FOUND : EFI_INVALID_PARAMETER;
    }
    At++;
    // One number, most significant digit first, no wider than the item.
    UINT64 Value = 0;
    UINTN Significant = 0;
    // Leading zeros are not counted. For a one-byte item "001F" has two significant digits and is
    // accepted, while "1FF" has three and is refused.
    for (; HiiHexDigit(*At) >= 0; At++) {
      Value = Value << 4 | static_cast<UINT64>(HiiHexDigit(*At));
      if (Value != 0 && ++Significant > Item->Size * 2) {
        return EFI_INVALID_PARAMETER;
      }
    }
    UINT8 Bytes[8];
    // Splits the number lowest byte first, the reverse of the assembly in ExtractOne: 0x1234 in a
    // two-byte item is stored as 34 12.
    for (UINTN Index = 0; Index < Item->Size; Index++) {
      Bytes[Index] = static_cast<UINT8>(Value >> (8 * Index));
    }
    Status = WriteVariable(*Item, Bytes);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return *At == 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// Runs Handle over each ConfigHdr-led part of Text.
template <typename F>
EFI_STATUS ForEachPart(const CHAR16 *Text, F Handle) {
  const CHAR16 *Start = Text;
  while (true) {
    const CHAR16 *End = Start;
    // An '&' splits the text only when "GUID=" follows it; the others separate elements within one
    // part.
    while (*End != 0 && !(*End == u'&' && HiiStartsWith(End + 1, u"GUID="))) {
      End++;
    }
    CHAR16 *Part = HiiPoolText(Start, static_cast<UINTN>(End - Start));
    if (Part == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    EFI_STATUS Status = Handle(Part);
    FreePool(Part);
    if (EFI_ERROR(Status) || *End == 0) {
      return Status;
    }
    // Skips the separating '&', so the next part begins with "GUID=" as ReadHeader demands.
    Start = End + 1;
  }
}

// Progress stays at the start of Request on every failure past the argument check and moves to its
// terminator only on success. Results is null until the complete answer exists; the caller then
// owns that pool string.
EFI_STATUS EFIAPI SampleExtract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                CONST EFI_STRING Request, EFI_STRING *Progress,
                                EFI_STRING *Results) {
  if (This == nullptr || Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Results = nullptr;
  *Progress = Request;
  if (Request == nullptr) {
    return EFI_NOT_FOUND;  // these drivers answer named requests only
  }
  HiiText Answer;
  EFI_STATUS Status = ForEachPart(Request, [&](const CHAR16 *Part) {
    // The parts of the answer are joined by '&', just as in the request, so nothing goes before
    // the first one.
    if (Answer.Count != 0) {
      Answer.Push(u'&');
    }
    return ExtractOne(Part, &Answer);
  });
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Results = HiiPoolText(Answer.Data, Answer.Count);
  if (*Results == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Progress = Request + StrLen(Request);
  return EFI_SUCCESS;
}

// Storages are written part by part, so parts before a failing one stay stored even though
// Progress then points at the start of Configuration.
EFI_STATUS EFIAPI SampleRoute(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                              CONST EFI_STRING Configuration, EFI_STRING *Progress) {
  if (This == nullptr || Configuration == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  EFI_STATUS Status = ForEachPart(Configuration, RouteOne);
  if (!EFI_ERROR(Status)) {
    *Progress = Configuration + StrLen(Configuration);
  }
  return Status;
}

EFI_STATUS EFIAPI SampleCallback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                 EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                                 UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                 EFI_BROWSER_ACTION_REQUEST *Request) {
  if (This == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Valid because Access is the record's first member, as asserted at its definition; Index and
  // HiiHandle tell the shared callback which form set is asking.
  const auto *Driver = reinterpret_cast<const SAMPLE_DRIVER *>(This);
  return corvane::samples::SampleQuestionCallback(Driver->Index, Driver->HiiHandle, Action,
                                                  QuestionId, Type, Value, Request);
}

// Writes the starting contents of every sample variable that is missing.
EFI_STATUS EnsureVariables() {
  for (UINTN Index = 0; Index < gSampleVariableCount; Index++) {
    const SAMPLE_VARIABLE &One = gSampleVariables[Index];
    EFI_GUID Guid = One.Guid;
    // A zero size makes this a test for existence: a variable that has data answers "buffer too
    // small", and its contents are left alone. Only "not found" leads to a write.
    UINTN Size = 0;
    EFI_STATUS Status =
        gRT->GetVariable(const_cast<CHAR16 *>(One.Name), &Guid, nullptr, &Size, nullptr);
    if (Status == EFI_NOT_FOUND) {
      Status = WriteVariable(One, One.Data);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  return EFI_SUCCESS;
}

// The sample drivers' device-path nodes.
EFI_GUID VendorGuid(UINTN Index) {
  return {0x2B3C4D5E, 0x6F70, 0x4182,
          {0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xEF, static_cast<UINT8>(Index + 1)}};
}

// Goes from handle to package list to menu provider, as each step needs the result of the one
// before. On failure it undoes nothing itself: InstallSetupPlatform calls RemoveSetupPlatform,
// which reads the non-null handles to see what was done.
EFI_STATUS StartDriver(UINTN Index, EFI_HII_DATABASE_PROTOCOL *Db) {
  SAMPLE_DRIVER *Driver = &gDrivers[Index];
  // The null handles left by this also ask the install calls below to create new handles.
  ZeroMem(Driver, sizeof(*Driver));
  Driver->Access = {SampleExtract, SampleRoute, SampleCallback};
  Driver->Index = Index;
  // The node length is split into low and high byte; 20 fits in the low one.
  Driver->Path.Vendor.Header = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP,
                                {sizeof(VENDOR_DEVICE_PATH), 0}};
  Driver->Path.Vendor.Guid = VendorGuid(Index);
  Driver->Path.End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
  Driver->MenuGuid = gSampleFormSets[Index].MenuGuid;
  // Raised before the first install, so that removal covers this record whichever step fails.
  gDriverCount = Index + 1;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(
      &Driver->Handle, &gDevicePathGuid, &Driver->Path, &gConfigAccessGuid, &Driver->Access,
      nullptr);
  if (EFI_ERROR(Status)) {
    Driver->Handle = nullptr;
    return Status;
  }
  // The driver's handle goes with the package list, which ties the forms to the device path and
  // configuration access just installed on it.
  Status = Db->NewPackageList(
      Db, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(gSampleFormSets[Index].PackageList),
      Driver->Handle, &Driver->HiiHandle);
  if (EFI_ERROR(Status)) {
    Driver->HiiHandle = nullptr;
    return Status;
  }
  Driver->Provider.HiiHandle = Driver->HiiHandle;
  Driver->Provider.Word6 = gSampleFormSets[Index].ProviderWord6;
  // The provider gets a handle of its own, apart from Driver->Handle, under the GUID of its form
  // set.
  Status = gBS->InstallProtocolInterface(&Driver->ProviderHandle, &Driver->MenuGuid,
                                         EFI_NATIVE_INTERFACE, &Driver->Provider);
  if (EFI_ERROR(Status)) {
    Driver->ProviderHandle = nullptr;
  }
  return Status;
}

}  // namespace

EFI_STATUS InstallSetupPlatform(EFI_HII_DATABASE_PROTOCOL *Db) {
  // The records are still in use while the count is not zero; starting again would clear them
  // under the firmware.
  if (gDriverCount != 0) {
    return EFI_ALREADY_STARTED;
  }
  if (gSampleFormSetCount > kMaxDrivers) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The variables come first, so the storages exist before any form set becomes visible. An error
  // here skips the loop.
  EFI_STATUS Status = EnsureVariables();
  for (UINTN Index = 0; Index < gSampleFormSetCount && !EFI_ERROR(Status); Index++) {
    Status = StartDriver(Index, Db);
  }
  if (EFI_ERROR(Status)) {
    // Takes down every driver begun so far, and does nothing when none was. Variables already
    // written stay.
    RemoveSetupPlatform(Db);
  }
  return Status;
}

VOID RemoveSetupPlatform(EFI_HII_DATABASE_PROTOCOL *Db) {
  // Last driver first, and within a driver the reverse of StartDriver: the provider goes before
  // the package list whose handle it carries, and the driver's own handle goes last.
  for (UINTN Index = gDriverCount; Index > 0; Index--) {
    SAMPLE_DRIVER *Driver = &gDrivers[Index - 1];
    if (Driver->ProviderHandle != nullptr) {
      gBS->UninstallProtocolInterface(Driver->ProviderHandle, &Driver->MenuGuid,
                                      &Driver->Provider);
    }
    if (Driver->HiiHandle != nullptr) {
      Db->RemovePackageList(Db, Driver->HiiHandle);
    }
    if (Driver->Handle != nullptr) {
      gBS->UninstallMultipleProtocolInterfaces(Driver->Handle, &gDevicePathGuid, &Driver->Path,
                                               &gConfigAccessGuid, &Driver->Access, nullptr);
    }
    ZeroMem(Driver, sizeof(*Driver));
  }
  // Lets InstallSetupPlatform run again.
  gDriverCount = 0;
}
