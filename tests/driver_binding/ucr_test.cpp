// "UCR" values shorter than 32 bits still choose the display engine: the
// variable is read into a zero-filled buffer and its first 32-bit value is
// what counts.
#include <gtest/gtest.h>

#include <vector>

#include "driver/binding.h"
#include "driver/driver.h"
#include "host/host.h"

namespace {

// Boots the driver once per case with only the first candidate engine installed, stores a short
// variable and binds. A nonzero value forces an engine that is not there, so the bind fails, while
// zero leaves the normal order, which finds the installed one.
const EFI_GUID kFirstCandidate = FB_DISPLAY_ENGINE_1_GUID;
const EFI_GUID kUcrVendor = FB_DISPLAY_ENGINE_CHOICE_GUID;

EFI_STATUS EFIAPI Command(FB_CORE_SERVICE_PROTOCOL *, UINT32, UINT32, VOID *) {
  return EFI_SUCCESS;
}
FB_DISPLAY_ENGINE_PROTOCOL gFirst = {0, Command, nullptr, nullptr, nullptr};

TEST(Ucr, ShortValuesAreReadAsTheirFirst32Bits) {
  // The missing high bytes count as zero and the lowest byte comes first, so {0, 1} reads as
  // 0x00000100 = 256. That is nonzero although its first byte is 0.
  struct Case {
    const char *Name;
    std::vector<UINT8> Ucr;
    EFI_STATUS Status;  // only the first candidate is installed
  } Cases[] = {
      {"one byte 1 forces the missing engine", {1}, EFI_NOT_FOUND},
      {"two bytes, high one set", {0, 1}, EFI_NOT_FOUND},
      {"one byte 0 leaves the order", {0}, EFI_SUCCESS},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // A fresh firmware for each case, so neither the variable nor the engine carries over.
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    ASSERT_NE(St, nullptr);
    ASSERT_EQ(FormBrowserEntryPoint(nullptr, St), EFI_SUCCESS);
    EFI_HANDLE Handle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&Handle, const_cast<EFI_GUID *>(&kFirstCandidate),
                                            EFI_NATIVE_INTERFACE, &gFirst),
              EFI_SUCCESS);
    CHAR16 Name[] = u"UCR";
    std::vector<UINT8> Data = C.Ucr;
    ASSERT_EQ(gRT->SetVariable(Name, const_cast<EFI_GUID *>(&kUcrVendor),
                               EFI_VARIABLE_BOOTSERVICE_ACCESS, Data.size(), Data.data()),
              EFI_SUCCESS);
    EXPECT_EQ(BindDisplayEngine(1), C.Status);
    EXPECT_EQ(gBrowserPrivate->DisplayEngine, C.Status == EFI_SUCCESS ? &gFirst : nullptr);
    // Unbinds while the firmware still runs; in the failing cases no engine is bound at this
    // point.
    UnbindDisplayEngine();
    HostFirmwareStop();
  }
}

}  // namespace
