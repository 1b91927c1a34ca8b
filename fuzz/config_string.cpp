// Configuration strings from outside, into the hosted routing service and
// into the core's configuration-string helpers.
//
// Byte 0 chooses how the rest becomes text (bit 0: clear, every byte one
// character, so that ASCII keywords mutate well; set, little-endian UCS-2
// pairs) and the size of the byte block the conversions use (bits 1-7, 0 to
// 127 bytes). Every text, block and buffer is exactly its size, so a read or
// write past one is caught. Each call must leave Progress inside its text,
// keep its block and hand back only pool blocks that are then freed: the
// pool's block count after an input must be what it was before.
//
// The text is also a driver's answer: a form set with a buffer and a
// name/value storage is opened for a driver whose ExtractConfig returns the
// text as it is, then every form's values are read and every storage's
// response built, as a form set shown after such an answer would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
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

const EFI_GUID kVendorGuid = {0x77C0A2D1, 0x5E3B, 0x4A96, {0x8F, 0x14, 0x2B, 0x6D, 0x90, 0xC3, 0x5A, 0xE8}};
const EFI_GUID kAnswerVendorGuid = {0x77C0A2D2, 0x5E3B, 0x4A96, {0x8F, 0x14, 0x2B, 0x6D, 0x90, 0xC3, 0x5A, 0xE8}};
const EFI_GUID kListGuid = {0x0D8E4B63, 0x92A1, 0x4C7F, {0xB5, 0x3E, 0x61, 0x07, 0xAF, 0x28, 0xC4, 0x9D}};
const EFI_GUID kStoreGuid = {0x3C5A8E21, 0x0F47, 0x4B9D, {0xA2, 0x6C, 0x18, 0xD4, 0x7E, 0x93, 0x05, 0xBF}};
const char16_t *const kItemNames[] = {u"A", u"B", u"NAME", u"PATH", u"Item7", u"OFFSET"};

struct Firmware {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = nullptr;
  scale::BlockDriver Driver;
  scale::BlockDriver Answering;
  EFI_HII_HANDLE AnswerList = nullptr;

  Firmware() {
    EFI_SYSTEM_TABLE *St = HostFirmwareStart();
    Check(St != nullptr);
    SetPlatformTables(St);
    Check(FormBrowserEntryPoint(nullptr, St) == EFI_SUCCESS);
    Routing = scale::BlockDriver::Routing();
    Check(Routing != nullptr && Driver.Install(kVendorGuid, 64));
    Driver.Items[u"A"] = u"1F";
    Driver.Items[u"NAME"] = u"x";

    Check(Answering.Install(kAnswerVendorGuid, 0));
    Answering.FixedAnswer = true;
    hii::StringTable Strings;
    EFI_STRING_ID Title = Strings.Add("Answers");
    EFI_STRING_ID Speed = Strings.Add("Speed");
    EFI_STRING_ID Mode = Strings.Add("Mode");
    EFI_STRING_ID Label = Strings.Add("Label");
    hii::IfrBuilder Ifr;
    Ifr.FormSet(kListGuid, Title, 0)
        .VarStore(kStoreGuid, 1, 24, "Cfg")
        .VarStoreNameValue(2, kStoreGuid)
        .Form(1, Title)
          .CheckBox({.Prompt = Speed, .QuestionId = 1, .VarStoreId = 1, .VarStoreInfo = 0})
          .Numeric({.Prompt = Speed, .QuestionId = 2, .VarStoreId = 1, .VarStoreInfo = 2}, EFI_IFR_NUMERIC_SIZE_8, 0,
                   ~0ull, 1)
          .OrderedList({.Prompt = Mode, .QuestionId = 3, .VarStoreId = 1, .VarStoreInfo = 12}, 4)
            .OneOfOption(Mode, 0, hii::IfrValue::U16(1))
            .OneOfOption(Mode, 0, hii::IfrValue::U16(2))
          .End()
          .Numeric({.Prompt = Speed, .QuestionId = 4, .VarStoreId = 2, .VarStoreInfo = Speed}, EFI_IFR_NUMERIC_SIZE_4,
                   0, 100, 1)
          .OneOf({.Prompt = Mode, .QuestionId = 5, .VarStoreId = 2, .VarStoreInfo = Mode}, EFI_IFR_NUMERIC_SIZE_1)
            .OneOfOption(Mode, 0, hii::IfrValue::U8(0))
            .OneOfOption(Mode, 0, hii::IfrValue::U8(1))
          .End()
          .String({.Prompt = Label, .QuestionId = 6, .VarStoreId = 2, .VarStoreInfo = Label}, 1, 6)
        .EndAll();
    hii::Bytes List = hii::PackageListBuilder(kListGuid).Forms(Ifr).Strings(Strings.Packages()).Build();
    EFI_HII_DATABASE_PROTOCOL *Database = scale::Database();
    Check(Database->NewPackageList(Database, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()),
                                   Answering.Handle, &AnswerList) == EFI_SUCCESS);
  }
};

Firmware &Host() {
  static Firmware Instance;
  return Instance;
}

struct PoolText {
  CHAR16 *Text = nullptr;
  size_t Length = 0;
  explicit PoolText(const std::u16string &From) : Length(From.size()) {
    Text = static_cast<CHAR16 *>(AllocateCopyPool((From.size() + 1) * sizeof(CHAR16), From.c_str()));
    Check(Text != nullptr);
  }
  ~PoolText() { FreePool(Text); }
  bool Inside(const CHAR16 *At) const { return At >= Text && At <= Text + Length; }
};

std::u16string Ucs2(const CHAR16 *Text) {
  return Text == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t *>(Text));
}

FB_STORAGE *NameValueStorage(const std::u16string &Header) {
  auto *Storage = static_cast<FB_STORAGE *>(AllocateZeroPool(sizeof(FB_STORAGE)));
  Check(Storage != nullptr);
  Storage->Signature = FB_STORAGE_SIGNATURE;
  Storage->StorageType = FB_STORE_NAME_VALUE;
  ListInit(&Storage->NameValueList);
  Storage->ConfigHdr = AllocateCopyString(reinterpret_cast<const CHAR16 *>(Header.c_str()));
  for (const char16_t *Name : kItemNames) {
    auto *Item = static_cast<FB_NAME_VALUE *>(AllocateZeroPool(sizeof(FB_NAME_VALUE)));
    Check(Item != nullptr);
    Item->Signature = FB_NAME_VALUE_SIGNATURE;
    Item->Name = AllocateCopyString(reinterpret_cast<const CHAR16 *>(Name));
    Item->EditValue = AllocateCopyString(u"0");
    Item->Value = AllocateCopyString(u"0");
    ListAppend(&Storage->NameValueList, &Item->NameValueLink);
  }
  return Storage;
}

FB_STORAGE *BufferStorage(UINT16 Size) {
  auto *Storage = static_cast<FB_STORAGE *>(AllocateZeroPool(sizeof(FB_STORAGE)));
  Check(Storage != nullptr);
  Storage->Signature = FB_STORAGE_SIGNATURE;
  Storage->StorageType = FB_STORE_BUFFER;
  Storage->Size = Size;
  ListInit(&Storage->NameValueList);
  // A zero-sized storage still has its buffers, as the parser makes them.
  Storage->EditBuffer = static_cast<UINT8 *>(AllocateZeroPool(FB_MAX(Size, 1)));
  Storage->Buffer = static_cast<UINT8 *>(AllocateZeroPool(FB_MAX(Size, 1)));
  return Storage;
}

// The routing service's conversions, and routing to the installed driver.
void Routing(const std::u16string &Input, const std::vector<UINT8> &Pattern) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = Host().Routing;
  const size_t Size = Pattern.size();
  PoolText Text(Input);

  {
    std::unique_ptr<UINT8[]> Block(new UINT8[Size]);
    std::copy(Pattern.begin(), Pattern.end(), Block.get());
    UINTN BlockSize = Size;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = Routing->ConfigToBlock(Routing, Text.Text, Block.get(), &BlockSize, &Progress);
    Check(Text.Inside(Progress));
    if (Status == EFI_BUFFER_TOO_SMALL) Check(BlockSize > Size);
    if (Status == EFI_SUCCESS) Check(BlockSize <= FB_MAX(Size, 1));
  }

  {
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = Routing->BlockToConfig(Routing, Text.Text, Pattern.data(), Size, &Config, &Progress);
    Check(Text.Inside(Progress));
    if (Status == EFI_SUCCESS) {
      // The answer carries the block's own bytes: read back into a zero
      // block, every byte is either untouched or the block's.
      Check(Config != nullptr);
      std::unique_ptr<UINT8[]> Back(new UINT8[Size]());
      UINTN BackSize = Size;
      EFI_STRING BackProgress = nullptr;
      Check(Routing->ConfigToBlock(Routing, Config, Back.get(), &BackSize, &BackProgress) == EFI_SUCCESS);
      for (size_t Index = 0; Index < Size; Index++) Check(Back[Index] == 0 || Back[Index] == Pattern[Index]);
      FreePool(Config);
    } else {
      Check(Config == nullptr);
    }
  }

  {
    EFI_STRING Results = nullptr;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = Routing->ExtractConfig(Routing, Text.Text, &Progress, &Results);
    Check(Text.Inside(Progress));
    Check(EFI_ERROR(Status) ? Results == nullptr : Results != nullptr);
    FreePool(Results);
    Progress = nullptr;
    Routing->RouteConfig(Routing, Text.Text, &Progress);
    Check(Text.Inside(Progress));
    EFI_STRING Alt = nullptr;
    UINT16 AltId = 0;
    Routing->GetAltConfig(Routing, Text.Text, nullptr, nullptr, nullptr, &AltId, &Alt);
    FreePool(Alt);
    Alt = nullptr;
    Routing->GetAltConfig(Routing, Text.Text, &kStoreGuid, nullptr, nullptr, nullptr, &Alt);
    FreePool(Alt);
  }
}

// The core's helpers: header parsing, hex conversion, ALTCFG cutting, and
// responses applied to name/value and buffer storages.
void Core(const std::u16string &Input, const std::vector<UINT8> &Pattern) {
  const size_t Size = Pattern.size();
  {
    PoolText Text(Input);
    EFI_GUID Guid = {};
    CHAR16 *Name = nullptr;
    EFI_STATUS Status = ParseConfigHdr(Text.Text, &Guid, &Name);
    Check(Status == EFI_SUCCESS || Name == nullptr);
    FreePool(Name);
    Check(Ucs2(Text.Text) == Input);  // the header is restored after the cuts
  }
  {
    PoolText Text(Input);
    std::unique_ptr<UINT8[]> Bytes(new UINT8[FB_MAX(Size, 1)]());
    UINTN Count = Size;
    UINTN Digits = 0;
    EFI_STATUS Status = HexTextToBytes(Bytes.get(), &Count, Text.Text, &Digits);
    Check(Status == EFI_SUCCESS ? Count <= Size && (Digits + 1) / 2 == Count : Count > Size);
  }
  {
    PoolText Text(Input);
    CutAltConfig(Text.Text);
    std::u16string Cut = Ucs2(Text.Text);
    Check(Input.compare(0, Cut.size(), Cut) == 0 && Cut.find(u"ALTCFG") == std::u16string::npos);
  }
  {
    // A name/value response, then the storage's own response applied to a
    // second storage, which must end with the same texts.
    FB_STORAGE *First = NameValueStorage(u"GUID=00&NAME=&PATH=00");
    FB_STORAGE *Second = NameValueStorage(u"GUID=00&NAME=&PATH=00");
    PoolText Text(Input);
    Check(ApplyResponseToStorage(First, Text.Text, (Size & 1) != 0) == EFI_SUCCESS);
    FB_FORM_SET FormSet = {};
    ListInit(&FormSet.FormList);
    CHAR16 *Response = nullptr;
    Check(BuildStorageResponse(&FormSet, First, &Response, FALSE) == EFI_SUCCESS);
    Check(ApplyResponseToStorage(Second, Response, FALSE) == EFI_SUCCESS);
    FreePool(Response);
    FB_LIST_LINK *B = Second->NameValueList.Next;
    FB_FOR_EACH(FB_NAME_VALUE, A, &First->NameValueList, NameValueLink) {
      FB_NAME_VALUE *Other = FB_RECORD(B, FB_NAME_VALUE, NameValueLink);
      CHAR16 *Value = nullptr;
      Check(GetNameValue(First, A->Name, &Value) == EFI_SUCCESS);
      Check(Ucs2(Value) == Ucs2(Other->EditValue));
      FreePool(Value);
      B = B->Next;
    }
    FreeStorage(First);
    FreeStorage(Second);
  }
  {
    // A buffer storage takes only the blocks that fit; committed, its two
    // copies agree afterwards.
    FB_STORAGE *Storage = BufferStorage(static_cast<UINT16>(Size));
    PoolText Text(Input);
    ApplyResponseToStorage(Storage, Text.Text, TRUE);
    Check(CompareMem(Storage->Buffer, Storage->EditBuffer, Size) == 0);
    FreeStorage(Storage);
  }
}

// The text as a driver's answer to every storage request of a form set.
void DriverAnswer(const std::u16string &Input) {
  Firmware &F = Host();
  F.Answering.Answer = Input;
  EFI_GUID Guid = {};
  FB_FORM_SET *FormSet = nullptr;
  // The form set itself is sound: whatever the answer, it opens.
  EFI_STATUS Status = OpenFormSet(F.AnswerList, &Guid, &FormSet, TRUE);
  if (EFI_ERROR(Status)) ReleaseFailedFormSet(FormSet);
  Check(Status == EFI_SUCCESS);
  FormSet->Loaded = 1;
  FB_FOR_EACH(FB_FORM, Form, &FormSet->FormList, FormLink) { LoadFormValues(Form); }
  FB_FOR_EACH(FB_STORAGE, Storage, &FormSet->StorageList, StorageLink) {
    CHAR16 *Response = nullptr;
    BuildStorageResponse(FormSet, Storage, &Response, FALSE);
    FreePool(Response);
  }
  Check(DropFormSetsOfHandle(F.AnswerList) == EFI_SUCCESS);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  Host();
  if (Size < 1 || Size > 1 << 16) {
    return 0;
  }
  std::u16string Input;
  if ((Data[0] & 1) == 0) {
    for (size_t Index = 1; Index < Size && Data[Index] != 0; Index++) Input.push_back(Data[Index]);
  } else {
    for (size_t Index = 1; Index + 1 < Size; Index += 2) {
      char16_t Char = static_cast<char16_t>(Data[Index] | (Data[Index + 1] << 8));
      if (Char == 0) break;
      Input.push_back(Char);
    }
  }
  std::vector<UINT8> Pattern(Data[0] >> 1);
  for (size_t Index = 0; Index < Pattern.size(); Index++) Pattern[Index] = static_cast<UINT8>(0xA5 ^ (Index * 37));

  // The first answer grows the driver's parse stacks, which it keeps.
  static bool Warm = false;
  if (!Warm) {
    DriverAnswer(u"");
    Warm = true;
  }
  UINT64 Before = 0;
  HostPoolStats(&Before, nullptr);
  DriverAnswer(Input);
  Routing(Input, Pattern);
  Core(Input, Pattern);
  UINT64 After = 0;
  HostPoolStats(&After, nullptr);
  Check(After == Before);
  return 0;
}
