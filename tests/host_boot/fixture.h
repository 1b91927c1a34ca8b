// A fresh hosted firmware per test.
#pragma once

#include <gtest/gtest.h>

#include "host/host.h"
#include "platform/lib.h"

// Starts the firmware before a test and stops it afterwards, giving derived fixtures the system
// table and its two service tables. A derived SetUp has to call this one before it uses Bs or Rt.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    St = HostFirmwareStart();
    // A failed assertion returns from SetUp here, before the null table would be dereferenced.
    ASSERT_NE(St, nullptr);
    Bs = St->BootServices;
    Rt = St->RuntimeServices;
  }
  void TearDown() override { HostFirmwareStop(); }

  UINT64 LiveBlocks() {
    UINT64 Blocks = 0;
    HostPoolStats(&Blocks, nullptr);
    return Blocks;
  }

  EFI_SYSTEM_TABLE *St = nullptr;
  EFI_BOOT_SERVICES *Bs = nullptr;
  EFI_RUNTIME_SERVICES *Rt = nullptr;
};

constexpr EFI_GUID kGuidA = {0xA0A0A0A0, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kGuidB = {0xB0B0B0B0, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kGuidC = {0xC0C0C0C0, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// Services take non-const GUID pointers.
inline EFI_GUID *G(const EFI_GUID &Guid) { return const_cast<EFI_GUID *>(&Guid); }
