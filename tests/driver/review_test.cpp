// A hosted program may stop the firmware and start another in the same
// process: the driver entry must then keep no service or event of the first
// firmware, whether the new entry succeeds or fails.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "driver/driver.h"
#include "formset/formset.h"
#include "host/host.h"
#include "platform/protocols.h"

namespace {

EFI_GUID FontGuid = EFI_HII_FONT_PROTOCOL_GUID;
EFI_GUID FromTextGuid = EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL_GUID;
const CHAR16 VendorText[] = u"VenHw(1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9)";

// Takes the only instance of Protocol off its handle.
void Uninstall(EFI_GUID *Protocol) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  ASSERT_EQ(gBS->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &Count, &Handles), EFI_SUCCESS);
  ASSERT_EQ(Count, 1u);
  VOID *Interface = nullptr;
  ASSERT_EQ(gBS->HandleProtocol(Handles[0], Protocol, &Interface), EFI_SUCCESS);
  ASSERT_EQ(gBS->UninstallProtocolInterface(Handles[0], Protocol, Interface), EFI_SUCCESS);
  gBS->FreePool(Handles);
}

// A first firmware in which the driver started, made a device path from
// text and began following the user manager's arrival; then stopped.
void RunFirstFirmware() {
  EFI_SYSTEM_TABLE *First = HostFirmwareStart();
  ASSERT_NE(First, nullptr);
  ASSERT_EQ(FormBrowserEntryPoint(nullptr, First), EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  ASSERT_EQ(TextToDevicePath(VendorText, &Path), EFI_SUCCESS);
  ASSERT_NE(Path, nullptr);
  FreePool(Path);
  HostFirmwareStop();
}

TEST(DriverRestartReview, TextToPathServiceOfAnEarlierFirmwareIsNotUsed) {
  RunFirstFirmware();
  EFI_SYSTEM_TABLE *Second = HostFirmwareStart();
  ASSERT_NE(Second, nullptr);
  Uninstall(&FromTextGuid);
  ASSERT_EQ(FormBrowserEntryPoint(nullptr, Second), EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  EXPECT_EQ(TextToDevicePath(VendorText, &Path), EFI_NOT_READY);
  EXPECT_EQ(Path, nullptr);
  HostFirmwareStop();
}

// Events of the running firmware, and closes of any other event.
std::set<EFI_EVENT> Created;
int ForeignCloses = 0;
EFI_CREATE_EVENT RealCreateEvent = nullptr;
EFI_CREATE_EVENT_EX RealCreateEventEx = nullptr;
EFI_CLOSE_EVENT RealCloseEvent = nullptr;

EFI_STATUS EFIAPI TrackCreateEvent(UINT32 Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify,
                                   VOID *Context, EFI_EVENT *Event) {
  EFI_STATUS Status = RealCreateEvent(Type, Tpl, Notify, Context, Event);
  if (Status == EFI_SUCCESS) Created.insert(*Event);
  return Status;
}
EFI_STATUS EFIAPI TrackCreateEventEx(UINT32 Type, EFI_TPL Tpl, EFI_EVENT_NOTIFY Notify,
                                     const VOID *Context, const EFI_GUID *Group,
                                     EFI_EVENT *Event) {
  EFI_STATUS Status = RealCreateEventEx(Type, Tpl, Notify, Context, Group, Event);
  if (Status == EFI_SUCCESS) Created.insert(*Event);
  return Status;
}
EFI_STATUS EFIAPI TrackCloseEvent(EFI_EVENT Event) {
  if (Created.erase(Event) == 0) {
    ForeignCloses++;
    return EFI_INVALID_PARAMETER;
  }
  return RealCloseEvent(Event);
}

TEST(DriverRestartReview, FailedEntryClosesNoEventOfAnEarlierFirmware) {
  RunFirstFirmware();
  EFI_SYSTEM_TABLE *Second = HostFirmwareStart();
  ASSERT_NE(Second, nullptr);
  Uninstall(&FontGuid);
  RealCreateEvent = gBS->CreateEvent;
  RealCreateEventEx = gBS->CreateEventEx;
  RealCloseEvent = gBS->CloseEvent;
  gBS->CreateEvent = TrackCreateEvent;
  gBS->CreateEventEx = TrackCreateEventEx;
  gBS->CloseEvent = TrackCloseEvent;
  EXPECT_EQ(FormBrowserEntryPoint(nullptr, Second), EFI_NOT_FOUND);
  gBS->CreateEvent = RealCreateEvent;
  gBS->CreateEventEx = RealCreateEventEx;
  gBS->CloseEvent = RealCloseEvent;
  EXPECT_EQ(ForeignCloses, 0);
  EXPECT_TRUE(Created.empty()) << "events the failed entry left open";
  HostFirmwareStop();
}

}  // namespace
