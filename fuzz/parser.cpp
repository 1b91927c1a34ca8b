// The IFR parser under arbitrary bytes as a form set's IFR.
//
// The input is the IFR stream itself. When it is long enough, bytes 2 to 17
// (where a FORM_SET opcode carries its GUID) become the form set's GUID, so
// the walk gets past the GUID check and into the forms. The bytes are handed
// over in a pool block of exactly their size, so a read past IfrData is
// caught. Every record the parse makes must be released by FreeFormSet: a
// parse that leaves pool blocks behind (beyond the parse stacks' first
// blocks, which live as long as the driver) aborts.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/driver.h"
#include "formset/formset.h"
#include "hii/hii.h"
#include "host/host.h"

namespace {

const EFI_GUID kListGuid = {0x0C6D2E9A, 0x4B71, 0x4F3E, {0x8A, 0x5D, 0x19, 0xE0, 0x7B, 0x33, 0xC2, 0x64}};
const EFI_GUID kVendorGuid = {0x1F2E3D4C, 0x5B6A, 0x4978, {0x86, 0x95, 0xA4, 0xB3, 0xC2, 0xD1, 0xE0, 0xF9}};

struct Firmware {
  EFI_HANDLE Driver = nullptr;
  EFI_HII_HANDLE Strings = nullptr;
  hii::Bytes Path;
  hii::Bytes List;

  Firmware() {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    SetPlatformTables(St);
    FormBrowserEntryPoint(nullptr, St);
    Path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
    hii::PutGuid(Path, kVendorGuid);
    Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    EFI_GUID PathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
    gBS->InstallProtocolInterface(&Driver, &PathGuid, EFI_NATIVE_INTERFACE, Path.data());
    // Texts for the string ids that questions, GET and SET and device
    // storages look up.
    hii::StringTable Table;
    for (const char *Text : {"Title", "Speed", "VenHw(1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9)", "Mode", "x", ""}) {
      Table.Add(Text);
    }
    hii::IfrBuilder Ifr;
    Ifr.FormSet(kListGuid, 1, 0).End();
    List = hii::PackageListBuilder(kListGuid).Forms(Ifr).Strings(Table.Packages()).Build();
    EFI_GUID DatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
    EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
    gBS->LocateProtocol(&DatabaseGuid, nullptr, reinterpret_cast<VOID **>(&Database));
    Database->NewPackageList(Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), Driver,
                             &Strings);
  }
};

Firmware &Host() {
  static Firmware Instance;
  return Instance;
}

UINT64 ParseOnce(const uint8_t *Data, size_t Size) {
  UINT64 Before = 0, After = 0;
  HostPoolStats(&Before, nullptr);
  FB_FORM_SET *FormSet = static_cast<FB_FORM_SET *>(AllocateZeroPool(sizeof(FB_FORM_SET)));
  FormSet->Signature = FB_FORM_SET_SIGNATURE;
  FormSet->HiiHandle = Host().Strings;
  FormSet->DriverHandle = Host().Driver;
  if (Size >= 18) {
    CopyMem(&FormSet->FormSetGuid, Data + 2, sizeof(EFI_GUID));
  }
  FormSet->IfrLength = static_cast<UINT32>(Size);
  FormSet->IfrData = static_cast<UINT8 *>(AllocateCopyPool(Size, Data));
  ParseIfrFormSet(FormSet);
  FreeFormSet(FormSet);
  HostPoolStats(&After, nullptr);
  return After - Before;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host();
  if (Size > 1 << 20) {
    return 0;
  }
  // A first use of a parse stack keeps its block; a second parse of the same
  // bytes must then leave nothing behind.
  if (ParseOnce(Data, Size) != 0 && ParseOnce(Data, Size) != 0) {
    std::abort();
  }
  return 0;
}
