// How the media code reads a file and how the savers put bytes on disk. An input is read whole, and
// only when it is a regular file no longer than the largest file of its kind can be: the size comes
// from fstat before a byte is read, so a pipe, a device or a huge sparse file is refused at once
// instead of blocking or filling memory. Every file is written whole, beside its target under a
// temporary name, synced and renamed over it, so a failed or killed save leaves the old file and no
// partial one; a tape grows the same way, since a tape is small. A failure is shown as
// "Cannot write FILE: reason" and gives false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"

namespace zelvo {

// An input file refused before it was read: missing, a folder, not a regular file, too large, or not
// to be opened. Reason() is the bare reason ("it is a folder"), what() the whole "Cannot open" line.
class FileRefused : public IoError {
 public:
  FileRefused(const std::filesystem::path& file, std::string reason);
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// The file's bytes. A file that is no regular file, or longer than maxSize bytes (the message then
// names the limit: "..., and KIND is at most N bytes"), throws FileRefused; a read error IoError.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& file, uint64_t maxSize, std::string_view kind);

// A count with its thousands separated and its unit: "1 byte", "49,179 bytes".
std::string ByteCount(uint64_t n);

bool WriteWholeFile(const std::filesystem::path& file, const uint8_t* data, size_t size);

}  // namespace zelvo
