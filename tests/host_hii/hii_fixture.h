// Shared fixture of the hosted HII tests: a fresh firmware per test, the HII
// protocols located, and small builders for package lists made by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/hii.h"
#include "platform/lib.h"
#include "platform/protocols.h"

using Bytes = std::vector<UINT8>;

inline void Append(Bytes *To, const Bytes &From) { To->insert(To->end(), From.begin(), From.end()); }

inline void Put16(Bytes *To, UINT16 Value) {
  To->push_back(static_cast<UINT8>(Value));
  To->push_back(static_cast<UINT8>(Value >> 8));
}

inline void Put32(Bytes *To, UINT32 Value) {
  for (int Shift = 0; Shift < 32; Shift += 8) {
    To->push_back(static_cast<UINT8>(Value >> Shift));
  }
}

inline void PutGuid(Bytes *To, const EFI_GUID &Guid) {
  const auto *Raw = reinterpret_cast<const UINT8 *>(&Guid);
  To->insert(To->end(), Raw, Raw + sizeof(Guid));
}

inline void PutText(Bytes *To, const std::u16string &Text) {
  for (char16_t Char : Text) {
    Put16(To, Char);
  }
  Put16(To, 0);
}

// A package: header with its length, then Body.
inline Bytes Package(UINT8 Type, const Bytes &Body) {
  Bytes Out(4);
  HiiSetPackageHeader(reinterpret_cast<EFI_HII_PACKAGE_HEADER *>(Out.data()),
                      static_cast<UINT32>(4 + Body.size()), Type);
  Append(&Out, Body);
  return Out;
}

inline Bytes GuidPackage(const EFI_GUID &Guid, const Bytes &Data = {}) {
  Bytes Body;
  PutGuid(&Body, Guid);
  Append(&Body, Data);
  return Package(EFI_HII_PACKAGE_TYPE_GUID, Body);
}

// String blocks.
inline Bytes Ucs2(const std::u16string &Text) {
  Bytes Out{EFI_HII_SIBT_STRING_UCS2};
  PutText(&Out, Text);
  return Out;
}
inline Bytes Skip1(UINT8 Count) { return {EFI_HII_SIBT_SKIP1, Count}; }
inline Bytes Skip2(UINT16 Count) {
  Bytes Out{EFI_HII_SIBT_SKIP2};
  Put16(&Out, Count);
  return Out;
}
inline Bytes Duplicate(UINT16 Id) {
  Bytes Out{EFI_HII_SIBT_DUPLICATE};
  Put16(&Out, Id);
  return Out;
}
inline const Bytes kEndBlock{EFI_HII_SIBT_END};

// A string package for Language holding Blocks as given (add kEndBlock).
inline Bytes StringPackage(const char *Language, const std::vector<Bytes> &Blocks,
                           UINT16 LanguageName = 0) {
  Bytes Body;
  UINT32 HdrSize = static_cast<UINT32>(EFI_HII_STRING_PACKAGE_FIXED_SIZE + std::strlen(Language) + 1);
  Put32(&Body, HdrSize);
  Put32(&Body, HdrSize);
  Body.resize(Body.size() + 32, 0);  // language window
  Put16(&Body, LanguageName);
  Body.insert(Body.end(), Language, Language + std::strlen(Language) + 1);
  for (const auto &Block : Blocks) {
    Append(&Body, Block);
  }
  return Package(EFI_HII_PACKAGE_STRINGS, Body);
}

// A package list: header, Packages, END package.
inline Bytes PackageList(const EFI_GUID &Guid, const std::vector<Bytes> &Packages) {
  Bytes Out;
  Out.reserve(64);  // GCC 12 at -O2 warns falsely about an insert into an empty vector
  PutGuid(&Out, Guid);
  Put32(&Out, 0);
  for (const auto &Item : Packages) {
    Append(&Out, Item);
  }
  Append(&Out, Package(EFI_HII_PACKAGE_END, {}));
  WriteUnaligned32(Out.data() + 16, static_cast<UINT32>(Out.size()));
  return Out;
}

inline const EFI_HII_PACKAGE_LIST_HEADER *AsList(const Bytes &List) {
  return reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(List.data());
}

inline constexpr EFI_GUID kListGuid = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr EFI_GUID kOtherGuid = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {9, 8, 7, 6, 5, 4, 3, 2}};

// A vendor hardware device path with GUID Vendor, end node included.
inline Bytes VendorPath(const EFI_GUID &Vendor) {
  Bytes Out{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
  PutGuid(&Out, Vendor);
  Append(&Out, {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return Out;
}

class HiiTest : public ::testing::Test {
 public:
  void SetUp() override {
    St = HostFirmwareStart();
    ASSERT_NE(St, nullptr);
    Bs = St->BootServices;
    Locate(EFI_HII_DATABASE_PROTOCOL_GUID, &Db);
    Locate(EFI_HII_STRING_PROTOCOL_GUID, &Str);
    Locate(EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID, &Routing);
  }
  // Every pool block the services handed out was given back by its caller,
  // and none was kept by the services themselves.
  void TearDown() override {
    UINT64 Blocks = 0;
    HostPoolStats(&Blocks, nullptr);
    EXPECT_EQ(Blocks, 0u);
    HostFirmwareStop();
  }

  template <typename T>
  void Locate(EFI_GUID Guid, T **Out) {
    VOID *Interface = nullptr;
    ASSERT_EQ(Bs->LocateProtocol(&Guid, nullptr, &Interface), EFI_SUCCESS);
    *Out = static_cast<T *>(Interface);
  }

  EFI_HII_HANDLE Add(const Bytes &List, EFI_HANDLE Driver = nullptr) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Db->NewPackageList(Db, AsList(List), Driver, &Handle), EFI_SUCCESS);
    return Handle;
  }

  // A new handle carrying Path (kept alive by the fixture).
  EFI_HANDLE HandleWithPath(const Bytes &Path) {
    Paths.push_back(Path);
    EFI_HANDLE Handle = nullptr;
    EFI_GUID Guid = EFI_DEVICE_PATH_PROTOCOL_GUID;
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE,
                                           Paths.back().data()),
              EFI_SUCCESS);
    return Handle;
  }

  Bytes Export(EFI_HII_HANDLE Handle) {
    UINTN Size = 0;
    EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
    Bytes Out(Size);
    EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size,
                                     reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Out.data())),
              EFI_SUCCESS);
    EXPECT_EQ(Size, Out.size());
    return Out;
  }

  // GetString in Language: the status, and the text on success.
  EFI_STATUS Get(EFI_HII_HANDLE Handle, EFI_STRING_ID Id, std::u16string *Text,
                 const char *Language = "en-US") {
    UINTN Size = 0;
    EFI_STATUS Status = Str->GetString(Str, Language, Handle, Id, nullptr, &Size, nullptr);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return Status;
    }
    std::u16string Buffer(Size / 2, u'\0');
    Status = Str->GetString(Str, Language, Handle, Id, Buffer.data(), &Size, nullptr);
    if (Status == EFI_SUCCESS) {
      *Text = Buffer.c_str();
    }
    return Status;
  }

  EFI_SYSTEM_TABLE *St = nullptr;
  EFI_BOOT_SERVICES *Bs = nullptr;
  EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
  EFI_HII_STRING_PROTOCOL *Str = nullptr;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = nullptr;
  std::vector<Bytes> Paths;
};
