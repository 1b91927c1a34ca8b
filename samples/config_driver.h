// A configuration driver that keeps every storage of its form sets in UEFI
// variables: each buffer storage in one variable named after the storage
// (under the storage's GUID), each name/value item in a variable of its own
// name. Its EFI_HII_CONFIG_ACCESS_PROTOCOL answers ExtractConfig and
// RouteConfig through the configuration-routing service (BlockToConfig and
// ConfigToBlock); question callbacks go to a function the owner supplies.
//
// The sample platform uses one per form set; `corvane run` uses one for the
// package lists it loads from files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/hii.h"

namespace corvane::samples {

// A buffer storage: its variable and the bytes it starts with.
struct BufferStore {
  EFI_GUID Guid{};
  std::u16string Name;
  std::vector<uint8_t> Initial;  // also gives the storage's size
};

// A name/value item: a little-endian number of Width bytes.
struct NameValueItem {
  std::u16string Name;
  uint16_t Width = 1;
  uint64_t Initial = 0;
};

struct NameValueStore {
  EFI_GUID Guid{};
  std::vector<NameValueItem> Items;
};

// Attributes of every variable the driver writes.
constexpr UINT32 kVariableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

class VariableConfigDriver {
 public:
  using Callback = std::function<EFI_STATUS(VariableConfigDriver &Driver, EFI_BROWSER_ACTION Action,
                                            EFI_QUESTION_ID QuestionId, UINT8 Type,
                                            EFI_IFR_TYPE_VALUE *Value,
                                            EFI_BROWSER_ACTION_REQUEST *Request)>;

  // VendorGuid names the driver's device-path node, which makes its
  // configuration headers unique.
  explicit VariableConfigDriver(const EFI_GUID &VendorGuid);
  ~VariableConfigDriver();
  VariableConfigDriver(const VariableConfigDriver &) = delete;
  VariableConfigDriver &operator=(const VariableConfigDriver &) = delete;

  void AddBuffer(BufferStore Store) { Buffers_.push_back(std::move(Store)); }
  void AddNameValue(NameValueStore Store) { NameValues_.push_back(std::move(Store)); }
  // Adds one item to the name/value storage of Guid, made when needed.
  void AddNameValueItem(const EFI_GUID &Guid, NameValueItem Item);
  void SetCallback(Callback Function) { Callback_ = std::move(Function); }

  // Creates the driver handle with the device path and the configuration
  // interface, writes every storage's initial contents into variables that
  // do not exist yet, and registers PackageList with the HII database for
  // that handle. EFI_SUCCESS, or the first failing service's status with
  // everything it did undone.
  EFI_STATUS Start(const EFI_HII_PACKAGE_LIST_HEADER *PackageList);
  // Removes the package list and the handle's interfaces.
  void Stop();
  // Writes the initial contents of every storage whose variable does not
  // exist yet (Start does this for the storages known by then).
  void EnsureVariables();
  bool KeepsBuffer(const EFI_GUID &Guid, const std::u16string &Name) const;
  bool KeepsNameValue(const EFI_GUID &Guid, const std::u16string &Name) const;

  EFI_HANDLE DriverHandle() const { return Handle_; }
  EFI_HII_HANDLE HiiHandle() const { return HiiHandle_; }
  EFI_HII_CONFIG_ACCESS_PROTOCOL *Access() { return &Holder_.Access; }

  // The current bytes of a buffer storage (its variable, else its initial
  // contents); false for a storage the driver does not keep.
  bool ReadBuffer(const EFI_GUID &Guid, const std::u16string &Name, std::vector<uint8_t> *Bytes) const;

  // Members of the configuration interface.
  EFI_STATUS ExtractConfig(const CHAR16 *Request, EFI_STRING *Progress, EFI_STRING *Results);
  EFI_STATUS RouteConfig(const CHAR16 *Configuration, EFI_STRING *Progress);
  EFI_STATUS OnCallback(EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId, UINT8 Type,
                        EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *Request);

 private:
  struct Holder {
    EFI_HII_CONFIG_ACCESS_PROTOCOL Access;
    VariableConfigDriver *Owner;
  };

  EFI_STATUS ExtractOne(const std::u16string &Request, std::u16string *Response);
  EFI_STATUS RouteOne(const std::u16string &Configuration);
  const BufferStore *FindBuffer(const std::u16string &Header) const;
  const NameValueStore *FindNameValue(const std::u16string &Header) const;
  std::u16string HeaderOf(const EFI_GUID &Guid, const std::u16string *Name) const;

  Holder Holder_{};
  std::vector<uint8_t> DevicePath_;
  EFI_HANDLE Handle_ = nullptr;
  EFI_HII_HANDLE HiiHandle_ = nullptr;
  std::vector<BufferStore> Buffers_;
  std::vector<NameValueStore> NameValues_;
  Callback Callback_;
};

// Configuration-string pieces, as the drivers write them.
std::u16string HeaderHex(const uint8_t *Bytes, size_t Count);  // lower-case, memory order
std::u16string NameHex(const std::u16string &Name);            // four digits a character

}  // namespace corvane::samples
