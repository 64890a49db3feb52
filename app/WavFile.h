// Writes PCM in the sound stream's format as a WAV file, streaming: the header is completed when
// the file is closed, and only then does the file appear under its name (platform/AtomicFile.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/AudioDevice.h"

namespace zelvo {

class WavWriter {
 public:
  // The empty text on success, otherwise the message.
  std::string Open(const std::filesystem::path& file, const WaveFormat& format);
  void Write(const uint8_t* samples, size_t count);
  // Completes the header and puts the file in place; the empty text on success, otherwise the
  // message (and no file is left). A writer dropped without Close leaves no file.
  std::string Close();

 private:
  AtomicFileWriter file_;
  WaveFormat format_;
  uint32_t dataBytes_ = 0;
};

}  // namespace zelvo
