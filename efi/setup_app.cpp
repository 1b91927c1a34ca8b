// CorvaneSetup.efi: the setup front page as a UEFI application. It starts
// the HII driver, the display engine and the browser from the files beside
// it when they are not running, installs the sample platform, shows every
// form set of the HII database with SendForm, prints one result line, and
// takes back everything it and the drivers it started installed.
#include "efi/efi.h"
#include "efi/setup.h"
#include "platform/fb.h"

namespace {

// Runs one setup session from start to cleanup. Drivers whose marker interface is missing are read
// from this image's own directory, loaded from memory and started; then the sample platform is
// installed and the form sets are passed to the browser in a single SendForm call. The first
// failure skips the remaining starts and the session, but the result line and the unloading of
// drivers still follow. The driver table carries the started image handles from the start loop to
// StopDrivers.
EFI_GUID gLoadedImageGuid = EFI_LOADED_IMAGE_PROTOCOL_GUID;
EFI_GUID gFileSystemGuid = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID;
EFI_GUID gDevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
EFI_GUID gHiiDriverGuid = CORVANE_HII_DRIVER_GUID;
EFI_GUID gDisplayEngineGuid = FB_DISPLAY_ENGINE_1_GUID;
EFI_GUID gFormBrowserGuid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
EFI_GUID gDatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;

// The drivers, in start order, each with the interface that shows it runs.
struct Driver {
  const CHAR16 *File;
  EFI_GUID *RunningGuid;
  EFI_HANDLE Started;  // the image this application started, or null
};
// StopDrivers walks this table backwards, so the order here also fixes the unload order.
Driver gDriversToStart[] = {
    {u"CorvaneHii.efi", &gHiiDriverGuid, nullptr},
    {u"CorvaneDisplay.efi", &gDisplayEngineGuid, nullptr},
    {u"Corvane.efi", &gFormBrowserGuid, nullptr},
};

VOID Print(const CHAR16 *Text) {
  if (gST->ConOut != nullptr) {
    gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(Text));
  }
}

// Appends Number in hexadecimal (Digits wide, or as wide as needed for 0).
VOID PutHex(CHAR16 *Text, UINTN Max, UINT64 Number, UINTN Digits) {
  // A 64-bit number has at most 16 hexadecimal digits, the limit the loop below also sets.
  CHAR16 Buffer[17];
  UINTN Count = 0;
  // Digits are gathered lowest first and written out in reverse: 0x1A gives A, then 1, and is
  // appended as 1A. The body runs before the test, so 0 still yields one digit.
  do {
    Buffer[Count++] = u"0123456789ABCDEF"[Number & 0xF];
    Number >>= 4;
  } while ((Number != 0 || Count < Digits) && Count < 16);
  UINTN At = StrLen(Text);
  // Stops with room left for the terminator, so a full buffer loses the lowest digits.
  while (Count > 0 && At + 1 < Max) {
    Text[At++] = Buffer[--Count];
  }
  Text[At] = 0;
}

// Returns null for a status without a name here, which makes PrintResult show the number instead.
const CHAR16 *StatusName(EFI_STATUS Status) {
  switch (Status) {
    case EFI_SUCCESS: return u"Success";
    case EFI_INVALID_PARAMETER: return u"Invalid Parameter";
    case EFI_UNSUPPORTED: return u"Unsupported";
    case EFI_NOT_READY: return u"Not Ready";
    case EFI_DEVICE_ERROR: return u"Device Error";
    case EFI_OUT_OF_RESOURCES: return u"Out of Resources";
    case EFI_NOT_FOUND: return u"Not Found";
    case EFI_ACCESS_DENIED: return u"Access Denied";
    case EFI_ALREADY_STARTED: return u"Already Started";
    default: return nullptr;
  }
}

// A null What leaves out the name part, as in the final line. A missing browser file, for example,
// gives "corvane-setup: Corvane.efi: status=Not Found, request=0x0".
VOID PrintResult(const CHAR16 *What, EFI_STATUS Status, EFI_BROWSER_ACTION_REQUEST Request) {
  CHAR16 Line[160] = {};
  StrCatS(Line, FB_ARRAY_SIZE(Line), u"corvane-setup: ");
  if (What != nullptr) {
    StrCatS(Line, FB_ARRAY_SIZE(Line), What);
    StrCatS(Line, FB_ARRAY_SIZE(Line), u": ");
  }
  StrCatS(Line, FB_ARRAY_SIZE(Line), u"status=");
  if (StatusName(Status) != nullptr) {
    StrCatS(Line, FB_ARRAY_SIZE(Line), StatusName(Status));
  } else {
    StrCatS(Line, FB_ARRAY_SIZE(Line), u"0x");
    PutHex(Line, FB_ARRAY_SIZE(Line), Status, 1);
  }
  StrCatS(Line, FB_ARRAY_SIZE(Line), u", request=0x");
  PutHex(Line, FB_ARRAY_SIZE(Line), Request, 1);
  StrCatS(Line, FB_ARRAY_SIZE(Line), u"\r\n");
  Print(Line);
}

// The file path of the image, as one text ("\dir\name.efi"), or null.
const CHAR16 *ImageFileName(const EFI_LOADED_IMAGE_PROTOCOL *Image) {
  const UINT8 *At = reinterpret_cast<const UINT8 *>(Image->FilePath);
  const CHAR16 *Name = nullptr;
  // The last file-path node names the file; earlier ones (if any) are
  // directories, which this firmware writes into one node anyway.
  for (UINTN Nodes = 0; At != nullptr && Nodes < 64; Nodes++) {
    // A node starts with type, subtype and a 16-bit length that includes these 4 bytes. A shorter
    // length is malformed and could keep the walk from advancing, so it ends the loop.
    UINT16 Length = ReadUnaligned16(At + 2);
    if ((At[0] & 0x7F) == END_DEVICE_PATH_TYPE || Length < 4) {
      break;
    }
    if (At[0] == MEDIA_DEVICE_PATH && At[1] == MEDIA_FILEPATH_DP && Length > 4) {
      Name = reinterpret_cast<const CHAR16 *>(At + 4);
    }
    At += Length;
  }
  return Name;
}

// "\dir\" + File, with '/' read as '\'.
CHAR16 *SiblingPath(const CHAR16 *ImageName, const CHAR16 *File) {
  UINTN Directory = 0;
  UINTN Length = ImageName != nullptr ? StrLen(ImageName) : 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (ImageName[Index] == u'\\' || ImageName[Index] == u'/') {
      Directory = Index + 1;
    }
  }
  // The 2 extra characters are the terminator and a leading backslash that may have to be added.
  UINTN Size = (Directory + StrLen(File) + 2) * sizeof(CHAR16);
  CHAR16 *Path = static_cast<CHAR16 *>(AllocateZeroPool(Size));
  if (Path == nullptr) {
    return nullptr;
  }
  UINTN At = 0;
  if (Directory == 0 || (ImageName[0] != u'\\' && ImageName[0] != u'/')) {
    Path[At++] = u'\\';
  }
  for (UINTN Index = 0; Index < Directory; Index++) {
    Path[At++] = ImageName[Index] == u'/' ? u'\\' : ImageName[Index];
  }
  StrCpyS(Path + At, Size / sizeof(CHAR16) - At, File);
  return Path;
}

// Reads a whole file into a pool block.
EFI_STATUS ReadFile(EFI_FILE_PROTOCOL *Root, CHAR16 *Path, UINT8 **Bytes, UINTN *Size) {
  EFI_FILE_PROTOCOL *File = nullptr;
  EFI_STATUS Status = Root->Open(Root, &File, Path, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Capacity = 0;
  UINTN Used = 0;
  UINT8 *Block = nullptr;
  while (true) {
    // Keeps at least 0x10000 bytes free for each read. A file of 0x50000 bytes can fill the first
    // 0x40000 block, after which the block grows to 0x80000 and takes the rest.
    if (Capacity - Used < 0x10000) {
      UINT8 *Bigger = static_cast<UINT8 *>(AllocatePool(Capacity + 0x40000));
      if (Bigger == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      CopyMem(Bigger, Block, Used);
      FreePool(Block);
      Block = Bigger;
      Capacity += 0x40000;
    }
    UINTN Chunk = Capacity - Used;
    Status = File->Read(File, &Chunk, Block + Used);
    // A successful read of zero bytes marks the end of the file.
    if (EFI_ERROR(Status) || Chunk == 0) {
      break;
    }
    Used += Chunk;
  }
  File->Close(File);
  if (EFI_ERROR(Status)) {
    FreePool(Block);
    return Status;
  }
  *Bytes = Block;
  *Size = Used;
  return EFI_SUCCESS;
}

// The device's path followed by a file-path node for Path.
EFI_DEVICE_PATH_PROTOCOL *FileDevicePath(EFI_HANDLE Device, const CHAR16 *Path) {
  VOID *Interface = nullptr;
  UINTN DeviceSize = 0;
  const UINT8 *DevicePath = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(Device, &gDevicePathGuid, &Interface))) {
    DevicePath = static_cast<const UINT8 *>(Interface);
    // Adds up the nodes before the end node, which is left out so that the file node can take its
    // place.
    while (DevicePath != nullptr) {
      UINT16 Length = ReadUnaligned16(DevicePath + DeviceSize + 2);
      if ((DevicePath[DeviceSize] & 0x7F) == END_DEVICE_PATH_TYPE || Length < 4) {
        break;
      }
      DeviceSize += Length;
    }
  }
  // The node holds a 4-byte header and the path with its terminator: "\Corvane.efi" takes 26
  // bytes, so the node is 30. The node's length field has 16 bits, hence the limit below.
  UINTN NodeSize = 4 + StrSize(Path);
  UINT8 *Full = static_cast<UINT8 *>(AllocateZeroPool(DeviceSize + NodeSize + 4));
  if (Full == nullptr || NodeSize > 0xFFFF) {
    FreePool(Full);
    return nullptr;
  }
  CopyMem(Full, DevicePath, DeviceSize);
  UINT8 *Node = Full + DeviceSize;
  Node[0] = MEDIA_DEVICE_PATH;
  Node[1] = MEDIA_FILEPATH_DP;
  WriteUnaligned16(Node + 2, static_cast<UINT16>(NodeSize));
  CopyMem(Node + 4, Path, StrSize(Path));
  UINT8 *End = Node + NodeSize;
  End[0] = END_DEVICE_PATH_TYPE;
  End[1] = END_ENTIRE_DEVICE_PATH_SUBTYPE;
  // The high byte of this length is already zero from the zero-filled allocation.
  End[2] = 4;
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Full);
}

// Loads and starts the driver File from the directory this image came from.
EFI_STATUS StartDriverFile(EFI_HANDLE ImageHandle, const CHAR16 *File, EFI_HANDLE *Started) {
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &gLoadedImageGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *Image = static_cast<EFI_LOADED_IMAGE_PROTOCOL *>(Interface);
  Status = gBS->HandleProtocol(Image->DeviceHandle, &gFileSystemGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  auto *FileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(Interface);
  EFI_FILE_PROTOCOL *Root = nullptr;
  Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 *Path = SiblingPath(ImageFileName(Image), File);
  UINT8 *Bytes = nullptr;
  UINTN Size = 0;
  Status = Path == nullptr ? EFI_OUT_OF_RESOURCES : ReadFile(Root, Path, &Bytes, &Size);
  Root->Close(Root);
  EFI_DEVICE_PATH_PROTOCOL *DevicePath =
      EFI_ERROR(Status) ? nullptr : FileDevicePath(Image->DeviceHandle, Path);
  if (!EFI_ERROR(Status)) {
    // The image is loaded from Bytes, and DevicePath records where it came from. The firmware
    // keeps its own copy, so the buffers can be freed before the image starts.
    Status = gBS->LoadImage(FALSE, ImageHandle, DevicePath, Bytes, Size, Started);
  }
  FreePool(DevicePath);
  FreePool(Bytes);
  FreePool(Path);
  if (EFI_ERROR(Status)) {
    *Started = nullptr;
    return Status;
  }
  Status = gBS->StartImage(*Started, nullptr, nullptr);
  if (EFI_ERROR(Status)) {
    gBS->UnloadImage(*Started);
    *Started = nullptr;
  }
  return Status;
}

BOOLEAN Running(EFI_GUID *Guid) {
  VOID *Interface = nullptr;
  return !EFI_ERROR(gBS->LocateProtocol(Guid, nullptr, &Interface));
}

// Unloads, newest first, the drivers this application started.
VOID StopDrivers() {
  // Later drivers may use the services of earlier ones, so they go first. Drivers that were
  // already running have a null Started and are left alone. A failed unload is reported and the
  // loop goes on.
  for (UINTN Index = FB_ARRAY_SIZE(gDriversToStart); Index > 0; Index--) {
    Driver &One = gDriversToStart[Index - 1];
    if (One.Started != nullptr) {
      EFI_STATUS Status = gBS->UnloadImage(One.Started);
      if (EFI_ERROR(Status)) {
        PrintResult(One.File, Status, 0);
      }
      One.Started = nullptr;
    }
  }
}

// Leaves *Request untouched when it fails before SendForm, so the caller must set it beforehand.
EFI_STATUS ShowEveryFormSet(EFI_BROWSER_ACTION_REQUEST *Request) {
  EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
  // Looked up only after the drivers have started, because the HII driver may have put its own
  // database in place of the firmware's.
  EFI_STATUS Status = gBS->LocateProtocol(&gDatabaseGuid, nullptr, reinterpret_cast<VOID **>(&Db));
  if (!EFI_ERROR(Status)) {
    Status = gBS->LocateProtocol(&gFormBrowserGuid, nullptr, reinterpret_cast<VOID **>(&Browser));
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = InstallSetupPlatform(Db);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Size = 0;
  EFI_HII_HANDLE *Handles = nullptr;
  // The first call passes no buffer and learns the size in bytes; the second fills the array.
  Status = Db->ListPackageLists(Db, EFI_HII_PACKAGE_FORMS, nullptr, &Size, nullptr);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Handles = static_cast<EFI_HII_HANDLE *>(AllocateZeroPool(Size));
    Status = Handles == nullptr ? EFI_OUT_OF_RESOURCES
                                : Db->ListPackageLists(Db, EFI_HII_PACKAGE_FORMS, nullptr, &Size,
                                                       Handles);
  }
  if (!EFI_ERROR(Status)) {
    // Size is in bytes, so it is divided to get the handle count. The null GUID and form 0 name no
    // particular form set or form.
    Status = Browser->SendForm(Browser, Handles, Size / sizeof(EFI_HII_HANDLE), nullptr, 0,
                               nullptr, Request);
  }
  FreePool(Handles);
  // Reached after a failed listing or SendForm too, so the sample platform does not outlive this
  // function.
  RemoveSetupPlatform(Db);
  return Status;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI CorvaneSetupEntry(EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE *SystemTable) {
  SetPlatformTables(SystemTable);
  // Firmware arms a watchdog for every application it boots; a setup
  // session waits for a person and must not reset the machine.
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);
  EFI_STATUS Status = EFI_SUCCESS;
  // Started is cleared before the check, so a driver that already runs is not unloaded at the end.
  // An error ends the loop.
  for (UINTN Index = 0; Index < FB_ARRAY_SIZE(gDriversToStart) && !EFI_ERROR(Status); Index++) {
    Driver &One = gDriversToStart[Index];
    One.Started = nullptr;
    if (!Running(One.RunningGuid)) {
      Status = StartDriverFile(ImageHandle, One.File, &One.Started);
      if (EFI_ERROR(Status)) {
        PrintResult(One.File, Status, 0);
      }
    }
  }
  EFI_BROWSER_ACTION_REQUEST Request = EFI_BROWSER_ACTION_REQUEST_NONE;
  if (!EFI_ERROR(Status)) {
    Status = ShowEveryFormSet(&Request);
  }
  // Request is still EFI_BROWSER_ACTION_REQUEST_NONE here if a driver failed to start.
  PrintResult(nullptr, Status, Request);
  // Runs after failures as well, since some drivers may have started before the one that failed.
  StopDrivers();
  return Status;
}
