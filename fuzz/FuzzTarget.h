// Each fuzz target defines LLVMFuzzerTestOneInput. Built with clang's libFuzzer (ZELVO_BUILD_FUZZ) it
// is a coverage-guided fuzzer; otherwise FuzzMain.cpp gives it a main that replays files and feeds it
// seeded random inputs, which the test run does under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// A file or folder of the fuzzing process's own in the temporary folder, removed when it ends.
struct FuzzScratch {
  explicit FuzzScratch(const std::string& name)
      : path(std::filesystem::temp_directory_path() / ("zelvo-fuzz-" + std::to_string(getpid()) + name)) {}
  ~FuzzScratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  const std::filesystem::path path;
};
