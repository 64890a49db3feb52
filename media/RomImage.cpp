#include "media/RomImage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Host.h"
#include "processor/Z80.h"

namespace zelvo {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Quoted(const std::filesystem::path& file) { return "\"" + file.string() + "\""; }

// What the image itself holds under a page's traps, so that a save gives back the image.
struct RomPatch {
  uint16_t offset = 0;
  uint8_t original[2] = {};
  uint8_t code[2] = {};
};
constexpr int MaxPatchesPerPage = 4;
struct TrapNote {
  int count = 0;
  RomPatch patches[MaxPatchesPerPage];
};
TrapNote trapNotes[PageCount];

bool ReadError(const std::filesystem::path& file, const std::string& why) {
  CurrentHost().ShowError("An error occurred whilst reading the ROM image file: " + Quoted(file) + ": " + why + ".");
  return false;
}

void LogPage(const char* text, int32_t page) {
  char line[48];
  std::snprintf(line, sizeof line, "%s%d", text, page);
  ConsoleLog(LogInfo, line, 0, true);
}

}  // namespace

bool RomFileExists(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

void NoteRomPatch(int32_t page, uint16_t offset, const uint8_t original[2], const uint8_t code[2]) {
  if (page < 0 || page >= PageCount || offset >= RomImageSize - 1) return;
  TrapNote& note = trapNotes[page];
  RomPatch* slot = nullptr;
  for (int i = 0; i < note.count; ++i)
    if (note.patches[i].offset == offset) slot = &note.patches[i];
  if (slot) {
    // Patched again: the image's bytes are the ones noted the first time.
    slot->code[0] = code[0];
    slot->code[1] = code[1];
    return;
  }
  if (note.count == MaxPatchesPerPage) return;
  note.patches[note.count++] = {offset, {original[0], original[1]}, {code[0], code[1]}};
}

void ResetRomImageModule() {
  for (auto& note : trapNotes) note = TrapNote{};
}

namespace {

// Reads and checks the image; false after the message LoadROM shows for it.
bool ReadRomImage(const std::filesystem::path& file, uint8_t (&buffer)[RomImageSize], size_t& count) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return ReadError(file, "it is a folder");
  if (!RomFileExists(file)) {
    if (std::filesystem::exists(file, ec)) return ReadError(file, "it is not a regular file");
    CurrentHost().ShowInformation("The ROM image file " + Quoted(file) + " could not be found.");
    return false;
  }
  File in(std::fopen(file.c_str(), "rb"));
  if (!in) return ReadError(file, std::string("it cannot be opened (") + std::strerror(errno) + ")");

  // Only the first 16 KB is ever used, so no more is read whatever the file's size.
  count = std::fread(buffer, 1, RomImageSize, in.get());
  if (std::ferror(in.get())) return ReadError(file, std::string("it cannot be read (") + std::strerror(errno) + ")");

  if (count != static_cast<size_t>(RomImageSize) && count != static_cast<size_t>(HalfRomImageSize)) {
    return ReadError(file, "it is too short (" + std::to_string(count) + " bytes; a ROM image has 8192, or 16384 and more)");
  }
  return true;
}

}  // namespace

bool CheckROM(const std::filesystem::path& file) {
  uint8_t buffer[RomImageSize];
  size_t count = 0;
  return ReadRomImage(file, buffer, count);
}

bool LoadROM(const std::filesystem::path& file, int32_t page) {
  if (page < 0 || page >= PageCount) throw std::out_of_range("LoadROM: no page " + std::to_string(page));
  uint8_t buffer[RomImageSize];
  size_t count = 0;
  if (!ReadRomImage(file, buffer, count)) return false;
  LogPage("LoadROM Start, Page ", page);
  // An 8 KB image leaves the upper half as it was: in the Multiface page that half is the interface's
  // own RAM, which a model switch should not wipe.
  std::memcpy(PageStore[page], buffer, count);
  trapNotes[page] = TrapNote{};
  LogPage("LoadROM End, Page ", page);
  return true;
}

std::string SaveROM(const std::filesystem::path& file) {
  const int32_t page = PageTable[0];
  std::string bytes(reinterpret_cast<const char*>(PageStore[page]), RomImageSize);
  // The traps are the running machine's, not the image's: the file gets the image's own bytes back.
  const TrapNote& note = trapNotes[page];
  for (int i = 0; i < note.count; ++i) {
    const RomPatch& patch = note.patches[i];
    if (uint8_t(bytes[patch.offset]) == patch.code[0] && uint8_t(bytes[patch.offset + 1]) == patch.code[1]) {
      bytes[patch.offset] = static_cast<char>(patch.original[0]);
      bytes[patch.offset + 1] = static_cast<char>(patch.original[1]);
    }
  }
  return WriteFileAtomically(file, bytes);
}

}  // namespace zelvo
