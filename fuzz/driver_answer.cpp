// A driver's configuration text under arbitrary input: the input, read as
// UCS-2, is what the driver answers to every ExtractConfig while a form set
// with a buffer storage, a name/value storage and questions of both is
// opened, and what BrowserCallback is asked to write; it is also read as a
// ConfigHdr. Opening, reading back every question and releasing must leave no
// pool block behind (beyond the parse stacks' first blocks, which live as
// long as the driver).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "driver/driver.h"
#include "formset/formset.h"
#include "formset/load.h"
#include "hii/hii.h"
#include "host/host.h"
#include "storage/storage.h"

namespace {

// Each input becomes one zero-terminated text in gAnswer, which the driver's Extract, the browser
// callback and the header parser all read. Host starts the firmware and registers the driver and
// its package list once per process, so it has to run before the first pool count. RunOnce then
// opens, exercises and drops the form set, and returns the change in pool blocks, which the entry
// point judges.
const EFI_GUID kListGuid = {0x2D7E3FAB, 0x5C82, 0x4A4F, {0x9B, 0x6E, 0x2A, 0xF1, 0x8C, 0x44, 0xD3, 0x75}};
const EFI_GUID kVendorGuid = {0x2D7E3FAB, 0x5C82, 0x4A4F, {0x9B, 0x6E, 0x2A, 0xF1, 0x8C, 0x44, 0xD3, 0x76}};
const EFI_GUID kStoreGuid = {0x2D7E3FAB, 0x5C82, 0x4A4F, {0x9B, 0x6E, 0x2A, 0xF1, 0x8C, 0x44, 0xD3, 0x77}};

std::vector<CHAR16> gAnswer;

// Each call hands out a new pool copy of the whole text, whatever was requested, so the receiver
// can free it without touching gAnswer.
EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING Request, EFI_STRING *Progress,
                          EFI_STRING *Results) {
  *Progress = Request;
  *Results = static_cast<CHAR16 *>(AllocateCopyPool(gAnswer.size() * sizeof(CHAR16), gAnswer.data()));
  return EFI_SUCCESS;
}

// Accepts every submit without storing it, so a later extract still answers with the input.
EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING, EFI_STRING *Progress) {
  *Progress = nullptr;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                           EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

EFI_HII_CONFIG_ACCESS_PROTOCOL gAccess = {Extract, Route, Callback};

struct Firmware {
  EFI_HANDLE Driver = nullptr;
  EFI_HII_HANDLE Handle = nullptr;
  // The protocol database keeps the pointer to these bytes, not a copy, so they must live as long
  // as the driver handle.
  hii::Bytes Path;
  hii::Bytes List;

  Firmware() {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    FormBrowserEntryPoint(nullptr, St);
    // The length is little-endian: 20 is the 4-byte node header plus the 16-byte GUID added next.
    Path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
    hii::PutGuid(Path, kVendorGuid);
    Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    EFI_GUID PathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
    EFI_GUID AccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
    gBS->InstallMultipleProtocolInterfaces(&Driver, &PathGuid, Path.data(), &AccessGuid, &gAccess, nullptr);
    hii::StringTable Strings;
    EFI_STRING_ID T = Strings.Add("T");
    EFI_STRING_ID A = Strings.Add("A");
    EFI_STRING_ID B = Strings.Add("B");
    hii::IfrBuilder Ifr;
    // The buffer questions fill the 8-byte storage exactly: a 4-byte number at offset 0, then at
    // most two CHAR16 at offset 4. For the name/value questions VarStoreInfo is a string id, so A
    // and B name their items.
    Ifr.FormSet(kListGuid, T, 0)
        .VarStore(kStoreGuid, 1, 8, "Cfg")
        .VarStoreNameValue(2, kStoreGuid)
        .Form(1, T)
        .Numeric({.Prompt = T, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0}, EFI_IFR_NUMERIC_SIZE_4, 0, 9, 1)
        .String({.Prompt = T, .QuestionId = 2, .VarStoreId = 1, .VarStoreInfo = 4}, 0, 2)
        .Numeric({.Prompt = T, .QuestionId = 3, .VarStoreId = 2, .VarStoreInfo = A}, EFI_IFR_NUMERIC_SIZE_2, 0, 9, 1)
        .String({.Prompt = T, .QuestionId = 4, .VarStoreId = 2, .VarStoreInfo = B}, 0, 3)
        .End()
        .End();
    List = hii::PackageListBuilder(kListGuid).Forms(Ifr).Strings(Strings.Packages()).Build();
    EFI_HII_DATABASE_PROTOCOL *Database = gBrowserPrivate->HiiDatabase;
    Database->NewPackageList(Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), Driver,
                             &Handle);
  }
};

Firmware &Host() {
  static Firmware Instance;
  return Instance;
}

UINT64 RunOnce() {
  UINT64 Before = 0, After = 0;
  HostPoolStats(&Before, nullptr);
  EFI_GUID Any = {};
  FB_FORM_SET *FormSet = nullptr;
  if (EFI_ERROR(OpenFormSet(Host().Handle, &Any, &FormSet, TRUE))) {
    // A failed open can leave a partly built form set, which must be released here or it would
    // count as a leak.
    ReleaseFailedFormSet(FormSet);
  } else {
    FormSet->Loaded = 1;
    FB_FORM *Form = LookupForm(FormSet, 0);
    LoadFormValues(Form);
    gBrowserPrivate->SendFormDepth = 1;
    gBrowserPrivate->Selection->FormSet = FormSet;
    gBrowserPrivate->Selection->Form = Form;
    UINTN Size = 0;
    RunBrowserCallback(&Size, gAnswer.data(), FALSE, &kStoreGuid, u"Cfg");
    LoadFormValues(Form);
    SubmitFormSet(FormSet);
    // The selection must not keep pointers to a form set that is about to be dropped.
    gBrowserPrivate->Selection->FormSet = nullptr;
    gBrowserPrivate->Selection->Form = nullptr;
    gBrowserPrivate->SendFormDepth = 0;
    DropFormSetsOfHandle(Host().Handle);
  }
  EFI_GUID Guid = {};
  CHAR16 *Name = nullptr;
  ParseConfigHdr(gAnswer.data(), &Guid, &Name);
  FreePool(Name);
  HostPoolStats(&After, nullptr);
  return After - Before;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host();
  if (Size > 1 << 16) {
    return 0;
  }
  // The extra unit stays zero and ends the text. With Size 5 there are three units: two from the
  // input and the terminator, and the odd last byte is dropped.
  gAnswer.assign(Size / 2 + 1, 0);
  for (size_t Index = 0; Index + 1 < Size; Index += 2) {
    gAnswer[Index / 2] = static_cast<CHAR16>(Data[Index] | (Data[Index + 1] << 8));
  }
  // The second run happens only if the first changed the count; blocks kept by growing parse
  // stacks are already there by then, so only a repeated change aborts.
  if (RunOnce() != 0 && RunOnce() != 0) {
    std::abort();
  }
  return 0;
}
