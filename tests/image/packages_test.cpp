// The checks that tell bare HII packages from other data, and the pairing of
// bare forms with the string packages that hold their texts.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "hii/firmware_fixture.h"
#include "image/image.h"
#include "image/packages.h"

namespace {

using hii::Bytes;

hii::BigFormSet Small(const std::vector<std::string> &Languages = {"en-US", "fr-FR"}) {
  hii::BigFormSetOptions O;
  O.Questions = 6;
  O.Forms = 1;
  O.Languages = Languages;
  return hii::MakeBigVendorFormSet(O);
}

TEST(BarePackages, ChecksTellPackagesFromOtherBytes) {
  hii::BigFormSet F = Small();
  Bytes Forms = hii::FormsPackage(F.Ifr);
  Bytes Strings = F.StringPackages[0];
  size_t Length = 0;
  std::vector<UINT16> Ids;
  ASSERT_TRUE(fwimage::FormsPackageValid(Forms.data(), Forms.size(), &Length, &Ids, nullptr));
  EXPECT_EQ(Length, Forms.size());
  EXPECT_FALSE(Ids.empty());
  std::string Language;
  std::vector<bool> Defined;
  ASSERT_TRUE(fwimage::StringsPackageValid(Strings.data(), Strings.size(), &Length, &Language, &Defined));
  EXPECT_EQ(Language, "en-US");
  for (UINT16 Id : Ids) EXPECT_TRUE(Id < Defined.size() && Defined[Id]) << Id;

  struct Case {
    const char *Name;
    bool FormsCase;
    std::function<void(Bytes &)> Damage;
  } Cases[] = {
      {"first opcode is not a form set", true, [](Bytes &B) { B[4] = 0x01; }},
      {"form set without its scope", true, [](Bytes &B) { B[5] &= 0x7F; }},
      {"scope never closed", true, [](Bytes &B) { B.resize(B.size() - 2); B[0] = (uint8_t)B.size(); B[1] = (uint8_t)(B.size() >> 8); }},
      {"opcode of length 0", true, [](Bytes &B) { B[4 + (B[5] & 0x7F) + 1] = 0; }},
      {"package longer than its bytes", true, [](Bytes &B) { B.pop_back(); }},
      {"language with a blank", false, [](Bytes &B) { B[47] = ' '; }},
      {"header size past the package", false, [](Bytes &B) { B[5] = 0x40; }},
      {"unknown block type", false, [](Bytes &B) { B[(size_t)(B[8] | B[9] << 8)] = 0x7E; }},
      {"no END block", false, [](Bytes &B) { B.back() = 0x22; }},
  };
  for (const Case &C : Cases) {
    Bytes B = C.FormsCase ? Forms : Strings;
    C.Damage(B);
    bool Valid = C.FormsCase ? fwimage::FormsPackageValid(B.data(), B.size(), &Length, nullptr, nullptr)
                             : fwimage::StringsPackageValid(B.data(), B.size(), &Length, nullptr, nullptr);
    EXPECT_FALSE(Valid) << C.Name;
  }
}

// A driver whose data section holds Data; At gets where Find sits in it.
ImageScan ScanData(const Bytes &Data, const Bytes &Find = {}, size_t *At = nullptr) {
  Bytes Pe = hii::Pe32Image({.HiiResource = {}, .Data = Data});
  if (At != nullptr) *At = (size_t)(std::search(Pe.begin(), Pe.end(), Find.begin(), Find.end()) - Pe.begin());
  ImageScan Out;
  std::string Error;
  EXPECT_TRUE(ScanFirmwareFile(Pe.data(), Pe.size(), "driver.efi", Out, Error)) << Error;
  return Out;
}

TEST(BarePackages, FormsPairWithTheNearestStringsThatHoldAllTheirIds) {
  hii::BigFormSet F = Small();
  Bytes Forms = hii::BarePackageArray({hii::FormsPackage(F.Ifr)});
  // A group right behind the forms that lacks one of their texts, and a
  // complete one further away: the complete one is taken.
  hii::StringTable Partial({"en-US"});
  Partial.Add("only one text");
  Bytes Near = hii::BarePackageArray({Partial.Package("en-US")});
  Bytes Far = hii::BarePackageArray(F.StringPackages);
  Bytes Data = Forms;
  Data.insert(Data.end(), Near.begin(), Near.end());
  Data.insert(Data.end(), 200, 0);
  Data.insert(Data.end(), Far.begin(), Far.end());
  size_t At = 0;
  Bytes Package = hii::FormsPackage(F.Ifr);
  ImageScan S = ScanData(Data, Package, &At);
  ASSERT_EQ(S.PackageLists.size(), 1u);
  EXPECT_TRUE(S.Warnings.empty());
  Bytes Expected = F.PackageList;
  // No FFS file: the list is named after its form set.
  const EFI_GUID Guid = hii::BigFormSetOptions{}.FormSetGuid;
  std::memcpy(Expected.data(), &Guid, 16);
  EXPECT_EQ(S.PackageLists[0].Bytes, Expected);
  char Hex[16];
  snprintf(Hex, sizeof(Hex), "0x%zx", At);
  EXPECT_EQ(S.PackageLists[0].Where, std::string("PE32 data@") + Hex);

  // With only the partial group there, it is taken with a warning.
  Bytes Lonely = Forms;
  Lonely.insert(Lonely.end(), Near.begin(), Near.end());
  S = ScanData(Lonely);
  ASSERT_EQ(S.PackageLists.size(), 1u);
  ASSERT_EQ(S.Warnings.size(), 1u);
  EXPECT_EQ(S.Warnings[0], std::string("driver.efi: offset ") + Hex + ": PE32 data@" + Hex +
                               ": no string package holds every string id of the form set; paired with the nearest");

  // Forms with no strings at all still come out, named in a warning.
  S = ScanData(Forms);
  ASSERT_EQ(S.PackageLists.size(), 1u);
  EXPECT_EQ(S.Warnings.size(), 1u);
}

TEST(BarePackages, TwoFormSetsEachFindTheirOwnStrings) {
  hii::BigFormSetOptions A, B;
  A.Questions = B.Questions = 5;
  A.Forms = B.Forms = 1;
  B.FormSetGuid.Data1 ^= 1;
  B.Languages = {"de-DE"};
  hii::BigFormSet FA = hii::MakeBigVendorFormSet(A), FB = hii::MakeBigVendorFormSet(B);
  Bytes Data;
  // Each form set's strings right behind it; the second's forms lie nearer
  // to its own strings than to the first's.
  for (const Bytes &Part : {hii::BarePackageArray({hii::FormsPackage(FA.Ifr)}), hii::BarePackageArray(FA.StringPackages),
                            Bytes(64, 0), hii::BarePackageArray({hii::FormsPackage(FB.Ifr)}),
                            hii::BarePackageArray(FB.StringPackages)})
    Data.insert(Data.end(), Part.begin(), Part.end());
  ImageScan S = ScanData(Data);
  ASSERT_EQ(S.PackageLists.size(), 2u);
  EXPECT_TRUE(S.Warnings.empty());
  for (size_t I = 0; I < 2; I++) {
    const hii::BigFormSet &F = I == 0 ? FA : FB;
    Bytes Expected = F.PackageList;
    std::memcpy(Expected.data(), &(I == 0 ? A : B).FormSetGuid, 16);
    EXPECT_EQ(S.PackageLists[I].Bytes, Expected) << I;
  }
}

}  // namespace
