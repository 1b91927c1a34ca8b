// The top-level menu list, built from the menu providers in menu order.
#include "driver/binding.h"

const EFI_GUID BuiltInMenuOrder[6] = {FB_MENU_1_GUID, FB_MENU_2_GUID, FB_MENU_3_GUID,
                                      FB_MENU_4_GUID, FB_MENU_5_GUID, {}};
static const EFI_GUID MenuOrderGuid = FB_MENU_ORDER_GUID;

EFI_STATUS BuildMenuList(EFI_HII_HANDLE *Handles, UINTN HandleCount, const EFI_GUID *) {
  FB_PRIVATE *Private = gBrowserPrivate;
  EFI_HII_HANDLE *Scratch =
      (EFI_HII_HANDLE *)AllocateCopyPool(HandleCount * sizeof(EFI_HII_HANDLE), Handles);
  if (Scratch == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  FB_MENU_ORDER_PROTOCOL *Order = nullptr;
  EFI_STATUS Status =
      gBS->LocateProtocol(const_cast<EFI_GUID *>(&MenuOrderGuid), nullptr, (VOID **)&Order);
  if (!EFI_ERROR(Status) && Order != nullptr && Order->MenuGuids != nullptr) {
    Private->MenuGuids = Order->MenuGuids;
  } else {
    Private->MenuGuids = const_cast<EFI_GUID *>(BuiltInMenuOrder);
  }

  UINTN GuidCount = 0;
  while (!IsZeroGuid(&Private->MenuGuids[GuidCount])) {
    GuidCount++;
  }
  FreePool(Private->Menus);
  Private->Menus = nullptr;
  Private->MenuCount = 0;
  // Every caller slot yields at most one entry, but one GUID can name a
  // handle passed several times, so the GUID count alone does not bound the
  // entries; the array is sized for whichever count is larger.
  UINTN Capacity = FB_MAX(FB_MAX(GuidCount, HandleCount), (UINTN)1);
  FB_MENU_ENTRY *Menus = (FB_MENU_ENTRY *)AllocateZeroPool(Capacity * sizeof(FB_MENU_ENTRY));
  if (Menus == nullptr) {
    FreePool(Scratch);
    return EFI_OUT_OF_RESOURCES;
  }
  Private->Menus = Menus;

  for (UINTN GuidIndex = 0; GuidIndex < GuidCount; GuidIndex++) {
    FB_MENU_PROVIDER_PROTOCOL *Provider = nullptr;
    Status = gBS->LocateProtocol(&Private->MenuGuids[GuidIndex], nullptr, (VOID **)&Provider);
    if (EFI_ERROR(Status) || Provider == nullptr) {
      continue;
    }
    for (UINTN Slot = 0; Slot < HandleCount; Slot++) {
      if (Scratch[Slot] == nullptr || Scratch[Slot] != Provider->HiiHandle) {
        continue;
      }
      FB_MENU_ENTRY *Entry = &Menus[Private->MenuCount++];
      Entry->HiiHandle = Scratch[Slot];
      Entry->ProviderWord4 = Provider->Word4;
      Entry->ProviderWord6 = Provider->Word6;
      Entry->FormSet = nullptr;
      Scratch[Slot] = nullptr;
    }
  }
  FreePool(Scratch);
  return EFI_SUCCESS;
}
