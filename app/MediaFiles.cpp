#include "app/MediaFiles.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/TapeAutoLoad.h"
#include "app/TapeDeck.h"
#include "machine/ConfigKeys.h"
#include "machine/MemoryMap.h"
#include "machine/Models.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "media/Betadisk.h"
#include "media/FileOutput.h"
#include "media/RomImage.h"
#include "media/Snapshots.h"
#include "media/Tape.h"
#include "platform/Host.h"
#include "processor/Z80.h"

namespace zelvo {

namespace {

std::string Extension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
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
  std::vector<uint8_t> bytes;
  try {
    bytes = ReadWholeFile(file);
  } catch (const IoError&) {
    CurrentHost().ShowError("Cannot open \"" + file.string() + "\": the file cannot be read.");
    return false;
  }
  std::string reason;
  if (!CheckDiskFile(DiskFileKindOf(file), bytes, reason)) {
    CurrentHost().ShowError("Cannot open \"" + file.string() + "\": " + reason + ".");
    return false;
  }
  if (!Betadisk || drive < 0 || drive > 3) return false;
  // Without TR-DOS a disk opened to be used would sit in a drive nothing reads.
  if (drive == 0 && !FrameLoop.TrdosPresent && CurrentHost().AskYesNo(NoDiskInterfaceQuestion)) {
    if (const std::string missing = MissingModelRomsText(CurrentModel, true); !missing.empty()) {
      CurrentHost().ShowError(missing);
      return false;
    }
    BetadiskEnabled = true;
    WriteSetting("Betadisk", "1");
    ResetMachine();  // the model comes back with the interface's ROM
  }
  if (!Betadisk->Drives[drive].InsertImage(file.string())) return false;
  if (drive == 0 && FrameLoop.TrdosPresent && ReadConfigSwitch("DiskAutoBoot")) {
    RestartSound();
    BootDiskInDriveA();
  }
  return true;
}

void BootDiskInDriveA() {
  ResetMachine();
  if (!FrameLoop.TrdosPresent || !Betadisk) return;
  // A disk without a boot program gets the disk menu, in memory only: the disk counts as unchanged.
  TDiskIO& disk = Betadisk->Drives[0];
  if (!disk.HasBootProgram()) disk.AddBootFile();
  // TR-DOS works over 48K BASIC; its cold start at 0x0000 sets BASIC up and runs "boot".
  ApplyPaging7FFD(0x10);
  SetSlot0Overlay(Slot0Overlay::Trdos);
  Z80.PC = 0;
}

bool OpenMediaFile(const std::filesystem::path& file) {
  const std::string ext = Extension(file);
  if (ext == ".tap" || ext == ".tzx") {
    if (!OpenTapeFile(file)) return false;
    if (TapeAutoLoadEnabled()) StartTapeAutoLoad();
    return true;
  }
  if (IsDiskFile(ext, file)) return OpenDiskFile(file, 0);
  if (ext == ".z80") return LoadZ80(file);
  if (ext == ".rom") {
    // The user's ROM replaces the configured 48K ROM, tape-trap bytes included. A file the loader
    // would refuse is refused before the reset, so the running machine stays as it was.
    if (!CheckROM(file)) return false;
    ResetMachine();
    SetModel(Model48K);
    if (!LoadROM(file, 15)) {
      CurrentHost().RequestTerminate();
      return false;
    }
    RestartSound();
    return true;
  }
  return LoadSNA(file);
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
  if (ext == ".sna") return SaveSNA(file);
  return SaveZ80(file);
}

}  // namespace zelvo
