// The form-set loader under arbitrary IFR, wrapped in a well-formed package
// list with strings in two languages and registered for a driver that
// answers every storage request through the hosted routing.
//
// Each input is registered, opened as SendForm opens a handle's first form
// set (OpenFormSet: export, find, copy, parse, defaults, storages from the
// driver), then every form's values are read and every storage's response
// built, the form set is released and the list removed. Whatever the load
// made must go again: a first load may grow the driver's parse and
// expression stacks, which live as long as the driver, so a load that leaves
// pool blocks behind twice in a row aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/driver.h"
#include "formset/formset.h"
#include "formset/load.h"
#include "hii/hii.h"
#include "host/host.h"
#include "storage/storage.h"
#include "tests/scale/block_driver.h"
#include "fuzz/check.h"

namespace {

const EFI_GUID kListGuid = {0x2E6B9D41, 0x7C18, 0x4F03, {0x9B, 0x52, 0xC1, 0x0A, 0x8E, 0x36, 0xD7, 0x4F}};
const EFI_GUID kVendorGuid = {0x1F2E3D4C, 0x5B6A, 0x4978, {0x86, 0x95, 0xA4, 0xB3, 0xC2, 0xD1, 0xE0, 0xF9}};

struct Firmware {
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  scale::BlockDriver Driver;
  std::vector<hii::Bytes> Strings;

  Firmware() {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    Check(St != nullptr);
    SetPlatformTables(St);
    Check(FormBrowserEntryPoint(nullptr, St) == EFI_SUCCESS);
    Database = scale::Database();
    // Room for any offset and width a storage of 16-bit size can name.
    Check(Database != nullptr && Driver.Install(kVendorGuid, 0x20000));
    for (size_t Index = 0; Index < Driver.Block.size(); Index++) {
      Driver.Block[Index] = static_cast<UINT8>(Index * 7 + 3);
    }
    Driver.Items[u"Speed"] = u"0010";
    Driver.Items[u"Mode"] = u"1";
    // Ids 1-6 as prompts, names of name/value items, device paths and
    // string values refer to them.
    hii::StringTable Table({"en-US", "fr-FR"});
    for (const char *Text : {"Title", "Speed", "VenHw(1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9)", "Mode", "x", ""}) {
      Table.Add(Text);
    }
    Table.Set(1, "fr-FR", u"Titre");
    Strings = Table.Packages();
  }
};

Firmware &Host() {
  static Firmware Instance;
  return Instance;
}

UINT64 LoadOnce(const uint8_t *Data, size_t Size) {
  Firmware &F = Host();
  UINT64 Before = 0;
  HostPoolStats(&Before, nullptr);
  {
    hii::Bytes List =
        hii::PackageListBuilder(kListGuid).Forms(hii::Bytes(Data, Data + Size)).Strings(F.Strings).Build();
    EFI_HII_HANDLE Handle = nullptr;
    Check(F.Database->NewPackageList(F.Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                     F.Driver.Handle, &Handle) == EFI_SUCCESS);
    EFI_GUID Guid = {};
    FB_FORM_SET *FormSet = nullptr;
    EFI_STATUS Status = OpenFormSet(Handle, &Guid, &FormSet, TRUE);
    if (EFI_ERROR(Status)) {
      ReleaseFailedFormSet(FormSet);
    } else {
      FormSet->Loaded = 1;
      FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) { LoadFormValues(Form); }
      FB_FOR_EACH(FB_STORAGE, Storage, &FormSet->StorageList, StorageLink) {
        CHAR16 *Response = nullptr;
        if (Storage->StorageType != FB_STORE_EFI_VARIABLE) {
          BuildStorageResponse(FormSet, Storage, &Response, FALSE);
        }
        FreePool(Response);
      }
      Check(DropFormSetsOfHandle(Handle) == EFI_SUCCESS);
    }
    Check(ListIsEmpty(&gBrowserPrivate->FormSetCache));
    Check(F.Database->RemovePackageList(F.Database, Handle) == EFI_SUCCESS);
  }
  UINT64 After = 0;
  HostPoolStats(&After, nullptr);
  return After - Before;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host();
  // A forms package holds at most 24 bits of length; far less is plenty.
  if (Size > 1 << 18) {
    return 0;
  }
  Check(LoadOnce(Data, Size) == 0 || LoadOnce(Data, Size) == 0);
  return 0;
}
