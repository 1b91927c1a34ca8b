// run's Exit page and the menus of its form sets.
#include "app/exit_page.h"

#include "browser/browser.h"
#include "platform/lib.h"

namespace corvane::app {
namespace {

const EFI_GUID kExitPageFormSetGuid = {0x5C0E7A91, 0x2B64, 0x4F1D, {0x9E, 0x37, 0xA8, 0x41, 0x6B, 0xD2, 0x0C, 0xE5}};
const EFI_GUID kExitPageListGuid = {0x5C0E7A92, 0x2B64, 0x4F1D, {0x9E, 0x37, 0xA8, 0x41, 0x6B, 0xD2, 0x0C, 0xE5}};
const EFI_GUID kExitPageVendorGuid = {0x5C0E7A93, 0x2B64, 0x4F1D, {0x9E, 0x37, 0xA8, 0x41, 0x6B, 0xD2, 0x0C, 0xE5}};
// The menus of a run: this GUID with the menu's position in its first field.
const EFI_GUID kRunMenuGuid = {0x7D3A4C00, 0x91E2, 0x4B58, {0x86, 0x0F, 0x3C, 0x5A, 0xE2, 0x17, 0x9B, 0x44}};

// The page's questions and the request each one makes, in the order shown.
struct ExitChoice {
  const char *Prompt;
  const char *Help;
  EFI_BROWSER_ACTION_REQUEST Request;
};
const ExitChoice kChoices[] = {
    {"Save Changes and Exit", "Saves every change, then leaves", EFI_BROWSER_ACTION_REQUEST_SUBMIT},
    {"Discard Changes and Exit", "Leaves without saving", EFI_BROWSER_ACTION_REQUEST_EXIT},
    {"Load Defaults", "Puts the standard defaults into every form", FB_REQUEST_DEFAULTS_STANDARD},
    {"Save Changes", "Saves every change and stays", FB_REQUEST_SAVE},
    {"Discard Changes", "Goes back to the saved settings", FB_REQUEST_LOAD_PREVIOUS},
};
constexpr EFI_QUESTION_ID kFirstQuestion = 0x7E01;

hii::Bytes ExitPageList() {
  hii::StringTable S({"en-US"});
  hii::IfrBuilder I;
  I.FormSet(kExitPageFormSetGuid, S.Add("Exit"), S.Add("Leave setup"), {EFI_HII_PLATFORM_SETUP_FORMSET_GUID})
      .Form(1, S.Add("Exit Options"));
  for (size_t N = 0; N < sizeof kChoices / sizeof kChoices[0]; ++N) {
    I.Action1({.Prompt = S.Add(kChoices[N].Prompt), .Help = S.Add(kChoices[N].Help),
               .QuestionId = (EFI_QUESTION_ID)(kFirstQuestion + N), .Flags = EFI_IFR_FLAG_CALLBACK});
  }
  I.End().End();
  return hii::PackageListBuilder(kExitPageListGuid).Forms(I).Strings(S.Packages()).Build();
}

EFI_STATUS ExitPageCallback(samples::VariableConfigDriver &, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, UINT8,
                            EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *Request) {
  size_t N = (size_t)(Id - kFirstQuestion);
  if (Id < kFirstQuestion || N >= sizeof kChoices / sizeof kChoices[0]) return EFI_UNSUPPORTED;
  if (Action == EFI_BROWSER_ACTION_CHANGING) return EFI_SUCCESS;
  if (Action != EFI_BROWSER_ACTION_CHANGED || Request == nullptr) return EFI_UNSUPPORTED;
  *Request = kChoices[N].Request;
  return EFI_SUCCESS;
}

}  // namespace

RunMenus::~RunMenus() { Remove(); }

EFI_STATUS RunMenus::Install(std::vector<EFI_HII_HANDLE> *Handles) {
  if (Driver_ != nullptr) return EFI_ALREADY_STARTED;
  List_ = ExitPageList();
  Driver_ = std::make_unique<samples::VariableConfigDriver>(kExitPageVendorGuid);
  Driver_->SetCallback(ExitPageCallback);
  EFI_STATUS Status = Driver_->Start((const EFI_HII_PACKAGE_LIST_HEADER *)List_.data());
  if (Status != EFI_SUCCESS) {
    Driver_.reset();
    return Status;
  }
  Handles->push_back(Driver_->HiiHandle());
  // The vectors are sized once: the protocol database keeps pointers into them.
  size_t Count = Handles->size();
  MenuGuids_.assign(Count + 1, EFI_GUID{});
  Providers_.assign(Count, FB_MENU_PROVIDER_PROTOCOL{});
  ProviderHandles_.assign(Count, nullptr);
  for (size_t N = 0; N < Count && Status == EFI_SUCCESS; ++N) {
    MenuGuids_[N] = kRunMenuGuid;
    MenuGuids_[N].Data1 += (UINT32)N;
    Providers_[N].HiiHandle = (*Handles)[N];
    Providers_[N].Word6 = N + 1 == Count ? FB_MENU_EXIT_PAGE : 0;
    Status = gBS->InstallProtocolInterface(&ProviderHandles_[N], &MenuGuids_[N], EFI_NATIVE_INTERFACE,
                                           &Providers_[N]);
    if (Status != EFI_SUCCESS) ProviderHandles_[N] = nullptr;
  }
  if (Status == EFI_SUCCESS) {
    EFI_GUID OrderGuid = FB_MENU_ORDER_GUID;
    Order_.MenuGuids = MenuGuids_.data();
    Status = gBS->InstallProtocolInterface(&OrderHandle_, &OrderGuid, EFI_NATIVE_INTERFACE, &Order_);
    if (Status != EFI_SUCCESS) OrderHandle_ = nullptr;
  }
  if (Status != EFI_SUCCESS) {
    Handles->pop_back();
    Remove();
  }
  return Status;
}

void RunMenus::Remove() {
  if (gBS != nullptr) {
    if (OrderHandle_ != nullptr) {
      EFI_GUID OrderGuid = FB_MENU_ORDER_GUID;
      gBS->UninstallProtocolInterface(OrderHandle_, &OrderGuid, &Order_);
    }
    for (size_t N = 0; N < ProviderHandles_.size(); ++N) {
      if (ProviderHandles_[N] != nullptr) {
        gBS->UninstallProtocolInterface(ProviderHandles_[N], &MenuGuids_[N], &Providers_[N]);
      }
    }
  }
  OrderHandle_ = nullptr;
  ProviderHandles_.clear();
  Providers_.clear();
  MenuGuids_.clear();
  if (Driver_ != nullptr) Driver_->Stop();
  Driver_.reset();
}

}  // namespace corvane::app
