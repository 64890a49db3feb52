#include "media/DskImage.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/AtomicFile.h"

namespace zelvo {

namespace {

constexpr std::string_view StandardSignature = "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
constexpr std::string_view ExtendedSignature = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr std::string_view TrackSignature = "Track-Info\r\n";
constexpr size_t HeaderSize = 256;
constexpr size_t TrackHeaderSize = 256;
constexpr size_t SectorInfoOffset = 0x18;
// What fits in a track header's list, and in the extended format's table of track sizes.
constexpr size_t MaxSectorsPerTrack = (TrackHeaderSize - SectorInfoOffset) / 8;
constexpr size_t MaxTrackBlocks = HeaderSize - 0x34;

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool StartsWith(const std::vector<uint8_t>& bytes, size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

std::string TrackName(size_t index, uint8_t sides) {
  return "track " + std::to_string(index / sides) + (sides > 1 ? " side " + std::to_string(index % sides) : "");
}

// One track block: its header's list of sectors and their data, all within the block. A standard
// file sizes every sector by the track's size code, an extended one by each sector's stored length.
bool ParseTrack(const uint8_t* block, size_t blockSize, bool extended, DskTrack& track, std::string& reason) {
  if (blockSize < TrackHeaderSize || std::memcmp(block, TrackSignature.data(), 10) != 0) {
    reason = "has no track header";
    return false;
  }
  const size_t count = block[0x15];
  if (count > MaxSectorsPerTrack) {
    reason = "lists " + std::to_string(count) + " sectors, more than a track header holds";
    return false;
  }
  track.gap3 = block[0x16];
  track.filler = block[0x17];
  track.formatted = count > 0;
  size_t offset = TrackHeaderSize;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* info = block + SectorInfoOffset + 8 * i;
    DskSector sector;
    sector.c = info[0];
    sector.h = info[1];
    sector.r = info[2];
    sector.n = info[3];
    sector.st1 = info[4];
    sector.st2 = info[5];
    const uint32_t nominal = DskSectorLength(sector.n);
    const uint32_t stored = extended ? Word(info + 6) : DskSectorLength(block[0x14]);
    if (offset + stored > blockSize) {
      reason = "has sector data beyond the end of its track";
      return false;
    }
    if (stored > nominal && stored % nominal == 0) {
      sector.copies = stored / nominal;
      sector.copySize = nominal;
    } else {
      sector.copySize = stored;
    }
    sector.data.assign(block + offset, block + offset + stored);
    offset += stored;
    track.sectors.push_back(std::move(sector));
  }
  return true;
}

void PutTrackHeader(std::vector<uint8_t>& out, const DskTrack& track, size_t cylinder, size_t side, bool extended) {
  const size_t at = out.size();
  out.resize(at + TrackHeaderSize, 0);
  uint8_t* h = out.data() + at;
  std::memcpy(h, TrackSignature.data(), TrackSignature.size());
  h[0x10] = static_cast<uint8_t>(cylinder);
  h[0x11] = static_cast<uint8_t>(side);
  h[0x14] = track.sectors.empty() ? 2 : track.sectors[0].n;
  h[0x15] = static_cast<uint8_t>(track.sectors.size());
  h[0x16] = track.gap3;
  h[0x17] = track.filler;
  for (size_t i = 0; i < track.sectors.size(); ++i) {
    const DskSector& s = track.sectors[i];
    uint8_t* info = h + SectorInfoOffset + 8 * i;
    info[0] = s.c, info[1] = s.h, info[2] = s.r, info[3] = s.n, info[4] = s.st1, info[5] = s.st2;
    if (extended) {
      info[6] = static_cast<uint8_t>(s.data.size());
      info[7] = static_cast<uint8_t>(s.data.size() >> 8);
    }
  }
}

size_t TrackDataSize(const DskTrack& track) {
  size_t size = 0;
  for (const DskSector& s : track.sectors) size += s.data.size();
  return size;
}

// The standard format sizes all sectors of a track by one size code and stores one copy of each.
bool FitsStandard(const DskImage& image) {
  for (const DskTrack& track : image.tracks) {
    for (const DskSector& s : track.sectors) {
      if (s.copies != 1 || s.n != track.sectors[0].n || s.data.size() != DskSectorLength(s.n)) return false;
    }
  }
  return true;
}

}  // namespace

uint32_t DskSectorLength(uint8_t n) { return 128u << std::min<uint8_t>(n, 7); }

DskTrack* DskImage::TrackAt(int32_t cylinder, int32_t side) {
  if (cylinder < 0 || side < 0 || cylinder >= cylinders || side >= sides) return nullptr;
  return &tracks[static_cast<size_t>(cylinder * sides + side)];
}

DskTrack& DskImage::GrowTo(int32_t cylinder, int32_t side) {
  if (side >= sides) {
    std::vector<DskTrack> doubled(static_cast<size_t>(cylinders) * 2);
    for (size_t c = 0; c < cylinders; ++c) doubled[c * 2] = std::move(tracks[c]);
    tracks = std::move(doubled);
    sides = 2;
  }
  if (cylinder >= cylinders) {
    cylinders = static_cast<uint8_t>(cylinder + 1);
    tracks.resize(static_cast<size_t>(cylinders) * sides);
  }
  return *TrackAt(cylinder, side);
}

bool ParseDsk(const std::vector<uint8_t>& bytes, DskImage& image, std::string& reason) {
  DskImage disk;
  const bool extended = StartsWith(bytes, 0, ExtendedSignature.substr(0, 16));
  if (!extended && !StartsWith(bytes, 0, StandardSignature.substr(0, 8))) {
    reason = "it is not a DSK disk image (no \"MV - CPC\" or \"EXTENDED CPC DSK\" signature)";
    return false;
  }
  if (bytes.size() < HeaderSize) {
    reason = "the file ends inside its disk header";
    return false;
  }
  disk.extended = extended;
  disk.creator.assign(reinterpret_cast<const char*>(bytes.data() + 0x22), 14);
  disk.creator = disk.creator.substr(0, disk.creator.find('\0'));
  disk.cylinders = bytes[0x30];
  disk.sides = bytes[0x31];
  if (disk.sides < 1 || disk.sides > 2) {
    reason = "it gives " + std::to_string(disk.sides) + " sides (a disk has one or two)";
    return false;
  }
  const size_t blocks = static_cast<size_t>(disk.cylinders) * disk.sides;
  if (blocks == 0 || blocks > MaxTrackBlocks) {
    reason = "it gives " + std::to_string(disk.cylinders) + " tracks";
    return false;
  }
  disk.tracks.resize(blocks);
  const size_t standardSize = Word(bytes.data() + 0x32);
  if (!extended && standardSize < TrackHeaderSize) {
    reason = "its track size is too small for a track header";
    return false;
  }
  size_t offset = HeaderSize;
  for (size_t i = 0; i < blocks; ++i) {
    const size_t size = extended ? static_cast<size_t>(bytes[0x34 + i]) * 256 : standardSize;
    if (size == 0) continue;  // an unformatted track, not stored
    if (offset + size > bytes.size()) {
      reason = "the file ends inside " + TrackName(i, disk.sides);
      return false;
    }
    if (!ParseTrack(bytes.data() + offset, size, extended, disk.tracks[i], reason)) {
      reason = TrackName(i, disk.sides) + " " + reason;
      return false;
    }
    offset += size;
  }
  image = std::move(disk);
  return true;
}

DskImage BlankDsk() {
  DskImage disk;
  disk.cylinders = 40;
  disk.sides = 1;
  disk.tracks.resize(40);
  return disk;
}

std::vector<uint8_t> SerializeDsk(const DskImage& image) {
  size_t standardSize = TrackHeaderSize;
  for (const DskTrack& track : image.tracks) standardSize = std::max(standardSize, TrackHeaderSize + TrackDataSize(track));
  const bool extended = image.extended || !FitsStandard(image) || standardSize > 0xFFFF;
  std::vector<uint8_t> out(HeaderSize, 0);
  const std::string_view signature = extended ? ExtendedSignature : StandardSignature;
  std::memcpy(out.data(), signature.data(), signature.size());
  std::memcpy(out.data() + 0x22, image.creator.data(), std::min<size_t>(image.creator.size(), 14));
  out[0x30] = image.cylinders;
  out[0x31] = image.sides;
  if (!extended) {
    out[0x32] = static_cast<uint8_t>(standardSize);
    out[0x33] = static_cast<uint8_t>(standardSize >> 8);
  }
  for (size_t i = 0; i < image.tracks.size(); ++i) {
    const DskTrack& track = image.tracks[i];
    if (extended && !track.formatted) continue;
    const size_t start = out.size();
    PutTrackHeader(out, track.formatted ? track : DskTrack{}, i / image.sides, i % image.sides, extended);
    for (const DskSector& s : track.sectors) out.insert(out.end(), s.data.begin(), s.data.end());
    const size_t used = out.size() - start;
    const size_t block = extended ? (used + 255) / 256 * 256 : standardSize;
    out.resize(start + block, 0);
    if (extended) out[0x34 + i] = static_cast<uint8_t>(block / 256);
  }
  return out;
}

std::string WriteDsk(const DskImage& image, const std::filesystem::path& file) {
  const std::vector<uint8_t> bytes = SerializeDsk(image);
  return WriteFileAtomically(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace zelvo
