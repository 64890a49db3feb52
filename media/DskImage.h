// A +3 disk in memory, as the DSK ("MV - CPCEMU") and extended DSK ("EXTENDED CPC DSK File") files
// hold it: per track its sector IDs in the order they pass the head, each with its stored status
// bytes (ST1/ST2) and data. A sector may carry several copies of its data (a weak sector: each read
// serves the next copy) or less data than its size says (the "stored data length" extension); a track
// may be unformatted.
//
// Drive it with ParseDsk (checks the whole file; nothing is made of a bad one), BlankDsk, and
// SerializeDsk / WriteDsk, which keep the file's own format when the disk still fits it and use the
// extended format otherwise. The controller (Upd765.h) finds sectors through TrackAt.
// Not modelled: the "Offset-Info" block and per-track data rates (they are kept as zero), the gap
// bytes between sectors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zelvo {

// ST1 and ST2 bits a sector may carry as stored, named as the controller's result bytes name them.
constexpr uint8_t Dsk1DataError = 0x20;       // ST1 DE: CRC error in the ID or the data
constexpr uint8_t Dsk1MissingAddress = 0x01;  // ST1 MA
constexpr uint8_t Dsk2ControlMark = 0x40;     // ST2 CM: a deleted-data address mark
constexpr uint8_t Dsk2DataError = 0x20;       // ST2 DD: CRC error in the data field
constexpr uint8_t Dsk2MissingData = 0x01;     // ST2 MD: no data address mark

struct DskSector {
  uint8_t c = 0, h = 0, r = 0, n = 2;  // the ID field
  uint8_t st1 = 0, st2 = 0;
  // copies * copySize bytes; copySize below 128 << n for a sector stored short.
  std::vector<uint8_t> data;
  uint32_t copySize = 0;
  uint32_t copies = 1;
  uint32_t nextCopy = 0;  // the copy the next read serves
};

struct DskTrack {
  bool formatted = false;
  uint8_t gap3 = 0x4E;
  uint8_t filler = 0xE5;
  std::vector<DskSector> sectors;  // in the order they pass the head from the index hole
};

struct DskImage {
  uint8_t cylinders = 0;
  uint8_t sides = 1;
  std::vector<DskTrack> tracks;  // cylinders * sides, side by side within a cylinder
  bool extended = true;          // read from (and written back as) the extended format
  std::string creator = "Zelvo";

  // The track under a head, or nullptr where the disk has none (beyond its cylinders or sides).
  DskTrack* TrackAt(int32_t cylinder, int32_t side);
  // Makes room for a track (formatting one beyond the disk): more cylinders, or a second side.
  DskTrack& GrowTo(int32_t cylinder, int32_t side);
};

// The most sector data one track may hold and still be written in the extended format.
constexpr size_t DskMaxTrackData = 255 * 256 - 256;

// The largest file the format can describe: its header and 204 track blocks of the largest size.
constexpr uint64_t DskMaxFileSize = 256 + 204ull * 255 * 256;

// The nominal size of a sector of size code n as the controller counts it (n above 7 counts as 7).
uint32_t DskSectorLength(uint8_t n);

// The file's bytes as a disk; false with a one-line reason when any part of the file is unsound.
bool ParseDsk(const std::vector<uint8_t>& bytes, DskImage& image, std::string& reason);
// An unformatted disk of 40 cylinders on one side, as a new +3 disk is before FORMAT.
DskImage BlankDsk();
// The disk as file bytes: its own format when every track still fits the standard one, else extended.
std::vector<uint8_t> SerializeDsk(const DskImage& image);
// Written beside the file and renamed over it; the empty text on success, otherwise the message.
std::string WriteDsk(const DskImage& image, const std::filesystem::path& file);

}  // namespace zelvo
