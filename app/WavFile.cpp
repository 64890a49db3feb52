#include "app/WavFile.h"

#include <algorithm>

#include "platform/Host.h"

namespace zelvo {

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Header(uint8_t (&h)[44], uint32_t dataBytes) {
  const uint32_t rate = 22050;
  std::copy_n("RIFF", 4, h);
  Put32(h + 4, 36 + dataBytes);
  std::copy_n("WAVEfmt ", 8, h + 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 1);  // mono
  Put32(h + 24, rate);
  Put32(h + 28, rate);  // bytes per second
  Put16(h + 32, 1);     // block alignment
  Put16(h + 34, 8);     // bits per sample
  std::copy_n("data", 4, h + 36);
  Put32(h + 40, dataBytes);
}

}  // namespace

WavWriter::WavWriter(const std::filesystem::path& file) : path_(file) {
  file_ = std::fopen(file.c_str(), "wb");
  if (!file_) throw IoError("Cannot create " + file.string());
  uint8_t h[44];
  Header(h, 0);
  failed_ = std::fwrite(h, 1, sizeof h, file_) != sizeof h;
}

WavWriter::~WavWriter() {
  if (file_) std::fclose(file_);
}

void WavWriter::Write(const uint8_t* samples, size_t count) {
  if (!file_ || failed_) return;
  failed_ = std::fwrite(samples, 1, count, file_) != count;
  dataBytes_ += static_cast<uint32_t>(count);
}

void WavWriter::Close() {
  if (!file_) return;
  uint8_t h[44];
  Header(h, dataBytes_);
  if (!failed_) failed_ = std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h;
  const bool closeFailed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (failed_ || closeFailed) throw IoError("Cannot write " + path_.string());
}

}  // namespace zelvo
