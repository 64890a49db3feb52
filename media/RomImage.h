// ROM image files: plain Spectrum ROM bytes with no header, 16 KB (larger files give their first 16 KB)
// or 8 KB (a Multiface ROM). A load fills one page of the page store; a save writes whatever page is
// mapped at 0x0000. Expected problems (missing file, wrong size) are message boxes; an existing file
// that cannot be opened, read or written throws IoError.
#pragma once

#include <cstdint>
#include <filesystem>

namespace zelvo {

// The bytes a load takes from a file, and the one smaller size accepted.
constexpr int32_t RomImageSize = 16384;
constexpr int32_t HalfRomImageSize = 8192;

// True for a file a ROM can be loaded from: a regular file (or a link to one) whose name does not
// begin with '.'. Folders, devices, pipes and hidden files do not count.
bool RomFileExists(const std::filesystem::path& file);

// Fills the page from the file; false after the "could not be found" or the read-error message, with
// the page unchanged. An 8 KB image leaves the upper half of the page as it was.
bool LoadROM(const std::filesystem::path& file, int32_t page);

// Reads and checks the file as LoadROM would, showing the same message when it would refuse it, and
// changes nothing.
bool CheckROM(const std::filesystem::path& file);

// Creates or overwrites the file with the 16 KB page mapped at 0x0000.
void SaveROM(const std::filesystem::path& file);

}  // namespace zelvo
