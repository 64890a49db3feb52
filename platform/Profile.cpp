#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Host.h"

namespace zelvo {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Where a key's value is in the file, and where a new key of the section would go.
struct Place {
  bool found = false;
  size_t valueBegin = 0, valueEnd = 0;  // the value's bytes, blanks around it excluded
  bool sectionFound = false;
  size_t insertAt = 0;  // after the section's last key line (or its header)
  bool insertNeedsLineEnd = false;  // that line is the last of the file and has no line end
};

Place Locate(std::string_view bytes, std::string_view section, std::string_view key) {
  Place place;
  size_t pos = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  bool inSection = false;
  bool sectionDone = false;  // a key goes into the first section of the name, as it is read from
  while (pos < bytes.size()) {
    const size_t newline = bytes.find('\n', pos);
    const size_t end = newline == std::string_view::npos ? bytes.size() : newline;
    const size_t next = newline == std::string_view::npos ? bytes.size() : newline + 1;
    const std::string_view line = bytes.substr(pos, end - pos);
    const std::string_view text = Trim(line);
    if (!text.empty() && text.front() == '[') {
      const size_t close = text.find(']');
      const std::string_view name = Trim(text.substr(1, close == std::string_view::npos ? text.size() - 1 : close - 1));
      if (inSection) sectionDone = true;
      inSection = SameName(name, section);
      if (inSection && !place.sectionFound) {
        place.sectionFound = true;
        place.insertAt = next;
        place.insertNeedsLineEnd = newline == std::string_view::npos;
      }
    } else if (inSection && !text.empty() && text.front() != ';' && text.front() != '#') {
      const size_t eq = line.find('=');
      if (eq != std::string_view::npos && SameName(Trim(line.substr(0, eq)), key)) {
        size_t b = pos + eq + 1, e = end;
        while (b < e && IsBlank(bytes[b])) ++b;
        while (e > b && (IsBlank(bytes[e - 1]) || bytes[e - 1] == '\r')) --e;
        place.found = true;
        place.valueBegin = b;
        place.valueEnd = e;
        return place;
      }
      if (eq != std::string_view::npos && !sectionDone) {
        place.insertAt = next;
        place.insertNeedsLineEnd = newline == std::string_view::npos;
      }
    }
    pos = next;
  }
  return place;
}

std::string_view LineEnd(std::string_view bytes) {
  const size_t newline = bytes.find('\n');
  return newline != std::string_view::npos && newline > 0 && bytes[newline - 1] == '\r' ? "\r\n" : "\n";
}

[[noreturn]] void Refuse(const std::filesystem::path& file, const std::string& reason) {
  throw IoError("Cannot use " + file.string() + ": " + reason);
}

// The file's bytes, or nothing when it does not exist.
std::optional<std::string> ReadProfileFile(const std::filesystem::path& file, bool forWrite) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    const std::string reason = std::strerror(errno);
    if (forWrite) throw IoError("Cannot write " + file.string() + ": " + reason);
    Refuse(file, reason);
  }
  struct stat st {};
  std::string bytes;
  std::string problem;
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    problem = "it is a folder";
  } else if (!S_ISREG(st.st_mode)) {
    problem = "it is not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > MaxProfileFileSize) {
    problem = "it is larger than 1 MB";
  } else {
    bytes.resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
      if (got == bytes.size()) {
        if (bytes.size() > MaxProfileFileSize) {
          problem = "it is larger than 1 MB";
          break;
        }
        bytes.resize(bytes.size() * 2);
      }
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) problem = std::strerror(errno);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  if (!problem.empty()) Refuse(file, problem);
  return bytes;
}

// The lock beside the file; released when it goes.
class ProfileLock {
 public:
  ProfileLock(const std::filesystem::path& file, bool exclusive) {
    const std::string name = file.string() + ".lock";
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0 && !exclusive) fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      // Reading goes on without the lock (a read-only folder holds no writer either); writing cannot.
      if (exclusive) throw IoError("Cannot write " + file.string() + ": " + std::strerror(errno));
      return;
    }
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
  }
  ~ProfileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

 private:
  int fd_ = -1;
};

bool Exists(const std::filesystem::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0;
}

}  // namespace

bool FindProfileValue(std::string_view bytes, std::string_view section, std::string_view key, std::string& value) {
  const Place place = Locate(bytes, section, key);
  if (!place.found) return false;
  value.assign(bytes.substr(place.valueBegin, place.valueEnd - place.valueBegin));
  return true;
}

std::string SetProfileValue(std::string_view bytes, std::string_view section, std::string_view key,
                            std::string_view text) {
  const Place place = Locate(bytes, section, key);
  std::string out(bytes);
  if (place.found) {
    out.replace(place.valueBegin, place.valueEnd - place.valueBegin, text);
    return out;
  }
  const std::string_view eol = LineEnd(bytes);
  std::string line = std::string(key) + "=" + std::string(text) + std::string(eol);
  if (place.sectionFound) {
    if (place.insertNeedsLineEnd) line.insert(0, eol);
    out.insert(place.insertAt, line);
    return out;
  }
  if (!out.empty() && out.back() != '\n') out += eol;
  out += "[" + std::string(section) + "]" + std::string(eol) + line;
  return out;
}

std::string GetProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                             std::string_view defaultText) {
  if (!Exists(file)) return std::string(defaultText);
  std::optional<std::string> bytes;
  {
    ProfileLock lock(file, /*exclusive=*/false);
    bytes = ReadProfileFile(file, false);
  }
  std::string value;
  if (!bytes || !FindProfileValue(*bytes, section, key, value)) return std::string(defaultText);
  return value;
}

void WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view text) {
  // A line break would end the key's line and let the rest of the text stand as lines of its own (a
  // file name could set any key that way). No escape is read back by INI editors alike, so such a
  // text is refused and the file stays as it was.
  if (key.find_first_of("\r\n") != std::string_view::npos || text.find_first_of("\r\n") != std::string_view::npos)
    throw IoError("Cannot write " + file.string() + ": the value of " + std::string(key.substr(0, key.find_first_of("\r\n"))) +
                  " holds a line break");
  // Nothing changes when the file already says so: no lock, no temporary, no new modification time.
  if (Exists(file)) {
    const std::optional<std::string> before = ReadProfileFile(file, true);
    std::string value;
    if (before && FindProfileValue(*before, section, key, value) && value == text) return;
  } else if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
  }
  ProfileLock lock(file, /*exclusive=*/true);
  const std::optional<std::string> bytes = ReadProfileFile(file, true);
  const std::string current = bytes.value_or(std::string());
  const std::string updated = SetProfileValue(current, section, key, text);
  if (bytes && updated == current) return;
  if (std::string error = WriteFileAtomically(file, updated); !error.empty()) throw IoError(error);
}

}  // namespace zelvo
