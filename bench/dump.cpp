// `corvane dump` over vendor-sized form sets: six of them (about 4,400
// questions over 196 forms each, four languages) as one laptop's setup driver
// ships them, and one package list of about 9 MB.
//
//   BM_ParseSix         loading and parsing the six files, no document
//   BM_DumpSix          the same with the YAML (arg 0) or JSON (arg 1)
//                       document written out; counter build_over_parse is
//                       (dump - parse) / parse: building and printing the
//                       document measured against the parse
//   BM_DumpProcess      the built program, one process: six files (arg 0) or
//                       the 9 MB list with --json (arg 1); counters max_rss_MB
//                       and rss_over_budget (max RSS over 2 x input + 10 MB)
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/package_file.h"
#include "app/session.h"
#include "hii/hii.h"

namespace {

// Output that is counted and dropped.
class CountingBuffer : public std::streambuf {
 public:
  size_t Bytes = 0;

 protected:
  std::streamsize xsputn(const char *, std::streamsize N) override {
    Bytes += (size_t)N;
    return N;
  }
  int overflow(int C) override {
    ++Bytes;
    return C;
  }
};

std::string WriteTemp(const std::string &Name, const hii::Bytes &Bytes) {
  std::string Path = "/tmp/corvane_bench_dump_" + std::to_string(::getpid()) + "_" + Name;
  FILE *F = std::fopen(Path.c_str(), "wb");
  if (F == nullptr || std::fwrite(Bytes.data(), 1, Bytes.size(), F) != Bytes.size()) std::abort();
  std::fclose(F);
  return Path;
}

struct Fixture {
  std::vector<std::string> Six;  // six vendor-sized form sets
  size_t SixBytes = 0;
  std::string Large;             // one list of about 9 MB
  size_t LargeBytes = 0;

  Fixture() {
    for (int N = 0; N < 6; ++N) {
      hii::BigFormSetOptions O;
      O.Questions = 4400;
      O.Forms = 196;
      O.Languages = {"en-US", "fr-FR", "de-DE", "ja-JP"};
      O.FormSetGuid.Data4[7] = (uint8_t)N;
      O.PackageListGuid.Data4[7] = (uint8_t)N;
      O.VarStoreGuid.Data4[7] = (uint8_t)N;
      hii::BigFormSet Set = hii::MakeBigVendorFormSet(O);
      SixBytes += Set.PackageList.size();
      Six.push_back(WriteTemp("set" + std::to_string(N) + ".hpk", Set.PackageList));
    }
    // A package list of about 9 MB: form sets of 10,000 questions (as many
    // as one buffer storage holds) sharing one string table.
    hii::BigFormSetOptions O;
    O.Questions = 10000;
    O.Forms = 400;
    O.Languages = {"en-US", "fr-FR", "de-DE", "ja-JP"};
    hii::PackageListBuilder List(O.PackageListGuid);
    std::vector<hii::Bytes> Strings;
    size_t Size = 0;
    for (uint8_t N = 0; Size < 8'900'000; ++N) {
      O.FormSetGuid.Data4[6] = O.VarStoreGuid.Data4[6] = 0x40;
      O.FormSetGuid.Data4[7] = O.VarStoreGuid.Data4[7] = N;
      hii::BigFormSet Part = hii::MakeBigVendorFormSet(O);
      List.Forms(Part.Ifr);
      if (Strings.empty()) Strings = Part.StringPackages;
      Size += Part.Ifr.size() + (N == 0 ? Part.PackageList.size() - Part.Ifr.size() : 0);
    }
    hii::Bytes Big = List.Strings(Strings).Build();
    LargeBytes = Big.size();
    Large = WriteTemp("large.hpk", Big);
  }
  ~Fixture() {
    for (const std::string &P : Six) std::remove(P.c_str());
    std::remove(Large.c_str());
  }
};

Fixture &Files() {
  static Fixture F;
  return F;
}

double ParseSeconds() {
  std::vector<corvane::app::PackageFile> Lists(Files().Six.size());
  std::string Error;
  auto Start = std::chrono::steady_clock::now();
  for (size_t I = 0; I < Lists.size(); ++I) {
    if (!corvane::app::ReadPackageFile(Files().Six[I], &Lists[I], &Error)) std::abort();
  }
  corvane::app::Session S;
  if (!S.Start(&Error) || !S.LoadFiles(Lists, nullptr, &Error)) std::abort();
  S.Stop();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

void BM_ParseSix(benchmark::State &State) {
  Files();
  for (auto _ : State) {
    State.SetIterationTime(ParseSeconds());
  }
  State.counters["input_MB"] = (double)Files().SixBytes / 1e6;
}
BENCHMARK(BM_ParseSix)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DumpSix(benchmark::State &State) {
  std::vector<std::string> Args = {"dump"};
  if (State.range(0) == 1) Args.push_back("--json");
  Args.insert(Args.end(), Files().Six.begin(), Files().Six.end());
  double Parse = 0, Dump = 0;
  size_t Output = 0;
  for (auto _ : State) {
    State.PauseTiming();
    Parse += ParseSeconds();
    State.ResumeTiming();
    CountingBuffer Sink;
    std::ostream Out(&Sink), Err(&Sink);
    auto Start = std::chrono::steady_clock::now();
    if (corvane::app::Main(Args, Out, Err) != 0) State.SkipWithError("dump failed");
    Dump += std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    Output = Sink.Bytes;
  }
  State.counters["output_MB"] = (double)Output / 1e6;
  State.counters["build_over_parse"] = (Dump - Parse) / Parse;
}
BENCHMARK(BM_DumpSix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DumpProcess(benchmark::State &State) {
  bool Large = State.range(0) == 1;
  std::vector<std::string> Args = {CORVANE_BINARY, "dump"};
  if (Large) {
    Args.push_back("--json");
    Args.push_back(Files().Large);
  } else {
    Args.insert(Args.end(), Files().Six.begin(), Files().Six.end());
  }
  double Input = (double)(Large ? Files().LargeBytes : Files().SixBytes);
  long MaxRss = 0;
  for (auto _ : State) {
    pid_t Child = ::fork();
    if (Child == 0) {
      std::FILE *Null = std::freopen("/dev/null", "w", stdout);
      (void)Null;
      std::vector<char *> Argv;
      for (std::string &A : Args) Argv.push_back(A.data());
      Argv.push_back(nullptr);
      ::execv(Argv[0], Argv.data());
      ::_exit(127);
    }
    int Status = 0;
    struct rusage Usage {};
    ::wait4(Child, &Status, 0, &Usage);
    if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) State.SkipWithError("the program failed");
    MaxRss = std::max(MaxRss, Usage.ru_maxrss);  // KiB
  }
  double Rss = (double)MaxRss * 1024;
  State.counters["input_MB"] = Input / 1e6;
  State.counters["max_rss_MB"] = Rss / 1e6;
  State.counters["rss_over_budget"] = Rss / (2 * Input + 10e6);
}
BENCHMARK(BM_DumpProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
