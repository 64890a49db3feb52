// Writes 8-bit unsigned mono PCM at 22,050 Hz as a WAV file, streaming: the header is completed when
// the file is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace zelvo {

class WavWriter {
 public:
  // Throws IoError when the file cannot be created.
  explicit WavWriter(const std::filesystem::path& file);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void Write(const uint8_t* samples, size_t count);
  // Completes the header; throws IoError when the file could not be written.
  void Close();

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  uint32_t dataBytes_ = 0;
  bool failed_ = false;
};

}  // namespace zelvo
