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

bool Refuse(const std::filesystem::path& file, int error) {
  CurrentHost().ShowError("Cannot write " + file.string() + ": " + std::strerror(error));
  return false;
}

// Writes everything, through short writes and interrupted calls; false with errno set.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw IoError("Cannot open " + file.string() + ": " + std::strerror(errno));
  std::vector<uint8_t> data;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) data.reserve(static_cast<size_t>(info.st_size));
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw IoError("Cannot read " + file.string() + ": " + std::strerror(error));
    }
    data.insert(data.end(), buffer, buffer + n);
  }
  ::close(fd);
  return data;
}

bool WriteWholeFile(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  const std::string error = WriteFileAtomically(file, std::string_view(reinterpret_cast<const char*>(data), size));
  if (error.empty()) return true;
  CurrentHost().ShowError(error);
  return false;
}

bool AppendToFile(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Refuse(file, errno);
  struct stat before {};
  int error = 0;
  if (::fstat(fd, &before) != 0) {
    error = errno;
  } else if (!WriteAll(fd, data, size) || ::fsync(fd) != 0) {
    error = errno;
    // Leave the blocks written before whole: no half block stays behind.
    if (::ftruncate(fd, before.st_size) == 0) ::fsync(fd);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  return error == 0 || Refuse(file, error);
}

}  // namespace zelvo
