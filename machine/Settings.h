// The configuration file ZELVO.INI (section "Zelvo", values as decimal text, switches "0"/"1"), read
// and written one key at a time, and the settings kept in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// Reads one key; the default when the file or the key is missing.
std::string ReadSetting(std::string_view key, std::string_view defaultText);
// Writes one key (creating the file when needed).
void WriteSetting(std::string_view key, std::string_view text);
// Reads a key as a strict integer. A text that is not an integer is reported once, naming the key
// and its text, and the default is used.
int32_t ReadIntSetting(std::string_view key, int32_t defaultValue);

// Strict integer conversion: an optional sign and decimal digits, nothing else, within 32 bits.
std::optional<int32_t> ParseStrictInt(std::string_view text);

// Where the configuration file is: --config, else beside the program when that folder holds it or is
// writable, else $XDG_CONFIG_HOME/zelvo.
const std::filesystem::path& ConfigPath();
void SetConfigPath(const std::filesystem::path& path);  // empty: back to the default location

// For this run only: the key reads as the text; nothing is written to the file.
void SetSettingOverride(std::string_view key, std::string_view text);
void ClearSettingOverrides();

// Settings kept in memory, read at start-up.
extern bool AutorebootEnabled;
extern bool MultifaceEnabled;
extern bool BetadiskEnabled;
extern bool SpeakerEnabled;
extern bool AY8912Enabled;
extern int32_t InterruptDelay;
extern int32_t Resolution;

// Puts the settings module back to its start-up values (tests).
void ResetSettingsModule();

}  // namespace zelvo
