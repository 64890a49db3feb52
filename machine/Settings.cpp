#include "machine/Settings.h"

#include <charconv>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <unistd.h>

#include "platform/Host.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace zelvo {

bool AutorebootEnabled = false;
bool MultifaceEnabled = false;
bool BetadiskEnabled = false;
bool SpeakerEnabled = true;
bool AY8912Enabled = true;
int32_t InterruptDelay = 20;
int32_t Resolution = 0;

namespace {

constexpr const char* Section = "Zelvo";
constexpr const char* FileName = "ZELVO.INI";

std::filesystem::path explicitPath;
std::filesystem::path resolvedPath;

struct Caseless {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  }
};
std::map<std::string, std::string, Caseless> overrides;
// Bad numbers already reported, so a key read at every reset is not reported at every reset.
std::set<std::pair<std::string, std::string>, std::less<>> reported;

std::filesystem::path DefaultLocation() {
  std::error_code ec;
  const auto beside = ProgramFolder() / FileName;
  if (std::filesystem::exists(beside, ec)) return beside;
  if (::access(ProgramFolder().c_str(), W_OK) == 0) return beside;
  return UserConfigFolder() / FileName;
}

}  // namespace

const std::filesystem::path& ConfigPath() {
  if (!explicitPath.empty()) return explicitPath;
  if (resolvedPath.empty()) resolvedPath = DefaultLocation();
  return resolvedPath;
}

void SetConfigPath(const std::filesystem::path& path) {
  explicitPath = path;
  resolvedPath.clear();
}

void SetSettingOverride(std::string_view key, std::string_view text) { overrides[std::string(key)] = text; }

void ClearSettingOverrides() {
  overrides.clear();
  reported.clear();
}

std::string ReadSetting(std::string_view key, std::string_view defaultText) {
  if (auto it = overrides.find(std::string(key)); it != overrides.end()) return it->second;
  return GetProfileString(ConfigPath(), Section, key, defaultText);
}

void WriteSetting(std::string_view key, std::string_view text) {
  // A key given for this run only stays out of the file; later reads in the run see the new value.
  if (auto it = overrides.find(std::string(key)); it != overrides.end()) {
    it->second = text;
    return;
  }
  WriteProfileString(ConfigPath(), Section, key, text);
}

std::optional<int32_t> ParseStrictInt(std::string_view text) {
  int32_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last) return std::nullopt;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

int32_t ReadIntSetting(std::string_view key, int32_t defaultValue) {
  const std::string text = ReadSetting(key, std::to_string(defaultValue));
  if (auto value = ParseStrictInt(text)) return *value;
  if (reported.emplace(std::string(key), text).second) {
    CurrentHost().ShowError("The setting " + std::string(key) + " in " + ConfigPath().string() + " is \"" + text +
                            "\", which is not a whole number; the default " + std::to_string(defaultValue) +
                            " is used.");
  }
  return defaultValue;
}

void ResetSettingsModule() {
  AutorebootEnabled = false;
  MultifaceEnabled = false;
  BetadiskEnabled = false;
  SpeakerEnabled = true;
  AY8912Enabled = true;
  InterruptDelay = 20;
  Resolution = 0;
  SetConfigPath({});
  ClearSettingOverrides();
}

}  // namespace zelvo
