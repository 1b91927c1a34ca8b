// A configuration driver for large and fuzzed form sets: one handle with a
// vendor device path and EFI_HII_CONFIG_ACCESS_PROTOCOL, whose buffer
// storages all share one byte block answered through the hosted routing
// (BlockToConfig for ExtractConfig, ConfigToBlock for RouteConfig), and whose
// name/value items live in a map. Used by the scale tests, the load benchmark
// and the fuzz targets, which need the same driver without gtest.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hii/hii.h"
#include "platform/lib.h"
#include "platform/protocols.h"

namespace scale {

struct BlockDriver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access;  // first: the interface pointer is the record
  EFI_HANDLE Handle = nullptr;
  hii::Bytes Path;
  std::vector<UINT8> Block;
  std::map<std::u16string, std::u16string> Items;
  // When set, every ExtractConfig answers with this text as it stands, as a
  // driver that gets its answers wrong would.
  bool FixedAnswer = false;
  std::u16string Answer;
  UINT64 Extracts = 0;
  UINT64 Routes = 0;
  std::u16string LastRouted;

  static BlockDriver *Of(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
    return reinterpret_cast<BlockDriver *>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(This));
  }

  static EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() {
    EFI_GUID Guid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;
    EFI_HII_CONFIG_ROUTING_PROTOCOL *Found = nullptr;
    gBS->LocateProtocol(&Guid, nullptr, reinterpret_cast<VOID **>(&Found));
    return Found;
  }

  static size_t Length(const CHAR16 *Text) {
    size_t Count = 0;
    while (Text[Count] != 0) Count++;
    return Count;
  }

  // The end of the ConfigHdr: the first '&' after "&PATH=", or the end.
  static size_t HeaderEnd(const std::u16string &Text) {
    size_t Path = Text.find(u"&PATH=");
    if (Path == std::u16string::npos) return Text.size();
    size_t End = Text.find(u'&', Path + 6);
    return End == std::u16string::npos ? Text.size() : End;
  }

  static EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                   EFI_STRING *Progress, EFI_STRING *Results) {
    if (Progress == nullptr || Results == nullptr) return EFI_INVALID_PARAMETER;
    *Results = nullptr;
    *Progress = Request;
    if (Request == nullptr) return EFI_NOT_FOUND;
    BlockDriver *Driver = Of(This);
    Driver->Extracts++;
    std::u16string Text(reinterpret_cast<const char16_t *>(Request), Length(Request));
    if (Driver->FixedAnswer) {
      *Results = AllocateCopyString(reinterpret_cast<const CHAR16 *>(Driver->Answer.c_str()));
      *Progress = Request + Text.size();
      return *Results == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
    }
    if (Text.find(u"&OFFSET=") != std::u16string::npos) {
      EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = BlockDriver::Routing();
      EFI_STRING Unused = nullptr;
      return Routing->BlockToConfig(Routing, Request, Driver->Block.data(), Driver->Block.size(), Results, &Unused);
    }
    size_t At = HeaderEnd(Text);
    std::u16string Answer = Text.substr(0, At);
    while (At < Text.size()) {
      size_t Next = Text.find(u'&', At + 1);
      std::u16string Name = Text.substr(At + 1, Next == std::u16string::npos ? std::u16string::npos : Next - At - 1);
      auto Item = Driver->Items.find(Name);
      if (Item != Driver->Items.end()) Answer += u"&" + Name + u"=" + Item->second;
      if (Next == std::u16string::npos) break;
      At = Next;
    }
    *Results = AllocateCopyString(reinterpret_cast<const CHAR16 *>(Answer.c_str()));
    if (*Results == nullptr) return EFI_OUT_OF_RESOURCES;
    *Progress = Request + Text.size();
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Configuration,
                                 EFI_STRING *Progress) {
    if (Configuration == nullptr || Progress == nullptr) return EFI_INVALID_PARAMETER;
    BlockDriver *Driver = Of(This);
    Driver->Routes++;
    std::u16string Text(reinterpret_cast<const char16_t *>(Configuration), Length(Configuration));
    Driver->LastRouted = Text;
    if (Text.find(u"&OFFSET=") != std::u16string::npos) {
      EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = BlockDriver::Routing();
      UINTN Size = Driver->Block.size();
      return Routing->ConfigToBlock(Routing, Configuration, Driver->Block.data(), &Size, Progress);
    }
    size_t At = HeaderEnd(Text);
    while (At < Text.size()) {
      size_t Next = Text.find(u'&', At + 1);
      std::u16string Pair = Text.substr(At + 1, Next == std::u16string::npos ? std::u16string::npos : Next - At - 1);
      size_t Equal = Pair.find(u'=');
      if (Equal != std::u16string::npos) Driver->Items[Pair.substr(0, Equal)] = Pair.substr(Equal + 1);
      if (Next == std::u16string::npos) break;
      At = Next;
    }
    *Progress = Configuration + Text.size();
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID,
                                    UINT8, EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
    return EFI_UNSUPPORTED;
  }

  // Installs the device path (a vendor node of Vendor) and the access on a
  // new handle. False when the firmware refuses.
  bool Install(const EFI_GUID &Vendor, size_t BlockSize) {
    Access.ExtractConfig = Extract;
    Access.RouteConfig = Route;
    Access.Callback = Callback;
    Block.assign(BlockSize, 0);
    Path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
    hii::PutGuid(Path, Vendor);
    Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    EFI_GUID PathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
    EFI_GUID AccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
    return !EFI_ERROR(gBS->InstallProtocolInterface(&Handle, &PathGuid, EFI_NATIVE_INTERFACE, Path.data())) &&
           !EFI_ERROR(gBS->InstallProtocolInterface(&Handle, &AccessGuid, EFI_NATIVE_INTERFACE, &Access));
  }
};

inline EFI_HII_DATABASE_PROTOCOL *Database() {
  EFI_GUID Guid = EFI_HII_DATABASE_PROTOCOL_GUID;
  EFI_HII_DATABASE_PROTOCOL *Found = nullptr;
  gBS->LocateProtocol(&Guid, nullptr, reinterpret_cast<VOID **>(&Found));
  return Found;
}

}  // namespace scale
