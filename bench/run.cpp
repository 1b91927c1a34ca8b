// `corvane run` of the Advanced-like form set through the scripted display
// engine, from the command's start to its first screen and out: the firmware
// started, the file read and registered, its form sets loaded, the first form
// shown, F10 and its "Yes" (a save with nothing changed), and everything
// torn down. The Advanced-like form set has 200
// forms, about 4,400 questions on eight named EFI variables, about 9,000
// options and four languages; a quarter and a half of it show how the cost
// grows. Counter per_question: ns per question of the form set.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "app/app.h"
#include "bench/ratio.h"
#include "hii/hii.h"

namespace {

std::string WriteFile(const std::string &Name, const void *Data, size_t Size) {
  std::string Path = "/tmp/corvane-bench-" + std::to_string(getpid()) + "-" + Name;
  FILE *F = std::fopen(Path.c_str(), "wb");
  if (F == nullptr || std::fwrite(Data, 1, Size, F) != Size || std::fclose(F) != 0) {
    std::fprintf(stderr, "bench_run: cannot write %s\n", Path.c_str());
    std::exit(1);
  }
  return Path;
}

struct Input {
  std::string File;
  uint32_t Questions = 0;
};

const Input &AdvancedFile(uint32_t Forms) {
  static std::map<uint32_t, Input> Made;
  auto Found = Made.find(Forms);
  if (Found != Made.end()) return Found->second;
  hii::AdvancedFormSetOptions Options;
  Options.Questions = Options.Questions * Forms / Options.Forms;
  Options.Forms = Forms;
  hii::AdvancedFormSet Set = hii::MakeAdvancedLikeFormSet(Options);
  Input In{WriteFile("advanced-" + std::to_string(Forms) + ".hpk", Set.PackageList.data(), Set.PackageList.size()),
           Set.Questions};
  return Made.emplace(Forms, In).first->second;
}

const std::string &LeaveScript() {
  static const std::string Path = [] {
    const char Text[] = "expect \"Advanced\"\nkey F10\nanswer \"Yes\"\n";
    return WriteFile("leave.script", Text, sizeof Text - 1);
  }();
  return Path;
}

void BM_RunToFirstScreen(benchmark::State &State) {
  setenv("CORVANE_FIXED_CLOCK", "1", 1);
  const Input &In = AdvancedFile(static_cast<uint32_t>(State.range(0)));
  for (auto _ : State) {
    std::ostringstream Out, Err;
    int Code = corvane::app::Main({"run", In.File, "--script", LeaveScript()}, Out, Err);
    if (Code != corvane::app::kExitSuccess) {
      State.SkipWithError(("run failed: " + Err.str()).c_str());
      break;
    }
  }
  State.counters["questions"] = In.Questions;
  State.counters["per_question"] = benchmark::Counter(static_cast<double>(In.Questions) * State.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunToFirstScreen)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

CORVANE_BENCH_MAIN()
