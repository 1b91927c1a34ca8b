// The hosted HII string service: string blocks, malformed packages, sizing,
// languages, and new and changed strings.
#include "hii_fixture.h"

namespace {

struct IdCase {
  EFI_STRING_ID Id;
  EFI_STATUS Status;
  std::u16string Text;
};

void ExpectIds(HiiTest *Test, EFI_HII_HANDLE Handle, const std::vector<IdCase> &Cases) {
  for (const auto &Item : Cases) {
    std::u16string Text;
    EFI_STATUS Status = Test->Get(Handle, Item.Id, &Text);
    EXPECT_EQ(Status, Item.Status) << "id " << Item.Id;
    if (Item.Status == EFI_SUCCESS) {
      EXPECT_EQ(Text, Item.Text) << "id " << Item.Id;
    }
  }
}

TEST_F(HiiTest, StringBlocksGiveIdsInOrder) {
  Bytes Strings{EFI_HII_SIBT_STRINGS_UCS2, 2, 0};
  PutText(&Strings, u"Four");
  PutText(&Strings, u"Five");
  Bytes Font{EFI_HII_SIBT_STRING_UCS2_FONT, 3};
  PutText(&Font, u"Nine");
  Bytes Ext1{EFI_HII_SIBT_EXT1, 0x99, 5, 0xEE, 0xEE};
  Bytes Ext2{EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 6, 0, 0xEE, 0xEE};
  Bytes Scsu{EFI_HII_SIBT_STRING_SCSU, 'T', 'e', 'n', 0};
  EFI_HII_HANDLE Handle = Add(PackageList(
      kListGuid, {StringPackage("en-US", {Ucs2(u"One"), Skip1(2), Strings, Duplicate(1), Ext1,
                                          Skip2(1), Ext2, Ucs2(u""), Font, Scsu, kEndBlock,
                                          Ucs2(u"after END")})}));
  ExpectIds(this, Handle,
            {
                {1, EFI_SUCCESS, u"One"},
                {2, EFI_NOT_FOUND, {}},
                {3, EFI_NOT_FOUND, {}},
                {4, EFI_SUCCESS, u"Four"},
                {5, EFI_SUCCESS, u"Five"},
                {6, EFI_SUCCESS, u"One"},
                {7, EFI_NOT_FOUND, {}},
                {8, EFI_SUCCESS, u""},
                {9, EFI_SUCCESS, u"Nine"},
                {10, EFI_SUCCESS, u"Ten"},
                {11, EFI_NOT_FOUND, {}},
                {0, EFI_NOT_FOUND, {}},
            });
}

TEST_F(HiiTest, ScsuStringsDecodeThroughWindowsQuotesAndUnicodeMode) {
  struct Case {
    Bytes Scsu;  // terminator included
    std::u16string Text;
  } Cases[] = {
      {{'c', 'a', 'f', 0xE9, 0}, u"café"},                  // initial window: Latin-1
      {{0x12, 0x9F, 0xC0, 0}, u"Пр"},                         // change to window 2 (Cyrillic)
      {{0x0E, 0x20, 0xAC, 0}, u"€"},                          // quoted UTF-16 unit
      {{0x02, 0x7F, 0}, u"ÿ"},                                // quote from static window 1
      {{0x18, 0x08, 0x81, 0}, u"Ё"},                          // define window 0 at U+0400
      {{0x0F, 0x04, 0x1F, 0x00, 0x41, 0xE0, 'a', 0}, u"ПAa"},  // Unicode mode, then back
      {{0x0B, 0x01, 0xEC, 0x80, 0}, u"\xD83D\xDE00"},        // extended window: U+1F600
  };
  std::vector<Bytes> Blocks;
  for (const auto &Item : Cases) {
    Bytes Block{EFI_HII_SIBT_STRING_SCSU};
    Append(&Block, Item.Scsu);
    Blocks.push_back(Block);
  }
  Blocks.push_back({EFI_HII_SIBT_STRING_SCSU, 'o', 'k', 0x0C, 'x', 0});  // reserved tag
  Blocks.push_back(Ucs2(u"never reached"));
  EFI_HII_HANDLE Handle = Add(PackageList(kListGuid, {StringPackage("en-US", Blocks)}));
  std::vector<IdCase> Expected;
  for (size_t Index = 0; Index < FB_ARRAY_SIZE(Cases); Index++) {
    Expected.push_back({static_cast<EFI_STRING_ID>(Index + 1), EFI_SUCCESS, Cases[Index].Text});
  }
  Expected.push_back({static_cast<EFI_STRING_ID>(FB_ARRAY_SIZE(Cases) + 1), EFI_NOT_FOUND, {}});
  ExpectIds(this, Handle, Expected);

  // A changed package keeps its SCSU strings as they were stored.
  std::u16string Text = u"new";
  EFI_STRING_ID Id = 0;
  ASSERT_EQ(Str->NewString(Str, Handle, &Id, "en-US", nullptr, Text.data(), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Id, Expected.back().Id);
  Expected.back() = {Id, EFI_SUCCESS, u"new"};
  Bytes Exported = Export(Handle);
  Exported[0] ^= 0xFF;
  ExpectIds(this, Add(Exported), Expected);
}

TEST_F(HiiTest, MalformedBlockEndsTheWalkInsideThePackage) {
  Bytes Unterminated{EFI_HII_SIBT_STRING_UCS2, 'A', 0, 'B'};  // no terminator, odd tail
  Bytes CutCount{EFI_HII_SIBT_STRINGS_UCS2, 2};               // count cut off
  Bytes ExtTooLong{EFI_HII_SIBT_EXT2, 0x40, 0xFF, 0x00};      // longer than the package
  Bytes ExtTooShort{EFI_HII_SIBT_EXT1, 0x40, 2};              // shorter than its header
  Bytes Unknown{0x01, 'x', 0};
  struct Case {
    const char *Name;
    Bytes Bad;
  } Cases[] = {{"unterminated", Unterminated}, {"cut count", CutCount},
               {"ext past package", ExtTooLong}, {"ext shorter than header", ExtTooShort},
               {"unknown block", Unknown}, {"skip cut off", {EFI_HII_SIBT_SKIP2, 1}},
               {"duplicate cut off", {EFI_HII_SIBT_DUPLICATE, 1}},
               {"scsu unterminated", {EFI_HII_SIBT_STRING_SCSU, 'a'}},
               {"scsu quote cut off", {EFI_HII_SIBT_STRING_SCSU, 0x0E, 0x20}},
               {"scsu unicode mode cut off", {EFI_HII_SIBT_STRING_SCSU, 0x0F, 0x00}}};
  for (const auto &Item : Cases) {
    SCOPED_TRACE(Item.Name);
    // The bad block is the package's last bytes, so a read past it leaves the
    // exported copy (and the sanitizer build catches it).
    EFI_HII_HANDLE Handle =
        Add(PackageList(kListGuid, {StringPackage("en-US", {Ucs2(u"Good"), Item.Bad})}));
    ExpectIds(this, Handle, {{1, EFI_SUCCESS, u"Good"}, {2, EFI_NOT_FOUND, {}}});
    Db->RemovePackageList(Db, Handle);
  }
}

// Texts are scanned several code units at a time: each must still end at its
// own terminator whatever its length, the parity of its offset and its units
// (units with a zero byte, with the high bit, next to 0 and 0xFFFF).
TEST_F(HiiTest, TextsEndAtTheirOwnTerminatorAtAnyLength) {
  const char16_t Units[] = {u'A', 0x0100, 0x8000, 0xFFFF, 0x0001, 0x7FFF, 0x00FF, 0x0080, u'z'};
  std::vector<Bytes> Blocks;
  std::vector<IdCase> Expected;
  EFI_STRING_ID Id = 1;
  for (size_t Length = 0; Length <= 11; Length++) {
    std::u16string Text;
    for (size_t Index = 0; Index < Length; Index++) {
      Text += Units[(Index + Length) % FB_ARRAY_SIZE(Units)];
    }
    if (Length % 2 == 0) {
      Blocks.push_back(Ucs2(Text));  // 1-byte head: the next text starts at the other parity
    } else {
      Bytes Font{EFI_HII_SIBT_STRING_UCS2_FONT, 1};
      PutText(&Font, Text);
      Blocks.push_back(Font);
    }
    Expected.push_back({Id++, EFI_SUCCESS, Text});
  }
  // Eight and more units with no terminator end the walk at the package's end.
  Blocks.push_back({EFI_HII_SIBT_STRING_UCS2, 'A', 0, 'B', 0, 'C', 0, 'D', 0, 'E', 0, 'F', 0, 'G', 0, 'H', 0, 'I'});
  Expected.push_back({Id, EFI_NOT_FOUND, {}});
  EFI_HII_HANDLE Handle = Add(PackageList(kListGuid, {StringPackage("en-US", Blocks)}));
  ExpectIds(this, Handle, Expected);
}

TEST_F(HiiTest, DuplicateLoopIsNotFollowedForever) {
  EFI_HII_HANDLE Handle = Add(PackageList(
      kListGuid, {StringPackage("en-US", {Duplicate(2), Duplicate(1), Duplicate(9), kEndBlock})}));
  ExpectIds(this, Handle, {{1, EFI_NOT_FOUND, {}}, {3, EFI_NOT_FOUND, {}}});
}

TEST_F(HiiTest, GetStringSizingAndArguments) {
  EFI_HII_HANDLE Handle =
      Add(PackageList(kListGuid, {StringPackage("en-US", {Ucs2(u"Hello"), kEndBlock})}));
  UINTN Size = 0;
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 1, nullptr, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 12u);
  CHAR16 Buffer[6];
  Size = sizeof(Buffer) - 1;
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 1, Buffer, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 12u);
  Size = sizeof(Buffer);
  EFI_FONT_INFO *Font = reinterpret_cast<EFI_FONT_INFO *>(&Size);
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 1, Buffer, &Size, &Font), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"Hello");
  EXPECT_EQ(Font, nullptr);

  UINTN NonZero = 4;
  EXPECT_EQ(Str->GetString(Str, nullptr, Handle, 1, Buffer, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 1, Buffer, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->GetString(Str, "en-US", Handle, 1, nullptr, &NonZero, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->GetString(Str, "en-US", reinterpret_cast<EFI_HII_HANDLE>(Buffer), 1, Buffer,
                           &Size, nullptr),
            EFI_NOT_FOUND);
}

TEST_F(HiiTest, LanguagesChooseThePackageAndMissingOnesAreReported) {
  EFI_HII_HANDLE Handle = Add(PackageList(
      kListGuid, {StringPackage("en-US", {Ucs2(u"English"), Ucs2(u"Yes"), kEndBlock}),
                  StringPackage("fr-FR", {Ucs2(u"Français"), kEndBlock})}));
  struct Case {
    const char *Language;
    EFI_STRING_ID Id;
    EFI_STATUS Status;
    std::u16string Text;
  } Cases[] = {
      {"fr-FR", 1, EFI_SUCCESS, u"Français"},
      {"FR-fr", 1, EFI_SUCCESS, u"Français"},   // language codes ignore case
      {"en-US", 2, EFI_SUCCESS, u"Yes"},
      {"fr-FR", 2, EFI_INVALID_LANGUAGE, {}},    // only in en-US
      {"de-DE", 1, EFI_INVALID_LANGUAGE, {}},    // no such language
      {"fr-FR", 3, EFI_NOT_FOUND, {}},           // in no language
      {"de-DE", 3, EFI_NOT_FOUND, {}},
      {"fr", 1, EFI_INVALID_LANGUAGE, {}},       // no prefix matching
  };
  for (const auto &Item : Cases) {
    std::u16string Text;
    EXPECT_EQ(Get(Handle, Item.Id, &Text, Item.Language), Item.Status)
        << Item.Language << " " << Item.Id;
    if (Item.Status == EFI_SUCCESS) {
      EXPECT_EQ(Text, Item.Text);
    }
  }
}

// GetString remembers the language of the last call and which packages
// match it. Packages added, replaced or changed between two calls in one
// language, and a language buffer rewritten in place, must give fresh answers.
TEST_F(HiiTest, AnswersFollowChangesBetweenCallsInOneLanguage) {
  EFI_HII_HANDLE Handle = Add(PackageList(
      kListGuid, {StringPackage("en-US", {Ucs2(u"One"), kEndBlock}),
                  StringPackage("fr-FR", {Ucs2(u"Un"), kEndBlock})}));
  char Language[8] = "de-DE";
  std::u16string Text;
  EXPECT_EQ(Get(Handle, 1, &Text, Language), EFI_INVALID_LANGUAGE);

  // NewString in that language adds a package for it.
  std::u16string Hallo = u"Hallo";
  EFI_STRING_ID Id = 0;
  ASSERT_EQ(Str->NewString(Str, Handle, &Id, Language, nullptr, Hallo.data(), nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(Id, 2);
  EXPECT_EQ(Get(Handle, 2, &Text, Language), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Hallo");
  EXPECT_EQ(Get(Handle, 1, &Text, Language), EFI_INVALID_LANGUAGE);

  // Every string package replaced by one French package.
  Bytes French = PackageList(kListGuid, {StringPackage("fr-FR", {Ucs2(u"Nouveau"), kEndBlock})});
  ASSERT_EQ(Db->UpdatePackageList(Db, Handle, AsList(French)), EFI_SUCCESS);
  EXPECT_EQ(Get(Handle, 2, &Text, Language), EFI_NOT_FOUND);
  EXPECT_EQ(Get(Handle, 1, &Text, Language), EFI_INVALID_LANGUAGE);

  // The same buffer, now naming French, then a prefix of it, then French
  // in other case.
  std::memcpy(Language, "fr-FR", 6);
  EXPECT_EQ(Get(Handle, 1, &Text, Language), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Nouveau");
  std::memcpy(Language, "fr", 3);
  EXPECT_EQ(Get(Handle, 1, &Text, Language), EFI_INVALID_LANGUAGE);
  std::memcpy(Language, "FR-fr", 6);
  EXPECT_EQ(Get(Handle, 1, &Text, Language), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Nouveau");

  std::u16string Changed = u"Change";
  ASSERT_EQ(Str->SetString(Str, Handle, 1, Language, Changed.data(), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get(Handle, 1, &Text, Language), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Change");

  // A list removed, and another added in its language.
  ASSERT_EQ(Db->RemovePackageList(Db, Handle), EFI_SUCCESS);
  EXPECT_EQ(Get(Handle, 1, &Text, Language), EFI_NOT_FOUND);
  EFI_HII_HANDLE Other = Add(PackageList(
      kOtherGuid, {StringPackage("fr-FR", {Ucs2(u"Autre"), kEndBlock})}));
  EXPECT_EQ(Get(Other, 1, &Text, Language), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Autre");

  // Two packages in the language: an id the first lacks comes from the
  // second, also once both were walked.
  EFI_GUID Twice = kListGuid;
  Twice.Data4[7] = 0x41;
  EFI_HII_HANDLE Both = Add(PackageList(
      Twice, {StringPackage("fr-FR", {Ucs2(u"Premier"), kEndBlock}),
              StringPackage("fr-FR", {Ucs2(u"Cache"), Ucs2(u"Second"), kEndBlock})}));
  for (int Round = 0; Round < 2; Round++) {
    EXPECT_EQ(Get(Both, 1, &Text, Language), EFI_SUCCESS);
    EXPECT_EQ(Text, u"Premier");
    EXPECT_EQ(Get(Both, 2, &Text, Language), EFI_SUCCESS);
    EXPECT_EQ(Text, u"Second");
    EXPECT_EQ(Get(Both, 3, &Text, Language), EFI_NOT_FOUND);
  }

  // Languages too long to remember are matched on every call.
  const std::string Long(70, 'x');
  std::string LongOther = Long;
  LongOther.back() = 'y';
  EFI_GUID Guid = kListGuid;
  Guid.Data4[7] = 0x42;
  EFI_HII_HANDLE LongList =
      Add(PackageList(Guid, {StringPackage(Long.c_str(), {Ucs2(u"Long"), kEndBlock})}));
  EXPECT_EQ(Get(LongList, 1, &Text, Long.c_str()), EFI_SUCCESS);
  EXPECT_EQ(Text, u"Long");
  EXPECT_EQ(Get(LongList, 1, &Text, LongOther.c_str()), EFI_INVALID_LANGUAGE);
}

TEST_F(HiiTest, NewStringIsDefinedInEveryLanguageAndSurvivesExport) {
  EFI_HII_HANDLE Handle = Add(PackageList(
      kListGuid, {StringPackage("en-US", {Ucs2(u"English"), Skip1(3), Ucs2(u"Five"), kEndBlock}),
                  StringPackage("fr-FR", {Ucs2(u"Français"), kEndBlock})}));
  std::u16string Text = u"Fresh";
  EFI_STRING_ID Id = 0;
  ASSERT_EQ(Str->NewString(Str, Handle, &Id, "en-US", nullptr, Text.data(), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Id, 6);
  ExpectIds(this, Handle, {{6, EFI_SUCCESS, u"Fresh"}});
  std::u16string French;
  EXPECT_EQ(Get(Handle, 6, &French, "fr-FR"), EFI_SUCCESS);
  EXPECT_EQ(French, u"Fresh");

  // The exported bytes carry the change: registered again they read the same.
  Bytes Exported = Export(Handle);
  Exported[0] ^= 0xFF;  // another GUID, so the copy is a list of its own
  EFI_HII_HANDLE Copy = Add(Exported);
  ExpectIds(this, Copy, {{1, EFI_SUCCESS, u"English"}, {2, EFI_NOT_FOUND, {}},
                         {5, EFI_SUCCESS, u"Five"}, {6, EFI_SUCCESS, u"Fresh"},
                         {7, EFI_NOT_FOUND, {}}});

  EFI_STRING_ID Next = 0;
  ASSERT_EQ(Str->NewString(Str, Handle, &Next, "en-US", nullptr, Text.data(), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Next, 7);
  EXPECT_EQ(Str->NewString(Str, reinterpret_cast<EFI_HII_HANDLE>(&Id), &Id, "en-US", nullptr,
                           Text.data(), nullptr),
            EFI_NOT_FOUND);
  EXPECT_EQ(Str->NewString(Str, Handle, nullptr, "en-US", nullptr, Text.data(), nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->NewString(Str, Handle, &Id, "en-US", nullptr, nullptr, nullptr),
            EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, NewStringInANewLanguageAddsAPackage) {
  EFI_HII_HANDLE Handle = Add(PackageList(kListGuid, {}));
  std::u16string Text = u"Hallo";
  std::u16string Name = u"Deutsch";
  EFI_STRING_ID Id = 0;
  ASSERT_EQ(Str->NewString(Str, Handle, &Id, "de-DE", Name.data(), Text.data(), nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Id, 1);
  std::u16string Read;
  EXPECT_EQ(Get(Handle, 1, &Read, "de-DE"), EFI_SUCCESS);
  EXPECT_EQ(Read, u"Hallo");
  // The language name got an id of its own, named in the package header.
  Bytes Exported = Export(Handle);
  UINT16 NameId = ReadUnaligned16(Exported.data() + 20 + 44);
  EXPECT_EQ(NameId, 2);
  EXPECT_EQ(Get(Handle, NameId, &Read, "de-DE"), EFI_SUCCESS);
  EXPECT_EQ(Read, u"Deutsch");

  char Languages[16];
  UINTN Size = sizeof(Languages);
  EXPECT_EQ(Str->GetLanguages(Str, Handle, Languages, &Size), EFI_SUCCESS);
  EXPECT_STREQ(Languages, "de-DE");
}

TEST_F(HiiTest, SetStringChangesOneLanguageOnly) {
  EFI_HII_HANDLE Handle = Add(PackageList(
      kListGuid, {StringPackage("en-US", {Ucs2(u"Old"), Skip1(1), Ucs2(u"Three"), kEndBlock}),
                  StringPackage("fr-FR", {Ucs2(u"Vieux"), kEndBlock})}));
  std::u16string Text = u"New";
  ASSERT_EQ(Str->SetString(Str, Handle, 1, "en-US", Text.data(), nullptr), EFI_SUCCESS);
  ASSERT_EQ(Str->SetString(Str, Handle, 2, "fr-FR", Text.data(), nullptr), EFI_SUCCESS);
  std::u16string Read;
  EXPECT_EQ(Get(Handle, 1, &Read), EFI_SUCCESS);
  EXPECT_EQ(Read, u"New");
  EXPECT_EQ(Get(Handle, 1, &Read, "fr-FR"), EFI_SUCCESS);
  EXPECT_EQ(Read, u"Vieux");
  EXPECT_EQ(Get(Handle, 2, &Read, "fr-FR"), EFI_SUCCESS);
  EXPECT_EQ(Read, u"New");
  EXPECT_EQ(Get(Handle, 3, &Read), EFI_SUCCESS);
  EXPECT_EQ(Read, u"Three");

  EXPECT_EQ(Str->SetString(Str, Handle, 4, "en-US", Text.data(), nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Str->SetString(Str, Handle, 0, "en-US", Text.data(), nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Str->SetString(Str, Handle, 1, "de-DE", Text.data(), nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Str->SetString(Str, Handle, 1, "en-US", nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// A package's blocks are walked only when it is first asked for an id. A list
// read in one language must still count the ids of its other languages: the
// highest id given out, and which ids exist at all.
TEST_F(HiiTest, LanguagesNotYetReadStillCount) {
  auto Make = [this](UINT8 Tag) {
    EFI_GUID Guid = kListGuid;
    Guid.Data4[7] = Tag;
    Bytes List = PackageList(
        Guid, {StringPackage("en-US", {Ucs2(u"One"), kEndBlock}),
               StringPackage("fr-FR", {Ucs2(u"Un"), Ucs2(u"Deux"), Ucs2(u"Trois"), kEndBlock})});
    EFI_HII_HANDLE Handle = Add(List);
    std::u16string Read;
    EXPECT_EQ(Get(Handle, 1, &Read), EFI_SUCCESS);
    EXPECT_EQ(Read, u"One");
    return Handle;
  };
  std::u16string Text = u"New";
  std::u16string Read;

  EFI_HII_HANDLE Handle = Make(1);
  EXPECT_EQ(Get(Handle, 2, &Read), EFI_INVALID_LANGUAGE);  // only French has it
  EXPECT_EQ(Get(Handle, 4, &Read), EFI_NOT_FOUND);

  Handle = Make(2);
  EXPECT_EQ(Str->SetString(Str, Handle, 3, "en-US", Text.data(), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get(Handle, 3, &Read), EFI_SUCCESS);
  EXPECT_EQ(Read, u"New");
  EXPECT_EQ(Str->SetString(Str, Handle, 4, "en-US", Text.data(), nullptr), EFI_NOT_FOUND);

  Handle = Make(3);
  EFI_STRING_ID Id = 0;
  ASSERT_EQ(Str->NewString(Str, Handle, &Id, "en-US", nullptr, Text.data(), nullptr), EFI_SUCCESS);
  EXPECT_EQ(Id, 4);
  EXPECT_EQ(Get(Handle, 3, &Read, "fr-FR"), EFI_SUCCESS);
  EXPECT_EQ(Read, u"Trois");
  EXPECT_EQ(Get(Handle, 4, &Read, "fr-FR"), EFI_SUCCESS);
  EXPECT_EQ(Read, u"New");
}

// An EFI_FONT_INFO with its name, in a buffer of its own.
Bytes FontInfo(UINT16 Size, UINT32 Style, const std::u16string &Name) {
  Bytes Out;
  Put32(&Out, Style);
  Put16(&Out, Size);
  PutText(&Out, Name);
  return Out;
}

struct Font {
  UINT16 Size;
  UINT32 Style;
  std::u16string Name;
  bool operator==(const Font &Other) const {
    return Size == Other.Size && Style == Other.Style && Name == Other.Name;
  }
};

// The font GetString reports for an id, or an empty name for none.
Font FontOf(HiiTest *Test, EFI_HII_HANDLE Handle, EFI_STRING_ID Id, const char *Language) {
  CHAR16 Buffer[32];
  UINTN Size = sizeof(Buffer);
  EFI_FONT_INFO *Info = nullptr;
  EXPECT_EQ(Test->Str->GetString(Test->Str, Language, Handle, Id, Buffer, &Size, &Info),
            EFI_SUCCESS);
  if (Info == nullptr) {
    return {0, 0, u""};
  }
  Font Result{Info->FontSize, Info->FontStyle, Info->FontName};
  FreePool(Info);
  return Result;
}

TEST_F(HiiTest, StringFontsAreDefinedOncePerPackageAndReadBack) {
  // A font defined in the package itself, used by a font string block.
  Bytes Defined{EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 0, 0, 5, 19, 0};
  Put32(&Defined, EFI_HII_FONT_STYLE_BOLD);
  PutText(&Defined, u"Mono");
  WriteUnaligned16(Defined.data() + 2, static_cast<UINT16>(Defined.size()));
  Bytes Styled{EFI_HII_SIBT_STRING_UCS2_FONT, 5};
  PutText(&Styled, u"Bold");
  EFI_HII_HANDLE Handle = Add(PackageList(
      kListGuid, {StringPackage("en-US", {Defined, Styled, Ucs2(u"Plain"), kEndBlock}),
                  StringPackage("fr-FR", {kEndBlock})}));
  EXPECT_EQ(FontOf(this, Handle, 1, "en-US"), (Font{19, EFI_HII_FONT_STYLE_BOLD, u"Mono"}));
  EXPECT_EQ(FontOf(this, Handle, 2, "en-US"), (Font{0, 0, u""}));

  Bytes Sans = FontInfo(12, EFI_HII_FONT_STYLE_ITALIC, u"Sans");
  auto *SansInfo = reinterpret_cast<EFI_FONT_INFO *>(Sans.data());
  std::u16string Text = u"Styled";
  EFI_STRING_ID First = 0;
  EFI_STRING_ID Second = 0;
  ASSERT_EQ(Str->NewString(Str, Handle, &First, "en-US", nullptr, Text.data(), SansInfo), EFI_SUCCESS);
  ASSERT_EQ(Str->NewString(Str, Handle, &Second, "en-US", nullptr, Text.data(), SansInfo), EFI_SUCCESS);
  for (const char *Language : {"en-US", "fr-FR"}) {
    EXPECT_EQ(FontOf(this, Handle, First, Language), (Font{12, EFI_HII_FONT_STYLE_ITALIC, u"Sans"}));
    EXPECT_EQ(FontOf(this, Handle, Second, Language), (Font{12, EFI_HII_FONT_STYLE_ITALIC, u"Sans"}));
  }
  // SetString with a font already defined reuses it, and without one keeps
  // the string's font.
  Bytes Mono = FontInfo(19, EFI_HII_FONT_STYLE_BOLD, u"Mono");
  ASSERT_EQ(Str->SetString(Str, Handle, 2, "en-US", Text.data(),
                           reinterpret_cast<EFI_FONT_INFO *>(Mono.data())),
            EFI_SUCCESS);
  ASSERT_EQ(Str->SetString(Str, Handle, First, "en-US", Text.data(), nullptr), EFI_SUCCESS);
  EXPECT_EQ(FontOf(this, Handle, 2, "en-US"), (Font{19, EFI_HII_FONT_STYLE_BOLD, u"Mono"}));
  EXPECT_EQ(FontOf(this, Handle, First, "en-US"), (Font{12, EFI_HII_FONT_STYLE_ITALIC, u"Sans"}));

  // Each package holds one block per font, and the exported bytes say so.
  Bytes Exported = Export(Handle);
  size_t FontBlocks = 0;
  for (size_t At = 0; At + 1 < Exported.size(); At++) {
    FontBlocks += Exported[At] == EFI_HII_SIBT_EXT2 && Exported[At + 1] == EFI_HII_SIBT_FONT;
  }
  EXPECT_EQ(FontBlocks, 3u);  // en-US: Mono and Sans; fr-FR: Sans
  Exported[0] ^= 0xFF;
  EFI_HII_HANDLE Copy = Add(Exported);
  EXPECT_EQ(FontOf(this, Copy, First, "fr-FR"), (Font{12, EFI_HII_FONT_STYLE_ITALIC, u"Sans"}));
  EXPECT_EQ(FontOf(this, Copy, 2, "en-US"), (Font{19, EFI_HII_FONT_STYLE_BOLD, u"Mono"}));
}

// The blocks are walked only as far as the ids asked so far. Whatever the
// order of the questions, the answers are those of the whole walk: a
// duplicate naming an id further on, an id a skip passed over, a font defined
// after the string that uses it, and ids past the end.
TEST_F(HiiTest, IdsAskedInAnyOrderGiveTheSameAnswers) {
  Bytes Styled{EFI_HII_SIBT_STRING_UCS2_FONT, 7};
  PutText(&Styled, u"Four");
  Bytes Defined{EFI_HII_SIBT_EXT2, EFI_HII_SIBT_FONT, 0, 0, 7, 16, 0};
  Put32(&Defined, EFI_HII_FONT_STYLE_BOLD);
  PutText(&Defined, u"Late");
  WriteUnaligned16(Defined.data() + 2, static_cast<UINT16>(Defined.size()));
  const Bytes Package = StringPackage(
      "en-US", {Ucs2(u"One"), Duplicate(5), Skip1(1), Styled, Ucs2(u"Five"), Defined, Ucs2(u"Six"), kEndBlock});
  const std::vector<IdCase> Answers = {
      {1, EFI_SUCCESS, u"One"},   {2, EFI_SUCCESS, u"Five"}, {3, EFI_NOT_FOUND, {}},
      {4, EFI_SUCCESS, u"Four"},  {5, EFI_SUCCESS, u"Five"}, {6, EFI_SUCCESS, u"Six"},
      {7, EFI_NOT_FOUND, {}},     {300, EFI_NOT_FOUND, {}},
  };
  const std::vector<std::vector<size_t>> Orders = {
      {0, 1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1, 0}, {1, 0, 3, 2, 5, 7, 4, 6}, {2, 5, 0, 1, 3, 4, 6, 7}};
  UINT8 Tag = 0;
  for (const auto &Order : Orders) {
    EFI_GUID Guid = kListGuid;
    Guid.Data4[7] = ++Tag;
    EFI_HII_HANDLE Handle = Add(PackageList(Guid, {Package}));
    std::vector<IdCase> Asked;
    for (size_t Index : Order) Asked.push_back(Answers[Index]);
    SCOPED_TRACE(::testing::PrintToString(Order));
    ExpectIds(this, Handle, Asked);
  }
  // Asked for its font first, a string finds a font defined after it.
  EFI_GUID Guid = kListGuid;
  Guid.Data4[7] = ++Tag;
  EFI_HII_HANDLE Handle = Add(PackageList(Guid, {Package}));
  EXPECT_EQ(FontOf(this, Handle, 4, "en-US"), (Font{16, EFI_HII_FONT_STYLE_BOLD, u"Late"}));
  EXPECT_EQ(FontOf(this, Handle, 1, "en-US"), (Font{0, 0, u""}));
}

TEST_F(HiiTest, GetLanguagesAndSecondaryLanguagesWithSizing) {
  EFI_HII_HANDLE Handle = Add(PackageList(
      kListGuid, {StringPackage("en-US;en-GB;en-AU", {Ucs2(u"English"), kEndBlock}),
                  StringPackage("fr-FR", {Ucs2(u"Français"), kEndBlock})}));
  UINTN Size = 0;
  EXPECT_EQ(Str->GetLanguages(Str, Handle, nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  std::string Languages(Size, '\0');
  EXPECT_EQ(Str->GetLanguages(Str, Handle, Languages.data(), &Size), EFI_SUCCESS);
  EXPECT_STREQ(Languages.c_str(), "en-US;en-GB;en-AU;fr-FR");
  EXPECT_EQ(Str->GetLanguages(Str, Handle, nullptr, &Size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->GetLanguages(Str, Handle, Languages.data(), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Str->GetLanguages(Str, reinterpret_cast<EFI_HII_HANDLE>(&Size), Languages.data(),
                              &Size),
            EFI_NOT_FOUND);

  Size = 0;
  EXPECT_EQ(Str->GetSecondaryLanguages(Str, Handle, "en-US", nullptr, &Size), EFI_BUFFER_TOO_SMALL);
  std::string Secondary(Size, '\0');
  EXPECT_EQ(Str->GetSecondaryLanguages(Str, Handle, "en-US", Secondary.data(), &Size), EFI_SUCCESS);
  EXPECT_STREQ(Secondary.c_str(), "en-GB;en-AU");
  EXPECT_EQ(Str->GetSecondaryLanguages(Str, Handle, "en-GB", Secondary.data(), &Size),
            EFI_INVALID_LANGUAGE);

  // A secondary language finds the package's strings too.
  std::u16string Read;
  EXPECT_EQ(Get(Handle, 1, &Read, "en-AU"), EFI_SUCCESS);
  EXPECT_EQ(Read, u"English");
}

}  // namespace
