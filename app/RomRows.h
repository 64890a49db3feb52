// The ROM rows: the file name of each ROM slot as the options dialog stores it in the configuration
// file (under the slot's label). Both programs fill them at start-up (InstallEmulatorSeams), so a model
// switch uses the configured files from the first reset on, in the window and in a headless run alike;
// a slot without a stored name uses its default.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/Models.h"

namespace zelvo {

struct RomRowsModule {
  std::array<std::optional<std::string>, RomSlotCount> rows{};
};

// Reads every slot's key from the configuration file.
void FillRomRowsFromSettings();
// What RomFileForSlot asks: the stored name, or none.
std::optional<std::string> RomRowName(int32_t slot);

// A ROM the user opened (File > Open, a drop, the command line) runs as the 48K's ROM across resets,
// tape auto-loads and 48K snapshots, until a model is chosen or another ROM is opened. Its bytes are
// kept as they first ran, so a file changed or removed since then does not change the machine.
struct OpenedRomState {
  std::vector<uint8_t> image;  // empty: none is in force
  std::string name;            // the file's name, for the status bar
};
// The 48K's ROM page as it stands now becomes the opened ROM of the file.
void KeepOpenedRom(const std::filesystem::path& file);
void ForgetOpenedRom();
// On a 48K, the opened ROM back in place and recognised, with the status bar naming it; false (and
// nothing changed) when no ROM is open or the model is another.
bool PutOpenedRomBack();
bool OpenedRomInForce();

}  // namespace zelvo
