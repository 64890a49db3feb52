// A TRD, SCL or Hobeta file of any content (the first byte picks the kind, and with its top bit set an
// SCL input gets the signature, so that random inputs reach the archive's entries): inserted into a
// drive and read sector by sector through the controller, it never writes outside the image or the
// catalogue.
#include <fstream>

#include "fuzz/FuzzTarget.h"
#include "media/Betadisk.h"
#include "platform/Host.h"
#include "tests/support/RecordingHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zelvo::RecordingHost host;
  static const FuzzScratch scratch("-disks");
  static const char* const names[] = {"disk.trd", "disk.scl", "disk.$c"};
  if (size == 0) return 0;
  zelvo::SetHost(&host);
  host.messages.clear();
  std::filesystem::create_directories(scratch.path);
  const std::filesystem::path file = scratch.path / names[data[0] % 3];
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (data[0] % 3 == 1 && (data[0] & 0x80)) bytes.insert(bytes.begin(), {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R'});
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::string reason;
  const zelvo::DiskFileKind kind = zelvo::DiskFileKindOf(file);
  const bool accepted = zelvo::CheckDiskFile(kind, bytes, reason);
  if (accepted != reason.empty()) std::abort();

  {
    zelvo::TBetadisk controller;
    zelvo::TDiskIO& disk = controller.Drives[0];
    if (accepted) disk.InsertImage(file.string());
    if (disk.ImageSize != disk.Image.size()) std::abort();
    if (kind != zelvo::DiskFileKind::Trd && accepted) {
      if (disk.ImageSize != zelvo::TrdImageSize) std::abort();
      if (disk.Image[zelvo::SystemSectorOffset + zelvo::SysFileCount] > zelvo::CatalogueEntries) std::abort();
    }
    disk.HasBootProgram();
    disk.AddBootFile();
    uint8_t value = 0;
    controller.PortAccess(zelvo::BetadiskLatchDrive, value);
    // Read a handful of sectors on both sides, as TR-DOS would.
    for (int track = 0; track < 80; track += 13) {
      for (uint8_t system : {0x3C, 0x2C}) {
        value = system;
        controller.PortAccess(zelvo::BetadiskWriteSystem, value);
        value = static_cast<uint8_t>(track);
        controller.PortAccess(zelvo::BetadiskWriteData, value);
        value = 0x18;
        controller.PortAccess(zelvo::BetadiskWriteCommand, value);
        value = 9;
        controller.PortAccess(zelvo::BetadiskWriteSector, value);
        value = 0x80;
        controller.PortAccess(zelvo::BetadiskWriteCommand, value);
        for (int i = 0; i < 260; ++i) controller.PortAccess(zelvo::BetadiskReadData, value);
      }
    }
    controller.PortAccess(zelvo::BetadiskReleaseDrive, value);
    disk.Modified = false;  // no save question at the end
  }
  return 0;
}
