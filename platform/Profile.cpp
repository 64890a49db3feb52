#include "platform/Profile.h"

// Narrow strings only: the file is 8-bit text and no wide-character API is used.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include "platform/Host.h"

namespace zelvo {

namespace {

// Case-insensitive section and key names, plain 8-bit text kept as it is, key=value as Windows writes.
struct ProfileFile : CSimpleIniA {
  ProfileFile() : CSimpleIniA(/*isUtf8=*/false, /*multiKey=*/false, /*multiLine=*/false) { SetSpaces(false); }
};

}  // namespace

std::string GetProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                             std::string_view defaultText) {
  ProfileFile ini;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::string(defaultText);
  if (ini.LoadFile(file.c_str()) < 0) return std::string(defaultText);
  const char* value = ini.GetValue(std::string(section).c_str(), std::string(key).c_str(), nullptr);
  return value ? std::string(value) : std::string(defaultText);
}

void WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view text) {
  ProfileFile ini;
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) {
    if (ini.LoadFile(file.c_str()) < 0) throw IoError("Cannot read " + file.string());
  } else if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), ec);
  }
  ini.SetValue(std::string(section).c_str(), std::string(key).c_str(), std::string(text).c_str());
  if (ini.SaveFile(file.c_str(), /*addSignature=*/false) < 0) throw IoError("Cannot write " + file.string());
}

}  // namespace zelvo
