// Replays fuzz inputs without libFuzzer: the empty input, then every file of
// each directory named on the command line (and every file named directly),
// in name order, each once through LLVMFuzzerTestOneInput. A crash or a
// sanitizer report fails the run; so does a missing or empty corpus.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *Argc, char ***Argv);

namespace fs = std::filesystem;

namespace {

// Runs one input from an allocation of exactly its size, so the sanitizers
// catch a target that reads past its input.
void RunOne(const std::vector<char> &Bytes) {
  std::unique_ptr<uint8_t[]> Copy(new uint8_t[Bytes.size()]);
  std::copy(Bytes.begin(), Bytes.end(), Copy.get());
  LLVMFuzzerTestOneInput(Copy.get(), Bytes.size());
}

}  // namespace

int main(int Argc, char **Argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&Argc, &Argv);
  if (Argc < 2) {
    fprintf(stderr, "usage: %s <corpus directory or file>...\n", Argv[0]);
    return 2;
  }
  std::vector<fs::path> Inputs;
  for (int Index = 1; Index < Argc; Index++) {
    fs::path Path(Argv[Index]);
    std::error_code Error;
    if (fs::is_directory(Path, Error)) {
      for (const fs::directory_entry &Entry : fs::directory_iterator(Path)) {
        if (Entry.is_regular_file()) Inputs.push_back(Entry.path());
      }
    } else if (fs::is_regular_file(Path, Error)) {
      Inputs.push_back(Path);
    } else {
      fprintf(stderr, "replay: no corpus at %s\n", Argv[Index]);
      return 1;
    }
  }
  if (Inputs.empty()) {
    fprintf(stderr, "replay: the corpus holds no inputs\n");
    return 1;
  }
  std::sort(Inputs.begin(), Inputs.end());

  RunOne({});
  for (const fs::path &Input : Inputs) {
    std::ifstream File(Input, std::ios::binary);
    if (!File) {
      fprintf(stderr, "replay: cannot read %s\n", Input.c_str());
      return 1;
    }
    std::vector<char> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    fprintf(stderr, "replay: %s (%zu bytes)\n", Input.c_str(), Bytes.size());
    RunOne(Bytes);
  }
  fprintf(stderr, "replay: %zu inputs passed\n", Inputs.size() + 1);
  return 0;
}
