// Profile strings: one key of one section of an initialisation file, read or written with the file
// opened and closed on every call, section and key names compared without regard to case. The file
// keeps the Windows layout, so a file copied from a Windows install reads the same.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zelvo {

// The key's value, or the default when the file, the section or the key is missing.
std::string GetProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                             std::string_view defaultText);
// Writes the key, creating the file (and its folder) when needed. Throws IoError when the file cannot
// be written.
void WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view text);

}  // namespace zelvo
