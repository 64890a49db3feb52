#include "media/RomImage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/Host.h"
#include "processor/Z80.h"

namespace zelvo {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Quoted(const std::filesystem::path& file) { return "\"" + file.string() + "\""; }

[[noreturn]] void ThrowIo(const char* what, const std::filesystem::path& file, int error) {
  throw IoError(std::string(what) + " " + Quoted(file) + ": " + std::strerror(error));
}

void LogPage(const char* text, int32_t page) {
  char line[48];
  std::snprintf(line, sizeof line, "%s%d", text, page);
  ConsoleLog(LogInfo, line, 0, true);
}

}  // namespace

bool RomFileExists(const std::filesystem::path& file) {
  if (file.filename().string().starts_with('.')) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

bool LoadROM(const std::filesystem::path& file, int32_t page) {
  if (page < 0 || page >= PageCount) throw std::out_of_range("LoadROM: no page " + std::to_string(page));
  if (!RomFileExists(file)) {
    CurrentHost().ShowInformation("The ROM image file " + Quoted(file) + " could not be found.");
    return false;
  }
  File in(std::fopen(file.c_str(), "rb"));
  if (!in) ThrowIo("Cannot open", file, errno);

  // Only the first 16 KB is ever used, so no more is read whatever the file's size.
  uint8_t buffer[RomImageSize];
  const size_t count = std::fread(buffer, 1, sizeof buffer, in.get());
  if (std::ferror(in.get())) ThrowIo("Cannot read", file, errno);

  if (count != static_cast<size_t>(RomImageSize) && count != static_cast<size_t>(HalfRomImageSize)) {
    CurrentHost().ShowError("An error ocurred whilst reading the ROM image file: " + Quoted(file));
    return false;
  }
  LogPage("LoadROM Start, Page ", page);
  // An 8 KB image leaves the upper half as it was: in the Multiface page that half is the interface's
  // own RAM, which a model switch should not wipe.
  std::memcpy(PageStore[page], buffer, count);
  in.reset();
  LogPage("LoadROM End, Page ", page);
  return true;
}

void SaveROM(const std::filesystem::path& file) {
  File out(std::fopen(file.c_str(), "wb"));
  if (!out) ThrowIo("Cannot create", file, errno);
  if (std::fwrite(PageStore[PageTable[0]], 1, RomImageSize, out.get()) != static_cast<size_t>(RomImageSize))
    ThrowIo("Cannot write", file, errno);
  // Buffered data reaches the disk only at close, so a full disk shows up here.
  if (std::fclose(out.release()) != 0) ThrowIo("Cannot write", file, errno);
}

}  // namespace zelvo
