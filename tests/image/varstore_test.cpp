// Variable stores of firmware images: the standard store in its four header
// forms, the NVAR store with its chains and GUID table, and damaged stores.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "hii/varstore_builder.h"
#include "image/varstore.h"

namespace {

// The tests build a well-formed store, in some cases overwrite a few of its bytes, and pass it
// through ReadStore, which gathers the verdict, the variables and the warnings of one call.
// Summary then turns the variables into short strings, so that one comparison covers their number,
// order, names, owners and data. The damage tests start each case from the same good store and
// expect the reader to report once and carry on with what it can still reach.
const EFI_GUID kSetupGuid = {0xEC87D643, 0xEBA4, 0x4BB5, {0xA1, 0xE5, 0x3F, 0x3E, 0x36, 0xB2, 0x0D, 0xA9}};
const EFI_GUID kOtherGuid = {0x4599D26F, 0x1A11, 0x49B8, {0xB9, 0x1F, 0x85, 0x87, 0x45, 0xCF, 0xF8, 0x24}};

struct Read {
  bool IsStore = false;
  std::vector<ImageVariable> Variables;
  std::vector<std::string> Warnings;
};

// Reads a copy of exactly the store's size, so that a read past it is caught.
Read ReadStore(const hii::Bytes &Bytes) {
  Read R;
  std::unique_ptr<UINT8[]> Copy(new UINT8[Bytes.size()]);
  std::memcpy(Copy.get(), Bytes.data(), Bytes.size());
  R.IsStore = ReadVariableStore(Copy.get(), Bytes.size(), R.Variables, R.Warnings);
  return R;
}

// "Name=hex hex ..." per variable, in order, for compact expectations.
std::vector<std::string> Summary(const std::vector<ImageVariable> &Variables) {
  std::vector<std::string> Out;
  for (const ImageVariable &V : Variables) {
    std::string S;
    // Narrowing to char loses nothing here because the names in these tests are ASCII.
    for (char16_t C : V.Name) S.push_back((char)C);
    // A GUID other than kSetupGuid prints as "@other", so the summary tells just these two groups
    // apart.
    S += std::memcmp(&V.Guid, &kSetupGuid, sizeof V.Guid) == 0 ? "@setup=" : "@other=";
    for (size_t I = 0; I < V.Data.size(); ++I) S += (I ? " " : "") + std::to_string(V.Data[I]);
    Out.push_back(S);
  }
  return Out;
}

bool Mentions(const std::vector<std::string> &Warnings, const std::string &Text) {
  for (const std::string &W : Warnings) {
    if (W.find(Text) != std::string::npos) return true;
  }
  return false;
}

// Copies the value in the host's byte order, which must be little-endian to match the store. At
// needs no alignment, but four bytes from it must lie inside B.
void Put32At(hii::Bytes &B, size_t At, uint32_t Value) { std::memcpy(&B[At], &Value, 4); }

TEST(VssStore, EveryHeaderFormTakesTheNewestValidCopy) {
  // The state of each copy decides which one wins. Setup has a deleted copy, one in transition and
  // a complete one, and the complete {3, 3, 3} is taken. Lang has just a copy in transition, so
  // that one counts. Order shows that position alone does not decide: its copy in transition comes
  // later, yet the complete {1} stays. Boot never got past its header and is left out.
  const std::vector<hii::VssVariable> Variables = {
      {u"Setup", kSetupGuid, {1, 1}, hii::kVssDeleted},
      {u"Lang", kOtherGuid, {7}, hii::kVssInTransition},  // its update never finished: it still holds
      {u"Setup", kSetupGuid, {2, 2}, hii::kVssInTransition},
      {u"Setup", kSetupGuid, {3, 3, 3}},  // the finished update of the copy above
      {u"Boot", kOtherGuid, {9}, hii::kVssHeaderOnly},
      {u"Timeout", kOtherGuid, {5, 0}},
      {u"Order", kOtherGuid, {1}},
      {u"Order", kOtherGuid, {2}, hii::kVssInTransition},  // a complete copy exists: this one is stale
  };
  // The label tells plain from authenticated stores; the signed forms share the label of their
  // unsigned counterparts.
  const struct {
    hii::VssKind Kind;
    const char *Store;
  } Kinds[] = {{hii::VssKind::Plain, "VSS"},
               {hii::VssKind::Authenticated, "AVS"},
               {hii::VssKind::SignedPlain, "VSS"},
               {hii::VssKind::SignedAuthenticated, "AVS"}};
  for (const auto &K : Kinds) {
    SCOPED_TRACE((int)K.Kind);
    Read R = ReadStore(hii::BuildVssStore(K.Kind, Variables, 0x400));
    ASSERT_TRUE(R.IsStore);
    // Deleted, stale and header-only copies are normal leftovers of updates, so they must not
    // raise warnings.
    EXPECT_EQ(R.Warnings, std::vector<std::string>{});
    EXPECT_EQ(Summary(R.Variables), (std::vector<std::string>{"Lang@other=7", "Setup@setup=3 3 3", "Timeout@other=5 0", "Order@other=1"}));
    for (const ImageVariable &V : R.Variables) {
      EXPECT_EQ(V.Store, K.Store);
      // The variables above set no attributes, so this is the value the builder gives by default.
      EXPECT_EQ(V.Attributes, 7u);
    }
  }
}

TEST(VssStore, AnEmptyOrForeignBufferIsNoStore) {
  // None of these is recognised as a store, and that is not damage: the result is false with no
  // warning. The two short cases end before a full signature, so they also check that the reader
  // does not look past their last byte.
  const hii::Bytes Cases[] = {{}, {'$', 'V', 'S'}, hii::Bytes(64, 0xFF), {'N', 'V', 'A'}};
  for (const hii::Bytes &B : Cases) {
    // The empty case is replaced by a single zero byte, so ReadStore does not call memcpy with the
    // null pointer an empty vector may give.
    Read R = ReadStore(B.empty() ? hii::Bytes{0} : B);
    EXPECT_FALSE(R.IsStore);
    EXPECT_TRUE(R.Variables.empty());
    EXPECT_TRUE(R.Warnings.empty());
  }
  // An empty formatted store is a store with nothing in it.
  Read Empty = ReadStore(hii::BuildVssStore(hii::VssKind::SignedPlain, {}, 64));
  EXPECT_TRUE(Empty.IsStore);
  EXPECT_TRUE(Empty.Variables.empty());
  EXPECT_TRUE(Empty.Warnings.empty());
}

TEST(VssStore, DamageIsSkippedWithOneWarningAndTheRestKept) {
  const std::vector<hii::VssVariable> Variables = {{u"Setup", kSetupGuid, {1, 2, 3, 4}},
                                                   {u"Lang", kOtherGuid, {7}}};
  const hii::Bytes Good = hii::BuildVssStore(hii::VssKind::Plain, Variables, 0x100);
  // Offsets in the plain form: store header 28, Setup at 28 (name 12, data
  // 4, ends at 76), Lang at 76.
  const struct {
    // What survives depends on whether the reader can still find the next variable. A bad
    // terminator at 28 + 32 + 10 = 70 costs just Setup, because its sizes still lead to Lang at
    // 76. A bad data size in Setup loses both, since the start of Lang is no longer known. The
    // name size 0xFFFFFFFF in Lang would wrap to 0 in 32 bits when its one data byte is added, so
    // the bounds check has to hold without such a sum.
    const char *Name;
    std::function<void(hii::Bytes &)> Damage;
    std::vector<std::string> Kept;
    const char *Warning;
  } Cases[] = {
      {"store size past its container", [](hii::Bytes &B) { Put32At(B, 16, 0x10000); }, {"Setup@setup=1 2 3 4", "Lang@other=7"},
       "runs past its container"},
      {"store size below its header", [](hii::Bytes &B) { Put32At(B, 16, 8); }, {}, "smaller than its header"},
      {"not formatted", [](hii::Bytes &B) { B[20] = 0xFF; }, {}, "not formatted"},
      {"not healthy", [](hii::Bytes &B) { B[21] = 0x00; }, {"Setup@setup=1 2 3 4", "Lang@other=7"}, "not marked healthy"},
      {"data size past the store", [](hii::Bytes &B) { Put32At(B, 28 + 12, 0x7FFFFFF0); }, {},
       "run past the store"},
      {"huge name size", [](hii::Bytes &B) { Put32At(B, 76 + 8, 0xFFFFFFFF); }, {"Setup@setup=1 2 3 4"}, "run past the store"},
      {"name not terminated", [](hii::Bytes &B) { B[28 + 32 + 10] = 'x'; }, {"Lang@other=7"}, "not terminated"},
      {"garbage after a variable", [](hii::Bytes &B) { B[76] = 0x12; }, {"Setup@setup=1 2 3 4"}, "no variable header"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each case damages its own copy, so the changes don't add up.
    hii::Bytes B = Good;
    C.Damage(B);
    Read R = ReadStore(B);
    EXPECT_TRUE(R.IsStore);
    EXPECT_EQ(Summary(R.Variables), C.Kept);
    // Exactly one warning means that a fault does not set off follow-up reports. This must stop
    // the test on failure, because the lines below index the first warning.
    ASSERT_EQ(R.Warnings.size(), 1u) << (R.Warnings.empty() ? "" : R.Warnings[0]);
    EXPECT_TRUE(Mentions(R.Warnings, C.Warning)) << R.Warnings[0];
    // A result of 0 from this search means that the warning begins with the offset.
    EXPECT_EQ(R.Warnings[0].rfind("offset 0x", 0), 0u) << R.Warnings[0];
    EXPECT_TRUE(Mentions(R.Warnings, ": VSS store: ")) << R.Warnings[0];
  }
}

TEST(NvarStore, ChainsNamesAndGuidTable) {
  hii::NvarStoreBuilder N;
  size_t Setup = N.Add({.Name = u"Setup", .Guid = kSetupGuid, .Data = {1, 1}, .AsciiName = true, .GuidInline = false});
  N.Add({.Name = u"Lang", .Guid = kOtherGuid, .Data = {7}});
  // Update takes the index of the variable's first entry and adds newer data to its chain; the
  // index it returns names the new entry, which is what Invalidate needs to drop that update
  // alone.
  N.Update(Setup, {2, 2});
  size_t Dropped = N.Update(Setup, {3, 3});
  N.Invalidate(Dropped);  // an update that never became valid: the one before holds
  size_t Gone = N.Add({.Name = u"Old", .Guid = kOtherGuid, .Data = {4}, .GuidInline = false});
  N.Update(Gone, {5});
  N.Invalidate(Gone);  // a deleted variable, its updates with it
  N.Add({.Name = u"Ext", .Guid = kSetupGuid, .Data = {8, 9}, .GuidInline = false, .ExtHeader = {0x01, 0xAB}});
  // A later first entry of the same variable replaces the earlier.
  N.Add({.Name = u"Lang", .Guid = kOtherGuid, .Data = {6}, .AsciiName = true, .Runtime = false});

  Read R = ReadStore(N.Build(0x200));
  ASSERT_TRUE(R.IsStore);
  EXPECT_EQ(R.Warnings, std::vector<std::string>{});
  // Setup keeps the place of its first entry although its data comes from a later one. Lang moves
  // to the end, to the place of the entry that replaced it. Old is gone together with its update
  // {5}.
  EXPECT_EQ(Summary(R.Variables), (std::vector<std::string>{"Setup@setup=2 2", "Ext@setup=8 9", "Lang@other=6"}));
  EXPECT_EQ(R.Variables[0].Attributes, 7u);
  // This Lang was added with Runtime false, which takes the bit of value 4 away from 7.
  EXPECT_EQ(R.Variables[2].Attributes, 3u);
  for (const ImageVariable &V : R.Variables) EXPECT_EQ(V.Store, "NVAR");

  // The same entries as the body of the vendor's StdDefaults file.
  hii::Bytes Body = N.Build(0x200);
  std::vector<ImageVariable> Defaults;
  std::vector<std::string> Warnings;
  EXPECT_STREQ(VariableStoreFileKind(kStdDefaultsFileGuid), "StdDefaults");
  EXPECT_EQ(VariableStoreFileKind(kSetupGuid), nullptr);
  // The file's GUID decides before the body is looked at: the same bytes are refused under a GUID
  // that has no store kind.
  EXPECT_FALSE(ReadVariableStoreFile(kSetupGuid, Body.data(), Body.size(), Defaults, Warnings));
  ASSERT_TRUE(ReadVariableStoreFile(kStdDefaultsFileGuid, Body.data(), Body.size(), Defaults, Warnings));
  ASSERT_EQ(Defaults.size(), 3u);
  // Variables from such a file are labelled with the file's kind in place of "NVAR".
  EXPECT_EQ(Defaults[0].Store, "StdDefaults");
}

TEST(NvarStore, DamageIsSkippedWithOneWarningAndTheRestKept) {
  hii::NvarStoreBuilder N;
  size_t Setup = N.Add({.Name = u"Setup", .Guid = kSetupGuid, .Data = {1}, .GuidInline = false});
  N.Add({.Name = u"Lang", .Guid = kOtherGuid, .Data = {7}});
  size_t Update = N.Update(Setup, {2});
  // Lang is the second entry added, hence index 1. Setup is the first and lies at offset 0, so the
  // cases below use plain offsets such as B[6] for it.
  const size_t Lang = N.OffsetOf(1), UpdateAt = N.OffsetOf(Update);
  const hii::Bytes Good = N.Build(0x100);
  // In an entry the cases patch the size at 4 and 5, the three bytes of Next from 6, the
  // attributes at 9 and the GUID index at 10. Next set to 0, 0, 0x7F reads as 0x7F0000, far
  // outside the 0x100 bytes of the store. Lang has its GUID inline, so its name starts at 10 + 16
  // and, after four two-byte characters, its terminator is at + 8 and + 9.
  const struct {
    const char *Name;
    std::function<void(hii::Bytes &)> Damage;
    // When the link to the update is broken or the update cannot be reached, Setup falls back to
    // its first value, 1. When the update is reached but its extended header is bad, Setup is
    // dropped altogether and not served with the old value.
    std::vector<std::string> Kept;
    const char *Warning;
  } Cases[] = {
      {"entry size past the store", [&](hii::Bytes &B) { B[Lang + 4] = 0xF0; B[Lang + 5] = 0xFF; },
       {"Setup@setup=1"}, "runs past the store"},
      {"entry size below its header", [&](hii::Bytes &B) { B[UpdateAt + 4] = 3; B[UpdateAt + 5] = 0; },
       {"Setup@setup=1", "Lang@other=7"}, "smaller than its header"},
      {"Next into the middle of an entry", [&](hii::Bytes &B) { B[6] = (uint8_t)(B[6] + 1); },
       {"Setup@setup=1", "Lang@other=7"}, "points at no entry"},
      {"Next past the store", [&](hii::Bytes &B) { B[6] = 0; B[7] = 0; B[8] = 0x7F; },
       {"Setup@setup=1", "Lang@other=7"}, "points at no entry"},
      {"GUID index beyond the table", [&](hii::Bytes &B) { B[10] = 200; }, {"Lang@other=7"}, "outside the GUID table"},
      {"name not terminated", [&](hii::Bytes &B) { B[Lang + 10 + 16 + 8] = 'x'; B[Lang + 10 + 16 + 9] = 0; },
       {"Setup@setup=2"}, "not terminated"},
      {"extended header larger than the entry", [&](hii::Bytes &B) { B[UpdateAt + 9] |= 0x10; },
       {"Lang@other=7"}, "extended header"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    hii::Bytes B = Good;
    C.Damage(B);
    Read R = ReadStore(B);
    EXPECT_TRUE(R.IsStore);
    EXPECT_EQ(Summary(R.Variables), C.Kept);
    // A broken size in Lang also hides the update behind it, yet it still counts as one fault with
    // one warning.
    ASSERT_EQ(R.Warnings.size(), 1u) << (R.Warnings.empty() ? "" : R.Warnings[0]);
    EXPECT_TRUE(Mentions(R.Warnings, C.Warning)) << R.Warnings[0];
  }
}

}  // namespace
