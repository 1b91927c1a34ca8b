// The variable-backed configuration driver of the samples and of `corvane run`.
#include "samples/config_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/lib.h"

namespace corvane::samples {
namespace {

// The three protocol entry points are declared ahead because the constructor stores their
// addresses, while their bodies come after the class's methods. Each finds its driver from This
// through OwnerOf and forwards to the method that does the work.
EFI_STATUS EFIAPI AccessExtract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Request,
                                EFI_STRING *Progress, EFI_STRING *Results);
EFI_STATUS EFIAPI AccessRoute(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                              CONST EFI_STRING Configuration, EFI_STRING *Progress);
EFI_STATUS EFIAPI AccessCallback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                 EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId, UINT8 Type,
                                 EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *Request);

// Looked up anew on each call rather than cached. Null means that boot services are absent or the
// protocol was not found; ExtractOne and RouteOne turn that into EFI_NOT_READY.
EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() {
  EFI_GUID Guid = EFI_HII_CONFIG_ROUTING_PROTOCOL_GUID;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *R = nullptr;
  if (gBS == nullptr || gBS->LocateProtocol(&Guid, nullptr, (VOID **)&R) != EFI_SUCCESS) return nullptr;
  return R;
}

// The same lookup for the HII database. On null, Start gives up with EFI_NOT_FOUND, while Stop
// merely skips removing the package list.
EFI_HII_DATABASE_PROTOCOL *Database() {
  EFI_GUID Guid = EFI_HII_DATABASE_PROTOCOL_GUID;
  EFI_HII_DATABASE_PROTOCOL *D = nullptr;
  if (gBS == nullptr || gBS->LocateProtocol(&Guid, nullptr, (VOID **)&D) != EFI_SUCCESS) return nullptr;
  return D;
}

// Copies up to the terminator without freeing Text, which stays with its owner. A null Text gives
// an empty string.
std::u16string FromPool(const CHAR16 *Text) {
  std::u16string S;
  for (size_t I = 0; Text != nullptr && Text[I] != 0; ++I) S.push_back((char16_t)Text[I]);
  return S;
}

// Folds ASCII letters only, which is enough for hex digits. FindBuffer and FindNameValue need it
// because HeaderHex and NameHex write lower case, while a caller may send upper case.
std::u16string Lower(std::u16string S) {
  for (char16_t &C : S) {
    if (C >= u'A' && C <= u'Z') C = (char16_t)(C - u'A' + u'a');
  }
  return S;
}

// The value of Key ("GUID=", "NAME=") in a configuration header, up to the
// next '&'; false when the key is absent.
bool HeaderField(const std::u16string &Config, const std::u16string &Key, std::u16string *Value) {
  size_t At;
  // The first field has no '&' before it, so it is tried at position 0. Later fields are searched
  // for with their '&', so a key matches only at the start of a field. In "GUID=ab&NAME=cd",
  // "&NAME=" is found at 7 and its value starts at 7 + 5 + 1 = 13.
  if (Config.compare(0, Key.size(), Key) == 0) {
    At = Key.size();
  } else {
    At = Config.find(u"&" + Key);
    if (At == std::u16string::npos) return false;
    At += Key.size() + 1;
  }
  size_t End = Config.find(u'&', At);
  *Value = Config.substr(At, End == std::u16string::npos ? std::u16string::npos : End - At);
  return true;
}

// Splits a request or configuration into its single-storage parts, each
// starting with "GUID=".
std::vector<std::u16string> SplitConfigs(const std::u16string &All) {
  // An empty text gives no parts, so the callers' loops then do nothing.
  std::vector<std::u16string> Parts;
  size_t Start = 0;
  while (Start < All.size()) {
    size_t Next = All.find(u"&GUID=", Start);
    Parts.push_back(All.substr(Start, Next == std::u16string::npos ? std::u16string::npos : Next - Start));
    if (Next == std::u16string::npos) break;
    // Steps over the '&' so that the next part begins with "GUID=", where HeaderField expects its
    // first field. The next search then cannot match that same "&GUID=" again.
    Start = Next + 1;
  }
  return Parts;
}

// The segments after the header (GUID, NAME, PATH), each without its '&'.
std::vector<std::u16string> BodySegments(const std::u16string &Config, size_t *BodyStart) {
  std::vector<std::u16string> Segments;
  // PATH is the last header field, so the body begins at the first '&' after it. For
  // "...&PATH=01&OFFSET=0&WIDTH=2", BodyStart is the index of "&OFFSET" and the segments are
  // "OFFSET=0" and "WIDTH=2".
  size_t Pos = Config.find(u"&PATH=");
  if (Pos == std::u16string::npos) {
    *BodyStart = Config.size();
    return Segments;
  }
  Pos = Config.find(u'&', Pos + 1);
  *BodyStart = Pos == std::u16string::npos ? Config.size() : Pos;
  while (Pos != std::u16string::npos) {
    size_t Next = Config.find(u'&', Pos + 1);
    Segments.push_back(Config.substr(Pos + 1, Next == std::u16string::npos ? std::u16string::npos : Next - Pos - 1));
    Pos = Next;
  }
  return Segments;
}

// Bytes is replaced only on success; on false it keeps what the caller had in it.
bool ReadVariable(const std::u16string &Name, const EFI_GUID &Guid, std::vector<uint8_t> *Bytes) {
  std::u16string N = Name;
  EFI_GUID G = Guid;
  UINTN Size = 0;
  // A first call with size 0 asks for the length. An existing variable answers
  // EFI_BUFFER_TOO_SMALL and sets Size; any other status counts as no readable variable.
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)N.c_str(), &G, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) return false;
  std::vector<uint8_t> Data(Size);
  if (gRT->GetVariable((CHAR16 *)N.c_str(), &G, nullptr, &Size, Data.data()) != EFI_SUCCESS) return false;
  // Size now holds the length actually returned, which may be less than was asked for.
  Data.resize(Size);
  *Bytes = std::move(Data);
  return true;
}

// Writes a storage's bytes into its variable. A variable that exists keeps
// its attributes and, when it is longer than the storage (a firmware image's
// variable of a newer layout), its bytes past the storage.
EFI_STATUS WriteVariable(const std::u16string &Name, const EFI_GUID &Guid, const std::vector<uint8_t> &Bytes) {
  std::u16string N = Name;
  EFI_GUID G = Guid;
  // Used for a variable that does not exist yet; the second GetVariable replaces it with the
  // attributes of an existing one.
  UINT32 Attributes = kVariableAttributes;
  UINTN Size = 0;
  std::vector<uint8_t> Whole = Bytes;
  if (gRT->GetVariable((CHAR16 *)N.c_str(), &G, nullptr, &Size, nullptr) == EFI_BUFFER_TOO_SMALL) {
    std::vector<uint8_t> Existing(Size);
    if (gRT->GetVariable((CHAR16 *)N.c_str(), &G, &Attributes, &Size, Existing.data()) != EFI_SUCCESS) {
      // The failed read may have left something else in Attributes, so the default is set again.
      Attributes = kVariableAttributes;
    } else if (Size > Whole.size()) {
      // Appends just the part the storage does not cover. With a 4-byte storage and a 6-byte
      // variable, bytes 4 and 5 are carried over and 6 bytes are written. Without this,
      // SetVariable would shorten the variable.
      Whole.insert(Whole.end(), Existing.begin() + (long)Whole.size(), Existing.begin() + (long)Size);
    }
  }
  return gRT->SetVariable((CHAR16 *)N.c_str(), &G, Attributes, Whole.size(), (VOID *)Whole.data());
}

// Least significant byte first: 0x1234 with width 2 gives 34 12. Bits above Width bytes are
// dropped, so RouteOne checks the digit count beforehand.
std::vector<uint8_t> NumberBytes(uint64_t Value, size_t Width) {
  std::vector<uint8_t> Bytes(Width);
  for (size_t I = 0; I < Width; ++I) Bytes[I] = (uint8_t)(Value >> (8 * I));
  return Bytes;
}

int HexValue(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

// The result is a pool allocation that passes to the caller of ExtractConfig, so it cannot come
// from the C++ heap. Null means the allocation failed.
EFI_STRING ToPool(const std::u16string &Text) {
  auto *Out = (CHAR16 *)AllocatePool((Text.size() + 1) * sizeof(CHAR16));
  if (Out == nullptr) return nullptr;
  std::memcpy(Out, Text.data(), Text.size() * sizeof(CHAR16));
  Out[Text.size()] = 0;
  return Out;
}

}  // namespace

// Writes bytes in memory order, two digits each, so a GUID appears as it is stored and not in its
// usual dashed form.
std::u16string HeaderHex(const uint8_t *Bytes, size_t Count) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string Out;
  for (size_t I = 0; I < Count; ++I) {
    Out.push_back(kDigits[Bytes[I] >> 4]);
    Out.push_back(kDigits[Bytes[I] & 15]);
  }
  return Out;
}

// Each character becomes four digits, most significant first, so "A" is 0041. HeaderHex over the
// same memory would give 4100 on a little-endian machine.
std::u16string NameHex(const std::u16string &Name) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string Out;
  for (char16_t C : Name) {
    for (int Shift = 12; Shift >= 0; Shift -= 4) Out.push_back(kDigits[(C >> Shift) & 15]);
  }
  return Out;
}

// Builds the vendor node and end node as one contiguous byte string. Start installs that memory as
// the handle's device path, and HeaderOf prints the same bytes as PATH, so the two agree.
VariableConfigDriver::VariableConfigDriver(const EFI_GUID &VendorGuid) {
  Holder_.Access.ExtractConfig = AccessExtract;
  Holder_.Access.RouteConfig = AccessRoute;
  Holder_.Access.Callback = AccessCallback;
  // The back pointer lets OwnerOf get from the protocol to the driver. It holds this object's
  // address, so the driver must stay where it is while the protocol is installed.
  Holder_.Owner = this;
  VENDOR_DEVICE_PATH Node{};
  Node.Header.Type = HARDWARE_DEVICE_PATH;
  Node.Header.SubType = HW_VENDOR_DP;
  // The node is 20 bytes, so the low length byte is enough; the high one is zero from the
  // initializer.
  Node.Header.Length[0] = sizeof Node;
  std::memcpy(&Node.Guid, &VendorGuid, sizeof VendorGuid);
  EFI_DEVICE_PATH_PROTOCOL End{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}};
  DevicePath_.resize(sizeof Node + sizeof End);
  std::memcpy(DevicePath_.data(), &Node, sizeof Node);
  std::memcpy(DevicePath_.data() + sizeof Node, &End, sizeof End);
}

VariableConfigDriver::~VariableConfigDriver() { Stop(); }

// Installs the protocols, then creates the variables, then publishes the forms. Stores have to be
// added before this call for their variables to be created here.
EFI_STATUS VariableConfigDriver::Start(const EFI_HII_PACKAGE_LIST_HEADER *PackageList) {
  if (gBS == nullptr || gRT == nullptr) return EFI_NOT_READY;
  EFI_HII_DATABASE_PROTOCOL *Db = Database();
  if (Db == nullptr) return EFI_NOT_FOUND;
  EFI_GUID PathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
  EFI_GUID AccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
  // A null handle makes the first install create a new one; the second install adds the access
  // protocol to that same handle.
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Handle, &PathGuid, EFI_NATIVE_INTERFACE,
                                                    DevicePath_.data());
  if (Status != EFI_SUCCESS) return Status;
  Status = gBS->InstallProtocolInterface(&Handle, &AccessGuid, EFI_NATIVE_INTERFACE, &Holder_.Access);
  if (Status != EFI_SUCCESS) {
    // Handle_ is not set yet, so Stop would not undo the first install; it is taken back here.
    gBS->UninstallProtocolInterface(Handle, &PathGuid, DevicePath_.data());
    return Status;
  }
  Handle_ = Handle;
  // Done before the package list is added, so the variables have been set up by the time the forms
  // are in the database.
  EnsureVariables();
  if (PackageList != nullptr) {
    Status = Db->NewPackageList(Db, PackageList, Handle_, &HiiHandle_);
    if (Status != EFI_SUCCESS) {
      // Cleared so that Stop does not try to remove a list that was never added, and only
      // uninstalls the two protocols.
      HiiHandle_ = nullptr;
      Stop();
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// Keeps one store per GUID. FindNameValue relies on this: it returns the first store with a
// matching GUID, so items in a second one would never be found.
void VariableConfigDriver::AddNameValueItem(const EFI_GUID &Guid, NameValueItem Item) {
  for (NameValueStore &S : NameValues_) {
    if (std::memcmp(&S.Guid, &Guid, sizeof Guid) == 0) {
      S.Items.push_back(std::move(Item));
      return;
    }
  }
  NameValues_.push_back({Guid, {std::move(Item)}});
}

// Writes defaults only where no variable can be read, so settings from an earlier run survive.
// Write failures are not reported; reads fall back to the same initial values.
void VariableConfigDriver::EnsureVariables() {
  for (const BufferStore &B : Buffers_) {
    std::vector<uint8_t> Existing;
    if (!ReadVariable(B.Name, B.Guid, &Existing)) WriteVariable(B.Name, B.Guid, B.Initial);
  }
  for (const NameValueStore &S : NameValues_) {
    for (const NameValueItem &Item : S.Items) {
      std::vector<uint8_t> Existing;
      if (!ReadVariable(Item.Name, S.Guid, &Existing)) {
        WriteVariable(Item.Name, S.Guid, NumberBytes(Item.Initial, Item.Width));
      }
    }
  }
}

// The GUID is compared byte for byte and the name exactly, including case.
bool VariableConfigDriver::KeepsBuffer(const EFI_GUID &Guid, const std::u16string &Name) const {
  for (const BufferStore &B : Buffers_) {
    if (std::memcmp(&B.Guid, &Guid, sizeof Guid) == 0 && B.Name == Name) return true;
  }
  return false;
}

// A name counts only under its own GUID; the same name in another store does not match.
bool VariableConfigDriver::KeepsNameValue(const EFI_GUID &Guid, const std::u16string &Name) const {
  for (const NameValueStore &S : NameValues_) {
    if (std::memcmp(&S.Guid, &Guid, sizeof Guid) != 0) continue;
    for (const NameValueItem &Item : S.Items) {
      if (Item.Name == Name) return true;
    }
  }
  return false;
}

// Undoes Start in reverse: the forms go first, then the protocols they depend on. Each handle is
// cleared once dealt with, so a second call, such as the destructor's after an explicit Stop, does
// nothing.
void VariableConfigDriver::Stop() {
  if (gBS == nullptr) return;
  if (HiiHandle_ != nullptr) {
    if (EFI_HII_DATABASE_PROTOCOL *Db = Database()) Db->RemovePackageList(Db, HiiHandle_);
    HiiHandle_ = nullptr;
  }
  if (Handle_ != nullptr) {
    EFI_GUID PathGuid = EFI_DEVICE_PATH_PROTOCOL_GUID;
    EFI_GUID AccessGuid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
    gBS->UninstallProtocolInterface(Handle_, &AccessGuid, &Holder_.Access);
    gBS->UninstallProtocolInterface(Handle_, &PathGuid, DevicePath_.data());
    Handle_ = nullptr;
  }
}

// The result always has the storage's full size, starting from the initial bytes. With a 6-byte
// storage and a 4-byte variable, bytes 4 and 5 keep their defaults. False means that no such
// storage is kept, and Bytes is then untouched.
bool VariableConfigDriver::ReadBuffer(const EFI_GUID &Guid, const std::u16string &Name,
                                      std::vector<uint8_t> *Bytes) const {
  for (const BufferStore &B : Buffers_) {
    if (std::memcmp(&B.Guid, &Guid, sizeof Guid) != 0 || B.Name != Name) continue;
    std::vector<uint8_t> Stored;
    *Bytes = B.Initial;
    if (ReadVariable(B.Name, B.Guid, &Stored)) {
      // A variable of another size (an older layout) fills what it covers.
      std::memcpy(Bytes->data(), Stored.data(), std::min(Stored.size(), Bytes->size()));
    }
    return true;
  }
  return false;
}

// A null Name leaves NAME empty, which marks a name/value storage; those are identified by GUID
// alone.
std::u16string VariableConfigDriver::HeaderOf(const EFI_GUID &Guid, const std::u16string *Name) const {
  return u"GUID=" + HeaderHex((const uint8_t *)&Guid, sizeof Guid) + u"&NAME=" +
         (Name != nullptr ? NameHex(*Name) : u"") + u"&PATH=" +
         HeaderHex(DevicePath_.data(), DevicePath_.size());
}

// Compares the encoded forms, so nothing in the header has to be decoded. Both GUID and NAME must
// match, since several buffers may share a GUID.
const BufferStore *VariableConfigDriver::FindBuffer(const std::u16string &Config) const {
  std::u16string Guid, Name;
  if (!HeaderField(Config, u"GUID=", &Guid) || !HeaderField(Config, u"NAME=", &Name)) return nullptr;
  for (const BufferStore &B : Buffers_) {
    if (Lower(Guid) == HeaderHex((const uint8_t *)&B.Guid, sizeof B.Guid) &&
        Lower(Name) == NameHex(B.Name)) {
      return &B;
    }
  }
  return nullptr;
}

// Ignores NAME. The callers try FindBuffer first, so a buffer that shares this GUID is still
// chosen when its name is given.
const NameValueStore *VariableConfigDriver::FindNameValue(const std::u16string &Config) const {
  std::u16string Guid;
  if (!HeaderField(Config, u"GUID=", &Guid)) return nullptr;
  for (const NameValueStore &S : NameValues_) {
    if (Lower(Guid) == HeaderHex((const uint8_t *)&S.Guid, sizeof S.Guid)) return &S;
  }
  return nullptr;
}

// Response is set only on success. Buffer storages are encoded by the routing protocol, name/value
// storages by hand below.
EFI_STATUS VariableConfigDriver::ExtractOne(const std::u16string &Request, std::u16string *Response) {
  if (const BufferStore *B = FindBuffer(Request)) {
    EFI_HII_CONFIG_ROUTING_PROTOCOL *R = Routing();
    if (R == nullptr) return EFI_NOT_READY;
    std::vector<uint8_t> Bytes;
    ReadBuffer(B->Guid, B->Name, &Bytes);
    std::u16string Full = Request;
    // A request with only a header asks for the whole storage, so one block covering all of it is
    // added. The width is in hexadecimal: 300 bytes become "&OFFSET=0&WIDTH=12c".
    if (Full.find(u"&OFFSET=") == std::u16string::npos) {
      char Width[16];
      std::snprintf(Width, sizeof Width, "%zx", Bytes.size());
      Full += u"&OFFSET=0&WIDTH=";
      for (const char *C = Width; *C != 0; ++C) Full.push_back((char16_t)*C);
    }
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = R->BlockToConfig(R, (EFI_STRING)Full.c_str(), Bytes.data(), Bytes.size(),
                                         &Config, &Progress);
    if (Status != EFI_SUCCESS) return Status;
    *Response = FromPool(Config);
    // BlockToConfig allocated this string for the caller, and its text has been copied by now.
    FreePool(Config);
    return EFI_SUCCESS;
  }
  if (const NameValueStore *S = FindNameValue(Request)) {
    size_t BodyStart = 0;
    std::vector<std::u16string> Names = BodySegments(Request, &BodyStart);
    std::u16string Out = Request.substr(0, BodyStart);
    // With no names listed, every item of the store is returned, in the order the items were
    // added.
    if (Names.empty()) {
      for (const NameValueItem &Item : S->Items) Names.push_back(Item.Name);
    }
    for (const std::u16string &Name : Names) {
      const NameValueItem *Found = nullptr;
      for (const NameValueItem &Item : S->Items) {
        if (Item.Name == Name) Found = &Item;
      }
      // One unknown name fails the whole request instead of leaving a gap in the answer.
      if (Found == nullptr) return EFI_NOT_FOUND;
      std::vector<uint8_t> Bytes;
      if (!ReadVariable(Found->Name, S->Guid, &Bytes)) Bytes = NumberBytes(Found->Initial, Found->Width);
      // Cuts a longer variable and pads a shorter one with zeros. The bytes are little-endian, so
      // the padding adds high zero digits and leaves the number as it is.
      Bytes.resize(Found->Width, 0);
      static const char16_t kDigits[] = u"0123456789ABCDEF";
      Out += u"&" + Name + u"=";
      // Runs from the last byte down to put the most significant digit first: the bytes 34 12
      // become "1234". RouteOne reads the same form back.
      for (size_t I = Bytes.size(); I-- > 0;) {
        Out.push_back(kDigits[Bytes[I] >> 4]);
        Out.push_back(kDigits[Bytes[I] & 15]);
      }
    }
    *Response = Out;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// All or nothing: Results stays null unless every part succeeds. On failure Progress points at the
// start of the request, on success at its terminator. With a null Request there is no text to
// point into, so Progress is not written.
EFI_STATUS VariableConfigDriver::ExtractConfig(const CHAR16 *Request, EFI_STRING *Progress,
                                               EFI_STRING *Results) {
  if (Progress == nullptr || Results == nullptr) return EFI_INVALID_PARAMETER;
  *Results = nullptr;
  std::vector<std::u16string> Requests;
  if (Request == nullptr) {
    // Everything the driver keeps.
    for (const BufferStore &B : Buffers_) Requests.push_back(HeaderOf(B.Guid, &B.Name));
    for (const NameValueStore &S : NameValues_) Requests.push_back(HeaderOf(S.Guid, nullptr));
  } else {
    *Progress = (EFI_STRING)Request;
    Requests = SplitConfigs(FromPool(Request));
  }
  std::u16string All;
  for (const std::u16string &One : Requests) {
    std::u16string Response;
    EFI_STATUS Status = ExtractOne(One, &Response);
    if (Status != EFI_SUCCESS) return Status;
    // Restores the '&' that SplitConfigs removed between parts.
    if (!All.empty()) All += u"&";
    All += Response;
  }
  *Results = ToPool(All);
  if (*Results == nullptr) return EFI_OUT_OF_RESOURCES;
  if (Request != nullptr) *Progress = (EFI_STRING)(Request + StrLen(Request));
  return EFI_SUCCESS;
}

// Stores one part, choosing the storage in the same order as ExtractOne so that both resolve a
// header alike.
EFI_STATUS VariableConfigDriver::RouteOne(const std::u16string &Config) {
  if (const BufferStore *B = FindBuffer(Config)) {
    EFI_HII_CONFIG_ROUTING_PROTOCOL *R = Routing();
    if (R == nullptr) return EFI_NOT_READY;
    std::vector<uint8_t> Bytes;
    // Starts from the current contents because a configuration may name only some blocks;
    // ConfigToBlock changes those, and the other bytes are written back as they were.
    ReadBuffer(B->Guid, B->Name, &Bytes);
    UINTN Size = Bytes.size();
    EFI_STRING Progress = nullptr;
    EFI_STATUS Status = R->ConfigToBlock(R, (EFI_STRING)Config.c_str(), Bytes.data(), &Size, &Progress);
    if (Status != EFI_SUCCESS) return Status;
    return WriteVariable(B->Name, B->Guid, Bytes);
  }
  if (const NameValueStore *S = FindNameValue(Config)) {
    size_t BodyStart = 0;
    // Items are written one by one, so when a later segment fails, those before it have already
    // been stored.
    for (const std::u16string &Segment : BodySegments(Config, &BodyStart)) {
      size_t Equal = Segment.find(u'=');
      if (Equal == std::u16string::npos) return EFI_INVALID_PARAMETER;
      std::u16string Name = Segment.substr(0, Equal);
      std::u16string Digits = Segment.substr(Equal + 1);
      const NameValueItem *Found = nullptr;
      for (const NameValueItem &Item : S->Items) {
        if (Item.Name == Name) Found = &Item;
      }
      if (Found == nullptr) return EFI_NOT_FOUND;
      // The text is one little-endian number, most significant digit first.
      size_t Start = 0;
      while (Digits.size() - Start > (size_t)Found->Width * 2 && Digits[Start] == u'0') ++Start;
      // Leading zeros beyond the width were skipped, so whatever is still too long does not fit.
      // For width 1, "0012" is cut to "12" and accepted, while "0112" leaves three digits and is
      // refused.
      if (Digits.size() - Start > (size_t)Found->Width * 2) return EFI_INVALID_PARAMETER;
      uint64_t Value = 0;
      for (size_t I = Start; I < Digits.size(); ++I) {
        int D = HexValue(Digits[I]);
        if (D < 0) return EFI_INVALID_PARAMETER;
        Value = (Value << 4) | (uint64_t)D;
      }
      EFI_STATUS Status = WriteVariable(Found->Name, S->Guid, NumberBytes(Value, Found->Width));
      if (Status != EFI_SUCCESS) return Status;
    }
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// Parts are stored in order, and the first failure ends the loop with the earlier parts already
// written. Progress then still points at the start of the text, not at the part that failed.
EFI_STATUS VariableConfigDriver::RouteConfig(const CHAR16 *Configuration, EFI_STRING *Progress) {
  if (Configuration == nullptr || Progress == nullptr) return EFI_INVALID_PARAMETER;
  *Progress = (EFI_STRING)Configuration;
  for (const std::u16string &One : SplitConfigs(FromPool(Configuration))) {
    EFI_STATUS Status = RouteOne(One);
    if (Status != EFI_SUCCESS) return Status;
  }
  *Progress = (EFI_STRING)(Configuration + StrLen(Configuration));
  return EFI_SUCCESS;
}

EFI_STATUS VariableConfigDriver::OnCallback(EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId,
                                            UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                            EFI_BROWSER_ACTION_REQUEST *Request) {
  // A driver without a callback answers as one that handles no question.
  if (!Callback_) return EFI_UNSUPPORTED;
  return Callback_(*this, Action, QuestionId, Type, Value, Request);
}

namespace {

// Casts from the protocol back to the structure around it. This works only while Access is the
// first member and the layout here equals that of Holder_, so the two must change together. This
// must be the instance the constructor filled in; null is passed through for the callers to
// refuse.
VariableConfigDriver *OwnerOf(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  struct Holder {
    EFI_HII_CONFIG_ACCESS_PROTOCOL Access;
    VariableConfigDriver *Owner;
  };
  return This == nullptr ? nullptr : ((const Holder *)This)->Owner;
}

// A null This is refused here; the other pointers are checked in ExtractConfig.
EFI_STATUS EFIAPI AccessExtract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Request,
                                EFI_STRING *Progress, EFI_STRING *Results) {
  VariableConfigDriver *D = OwnerOf(This);
  if (D == nullptr) return EFI_INVALID_PARAMETER;
  return D->ExtractConfig(Request, Progress, Results);
}

EFI_STATUS EFIAPI AccessRoute(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                              CONST EFI_STRING Configuration, EFI_STRING *Progress) {
  VariableConfigDriver *D = OwnerOf(This);
  if (D == nullptr) return EFI_INVALID_PARAMETER;
  return D->RouteConfig(Configuration, Progress);
}

// Nothing but This is checked, so Value and Request reach the callback as they came and may be
// null.
EFI_STATUS EFIAPI AccessCallback(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                                 EFI_BROWSER_ACTION Action, EFI_QUESTION_ID QuestionId, UINT8 Type,
                                 EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *Request) {
  VariableConfigDriver *D = OwnerOf(This);
  if (D == nullptr) return EFI_INVALID_PARAMETER;
  return D->OnCallback(Action, QuestionId, Type, Value, Request);
}

}  // namespace
}  // namespace corvane::samples
