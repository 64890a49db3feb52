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

bool IsSwitch(KeyKind kind) {
  return kind == KeyKind::ExactlyOne || kind == KeyKind::AboveZero || kind == KeyKind::NotZero ||
         kind == KeyKind::TextOne;
}

int32_t DefaultValue(const ConfigKey& key) { return ParseStrictInt(key.defaultText).value_or(0); }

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

int32_t ReadConfigInt(SettingKey name) {
  const ConfigKey& key = name.Row();
  const int32_t fallback = DefaultValue(key);
  SettingOrigin origin;
  const std::string text = ReadSetting(key.name, key.defaultText, &origin);
  const std::optional<int32_t> parsed = ParseStrictInt(text);
  if (!parsed) {
    if (ReportSettingOnce(key.name, text))
      CurrentHost().ShowWarning("The setting " + SettingSource(key.name, text, origin) +
                                " is not a whole number; the default " + std::to_string(fallback) + " is used.");
    return fallback;
  }
  if (IsSwitch(key.kind) || key.kind == KeyKind::Text || (*parsed >= key.min && *parsed <= key.max)) return *parsed;
  const int32_t used = key.outOfRange == OutOfRange::UseDefault ? fallback : std::clamp(*parsed, key.min, key.max);
  if (ReportSettingOnce(key.name, text)) {
    std::string message = "The setting " + SettingSource(key.name, text, origin);
    if (&key == FindConfigKey("EmulatedModel"))
      message = "The setting EmulatedModel is " + text + ", which names no model (" +
                SettingSource(key.name, text, origin) + "); the " + ModelName(used) + " is used.";
    else
      message += " is outside " + std::to_string(key.min) + " to " + std::to_string(key.max) + "; " +
                 std::to_string(used) + " is used.";
    CurrentHost().ShowWarning(message);
  }
  return used;
}

bool ReadConfigSwitch(SettingKey name) {
  const ConfigKey& key = name.Row();
  if (key.kind == KeyKind::TextOne) {
    SettingOrigin origin;
    const std::string text = ReadSetting(key.name, key.defaultText, &origin);
    if (text != "0" && text != "1" && ReportSettingOnce(key.name, text))
      CurrentHost().ShowWarning("The setting " + SettingSource(key.name, text, origin) +
                                " is not 0 or 1; it is read as off.");
    return text == "1";
  }
  const int32_t value = ReadConfigInt(name);
  bool on = false;
  switch (key.kind) {
    case KeyKind::ExactlyOne: on = value == 1; break;
    case KeyKind::AboveZero: on = value > 0; break;
    default: on = value != 0; break;
  }
  if (value != 0 && value != 1) {
    SettingOrigin origin;
    const std::string text = ReadSetting(key.name, key.defaultText, &origin);
    if (ReportSettingOnce(key.name, text))
      CurrentHost().ShowWarning("The setting " + SettingSource(key.name, text, origin) + " is not 0 or 1; it is read as " +
                                (on ? "on." : "off."));
  }
  return on;
}

}  // namespace zelvo
