#include "machine/ConfigKeys.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "machine/Models.h"
#include "machine/Settings.h"
#include "platform/Host.h"

namespace zelvo {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

int32_t DefaultValue(const ConfigKey& key) { return ParseStrictInt(key.defaultText).value_or(0); }

// A row's default is what DefaultSetting can read and what the row allows, so a fresh Settings never
// holds a value that reading the file would refuse.
constexpr bool DefaultsFitTheirRows() {
  for (const ConfigKey& key : ConfigKeys) {
    const std::string_view text = key.defaultText;
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    switch (key.kind) {
      case KeyKind::Switch:
        if (text != "0" && text != "1") return false;
        break;
      case KeyKind::Text: break;
      case KeyKind::OptionalInteger:
        if (text.empty()) break;
        [[fallthrough]];
      case KeyKind::Integer:
      case KeyKind::Byte:
        if (!digits || DefaultNumber(text) < key.min || DefaultNumber(text) > key.max) return false;
        break;
    }
  }
  return true;
}
static_assert(DefaultsFitTheirRows(), "a default of the key table is not a value its row allows");

}  // namespace

const ConfigKey* FindConfigKey(std::string_view name) {
  for (const ConfigKey& key : ConfigKeys)
    if (SameName(key.name, name)) return &key;
  return nullptr;
}

bool IsKnownConfigKey(std::string_view name) {
  if (FindConfigKey(name)) return true;
  return std::any_of(RomSlotTable, RomSlotTable + RomSlotCount, [&](const RomSlot& slot) { return SameName(slot.label, name); });
}

const char* ConfigDefault(SettingKey name) { return name.Row().defaultText; }

std::optional<bool> ParseSwitch(std::string_view text) {
  for (const char* word : {"1", "true", "yes", "on"})
    if (SameName(text, word)) return true;
  for (const char* word : {"0", "false", "no", "off"})
    if (SameName(text, word)) return false;
  if (const std::optional<int32_t> number = ParseStrictInt(text)) return *number != 0;
  return std::nullopt;
}

namespace {

void Report(const ConfigKey& key, const std::string& text, SettingOrigin origin, const std::string& what) {
  if (ReportSettingOnce(key.name, text))
    CurrentHost().ShowWarning("The setting " + SettingSource(key.name, text, origin) + what);
}

int32_t ReadNumber(const ConfigKey& key, const std::string& text, SettingOrigin origin) {
  const int32_t fallback = DefaultValue(key);
  const std::optional<int32_t> parsed = ParseStrictInt(text);
  if (!parsed) {
    Report(key, text, origin, " is not a whole number; the default " + std::to_string(fallback) + " is used.");
    return fallback;
  }
  if (*parsed >= key.min && *parsed <= key.max) return *parsed;
  const int32_t used = key.outOfRange == OutOfRange::UseDefault ? fallback : std::clamp(*parsed, key.min, key.max);
  if (&key == FindConfigKey("EmulatedModel")) {
    if (ReportSettingOnce(key.name, text))
      CurrentHost().ShowWarning("The setting EmulatedModel is " + text + ", which names no model (" +
                                SettingSource(key.name, text, origin) + "); the " + ModelName(used) + " is used.");
  } else {
    Report(key, text, origin,
           " is outside " + std::to_string(key.min) + " to " + std::to_string(key.max) + "; " + std::to_string(used) +
               " is used.");
  }
  return used;
}

struct ReadText {
  std::string text;
  SettingOrigin origin;
};

ReadText Read(const ConfigKey& key) {
  ReadText read;
  read.text = ReadSetting(key.name, key.defaultText, &read.origin);
  return read;
}

void ReadInto(const ConfigKey& key, int32_t& value) {
  const ReadText read = Read(key);
  value = ReadNumber(key, read.text, read.origin);
}

void ReadInto(const ConfigKey& key, uint8_t& value) {
  const ReadText read = Read(key);
  value = static_cast<uint8_t>(ReadNumber(key, read.text, read.origin));
}

void ReadInto(const ConfigKey& key, std::optional<int32_t>& value) {
  const ReadText read = Read(key);
  value = read.text.empty() ? std::nullopt : std::optional<int32_t>(ReadNumber(key, read.text, read.origin));
}

void ReadInto(const ConfigKey& key, std::string& value) { value = Read(key).text; }

void ReadInto(const ConfigKey& key, bool& value) {
  const ReadText read = Read(key);
  const std::optional<bool> on = ParseSwitch(read.text);
  value = on.value_or(std::string_view(key.defaultText) == "1");
  if (!on)
    Report(key, read.text, read.origin,
           std::string(" is not 0 or 1; the default, ") + (value ? "on" : "off") + ", is used.");
  else if (ParseStrictInt(read.text) && read.text != "0" && read.text != "1")
    Report(key, read.text, read.origin, " is not 0 or 1; it is read as on.");
}

std::string TextOf(int32_t value) { return std::to_string(value); }
std::string TextOf(uint8_t value) { return std::to_string(value); }
std::string TextOf(const std::optional<int32_t>& value) { return value ? std::to_string(*value) : std::string(); }
std::string TextOf(const std::string& value) { return value; }
std::string TextOf(bool value) { return value ? "1" : "0"; }

}  // namespace

Settings ReadSettings() {
  Settings values;
  VisitSettings(values, [](SettingKey key, auto& value) { ReadInto(key.Row(), value); });
  return values;
}

std::string SettingText(const Settings& values, SettingKey key) {
  std::string text;
  VisitSettings(values, [&](SettingKey each, const auto& value) {
    if (each.Index() == key.Index()) text = TextOf(value);
  });
  return text;
}

void SaveSetting(const Settings& values, SettingKey key) { WriteSetting(key.Row().name, SettingText(values, key)); }

}  // namespace zelvo
