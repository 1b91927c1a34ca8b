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
//                          (each prints its build_over_parse at the end,
//                          lowest and highest of the repetitions, and the
//                          writing library's own share: the document's events
//                          handed to libyaml or RapidJSON alone, as
//                          library_over_parse and library_over_dump)
//   BM_DumpScale/Q         one page of Q questions; per_question gives the
//                          ratio of the cost per question at 8,000 over 1,000
//   BM_DumpProcess/0       the built program, one process, the six pages;
//   BM_DumpProcess/1       the 9 MB list with --json;
//   BM_DumpProcess/2       the six pages with --json; counters max_rss_MB and
//                          rss_over_budget (max RSS over 2 x input + 10 MB)
#include <benchmark/benchmark.h>

#include "bench/ratio.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <yaml.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <cstdio>
#include <sstream>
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

// The libraries' own share of a dump: the document's events, read back once
// from the dump's own output, are handed straight to libyaml's emitter or
// RapidJSON's pretty writer, set up as app/writer.cpp sets them up, with
// nothing of ours around them. What the dump spends beyond this is ours.
struct YamlEvent {
  yaml_event_type_t Type;
  std::string Value;
  yaml_scalar_style_t Style;
};

std::vector<YamlEvent> YamlEventsOf(const std::string &Document) {
  yaml_parser_t Parser;
  yaml_parser_initialize(&Parser);
  yaml_parser_set_input_string(&Parser, (const unsigned char *)Document.data(), Document.size());
  std::vector<YamlEvent> Events;
  for (bool End = false; !End;) {
    yaml_event_t E;
    if (!yaml_parser_parse(&Parser, &E)) std::abort();
    YamlEvent R{E.type, "", YAML_ANY_SCALAR_STYLE};
    if (E.type == YAML_SCALAR_EVENT) {
      R.Value.assign((const char *)E.data.scalar.value, E.data.scalar.length);
      R.Style = E.data.scalar.style;
    }
    End = E.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&E);
    Events.push_back(std::move(R));
  }
  yaml_parser_delete(&Parser);
  return Events;
}

// Emits Events; the output goes to Text when given, else it is counted.
size_t EmitYaml(const std::vector<YamlEvent> &Events, std::string *Text) {
  struct Sink {
    std::string *Text;
    size_t Bytes = 0;
  } Out{Text};
  yaml_emitter_t Emitter;
  yaml_emitter_initialize(&Emitter);
  yaml_emitter_set_output(
      &Emitter,
      [](void *Data, unsigned char *Buffer, size_t Size) {
        Sink *S = static_cast<Sink *>(Data);
        if (S->Text != nullptr) S->Text->append((const char *)Buffer, Size);
        S->Bytes += Size;
        return 1;
      },
      &Out);
  yaml_emitter_set_unicode(&Emitter, 1);
  yaml_emitter_set_indent(&Emitter, 2);
  yaml_emitter_set_width(&Emitter, -1);
  for (const YamlEvent &R : Events) {
    yaml_event_t E;
    int Made = 0;
    switch (R.Type) {
      case YAML_STREAM_START_EVENT: Made = yaml_stream_start_event_initialize(&E, YAML_UTF8_ENCODING); break;
      case YAML_STREAM_END_EVENT: Made = yaml_stream_end_event_initialize(&E); break;
      case YAML_DOCUMENT_START_EVENT:
        Made = yaml_document_start_event_initialize(&E, nullptr, nullptr, nullptr, 1);
        break;
      case YAML_DOCUMENT_END_EVENT: Made = yaml_document_end_event_initialize(&E, 1); break;
      case YAML_MAPPING_START_EVENT:
        Made = yaml_mapping_start_event_initialize(&E, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
        break;
      case YAML_MAPPING_END_EVENT: Made = yaml_mapping_end_event_initialize(&E); break;
      case YAML_SEQUENCE_START_EVENT:
        Made = yaml_sequence_start_event_initialize(&E, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
        break;
      case YAML_SEQUENCE_END_EVENT: Made = yaml_sequence_end_event_initialize(&E); break;
      case YAML_SCALAR_EVENT:
        Made = yaml_scalar_event_initialize(&E, nullptr, nullptr, (yaml_char_t *)R.Value.data(), (int)R.Value.size(),
                                            1, 1, R.Style);
        break;
      default: break;
    }
    if (!Made || !yaml_emitter_emit(&Emitter, &E)) std::abort();
  }
  if (!yaml_emitter_flush(&Emitter)) std::abort();
  yaml_emitter_delete(&Emitter);
  return Out.Bytes;
}

struct JsonEvent {
  enum Kind { Bool, Number, String, Key, StartObject, EndObject, StartArray, EndArray } What;
  uint64_t N = 0;
  std::string Text;
};

struct JsonRecorder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, JsonRecorder> {
  std::vector<JsonEvent> Events;
  bool Add(JsonEvent::Kind K, uint64_t N = 0, const char *S = nullptr, size_t L = 0) {
    Events.push_back({K, N, S != nullptr ? std::string(S, L) : std::string()});
    return true;
  }
  bool Bool(bool B) { return Add(JsonEvent::Bool, B); }
  bool Uint(unsigned U) { return Add(JsonEvent::Number, U); }
  bool Uint64(uint64_t U) { return Add(JsonEvent::Number, U); }
  bool String(const char *S, rapidjson::SizeType L, bool) { return Add(JsonEvent::String, 0, S, L); }
  bool Key(const char *S, rapidjson::SizeType L, bool) { return Add(JsonEvent::Key, 0, S, L); }
  bool StartObject() { return Add(JsonEvent::StartObject); }
  bool EndObject(rapidjson::SizeType) { return Add(JsonEvent::EndObject); }
  bool StartArray() { return Add(JsonEvent::StartArray); }
  bool EndArray(rapidjson::SizeType) { return Add(JsonEvent::EndArray); }
  bool Default() { std::abort(); }  // the dump writes no other kind
};

std::vector<JsonEvent> JsonEventsOf(const std::string &Document) {
  JsonRecorder R;
  rapidjson::Reader Reader;
  rapidjson::StringStream In(Document.c_str());
  if (Reader.Parse(In, R).IsError()) std::abort();
  return std::move(R.Events);
}

size_t WriteJson(const std::vector<JsonEvent> &Events, std::string *Text) {
  rapidjson::StringBuffer Buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> W(Buffer);
  W.SetIndent(' ', 2);
  size_t Bytes = 0;
  auto Drain = [&](size_t Block) {
    if (Buffer.GetSize() < Block) return;
    if (Text != nullptr) Text->append(Buffer.GetString(), Buffer.GetSize());
    Bytes += Buffer.GetSize();
    Buffer.Clear();
  };
  for (const JsonEvent &E : Events) {
    switch (E.What) {
      case JsonEvent::Bool: W.Bool(E.N != 0); break;
      case JsonEvent::Number: W.Uint64(E.N); break;
      case JsonEvent::String: W.String(E.Text.data(), (rapidjson::SizeType)E.Text.size()); break;
      case JsonEvent::Key: W.Key(E.Text.data(), (rapidjson::SizeType)E.Text.size()); break;
      case JsonEvent::StartObject: W.StartObject(); break;
      case JsonEvent::EndObject: W.EndObject(); break;
      case JsonEvent::StartArray: W.StartArray(); break;
      case JsonEvent::EndArray: W.EndArray(); break;
    }
    Drain(64 * 1024);
  }
  Buffer.Put('\n');
  Drain(0);
  return Bytes;
}

// The document of one dump, as the command writes it.
std::string DumpText(const std::vector<std::string> &Paths, bool Json) {
  std::vector<std::string> Args = {"dump"};
  if (Json) Args.push_back("--json");
  Args.insert(Args.end(), Paths.begin(), Paths.end());
  std::ostringstream Out, Err;
  if (corvane::app::Main(Args, Out, Err) != 0) std::abort();
  return Out.str();
}

// Hands the events to the library alone; its seconds.
template <typename Events, typename Write>
double LibrarySeconds(const Events &E, Write W) {
  auto Start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(W(E, nullptr));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

void BM_Parse(benchmark::State &State) {
  std::vector<std::string> Paths = Pages(State.range(0));
  for (auto _ : State) State.SetIterationTime(ParseSeconds(Paths));
}
BENCHMARK(BM_Parse)->Arg(1)->Arg(6)->UseManualTime()->Unit(benchmark::kMillisecond);

void Dump(benchmark::State &State, bool Json) {
  std::vector<std::string> Paths = Pages(State.range(0));
  // The library's events of this very document; replayed, they must give it
  // back byte for byte, or the share below would be of some other work.
  std::string Document = DumpText(Paths, Json);
  std::vector<YamlEvent> Yaml;
  std::vector<JsonEvent> JsonEvents;
  std::string Again;
  if (Json) {
    JsonEvents = JsonEventsOf(Document);
    WriteJson(JsonEvents, &Again);
  } else {
    Yaml = YamlEventsOf(Document);
    EmitYaml(Yaml, &Again);
  }
  if (Again != Document) {
    State.SkipWithError("the library's events do not give the dump's document back");
    return;
  }
  double Parse = 0, Dump = 0, Library = 0;
  size_t Output = 0;
  for (auto _ : State) {
    Parse += ParseSeconds(Paths);
    double Seconds = DumpSeconds(Paths, Json, &Output);
    Library += Json ? LibrarySeconds(JsonEvents, WriteJson) : LibrarySeconds(Yaml, EmitYaml);
    Dump += Seconds;
    State.SetIterationTime(Seconds);
  }
  State.counters["output_MB"] = (double)Output / 1e6;
  State.counters["build_over_parse"] = (Dump - Parse) / Parse;
  State.counters["library_over_parse"] = Library / Parse;
  State.counters["library_over_dump"] = Library / Dump;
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
  if (State.range(0) != 0) Args.push_back("--json");
  if (Large) {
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
BENCHMARK(BM_DumpProcess)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2 && std::strcmp(argv[1], "--measure") == 0) return Measure(argv + 2);
  return corvane::bench::Main(argc, argv);
}
