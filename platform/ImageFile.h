// Writing pictures as PNG files (libpng).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zelvo {

// Top-down rows of 8-bit red, green, blue, written whole or not at all (platform/AtomicFile.h). The
// empty text on success, otherwise the message.
std::string WritePng(const std::filesystem::path& file, int width, int height, const std::vector<uint8_t>& rgb);

}  // namespace zelvo
