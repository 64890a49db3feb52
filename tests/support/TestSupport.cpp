#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <random>

namespace zelvo::test {

std::filesystem::path SharedDir() {
  if (const char* env = std::getenv("ZELVO_SHARED_DIR")) return env;
  return ZELVO_SHARED_DIR;
}

std::filesystem::path RomDir() { return SharedDir() / "roms"; }

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto candidate = base / ("zelvo-test-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      break;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace zelvo::test
