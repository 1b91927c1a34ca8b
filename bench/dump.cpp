// `corvane dump` over vendor-sized form sets (hii's Advanced-like builder:
// named EFI variables, thousands of options, compound conditions, four
// languages): one Advanced page of 4,400 questions over 200 forms beside five
// smaller pages of 1,000, as one laptop's setup driver ships them, and one
// package list of about 9 MB.
//
//   BM_Parse/N, BM_Dump/N  loading and parsing alone, and the whole dump
//                          (YAML, in-process, output counted and dropped), of
//                          the six pages (N=6) or of Advanced alone (N=1);
//                          BM_Dump's build_over_parse is (dump - parse) / parse,
//                          building and printing measured against the parse
//   BM_DumpJson/N          the same with --json
//   (each prints its build_over_parse at the end, lowest and highest of the
//   repetitions)
//   BM_DumpScale/Q         one page of Q questions; per_question gives the
//                          ratio of the cost per question at 8,000 over 1,000
//   BM_DumpProcess/0       the built program, one process, the six pages;
//   BM_DumpProcess/1       the 9 MB list with --json; counters max_rss_MB and
//                          rss_over_budget (max RSS over 2 x input + 10 MB)
#include <benchmark/benchmark.h>

#include "bench/ratio.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <cstdio>
#include <cstring>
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

hii::Bytes AdvancedLike(uint32_t Questions, uint8_t N) {
  hii::AdvancedFormSetOptions O;
  O.Questions = Questions;
  O.Forms = Questions / 22;
  O.FormSetGuid.Data4[7] = O.VariableGuid.Data4[6] = O.PackageListGuid.Data4[7] = N;
  return hii::MakeAdvancedLikeFormSet(O).PackageList;
}

struct Fixture {
  std::vector<std::string> Six;  // Advanced first
  size_t SixBytes = 0;
  std::map<uint32_t, std::string> Scale;  // one page by its question count
  std::string Large;             // one list of about 9 MB
  size_t LargeBytes = 0;

  Fixture() {
    for (uint8_t N = 0; N < 6; ++N) {
      hii::Bytes List = AdvancedLike(N == 0 ? 4400 : 1000, N);
      SixBytes += List.size();
      Six.push_back(WriteTemp("set" + std::to_string(N) + ".hpk", List));
    }
    for (uint32_t Q : {1000u, 8000u}) Scale[Q] = WriteTemp("scale" + std::to_string(Q) + ".hpk", AdvancedLike(Q, 9));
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
    for (const auto &[Q, P] : Scale) std::remove(P.c_str());
    std::remove(Large.c_str());
  }
};

Fixture &Files() {
  static Fixture F;
  return F;
}

std::vector<std::string> Pages(int64_t N) {
  return N == 1 ? std::vector<std::string>{Files().Six[0]} : Files().Six;
}

double ParseSeconds(const std::vector<std::string> &Paths) {
  std::vector<corvane::app::PackageFile> Lists(Paths.size());
  std::string Error;
  auto Start = std::chrono::steady_clock::now();
  for (size_t I = 0; I < Lists.size(); ++I) {
    if (!corvane::app::ReadPackageFile(Paths[I], &Lists[I], &Error)) std::abort();
  }
  corvane::app::Session S;
  if (!S.Start(&Error) || !S.LoadFiles(Lists, nullptr, &Error, false)) std::abort();
  S.Stop();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// One dump in this process; its seconds, and Output its bytes.
double DumpSeconds(const std::vector<std::string> &Paths, bool Json, size_t *Output) {
  std::vector<std::string> Args = {"dump"};
  if (Json) Args.push_back("--json");
  Args.insert(Args.end(), Paths.begin(), Paths.end());
  CountingBuffer Sink;
  std::ostream Out(&Sink), Err(&Sink);
  auto Start = std::chrono::steady_clock::now();
  if (corvane::app::Main(Args, Out, Err) != 0) std::abort();
  *Output = Sink.Bytes;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

void BM_Parse(benchmark::State &State) {
  std::vector<std::string> Paths = Pages(State.range(0));
  for (auto _ : State) State.SetIterationTime(ParseSeconds(Paths));
}
BENCHMARK(BM_Parse)->Arg(1)->Arg(6)->UseManualTime()->Unit(benchmark::kMillisecond);

void Dump(benchmark::State &State, bool Json) {
  std::vector<std::string> Paths = Pages(State.range(0));
  double Parse = 0, Dump = 0;
  size_t Output = 0;
  for (auto _ : State) {
    Parse += ParseSeconds(Paths);
    double Seconds = DumpSeconds(Paths, Json, &Output);
    Dump += Seconds;
    State.SetIterationTime(Seconds);
  }
  State.counters["output_MB"] = (double)Output / 1e6;
  State.counters["build_over_parse"] = (Dump - Parse) / Parse;
}
void BM_Dump(benchmark::State &State) { Dump(State, false); }
void BM_DumpJson(benchmark::State &State) { Dump(State, true); }
BENCHMARK(BM_Dump)->Arg(1)->Arg(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpJson)->Arg(1)->Arg(6)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DumpScale(benchmark::State &State) {
  std::vector<std::string> Paths = {Files().Scale[(uint32_t)State.range(0)]};
  size_t Output = 0;
  for (auto _ : State) State.SetIterationTime(DumpSeconds(Paths, false, &Output));
  State.counters["per_question"] =
      benchmark::Counter((double)State.range(0) * (double)State.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DumpScale)->Arg(1000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);

// A process's peak memory counts the pages of the process it was forked from
// (Linux keeps the larger of the two across exec), so the program is started
// from a small process: this benchmark program run afresh with --measure,
// which starts the command, waits for it and prints its seconds and peak
// resident KiB.
int Measure(char **Argv) {
  auto Start = std::chrono::steady_clock::now();
  pid_t Child = ::fork();
  if (Child == 0) {
    std::FILE *Null = std::freopen("/dev/null", "w", stdout);
    (void)Null;
    ::execv(Argv[0], Argv);
    ::_exit(127);
  }
  int Status = 0;
  struct rusage Usage {};
  if (Child < 0 || ::wait4(Child, &Status, 0, &Usage) != Child) return 1;
  double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  std::printf("%d %.6f %ld\n", WIFEXITED(Status) ? WEXITSTATUS(Status) : 128, Seconds, Usage.ru_maxrss);
  return 0;
}

void BM_DumpProcess(benchmark::State &State) {
  bool Large = State.range(0) == 1;
  Files();
  std::vector<std::string> Args = {"/proc/self/exe", "--measure", CORVANE_BINARY, "dump"};
  if (Large) {
    Args.push_back("--json");
    Args.push_back(Files().Large);
  } else {
    Args.insert(Args.end(), Files().Six.begin(), Files().Six.end());
  }
  double Input = (double)(Large ? Files().LargeBytes : Files().SixBytes);
  long MaxRss = 0;
  for (auto _ : State) {
    int Pipe[2];
    if (::pipe(Pipe) != 0) std::abort();
    pid_t Child = ::fork();
    if (Child == 0) {
      ::dup2(Pipe[1], 1);
      ::close(Pipe[0]);
      std::vector<char *> Argv;
      for (std::string &A : Args) Argv.push_back(A.data());
      Argv.push_back(nullptr);
      ::execv(Argv[0], Argv.data());
      ::_exit(127);
    }
    ::close(Pipe[1]);
    char Line[128] = {};
    ssize_t Got = ::read(Pipe[0], Line, sizeof Line - 1);
    ::close(Pipe[0]);
    ::waitpid(Child, nullptr, 0);
    int Code = -1;
    double Seconds = 0;
    long Rss = 0;
    if (Got <= 0 || std::sscanf(Line, "%d %lf %ld", &Code, &Seconds, &Rss) != 3 || Code != 0) {
      State.SkipWithError("the program failed");
      break;
    }
    State.SetIterationTime(Seconds);
    MaxRss = std::max(MaxRss, Rss);  // KiB
  }
  double Rss = (double)MaxRss * 1024;
  State.counters["input_MB"] = Input / 1e6;
  State.counters["max_rss_MB"] = Rss / 1e6;
  State.counters["rss_over_budget"] = Rss / (2 * Input + 10e6);
}
BENCHMARK(BM_DumpProcess)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2 && std::strcmp(argv[1], "--measure") == 0) return Measure(argv + 2);
  return corvane::bench::Main(argc, argv);
}
