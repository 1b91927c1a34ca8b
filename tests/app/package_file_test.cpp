// The package-list file reader on every cut-short and damaged form of a
// sample file: it accepts or names a problem, and never reads past the bytes
// it was given (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "app/package_file.h"
#include "samples/samples.h"

using corvane::app::PackageFile;
using corvane::app::ParsePackageFile;

namespace {

TEST(PackageFile, EveryTruncationIsAnErrorOrAWholerList) {
  const hii::Bytes Good = corvane::samples::SampleFormSets()[1].PackageList;
  PackageFile Whole;
  std::string Error;
  ASSERT_TRUE(ParsePackageFile(Good, &Whole, &Error)) << Error;
  EXPECT_TRUE(Whole.HadHeader);
  EXPECT_EQ(Whole.List, Good);
  EXPECT_EQ(Whole.FormSets.size(), 1u);
  for (size_t Size = 0; Size < Good.size(); ++Size) {
    hii::Bytes Cut(Good.begin(), Good.begin() + (long)Size);
    PackageFile Out;
    std::string Problem;
    EXPECT_FALSE(ParsePackageFile(Cut, &Out, &Problem)) << Size;
    EXPECT_FALSE(Problem.empty());
    EXPECT_EQ(Problem.find('\n'), std::string::npos);
  }
}

TEST(PackageFile, DamagedBytesNeverBreakTheReader) {
  const hii::Bytes Good = corvane::samples::SampleFormSets()[0].PackageList;
  std::mt19937 Random(1234);
  size_t Accepted = 0;
  for (int Round = 0; Round < 4000; ++Round) {
    hii::Bytes B = Good;
    int Flips = 1 + (int)(Random() % 4);
    for (int F = 0; F < Flips; ++F) B[Random() % B.size()] = (uint8_t)Random();
    PackageFile Out;
    std::string Problem;
    if (ParsePackageFile(B, &Out, &Problem)) {
      ++Accepted;
      // What is accepted is a complete list: its length and its END package.
      ASSERT_GE(Out.List.size(), 24u);
      uint32_t Length;
      std::memcpy(&Length, Out.List.data() + 16, 4);
      EXPECT_EQ(Length, Out.List.size());
      EXPECT_EQ(Out.List[Out.List.size() - 1], EFI_HII_PACKAGE_END);
    } else {
      EXPECT_FALSE(Problem.empty());
    }
  }
  // Most single flips land in strings and values, which the reader leaves alone.
  EXPECT_GT(Accepted, 0u);
}

}  // namespace
