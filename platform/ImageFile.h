// Writing pictures as PNG files (libpng).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zelvo {

// Top-down rows of 8-bit red, green, blue. Throws IoError when the file cannot be written.
void WritePng(const std::filesystem::path& file, int width, int height, const std::vector<uint8_t>& rgb);

}  // namespace zelvo
