// Binding a question to the configuration interface of the device named by
// an EFI_IFR_VARSTORE_DEVICE_OP in its scope.
#include "formset/parse_state.h"
#include "platform/hii.h"
#include "platform/protocols.h"
#include "strings/strings.h"

// Converts the text an opcode refers to into a device path and looks through the handles that
// carry a device path for the first one starting with the same hardware vendor GUID. That handle's
// configuration access interface is then stored in the statement. Each interface bound is also
// counted in the form set's pool header, where MayHaveDeviceQuestions reads it to decide whether
// walks over the statements can be skipped. The conversion service is shared by all calls through
// one cached pointer.
static EFI_GUID mDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
static EFI_GUID mFromTextGuid = EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID;
static EFI_GUID mConfigAccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;

// Located on first use and kept for the driver's lifetime.
static EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL *mFromText;

VOID ForgetDevicePathService(VOID) { mFromText = nullptr; }

EFI_STATUS TextToDevicePath(const CHAR16 *Text, EFI_DEVICE_PATH_PROTOCOL **DevicePath) {
  if (DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *DevicePath = nullptr;
  if (mFromText == nullptr) {
    if (EFI_ERROR(gBS->LocateProtocol(&mFromTextGuid, nullptr, (VOID **)&mFromText)) || mFromText == nullptr) {
      // Keeps the pointer null after a failed lookup, so the next call tries again instead of
      // using a leftover value.
      mFromText = nullptr;
      return EFI_NOT_READY;
    }
  }
  *DevicePath = mFromText->ConvertTextToDevicePath(Text);
  return EFI_SUCCESS;
}

// The first node of a path is a hardware vendor node: its GUID, or null.
static const UINT8 *HardwareVendorGuid(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr || Path->Type != HARDWARE_DEVICE_PATH || Path->SubType != HW_VENDOR_DP) {
    return nullptr;
  }
  UINT16 Length = ReadUnaligned16(Path->Length);
  // The node must be long enough for its header and the GUID behind it, 4 + 16 = 20 bytes, before
  // a pointer to the GUID is handed out.
  if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID)) {
    return nullptr;
  }
  return (const UINT8 *)Path + sizeof(EFI_DEVICE_PATH_PROTOCOL);
}

EFI_STATUS BindDeviceConfigAccess(const UINT8 *OpCode, FB_FORM_SET *FormSet, FB_STATEMENT *Statement) {
  // Cleared first, so every early return leaves the statement unbound.
  Statement->DeviceConfigAccess = nullptr;
  CHAR16 *Text = GetBrowserString(OpUint16(OpCode, 2), FormSet->HiiHandle);
  if (Text == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EFI_STATUS Status = TextToDevicePath(Text, &Path);
  FreePool(Text);
  if (EFI_ERROR(Status) || Path == nullptr) {
    return Status;
  }
  // Vendor points into Path, which therefore has to live until the search over the handles is
  // done.
  const UINT8 *Vendor = HardwareVendorGuid(Path);
  if (Vendor == nullptr) {
    FreePool(Path);
    return EFI_DEVICE_ERROR;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  Status = gBS->LocateHandleBuffer(ByProtocol, &mDevicePathGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    FreePool(Path);
    return Status;
  }
  EFI_HANDLE Found = nullptr;
  for (UINTN Index = 0; Index < Count && Found == nullptr; Index++) {
    EFI_DEVICE_PATH_PROTOCOL *HandlePath = nullptr;
    // A handle that no longer yields its path is passed over rather than ending the search.
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &mDevicePathGuid, (VOID **)&HandlePath))) {
      continue;
    }
    const UINT8 *HandleVendor = HardwareVendorGuid(HandlePath);
    if (HandleVendor != nullptr && CompareMem(HandleVendor, Vendor, sizeof(EFI_GUID)) == 0) {
      Found = Handles[Index];
    }
  }
  // Only the handle array and the converted path are ours to free; each HandlePath belongs to its
  // handle.
  FreePool(Handles);
  FreePool(Path);
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }
  VOID *Interface = nullptr;
  Status = gBS->HandleProtocol(Found, &mConfigAccessGuid, &Interface);
  if (!EFI_ERROR(Status)) {
    Statement->DeviceConfigAccess = (struct EFI_HII_CONFIG_ACCESS_PROTOCOL *)Interface;
    FB_STATEMENT_POOL_HEADER *Header = StatementPoolHeader(FormSet);
    // Without a pool header there is nothing to count in, and MayHaveDeviceQuestions then answers
    // TRUE anyway. A null interface binds nothing and is not counted.
    if (Header != nullptr && Interface != nullptr) {
      Header->DeviceQuestions++;
    }
  }
  return Status;
}
