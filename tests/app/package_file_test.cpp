// The package-list file reader on every cut-short and damaged form of a
// sample file: it accepts or names a problem, and never reads past the bytes
// it was given (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <unistd.h>

#include "app/package_file.h"
#include "samples/samples.h"

using corvane::app::PackageFile;
using corvane::app::ParsePackageFile;
using corvane::app::TakePackageFile;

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

// Bytes that already are the whole list become it without a copy; any other
// accepted bytes are built into a list and left as they were, and so are
// bytes that are refused. Either way the list is the one ParsePackageFile
// makes.
TEST(PackageFile, TakenBytesGiveTheSameListAndAreKeptWhenNotTaken) {
  const hii::Bytes Whole = corvane::samples::SampleFormSets()[1].PackageList;
  const hii::Bytes Bare(Whole.begin() + 20, Whole.end() - 4);  // no header, no END
  hii::Bytes NoEnd(Whole.begin(), Whole.end() - 4);            // header, no END
  uint32_t Length = (uint32_t)NoEnd.size();
  std::memcpy(NoEnd.data() + 16, &Length, 4);
  hii::Bytes Broken = Whole;
  Broken[20] = 0;  // the first package's length below its header
  Broken[21] = 0;
  Broken[22] = 0;
  struct Case {
    const char *Name;
    hii::Bytes Input;
    bool Accepted;
    bool Taken;
  } Cases[] = {
      {"whole list", Whole, true, true},
      {"bare packages", Bare, true, false},
      {"header without END", NoEnd, true, false},
      {"broken", Broken, false, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    PackageFile Parsed, Took;
    std::string ParseError, TakeError;
    bool Parses = ParsePackageFile(C.Input, &Parsed, &ParseError);
    hii::Bytes Bytes = C.Input;
    const uint8_t *Before = Bytes.data();
    ASSERT_EQ(TakePackageFile(&Bytes, &Took, &TakeError), C.Accepted) << TakeError;
    ASSERT_EQ(Parses, C.Accepted);
    EXPECT_EQ(TakeError, ParseError);
    if (C.Taken) {
      EXPECT_TRUE(Bytes.empty());
      EXPECT_EQ(Took.List.data(), Before);
    } else {
      EXPECT_EQ(Bytes, C.Input);
    }
    if (C.Accepted) {
      EXPECT_EQ(Took.List, Parsed.List);
      EXPECT_EQ(Took.FormSets.size(), 1u);
      EXPECT_EQ(Took.Languages, Parsed.Languages);
    }
  }
}

// The file is read whole, whatever its size against the reads' steps.
TEST(PackageFile, ReadWholeFileGivesEveryByte) {
  for (size_t Size : {0u, 1u, 4095u, 4096u, 65537u, 300000u}) {
    SCOPED_TRACE(Size);
    hii::Bytes Data(Size);
    for (size_t I = 0; I < Size; ++I) Data[I] = (uint8_t)(I * 7 + I / 251);
    std::string Path = "/tmp/corvane-package-file-test-" + std::to_string(getpid());
    FILE *F = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(F, nullptr);
    if (Size != 0) ASSERT_EQ(std::fwrite(Data.data(), 1, Size, F), Size);
    ASSERT_EQ(std::fclose(F), 0);
    hii::Bytes Read = {1, 2, 3};
    std::string Error;
    EXPECT_TRUE(corvane::app::ReadWholeFile(Path, &Read, &Error)) << Error;
    EXPECT_EQ(Read, Data);
    std::remove(Path.c_str());
  }
}

}  // namespace
