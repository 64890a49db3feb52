// ROM image files: plain Spectrum ROM bytes with no header, 16 KB (larger files give their first 16 KB)
// or 8 KB (a Multiface ROM). A load fills one page of the page store; a save writes whatever page is
// mapped at 0x0000 as it stands (the tape traps watch fetches and patch nothing). A missing file is an
// information box; a file that is there but cannot be used (a folder, too short, unreadable) is one
// error box saying why.
#pragma once

#include <cstdint>
#include <filesystem>

namespace zelvo {

// The bytes a load takes from a file, and the one smaller size accepted.
constexpr int32_t RomImageSize = 16384;
constexpr int32_t HalfRomImageSize = 8192;

// True for a file a ROM can be loaded from: a regular file (or a link to one), hidden or not.
// Folders, devices and pipes do not count.
bool RomFileExists(const std::filesystem::path& file);

// Fills the page from the file; false after the "could not be found" or the read-error message, with
// the page unchanged. An 8 KB image leaves the upper half of the page as it was.
bool LoadROM(const std::filesystem::path& file, int32_t page);

// Reads and checks the file as LoadROM would, showing the same message when it would refuse it, and
// changes nothing.
bool CheckROM(const std::filesystem::path& file);

// Creates or replaces the file with the 16 KB page mapped at 0x0000, the tape trap's bytes put back to
// the image's own. The empty text on success, otherwise "Cannot write FILE: reason" (an existing file
// is then left as it was).
std::string SaveROM(const std::filesystem::path& file);

}  // namespace zelvo
