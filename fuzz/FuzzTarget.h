// Each fuzz target defines LLVMFuzzerTestOneInput. Built with clang's libFuzzer (ZELVO_BUILD_FUZZ) it
// is a coverage-guided fuzzer; otherwise FuzzMain.cpp gives it a main that replays files and feeds it
// seeded random inputs, which the test run does under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
