// How the media code reads a file (whole, in one read) and how the savers put bytes on disk. A whole file (a snapshot) is written beside its target under
// a temporary name, synced and renamed over it, so a failed save leaves the old file and no partial
// one. A tape grows by appending blocks, each synced before the call returns, so a crash loses at
// most the block being written. A failure is shown as "Cannot write FILE: reason" and gives false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace zelvo {

// The file's bytes; a file that cannot be opened or read throws IoError.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& file);

bool WriteWholeFile(const std::filesystem::path& file, const uint8_t* data, size_t size);
// Creates the file when it does not exist; a failed append cuts the file back to its old length.
bool AppendToFile(const std::filesystem::path& file, const uint8_t* data, size_t size);

}  // namespace zelvo
