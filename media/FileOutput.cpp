#include "media/FileOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/AtomicFile.h"
#include "platform/Host.h"

namespace zelvo {

namespace {

// Why a file that is there is no file to read.
std::string NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a pipe (FIFO), not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is not a regular file";
}

std::string OpenFailure(int error) {
  if (error == ENOENT) return "there is no such file";
  if (error == ELOOP) return "its links lead round in a loop";
  return std::string("it cannot be opened (") + std::strerror(error) + ")";
}

}  // namespace

FileRefused::FileRefused(const std::filesystem::path& file, std::string reason)
    : IoError("Cannot open " + file.string() + ": " + reason), reason_(std::move(reason)) {}

std::string ByteCount(uint64_t n) {
  std::string digits = std::to_string(n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits + (n == 1 ? " byte" : " bytes");
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& file, uint64_t maxSize, std::string_view kind) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer: the check below must come first.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // A folder cannot be opened for reading on some file systems; say what it is all the same.
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) throw FileRefused(file, NotAFile(info.st_mode));
    throw FileRefused(file, OpenFailure(error));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    throw IoError("Cannot read " + file.string() + ": " + std::strerror(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw FileRefused(file, NotAFile(info.st_mode));
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size > maxSize) {
    ::close(fd);
    throw FileRefused(file, "it is " + ByteCount(size) + " long, and " + std::string(kind) + " is at most " +
                                ByteCount(maxSize));
  }
  // The file may grow while it is read; no more than the limit and one byte is ever taken.
  std::vector<uint8_t> data(static_cast<size_t>(size) + 1);
  size_t have = 0;
  while (have < data.size()) {
    const ssize_t n = ::read(fd, data.data() + have, data.size() - have);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw IoError("Cannot read " + file.string() + ": " + std::strerror(error));
    }
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  if (have > maxSize) throw FileRefused(file, "it grew past " + ByteCount(maxSize) + " while it was read");
  data.resize(have);
  return data;
}

bool WriteWholeFile(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  const std::string error = WriteFileAtomically(file, std::string_view(reinterpret_cast<const char*>(data), size));
  if (error.empty()) return true;
  CurrentHost().ShowError(error);
  return false;
}

}  // namespace zelvo
