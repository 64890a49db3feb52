// Opening and saving files by extension, as the Open and Save As commands do.
#pragma once

#include <cstdint>
#include <filesystem>

namespace zelvo {

// Opens the file by its extension; false when it was refused (the reason has been shown) or the
// application was asked to terminate.
bool OpenMediaFile(const std::filesystem::path& file);
// Saves by extension; false when refused (the reason has been shown).
bool SaveMediaFile(const std::filesystem::path& file);

// Inserts a TRD image, SCL archive or Hobeta file into a drive (0 to 3, A to D) after checking it
// whole; false when it was refused (the reason has been shown) or the disk in the drive had to stay.
// Into drive A on a model with TR-DOS, and with DiskAutoBoot on, the machine then boots the disk.
// Into drive A on a model without it, NoDiskInterfaceQuestion is asked first: Yes fits the Beta Disk
// (and stores Betadisk=1) and resets; No inserts the disk only.
bool OpenDiskFile(const std::filesystem::path& file, int32_t drive);
inline constexpr char NoDiskInterfaceQuestion[] = "This model has no disk interface: fit the Beta Disk?";
// Resets the machine into TR-DOS, which runs drive A's "boot" program; a disk without one gets the
// disk menu. Without TR-DOS only the reset happens.
void BootDiskInDriveA();

}  // namespace zelvo
