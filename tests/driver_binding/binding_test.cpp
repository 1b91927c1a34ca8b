// Display-engine choice and open/close, the announcement of a bound engine,
// the menu list in menu order, and the utility popups with and without a
// bound engine.
#include <gtest/gtest.h>

#include <vector>

#include "browser/browser.h"
#include "driver/binding.h"
#include "host/host.h"

namespace {

// Tests engine binding, menu building and the utility popups without the driver's entry point: the
// fixture allocates the private data itself and publishes it through gBrowserPrivate. Up to four
// fake engines are installed under the candidate GUIDs. Their callbacks find the bound engine
// through that private data and record the calls in it, and the tests compare those records
// afterwards. Binding sends an open command and unbinding a close command, while a nonzero
// SendFormDepth holds both back.
const EFI_GUID kEngines[4] = {FB_DISPLAY_ENGINE_1_GUID, FB_DISPLAY_ENGINE_2_GUID,
                              FB_DISPLAY_ENGINE_3_GUID, FB_DISPLAY_ENGINE_4_GUID};
const EFI_GUID kUcrVendor = FB_DISPLAY_ENGINE_CHOICE_GUID;
const EFI_GUID kBound = FB_DISPLAY_BOUND_GUID;
const EFI_GUID kMenuOrder = FB_MENU_ORDER_GUID;
const EFI_GUID kMenus[5] = {FB_MENU_1_GUID, FB_MENU_2_GUID, FB_MENU_3_GUID, FB_MENU_4_GUID,
                            FB_MENU_5_GUID};

// The firmware services take GUIDs through non-const pointers, while the tests keep theirs
// constant.
EFI_GUID *G(const EFI_GUID &Guid) { return const_cast<EFI_GUID *>(&Guid); }

// A display engine that records what the browser asks of it.
struct TestEngine {
  FB_DISPLAY_ENGINE_PROTOCOL Protocol;
  int Index = 0;
  EFI_STATUS OpenStatus = EFI_SUCCESS;
  std::vector<UINT32> Codes;
  std::vector<int> OpenBytes;
  std::vector<std::u16string> DialogLines;
  UINT32 DialogAnswer = 0;
  int Popups = 0;
};

// Filled by SetUp and emptied by TearDown, so a lookup between tests finds no engine.
TestEngine *gEngines[4];

// Compares addresses, so it gives null both for a null pointer and for an interface that is not
// one of the fakes.
TestEngine *Owner(void *Self) {
  for (TestEngine *Engine : gEngines) {
    if (Engine != nullptr && &Engine->Protocol == Self) return Engine;
  }
  return nullptr;
}

// The engine's members carry no This pointer, so the bound one is found
// through the private data.
TestEngine *Bound() { return Owner(gBrowserPrivate->DisplayEngine); }

EFI_STATUS EFIAPI EngineCommand(FB_CORE_SERVICE_PROTOCOL *, UINT32 Code, UINT32 Version,
                                VOID *Data) {
  // The result is used without a null check, so DisplayEngine has to be set before the open
  // command is sent and may be cleared only after the close command has returned.
  TestEngine *Engine = Bound();
  EXPECT_EQ(Version, 1u);
  Engine->Codes.push_back(Code);
  if (Code == FB_DISPLAY_OPEN) {
    // Data is looked at for the open command alone, and only its first byte is recorded.
    Engine->OpenBytes.push_back(*(UINT8 *)Data);
    return Engine->OpenStatus;
  }
  return EFI_SUCCESS;
}

VOID EFIAPI EnginePopup(CHAR16 *, UINT32, UINT32, CHAR16 **) { Bound()->Popups++; }

UINT32 EFIAPI EngineOperation3(VOID *, UINT32 A, UINT32 B, VOID *, UINT32, UINT32) {
  // The sum depends on both arguments, so 5 and 6 giving 11 shows that they were passed through,
  // and that the answer is not the fallback 0.
  return A + B;
}

UINT32 EFIAPI EngineDialog(CHAR16 *, UINT32 LineCount, CHAR16 **Lines, VOID *, UINT32, UINT32,
                           UINT32, CHAR16 **) {
  TestEngine *Engine = Bound();
  for (UINT32 Index = 0; Index < LineCount; Index++) {
    // Copies the text, so the checks made after the call do not depend on the caller's buffers.
    Engine->DialogLines.push_back((const char16_t *)Lines[Index]);
  }
  return Engine->DialogAnswer;
}

VOID EFIAPI CountSignal(EFI_EVENT, VOID *Context) { ++*(int *)Context; }

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    ASSERT_NE(St, nullptr);
    SetPlatformTables(St);
    // Zeroed memory gives the starting state the tests rely on: no engine bound, a SendFormDepth
    // of 0 and no menus.
    Private = (FB_PRIVATE *)AllocateZeroPool(sizeof(FB_PRIVATE));
    Private->Selection = (FB_SELECTION *)AllocateZeroPool(sizeof(FB_SELECTION));
    Private->CoreService = &CoreService;
    Private->Utility = &Utility;
    Private->CallbackAction = FB_NO_CALLBACK_ACTION;
    gBrowserPrivate = Private;
    for (int Index = 0; Index < 4; Index++) {
      Engines[Index].Index = Index;
      Engines[Index].Protocol = {0, EngineCommand, EnginePopup, EngineOperation3, EngineDialog};
      gEngines[Index] = &Engines[Index];
    }
  }
  void TearDown() override {
    // The pointers are dropped before the firmware stops, so nothing global still refers to this
    // fixture.
    for (TestEngine *&Engine : gEngines) Engine = nullptr;
    gBrowserPrivate = nullptr;
    HostFirmwareStop();
  }

  void Install(int Index) {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, G(kEngines[Index]), EFI_NATIVE_INTERFACE,
                                            &Engines[Index].Protocol),
              EFI_SUCCESS);
  }
  // Data is taken by value because SetVariable wants a non-const pointer. The variable has
  // boot-service access only and is not marked non-volatile.
  void SetUcr(std::vector<UINT8> Data) {
    CHAR16 Name[] = u"UCR";
    ASSERT_EQ(gRT->SetVariable(Name, G(kUcrVendor), EFI_VARIABLE_BOOTSERVICE_ACCESS, Data.size(),
                               Data.data()),
              EFI_SUCCESS);
  }
  void InstallProvider(const EFI_GUID &Guid, FB_MENU_PROVIDER_PROTOCOL *Provider) {
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, G(Guid), EFI_NATIVE_INTERFACE, Provider),
              EFI_SUCCESS);
  }
  int BoundIndex() {
    TestEngine *Engine = Bound();
    return Engine == nullptr ? -1 : Engine->Index;
  }

  FB_PRIVATE *Private = nullptr;
  FB_CORE_SERVICE_PROTOCOL CoreService = {};
  FB_BROWSER_UTILITY_PROTOCOL Utility = {};
  TestEngine Engines[4];
};

TEST_F(BindingTest, EngineChoiceByUcrAndByOrder) {
  // The installed sets are chosen so that a forced choice and the normal order differ: with
  // engines 0 and 2, a value of 1 gives 2 and the order gives 0. In {0, 0, 0, 0, 7} the first 32
  // bits are 0, so the 7 behind them has no effect. The 25 bytes are all nonzero, yet cannot be
  // read, and the order applies.
  struct Case {
    const char *Name;
    std::vector<UINT8> Ucr;  // empty: no variable
    std::vector<int> Installed;
    EFI_STATUS Status;
    int Engine;  // -1: none bound
  } Cases[] = {
      {"only the last candidate", {}, {3}, EFI_SUCCESS, 3},
      {"first candidate installed wins", {}, {1, 3}, EFI_SUCCESS, 1},
      {"UCR forces the third, which is missing", {1, 0, 0, 0}, {0, 1, 3}, EFI_NOT_FOUND, -1},
      {"UCR forces the third", {1, 0, 0, 0}, {0, 2}, EFI_SUCCESS, 2},
      {"UCR zero falls back to the order", {0, 0, 0, 0, 7}, {0, 2}, EFI_SUCCESS, 0},
      {"UCR too large to read", std::vector<UINT8>(25, 1), {0, 2}, EFI_SUCCESS, 0},
      {"no engine at all", {}, {}, EFI_NOT_FOUND, -1},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Installed engines and the variable would otherwise carry over to the next case. The first
    // pass discards what the framework set up, and the framework's own TearDown ends the last one.
    // Calls recorded in Engines survive this, but are not checked here.
    TearDown();
    SetUp();
    if (!C.Ucr.empty()) SetUcr(C.Ucr);
    for (int Index : C.Installed) Install(Index);
    EXPECT_EQ(BindDisplayEngine(1), C.Status);
    EXPECT_EQ(BoundIndex(), C.Engine);
  }
}

TEST_F(BindingTest, OpenByteAnnouncementAndClose) {
  Install(0);
  EFI_EVENT Event = nullptr;
  int Announced = 0;
  VOID *Registration = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &Announced, &Event),
            EFI_SUCCESS);
  // Registered before the first bind, so that no announcement is missed.
  ASSERT_EQ(gBS->RegisterProtocolNotify(G(kBound), Event, &Registration), EFI_SUCCESS);

  ASSERT_EQ(BindDisplayEngine(1), EFI_SUCCESS);
  // The refused second bind leaves no trace: the lists below hold no open command for it, and the
  // announcement count does not include it.
  EXPECT_EQ(BindDisplayEngine(1), EFI_ALREADY_STARTED);
  UnbindDisplayEngine();
  EXPECT_EQ(Private->DisplayEngine, nullptr);
  ASSERT_EQ(BindDisplayEngine(2), EFI_SUCCESS);
  // The open byte follows the argument of the bind: 1 gives 0, and 2 gives 1.
  EXPECT_EQ(Engines[0].OpenBytes, (std::vector<int>{0, 1}));
  EXPECT_EQ(Engines[0].Codes, (std::vector<UINT32>{FB_DISPLAY_OPEN, FB_DISPLAY_CLOSE,
                                                   FB_DISPLAY_OPEN}));
  EXPECT_EQ(Announced, 2);

  // Inside SendForm neither binding nor unbinding happens.
  Private->SendFormDepth = 1;
  UnbindDisplayEngine();
  EXPECT_NE(Private->DisplayEngine, nullptr);
  // Cleared by hand, without a close command, to show that the refusal below comes from
  // SendFormDepth and not from an engine that is already bound.
  Private->DisplayEngine = nullptr;
  EXPECT_EQ(BindDisplayEngine(1), EFI_ALREADY_STARTED);
  EXPECT_EQ(Private->DisplayEngine, nullptr);
  Private->SendFormDepth = 0;

  // A failing open leaves nothing bound and announces nothing; a later bind
  // tries again.
  Engines[0].OpenStatus = EFI_DEVICE_ERROR;
  EXPECT_EQ(BindDisplayEngine(1), EFI_DEVICE_ERROR);
  // The pointer was set while the open command ran, since the fake found itself through it, so a
  // failure has to take it back.
  EXPECT_EQ(Private->DisplayEngine, nullptr);
  EXPECT_EQ(Announced, 2);
  Engines[0].OpenStatus = EFI_SUCCESS;
  EXPECT_EQ(BindDisplayEngine(1), EFI_SUCCESS);
  EXPECT_EQ(Announced, 3);
}

TEST_F(BindingTest, MenuListFollowsMenuOrder) {
  EFI_HII_HANDLE A = (EFI_HII_HANDLE)0x1000, B = (EFI_HII_HANDLE)0x2000,
                 C = (EFI_HII_HANDLE)0x3000, Lone = (EFI_HII_HANDLE)0x4000;
  FB_MENU_PROVIDER_PROTOCOL ProviderA = {0xFFFFFFFF, 0x11, 0x12, A};
  FB_MENU_PROVIDER_PROTOCOL ProviderB = {0, 0x21, 0x22, B};
  FB_MENU_PROVIDER_PROTOCOL ProviderC = {0, 0x31, 0x32, C};
  // Providers sit under the first, third and fifth GUID. The order therefore has gaps at the
  // second and fourth, which must be skipped without leaving empty entries.
  InstallProvider(kMenus[0], &ProviderA);
  InstallProvider(kMenus[2], &ProviderB);
  InstallProvider(kMenus[4], &ProviderC);

  // Given in reverse menu order, with one handle that has no provider: four handles go in and
  // three entries come out.
  EFI_HII_HANDLE Handles[] = {C, Lone, B, A};
  ASSERT_EQ(BuildMenuList(Handles, 4, nullptr), EFI_SUCCESS);
  ASSERT_EQ(Private->MenuCount, 3u);
  EFI_HII_HANDLE Expected[] = {A, B, C};
  for (int Index = 0; Index < 3; Index++) {
    const FB_MENU_ENTRY &Entry = Private->Menus[Index];
    EXPECT_EQ(Entry.HiiHandle, Expected[Index]);
    // Both words must travel with their handle. For index 1 the sum is 0x11 + 0x10 = 0x21, which
    // is provider B's value.
    EXPECT_EQ(Entry.ProviderWord4, 0x11 + 0x10 * Index);
    EXPECT_EQ(Entry.ProviderWord6, 0x12 + 0x10 * Index);
    EXPECT_EQ(Entry.Reserved0, 0u);
    EXPECT_EQ(Entry.Reserved1, 0u);
    EXPECT_EQ(Entry.FormSet, nullptr);
  }
  EXPECT_EQ(Private->MenuGuids, BuiltInMenuOrder);

  // A menu-order interface with one GUID: the caller's handle given three
  // times yields three entries, more than the order has GUIDs.
  EFI_GUID Order[2] = {kMenus[4], {}};
  FB_MENU_ORDER_PROTOCOL OrderInterface = {Order};
  EFI_HANDLE OrderHandle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&OrderHandle, G(kMenuOrder), EFI_NATIVE_INTERFACE,
                                          &OrderInterface),
            EFI_SUCCESS);
  // A still has a provider, but its GUID is not in the new order, so it drops out and the three
  // entries are all C.
  EFI_HII_HANDLE Repeated[] = {C, A, C, C};
  ASSERT_EQ(BuildMenuList(Repeated, 4, nullptr), EFI_SUCCESS);
  // MenuGuids points at the interface's own array, not at a copy, so that array has to stay valid
  // while the pointer is in use.
  EXPECT_EQ(Private->MenuGuids, Order);
  ASSERT_EQ(Private->MenuCount, 3u);
  for (int Index = 0; Index < 3; Index++) EXPECT_EQ(Private->Menus[Index].HiiHandle, C);

  FreePool(Private->Menus);
}

TEST_F(BindingTest, UtilityBindsOnlyOutsideSendForm) {
  CHAR16 Title[] = u"T";
  CHAR16 Line[] = u"line";
  CHAR16 Yes[] = u"Yes";
  CHAR16 *Buttons[] = {Yes};
  EFI_EVENT Event = nullptr;
  int Announced = 0;
  VOID *Registration = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountSignal, &Announced, &Event), EFI_SUCCESS);
  ASSERT_EQ(gBS->RegisterProtocolNotify(G(kBound), Event, &Registration), EFI_SUCCESS);
  // Nothing to bind: the documented fallbacks.
  EXPECT_EQ(UtilityDialog(Title, Line, nullptr, FB_DIALOG_STYLE_CONFIRM, 1, 0, Buttons),
            0xFFFFFFFFu);
  // Arguments 1 and 2 would give 3 from an engine, so 0 can only be the fallback.
  EXPECT_EQ(UtilityOperation3(nullptr, 1, 2, nullptr, 0, 0), 0u);
  UtilityMessagePopup(Title, FB_POPUP_STYLE_ERROR, 1, Buttons);
  // The popup went nowhere and bound nothing: no engine was told anything,
  // none stays bound, and the bound-engine announcement was not made.
  for (const TestEngine &Engine : Engines) {
    EXPECT_EQ(Engine.Popups, 0);
    EXPECT_TRUE(Engine.Codes.empty());
  }
  EXPECT_EQ(Private->DisplayEngine, nullptr);
  EXPECT_EQ(Announced, 0);

  Install(1);
  // An answer of 1 can be told from 0xFFFFFFFF, the result when no engine could be bound.
  Engines[1].DialogAnswer = 1;
  EXPECT_EQ(UtilityDialog(Title, Line, nullptr, FB_DIALOG_STYLE_CONFIRM, 1, 0, Buttons), 1u);
  EXPECT_EQ(Engines[1].DialogLines, (std::vector<std::u16string>{u"line"}));
  EXPECT_EQ(UtilityOperation3(nullptr, 5, 6, nullptr, 0, 0), 11u);
  EXPECT_EQ(Private->DisplayEngine, nullptr);
  // The dialog and the operation each bind and unbind for themselves, which gives two open and
  // close pairs, both with open byte 0.
  EXPECT_EQ(Engines[1].Codes, (std::vector<UINT32>{FB_DISPLAY_OPEN, FB_DISPLAY_CLOSE,
                                                   FB_DISPLAY_OPEN, FB_DISPLAY_CLOSE}));
  EXPECT_EQ(Engines[1].OpenBytes, (std::vector<int>{0, 0}));

  // Inside SendForm the engine SendForm bound is used and stays bound.
  Private->SendFormDepth = 1;
  // Set directly, as if SendForm had bound it, so no open command is recorded. Clearing Codes
  // removes the earlier pairs, and an empty list then proves that the popup neither opened nor
  // closed the engine.
  Private->DisplayEngine = &Engines[1].Protocol;
  Engines[1].Codes.clear();
  UtilityMessagePopup(Title, FB_POPUP_STYLE_ERROR, 1, Buttons);
  EXPECT_EQ(Engines[1].Popups, 1);
  EXPECT_TRUE(Engines[1].Codes.empty());
  EXPECT_EQ(Private->DisplayEngine, &Engines[1].Protocol);
  Private->SendFormDepth = 0;
}

}  // namespace
