// Boots the hosted firmware with the browser driver, registers a package list
// built with hii/ on a driver handle that has a device path, and parses its
// form set the way the loader does (IfrData, IfrLength, FormSetGuid,
// HiiHandle, DriverHandle filled first).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "formset/formset.h"
#include "hii/hii.h"
#include "host/host.h"
#include "platform/hii.h"

namespace fbtest {

inline const EFI_GUID kFormSetGuid = {0x3B1B5C90, 0x1C7A, 0x4E2B, {0x9A, 0x10, 0x52, 0x6D, 0x0E, 0x44, 0x71, 0x0C}};
inline const EFI_GUID kListGuid = {0x8E2F0B31, 0x6A55, 0x4C07, {0xB3, 0x1E, 0x90, 0x4A, 0x2D, 0x7F, 0x11, 0x6B}};
inline const EFI_GUID kStoreGuid = {0x5C7D9E21, 0x0B3A, 0x4F18, {0x8D, 0x42, 0x6E, 0x1F, 0xA0, 0x93, 0x2C, 0x54}};
inline const EFI_GUID kVendorGuid = {0x1F2E3D4C, 0x5B6A, 0x4978, {0x86, 0x95, 0xA4, 0xB3, 0xC2, 0xD1, 0xE0, 0xF9}};

// A hardware vendor node with kVendorGuid, then the end node.
inline hii::Bytes VendorDevicePath(const EFI_GUID &Guid = kVendorGuid) {
  hii::Bytes Path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
  hii::PutGuid(Path, Guid);
  hii::Bytes End = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  hii::PutBytes(Path, End);
  return Path;
}

// The parser's error popups, drawn by the display engine the fixture
// installs (the browser binds it for each popup).
struct ShownPopup {
  std::u16string Title;
  std::vector<std::u16string> Lines;
};
inline std::vector<ShownPopup> gShownPopups;

inline EFI_STATUS EFIAPI PopupEngineCommand(FB_CORE_SERVICE_PROTOCOL *, UINT32, UINT32, VOID *) {
  return EFI_SUCCESS;
}
inline VOID EFIAPI PopupEngineMessage(CHAR16 *Title, UINT32, UINT32 LineCount, CHAR16 **Lines) {
  ShownPopup Popup{Title != nullptr ? std::u16string((const char16_t *)Title) : u"", {}};
  for (UINT32 Index = 0; Index < LineCount; Index++) Popup.Lines.push_back((const char16_t *)Lines[Index]);
  gShownPopups.push_back(Popup);
}
inline FB_DISPLAY_ENGINE_PROTOCOL gPopupEngine = {0, PopupEngineCommand, PopupEngineMessage, nullptr, nullptr};

// A FORM_SET opcode as the builder writes it, without opening a scope.
inline hii::Bytes FormSetBody(const EFI_GUID &Guid, EFI_STRING_ID Title = 1, EFI_STRING_ID Help = 0) {
  hii::Bytes Body;
  hii::PutGuid(Body, Guid);
  hii::Put16(Body, Title);
  hii::Put16(Body, Help);
  hii::Put8(Body, 0);
  return Body;
}

class FormSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemTable = HostFirmwareStart();
    ASSERT_NE(SystemTable, nullptr);
    SetPlatformTables(SystemTable);
    EntryStatus = FormBrowserEntryPoint(nullptr, SystemTable);
    gShownPopups.clear();
    EFI_GUID EngineGuid = FB_DISPLAY_ENGINE_1_GUID;
    EFI_HANDLE EngineHandle = nullptr;
    ASSERT_EQ(gBS->InstallProtocolInterface(&EngineHandle, &EngineGuid, EFI_NATIVE_INTERFACE, &gPopupEngine),
              EFI_SUCCESS);
    Path = VendorDevicePath();
    EFI_GUID PathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
    ASSERT_EQ(gBS->InstallProtocolInterface(&DriverHandle, &PathGuid, EFI_NATIVE_INTERFACE, Path.data()),
              EFI_SUCCESS);
  }

  void TearDown() override {
    FreeFormSet(FormSet);
    FormSet = nullptr;
    HostFirmwareStop();
  }

  // Registers Ifr and Strings as a package list on DriverHandle (when the HII
  // database is there) and parses it. Returns the parse status.
  EFI_STATUS Parse(const hii::IfrBuilder &Ifr, const hii::StringTable &Strings = hii::StringTable(),
                   const EFI_GUID &Guid = kFormSetGuid) {
    return ParseBytes(Ifr.Data(), Strings, Guid);
  }

  EFI_STATUS ParseBytes(const hii::Bytes &Ifr, const hii::StringTable &Strings = hii::StringTable(),
                        const EFI_GUID &Guid = kFormSetGuid) {
    EFI_HII_HANDLE HiiHandle = Register(Ifr, Strings);
    Prepare(Ifr, HiiHandle, Guid);
    return ParseIfrFormSet(FormSet);
  }

  // A fresh form-set record as the loader hands it to the parser.
  void Prepare(const hii::Bytes &Ifr, EFI_HII_HANDLE HiiHandle, const EFI_GUID &Guid = kFormSetGuid) {
    FreeFormSet(FormSet);
    FormSet = static_cast<FB_FORM_SET *>(AllocateZeroPool(sizeof(FB_FORM_SET)));
    EXPECT_NE(FormSet, nullptr);
    FormSet->Signature = FB_FORM_SET_SIGNATURE;
    FormSet->HiiHandle = HiiHandle;
    FormSet->DriverHandle = DriverHandle;
    FormSet->FormSetGuid = Guid;
    FormSet->IfrLength = static_cast<UINT32>(Ifr.size());
    FormSet->IfrData = static_cast<UINT8 *>(AllocateCopyPool(Ifr.size() ? Ifr.size() : 1, Ifr.data()));
  }

  EFI_HII_HANDLE Register(const hii::Bytes &Ifr, const hii::StringTable &Strings) {
    EFI_GUID DatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
    EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
    if (EFI_ERROR(gBS->LocateProtocol(&DatabaseGuid, nullptr, reinterpret_cast<VOID **>(&Database)))) {
      return nullptr;
    }
    List = hii::PackageListBuilder(kListGuid).Forms(Ifr).Strings(Strings.Packages()).Build();
    EFI_HII_HANDLE Handle = nullptr;
    Database->NewPackageList(Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                             DriverHandle, &Handle);
    return Handle;
  }

  // The form-set record under test and its pieces, by position.
  FB_FORM *Form(size_t Index) const { return Nth<FB_FORM>(&FormSet->FormList, Index, offsetof(FB_FORM, FormLink)); }
  static FB_STATEMENT *Statement(FB_FORM *F, size_t Index) {
    return Nth<FB_STATEMENT>(&F->StatementList, Index, offsetof(FB_STATEMENT, StatementLink));
  }
  static FB_EXPRESSION *Expression(FB_LIST_HEAD *List, size_t Index) {
    return Nth<FB_EXPRESSION>(List, Index, offsetof(FB_EXPRESSION, ExprLink));
  }
  static FB_EXPRESSION_OP *Op(FB_EXPRESSION *E, size_t Index) {
    return Nth<FB_EXPRESSION_OP>(&E->OpList, Index, offsetof(FB_EXPRESSION_OP, OpLink));
  }
  static FB_OPTION *Option(FB_STATEMENT *S, size_t Index) {
    return Nth<FB_OPTION>(&S->OptionList, Index, offsetof(FB_OPTION, OptionLink));
  }
  static FB_QUESTION_DEFAULT *Default(FB_STATEMENT *S, size_t Index) {
    return Nth<FB_QUESTION_DEFAULT>(&S->DefaultList, Index, offsetof(FB_QUESTION_DEFAULT, DefaultLink));
  }
  FB_STORAGE *Storage(size_t Index) const {
    return Nth<FB_STORAGE>(&FormSet->StorageList, Index, offsetof(FB_STORAGE, StorageLink));
  }
  FB_LIST_HEAD *Loose() const { return &StatementPoolHeader(FormSet)->LooseExprList; }

  // The opcodes of an expression, in order.
  static std::vector<UINT8> OpCodes(FB_EXPRESSION *E) {
    std::vector<UINT8> Codes;
    for (FB_LIST_LINK *L = E->OpList.Next; L != nullptr; L = L->Next) {
      Codes.push_back(FB_RECORD(L, FB_EXPRESSION_OP, OpLink)->OpCode);
    }
    return Codes;
  }

  static std::u16string Text(const CHAR16 *S) { return S == nullptr ? u"<null>" : std::u16string(S); }

  template <typename T>
  static T *Nth(FB_LIST_HEAD *Head, size_t Index, size_t LinkOffset) {
    FB_LIST_LINK *L = Head->Next;
    for (size_t I = 0; L != nullptr && I < Index; I++) {
      L = L->Next;
    }
    return L == nullptr ? nullptr : reinterpret_cast<T *>(reinterpret_cast<UINT8 *>(L) - LinkOffset);
  }

  EFI_SYSTEM_TABLE *SystemTable = nullptr;
  EFI_STATUS EntryStatus = EFI_NOT_STARTED;
  EFI_HANDLE DriverHandle = nullptr;
  hii::Bytes Path;
  hii::Bytes List;
  FB_FORM_SET *FormSet = nullptr;
};

}  // namespace fbtest
