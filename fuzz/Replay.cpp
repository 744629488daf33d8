// Feeds kept inputs through one harness, built with the normal compiler:
// every file under the folders (or the files) named on the command line.
// Fails when a harness check or a crash stops it, or when no input is found.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> Inputs;
  for (int i = 1; i < argc; ++i) {
    const fs::path Arg = argv[i];
    if (fs::is_directory(Arg)) {
      for (const auto& E : fs::recursive_directory_iterator(Arg))
        if (E.is_regular_file()) Inputs.push_back(E.path());
    } else if (fs::is_regular_file(Arg)) {
      Inputs.push_back(Arg);
    } else {
      std::fprintf(stderr, "%s: no such input\n", argv[i]);
      return 2;
    }
  }
  if (Inputs.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 2;
  }
  std::sort(Inputs.begin(), Inputs.end());
  for (const fs::path& P : Inputs) {
    std::fprintf(stderr, "%s\n", P.c_str());
    std::ifstream F(P, std::ios::binary);
    const std::vector<char> Bytes((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  }
  std::printf("%zu inputs replayed\n", Inputs.size());
  return 0;
}
