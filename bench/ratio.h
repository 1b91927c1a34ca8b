// The main of every benchmark program: runs its benchmarks in random
// interleaving with repetitions (unless the command line says otherwise), so
// that the sizes of one benchmark share the machine's ups and downs, and then
// prints, per benchmark with several sizes, the ratio of its cost per item at
// the largest size over the smallest, from the fastest repetition of each.
// A ratio near 1 means the cost grows linearly with the input.
//
// A benchmark takes part by setting one per-item counter (per_opcode,
// per_question, per_jump, ns_per_op or per_item). A counter named
// something_over_something (build_over_parse, rss_over_budget) is a ratio the
// benchmark works out itself: it is printed per benchmark and size, lowest
// and highest over the repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace corvane::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run &R : Runs) {
      if (R.run_type != Run::RT_Iteration || R.error_occurred) continue;
      for (const auto &[Name, Counter] : R.counters) {
        if (Name.find("_over_") == std::string::npos) continue;
        std::string Key = R.run_name.function_name + (R.run_name.args.empty() ? "" : "/" + R.run_name.args);
        OwnRatio &O = Own_[Key][Name];
        if (O.Runs == 0 || Counter.value < O.Lowest) O.Lowest = Counter.value;
        if (O.Runs == 0 || Counter.value > O.Highest) O.Highest = Counter.value;
        ++O.Runs;
      }
      for (const char *Name : {"per_opcode", "per_question", "per_jump", "ns_per_op", "per_item"}) {
        auto Found = R.counters.find(Name);
        if (Found == R.counters.end()) continue;
        std::string Family = R.run_name.function_name;
        long long Size = std::atoll(R.run_name.args.c_str());
        Entry &E = Families_[Family][Size];
        E.Counter = Name;
        if (E.Best == 0 || Found->second.value < E.Best) E.Best = Found->second.value;
        break;
      }
    }
  }

  void PrintRatios() const {
    for (const auto &[Family, Sizes] : Families_) {
      if (Sizes.size() < 2) continue;
      const auto &Small = *Sizes.begin();
      const auto &Large = *Sizes.rbegin();
      std::printf("ratio %s: %s at %lld / at %lld = %.3g / %.3g = %.2f\n", Family.c_str(), Small.second.Counter,
                  Large.first, Small.first, Large.second.Best, Small.second.Best,
                  Small.second.Best > 0 ? Large.second.Best / Small.second.Best : 0.0);
    }
    for (const auto &[Key, Ratios] : Own_) {
      for (const auto &[Name, O] : Ratios) {
        std::printf("ratio %s: %s = %.2f to %.2f over %d repetitions\n", Key.c_str(), Name.c_str(), O.Lowest,
                    O.Highest, O.Runs);
      }
    }
  }

 private:
  struct Entry {
    const char *Counter = "";
    double Best = 0;
  };
  std::map<std::string, std::map<long long, Entry>> Families_;
  struct OwnRatio {
    double Lowest = 0, Highest = 0;
    int Runs = 0;
  };
  std::map<std::string, std::map<std::string, OwnRatio>> Own_;  // by benchmark and size, then counter
};

inline int Main(int argc, char **argv) {
  std::vector<char *> Args(argv, argv + argc);
  bool Repetitions = false, Interleaving = false;
  for (int Index = 1; Index < argc; Index++) {
    Repetitions |= std::strncmp(argv[Index], "--benchmark_repetitions", 23) == 0;
    Interleaving |= std::strncmp(argv[Index], "--benchmark_enable_random_interleaving", 38) == 0;
  }
  static char RepetitionsFlag[] = "--benchmark_repetitions=5";
  static char InterleavingFlag[] = "--benchmark_enable_random_interleaving=true";
  if (!Repetitions) Args.insert(Args.begin() + 1, RepetitionsFlag);
  if (!Interleaving) Args.insert(Args.begin() + 1, InterleavingFlag);
  int Count = static_cast<int>(Args.size());
  Args.push_back(nullptr);
  benchmark::Initialize(&Count, Args.data());
  if (benchmark::ReportUnrecognizedArguments(Count, Args.data())) return 1;
  RatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  Reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace corvane::bench

#define CORVANE_BENCH_MAIN() \
  int main(int argc, char **argv) { return corvane::bench::Main(argc, argv); }
