// Opening and saving files by extension, as the Open and Save As commands do.
#pragma once

#include <filesystem>

namespace zelvo {

// Opens the file by its extension; false when it was refused (the reason has been shown) or the
// application was asked to terminate.
bool OpenMediaFile(const std::filesystem::path& file);
// Saves by extension; false when refused (the reason has been shown).
bool SaveMediaFile(const std::filesystem::path& file);

}  // namespace zelvo
