// Opening and saving files by extension, as the Open and Save As commands do.
#pragma once

#include <cstdint>
#include <filesystem>

#include "media/Szx.h"

namespace zelvo {

// Opens the file by its extension; false when it was refused (the reason has been shown) or the
// application was asked to terminate.
bool OpenMediaFile(const std::filesystem::path& file);
// Loads a Z80, SZX or (any other name) SNA snapshot, the disk controller found idle; false when refused
// (the reason has been shown). The file does not become the program (ProgramFiles.h).
bool LoadSnapshotFile(const std::filesystem::path& file);
// Saves by extension; false when refused (the reason has been shown).
bool SaveMediaFile(const std::filesystem::path& file);

// Inserts a TRD image, SCL archive or Hobeta file (or a DSK image, as OpenDskFile) into a drive (0 to 3, A to D) after checking it
// whole; false when it was refused (the reason has been shown) or the disk in the drive had to stay.
// Into drive A on a model with TR-DOS, and with DiskAutoBoot on, the machine then boots the disk.
// Into drive A on a model without it, NoDiskInterfaceQuestion is asked first: Yes fits the Beta Disk
// (and stores Betadisk=1) and resets; No inserts the disk only.
bool OpenDiskFile(const std::filesystem::path& file, int32_t drive);
// Whether a name that does not exist yet opens as a new disk, to be formatted and saved there: a DSK
// or TRD name.
bool OpensAsNewDisk(const std::filesystem::path& file);
inline constexpr char NoDiskInterfaceQuestion[] = "This model has no disk interface: fit the Beta Disk?";
// Inserts a DSK image into the +3's drive 0 or 1 (A: or B:) after checking it whole; a file that does
// not exist yet gives a new unformatted disk to be saved there. On another model the machine first
// switches to the +3 (after asking, unless SwitchToPlus3WithoutAsking). Into A: with DiskAutoBoot on,
// the machine resets and the menu's Loader boots the disk. False when refused (the reason has been
// shown), when the switch was declined or a changed disk in the drive had to stay.
bool OpenDskFile(const std::filesystem::path& file, int32_t drive);
// After a snapshot without the controller's registers (SNA, Z80, an SZX file not made by Zelvo on the
// +3): the +3's controller is idle, its disks in place, the motor as the snapshot's 0x1FFD says.
void ResetDiskControllerAfterSnapshot();
// After an SZX snapshot: the tape it names, at its block, and on the +3 its disks and the motor; a
// file that is missing or refused is said and left out, the snapshot stays loaded.
void InsertSzxMedia(const SzxMedia& media);
// The headless runner switches to the +3 for a DSK and says so once instead of asking.
void SwitchToPlus3WithoutAsking();
// Before the program ends: each changed disk, TR-DOS's and the +3's, is offered for saving and taken
// out. False when the user cancelled a question or a save failed: the program goes on, the disks
// not yet asked about stay in their drives.
bool ReleaseChangedDisks();
// Resets the machine into TR-DOS, which runs drive A's "boot" program; a disk without one gets the
// disk menu. Without TR-DOS only the reset happens.
void BootDiskInDriveA();

}  // namespace zelvo
