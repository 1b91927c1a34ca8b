// The hosted HII database and string service under arbitrary package lists.
//
// The input is the package list itself. Its header's length field is the
// caller's word for the buffer's size, so a length past the input is cut to
// the input's size; the bytes sit in a block of exactly that size, so a read
// past it is caught. An accepted list is exported, listed, searched by type,
// read string by string in every language it names, given a new string and a
// changed one, exported again and registered a second time from the export
// (an export must always be accepted back, with the same texts), then removed.
// Every pool block the calls hand out must be returned: a difference in the
// pool's block count after an input aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hii/hii.h"
#include "host/host.h"
#include "platform/lib.h"
#include "platform/protocols.h"
#include "fuzz/check.h"

namespace {

const EFI_GUID kVendorGuid = {0x4B1D6E20, 0x9A37, 0x4C58, {0x91, 0x0E, 0x6D, 0x2C, 0x5F, 0x84, 0xA3, 0x17}};

// Caps that keep one input's work bounded; the ids past them follow the same
// code paths as those below.
constexpr UINT32 kMaxIds = 96;
constexpr size_t kMaxLanguages = 6;

struct Firmware {
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  EFI_HII_STRING_PROTOCOL *Strings = nullptr;
  EFI_HANDLE Driver = nullptr;
  hii::Bytes Path;
  EFI_HANDLE Notify = nullptr;

  Firmware() {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    if (St == nullptr) std::abort();
    SetPlatformTables(St);
    EFI_GUID DatabaseGuid = EFI_HII_DATABASE_PROTOCOL_GUID;
    EFI_GUID StringGuid = EFI_HII_STRING_PROTOCOL_GUID;
    gBS->LocateProtocol(&DatabaseGuid, nullptr, reinterpret_cast<VOID **>(&Database));
    gBS->LocateProtocol(&StringGuid, nullptr, reinterpret_cast<VOID **>(&Strings));
    if (Database == nullptr || Strings == nullptr) std::abort();
    Path = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
    hii::PutGuid(Path, kVendorGuid);
    Path.insert(Path.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
    EFI_GUID PathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
    gBS->InstallProtocolInterface(&Driver, &PathGuid, EFI_NATIVE_INTERFACE, Path.data());
    // Every notification hands out a package header; the whole package it
    // announces must be readable.
    Database->RegisterPackageNotify(Database, EFI_HII_PACKAGE_TYPE_ALL, nullptr, ReadWholePackage,
                                    EFI_HII_DATABASE_NOTIFY_NEW_PACK | EFI_HII_DATABASE_NOTIFY_REMOVE_PACK |
                                        EFI_HII_DATABASE_NOTIFY_EXPORT_PACK | EFI_HII_DATABASE_NOTIFY_ADD_PACK,
                                    &Notify);
  }

  static EFI_STATUS EFIAPI ReadWholePackage(UINT8, CONST EFI_GUID *, CONST EFI_HII_PACKAGE_HEADER *Package,
                                            EFI_HII_HANDLE, EFI_HII_DATABASE_NOTIFY_TYPE) {
    const volatile UINT8 *Bytes = reinterpret_cast<const volatile UINT8 *>(Package);
    UINT32 Length = HiiPackageLength(Package);
    UINT8 Sum = 0;
    for (UINT32 Index = 0; Index < Length; Index++) Sum = static_cast<UINT8>(Sum + Bytes[Index]);
    (void)Sum;
    return EFI_SUCCESS;
  }
};

Firmware &Host() {
  static Firmware Instance;
  return Instance;
}

// The text of Id in Language through the two-call protocol, or the status.
EFI_STATUS ReadString(EFI_HII_HANDLE List, const char *Language, EFI_STRING_ID Id, std::u16string *Text) {
  EFI_HII_STRING_PROTOCOL *Strings = Host().Strings;
  UINTN Size = 0;
  EFI_STATUS Status = Strings->GetString(Strings, Language, List, Id, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    Check(Status != EFI_SUCCESS);  // no text fits in no bytes
    return Status;
  }
  Check(Size >= sizeof(CHAR16) && Size % sizeof(CHAR16) == 0);
  std::vector<CHAR16> Buffer(Size / sizeof(CHAR16));
  EFI_FONT_INFO *Font = nullptr;
  Status = Strings->GetString(Strings, Language, List, Id, Buffer.data(), &Size, &Font);
  FreePool(Font);
  if (EFI_ERROR(Status)) return Status;
  Check(Buffer.back() == 0);
  Text->assign(reinterpret_cast<const char16_t *>(Buffer.data()));
  return EFI_SUCCESS;
}

// The ';'-separated languages of a list's string packages.
std::vector<std::string> LanguagesOf(EFI_HII_HANDLE List) {
  EFI_HII_STRING_PROTOCOL *Strings = Host().Strings;
  UINTN Size = 0;
  std::vector<std::string> Out;
  if (Strings->GetLanguages(Strings, List, nullptr, &Size) != EFI_BUFFER_TOO_SMALL) return Out;
  std::vector<CHAR8> Text(Size);
  Check(Strings->GetLanguages(Strings, List, Text.data(), &Size) == EFI_SUCCESS);
  Check(Size >= 1 && Text[Size - 1] == 0);
  std::string All(Text.data());
  size_t Start = 0;
  while (Start <= All.size() && Out.size() < kMaxLanguages) {
    size_t End = All.find(';', Start);
    if (End == std::string::npos) End = All.size();
    Out.push_back(All.substr(Start, End - Start));
    Start = End + 1;
  }
  for (const std::string &Language : Out) {
    Size = 0;
    EFI_STATUS Status = Strings->GetSecondaryLanguages(Strings, List, Language.c_str(), nullptr, &Size);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      std::vector<CHAR8> Secondary(Size);
      Check(Strings->GetSecondaryLanguages(Strings, List, Language.c_str(), Secondary.data(), &Size) ==
            EFI_SUCCESS);
    }
  }
  return Out;
}

// The exported bytes of one list (or all lists for null).
hii::Bytes Export(EFI_HII_HANDLE List) {
  EFI_HII_DATABASE_PROTOCOL *Database = Host().Database;
  UINTN Size = 0;
  hii::Bytes Out;
  EFI_STATUS Status = Database->ExportPackageLists(Database, List, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) return Out;
  Out.resize(Size);
  Check(Database->ExportPackageLists(Database, List, &Size,
                                     reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Out.data())) == EFI_SUCCESS);
  Check(Size == Out.size());
  return Out;
}

bool Listed(EFI_HII_HANDLE List, UINT8 Type, const EFI_GUID *Guid) {
  EFI_HII_DATABASE_PROTOCOL *Database = Host().Database;
  UINTN Size = 0;
  if (Database->ListPackageLists(Database, Type, Guid, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) return false;
  std::vector<EFI_HII_HANDLE> Handles(Size / sizeof(EFI_HII_HANDLE));
  Check(Database->ListPackageLists(Database, Type, Guid, &Size, Handles.data()) == EFI_SUCCESS);
  for (EFI_HII_HANDLE Handle : Handles) {
    if (Handle == List) return true;
  }
  return false;
}

// Every text of the first kMaxIds ids in each language (empty for a status).
std::vector<std::u16string> AllTexts(EFI_HII_HANDLE List, const std::vector<std::string> &Languages) {
  std::vector<std::u16string> Texts;
  for (const std::string &Language : Languages) {
    for (UINT32 Id = 0; Id <= kMaxIds; Id++) {
      std::u16string Text;
      EFI_STATUS Status = ReadString(List, Language.c_str(), static_cast<EFI_STRING_ID>(Id), &Text);
      Texts.push_back(EFI_ERROR(Status) ? u"<" + std::u16string(1, static_cast<char16_t>(Status & 0xFF)) + u">"
                                        : Text);
    }
  }
  return Texts;
}

void Exercise(EFI_HII_HANDLE List, const uint8_t *Data, size_t Size) {
  EFI_HII_DATABASE_PROTOCOL *Database = Host().Database;
  EFI_HII_STRING_PROTOCOL *Strings = Host().Strings;

  hii::Bytes Exported = Export(List);
  Check(Exported.size() >= sizeof(EFI_HII_PACKAGE_LIST_HEADER) + sizeof(EFI_HII_PACKAGE_HEADER));
  Check(ReadUnaligned32(Exported.data() + 16) == Exported.size());
  Export(nullptr);

  Check(Listed(List, EFI_HII_PACKAGE_TYPE_ALL, nullptr));
  for (UINT8 Type : {EFI_HII_PACKAGE_FORMS, EFI_HII_PACKAGE_STRINGS, EFI_HII_PACKAGE_DEVICE_PATH,
                     EFI_HII_PACKAGE_KEYBOARD_LAYOUT, EFI_HII_PACKAGE_FONTS}) {
    Listed(List, Type, nullptr);
  }
  if (Size >= 24 + sizeof(EFI_GUID)) {
    EFI_GUID Guid;
    std::memcpy(&Guid, Data + 24, sizeof(Guid));
    Listed(List, EFI_HII_PACKAGE_TYPE_GUID, &Guid);
  }

  std::vector<std::string> Languages = LanguagesOf(List);
  std::vector<std::u16string> Before = AllTexts(List, Languages);

  // The same bytes, registered again from the export, read the same.
  EFI_HII_HANDLE Again = nullptr;
  Check(Database->NewPackageList(Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Exported.data()),
                                 nullptr, &Again) == EFI_SUCCESS);
  Check(AllTexts(Again, Languages) == Before);
  Check(Database->RemovePackageList(Database, Again) == EFI_SUCCESS);

  // A new string reads back in the language it was made for; a changed one
  // reads back changed; the rewritten packages still export and re-import.
  const char *Language = Languages.empty() ? "en-US" : Languages.front().c_str();
  EFI_STRING_ID NewId = 0;
  CHAR16 Fresh[] = u"fresh text";
  EFI_FONT_INFO Font = {};
  Font.FontSize = 19;
  EFI_STATUS Status = Strings->NewString(Strings, List, &NewId, Language, u"Lang", Fresh,
                                         (Data[Size - 1] & 1) != 0 ? &Font : nullptr);
  if (Status == EFI_SUCCESS) {
    std::u16string Text;
    Check(ReadString(List, Language, NewId, &Text) == EFI_SUCCESS && Text == u"fresh text");
    CHAR16 Changed[] = u"changed";
    EFI_STRING_ID Target = static_cast<EFI_STRING_ID>(1 + Data[Size / 2] % NewId);
    if (Strings->SetString(Strings, List, Target, Language, Changed, nullptr) == EFI_SUCCESS) {
      Check(ReadString(List, Language, Target, &Text) == EFI_SUCCESS && Text == u"changed");
    }
    hii::Bytes Rewritten = Export(List);
    Check(Database->NewPackageList(Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Rewritten.data()),
                                   nullptr, &Again) == EFI_SUCCESS);
    Check(AllTexts(Again, LanguagesOf(List)) == AllTexts(List, LanguagesOf(List)));
    Check(Database->RemovePackageList(Database, Again) == EFI_SUCCESS);
  }

  EFI_HANDLE Owner = nullptr;
  Check(Database->GetPackageListHandle(Database, List, &Owner) == EFI_SUCCESS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Firmware &F = Host();
  if (Size < sizeof(EFI_HII_PACKAGE_LIST_HEADER) || Size > (1u << 20)) {
    return 0;
  }
  UINT64 Before = 0;
  HostPoolStats(&Before, nullptr);
  {
    // The buffer ends where the header says the list ends.
    size_t Length = FB_MAX(FB_MIN(static_cast<size_t>(ReadUnaligned32(Data + 16)), Size),
                           sizeof(EFI_HII_PACKAGE_LIST_HEADER));
    std::vector<uint8_t> Copy(Data, Data + Length);
    if (ReadUnaligned32(Data + 16) > Size) {
      WriteUnaligned32(Copy.data() + 16, static_cast<UINT32>(Size));
    }
    EFI_HII_HANDLE List = nullptr;
    EFI_HANDLE Driver = (Data[0] & 1) != 0 ? F.Driver : nullptr;
    EFI_STATUS Status = F.Database->NewPackageList(
        F.Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Copy.data()), Driver, &List);
    if (Status == EFI_SUCCESS) {
      Exercise(List, Data, Size);
      Check(F.Database->RemovePackageList(F.Database, List) == EFI_SUCCESS);
      Check(!Listed(List, EFI_HII_PACKAGE_TYPE_ALL, nullptr));
    } else {
      Check(List == nullptr);
    }
  }
  UINT64 After = 0;
  HostPoolStats(&After, nullptr);
  Check(After == Before);
  return 0;
}
