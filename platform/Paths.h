// Folders the program finds its files in.
#pragma once

#include <filesystem>

namespace zelvo {

// The folder of the running program.
std::filesystem::path ProgramFolder();
// $XDG_CONFIG_HOME/zelvo (default ~/.config/zelvo).
std::filesystem::path UserConfigFolder();
// $XDG_DATA_HOME/zelvo (default ~/.local/share/zelvo).
std::filesystem::path UserDataFolder();
// Backslashes in a stored name are folder separators.
std::filesystem::path FromStoredName(const std::string& name);

}  // namespace zelvo
