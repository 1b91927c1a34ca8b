// `corvane run` of the Advanced-like form set through the scripted display
// engine, timed from the command's start to its first screen: the firmware
// started, the file read and registered, its form set loaded, the first form
// shown. The script then presses F10 and answers "Yes" (a save with nothing
// changed) and everything is torn down; counter whole_ms is that whole run. The Advanced-like form set has 200
// forms, about 4,400 questions on eight named EFI variables, about 9,000
// options and four languages; a quarter and a half of it show how the cost
// grows. Counter per_question: ns per question of the form set.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "app/app.h"
#include "bench/ratio.h"
#include "hii/hii.h"
#include "host/host.h"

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

// Notes when the first screen reaches the output: the transcript is written
// as screens are made, so the first write is the first screen.
class FirstWrite : public std::streambuf {
 public:
  std::chrono::steady_clock::time_point At{};
  bool Seen = false;

 protected:
  int overflow(int Char) override {
    Mark();
    return Char == EOF ? 0 : Char;
  }
  std::streamsize xsputn(const char *, std::streamsize Count) override {
    Mark();
    return Count;
  }

 private:
  void Mark() {
    if (!Seen) {
      Seen = true;
      At = std::chrono::steady_clock::now();
    }
  }
};

// Timed from the command's start to its first screen; the whole run (the
// save, the teardown) is the counter whole_ms. With FirstRun the hosted pool
// first gives back what earlier runs left it (untimed), so the run writes to
// pages the process never touched, as the one run of a `corvane run` process
// does; without it the pool reuses them, as later firmwares of one process do.
void RunToFirstScreen(benchmark::State &State, bool FirstRun) {
  setenv("CORVANE_FIXED_CLOCK", "1", 1);
  const Input &In = AdvancedFile(static_cast<uint32_t>(State.range(0)));
  double Whole = 0;
  for (auto _ : State) {
    if (FirstRun) HostPoolDropRetained();
    FirstWrite Screen;
    std::ostream Out(&Screen);
    std::ostringstream Err;
    auto Start = std::chrono::steady_clock::now();
    int Code = corvane::app::Main({"run", In.File, "--script", LeaveScript()}, Out, Err);
    auto End = std::chrono::steady_clock::now();
    if (Code != corvane::app::kExitSuccess || !Screen.Seen) {
      State.SkipWithError(("run failed: " + Err.str()).c_str());
      break;
    }
    State.SetIterationTime(std::chrono::duration<double>(Screen.At - Start).count());
    Whole += std::chrono::duration<double>(End - Start).count();
  }
  State.counters["questions"] = In.Questions;
  State.counters["whole_ms"] = benchmark::Counter(Whole * 1000, benchmark::Counter::kAvgIterations);
  State.counters["per_question"] =
      benchmark::Counter(static_cast<double>(In.Questions) * State.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RunToFirstScreen(benchmark::State &State) { RunToFirstScreen(State, false); }
BENCHMARK(BM_RunToFirstScreen)->Arg(50)->Arg(100)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RunToFirstScreenFirstRun(benchmark::State &State) { RunToFirstScreen(State, true); }
BENCHMARK(BM_RunToFirstScreenFirstRun)->Arg(50)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

CORVANE_BENCH_MAIN()
