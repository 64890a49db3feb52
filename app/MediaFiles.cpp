#include "app/MediaFiles.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/MachineControl.h"
#include "app/ProgramFiles.h"
#include "app/RomRows.h"
#include "app/RzxSession.h"
#include "app/Session.h"
#include "app/TapeAutoLoad.h"
#include "app/TapeDeck.h"
#include "app/Wiring.h"
#include "machine/BasicRom.h"
#include "machine/ConfigKeys.h"
#include "machine/Hardware.h"
#include "machine/MemoryMap.h"
#include "machine/Models.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "media/Betadisk.h"
#include "media/FileOutput.h"
#include "media/MediaState.h"
#include "media/Plus3Drives.h"
#include "machine/RomImage.h"
#include "media/Snapshots.h"
#include "media/Szx.h"
#include "media/Tape.h"
#include "media/TapeSignal.h"
#include "platform/Host.h"
#include "processor/Memory.h"
#include "processor/Z80.h"
#include "sound/WaveOutput.h"

namespace zelvo {

namespace {

std::string Extension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool IsDiskFile(const std::string& ext, const std::filesystem::path& file) {
  return ext == ".trd" || ext == ".scl" || ext == ".dsk" || file.extension().string().find('$') != std::string::npos;
}

void RestartSound() { RestartWaveOut(); }

}  // namespace

// An SCL or Hobeta name is only ever a source to convert, so a missing one is an error.
bool OpensAsNewDisk(const std::filesystem::path& file) {
  const std::string ext = Extension(file);
  return ext == ".dsk" || ext == ".trd";
}

namespace {

bool askBeforeSwitchingToPlus3 = true;
bool toldOfSwitchToPlus3 = false;

// A disk of the +3 needs the +3: the window asks first, the headless runner says so once and switches
// for this run only.
bool SwitchToPlus3For(const std::filesystem::path& file) {
  if (Emulated.Hw->CurrentModel == ModelPlus3) return true;
  if (askBeforeSwitchingToPlus3) {
    if (!CurrentHost().AskYesNo("\"" + file.filename().string() +
                                "\" is a disk of the ZX Spectrum +3. Switch to the +3 to use it?"))
      return false;
    SwitchModel(ModelPlus3);
  } else {
    if (!toldOfSwitchToPlus3)
      CurrentHost().ShowInformation("\"" + file.filename().string() +
                                    "\" is a disk of the ZX Spectrum +3: the run switches to the +3.");
    toldOfSwitchToPlus3 = true;
    ForgetOpenedRom();
    SetSettingOverride("EmulatedModel", std::to_string(ModelPlus3));
    Emulated.Hw->Config.EmulatedModel = ModelPlus3;
    ResetMachine();
  }
  RestartSound();
  return Emulated.Hw->CurrentModel == ModelPlus3;
}

// A snapshot that is opened: a recording goes on from it, a playback stops.
bool SnapshotResetsDiskController() {
  ResetDiskControllerAfterSnapshot();
  RzxMachineReplaced();
  return true;
}

}  // namespace

// A snapshot without the controller's registers: a loaded one finds it idle, its disks in place and the
// motor as the snapshot's 0x1FFD says.
void ResetDiskControllerAfterSnapshot() {
  Emulated.Media->Plus3Fdc.Reset();
  Emulated.Media->Plus3Fdc.SetMotor(Emulated.Hw->CurrentModel == ModelPlus3 && (Emulated.Hw->Paging.Latch1FFD & 0x08));
}

void InsertSzxMedia(const SzxMedia& media) {
  if (media.plus3 && Emulated.Hw->CurrentModel == ModelPlus3) {
    for (int32_t drive = 0; drive < 2; ++drive) {
      const std::string& name = media.disks[drive];
      if (name.empty() || (Emulated.Media->Plus3Fdc.drives[drive].hasDisk && Emulated.Media->Plus3Fdc.drives[drive].file == name)) continue;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(name, ec))
        CurrentHost().ShowWarning("The disk \"" + name + "\" of the snapshot is not inserted: there is no such file.");
      else
        OpenDskInDrive(drive, name);
    }
    Emulated.Media->Plus3Fdc.SetMotor(media.motor);
  }
  if (media.tapeBlock < 0 || media.tapeFile.empty()) return;
  if (Emulated.Media->TapeInfo.TapeFileName != media.tapeFile || !Emulated.Media->TapeInfo.TapeLoaded) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(media.tapeFile, ec)) {
      CurrentHost().ShowWarning("The tape \"" + media.tapeFile + "\" of the snapshot is not inserted: there is no such file.");
      return;
    }
    if (!OpenTapeFile(media.tapeFile)) return;
  }
  PositionTape(static_cast<uint32_t>(media.tapeBlock));
}

void SwitchToPlus3WithoutAsking() { askBeforeSwitchingToPlus3 = false; }

bool OpenDskFile(const std::filesystem::path& file, int32_t drive) {
  if (drive < 0 || drive > 1) {
    CurrentHost().ShowError("Cannot open \"" + file.string() + "\": the +3 has drives A: and B: only.");
    return false;
  }
  // Checked before anything changes; put in (and so read again) only once the machine is a +3.
  std::error_code ec;
  DskImage image;
  std::string reason;
  if (std::filesystem::exists(file, ec) && !ReadDskFile(file, image, reason)) {
    CurrentHost().ShowError("Cannot open \"" + file.string() + "\": " + reason + ".");
    return false;
  }
  if (!OfferToSaveDsk(drive) || !SwitchToPlus3For(file) || !OpenDskInDrive(drive, file)) return false;
  if (drive == 0 && Emulated.Hw->Config.DiskAutoBoot) {
    // The +3 menu's Loader boots a disk in A: before it turns to the tape.
    RestartSound();
    StartTapeAutoLoad();
  }
  return true;
}

bool OpenDiskFile(const std::filesystem::path& file, int32_t drive) {
  if (Extension(file) == ".dsk") return OpenDskFile(file, drive);
  std::error_code ec;
  const bool newDisk = OpensAsNewDisk(file) && !std::filesystem::exists(file, ec) && !ec;
  if (!newDisk) {
    std::vector<uint8_t> bytes;
    try {
      bytes = ReadDiskFile(file);
    } catch (const FileRefused& refused) {
      CurrentHost().ShowError("Cannot open \"" + file.string() + "\": " + refused.Reason() + ".");
      return false;
    } catch (const IoError&) {
      CurrentHost().ShowError("Cannot open \"" + file.string() + "\": the file cannot be read.");
      return false;
    }
    std::string reason;
    if (!CheckDiskFile(DiskFileKindOf(file), bytes, reason)) {
      CurrentHost().ShowError("Cannot open \"" + file.string() + "\": " + reason + ".");
      return false;
    }
  }
  if (!Emulated.Media->Betadisk || drive < 0 || drive > 3) return false;
  // Without TR-DOS a disk opened to be used would sit in a drive nothing reads.
  if (drive == 0 && !Emulated.Hw->FrameLoop.TrdosPresent && CurrentHost().AskYesNo(NoDiskInterfaceQuestion)) {
    if (const std::string missing = MissingModelRomsText(Emulated.Hw->CurrentModel, true); !missing.empty()) {
      CurrentHost().ShowError(missing);
      return false;
    }
    Emulated.Hw->Config.Betadisk = true;
    SaveSetting(Emulated.Hw->Config, "Betadisk");
    ResetMachine();  // the model comes back with the interface's ROM
  }
  if (!Emulated.Media->Betadisk->Drives[drive].InsertImage(file.string())) return false;
  if (newDisk)
    CurrentHost().ShowInformation("\"" + file.string() + "\" does not exist yet: drive " +
                                  static_cast<char>('A' + drive) + " holds a new unformatted disk that is saved there.");
  if (drive == 0 && Emulated.Hw->FrameLoop.TrdosPresent && Emulated.Hw->Config.DiskAutoBoot) {
    RestartSound();
    BootDiskInDriveA();
  }
  return true;
}

bool ReleaseChangedDisks() {
  if (Emulated.Media->Betadisk)
    for (TDiskIO& disk : Emulated.Media->Betadisk->Drives)
      if (disk.Modified && !disk.ReleaseImage()) return false;
  for (int32_t drive = 0; drive < 2; ++drive)
    if (!OfferToSaveDsk(drive)) return false;
  // Answered No: the disk goes without being asked again at the end.
  for (int32_t drive = 0; drive < 2; ++drive) Emulated.Media->Plus3Fdc.drives[drive].modified = false;
  return true;
}

void BootDiskInDriveA() {
  ResetMachine();
  if (!Emulated.Hw->FrameLoop.TrdosPresent || !Emulated.Media->Betadisk) return;
  // A disk without a boot program gets the disk menu, in memory only: the disk counts as unchanged.
  TDiskIO& disk = Emulated.Media->Betadisk->Drives[0];
  if (!disk.HasBootProgram()) disk.AddBootFile();
  // TR-DOS works over 48K BASIC; its cold start at 0x0000 sets BASIC up and runs "boot".
  Emulated.Hw->ApplyPaging7FFD(0x10);
  SetSlot0Overlay(Slot0Overlay::Trdos);
  Emulated.Cpu->Z80.PC = 0;
}

bool LoadSnapshotFile(const std::filesystem::path& file) {
  const std::string ext = Extension(file);
  if (ext == ".szx") {
    SzxMedia media;
    if (!LoadSZX(file, media)) return false;
    // A file with the +3 controller's registers has put them in.
    if (!media.controller) ResetDiskControllerAfterSnapshot();
    RzxMachineReplaced();
    InsertSzxMedia(media);
  } else if (!(ext == ".z80" ? LoadZ80(file) : LoadSNA(file)) || !SnapshotResetsDiskController()) {
    return false;
  }
  // A snapshot holds no ROM: a 48K one runs on the ROM the user opened, as its reset would.
  PutOpenedRomBack();
  return true;
}

namespace {

bool OpenByExtension(const std::filesystem::path& file) {
  const std::string ext = Extension(file);
  if (ext == ".tap" || ext == ".tzx") {
    if (!OpenTapeFile(file)) return false;
    if (TapeAutoLoadEnabled()) StartTapeAutoLoad();
    return true;
  }
  if (IsDiskFile(ext, file)) return OpenDiskFile(file, 0);
  if (ext == ".rzx") return PlayRzxFile(file);
  if (ext == ".rom") {
    // The user's ROM replaces the configured 48K ROM and stays in place
    // over later resets. A file the loader would refuse is refused before the reset, so the running
    // machine stays as it was.
    if (!CheckROM(file)) return false;
    ForgetOpenedRom();
    ResetMachine();
    SetModel(Model48K);
    if (!LoadROM(file, RomPage0)) {
      CurrentHost().RequestTerminate();
      return false;
    }
    TakeBasicRom();
    KeepOpenedRom(file);
    RestartSound();
    return true;
  }
  return LoadSnapshotFile(file);
}

}  // namespace

bool OpenMediaFile(const std::filesystem::path& file) {
  if (!OpenByExtension(file)) return false;
  NoteOpenedFile(file);
  return true;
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
  if (ext == ".szx") return SaveSZX(file);
  return SaveZ80(file);
}

}  // namespace zelvo
