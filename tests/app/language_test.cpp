// Language tags for --lang: their form, and the languages the files offer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/language.h"
#include "hii/hii.h"
#include "samples/samples.h"

namespace {

using corvane::app::WellFormedLanguageTag;

TEST(LanguageTag, WellFormedAsRfc4646Writes) {
  for (const char *Good : {"en", "en-US", "fr-FR", "zh-CHS", "zh-CHT", "zh-Hant-TW", "de-CH-1996", "sr-Latn-CS",
                           "es-419", "en-a-bbb-x-priv", "x-private", "i-klingon", "abcde", "zh-yue-HK"}) {
    EXPECT_TRUE(WellFormedLanguageTag(Good)) << Good;
  }
  for (const char *Bad : {"", "e", "en US", "en_US", "en-", "-en", "en--US", "en-US-", "en-a", "en-a-x-y", "x",
                          "x-", "123", "en-abcdefghi", "toolonglang", "en-US;fr-FR", "\xC3\xA9n"}) {
    EXPECT_FALSE(WellFormedLanguageTag(Bad)) << Bad;
  }
}

// A well-formed language that no file offers is refused with the ones they
// do offer; one that a file offers is taken in any case of letters.
TEST(LanguageTag, OnlyOneTheFilesOffer) {
  std::string Path = ::testing::TempDir() + "languages.hpk";
  const corvane::samples::SampleFormSet Main = corvane::samples::SampleFormSets()[0];
  std::string Script = ::testing::TempDir() + "languages.script";
  std::ofstream(Script) << "key F10\n";
  FILE *F = std::fopen(Path.c_str(), "wb");
  ASSERT_NE(F, nullptr);
  std::fwrite(Main.PackageList.data(), 1, Main.PackageList.size(), F);
  std::fclose(F);
  struct Case {
    std::vector<std::string> Args;
    int Status;
  };
  for (const Case &C : std::vector<Case>{{{"dump", Path, "--lang", "x-none"}, 2},
                                         {{"run", Path, "--script", Script, "--lang", "x-none"}, 2},
                                         {{"demo", "--lang", "x-none"}, 2},
                                         {{"dump", Path, "--lang", "FR-fr"}, 0}}) {
    SCOPED_TRACE(C.Args[0] + " " + C.Args.back());
    std::ostringstream Out, Err;
    EXPECT_EQ(corvane::app::Main(C.Args, Out, Err), C.Status);
    if (C.Status == 2) {
      EXPECT_EQ(Err.str().rfind("corvane " + C.Args[0] + ": --lang x-none: no package list offers it; they offer en-US ", 0), 0u)
          << Err.str();
      EXPECT_EQ(Out.str(), "");
    } else {
      // The dump lists the languages and shows the French texts.
      EXPECT_NE(Out.str().find("languages:\n  - en-US\n  - fr-FR\n"), std::string::npos) << Out.str().substr(0, 300);
      EXPECT_NE(Out.str().find("title: Principal"), std::string::npos) << Out.str().substr(0, 600);
    }
  }
  std::remove(Path.c_str());
  std::remove(Script.c_str());
}

// run and demo show the browser's own texts too, so a language only those
// have (the sample platform has no Japanese) is taken: the key help is
// Japanese and the forms fall back to English. dump shows form texts only
// and keeps refusing it.
TEST(LanguageTag, RunAndDemoTakeTheBrowsersOwnLanguages) {
  std::string Path = ::testing::TempDir() + "browser-languages.hpk";
  const corvane::samples::SampleFormSet Main = corvane::samples::SampleFormSets()[0];
  FILE *F = std::fopen(Path.c_str(), "wb");
  ASSERT_NE(F, nullptr);
  std::fwrite(Main.PackageList.data(), 1, Main.PackageList.size(), F);
  std::fclose(F);
  std::string Script = ::testing::TempDir() + "browser-languages.script";
  std::ofstream(Script) << "expect \"Asset Tag\" is shown\nkey F10\nanswer \"\u306F\u3044\"\n";
  for (const std::vector<std::string> &Args :
       {std::vector<std::string>{"demo", "--script", Script, "--lang", "ja-JP"},
        std::vector<std::string>{"run", Path, "--script", Script, "--lang", "ja-JP"}}) {
    SCOPED_TRACE(Args[0]);
    std::ostringstream Out, Err;
    EXPECT_EQ(corvane::app::Main(Args, Out, Err), 0) << Err.str();
    EXPECT_NE(Out.str().find("F10=\u4FDD\u5B58\u3057\u3066\u7D42\u4E86"), std::string::npos) << Out.str().substr(0, 800);
  }
  std::ostringstream Out, Err;
  EXPECT_EQ(corvane::app::Main({"dump", Path, "--lang", "ja-JP"}, Out, Err), 2);
  EXPECT_EQ(Err.str(), "corvane dump: --lang ja-JP: no package list offers it; they offer en-US fr-FR\n");
  std::remove(Path.c_str());
  std::remove(Script.c_str());
}

}  // namespace
