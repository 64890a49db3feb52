#include "media/Betadisk.h"

#include <cstring>
#include <system_error>

#include "media/MediaState.h"

namespace zelvo {

namespace {

// What READ ADDRESS delivers after the data register's 1: track 0, side 1, sector 1, size 0, CRC 0.
constexpr uint8_t ReadAddressBytes[5] = {0x00, 0x01, 0x01, 0x00, 0x00};

// The command families by their high four bits.
enum : uint8_t {
  CmdRestore = 0x0,
  CmdSeek = 0x1,
  CmdStep = 0x2,  // and 0x3
  CmdStepIn = 0x4,
  CmdStepOut = 0x6,
  CmdReadSector = 0x8,
  CmdWriteSector = 0xA,
  CmdReadAddress = 0xC,
  CmdForceInterrupt = 0xD,
  CmdReadTrack = 0xE,
  CmdWriteTrack = 0xF,
};

constexpr uint8_t CmdMultiple = 0x10;    // READ/WRITE SECTOR: go on with the next sector
constexpr uint8_t CmdHeadLoad = 0x08;    // type I: head loaded
constexpr uint8_t CmdTypeII = 0x80;      // transfers; no index bit in their status
constexpr uint32_t NoPosition = 0xFFFFFFFF;
constexpr uint32_t UnreadyTrackSectors = 2560;

// The family of a command whose step and transfer variants share one action.
uint8_t Family(uint8_t command) {
  const uint8_t high = command >> 4;
  if (high >= 0x2 && high <= 0xB) return high & 0xE;
  return high;
}

}  // namespace

uint32_t TBetadisk::SectorPosition(uint8_t sector) const {
  if (sector == 0 || Track < 0) return NoPosition;
  const uint32_t sideOffset = (System & 0x10) ? 0 : 16;
  return DiskSectorSize * (32u * static_cast<uint32_t>(Track) + sideOffset + sector - 1u);
}

void TBetadisk::PortAccess(int32_t index, uint8_t& value) {
  // A transfer the processor stops serving ends: sixteen accesses after the last data access.
  if (Status & StatusBusy) {
    if (--LostDataCounter == 0) Status = StatusLostData;
  }
  switch (index) {
    case BetadiskReadStatus:
      value = Status;
      if (!(Command & CmdTypeII)) {
        // The index pulse, on fourteen of every sixteen reads.
        --IndexCounter;
        if (IndexCounter & 0x0E) value |= StatusIndex;
      }
      break;
    case BetadiskWriteCommand: WriteCommand(value); break;
    case BetadiskReadTrack: value = static_cast<uint8_t>(Track); break;
    case BetadiskWriteTrack:
      if (!(Status & StatusBusy)) Track = static_cast<int8_t>(value);
      break;
    case BetadiskReadSector: value = Sector; break;
    case BetadiskWriteSector:
      if (!(Status & StatusBusy)) Sector = value;
      break;
    case BetadiskReadData: ReadData(value); break;
    case BetadiskWriteData: WriteData(value); break;
    case BetadiskReadRequests:
      value = (Status & StatusDataRequest) ? 0x7F : (Status & StatusBusy) ? 0x3F : 0xBF;
      break;
    case BetadiskWriteSystem:
      if ((Status & StatusBusy) && (Command & CmdTypeII)) {
        Status = StatusCrcError;
        break;
      }
      System = value;
      if ((value & DriveSelectBits) != (DriveFlags & DriveSelectBits)) {
        ReleaseDrive();
        LatchDrive();
      }
      break;
    case BetadiskLatchDrive: LatchDrive(); break;
    case BetadiskReleaseDrive: ReleaseDrive(); break;
    default: break;
  }
}

void TBetadisk::WriteCommand(uint8_t value) {
  if (Status & StatusBusy) return;
  if ((value >> 4) == CmdForceInterrupt) return;
  Command = value;
  const int32_t drive = SelectedDrive();
  switch (Family(value)) {
    case CmdRestore:
      HeadTrack[drive] = 0;
      Track = 0;
      StepDirection = -1;
      TypeIStatus();
      break;
    case CmdSeek:
      if (Data < Track) StepDirection = -1;
      if (Data > Track) StepDirection = 1;
      Track = static_cast<int8_t>(Data);
      HeadTrack[drive] = Data;
      TypeIStatus();
      break;
    case CmdStep:
      if (StepDirection == -1) {
        if (Track > 0) HeadTrack[drive] = static_cast<uint8_t>(--Track);
      } else {
        HeadTrack[drive] = static_cast<uint8_t>(++Track);
        StepDirection = 1;
      }
      TypeIStatus();
      break;
    case CmdStepIn:
      HeadTrack[drive] = static_cast<uint8_t>(++Track);
      StepDirection = 1;
      TypeIStatus();
      break;
    case CmdStepOut:
      if (Track > 0) HeadTrack[drive] = static_cast<uint8_t>(--Track);
      StepDirection = -1;
      TypeIStatus();
      break;
    case CmdReadSector: StartSectorRead(); break;
    case CmdWriteSector: StartSectorWrite(); break;
    case CmdReadAddress:
      TransferLength = 5;
      Data = 1;
      StartTransfer();
      break;
    case CmdReadTrack: break;
    case CmdWriteTrack:
      TransferLength = 1;
      StartTransfer();
      break;
    default: break;
  }
}

void TBetadisk::TypeIStatus() {
  const int32_t drive = SelectedDrive();
  if (Track < 0 || Track > 79) {
    Track = Track < 0 ? 0 : 79;
    HeadTrack[drive] = static_cast<uint8_t>(Track);
  }
  Status = ((Command & CmdHeadLoad) ? StatusHeadLoaded : 0) | (Track == 0 ? StatusTrack0 : 0);
}

void TBetadisk::StartTransfer() {
  TransferIndex = 0;
  LostDataCounter = 0;  // the first decrease makes it 255
  Status = StatusBusy | StatusDataRequest;
}

bool TBetadisk::SectorCheckPasses() {
  if (Sector > 16 || HeadTrack[SelectedDrive()] != Track || !(DriveFlags & DriveReady)) {
    Status = StatusRecordNotFound;
    return false;
  }
  return true;
}

void TBetadisk::StartSectorRead() {
  NoteActivity();
  if (!SectorCheckPasses()) return;
  TDiskIO& disk = Drives[Drive];
  const uint32_t position = SectorPosition(Sector);
  disk.SeekImage(position);
  const uint32_t read = disk.ReadBytes(SectorBuffer, DiskSectorSize);
  if (position == SystemSectorOffset) SectorBuffer[SysDiskType] = 0x10;
  if (read < DiskSectorSize) {
    Status = StatusCrcError;
    return;
  }
  TransferLength = 255;
  Data = SectorBuffer[0];
  StartTransfer();
}

void TBetadisk::StartSectorWrite() {
  NoteActivity();
  if (!SectorCheckPasses()) return;
  TransferLength = 256;
  StartTransfer();
}

void TBetadisk::ReadData(uint8_t& value) {
  if (!(Status & StatusBusy)) {
    value = Data;
    return;
  }
  switch (Family(Command)) {
    case CmdReadSector:
      value = Data;
      LostDataCounter = 16;
      if (TransferIndex < TransferLength) {
        ++TransferIndex;
        Data = SectorBuffer[TransferIndex];
      } else if (Command & CmdMultiple) {
        ++Sector;
        StartSectorRead();
      } else {
        Status = 0;
      }
      break;
    case CmdReadAddress:
      value = Data;
      LostDataCounter = 16;
      if (TransferIndex < 5)
        Data = ReadAddressBytes[TransferIndex++];
      else
        Status = 0;
      break;
    default: break;  // a write is running: nothing to deliver
  }
}

void TBetadisk::WriteData(uint8_t value) {
  if (!(Status & StatusBusy)) {
    Data = value;
    return;
  }
  switch (Family(Command)) {
    case CmdWriteSector: {
      SectorBuffer[TransferIndex & 0xFF] = value;
      Data = value;
      ++TransferIndex;
      LostDataCounter = 16;
      if (TransferIndex < DiskSectorSize) break;
      TDiskIO& disk = Drives[Drive];
      disk.SeekImage(SectorPosition(Sector));
      if (disk.WriteBytes(SectorBuffer, DiskSectorSize) < DiskSectorSize) {
        Status = StatusCrcError;
      } else if (Command & CmdMultiple) {
        ++Sector;
        StartSectorWrite();
      } else {
        Status = 0;
      }
      break;
    }
    case CmdWriteTrack:
      Data = value;
      LostDataCounter = 16;
      ++TransferIndex;
      if (TransferIndex >= TransferLength) WriteTrackNow();
      break;
    default: break;
  }
}

// The track's formatting bytes are not kept: the track comes out as 16 sectors of zeros. An unready
// disk (a blank one without a file) is taken to be formatted from where its image stands.
void TBetadisk::WriteTrackNow() {
  NoteActivity();
  std::memset(SectorBuffer, 0, sizeof SectorBuffer);
  TDiskIO& disk = Drives[Drive];
  if (DriveFlags & DriveReady) {
    for (uint8_t s = 1; s <= 16; ++s) {
      disk.SeekImage(SectorPosition(s));
      disk.WriteBytes(SectorBuffer, DiskSectorSize);
    }
  } else {
    const uint32_t start = disk.Position;
    for (uint32_t i = 0; i < UnreadyTrackSectors; ++i) {
      const uint64_t at = start + uint64_t{DiskSectorSize} * i;
      if (at >= disk.ImageSize) break;
      disk.SeekImage(static_cast<uint32_t>(at));
      disk.WriteBytes(SectorBuffer, DiskSectorSize);
    }
    disk.SeekImage(start);
    DriveFlags |= DriveReady;
  }
  Status = 0;
}

void TBetadisk::LatchDrive() {
  if (DriveFlags & DriveLatched) return;
  DriveFlags = System & DriveSelectBits;
  Drive = DriveFlags;
  TDiskIO& disk = Drives[Drive];
  // A disk is there while its file is, and a blank or new one once it has been formatted (its
  // changes are held for saving).
  std::error_code ec;
  if ((!disk.FileName.empty() && std::filesystem::is_regular_file(disk.FileName, ec)) || disk.Modified) {
    disk.SeekImage(0);
    DriveFlags |= DriveReady;
  }
  DriveFlags |= DriveLatched;
}

void TBetadisk::ReleaseDrive() {
  if (DriveFlags & DriveLatched) DriveFlags = 0;
}

void CreateBetadisk() {
  FreeBetadisk();
  Emulated.Media->Betadisk.emplace();
}

void FreeBetadisk() {
  if (!Emulated.Media->Betadisk) return;
  for (TDiskIO& disk : Emulated.Media->Betadisk->Drives) disk.ReleaseImage();
  Emulated.Media->Betadisk.reset();
}

void BetadiskAccess(int32_t index, uint8_t& value) {
  if (Emulated.Media->Betadisk) Emulated.Media->Betadisk->PortAccess(index, value);
}

}  // namespace zelvo
