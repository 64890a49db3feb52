// Replays inputs through a fuzz target without libFuzzer:
//   fuzz_x FILE ...            each file is one input
//   fuzz_x --random N [SEED]   N seeded random inputs, sizes chosen around the formats' boundaries;
//                              without SEED a fresh one is drawn and printed first
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "fuzz/FuzzTarget.h"

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--random") == 0) {
    const long count = std::strtol(argv[2], nullptr, 10);
    const unsigned seed = argc == 4 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : std::random_device{}();
    std::printf("seed %u (replay: %s --random %ld %u)\n", seed, argv[0], count, seed);
    std::fflush(stdout);
    std::mt19937 random(seed);
    static const size_t sizes[] = {0, 1, 2, 7, 64, 300, 4096, 8191, 8192, 8193, 16383, 16384, 16385, 32768, 70000};
    std::vector<uint8_t> input;
    for (long i = 0; i < count; ++i) {
      size_t size = sizes[random() % std::size(sizes)];
      if (random() % 2) size = random() % 1024;
      input.resize(size);
      // Mostly printable text now and then, so that text formats get past their first character.
      const bool text = random() % 2;
      for (auto& byte : input) byte = text ? static_cast<uint8_t>(" \n=[]0123456789-+abcdefzZ\\\"x"[random() % 28]) : static_cast<uint8_t>(random());
      LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%ld random inputs ran\n", count);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), {});
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  return 0;
}
