// The hosted configuration routing: block conversion both ways (the VALUE
// byte order, bounds, Progress at faults) and routing by PATH= to drivers.
#include "hii_fixture.h"

namespace {

// A ConfigHdr naming a storage "Cfg" of a driver whose path is VendorPath(kOtherGuid).
std::u16string Header(const EFI_GUID &Vendor = kOtherGuid) {
  // Bytes are written in memory order, high digit first, in lower case. The results are compared
  // as text, so the services must produce the same form.
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string Text = u"GUID=";
  // The GUID is kListGuid whatever Vendor is; only PATH changes. Headers for two drivers therefore
  // differ in their path alone.
  const auto *Raw = reinterpret_cast<const UINT8 *>(&kListGuid);
  for (size_t Index = 0; Index < sizeof(EFI_GUID); Index++) {
    Text += kHex[Raw[Index] >> 4];
    Text += kHex[Raw[Index] & 0xF];
  }
  // NAME holds four hex digits for each character: 0043, 0066 and 0067 are "C", "f" and "g".
  Text += u"&NAME=004300660067&PATH=";
  for (UINT8 Byte : VendorPath(Vendor)) {
    Text += kHex[Byte >> 4];
    Text += kHex[Byte & 0xF];
  }
  return Text;
}

// Each byte is its own index plus 0x10, so a value shows where it was read: offset 0x1A holds
// 0x2A.
Bytes Block32() {
  Bytes Block(0x20);
  for (size_t Index = 0; Index < Block.size(); Index++) {
    Block[Index] = static_cast<UINT8>(0x10 + Index);
  }
  return Block;
}

TEST_F(HiiTest, BlockToConfigWritesValuesMostSignificantByteFirst) {
  Bytes Block = Block32();
  // Offsets and widths are hexadecimal in either case, and the result repeats them as they were
  // written. The last block, 1f with width 1, ends exactly at the end of the 0x20 bytes.
  std::u16string Request = Header() + u"&OFFSET=0&WIDTH=2&OFFSET=1A&WIDTH=4&OFFSET=1f&WIDTH=1";
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = nullptr;
  ASSERT_EQ(Routing->BlockToConfig(Routing, Request.data(), Block.data(), Block.size(), &Config,
                                   &Progress),
            EFI_SUCCESS);
  // The bytes at 0 and 1 are 10 and 11, so the two-byte number reads 1110. The four from 1A on are
  // 2a to 2d and come out as 2d2c2b2a.
  EXPECT_EQ(std::u16string(Config),
            Header() + u"&OFFSET=0&WIDTH=2&VALUE=1110&OFFSET=1A&WIDTH=4&VALUE=2d2c2b2a"
                       u"&OFFSET=1f&WIDTH=1&VALUE=2f");
  // On success Progress points at the terminator of the request.
  EXPECT_EQ(Progress, Request.data() + Request.size());
  // The result comes from the pool and belongs to the caller.
  FreePool(Config);
}

TEST_F(HiiTest, BlockToConfigFaultsGiveStatusAndProgress) {
  Bytes Block = Block32();
  // H is the index of the first "&" after the header, so the expected positions below count from
  // the start of Body.
  const size_t H = Header().size();
  // One faulty request. "&OFFSET=0" is 9 characters and "&WIDTH=1" is 8, hence H + 9 for a bad
  // width and H + 17 for a second block. The largest offset plus 2 wraps round to 1, so the bounds
  // check must not rely on the plain sum.
  struct Case {
    const char *Name;
    std::u16string Body;
    EFI_STATUS Status;
    size_t ProgressAt;  // index into the request
  } Cases[] = {
      {"past the block", u"&OFFSET=0&WIDTH=1&OFFSET=1F&WIDTH=2", EFI_DEVICE_ERROR, H + 17},
      {"offset past the block", u"&OFFSET=FFFFFFFFFFFFFFFF&WIDTH=2", EFI_DEVICE_ERROR, H},
      {"no offset digits", u"&OFFSET=&WIDTH=1", EFI_INVALID_PARAMETER, H},
      {"width missing", u"&OFFSET=1", EFI_INVALID_PARAMETER, H},
      {"width zero", u"&OFFSET=1&WIDTH=0", EFI_INVALID_PARAMETER, H + 9},
      {"junk after width", u"&OFFSET=1&WIDTH=1x", EFI_INVALID_PARAMETER, H + 9},
      {"offset overflows", u"&OFFSET=10000000000000000&WIDTH=1", EFI_INVALID_PARAMETER, H},
  };
  for (const auto &Item : Cases) {
    std::u16string Request = Header() + Item.Body;
    // Config starts as a non-null pointer, so the null check below proves that the service clears
    // it on failure.
    EFI_STRING Config = reinterpret_cast<EFI_STRING>(&Block);
    EFI_STRING Progress = nullptr;
    EXPECT_EQ(Routing->BlockToConfig(Routing, Request.data(), Block.data(), Block.size(), &Config,
                                     &Progress),
              Item.Status)
        << Item.Name;
    EXPECT_EQ(Progress - Request.data(), static_cast<ptrdiff_t>(Item.ProgressAt)) << Item.Name;
    EXPECT_EQ(Config, nullptr) << Item.Name;
  }
  std::u16string NoHeader = u"OFFSET=0&WIDTH=1";
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = nullptr;
  EXPECT_EQ(Routing->BlockToConfig(Routing, NoHeader.data(), Block.data(), Block.size(), &Config,
                                   &Progress),
            EFI_INVALID_PARAMETER);
  // Without a header nothing was accepted, so Progress stays at the very start.
  EXPECT_EQ(Progress, NoHeader.data());
  std::u16string Request = Header() + u"&OFFSET=0&WIDTH=1";
  EXPECT_EQ(Routing->BlockToConfig(Routing, Request.data(), nullptr, 0, &Config, &Progress),
            EFI_INVALID_PARAMETER);
}

TEST_F(HiiTest, ConfigToBlockChangesOnlyTheNamedBytesInReversedOrder) {
  // The 0xEE filler makes any byte written outside the named ranges visible.
  Bytes Block(8, 0xEE);
  // A value shorter than its width is a number: its high bytes are zero. The
  // walk stops at the ConfigHdr of an alternative configuration.
  std::u16string Resp = Header() + u"&OFFSET=1&WIDTH=2&VALUE=a1B2&OFFSET=4&WIDTH=3&VALUE=5";
  // If the walk went on into this part, it would put 77 into byte 0, which has to stay 0xEE.
  std::u16string Alt = u"&" + Header() + u"&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=77&";
  std::u16string Text = Resp + Alt;
  UINTN Size = Block.size();
  EFI_STRING Progress = nullptr;
  ASSERT_EQ(Routing->ConfigToBlock(Routing, Text.data(), Block.data(), &Size, &Progress),
            EFI_SUCCESS);
  // a1B2 at offset 1 is stored low byte first, as B2 A1. The 5 with width 3 fills bytes 4 to 6 as
  // 05 00 00.
  EXPECT_EQ(Block, (Bytes{0xEE, 0xB2, 0xA1, 0xEE, 0x05, 0x00, 0x00, 0xEE}));
  // The last block covers bytes 4 to 6. On success Size is that last index and not a length.
  EXPECT_EQ(Size, 6u);  // largest index written
  // Progress stops at the "&" that joins the alternative configuration, so the caller can see
  // where the unused text begins.
  EXPECT_EQ(Progress, Text.data() + Resp.size());
}

TEST_F(HiiTest, ConfigToBlockStopsAtABlockPastTheEndAndReportsTheSizeNeeded) {
  Bytes Block(4, 0);
  // The second block needs bytes 3 and 4 of a block of four. The third would fit but comes after
  // the fault, and the fourth sets the size that is needed.
  std::u16string Body = u"&OFFSET=0&WIDTH=1&VALUE=11&OFFSET=3&WIDTH=2&VALUE=2222"
                        u"&OFFSET=1&WIDTH=1&VALUE=33&OFFSET=8&WIDTH=4&VALUE=44";
  std::u16string Text = Header() + Body;
  UINTN Size = Block.size();
  EFI_STRING Progress = nullptr;
  EXPECT_EQ(Routing->ConfigToBlock(Routing, Text.data(), Block.data(), &Size, &Progress),
            EFI_BUFFER_TOO_SMALL);
  // The first block takes 9 + 8 + 9 = 26 characters, so this is the "&" of the second OFFSET.
  EXPECT_EQ(Progress, Text.data() + Header().size() + 26);
  // 8 + 4 from the last block: the walk goes on past the fault to find the full length. Here Size
  // is a length, unlike the index given on success.
  EXPECT_EQ(Size, 12u);
  EXPECT_EQ(Block, (Bytes{0x11, 0, 0, 0}));  // nothing from the fault on

  // Sizing with no block at all.
  UINTN Zero = 0;
  // A null block is accepted when the size is 0, and the answer is the same 12.
  EXPECT_EQ(Routing->ConfigToBlock(Routing, Text.data(), nullptr, &Zero, &Progress),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Zero, 12u);
}

TEST_F(HiiTest, ConfigToBlockSyntaxFaultsPointAtTheLastAmpersand) {
  const size_t H = Header().size();
  // One syntax fault. Progress goes to the "&" of the last element reached: H + 9 is WIDTH, H + 17
  // is VALUE and H + 25 is whatever follows a one-digit VALUE. In the last case 26 characters of a
  // good block and 9 of "&OFFSET=1" give H + 35.
  struct Case {
    const char *Name;
    std::u16string Body;
    size_t ProgressAt;
  } Cases[] = {
      {"value longer than width", u"&OFFSET=0&WIDTH=1&VALUE=123", H + 17},
      {"value missing", u"&OFFSET=0&WIDTH=1", H + 9},
      {"value empty", u"&OFFSET=0&WIDTH=1&VALUE=", H + 17},
      {"width zero", u"&OFFSET=0&WIDTH=0&VALUE=1", H + 9},
      {"name/value pair", u"&OFFSET=0&WIDTH=1&VALUE=1&Foo=1", H + 25},
      {"second block broken", u"&OFFSET=0&WIDTH=1&VALUE=99&OFFSET=1&WIDTH=x", H + 35},
  };
  for (const auto &Item : Cases) {
    Bytes Block(4, 0);
    std::u16string Text = Header() + Item.Body;
    UINTN Size = Block.size();
    EFI_STRING Progress = nullptr;
    EXPECT_EQ(Routing->ConfigToBlock(Routing, Text.data(), Block.data(), &Size, &Progress),
              EFI_INVALID_PARAMETER)
        << Item.Name;
    EXPECT_EQ(Progress - Text.data(), static_cast<ptrdiff_t>(Item.ProgressAt)) << Item.Name;
  }
  std::u16string Text = Header() + u"&OFFSET=0&WIDTH=1&VALUE=1";
  UINTN Size = 4;
  EFI_STRING Progress = nullptr;
  // The size says 4 bytes but there is no block, which is an error and not a sizing call.
  EXPECT_EQ(Routing->ConfigToBlock(Routing, Text.data(), nullptr, &Size, &Progress),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Routing->ConfigToBlock(Routing, nullptr, nullptr, &Size, &Progress),
            EFI_INVALID_PARAMETER);
  // The body alone, even with its leading "&", is no substitute for a header.
  std::u16string NoHeader = u"&OFFSET=0&WIDTH=1&VALUE=1";
  Bytes Block(4, 0);
  EXPECT_EQ(Routing->ConfigToBlock(Routing, NoHeader.data(), Block.data(), &Size, &Progress),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress, NoHeader.data());
}

TEST_F(HiiTest, BlockToConfigAndConfigToBlockRoundTrip) {
  Bytes Block = Block32();
  // The five ranges join without gaps: 1, 2, 4, 8 and 0x11 bytes from offsets 0, 1, 3, 7 and 0xF
  // end at 0x20. Copy starts as zeros, so a range that was missed would show.
  std::u16string Request =
      Header() + u"&OFFSET=0&WIDTH=1&OFFSET=1&WIDTH=2&OFFSET=3&WIDTH=4&OFFSET=7&WIDTH=8"
                 u"&OFFSET=F&WIDTH=11";
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = nullptr;
  ASSERT_EQ(Routing->BlockToConfig(Routing, Request.data(), Block.data(), Block.size(), &Config,
                                   &Progress),
            EFI_SUCCESS);
  Bytes Copy(Block.size(), 0);
  UINTN Size = Copy.size();
  ASSERT_EQ(Routing->ConfigToBlock(Routing, Config, Copy.data(), &Size, &Progress), EFI_SUCCESS);
  EXPECT_EQ(Copy, Block);
  FreePool(Config);
}

// A driver's configuration access that records what it was sent.
struct FakeDriver {
  // Must stay the first member, because DriverOf turns a pointer to it back into a pointer to the
  // whole struct.
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access;
  // The text that FakeExtract returns when Status is a success.
  std::u16string Answer;
  // An error here makes both functions fail with it, after they have recorded the call.
  EFI_STATUS Status = EFI_SUCCESS;
  size_t ProgressAt = 0;  // on failure, where the driver puts Progress
  // The texts received, in call order. An extract call without a request is kept as "(null)".
  std::vector<std::u16string> Seen;
};

// The protocol functions get only the address of Access, which is also the address of its
// FakeDriver.
FakeDriver *DriverOf(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
  return reinterpret_cast<FakeDriver *>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(This));
}

// On failure only Progress is set and Results is left alone. On success Results is a pool copy of
// Answer with its terminator, two bytes a character, so a pool limit set by a test can make this
// driver fail too.
EFI_STATUS EFIAPI FakeExtract(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This, CONST EFI_STRING Request,
                              EFI_STRING *Progress, EFI_STRING *Results) {
  FakeDriver *Driver = DriverOf(This);
  Driver->Seen.push_back(Request != nullptr ? Request : u"(null)");
  if (EFI_ERROR(Driver->Status)) {
    *Progress = Request + Driver->ProgressAt;
    return Driver->Status;
  }
  *Progress = Request != nullptr ? Request + std::char_traits<char16_t>::length(Request) : nullptr;
  *Results = static_cast<EFI_STRING>(
      AllocateCopyPool((Driver->Answer.size() + 1) * 2, Driver->Answer.c_str()));
  return *Results != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Configuration must not be null here, because it is recorded as a string. Progress points at its
// terminator on success and ProgressAt characters in on failure.
EFI_STATUS EFIAPI FakeRoute(CONST EFI_HII_CONFIG_ACCESS_PROTOCOL *This,
                            CONST EFI_STRING Configuration, EFI_STRING *Progress) {
  FakeDriver *Driver = DriverOf(This);
  Driver->Seen.push_back(Configuration);
  *Progress = Configuration +
              (EFI_ERROR(Driver->Status) ? Driver->ProgressAt
                                         : std::char_traits<char16_t>::length(Configuration));
  return Driver->Status;
}

// Puts two fake drivers behind the routing. They differ by path, so a part that reaches the wrong
// one shows up in the other's Seen.
class RoutingTest : public HiiTest {
 public:
  void SetUp() override {
    HiiTest::SetUp();
    for (FakeDriver *Driver : {&A, &B}) {
      // The function table has to be filled before Install publishes its address. The callback
      // stays null.
      Driver->Access = {FakeExtract, FakeRoute, nullptr};
    }
    A.Answer = Header(kListGuid) + u"&OFFSET=0&WIDTH=1&VALUE=aa";
    B.Answer = Header(kOtherGuid) + u"&OFFSET=0&WIDTH=1&VALUE=bb";
    // A goes in before B, which is the order ExportConfig is expected to return them in.
    Install(VendorPath(kListGuid), &A);
    Install(VendorPath(kOtherGuid), &B);
    // A handle with a path but no configuration access.
    HandleWithPath(VendorPath(EFI_GUID{1, 2, 3, {4}}));
  }

  // Makes a handle with the given path, puts the driver's access protocol on it and registers a
  // package list for that same handle, which ties path, driver and list together.
  void Install(const Bytes &Path, FakeDriver *Driver) {
    EFI_HANDLE Handle = HandleWithPath(Path);
    EFI_GUID Guid = EFI_HII_CONFIG_ACCESS_PROTOCOL_GUID;
    ASSERT_EQ(Bs->InstallProtocolInterface(&Handle, &Guid, EFI_NATIVE_INTERFACE, &Driver->Access),
              EFI_SUCCESS);
    Add(PackageList(Driver == &A ? kListGuid : kOtherGuid, {}), Handle);
  }

  // The installed interface is a pointer into this object, so the drivers are members and live as
  // long as the fixture.
  FakeDriver A;
  FakeDriver B;
};

TEST_F(RoutingTest, ExtractConfigSendsEachPartToTheDriverOfItsPath) {
  std::u16string PartB = Header(kOtherGuid) + u"&OFFSET=0&WIDTH=1";
  std::u16string PartA = Header(kListGuid) + u"&OFFSET=0&WIDTH=1";
  // The parts are in the reverse of the install order, so the result can show that the request
  // decides the order.
  std::u16string Request = PartB + u"&" + PartA;
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  ASSERT_EQ(Routing->ExtractConfig(Routing, Request.data(), &Progress, &Results), EFI_SUCCESS);
  // The driver gets its own part with the header, but without the "&" that joins the parts.
  EXPECT_EQ(B.Seen, std::vector<std::u16string>{PartB});
  EXPECT_EQ(A.Seen, std::vector<std::u16string>{PartA});
  // Answers are joined by "&" in the order of the request.
  EXPECT_EQ(std::u16string(Results), B.Answer + u"&" + A.Answer);
  EXPECT_EQ(Progress, Request.data() + Request.size());
  FreePool(Results);

  // An export has no request to follow, so the answers come in install order, A before B.
  ASSERT_EQ(Routing->ExportConfig(Routing, &Results), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Results), A.Answer + u"&" + B.Answer);
  FreePool(Results);
}

TEST_F(RoutingTest, RouteConfigFaultsPointIntoTheCallersText) {
  std::u16string PartA = Header(kListGuid) + u"&OFFSET=0&WIDTH=1&VALUE=01";
  std::u16string PartB = Header(kOtherGuid) + u"&OFFSET=0&WIDTH=1&VALUE=02";
  std::u16string Config = PartA + u"&" + PartB;
  EFI_STRING Progress = nullptr;
  ASSERT_EQ(Routing->RouteConfig(Routing, Config.data(), &Progress), EFI_SUCCESS);
  EXPECT_EQ(A.Seen, std::vector<std::u16string>{PartA});
  EXPECT_EQ(B.Seen, std::vector<std::u16string>{PartB});

  // The driver's Progress into its own copy maps back into Config.
  B.Status = EFI_INVALID_PARAMETER;
  // The driver reports the fault at the "&" after the header of its own part.
  B.ProgressAt = Header().size();
  EXPECT_EQ(Routing->RouteConfig(Routing, Config.data(), &Progress), EFI_INVALID_PARAMETER);
  // The fault in B's copy is moved along by A's part and one "&".
  EXPECT_EQ(Progress, Config.data() + PartA.size() + 1 + Header().size());

  // No handle with that path, or one without configuration access.
  for (const EFI_GUID &Vendor : {EFI_GUID{9, 9, 9, {9}}, EFI_GUID{1, 2, 3, {4}}}) {
    // The first part is valid, so the fault belongs to the second. Progress then points at its
    // "GUID=" and not at the "&" in front of it.
    std::u16string Unknown = PartA + u"&" + Header(Vendor) + u"&OFFSET=0&WIDTH=1&VALUE=03";
    EXPECT_EQ(Routing->RouteConfig(Routing, Unknown.data(), &Progress), EFI_NOT_FOUND);
    EXPECT_EQ(Progress, Unknown.data() + PartA.size() + 1);
  }
  // A non-null start value shows that Results is cleared when the driver fails. B still has its
  // error status from above.
  EFI_STRING Results = reinterpret_cast<EFI_STRING>(&Progress);
  std::u16string Request = Header(kOtherGuid) + u"&OFFSET=0&WIDTH=1";
  B.ProgressAt = 3;
  EXPECT_EQ(Routing->ExtractConfig(Routing, Request.data(), &Progress, &Results),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress, Request.data() + 3);
  EXPECT_EQ(Results, nullptr);
  EXPECT_EQ(Routing->ExtractConfig(Routing, nullptr, &Progress, &Results), EFI_INVALID_PARAMETER);
}

TEST_F(RoutingTest, AllocationFailuresAreReportedAndLeakNothing) {
  std::u16string Request = Header(kOtherGuid) + u"&OFFSET=0&WIDTH=1&" + Header(kListGuid) +
                           u"&OFFSET=0&WIDTH=1";
  std::u16string Single = Header(kOtherGuid) + u"&OFFSET=0&WIDTH=1";
  Bytes Block(4, 0);
  // Every round lets one more allocation succeed, so the failure moves on through the steps of
  // ExtractConfig until none is left to fail.
  for (INT64 Allowed = 0;; Allowed++) {
    HostPoolFailAfter(Allowed);
    EFI_STRING Progress = nullptr;
    EFI_STRING Results = nullptr;
    EFI_STATUS Status = Routing->ExtractConfig(Routing, Request.data(), &Progress, &Results);
    EFI_STRING Config = nullptr;
    // This call runs under the same limit, after the extract. It may succeed or fail in a given
    // round, so both results are accepted.
    EFI_STATUS BlockStatus = Routing->BlockToConfig(Routing, Single.data(), Block.data(),
                                                    Block.size(), &Config, &Progress);
    // The limit is lifted before the checks, so that they don't run under it.
    HostPoolFailAfter(-1);
    EXPECT_TRUE(BlockStatus == EFI_SUCCESS || BlockStatus == EFI_OUT_OF_RESOURCES);
    // A result exists exactly when the call succeeded; a failure must not leave a half-built
    // string behind.
    EXPECT_EQ(Config == nullptr, BlockStatus != EFI_SUCCESS);
    FreePool(Config);
    if (Status == EFI_SUCCESS) {
      EXPECT_EQ(std::u16string(Results), B.Answer + u"&" + A.Answer);
      FreePool(Results);
      break;
    }
    EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES) << Allowed;
    EXPECT_EQ(Results, nullptr);
  }
}

TEST_F(HiiTest, GetAltConfigPicksTheConfigurationById) {
  std::u16string Default = Header() + u"&OFFSET=0&WIDTH=1&VALUE=01";
  std::u16string Alt1 = Header() + u"&ALTCFG=0001&OFFSET=0&WIDTH=1&VALUE=02";
  std::u16string Text = Default + u"&" + Alt1;
  // This has to be the path that Header uses by default, or no configuration in the text would
  // match.
  Bytes Path = VendorPath(kOtherGuid);
  auto *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
  std::u16string Name = u"Cfg";
  UINT16 One = 1;
  UINT16 Two = 2;
  EFI_STRING Result = nullptr;
  ASSERT_EQ(Routing->GetAltConfig(Routing, Text.data(), &kListGuid, Name.data(), DevicePath, &One,
                                  &Result),
            EFI_SUCCESS);
  // The ALTCFG element is taken out, so the result has the same form as an ordinary configuration.
  EXPECT_EQ(std::u16string(Result), Header() + u"&OFFSET=0&WIDTH=1&VALUE=02");
  FreePool(Result);
  // Null for the GUID, name and path matches any header, and a null id picks the configuration
  // without ALTCFG.
  ASSERT_EQ(Routing->GetAltConfig(Routing, Text.data(), nullptr, nullptr, nullptr, nullptr, &Result),
            EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Result), Default);
  FreePool(Result);
  // No part of the text carries the id 2, and the default is not returned in its place.
  EXPECT_EQ(Routing->GetAltConfig(Routing, Text.data(), nullptr, nullptr, nullptr, &Two, &Result),
            EFI_NOT_FOUND);
  // The headers here carry kListGuid, so asking for another GUID finds nothing even though the id
  // 1 exists.
  EXPECT_EQ(Routing->GetAltConfig(Routing, Text.data(), &kOtherGuid, nullptr, nullptr, &One, &Result),
            EFI_NOT_FOUND);
}

}  // namespace
