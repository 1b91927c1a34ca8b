// The sample platform's form sets, drivers and menu providers.
#include <cstring>
#include <memory>

#include "platform/lib.h"
#include "samples/callbacks.h"
#include "samples/config_driver.h"
#include "samples/samples.h"

namespace corvane::samples {

// Builds five setup form sets as HII package lists and installs each with a configuration driver
// that keeps its settings in UEFI variables and a menu provider that publishes it. SampleFormSets
// fixes the order; InstallSamplePlatform walks it by index, and the same index picks the storages,
// the vendor GUID and the callback's form set. gInstalled holds everything that is live, and a
// failing step goes through RemoveSamplePlatform, so a partial platform is taken down like a
// complete one. Offsets, widths and names in the form sets must agree with the storages given to
// the drivers.
const EFI_GUID kMainStoreGuid = {0x5D3E2A10, 0x1C4B, 0x4F6E, {0x9A, 0x21, 0x33, 0x0B, 0x7E, 0x10, 0x01, 0x01}};
const EFI_GUID kAdvancedStoreGuid = {0x5D3E2A10, 0x1C4B, 0x4F6E, {0x9A, 0x21, 0x33, 0x0B, 0x7E, 0x10, 0x02, 0x01}};
const EFI_GUID kPcieStoreGuid = {0x5D3E2A10, 0x1C4B, 0x4F6E, {0x9A, 0x21, 0x33, 0x0B, 0x7E, 0x10, 0x02, 0x02}};
const EFI_GUID kBootVarGuid = {0x5D3E2A10, 0x1C4B, 0x4F6E, {0x9A, 0x21, 0x33, 0x0B, 0x7E, 0x10, 0x03, 0x01}};
const EFI_GUID kSecurityStoreGuid = SAMPLE_SECURITY_STORE_GUID;
// Also the target of the Boot form set's Ref3 link, so the link and the Advanced form set must
// keep using this one constant.
const EFI_GUID kAdvancedFormSetGuid = {0x7A1C0E52, 0x33D8, 0x4B0F, {0x8E, 0x6A, 0x52, 0xC1, 0x0D, 0x9F, 0x00, 0x02}};

namespace {

const EFI_GUID kMainFormSetGuid = {0x7A1C0E52, 0x33D8, 0x4B0F, {0x8E, 0x6A, 0x52, 0xC1, 0x0D, 0x9F, 0x00, 0x01}};
const EFI_GUID kBootFormSetGuid = {0x7A1C0E52, 0x33D8, 0x4B0F, {0x8E, 0x6A, 0x52, 0xC1, 0x0D, 0x9F, 0x00, 0x03}};
const EFI_GUID kSecurityFormSetGuid = {0x7A1C0E52, 0x33D8, 0x4B0F, {0x8E, 0x6A, 0x52, 0xC1, 0x0D, 0x9F, 0x00, 0x04}};
const EFI_GUID kExitFormSetGuid = {0x7A1C0E52, 0x33D8, 0x4B0F, {0x8E, 0x6A, 0x52, 0xC1, 0x0D, 0x9F, 0x00, 0x05}};

// Package-list GUIDs and the vendor nodes of the drivers' device paths.
EFI_GUID ListGuid(uint8_t N) {
  return {0x1E2F3A4B, 0x5C6D, 0x4E7F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, N}};
}
// InstallSamplePlatform passes the loop index plus one, so Main's driver gets 1 and Exit's gets 5.
// Two drivers with the same N would have the same vendor node and could no longer be told apart by
// their configuration headers.
EFI_GUID VendorGuid(uint8_t N) {
  return {0x2B3C4D5E, 0x6F70, 0x4182, {0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9, N}};
}

// In the order of SampleFormSets, which pairs form sets and menus by position.
const EFI_GUID kMenuGuids[] = {FB_MENU_1_GUID, FB_MENU_2_GUID, FB_MENU_3_GUID, FB_MENU_4_GUID,
                               FB_MENU_5_GUID};

// These are UEFI's ids for the two default classes. The DEFAULT and DEFAULT_MFG flags on options
// and checkboxes imply the same ids, so flags and explicit Default entries feed the same two
// stores.
constexpr EFI_DEFAULT_ID kStandard = 0;
constexpr EFI_DEFAULT_ID kManufacturing = 1;
// The size flag fixes the width of the stored value as well as of the minimum, maximum and step,
// so a question using it takes one byte of its storage.
constexpr uint8_t kU8 = EFI_IFR_NUMERIC_SIZE_1;


// Call this only after the last S.Add. The form opcodes hold string ids, and Strings.Packages() is
// taken here, so a string added later would have an id in the forms but no text in the list.
hii::Bytes List(uint8_t N, const hii::IfrBuilder &Ifr, const hii::StringTable &Strings) {
  return hii::PackageListBuilder(ListGuid(N)).Forms(Ifr).Strings(Strings.Packages()).Build();
}

hii::Bytes MainList() {
  // AddEach takes its texts in the order of the languages given here, English and then French.
  hii::StringTable S({"en-US", "fr-FR"});
  auto Title = S.AddEach({u"Main", u"Principal"});
  auto Help = S.Add("System overview");
  hii::IfrBuilder I;
  // The storage is 24 bytes, the size of the MainSetup array in InstallSamplePlatform. The asset
  // tag starts at byte 0 and its 9 UTF-16 characters take 18 bytes; a limit above 10 would run
  // into the temperature at byte 20. Date and time name no storage because their flags send them
  // to the clock.
  I.FormSet(kMainFormSetGuid, Title, Help, {EFI_HII_PLATFORM_SETUP_FORMSET_GUID})
      .DefaultStore(S.Add("Standard"), kStandard)
      .DefaultStore(S.Add("Manufacturing"), kManufacturing)
      .VarStore(kMainStoreGuid, 1, 24, "MainSetup")
      .Form(1, S.AddEach({u"System Overview", u"Vue d'ensemble"}))
      .Subtitle(S.Add("System Information"))
      .Text(S.Add("Firmware Version"), S.Add("The version of this firmware"), S.Add("Corvane 1.0"))
      .Text(S.Add("Installed Memory"), 0, S.Add("16384 MB"))
      // Read by the driver (RETRIEVE) and refreshed every two seconds.
      .Numeric({.Prompt = S.Add("CPU Temperature"), .Help = S.Add("Degrees Celsius, read from the sensor"),
                .QuestionId = kQTemperature, .VarStoreId = 1, .VarStoreInfo = 20,
                .Flags = EFI_IFR_FLAG_READ_ONLY | EFI_IFR_FLAG_CALLBACK},
               kU8 | EFI_IFR_DISPLAY_UINT_DEC, 0, 125, 0, true)
      .Refresh(2)
      .End()
      .Date({.Prompt = S.AddEach({u"System Date", u"Date du syst\u00e8me"}), .Help = S.Add("Month, day and year"),
             .QuestionId = kQDate},
            QF_DATE_STORAGE_TIME)
      // The clock's time, shown as it runs.
      .Time({.Prompt = S.AddEach({u"System Time", u"Heure du syst\u00e8me"}), .Help = S.Add("Hour, minute and second"),
             .QuestionId = kQTime},
            QF_TIME_STORAGE_TIME, true)
      .Refresh(1)
      .End()
      .String({.Prompt = S.Add("Asset Tag"), .Help = S.Add("Up to 9 characters"), .QuestionId = kQAssetTag,
               .VarStoreId = 1, .VarStoreInfo = 0},
              1, 9)
      .End()   // form
      .End();  // form set
  return List(1, I, S);
}

// Form 1 edits the AdvancedSetup buffer, where VarStoreInfo is a byte offset into the struct. Form
// 2 edits name/value items, where VarStoreInfo is the string id of the item's name, so
// "MaxPayload" and "Aspm" must match the names given to AddNameValue.
hii::Bytes AdvancedList() {
  hii::StringTable S({"en-US", "fr-FR"});
  auto Title = S.AddEach({u"Advanced", u"Avanc\u00e9"});
  hii::IfrBuilder I;
  // Conditions and questions nest, and each End closes the innermost open one; a missing or extra
  // End shifts the scope of all that follows. The ratio check fails only when both parts hold: 50
  // with profile 2 is refused, while 45 with profile 2 or 50 with profile 0 passes. The alignment
  // check masks the low 12 bits: 0x80000000 gives 0 and may be saved, 0x80000234 gives 0x234 and
  // blocks the save. InconsistentIf is tested when a value is entered, NoSubmitIf when the form is
  // submitted.
  I.FormSet(kAdvancedFormSetGuid, Title, S.Add("Processor, memory and PCI Express"),
            {EFI_HII_PLATFORM_SETUP_FORMSET_GUID})
      .DefaultStore(S.Add("Standard"), kStandard)
      .DefaultStore(S.Add("Manufacturing"), kManufacturing)
      .VarStore(kAdvancedStoreGuid, 1, sizeof(AdvancedSetup), "AdvancedSetup")
      .VarStoreNameValue(2, kPcieStoreGuid)
      .Form(1, S.Add("Advanced Settings"))
      .Subtitle(S.Add("Processor"))
      .CheckBox({.Prompt = S.Add("Turbo Mode"), .Help = S.Add("Lets the cores run above their base clock"),
                 .QuestionId = kQTurbo, .VarStoreId = 1, .VarStoreInfo = 0},
                EFI_IFR_CHECKBOX_DEFAULT)
      .OneOf({.Prompt = S.Add("Power Profile"), .Help = S.Add("Trades speed for power"),
              .QuestionId = kQProfile, .VarStoreId = 1, .VarStoreInfo = 1},
             kU8)
      .OneOfOption(S.Add("Balanced"), EFI_IFR_OPTION_DEFAULT, hii::IfrValue::U8(0))
      .OneOfOption(S.Add("Performance"), EFI_IFR_OPTION_DEFAULT_MFG, hii::IfrValue::U8(1))
      .OneOfOption(S.Add("Power Saver"), 0, hii::IfrValue::U8(2))
      .End()
      // Only meaningful while turbo is on; checked against the profile.
      .SuppressIf()
      .EqIdVal(kQTurbo, 0)
      .Numeric({.Prompt = S.Add("Turbo Ratio"), .Help = S.Add("Multiplier, 10 to 60"), .QuestionId = kQRatio,
                .VarStoreId = 1, .VarStoreInfo = 2},
               kU8 | EFI_IFR_DISPLAY_UINT_DEC, 10, 60, 1, true)
      .Default(kStandard, hii::IfrValue::U8(35))
      .Default(kManufacturing, hii::IfrValue::U8(45))
      .InconsistentIf(S.Add("Turbo Ratio must not exceed 45 with Power Saver."))
      .QuestionRef1(kQRatio).Uint8(45).GreaterThan().EqIdVal(kQProfile, 2).And()
      .End()
      .End()
      .End()
      // The driver refuses odd counts above one.
      .Numeric({.Prompt = S.Add("Active Cores"), .Help = S.Add("1, or an even count up to 16"),
                .QuestionId = kQCores, .VarStoreId = 1, .VarStoreInfo = 8, .Flags = EFI_IFR_FLAG_CALLBACK},
               kU8 | EFI_IFR_DISPLAY_UINT_DEC, 1, 16, 1, true)
      .Default(kStandard, hii::IfrValue::U8(8))
      .Default(kManufacturing, hii::IfrValue::U8(16))
      .End()
      // The driver rounds the duty to tens.
      .Numeric({.Prompt = S.Add("Fan Duty"), .Help = S.Add("Percent; set in steps of ten"),
                .QuestionId = kQFanDuty, .VarStoreId = 1, .VarStoreInfo = 9, .Flags = EFI_IFR_FLAG_CALLBACK},
               kU8 | EFI_IFR_DISPLAY_UINT_DEC, 0, 100, 1, true)
      .Default(kStandard, hii::IfrValue::U8(50))
      .Default(kManufacturing, hii::IfrValue::U8(100))
      .End()
      .DisableIf()
      .EqIdVal(kQProfile, 1)
      .CheckBox({.Prompt = S.Add("C-States"), .Help = S.Add("Idle power states; off in the performance profile"),
                 .QuestionId = kQCStates, .VarStoreId = 1, .VarStoreInfo = 11},
                EFI_IFR_CHECKBOX_DEFAULT)
      .End()
      .Subtitle(S.Add("Memory and I/O"))
      // Must be 4 KiB aligned before the settings can be saved.
      .Numeric({.Prompt = S.Add("Memory Base"), .Help = S.Add("Start of the reserved window, 4 KiB aligned"),
                .QuestionId = kQMemoryBase, .VarStoreId = 1, .VarStoreInfo = 4},
               EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_HEX, 0, 0xFFFFFFFF, 0, true)
      .Default(kStandard, hii::IfrValue::U32(0x80000000))
      .NoSubmitIf(S.Add("Memory Base must be 4 KiB aligned."))
      .QuestionRef1(kQMemoryBase).Uint32(0xFFF).BitwiseAnd().Uint32(0).NotEqual()
      .End()
      .End()
      .GrayOutIf()
      .EqIdVal(kQProfile, 2)
      .CheckBox({.Prompt = S.Add("Legacy USB Support"), .Help = S.Add("Grayed out with Power Saver"),
                 .QuestionId = kQLegacyUsb, .VarStoreId = 1, .VarStoreInfo = 10},
                EFI_IFR_CHECKBOX_DEFAULT | EFI_IFR_CHECKBOX_DEFAULT_MFG)
      .End()
      .Ref({.Prompt = S.Add("PCI Express"), .Help = S.Add("Link settings"), .QuestionId = kQPcieLink}, 2)
      .End()
      .Form(2, S.Add("PCI Express"))
      .OneOf({.Prompt = S.Add("Max Payload"), .Help = S.Add("Largest transfer unit"), .QuestionId = kQMaxPayload,
              .VarStoreId = 2, .VarStoreInfo = S.Add("MaxPayload")},
             EFI_IFR_NUMERIC_SIZE_2)
      .OneOfOption(S.Add("128 Bytes"), EFI_IFR_OPTION_DEFAULT, hii::IfrValue::U16(128))
      .OneOfOption(S.Add("256 Bytes"), EFI_IFR_OPTION_DEFAULT_MFG, hii::IfrValue::U16(256))
      .OneOfOption(S.Add("512 Bytes"), 0, hii::IfrValue::U16(512))
      .End()
      .CheckBox({.Prompt = S.Add("ASPM"), .Help = S.Add("Active-state power management"), .QuestionId = kQAspm,
                 .VarStoreId = 2, .VarStoreInfo = S.Add("Aspm")},
                EFI_IFR_CHECKBOX_DEFAULT_MFG)
      .End()
      .End();
  return List(2, I, S);
}

// These questions use an EFI-variable storage, so VarStoreInfo is the string id of a variable name
// and no buffer is shared between them. Each width must equal the one InstallSamplePlatform gives
// the variable: 2 bytes for the timeout, 1 for quiet boot, and 4 for the boot order, which is four
// one-byte option values.
hii::Bytes BootList() {
  hii::StringTable S({"en-US", "fr-FR"});
  auto Title = S.AddEach({u"Boot", u"D\u00e9marrage"});
  hii::IfrBuilder I;
  // The boot order carries no default, so its starting order comes only from the variable's
  // initial value. Ref3 names form 1, question 0 for no particular question, and the Advanced form
  // set.
  I.FormSet(kBootFormSetGuid, Title, S.Add("Boot order and timing"), {EFI_HII_PLATFORM_SETUP_FORMSET_GUID})
      .DefaultStore(S.Add("Standard"), kStandard)
      .DefaultStore(S.Add("Manufacturing"), kManufacturing)
      // Each question is a UEFI variable of its own, written at once.
      .VarStoreEfiShort(3, kBootVarGuid, kVariableAttributes)
      .Form(1, S.Add("Boot Configuration"))
      .Numeric({.Prompt = S.AddEach({u"Boot Timeout", u"D\u00e9lai de d\u00e9marrage"}),
                .Help = S.Add("Seconds to wait for a key"), .QuestionId = kQTimeout, .VarStoreId = 3,
                .VarStoreInfo = S.Add("BootTimeout")},
               EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC, 0, 60, 1, true)
      .Default(kStandard, hii::IfrValue::U16(5))
      .Default(kManufacturing, hii::IfrValue::U16(0))
      .End()
      .CheckBox({.Prompt = S.Add("Quiet Boot"), .Help = S.Add("Logo instead of messages"), .QuestionId = kQQuietBoot,
                 .VarStoreId = 3, .VarStoreInfo = S.Add("QuietBoot")},
                EFI_IFR_CHECKBOX_DEFAULT)
      .OrderedList({.Prompt = S.Add("Boot Order"), .Help = S.Add("Devices tried in turn"), .QuestionId = kQBootOrder,
                    .VarStoreId = 3, .VarStoreInfo = S.Add("BootSequence")},
                   4)
      .OneOfOption(S.Add("Hard Disk"), 0, hii::IfrValue::U8(1))
      .OneOfOption(S.Add("Network"), 0, hii::IfrValue::U8(2))
      .OneOfOption(S.Add("USB Drive"), 0, hii::IfrValue::U8(3))
      .OneOfOption(S.Add("Optical Drive"), 0, hii::IfrValue::U8(4))
      .End()
      // A reference into the Advanced form set.
      .Ref3({.Prompt = S.Add("Processor Settings"), .Help = S.Add("Opens the Advanced settings"),
             .QuestionId = kQCpuLink},
            1, 0, kAdvancedFormSetGuid)
      .End()
      .End();
  return List(3, I, S);
}

// The password names no storage, so its text never enters the SecuritySetup buffer and reaches the
// driver only through the callback. Of that buffer's 4 bytes the questions use two: Secure Boot at
// 0 and TPM Device at 1.
hii::Bytes SecurityList() {
  hii::StringTable S({"en-US", "fr-FR"});
  auto Title = S.AddEach({u"Security", u"S\u00e9curit\u00e9"});
  hii::IfrBuilder I;
  I.FormSet(kSecurityFormSetGuid, Title, S.Add("Passwords and trust"), {EFI_HII_PLATFORM_SETUP_FORMSET_GUID})
      .DefaultStore(S.Add("Standard"), kStandard)
      .DefaultStore(S.Add("Manufacturing"), kManufacturing)
      .VarStore(kSecurityStoreGuid, 1, 4, "SecuritySetup")
      .Form(1, S.Add("Security Settings"))
      // Handed to the driver, which keeps it in "AdminPassword".
      .Password({.Prompt = S.Add("Administrator Password"), .Help = S.Add("4 to 12 characters"),
                 .QuestionId = kQPassword, .Flags = EFI_IFR_FLAG_CALLBACK},
                4, 12)
      .CheckBox({.Prompt = S.Add("Secure Boot"), .Help = S.Add("Only signed images start"), .QuestionId = kQSecureBoot,
                 .VarStoreId = 1, .VarStoreInfo = 0},
                EFI_IFR_CHECKBOX_DEFAULT)
      .OneOf({.Prompt = S.Add("TPM Device"), .Help = S.Add("The trusted platform module"), .QuestionId = kQTpm,
              .VarStoreId = 1, .VarStoreInfo = 1},
             kU8)
      .OneOfOption(S.Add("Enabled"), EFI_IFR_OPTION_DEFAULT, hii::IfrValue::U8(1))
      .OneOfOption(S.Add("Disabled"), EFI_IFR_OPTION_DEFAULT_MFG, hii::IfrValue::U8(0))
      .End()
      .End()
      .End();
  return List(4, I, S);
}

hii::Bytes ExitList() {
  hii::StringTable S({"en-US", "fr-FR"});
  auto Title = S.AddEach({u"Exit", u"Quitter"});
  // Makes an item without storage: the callback flag reports its selection to the driver, and Id
  // is what tells the items apart there. It adds strings to S, so it must run before List packs
  // them.
  auto Action = [&](const char *Prompt, const char *Help, EFI_QUESTION_ID Id) {
    return hii::Question{.Prompt = S.Add(Prompt), .Help = S.Add(Help), .QuestionId = Id,
                         .Flags = EFI_IFR_FLAG_CALLBACK};
  };
  hii::IfrBuilder I;
  I.FormSet(kExitFormSetGuid, Title, S.Add("Leave setup"), {EFI_HII_PLATFORM_SETUP_FORMSET_GUID})
      .DefaultStore(S.Add("Standard"), kStandard)
      .DefaultStore(S.Add("Manufacturing"), kManufacturing)
      .Form(1, S.Add("Exit Options"))
      .Action1(Action("Save Changes and Exit", "Saves every change, then leaves", kQSaveExit))
      .Action1(Action("Discard Changes and Exit", "Leaves without saving", kQDiscardExit))
      .Action1(Action("Save Changes", "Saves every change and stays", kQSave))
      .Action1(Action("Discard Changes", "Goes back to the saved settings", kQDiscard))
      .Action1(Action("Load Setup Defaults", "The standard defaults", kQDefaults))
      .Action1(Action("Load Manufacturing Defaults", "The factory defaults", kQMfgDefaults))
      .End()
      .End();
  return List(5, I, S);
}

// ---------------------------------------------------------------------------
// The drivers' callbacks.

// ---------------------------------------------------------------------------
// The installed platform.

struct Installed {
  // Holds only drivers whose Start succeeded.
  std::vector<std::unique_ptr<VariableConfigDriver>> Drivers;
  // Own copies of the package lists, since the ones in SampleFormSets' result end with the install
  // call while Start was given a pointer into these. Members are destroyed in reverse order, which
  // would free the lists before the drivers; RemoveSamplePlatform therefore clears Drivers first.
  std::vector<std::unique_ptr<hii::Bytes>> Lists;
  // The firmware keeps pointers to these structures once they are installed, so they must not
  // move. A fixed array inside a heap object guarantees that.
  FB_MENU_PROVIDER_PROTOCOL Providers[5] = {};
  // Null means that no provider is installed at this index, and removal skips it.
  EFI_HANDLE ProviderHandles[5] = {};
  EFI_GUID ProviderGuids[5] = {};
};
// Non-null from the start of an installation until RemoveSamplePlatform, which also makes it the
// guard against installing twice.
Installed *gInstalled = nullptr;

// Copies the object's raw bytes, so its memory layout becomes the variable's layout. The size of
// the copy also sets the size of the storage.
std::vector<uint8_t> Initial(const void *Data, size_t Size) {
  return std::vector<uint8_t>((const uint8_t *)Data, (const uint8_t *)Data + Size);
}

}  // namespace

std::vector<SampleFormSet> SampleFormSets() {
  // The position of an entry is its index everywhere else: the switch, the vendor GUID, the
  // callback and the five-element provider arrays. Reordering or adding entries means changing
  // those too.
  return {
      {"main", kMainFormSetGuid, kMenuGuids[0], MainList()},
      {"advanced", kAdvancedFormSetGuid, kMenuGuids[1], AdvancedList()},
      {"boot", kBootFormSetGuid, kMenuGuids[2], BootList()},
      {"security", kSecurityFormSetGuid, kMenuGuids[3], SecurityList()},
      {"exit", kExitFormSetGuid, kMenuGuids[4], ExitList()},
  };
}

EFI_STATUS InstallSamplePlatform(std::vector<EFI_HII_HANDLE> *Handles) {
  if (gInstalled != nullptr) return EFI_ALREADY_STARTED;
  // Tested before anything is allocated, so this failure leaves gInstalled null and a later call
  // can still succeed.
  if (gBS == nullptr) return EFI_NOT_READY;
  gInstalled = new Installed;
  std::vector<SampleFormSet> Sets = SampleFormSets();

  // "None" as little-endian UTF-16; the zero bytes that follow end the string.
  uint8_t MainSetup[24] = {'N', 0, 'o', 0, 'n', 0, 'e', 0};
  // Byte 20 is the VarStoreInfo of the temperature question.
  MainSetup[20] = 40;
  // In field order: turbo on, balanced profile, ratio 35, memory base, 8 cores, 50 percent fan,
  // USB support and C-states on. These equal the form set's standard defaults, so loading those on
  // a fresh system changes nothing in this storage.
  AdvancedSetup Advanced = {1, 0, 35, 0, 0x80000000, 8, 50, 1, 1, {}};
  uint8_t Security[4] = {1, 1, 0, 0};
  const uint16_t Timeout = 5;
  const uint8_t Quiet = 1;
  // Option values, not positions: hard disk, USB drive, network, optical drive.
  const uint8_t Sequence[4] = {1, 3, 2, 4};

  EFI_STATUS Status = EFI_SUCCESS;
  for (size_t N = 0; N < Sets.size() && Status == EFI_SUCCESS; ++N) {
    auto Driver = std::make_unique<VariableConfigDriver>(VendorGuid((uint8_t)(N + 1)));
    switch (N) {
      case 0:
        Driver->AddBuffer({kMainStoreGuid, u"MainSetup", Initial(MainSetup, sizeof MainSetup)});
        break;
      case 1:
        Driver->AddBuffer({kAdvancedStoreGuid, u"AdvancedSetup", Initial(&Advanced, sizeof Advanced)});
        // The second number is the width in bytes and must match the question's size: 2 for the
        // payload, 1 for the checkbox.
        Driver->AddNameValue({kPcieStoreGuid, {{u"MaxPayload", 2, 128}, {u"Aspm", 1, 0}}});
        break;
      // An item's initial value is one little-endian number, so the first device goes into the
      // lowest byte: 1, 3, 2, 4 packs to 0x04020301 and is stored as the bytes 1, 3, 2, 4.
      case 2:
        // The browser reads and writes these variables itself; the driver
        // only sees that they exist.
        Driver->AddNameValue({kBootVarGuid,
                              {{u"BootTimeout", 2, Timeout}, {u"QuietBoot", 1, Quiet},
                               {u"BootSequence", 4,
                                (uint64_t)Sequence[0] | (uint64_t)Sequence[1] << 8 |
                                    (uint64_t)Sequence[2] << 16 | (uint64_t)Sequence[3] << 24}}});
        break;
      case 3:
        Driver->AddBuffer({kSecurityStoreGuid, u"SecuritySetup", Initial(Security, sizeof Security)});
        break;
      // The exit items only trigger callbacks, so this driver has nothing to store.
      case 4:
        break;
    }
    // N is captured by value because callbacks run long after the loop variable is gone. The HII
    // handle is read from Self on each call, since it does not exist until Start has registered
    // the package list.
    Driver->SetCallback([N](VariableConfigDriver &Self, EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id,
                            UINT8 Type, EFI_IFR_TYPE_VALUE *Value, EFI_BROWSER_ACTION_REQUEST *Request) {
      return SampleQuestionCallback(N, Self.HiiHandle(), Action, Id, Type, Value, Request);
    });
    gInstalled->Lists.push_back(std::make_unique<hii::Bytes>(Sets[N].PackageList));
    // The storages have to be added by now, because Start creates the variables only for those it
    // knows.
    Status = Driver->Start((const EFI_HII_PACKAGE_LIST_HEADER *)gInstalled->Lists.back()->data());
    // A failed Start has undone its own work, so this driver is simply destroyed on leaving the
    // loop and never reaches Drivers.
    if (Status != EFI_SUCCESS) break;
    FB_MENU_PROVIDER_PROTOCOL &Provider = gInstalled->Providers[N];
    // Valid only after Start, which obtains the handle.
    Provider.HiiHandle = Driver->HiiHandle();
    Provider.Word6 = Sets[N].Name == "exit" ? FB_MENU_EXIT_PAGE : 0;
    gInstalled->ProviderGuids[N] = Sets[N].MenuGuid;
    // The handle is null on entry, which asks the firmware to create a new one, so each provider
    // gets a handle of its own.
    Status = gBS->InstallProtocolInterface(&gInstalled->ProviderHandles[N], &gInstalled->ProviderGuids[N],
                                           EFI_NATIVE_INTERFACE, &Provider);
    // Keeps removal from uninstalling a provider that was never installed. The driver is still
    // stored below, because it did start and has to be taken down with the others.
    if (Status != EFI_SUCCESS) gInstalled->ProviderHandles[N] = nullptr;
    gInstalled->Drivers.push_back(std::move(Driver));
  }
  if (Status != EFI_SUCCESS) {
    RemoveSamplePlatform();
    return Status;
  }
  // Reached only on success, so a failed installation leaves the caller's vector as it was.
  if (Handles != nullptr) {
    Handles->clear();
    for (auto &D : gInstalled->Drivers) Handles->push_back(D->HiiHandle());
  }
  return EFI_SUCCESS;
}

void RemoveSamplePlatform() {
  if (gInstalled == nullptr) return;
  // Providers go first, as each one holds the HII handle of a driver that is destroyed below.
  // Handle, GUID and interface pointer must be the ones used at installation for the firmware to
  // find the entry. After a partial installation the unused slots are null and are passed over.
  for (size_t N = 0; N < 5; ++N) {
    if (gInstalled->ProviderHandles[N] != nullptr && gBS != nullptr) {
      gBS->UninstallProtocolInterface(gInstalled->ProviderHandles[N], &gInstalled->ProviderGuids[N],
                                      &gInstalled->Providers[N]);
    }
  }
  // Destroys the drivers while their package lists still exist; deleting gInstalled then frees the
  // lists and the provider structures.
  gInstalled->Drivers.clear();
  delete gInstalled;
  // Lets InstallSamplePlatform run again and turns a second removal into a no-op.
  gInstalled = nullptr;
}

}  // namespace corvane::samples
