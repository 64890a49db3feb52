#include "app/MediaFiles.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/ConfigKeys.h"
#include "machine/Models.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "media/Betadisk.h"
#include "media/RomImage.h"
#include "platform/Host.h"
#include "processor/modZ80.h"

namespace zelvo {

namespace {

std::string Extension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Kinds whose loaders and savers are not part of this build yet.
const char* PendingKind(const std::string& ext) {
  if (ext == ".sna") return "SNA snapshots";
  if (ext == ".z80") return "Z80 snapshots";
  if (ext == ".tap") return "TAP tapes";
  return nullptr;
}

bool IsDiskFile(const std::string& ext, const std::filesystem::path& file) {
  return ext == ".trd" || ext == ".scl" || file.extension().string().find('$') != std::string::npos;
}

void RestartSound() {
  if (StartUp.SoundActive()) {
    StartUp.StopWaveOut();
    StartUp.PrefillWaveOut();
  }
}

}  // namespace

bool OpenDiskFile(const std::filesystem::path& file, int32_t drive) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (!in.is_open() || in.bad()) {
    CurrentHost().ShowError("Cannot open \"" + file.string() + "\": the file cannot be read.");
    return false;
  }
  std::string reason;
  if (!CheckDiskFile(DiskFileKindOf(file), bytes, reason)) {
    CurrentHost().ShowError("Cannot open \"" + file.string() + "\": " + reason + ".");
    return false;
  }
  if (!Betadisk || drive < 0 || drive > 3) return false;
  if (!Betadisk->Drives[drive].InsertImage(file.string())) return false;
  if (drive == 0 && TrdosPresent && ReadConfigSwitch("DiskAutoBoot")) {
    RestartSound();
    BootDiskInDriveA();
  }
  return true;
}

void BootDiskInDriveA() {
  ResetMachine();
  if (!TrdosPresent || !Betadisk) return;
  // A disk without a boot program gets the disk menu, in memory only: the disk counts as unchanged.
  TDiskIO& disk = Betadisk->Drives[0];
  if (!disk.HasBootProgram()) disk.AddBootFile();
  // TR-DOS works over 48K BASIC; its cold start at 0x0000 sets BASIC up and runs "boot".
  ApplyPaging7FFD(0x10);
  PageTable[0] = TrdosPage;
  Z80.PC = 0;
}

bool OpenMediaFile(const std::filesystem::path& file) {
  const std::string ext = Extension(file);
  if (ext == ".rom") {
    // The user's ROM replaces the configured 48K ROM, tape-trap bytes included.
    ResetMachine();
    SetModel(Model48K);
    if (!LoadROM(file, 15)) {
      CurrentHost().RequestTerminate();
      return false;
    }
    RestartSound();
    return true;
  }
  if (IsDiskFile(ext, file)) return OpenDiskFile(file, 0);
  if (const char* kind = PendingKind(ext)) {
    CurrentHost().ShowError("Cannot open \"" + file.string() + "\": " + kind + " cannot be opened in this version.");
    return false;
  }
  CurrentHost().ShowError("Cannot open \"" + file.string() + "\": the file type is not known.");
  return false;
}

bool SaveMediaFile(const std::filesystem::path& file) {
  const std::string ext = Extension(file);
  if (ext == ".rom") {
    if (std::string error = SaveROM(file); !error.empty()) {
      CurrentHost().ShowError(error);
      return false;
    }
    return true;
  }
  if (ext == ".sna" || ext == ".z80") {
    CurrentHost().ShowError("Cannot save \"" + file.string() + "\": snapshots cannot be saved in this version.");
    return false;
  }
  CurrentHost().ShowError("Cannot save \"" + file.string() + "\": the file type is not known.");
  return false;
}

}  // namespace zelvo
