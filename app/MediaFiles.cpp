#include "app/MediaFiles.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "machine/Models.h"
#include "machine/StartUp.h"
#include "app/TapeAutoLoad.h"
#include "media/RomImage.h"
#include "media/Snapshots.h"
#include "media/Tape.h"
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
const char* PendingKind(const std::string& ext, const std::filesystem::path& file) {
  if (ext == ".trd") return "TRD disk images";
  if (ext == ".scl") return "SCL disk images";
  if (file.extension().string().find('$') != std::string::npos) return "Hobeta files";
  return nullptr;
}

}  // namespace

bool OpenMediaFile(const std::filesystem::path& file) {
  const std::string ext = Extension(file);
  if (ext == ".tap") {
    if (!TapeInfo.OpenTape(file)) {
      CurrentHost().ShowError("Cannot open \"" + file.string() + "\": there is no such file.");
      return false;
    }
    if (TapeAutoLoadEnabled()) StartTapeAutoLoad();
    return true;
  }
  if (const char* kind = PendingKind(ext, file)) {
    CurrentHost().ShowError("Cannot open \"" + file.string() + "\": " + kind + " cannot be opened in this version.");
    return false;
  }
  if (ext == ".z80") return LoadZ80(file);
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
  return LoadSNA(file);
}

bool SaveMediaFile(const std::filesystem::path& file) {
  const std::string ext = Extension(file);
  if (ext == ".rom") {
    SaveROM(file);
    return true;
  }
  if (ext == ".sna") return SaveSNA(file);
  return SaveZ80(file);
}

}  // namespace zelvo
