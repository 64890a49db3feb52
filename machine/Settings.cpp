#include "machine/Settings.h"

#include <cstdlib>

#include <algorithm>

#include <charconv>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "platform/Host.h"
#include "platform/Paths.h"
#include "platform/Profile.h"

namespace zelvo {

int32_t SpeedFromDelay(int32_t ms) {
  if (ms <= 0) return 0;
  return std::clamp((NormalFramePeriod * 100 + ms / 2) / ms, MinSpeed, MaxSpeed);
}

int32_t SpeedFromPercent(int32_t percent) { return percent <= 0 ? 0 : std::clamp(percent, MinSpeed, MaxSpeed); }

int32_t DelayAtSpeed(int32_t percent) { return percent > 0 ? (FramePeriodUsAt(percent) + 500) / 1000 : 0; }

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
// Values written in this run that the file would not take: later reads of the run still see them.
std::map<std::string, std::string, Caseless> unsaved;
// Bad values already reported, so a key read at every reset is not reported at every reset.
std::set<std::pair<std::string, std::string>, std::less<>> reported;
// Problems with the file itself already reported.
std::set<std::string, std::less<>> fileProblems;

// Beside the program only for a portable install, one whose folder already holds the file: a build
// folder is deleted and rebuilt, the user's settings must not go with it.
std::filesystem::path DefaultLocation() {
  std::error_code ec;
  const auto beside = ProgramFolder() / FileName;
  if (std::filesystem::exists(beside, ec)) return beside;
  return UserConfigFolder() / FileName;
}

void ReportFileProblem(const std::string& problem, const char* consequence) {
  if (fileProblems.insert(problem).second) CurrentHost().ShowWarning(problem + "; " + consequence);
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

std::string ReadSetting(std::string_view key, std::string_view defaultText, SettingOrigin* origin) {
  if (origin) *origin = SettingOrigin::CommandLine;
  if (auto it = overrides.find(std::string(key)); it != overrides.end()) return it->second;
  if (origin) *origin = SettingOrigin::File;
  if (auto it = unsaved.find(std::string(key)); it != unsaved.end()) return it->second;
  try {
    const std::string missing = "\x01";
    std::string text = GetProfileString(ConfigPath(), Section, key, missing);
    if (text != missing) return text;
  } catch (const IoError& e) {
    ReportFileProblem(e.what(), "the defaults are used.");
  }
  if (origin) *origin = SettingOrigin::Default;
  return std::string(defaultText);
}

void WriteSetting(std::string_view key, std::string_view text) {
  // A key given for this run only stays out of the file; later reads in the run see the new value.
  if (auto it = overrides.find(std::string(key)); it != overrides.end()) {
    it->second = text;
    return;
  }
  try {
    WriteProfileString(ConfigPath(), Section, key, text);
    unsaved.erase(std::string(key));
  } catch (const IoError& e) {
    unsaved[std::string(key)] = text;
    ReportFileProblem(e.what(), "settings changed in this run are kept until it ends.");
  }
}

std::string SettingSource(std::string_view key, std::string_view text, SettingOrigin origin) {
  // A pasted-in essay is not repeated in full.
  std::string shown(text.substr(0, 40));
  if (text.size() > 40) shown += "...";
  const std::string pair = std::string(key) + "=\"" + shown + "\"";
  switch (origin) {
    case SettingOrigin::CommandLine: return "--set " + pair;
    case SettingOrigin::File: return pair + " in " + ConfigPath().string();
    case SettingOrigin::Default: break;
  }
  return pair + " (the default)";
}

bool ReportSettingOnce(std::string_view key, std::string_view text) {
  return reported.emplace(std::string(key), std::string(text)).second;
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
  SettingOrigin origin;
  const std::string text = ReadSetting(key, std::to_string(defaultValue), &origin);
  if (auto value = ParseStrictInt(text)) return *value;
  if (ReportSettingOnce(key, text)) {
    CurrentHost().ShowWarning("The setting " + SettingSource(key, text, origin) +
                              " is not a whole number; the default " + std::to_string(defaultValue) + " is used.");
  }
  return defaultValue;
}

void ResetSettingsStore() {
  SetConfigPath({});
  ClearSettingOverrides();
  unsaved.clear();
  fileProblems.clear();
}

}  // namespace zelvo
