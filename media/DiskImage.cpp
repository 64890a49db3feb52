#include "media/DiskImage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <system_error>
#include <unistd.h>

#include "media/BootFileImage.h"
#include "media/FileOutput.h"
#include "platform/AtomicFile.h"
#include "platform/Host.h"

namespace zelvo {

const uint8_t* const BootFile = BootFileImage;
const size_t BootFileSize = sizeof BootFileImage;

namespace {

constexpr size_t SclHeaderSize = 9;
constexpr size_t SclEntrySize = 14;
constexpr size_t HobetaHeaderSize = 17;

constexpr size_t HobetaMaxSize = HobetaHeaderSize + 255 * DiskSectorSize;
constexpr size_t SclMaxSize = SclHeaderSize + 255 * (SclEntrySize + 255 * DiskSectorSize) + 4;

// A file that cannot be read gives no bytes: the drive then gets a blank disk under its name.
std::optional<std::vector<uint8_t>> ReadImageFile(const std::filesystem::path& file) {
  try {
    return ReadDiskFile(file);
  } catch (const IoError&) {
    return std::nullopt;
  }
}

// The name and type of a catalogue entry as text, for messages.
std::string EntryName(const uint8_t* entry) {
  std::string name(reinterpret_cast<const char*>(entry), 8);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  const char type = static_cast<char>(entry[8]);
  return name + "." + (type >= 0x20 && type <= 0x7E ? std::string(1, type) : "?");
}

bool IsBootEntry(const uint8_t* entry) { return std::memcmp(entry, "boot    B", 9) == 0; }

}  // namespace

DiskFileKind DiskFileKindOf(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".scl") return DiskFileKind::Scl;
  if (ext.find('$') != std::string::npos) return DiskFileKind::Hobeta;
  return DiskFileKind::Trd;
}

bool CheckDiskFile(DiskFileKind kind, const std::vector<uint8_t>& bytes, std::string& reason) {
  switch (kind) {
    case DiskFileKind::Scl:
      if (bytes.size() < SclHeaderSize || std::memcmp(bytes.data(), "SINCLAIR", 8) != 0) {
        reason = "it is not an SCL archive (no \"SINCLAIR\" signature)";
        return false;
      }
      if (bytes.size() < SclHeaderSize + SclEntrySize * bytes[8]) {
        reason = "the SCL archive ends inside its list of files";
        return false;
      }
      return true;
    case DiskFileKind::Hobeta:
      if (bytes.size() < HobetaHeaderSize) {
        reason = "it is too short for a Hobeta file (17-byte header)";
        return false;
      }
      return true;
    case DiskFileKind::Trd:
      return true;
  }
  return true;
}

std::vector<uint8_t> ReadDiskFile(const std::filesystem::path& file) {
  switch (DiskFileKindOf(file)) {
    case DiskFileKind::Scl: return ReadWholeFile(file, SclMaxSize, "an SCL archive");
    case DiskFileKind::Hobeta: return ReadWholeFile(file, HobetaMaxSize, "a Hobeta file");
    case DiskFileKind::Trd: break;
  }
  return ReadWholeFile(file, TrdImageSize, "a TRD disk image");
}

bool TDiskIO::InsertImage(const std::string& name) {
  if (name == FileName) return true;
  // The file is read before the old disk goes, so that a disk that has to stay leaves nothing changed.
  std::optional<std::vector<uint8_t>> bytes;
  if (!name.empty()) {
    std::error_code ec;
    if (std::filesystem::exists(name, ec)) bytes = ReadImageFile(name);
  }
  if (!ReleaseImage()) return false;
  FileName = name;
  Modified = false;
  Position = 0;
  Converted = false;
  if (!bytes) {
    CreateBlankImage();
    return true;
  }
  switch (DiskFileKindOf(name)) {
    case DiskFileKind::Scl:
      ImportScl(*bytes);
      Converted = true;
      break;
    case DiskFileKind::Hobeta:
      CreateBlankImage();
      ImportHobeta(*bytes);
      Converted = true;
      break;
    case DiskFileKind::Trd:
      Image = std::move(*bytes);
      ImageSize = static_cast<uint32_t>(Image.size());
      break;
  }
  return true;
}

bool TDiskIO::ReleaseImage() {
  if (Modified) {
    Host& host = CurrentHost();
    const Host::Answer answer = host.AskYesNoCancel(SaveQuestion());
    if (answer == Host::Answer::Cancel) return false;
    if (answer == Host::Answer::Yes) {
      const std::optional<std::string> picked = host.ChooseFile("TRD files (*.trd)|*.trd");
      // A converted image is never written over its SCL or Hobeta source.
      std::string target = picked ? *picked : (Converted ? std::string() : FileName);
      if (target.empty()) {
        if (!host.AskYesNo("The disk has not been saved. Do you want to discard the changes?")) return false;
      } else {
        std::string reason;
        if (!WriteImage(target, reason)) {
          host.ShowError("The disk could not be saved to \"" + target + "\": " + reason +
                         ". It stays in the drive with its changes.");
          return false;
        }
        if (picked) {
          FileName = *picked;
          Converted = false;
        }
      }
    }
  }
  Image.clear();
  Image.shrink_to_fit();
  ImageSize = 0;
  Position = 0;
  Modified = false;
  bootEntry_ = -1;
  return true;
}

std::string TDiskIO::SaveQuestion() const {
  const std::string drive = std::string("drive ") + Letter;
  const std::string disk = FileName.empty() ? "The new disk in " + drive
                                            : "The disk in " + drive + " (\"" +
                                                  std::filesystem::path(FileName).filename().string() + "\")";
  return disk + " has changed. Do you want to save it?";
}

void TDiskIO::SeekImage(uint32_t position) { Position = std::min(position, ImageSize); }

uint32_t TDiskIO::ReadBytes(uint8_t* destination, uint32_t count) {
  const uint32_t n = std::min(count, ImageSize - Position);
  if (n) std::memcpy(destination, Image.data() + Position, n);
  return n;
}

uint32_t TDiskIO::WriteBytes(const uint8_t* source, uint32_t count) {
  const uint32_t n = std::min(count, ImageSize - Position);
  if (n) std::memcpy(Image.data() + Position, source, n);
  Modified = true;
  return n;
}

void TDiskIO::CreateBlankImage() {
  Modified = false;
  bootEntry_ = -1;
  Image.assign(TrdImageSize, 0);
  ImageSize = TrdImageSize;
  Position = std::min(Position, ImageSize);
  uint8_t* sys = SystemSector();
  sys[SysFirstFreeTrack] = 1;
  sys[SysDiskType] = 0x16;
  sys[SysFreeSectors] = 2544 & 0xFF;
  sys[SysFreeSectors + 1] = 2544 >> 8;
  sys[SysTrdosId] = 0x10;
}

bool TDiskIO::AddFile(const uint8_t* entry, const uint8_t* data, size_t dataSize) {
  if (ImageSize < SystemSectorOffset + DiskSectorSize) return false;
  uint8_t* sys = SystemSector();
  const uint32_t n = entry[13];
  const uint32_t files = sys[SysFileCount];
  uint32_t freeSectors = sys[SysFreeSectors] | (sys[SysFreeSectors + 1] << 8);
  uint32_t s = sys[SysFirstFreeSector] + 16u * sys[SysFirstFreeTrack];
  // Entry 128 would lie on the system sector; sectors past the image's end do not exist.
  if (n > freeSectors || files >= CatalogueEntries || (s + n) * DiskSectorSize > ImageSize) return false;
  freeSectors -= n;
  sys[SysFreeSectors] = static_cast<uint8_t>(freeSectors);
  sys[SysFreeSectors + 1] = static_cast<uint8_t>(freeSectors >> 8);
  const size_t copied = std::min<size_t>(dataSize, n * DiskSectorSize);
  if (copied) std::memcpy(Image.data() + s * DiskSectorSize, data, copied);
  uint8_t* slot = Image.data() + 16 * files;
  std::memcpy(slot, entry, 14);
  slot[14] = sys[SysFirstFreeSector];
  slot[15] = sys[SysFirstFreeTrack];
  s += n;
  sys[SysFirstFreeSector] = static_cast<uint8_t>(s & 15);
  sys[SysFirstFreeTrack] = static_cast<uint8_t>(s >> 4);
  sys[SysFileCount] = static_cast<uint8_t>(files + 1);
  return true;
}

void TDiskIO::AddImported(const uint8_t* entry, const uint8_t* data, size_t dataSize,
                          std::vector<std::string>& leftOut, std::vector<std::string>& shortened) {
  uint8_t copy[14];
  std::memcpy(copy, entry, 14);
  // A file whose data end early keeps the whole sectors that are there.
  const size_t whole = dataSize / DiskSectorSize;
  if (whole < copy[13]) {
    if (whole == 0) {
      leftOut.push_back(EntryName(copy));
      return;
    }
    shortened.push_back(EntryName(copy) + " (" + std::to_string(whole) + " of " + std::to_string(copy[13]) +
                        " sectors)");
    copy[13] = static_cast<uint8_t>(whole);
  }
  if (!AddFile(copy, data, dataSize)) leftOut.push_back(EntryName(copy));
}

namespace {

void ReportImport(const std::string& file, const std::vector<std::string>& leftOut,
                  const std::vector<std::string>& shortened) {
  auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
  };
  std::string text;
  if (!leftOut.empty())
    text = std::to_string(leftOut.size()) + " file(s) of \"" + file + "\" did not fit on the disk and were left out: " +
           list(leftOut) + ".";
  if (!shortened.empty())
    text += (text.empty() ? "" : "\n") + std::string("\"") + file + "\" ends early; kept only the whole sectors of " +
            list(shortened) + ".";
  if (!text.empty()) CurrentHost().ShowWarning(text);
}

}  // namespace

void TDiskIO::ImportScl(const std::vector<uint8_t>& file) {
  CreateBlankImage();
  if (file.size() < SclHeaderSize || std::memcmp(file.data(), "SINCLAIR", 8) != 0) return;
  const size_t n = file[8];
  size_t d = SclHeaderSize + SclEntrySize * n;
  bool hasBoot = false;
  std::vector<std::string> leftOut, shortened;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = SclHeaderSize + SclEntrySize * i;
    if (at + SclEntrySize > file.size()) {
      leftOut.push_back("entry " + std::to_string(i + 1));
      continue;
    }
    const uint8_t* entry = file.data() + at;
    hasBoot = hasBoot || IsBootEntry(entry);
    const size_t available = d < file.size() ? file.size() - d : 0;
    AddImported(entry, available ? file.data() + d : nullptr, available, leftOut, shortened);
    d += DiskSectorSize * entry[13];
  }
  if (!hasBoot) AddBootFile();
  ReportImport(FileName, leftOut, shortened);
}

void TDiskIO::ImportHobeta(const std::vector<uint8_t>& file) {
  if (file.size() < HobetaHeaderSize) return;
  uint8_t entry[14];
  std::memcpy(entry, file.data(), 14);
  entry[13] = file[14];
  std::vector<std::string> leftOut, shortened;
  AddImported(entry, file.data() + HobetaHeaderSize, file.size() - HobetaHeaderSize, leftOut, shortened);
  ReportImport(FileName, leftOut, shortened);
}

bool TDiskIO::AddBootFile() {
  uint8_t entry[14];
  std::memcpy(entry, BootFile, 14);
  entry[13] = BootFile[14];
  const int32_t slot = ImageSize >= SystemSectorOffset + DiskSectorSize ? SystemSector()[SysFileCount] : -1;
  if (!AddFile(entry, BootFile + HobetaHeaderSize, BootFileSize - HobetaHeaderSize)) return false;
  bootEntry_ = slot;
  return true;
}

std::vector<uint8_t> TDiskIO::SavedImage() const {
  std::vector<uint8_t> image(Image.begin(), Image.begin() + ImageSize);
  if (bootEntry_ < 0 || ImageSize < SystemSectorOffset + DiskSectorSize) return image;
  uint8_t* entry = image.data() + 16 * bootEntry_;
  uint8_t* sys = image.data() + SystemSectorOffset;
  const uint32_t first = entry[14] + 16u * entry[15];
  const uint32_t sectors = entry[13];
  const size_t dataSize = BootFileSize - HobetaHeaderSize;
  // The menu is left in only when it is no longer ours: renamed, moved or written over by the machine.
  if (!IsBootEntry(entry) || sectors != BootFile[14] || (first + sectors) * DiskSectorSize > ImageSize ||
      std::memcmp(image.data() + first * DiskSectorSize, BootFile + HobetaHeaderSize, dataSize) != 0)
    return image;
  std::memset(image.data() + first * DiskSectorSize, 0, sectors * DiskSectorSize);
  const uint32_t files = sys[SysFileCount];
  const uint32_t nextFree = sys[SysFirstFreeSector] + 16u * sys[SysFirstFreeTrack];
  if (static_cast<uint32_t>(bootEntry_) + 1 == files && nextFree == first + sectors) {
    // Still the last file: the disk goes back to what it was before the menu was added.
    std::memset(entry, 0, 16);
    const uint32_t freeSectors = (sys[SysFreeSectors] | (sys[SysFreeSectors + 1] << 8)) + sectors;
    sys[SysFreeSectors] = static_cast<uint8_t>(freeSectors);
    sys[SysFreeSectors + 1] = static_cast<uint8_t>(freeSectors >> 8);
    sys[SysFirstFreeSector] = static_cast<uint8_t>(first & 15);
    sys[SysFirstFreeTrack] = static_cast<uint8_t>(first >> 4);
    sys[SysFileCount] = static_cast<uint8_t>(files - 1);
  } else {
    // Files saved after it keep their places: the menu becomes a deleted file, as TR-DOS's ERASE leaves one.
    entry[0] = 0x01;
    ++sys[SysDeletedFiles];
  }
  return image;
}

bool TDiskIO::HasBootProgram() const {
  if (ImageSize < SystemSectorOffset) return false;
  for (int32_t k = 0; k < CatalogueEntries; ++k) {
    const uint8_t* entry = Image.data() + 16 * k;
    if (entry[0] == 0) break;  // the end of the catalogue
    if (IsBootEntry(entry)) return true;
  }
  return false;
}

bool TDiskIO::WriteImage(const std::filesystem::path& file, std::string& reason) const {
  const std::vector<uint8_t> image = SavedImage();
  const std::string error =
      WriteFileAtomically(file, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
  if (error.empty()) return true;
  // The caller names the file itself; keep only why it failed.
  const std::string prefix = "Cannot write " + file.string() + ": ";
  reason = error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
  return false;
}

std::filesystem::path TDiskIO::SaveTarget() const {
  if (FileName.empty()) return {};
  std::filesystem::path target = FileName;
  if (Converted) target.replace_extension(".trd");
  return target;
}

}  // namespace zelvo
