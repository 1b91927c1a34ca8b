// The browser's private data: the one record through which every part of the
// core reaches the handles, the HII services, the form-set cache, the live
// selection, the menu list and the bound display engine.
#pragma once

#include "platform/fb.h"
#include "platform/hii.h"
#include "platform/lib.h"
#include "print/print.h"

// CallbackAction while no driver callback runs.
#define FB_NO_CALLBACK_ACTION ((UINT64)-1)

// Private data of the driver, allocated zero-filled at entry and kept for the
// life of the driver.
typedef struct FB_PRIVATE {
  EFI_HANDLE ProtocolHandle;      // carries the four interfaces of the driver
  EFI_HANDLE HiiDriverHandle;     // carries the vendor device path
  EFI_HII_HANDLE BrowserHiiHandle;  // package list of the browser's strings
  FB_LIST_HEAD FormSetCache;      // loaded FB_FORM_SETs, through CacheLink
  UINT64 SendFormDepth;           // SendForm calls in progress
  FB_LIST_HEAD SavedSelections;   // saved-selection stack
  FB_LIST_HEAD RefreshList;       // questions refreshed by the timer
  EFI_EVENT RefreshEvent;         // the refresh timer
  UINT8 RefreshActive;            // 1 while the refresh timer is armed
  EFI_GUID *MenuGuids;            // menu order, ended by the all-zero GUID
  FB_SELECTION *Selection;   // the live selection, never replaced
  UINT32 MenuCount;               // entries in Menus
  FB_MENU_ENTRY *Menus;    // the menu list
  UINT64 CallbackAction;          // browser action of the running callback
  UINT8 LanguageChanged;          // reload the strings at the next form pass
  UINT8 ExitAll;                  // every nested SendForm level is to end
  EFI_HII_DATABASE_PROTOCOL *HiiDatabase;
  EFI_HII_STRING_PROTOCOL *HiiString;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRouting;
  EFI_HII_IMAGE_PROTOCOL *HiiImage;  // located, not used further
  EFI_HII_FONT_PROTOCOL *HiiFont;    // located, not used further
  FB_DISPLAY_ENGINE_PROTOCOL *DisplayEngine;  // bound engine, or null
  FB_BROWSER_UTILITY_PROTOCOL *Utility;
  EFI_FORM_BROWSER2_PROTOCOL *FormBrowser2;
  FB_CORE_SERVICE_PROTOCOL *CoreService;
  PRINT_SERVICE_PROTOCOL *Print;
} FB_PRIVATE;
static_assert(offsetof(FB_PRIVATE, FormSetCache) == 24, "FB_PRIVATE.FormSetCache");
static_assert(offsetof(FB_PRIVATE, SendFormDepth) == 40, "FB_PRIVATE.SendFormDepth");
static_assert(offsetof(FB_PRIVATE, SavedSelections) == 48, "FB_PRIVATE.SavedSelections");
static_assert(offsetof(FB_PRIVATE, RefreshList) == 64, "FB_PRIVATE.RefreshList");
static_assert(offsetof(FB_PRIVATE, RefreshEvent) == 80, "FB_PRIVATE.RefreshEvent");
static_assert(offsetof(FB_PRIVATE, RefreshActive) == 88, "FB_PRIVATE.RefreshActive");
static_assert(offsetof(FB_PRIVATE, MenuGuids) == 96, "FB_PRIVATE.MenuGuids");
static_assert(offsetof(FB_PRIVATE, Selection) == 104, "FB_PRIVATE.Selection");
static_assert(offsetof(FB_PRIVATE, MenuCount) == 112, "FB_PRIVATE.MenuCount");
static_assert(offsetof(FB_PRIVATE, Menus) == 120, "FB_PRIVATE.Menus");
static_assert(offsetof(FB_PRIVATE, CallbackAction) == 128, "FB_PRIVATE.CallbackAction");
static_assert(offsetof(FB_PRIVATE, LanguageChanged) == 136, "FB_PRIVATE.LanguageChanged");
static_assert(offsetof(FB_PRIVATE, ExitAll) == 137, "FB_PRIVATE.ExitAll");
static_assert(offsetof(FB_PRIVATE, HiiDatabase) == 144, "FB_PRIVATE.HiiDatabase");
static_assert(offsetof(FB_PRIVATE, HiiFont) == 176, "FB_PRIVATE.HiiFont");
static_assert(offsetof(FB_PRIVATE, DisplayEngine) == 184, "FB_PRIVATE.DisplayEngine");
static_assert(offsetof(FB_PRIVATE, Print) == 216, "FB_PRIVATE.Print");
static_assert(sizeof(FB_PRIVATE) == 224, "FB_PRIVATE");

// The driver's private data; set once by the entry point, never cleared.
// Null only before the entry ran (or when it failed before allocating it).
extern FB_PRIVATE *gBrowserPrivate;
