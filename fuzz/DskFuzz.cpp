// A DSK or extended DSK file of any content: an input that does not start like one gets one of the
// two disk headers put before it (its first byte choosing which and how many tracks and sides), so
// that random inputs reach the tracks. What is accepted survives being written and read again, and
// the controller reads, writes and formats it as the +3's ROM would without leaving the image.
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzTarget.h"
#include "media/DskImage.h"
#include "media/Upd765.h"

namespace {

// Feeds a command and serves its execution phase as a fast processor would.
void Command(zelvo::Upd765& fdc, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) fdc.WriteData(b);
  for (int guard = 0; guard < 100000 && (fdc.ReadStatus() & zelvo::MsrCommandBusy); ++guard) {
    const uint8_t msr = fdc.ReadStatus();
    if (msr & zelvo::MsrRequest) {
      if (msr & zelvo::MsrDataToHost)
        fdc.ReadData();
      else
        fdc.WriteData(static_cast<uint8_t>(guard));
    } else {
      fdc.Advance(5000);
    }
  }
  fdc.Advance(2'000'000);  // any seek ends
  fdc.WriteData(0x08);
  while (fdc.ReadStatus() & zelvo::MsrCommandBusy) fdc.ReadData();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  if (size < 2 || (std::memcmp(data, "MV", 2) != 0 && std::memcmp(data, "EX", 2) != 0)) {
    std::vector<uint8_t> header(256, 0);
    const bool extended = data[0] & 1;
    const char* signature = extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::memcpy(header.data(), signature, 34);
    header[0x30] = static_cast<uint8_t>(1 + ((data[0] >> 1) & 7));
    header[0x31] = static_cast<uint8_t>(1 + ((data[0] >> 4) & 1));
    if (size > 3) std::memcpy(header.data() + (extended ? 0x34 : 0x32), data + 1, extended ? 2 : 2);
    bytes.assign(header.begin(), header.end());
    bytes.insert(bytes.end(), data + 1, data + size);
  }

  zelvo::DskImage image;
  std::string reason;
  const bool accepted = zelvo::ParseDsk(bytes, image, reason);
  if (accepted != reason.empty()) std::abort();
  if (!accepted) return 0;
  if (image.tracks.size() != static_cast<size_t>(image.cylinders) * image.sides) std::abort();
  zelvo::DskImage again;
  if (!zelvo::ParseDsk(zelvo::SerializeDsk(image), again, reason)) std::abort();

  static zelvo::Upd765 fdc;
  fdc.Reset();
  fdc.drives[0].disk = std::move(image);
  fdc.drives[0].hasDisk = true;
  fdc.SetMotor(true);
  Command(fdc, {0x03, 0xDF, 0x03});
  Command(fdc, {0x07, 0x00});
  for (uint8_t cylinder = 0; cylinder < 3; ++cylinder) {
    Command(fdc, {0x0F, 0x00, cylinder});
    for (uint8_t head = 0; head < 2; ++head) {
      const uint8_t hd = static_cast<uint8_t>(head << 2);
      Command(fdc, {0x4A, hd});
      zelvo::DskTrack* track = fdc.drives[0].disk.TrackAt(cylinder, head);
      const size_t count = track ? track->sectors.size() : 0;
      for (size_t i = 0; i < count && i < 4; ++i) {
        const zelvo::DskSector s = fdc.drives[0].disk.TrackAt(cylinder, head)->sectors[i];
        Command(fdc, {0x46, hd, s.c, s.h, s.r, s.n, s.r, 0x2A, 0xFF});
        Command(fdc, {0x45, hd, s.c, s.h, s.r, s.n, s.r, 0x2A, 0xFF});
        Command(fdc, {0x51, hd, s.c, s.h, s.r, s.n, s.r, 0x2A, 1});
      }
      Command(fdc, {0x42, hd, cylinder, head, 1, 2, 9, 0x2A, 0xFF});
    }
  }
  Command(fdc, {0x4D, 0x04, static_cast<uint8_t>(data[0] & 7), static_cast<uint8_t>(data[size - 1] & 31), 0x52, 0xE5});
  if (!zelvo::ParseDsk(zelvo::SerializeDsk(fdc.drives[0].disk), again, reason)) std::abort();
  return 0;
}
