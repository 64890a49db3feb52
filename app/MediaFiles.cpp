#include "app/MediaFiles.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "machine/Models.h"
#include "machine/StartUp.h"
#include "media/RomImage.h"
#include "platform/Host.h"
#include "processor/Z80.h"

namespace zelvo {

namespace {

std::string Extension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Kinds whose loaders and savers are not part of this build yet.
const char* PendingKind(const std::string& ext, const std::filesystem::path& file) {
  if (ext == ".sna") return "SNA snapshots";
  if (ext == ".z80") return "Z80 snapshots";
  if (ext == ".tap") return "TAP tapes";
  if (ext == ".trd") return "TRD disk images";
  if (ext == ".scl") return "SCL disk images";
  if (file.extension().string().find('$') != std::string::npos) return "Hobeta files";
  return nullptr;
}

}  // namespace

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
    if (StartUp.SoundActive()) {
      StartUp.StopWaveOut();
      StartUp.PrefillWaveOut();
    }
    return true;
  }
  if (const char* kind = PendingKind(ext, file)) {
    CurrentHost().ShowError("Cannot open \"" + file.string() + "\": " + kind + " cannot be opened in this version.");
    return false;
  }
  CurrentHost().ShowError("Cannot open \"" + file.string() + "\": the file type is not known.");
  return false;
}

bool SaveMediaFile(const std::filesystem::path& file) {
  const std::string ext = Extension(file);
  if (ext == ".rom") {
    SaveROM(file);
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
