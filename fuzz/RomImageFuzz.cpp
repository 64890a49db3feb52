// A ROM image file of any content and size: loaded or refused with its message, never more.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "fuzz/FuzzTarget.h"
#include "machine/RomImage.h"
#include "platform/Host.h"
#include "processor/Z80.h"
#include "tests/support/RecordingHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zelvo::RecordingHost host;
  static const FuzzScratch scratch(".rom");
  const std::filesystem::path& file = scratch.path;
  zelvo::SetHost(&host);
  host.messages.clear();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const bool loaded = zelvo::LoadROM(file, 15);
  if (loaded != (size == 8192 || size >= 16384)) std::abort();
  if (!loaded && host.messages.size() != 1) std::abort();
  return 0;
}
