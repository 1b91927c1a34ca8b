// The hosted HII database: registration, malformed lists, export and list
// sizing, updates, device-path packages and notifications.
#include "hii_fixture.h"

namespace {

// A forms package of 6 bytes: the 4-byte header plus this body. Several tests below rely on that
// size when they patch bytes by offset or compare reported lengths.
const Bytes kForms = Package(EFI_HII_PACKAGE_FORMS, {0x0E, 0x02});
// 62 bytes in all: 46 fixed, 6 for "en-US" and its terminator, 9 for the UCS-2 block (type byte,
// three characters, a null) and 1 for the end block.
const Bytes kStrings = StringPackage("en-US", {Ucs2(u"One"), kEndBlock});

TEST_F(HiiTest, NewPackageListKeepsItsOwnCopyAndExportsItBack) {
  Bytes List = PackageList(kListGuid, {kForms, kStrings});
  const Bytes Original = List;
  EFI_HII_HANDLE Handle = Add(List);
  ASSERT_NE(Handle, nullptr);
  // Overwriting the caller's bytes after registration shows whether the database copied them: had
  // it kept the pointer, the export would come back as 0xCC.
  std::fill(List.begin(), List.end(), 0xCC);
  EXPECT_EQ(Export(Handle), Original);

  // Sizing: too small reports the exact size and writes nothing.
  UINTN Size = Original.size() - 1;
  // The fill pattern makes any stray write visible. The list is 20 + 6 + 62 + 4 = 92 bytes, so
  // Size goes in as 91 and must come back as 92.
  Bytes Buffer(Original.size(), 0x5A);
  EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size,
                                   reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Buffer.data())),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, Original.size());
  EXPECT_EQ(Buffer, Bytes(Original.size(), 0x5A));

  EXPECT_EQ(Db->ExportPackageLists(Db, Handle, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // Size holds the full 92 by now, so the missing buffer is an invalid argument. With Size 0 the
  // same null buffer is a legal sizing call, which is how Export uses it.
  EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, ExportOfAllListsPutsThemBackToBackInRegistrationOrder) {
  Bytes First = PackageList(kListGuid, {kForms});
  Bytes Second = PackageList(kOtherGuid, {kStrings});
  Add(First);
  Add(Second);
  // A null handle exports every list. Each keeps its own header and END package, so the result is
  // the plain concatenation, 30 + 86 = 116 bytes, with no outer header.
  Bytes Expected = First;
  Append(&Expected, Second);
  EXPECT_EQ(Export(nullptr), Expected);
}

TEST_F(HiiTest, MalformedPackageListsAreRefusedAndNothingIsRegistered) {
  // List is taken by value, so Good stays intact. Only the length field, which follows the 16-byte
  // GUID, is changed; the bytes themselves remain, and the claimed length alone must cause the
  // refusal.
  auto WithLength = [](Bytes List, UINT32 Length) {
    WriteUnaligned32(List.data() + 16, Length);
    return List;
  };
  // The layout that the offsets below rely on: list header at 0 to 19, forms package at 20 to 25,
  // END package at 26 to 29. A package header is a 24-bit little-endian length followed by the
  // type byte.
  Bytes Good = PackageList(kListGuid, {kForms});
  Bytes ShortPackage = Good;
  ShortPackage[20] = 3;  // forms package claims 3 bytes, less than its header
  ShortPackage[21] = ShortPackage[22] = 0;
  Bytes LongPackage = Good;
  // 0x40 claims 64 bytes, while the whole list has 30.
  LongPackage[20] = 0x40;  // forms package runs past the list
  Bytes NoEnd = Good;
  // The 4-byte END package is cut off and the list length lowered to match, 30 to 26, so that the
  // missing END is the only thing wrong.
  NoEnd.resize(NoEnd.size() - 4);
  WriteUnaligned32(NoEnd.data() + 16, static_cast<UINT32>(NoEnd.size()));
  Bytes BadStrings = PackageList(kListGuid, {kStrings});
  // Skips the 20-byte list header and the 4-byte package header to reach HdrSize.
  WriteUnaligned32(BadStrings.data() + 20 + 4, 0x1000);  // HdrSize beyond the package
  Bytes UnterminatedLanguage = PackageList(kListGuid, {kStrings});
  // 46 fixed bytes and the five letters lead to the terminator. The UCS-2 text further on contains
  // zero bytes, so a search that ran past the string header would still find an end; the refusal
  // needs a search bounded by HdrSize.
  UnterminatedLanguage[20 + 46 + 5] = 'X';  // "en-US" loses its terminator
  // The single PCI node is well formed at 6 bytes, but the package ends right after it, where a
  // walk over the nodes would still expect another.
  Bytes PathNoEnd = PackageList(kListGuid, {Package(EFI_HII_PACKAGE_DEVICE_PATH,
                                                    {HARDWARE_DEVICE_PATH, HW_PCI_DP, 6, 0, 0, 0})});
  // Each entry breaks one rule. 23 is one less than the smallest possible list, a 20-byte header
  // and a 4-byte END. The GUID package has 6 bytes where header and GUID alone need 20.
  struct Case {
    const char *Name;
    Bytes List;
  } Cases[] = {
      {"list shorter than header and END", WithLength(Good, 23)},
      {"list length cuts the END package", WithLength(Good, static_cast<UINT32>(Good.size() - 1))},
      {"package shorter than its header", ShortPackage},
      {"package past the list", LongPackage},
      {"no END package", NoEnd},
      {"string header past its package", BadStrings},
      {"string language unterminated", UnterminatedLanguage},
      {"GUID package without its GUID", PackageList(kListGuid, {Package(EFI_HII_PACKAGE_TYPE_GUID, {1, 2})})},
      {"device path without end node", PathNoEnd},
  };
  for (const auto &Item : Cases) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Db->NewPackageList(Db, AsList(Item.List), nullptr, &Handle), EFI_INVALID_PARAMETER)
        << Item.Name;
  }
  UINTN Size = 0;
  // Had any of the refused lists been registered, this sizing call would answer
  // EFI_BUFFER_TOO_SMALL instead.
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr),
            EFI_NOT_FOUND);
  EFI_HII_HANDLE Handle = nullptr;
  EXPECT_EQ(Db->NewPackageList(Db, nullptr, nullptr, &Handle), EFI_INVALID_PARAMETER);
  // Good is a valid list, so only the missing place for the new handle can be the reason for the
  // refusal.
  EXPECT_EQ(Db->NewPackageList(Db, AsList(Good), nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, DriverHandleIsRememberedAndItsDevicePathAddedAsAPackage) {
  Bytes Path = VendorPath(kOtherGuid);
  EFI_HANDLE Driver = HandleWithPath(Path);
  EFI_HII_HANDLE Handle = Add(PackageList(kListGuid, {kForms}), Driver);
  EFI_HANDLE Found = nullptr;
  EXPECT_EQ(Db->GetPackageListHandle(Db, Handle, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, Driver);

  // The database puts the driver's device path, end node included, into a package of its own
  // behind the caller's packages and before END, and the list length grows to match.
  Bytes Expected = PackageList(kListGuid, {kForms, Package(EFI_HII_PACKAGE_DEVICE_PATH, Path)});
  EXPECT_EQ(Export(Handle), Expected);

  // The same GUID again from the same driver is refused; from another, not.
  EFI_HII_HANDLE Again = nullptr;
  // The list is empty apart from END, so the refusal rests on the pair of GUID and driver and not
  // on equal contents. The Add below passes the same GUID with no driver and succeeds.
  EXPECT_EQ(Db->NewPackageList(Db, AsList(PackageList(kListGuid, {})), Driver, &Again),
            EFI_INVALID_PARAMETER);
  EXPECT_NE(Add(PackageList(kListGuid, {})), nullptr);

  // The address of a local variable was never handed out as a handle, so the lookup has to
  // recognise it as unknown.
  EXPECT_EQ(Db->GetPackageListHandle(Db, reinterpret_cast<EFI_HII_HANDLE>(&Found), &Found),
            EFI_NOT_FOUND);
  EXPECT_EQ(Db->GetPackageListHandle(Db, Handle, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, ListPackageListsFiltersByTypeAndGuidWithByteSizing) {
  EFI_HII_HANDLE Forms = Add(PackageList(kListGuid, {kForms, GuidPackage(kListGuid)}));
  EFI_HII_HANDLE Strings = Add(PackageList(kOtherGuid, {kStrings, GuidPackage(kOtherGuid)}));
  // Asks for the size first, then fetches. A first status other than EFI_BUFFER_TOO_SMALL is
  // returned as it is and leaves Out untouched, so Found still holds the earlier result after the
  // EFI_NOT_FOUND case.
  auto List = [&](UINT8 Type, const EFI_GUID *Guid, std::vector<EFI_HII_HANDLE> *Out) {
    UINTN Size = 0;
    EFI_STATUS Status = Db->ListPackageLists(Db, Type, Guid, &Size, nullptr);
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return Status;
    }
    // Sizes are in bytes, not handles: two matching lists give 2 * sizeof(EFI_HII_HANDLE).
    EXPECT_EQ(Size % sizeof(EFI_HII_HANDLE), 0u);
    Out->assign(Size / sizeof(EFI_HII_HANDLE), nullptr);
    return Db->ListPackageLists(Db, Type, Guid, &Size, Out->data());
  };
  std::vector<EFI_HII_HANDLE> Found;
  EXPECT_EQ(List(EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, (std::vector<EFI_HII_HANDLE>{Forms, Strings}));
  EXPECT_EQ(List(EFI_HII_PACKAGE_FORMS, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, (std::vector<EFI_HII_HANDLE>{Forms}));
  EXPECT_EQ(List(EFI_HII_PACKAGE_TYPE_GUID, &kOtherGuid, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, (std::vector<EFI_HII_HANDLE>{Strings}));
  EXPECT_EQ(List(EFI_HII_PACKAGE_FONTS, nullptr, &Found), EFI_NOT_FOUND);

  UINTN Size = 0;
  EFI_HII_HANDLE One = nullptr;
  UINTN NonZero = sizeof(One);
  // The argument rules: the GUID type needs a GUID, other types must come without one, a nonzero
  // size needs a buffer, and the size pointer is required.
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_GUID, nullptr, &Size, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_FORMS, &kListGuid, &Size, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_FORMS, nullptr, &NonZero, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_FORMS, nullptr, nullptr, &One),
            EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, UpdateReplacesPackagesOfTheSameKindOnly) {
  const Bytes NewForms = Package(EFI_HII_PACKAGE_FORMS, {0x0E, 0x82, 0x29, 0x02});
  EFI_HII_HANDLE Handle =
      Add(PackageList(kListGuid, {kForms, GuidPackage(kListGuid, {1}), GuidPackage(kOtherGuid, {2}),
                                  kStrings}));
  // For GUID packages the kind includes the GUID: the kOtherGuid package with data 2 gives way to
  // the one with data 3, while the kListGuid package stays. Strings stay too, since the update
  // brings none.
  ASSERT_EQ(Db->UpdatePackageList(Db, Handle,
                                  AsList(PackageList(kOtherGuid, {NewForms, GuidPackage(kOtherGuid, {3})}))),
            EFI_SUCCESS);
  // The list keeps its own GUID; replaced packages go, new ones come last.
  EXPECT_EQ(Export(Handle), PackageList(kListGuid, {GuidPackage(kListGuid, {1}), kStrings, NewForms,
                                                    GuidPackage(kOtherGuid, {3})}));

  Bytes Bad = PackageList(kOtherGuid, {NewForms});
  // The length is lowered along with the bytes, 32 to 28, so that only the missing END is at
  // fault.
  Bad.resize(Bad.size() - 4);  // no END package
  WriteUnaligned32(Bad.data() + 16, static_cast<UINT32>(Bad.size()));
  EXPECT_EQ(Db->UpdatePackageList(Db, Handle, AsList(Bad)), EFI_INVALID_PARAMETER);
  // Both the handle and the list are bad here; EFI_NOT_FOUND shows that the handle is judged
  // before the list.
  EXPECT_EQ(Db->UpdatePackageList(Db, reinterpret_cast<EFI_HII_HANDLE>(&Bad), AsList(Bad)),
            EFI_NOT_FOUND);
}

TEST_F(HiiTest, RemovedListIsGoneFromEveryService) {
  EFI_HII_HANDLE Handle = Add(PackageList(kListGuid, {kStrings}));
  ASSERT_EQ(Db->RemovePackageList(Db, Handle), EFI_SUCCESS);
  UINTN Size = 0;
  // A registered list would answer this sizing call with EFI_BUFFER_TOO_SMALL.
  EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size, nullptr), EFI_NOT_FOUND);
  std::u16string Text;
  EXPECT_EQ(Get(Handle, 1, &Text), EFI_NOT_FOUND);
  EXPECT_EQ(Db->RemovePackageList(Db, Handle), EFI_NOT_FOUND);
  // A later list never gets the old handle, so a handle kept too long can't
  // reach it.
  for (int Index = 0; Index < 8; Index++) {
    // Handles that were plain addresses of list records could come round again once the freed
    // memory was reused; several additions in a row give that a chance to show.
    EXPECT_NE(Add(PackageList(kListGuid, {kStrings})), Handle);
  }
}

// What a notification function was called with.
struct Call {
  UINT8 Type;
  bool HasGuid;
  EFI_GUID Guid;
  // Stands in for the package contents: old and new forms packages differ in size, 6 and 8 bytes,
  // so the length tells which one was reported.
  UINT32 PackageLength;
  EFI_HII_HANDLE Handle;
  EFI_HII_DATABASE_NOTIFY_TYPE NotifyType;
  bool operator==(const Call &Other) const {
    // Guid counts only when both calls had one; without it the field is just a zeroed filler.
    return Type == Other.Type && HasGuid == Other.HasGuid &&
           (!HasGuid || std::memcmp(&Guid, &Other.Guid, sizeof(Guid)) == 0) &&
           PackageLength == Other.PackageLength && Handle == Other.Handle &&
           NotifyType == Other.NotifyType;
  }
};
// Global because the notification function receives no context pointer. It outlives a single test,
// so each test that uses it clears it first.
std::vector<Call> gCalls;

EFI_STATUS EFIAPI Record(UINT8 Type, CONST EFI_GUID *Guid, CONST EFI_HII_PACKAGE_HEADER *Package,
                         EFI_HII_HANDLE Handle, EFI_HII_DATABASE_NOTIFY_TYPE NotifyType) {
  // Takes copies while the call is running, so the later comparisons don't depend on how long the
  // Guid and Package pointers stay valid.
  gCalls.push_back({Type, Guid != nullptr, Guid != nullptr ? *Guid : EFI_GUID{},
                    HiiPackageLength(Package), Handle, NotifyType});
  return EFI_SUCCESS;
}

TEST_F(HiiTest, NotificationsReportPackageGuidHandleAndType) {
  gCalls.clear();
  EFI_HANDLE OnForms = nullptr;
  EFI_HANDLE OnGuid = nullptr;
  ASSERT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_FORMS, nullptr, Record,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK |
                                          EFI_HII_DATABASE_NOTIFY_ADD_PACK |
                                          EFI_HII_DATABASE_NOTIFY_REMOVE_PACK,
                                      &OnForms),
            EFI_SUCCESS);
  // Filtered by GUID and limited to NEW_PACK, so this registration must stay silent for the
  // kListGuid package and for the later update and removal.
  ASSERT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_TYPE_GUID, &kOtherGuid, Record,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK, &OnGuid),
            EFI_SUCCESS);
  const Bytes Mine = GuidPackage(kOtherGuid, {7});
  EFI_HII_HANDLE Handle =
      Add(PackageList(kListGuid, {kForms, kStrings, GuidPackage(kListGuid), Mine}));
  const UINT32 FormsLength = static_cast<UINT32>(kForms.size());
  // Calls come in package order. The strings package and the kListGuid package match no
  // registration and leave no entry, so four packages give two calls.
  EXPECT_EQ(gCalls, (std::vector<Call>{
                        {EFI_HII_PACKAGE_FORMS, false, {}, FormsLength, Handle,
                         EFI_HII_DATABASE_NOTIFY_NEW_PACK},
                        {EFI_HII_PACKAGE_TYPE_GUID, true, kOtherGuid,
                         static_cast<UINT32>(Mine.size()), Handle, EFI_HII_DATABASE_NOTIFY_NEW_PACK},
                    }));

  gCalls.clear();
  const Bytes NewForms = Package(EFI_HII_PACKAGE_FORMS, {0x0E, 0x82, 0x29, 0x02});
  ASSERT_EQ(Db->UpdatePackageList(Db, Handle, AsList(PackageList(kListGuid, {NewForms}))),
            EFI_SUCCESS);
  // The old package of 6 bytes is reported as removed before the new one of 8 bytes is reported as
  // added.
  EXPECT_EQ(gCalls, (std::vector<Call>{
                        {EFI_HII_PACKAGE_FORMS, false, {}, FormsLength, Handle,
                         EFI_HII_DATABASE_NOTIFY_REMOVE_PACK},
                        {EFI_HII_PACKAGE_FORMS, false, {}, static_cast<UINT32>(NewForms.size()),
                         Handle, EFI_HII_DATABASE_NOTIFY_ADD_PACK},
                    }));

  gCalls.clear();
  ASSERT_EQ(Db->UnregisterPackageNotify(Db, OnGuid), EFI_SUCCESS);
  EXPECT_EQ(Db->UnregisterPackageNotify(Db, OnGuid), EFI_NOT_FOUND);
  ASSERT_EQ(Db->RemovePackageList(Db, Handle), EFI_SUCCESS);
  // The length is that of the replacement package, which is what the list held when it was
  // removed. The strings and GUID packages go with it unreported, as no listener asked for them.
  EXPECT_EQ(gCalls, (std::vector<Call>{{EFI_HII_PACKAGE_FORMS, false, {},
                                        static_cast<UINT32>(NewForms.size()), Handle,
                                        EFI_HII_DATABASE_NOTIFY_REMOVE_PACK}}));

  // EXPORT listeners hear of every package exported, the sizing call aside.
  gCalls.clear();
  EFI_HANDLE OnExport = nullptr;
  ASSERT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, Record,
                                      EFI_HII_DATABASE_NOTIFY_EXPORT_PACK, &OnExport),
            EFI_SUCCESS);
  // OnForms is still registered, but this list has no forms package, so adding it records nothing
  // and the export accounts for the single entry.
  EFI_HII_HANDLE Exported = Add(PackageList(kOtherGuid, {kStrings}));
  Export(Exported);
  EXPECT_EQ(gCalls, (std::vector<Call>{{EFI_HII_PACKAGE_STRINGS, false, {},
                                        static_cast<UINT32>(kStrings.size()), Exported,
                                        EFI_HII_DATABASE_NOTIFY_EXPORT_PACK}}));

  EFI_HANDLE Unused = nullptr;
  // The same pairing of type and GUID as in ListPackageLists applies to registrations, and a
  // function is required.
  EXPECT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_TYPE_GUID, nullptr, Record,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Unused),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_FORMS, &kListGuid, Record,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Unused),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_FORMS, nullptr, nullptr,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Unused),
            EFI_INVALID_PARAMETER);
}

// A listener that removes the list it is told about, as a driver reacting to
// its own package might.
EFI_HII_DATABASE_PROTOCOL *gDbForRemover;
EFI_STATUS EFIAPI RemoveOnNotify(UINT8, CONST EFI_GUID *, CONST EFI_HII_PACKAGE_HEADER *Package,
                                 EFI_HII_HANDLE Handle, EFI_HII_DATABASE_NOTIFY_TYPE) {
  // Package is read before the removal, so this call doesn't depend on what removing the list does
  // to it. The notify type isn't recorded; 0 fills its place.
  gCalls.push_back({HiiPackageType(Package), false, {}, HiiPackageLength(Package), Handle, 0});
  // The status is ignored on purpose: the list has two packages, so the second call asks to remove
  // a list that the first has already removed.
  gDbForRemover->RemovePackageList(gDbForRemover, Handle);
  return EFI_SUCCESS;
}

TEST_F(HiiTest, ListenerMayRemoveTheListItIsToldAbout) {
  gCalls.clear();
  // Must be set before the list is added, since the listener runs inside that call and has no
  // other way to reach the database.
  gDbForRemover = Db;
  EFI_HANDLE Notify = nullptr;
  ASSERT_EQ(Db->RegisterPackageNotify(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, RemoveOnNotify,
                                      EFI_HII_DATABASE_NOTIFY_NEW_PACK, &Notify),
            EFI_SUCCESS);
  // Add still expects success and a handle, even though the list is gone by the time the call
  // returns.
  EFI_HII_HANDLE Handle = Add(PackageList(kListGuid, {kForms, kStrings}));
  // Both packages are still reported with readable headers.
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[1].Type, EFI_HII_PACKAGE_STRINGS);
  UINTN Size = 0;
  EXPECT_EQ(Db->ExportPackageLists(Db, Handle, &Size, nullptr), EFI_NOT_FOUND);
}

TEST_F(HiiTest, RestartedFirmwareHasAnEmptyDatabase) {
  Add(PackageList(kListGuid, {kForms}));
  HostFirmwareStop();
  // Starts the firmware again and refreshes Db and the other protocol pointers, which belonged to
  // the stopped instance. TearDown then stops this second one.
  SetUp();
  UINTN Size = 0;
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, nullptr),
            EFI_NOT_FOUND);
}

}  // namespace

namespace {

// A keyboard layout: its length, GUID, descriptor-string offset, no
// descriptors, then Extra bytes.
Bytes Layout(const EFI_GUID &Guid, const Bytes &Extra, UINT16 Length = 0) {
  Bytes Out;
  // The fixed part is 2 + 16 + 4 + 1 = 23 bytes. A nonzero Length overrides the true size, which
  // lets a test build a layout that lies about it.
  Put16(&Out, Length != 0 ? Length : static_cast<UINT16>(23 + Extra.size()));
  PutGuid(&Out, Guid);
  // With no descriptors, the strings would begin right behind the fixed part, at offset 23.
  Put32(&Out, 23);
  Out.push_back(0);
  Append(&Out, Extra);
  return Out;
}

TEST_F(HiiTest, KeyboardLayoutsAreFoundCopiedAndSelected) {
  const Bytes First = Layout(kListGuid, {1, 2, 3});
  const Bytes Second = Layout(kOtherGuid, {});
  const EFI_GUID Third = {7, 7, 7, {7}};
  Bytes Body;
  // The count includes the broken third layout, so the reader can't rely on the count alone and
  // has to check each length against the package.
  Put16(&Body, 3);
  Append(&Body, First);
  Append(&Body, Second);
  Append(&Body, Layout(Third, {}, 200));  // runs past its package: not a layout
  Add(PackageList(kListGuid, {Package(EFI_HII_PACKAGE_KEYBOARD_LAYOUT, Body)}));

  UINT16 Size = 0;
  EXPECT_EQ(Db->FindKeyboardLayouts(Db, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  // Two GUIDs of 16 bytes, 32 in all; counting the broken layout would give 48.
  EXPECT_EQ(Size, 2 * sizeof(EFI_GUID));
  EFI_GUID Guids[2];
  ASSERT_EQ(Db->FindKeyboardLayouts(Db, &Size, Guids), EFI_SUCCESS);
  EXPECT_TRUE(CompareGuid(&Guids[0], &kListGuid));
  EXPECT_TRUE(CompareGuid(&Guids[1], &kOtherGuid));

  Bytes Copy(64, 0);
  UINT16 Length = static_cast<UINT16>(Copy.size());
  auto *Into = reinterpret_cast<EFI_HII_KEYBOARD_LAYOUT *>(Copy.data());
  // A null GUID asks for the current layout. Having layouts registered doesn't select one; that
  // takes SetKeyboardLayout.
  EXPECT_EQ(Db->GetKeyboardLayout(Db, nullptr, &Length, Into), EFI_NOT_FOUND);  // none chosen
  ASSERT_EQ(Db->GetKeyboardLayout(Db, &kListGuid, &Length, Into), EFI_SUCCESS);
  // Length went in as the buffer's 64 bytes and comes back as the layout's own 26, so only that
  // much is compared.
  EXPECT_EQ(Bytes(Copy.begin(), Copy.begin() + Length), First);
  EXPECT_EQ(Db->GetKeyboardLayout(Db, &Third, &Length, Into), EFI_NOT_FOUND);
  EXPECT_EQ(Db->SetKeyboardLayout(Db, &Third), EFI_NOT_FOUND);

  ASSERT_EQ(Db->SetKeyboardLayout(Db, &kOtherGuid), EFI_SUCCESS);
  Length = 1;
  EXPECT_EQ(Db->GetKeyboardLayout(Db, nullptr, &Length, Into), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Length, Second.size());
  // Retries with the 23 bytes just reported, which shows that the reported size is enough.
  ASSERT_EQ(Db->GetKeyboardLayout(Db, nullptr, &Length, Into), EFI_SUCCESS);
  EXPECT_EQ(Bytes(Copy.begin(), Copy.begin() + Length), Second);
}

}  // namespace
