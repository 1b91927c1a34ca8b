// Driver entry: private data, HII services, the browser's package list, the
// driver's interfaces, user-access tracking and the settings-reloaded
// notification.
#include "driver/driver.h"

#include "expression/expression.h"
#include "formset/formset.h"
#include "strings/strings.h"

// Brings the driver up in stages and takes it down again. The entry point fills one private block,
// finds the HII services, creates the device-path handle, registers the string packages on it,
// installs four interfaces on a second handle, then starts user tracking and the reload event.
// Each stage leaves its result in the private block or a static, and UndoEntry reads those to
// decide what to take back, so a failed entry and an unload share one teardown. The order matters:
// later stages use the handles and services of earlier ones.
FB_PRIVATE *gBrowserPrivate = nullptr;

// The first member is the structure's own size. Like the three tables below it is static because
// installation publishes its address, which must stay valid while the interface is installed.
static FB_CORE_SERVICE_PROTOCOL CoreServiceInterface = {
    sizeof(FB_CORE_SERVICE_PROTOCOL), DispatchUserAction, GetMenuList, GetCurrentSelection,
    GetHotKeys,
};
static EFI_FORM_BROWSER2_PROTOCOL FormBrowser2Interface = {SendForm, BrowserCallback};
// Other drivers write its data fields; the browser reads them back.
static FB_BROWSER_UTILITY_PROTOCOL UtilityInterface = {
    {}, 0, 0, 0, UtilityUnsupported, UtilityOperation3, UtilityMessagePopup, UtilityDialog,
    UtilityUnsupported,
};
static PRINT_SERVICE_PROTOCOL PrintInterface = {BufferPrintV};

static EFI_GUID CoreServiceGuid = FB_CORE_SERVICE_GUID;
static EFI_GUID FormBrowser2Guid = EFI_FORM_BROWSER2_PROTOCOL_GUID;
static EFI_GUID UtilityGuid = FB_BROWSER_UTILITY_GUID;
static EFI_GUID PrintGuid = PRINT_SERVICE_PROTOCOL_GUID;
static EFI_GUID DevicePathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
static EFI_GUID SettingsReloadedGuid = FB_SETTINGS_RELOADED_GUID;
static const EFI_GUID BrowserPackageListGuid = FB_BROWSER_PACKAGE_LIST_GUID;

// The node length covers the 20-byte vendor node plus 16 data bytes (UniqueId and Reserved), so
// 36, which is where the end node starts. Only the low length byte is needed.
static const FB_BROWSER_DEVICE_PATH BrowserDevicePathTemplate = {
    {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH) + 16, 0}},
     FB_BROWSER_DEVICE_PATH_GUID},
    0,
    {},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}},
};

// The installed device path, kept so a failed entry can take it back.
static FB_BROWSER_DEVICE_PATH *BrowserDevicePath = nullptr;
static EFI_EVENT SettingsReloadedEvent = nullptr;
static VOID *SettingsReloadedRegistration = nullptr;

VOID EFIAPI SettingsReloadedNotify(EFI_EVENT, VOID *) {
  // Null once UndoEntry has run. Only a flag is set here, since this runs as an event callback and
  // the strings may be in use by the code it interrupted.
  if (gBrowserPrivate != nullptr) {
    gBrowserPrivate->LanguageChanged = 1;
  }
}

VOID *BuildPackageList(UINTN Count, const EFI_GUID *PackageListGuid, ...) {
  va_list Blocks;
  // The sum is kept in 64 bits so that large blocks cannot wrap it. Headers take 20 + 4 bytes; one
  // block with a length prefix of 104 adds 100, giving 124.
  UINT64 Total = sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER);
  va_start(Blocks, PackageListGuid);
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT32 Length = ReadUnaligned32(va_arg(Blocks, const VOID *));
    if (Length < sizeof(UINT32)) {
      // All ones marks a bad block. Later blocks leave the mark alone, and the range check below
      // then rejects the list.
      Total = ~0ULL;
    } else if (Total != ~0ULL) {
      Total += Length - sizeof(UINT32);
    }
  }
  va_end(Blocks);
  if (Total > 0xFFFFFFFFULL) {
    return nullptr;
  }

  UINT8 *List = static_cast<UINT8 *>(AllocateZeroPool(Total));
  if (List == nullptr) {
    return nullptr;
  }
  EFI_HII_PACKAGE_LIST_HEADER *Header = reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List);
  CopyMem(List, PackageListGuid, sizeof(EFI_GUID));
  WriteUnaligned32(List + offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageLength), (UINT32)Total);
  UINTN Offset = sizeof(*Header);
  // The first pass used up the argument list, so it has to be started again for the copy.
  va_start(Blocks, PackageListGuid);
  for (UINTN Index = 0; Index < Count; Index++) {
    const UINT8 *Block = static_cast<const UINT8 *>(va_arg(Blocks, const VOID *));
    // Cannot go below zero, because the first pass refused any prefix shorter than four bytes.
    UINT32 Length = ReadUnaligned32(Block) - sizeof(UINT32);
    CopyMem(List + Offset, Block + sizeof(UINT32), Length);
    Offset += Length;
  }
  va_end(Blocks);
  HiiSetPackageHeader(reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(List + Offset),
                      sizeof(EFI_HII_PACKAGE_HEADER), EFI_HII_PACKAGE_END);
  return List;
}

EFI_STATUS CreateHiiDriverHandle(EFI_HANDLE *Handle) {
  FB_BROWSER_DEVICE_PATH *Path = static_cast<FB_BROWSER_DEVICE_PATH *>(
      AllocateCopyPool(sizeof(BrowserDevicePathTemplate), &BrowserDevicePathTemplate));
  if (Path == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The status of the count call is ignored; if it writes nothing, the identifier stays 0.
  UINT64 Count = 0;
  gBS->GetNextMonotonicCount(&Count);
  WriteUnaligned32(reinterpret_cast<UINT8 *>(Path) + offsetof(FB_BROWSER_DEVICE_PATH, UniqueId),
                   (UINT32)Count);
  // A null handle asks the firmware to create a new one.
  EFI_HANDLE NewHandle = nullptr;
  EFI_STATUS Status =
      gBS->InstallProtocolInterface(&NewHandle, &DevicePathGuid, EFI_NATIVE_INTERFACE, Path);
  if (EFI_ERROR(Status)) {
    FreePool(Path);
    return Status;
  }
  // The handle database now refers to this memory, so it may be freed only after the interface is
  // uninstalled.
  BrowserDevicePath = Path;
  *Handle = NewHandle;
  return EFI_SUCCESS;
}

// Locates the five HII services in their fixed order; the first failure ends it.
static EFI_STATUS LocateHiiServices(FB_PRIVATE *Private) {
  // Each entry pairs a GUID with the address of the private field that receives the interface, so
  // the loop fills Private directly.
  struct {
    EFI_GUID Guid;
    VOID **Field;
  } Services[] = {
      {EFI_HII_DATABASE_PROTOCOL_GUID, reinterpret_cast<VOID **>(&Private->HiiDatabase)},
      {EFI_HII_STRING_PROTOCOL_GUID, reinterpret_cast<VOID **>(&Private->HiiString)},
      {EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID,
       reinterpret_cast<VOID **>(&Private->HiiConfigRouting)},
      {EFI_HII_IMAGE_PROTOCOL_GUID, reinterpret_cast<VOID **>(&Private->HiiImage)},
      {EFI_HII_FONT_PROTOCOL_GUID, reinterpret_cast<VOID **>(&Private->HiiFont)},
  };
  for (UINTN Index = 0; Index < FB_ARRAY_SIZE(Services); Index++) {
    EFI_STATUS Status = gBS->LocateProtocol(&Services[Index].Guid, nullptr, Services[Index].Field);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// Takes back, newest first, whatever a failed entry had registered, so nothing
// outlives a driver the platform unloads after the error.
static VOID UndoEntry(FB_PRIVATE *Private, BOOLEAN InterfacesInstalled) {
  if (SettingsReloadedEvent != nullptr) {
    // Closing the event also ends its protocol notification, so the registration value only needs
    // forgetting.
    gBS->CloseEvent(SettingsReloadedEvent);
    SettingsReloadedEvent = nullptr;
    SettingsReloadedRegistration = nullptr;
  }
  StopUserAccess();
  // FALSE also after a failed install, because the firmware then removes whatever part of the set
  // it had installed.
  if (InterfacesInstalled) {
    gBS->UninstallMultipleProtocolInterfaces(Private->ProtocolHandle, &CoreServiceGuid,
                                             Private->CoreService, &FormBrowser2Guid,
                                             Private->FormBrowser2, &UtilityGuid,
                                             Private->Utility, &PrintGuid, Private->Print,
                                             nullptr);
  }
  // Must come before the device path goes: the package list was registered on that handle, which
  // vanishes with its last protocol.
  if (Private->BrowserHiiHandle != nullptr) {
    Private->HiiDatabase->RemovePackageList(Private->HiiDatabase, Private->BrowserHiiHandle);
  }
  if (BrowserDevicePath != nullptr) {
    gBS->UninstallProtocolInterface(Private->HiiDriverHandle, &DevicePathGuid, BrowserDevicePath);
    FreePool(BrowserDevicePath);
    BrowserDevicePath = nullptr;
  }
  FreePool(Private->Selection);
  FreePool(Private);
  gBrowserPrivate = nullptr;
}

extern "C" EFI_STATUS EFIAPI FormBrowserEntryPoint(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  SetPlatformTables(SystemTable);
  // Module state starts empty; in a hosted run it may still name objects of
  // a firmware that has been stopped since.
  gBrowserPrivate = nullptr;
  BrowserDevicePath = nullptr;
  SettingsReloadedEvent = nullptr;
  SettingsReloadedRegistration = nullptr;
  ResetBrowserStrings();
  ForgetUserAccess();
  ForgetParserState();
  ForgetExpressionState();
  ForgetDevicePathService();

  FB_PRIVATE *Private = static_cast<FB_PRIVATE *>(AllocateZeroPool(sizeof(FB_PRIVATE)));
  if (Private == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Zero-filled memory is not relied on as an empty list, so each head is initialized.
  ListInit(&Private->FormSetCache);
  ListInit(&Private->RefreshList);
  ListInit(&Private->SavedSelections);
  Private->Selection = static_cast<FB_SELECTION *>(AllocateZeroPool(sizeof(FB_SELECTION)));
  Private->CallbackAction = FB_NO_CALLBACK_ACTION;
  Private->Utility = &UtilityInterface;
  Private->FormBrowser2 = &FormBrowser2Interface;
  Private->Print = &PrintInterface;
  Private->CoreService = &CoreServiceInterface;
  // Set before the allocation check, so that every failure from here on can go through UndoEntry.
  gBrowserPrivate = Private;
  if (Private->Selection == nullptr) {
    UndoEntry(Private, FALSE);
    return EFI_OUT_OF_RESOURCES;
  }

  EFI_STATUS Status = LocateHiiServices(Private);
  if (!EFI_ERROR(Status)) {
    Status = CreateHiiDriverHandle(&Private->HiiDriverHandle);
  }
  if (!EFI_ERROR(Status)) {
    VOID *List = BuildPackageList(1, &BrowserPackageListGuid, BrowserStringPackages);
    if (List == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      Status = Private->HiiDatabase->NewPackageList(
          Private->HiiDatabase, static_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List),
          Private->HiiDriverHandle, &Private->BrowserHiiHandle);
      // The HII database keeps its own copy, so this one is freed whether or not the call
      // succeeded.
      FreePool(List);
      if (EFI_ERROR(Status)) {
        // Keeps UndoEntry from removing a package list that was never added.
        Private->BrowserHiiHandle = nullptr;
      }
    }
  }
  if (EFI_ERROR(Status)) {
    UndoEntry(Private, FALSE);
    return Status;
  }

  // Null makes the firmware create one new handle that carries all four interfaces.
  Private->ProtocolHandle = nullptr;
  Status = gBS->InstallMultipleProtocolInterfaces(
      &Private->ProtocolHandle, &CoreServiceGuid, Private->CoreService, &FormBrowser2Guid,
      Private->FormBrowser2, &UtilityGuid, Private->Utility, &PrintGuid, Private->Print, nullptr);
  if (EFI_ERROR(Status)) {
    UndoEntry(Private, FALSE);
    return Status;
  }

  InitUserAccess();

  Status = gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, SettingsReloadedNotify, nullptr,
                            &SettingsReloadedEvent);
  if (!EFI_ERROR(Status)) {
    Status = gBS->RegisterProtocolNotify(&SettingsReloadedGuid, SettingsReloadedEvent,
                                         &SettingsReloadedRegistration);
  }
  // Covers both calls: if only the registration failed, UndoEntry still finds the event and closes
  // it.
  if (EFI_ERROR(Status)) {
    UndoEntry(Private, TRUE);
    return Status;
  }

  ClearBrowserLanguages();
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS EFIAPI FormBrowserUnload(EFI_HANDLE) {
  FB_PRIVATE *Private = gBrowserPrivate;
  if (Private == nullptr) {
    return EFI_NOT_STARTED;
  }
  // A running SendForm still uses the private block that UndoEntry would free.
  if (Private->SendFormDepth != 0) {
    return EFI_ACCESS_DENIED;
  }
  // UndoEntry does not handle this event, so it is closed here while Private still exists.
  if (Private->RefreshEvent != nullptr) {
    gBS->CloseEvent(Private->RefreshEvent);
    Private->RefreshEvent = nullptr;
  }
  ReleaseBrowserStrings();
  UndoEntry(Private, TRUE);
  ReleaseParserState();
  ReleaseExpressionState();
  return EFI_SUCCESS;
}
