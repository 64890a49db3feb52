// The +3's floppy disk controller, a NEC µPD765A, with its two drives (A: and B:) holding DSK images.
// The processor polls the main status register (0x2FFD) and moves every command, data and result byte
// through the data register (0x3FFD) itself: the +3 wires neither DMA nor the interrupt line, and its
// terminal-count line is not connected either, so a read or write always runs on to the end of the
// cylinder and ends with "end of cylinder" in ST1, as the +3's ROM expects.
//
// Drive it with ReadStatus / ReadData / WriteData from the ports, SetMotor from bit 3 of 0x1FFD, and
// Advance with the T-states that passed; Advance returns how long until the controller next has
// something to do (INT32_MAX while nothing is under way, so an idle controller costs nothing). Time
// is the +3's own: the disk turns at 300 rpm, a byte passes every 32 µs, a step takes the time
// SPECIFY set; a byte the processor does not take (or give) before the next one passes is an overrun.
// A drive is ready while the motor runs with a disk in it; each drive's head reaches 84 cylinders on
// either side, and the disk's own tracks decide what is found there.
//
// Not modelled: the short time the request bit drops after each command or result byte, head load and
// unload times, the ready-change interrupts of polling mode, gaps between sectors as bytes (READ TRACK
// reads the sectors' data one after another), the DMA mode and multi-track writes across the index.
#pragma once

#include <cstdint>
#include <filesystem>

#include "media/DskImage.h"
#include "platform/StateBytes.h"

namespace zelvo {

// Main status register bits.
constexpr uint8_t MsrDriveBusy = 0x0F;  // one bit per unit while it seeks
constexpr uint8_t MsrCommandBusy = 0x10;
constexpr uint8_t MsrExecution = 0x20;
constexpr uint8_t MsrDataToHost = 0x40;
constexpr uint8_t MsrRequest = 0x80;

// Result bits, named as the data sheet names them.
constexpr uint8_t St0Abnormal = 0x40, St0Invalid = 0x80, St0SeekEnd = 0x20, St0EquipmentCheck = 0x10,
                  St0NotReady = 0x08;
constexpr uint8_t St1EndOfCylinder = 0x80, St1DataError = 0x20, St1Overrun = 0x10, St1NoData = 0x04,
                  St1NotWritable = 0x02, St1MissingAddress = 0x01;
constexpr uint8_t St2ControlMark = 0x40, St2DataError = 0x20, St2WrongCylinder = 0x10, St2ScanHit = 0x08,
                  St2ScanNotSatisfied = 0x04, St2BadCylinder = 0x02, St2MissingData = 0x01;
constexpr uint8_t St3WriteProtect = 0x40, St3Ready = 0x20, St3Track0 = 0x10, St3TwoSide = 0x08;

// The +3's clock and the disk's: T-states per byte under the head and per revolution.
constexpr int32_t Upd765ByteTStates = 113;
constexpr int32_t Upd765TrackBytes = 6250;
constexpr int32_t Upd765RevolutionTStates = Upd765ByteTStates * Upd765TrackBytes;
constexpr int32_t Upd765Cylinders = 84;

struct Upd765Drive {
  bool hasDisk = false;
  DskImage disk;
  std::filesystem::path file;  // empty for a new blank disk
  bool modified = false;
  bool writeProtected = false;
  int32_t cylinder = 0;  // where the head is
};

// The controller's registers and where it stands in a command: everything of it but the drives and
// the motor line, so that a saved machine can keep it whole. `now` is the controller's own clock,
// which places the disk's turn under the head.
struct Upd765Registers {
  enum class Phase : uint8_t { Idle, Command, Execution, Result };
  enum class Step : uint8_t { Search, ToHost, FromHost, FormatIds, ReadId, Finish };

  Phase phase = Phase::Idle;
  Step step = Step::Search;
  uint8_t command[9] = {};
  int32_t commandLength = 0;
  int32_t commandCount = 0;
  uint8_t result[7] = {};
  int32_t resultLength = 0;
  int32_t resultIndex = 0;

  int64_t now = 0;
  int64_t eventAt = 0;
  bool byteRequest = false;  // RQM in the execution phase
  bool toHost = false;       // DIO in the execution phase
  uint8_t dataByte = 0;
  uint32_t transferIndex = 0;
  uint32_t transferLength = 0;
  size_t sectorIndex = 0;
  int32_t sectorsDone = 0;  // READ TRACK's count of sectors
  bool scanEqual = true, scanSatisfied = true;
  uint8_t sectorBuffer[16384] = {};

  uint8_t unit = 0, head = 0;
  uint8_t c = 0, h = 0, r = 0, n = 0, eot = 0, gpl = 0, dtl = 0;
  uint8_t st0 = 0, st1 = 0, st2 = 0;

  uint8_t stepRate = 0;  // SPECIFY's SRT
  uint8_t pcn[4] = {};
  uint8_t seekTarget[4] = {};
  int64_t seekEnd[4] = {};
  uint8_t seekingUnits = 0;
  uint8_t recalibrating = 0;  // units whose seek is a RECALIBRATE
  uint8_t interrupts = 0;  // units with a seek's interrupt to sense
  uint8_t interruptSt0[4] = {};
};

class Upd765 : private Upd765Registers {
 public:
  uint8_t ReadStatus() const;
  uint8_t ReadData();
  void WriteData(uint8_t value);
  void SetMotor(bool on) { motor = on; }
  // Brings the controller forward; the T-states to its next event, INT32_MAX when none is due.
  int32_t Advance(int32_t tstates);
  // The reset line: back to idle with the motor off; the drives, their disks and heads stay as they are.
  void Reset();
  bool Busy() const { return phase != Phase::Idle || seekingUnits != 0; }

  // The registers, with the part of the sector buffer a command under way uses, and where each
  // drive's head is, for a saved machine. Restore takes them back only when every value is one the
  // controller can be in (false, with the reader marked bad, changes nothing); the disks and the
  // motor are not part of it.
  void Store(StateWriter& out) const;
  bool Restore(StateReader& in);

  Upd765Drive drives[2];
  bool motor = false;

 private:
  bool Ready(int32_t unit) const;
  Upd765Drive& DriveOf(int32_t u) { return drives[u & 1]; }
  DskTrack* HeadTrack();
  // The sector the command is at; nullptr, with the command ended as not ready, when the disk went.
  DskSector* SectorUnderHead();
  void StartCommand();
  void StartSeek(int32_t unit, int32_t target);
  void FinishSeek(int32_t unit);
  void StartTransfer();
  void SearchSector();
  void SectorDone();
  void NextSector();
  void Event();
  void Terminate(uint8_t st0Bits);
  void Results(int32_t count);
  uint32_t TransferLength() const;
  int64_t IdTime(const DskTrack& track, size_t index, int64_t from) const;
  // How much of the sector buffer the command under way has filled or will read.
  uint32_t BufferInUse() const;
};

}  // namespace zelvo
