/*
 * Acts as a uPD765 floppy disk controller over disks held in memory, with timing measured in
 * T-states. Bytes given to WriteData collect into a command, StartCommand answers it at once or
 * opens the execution phase, and the results are then taken through ReadData. Advance moves the
 * clock and runs Event whenever eventAt is due, so searching, transferring and formatting go on as
 * a chain of steps that share the ID registers, sectorBuffer and the ST bytes. Seeks run beside
 * this on a timer for each unit and end in an interrupt bit. The host has to serve each requested
 * byte before the next event, or the command ends with an overrun.
 */
#include "media/Upd765.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace zelvo {

namespace {

// The command codes (the low five bits of the first byte; the top three are MT, MF and SK).
enum Command : uint8_t {
  CmdReadTrack = 0x02,
  CmdSpecify = 0x03,
  CmdSenseDriveStatus = 0x04,
  CmdWriteData = 0x05,
  CmdReadData = 0x06,
  CmdRecalibrate = 0x07,
  CmdSenseInterruptStatus = 0x08,
  CmdWriteDeletedData = 0x09,
  CmdReadId = 0x0A,
  CmdReadDeletedData = 0x0C,
  CmdFormatTrack = 0x0D,
  CmdSeek = 0x0F,
  CmdScanEqual = 0x11,
  CmdScanLowOrEqual = 0x19,
  CmdScanHighOrEqual = 0x1D,
};

// Bytes of each command, 0 for the codes the chip refuses.
constexpr uint8_t CommandLengths[32] = {0, 0, 9, 3, 2, 9, 9, 2, 1, 9, 2, 0, 9, 6, 0, 3,
                                        0, 9, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0};

constexpr uint8_t MultiTrack = 0x80;
constexpr uint8_t Skip = 0x20;

// Where on the track things are, in bytes from the index hole: the first ID field follows the index
// gap, the data field follows its ID by the ID, gap 2 and the data mark.
constexpr int32_t FirstIdByte = 146;
constexpr int32_t DataAfterId = 60;
constexpr int32_t TStatesPerMs = 3547;
// One recalibrate moves the head by at most this many cylinders. From cylinder 79 it stops at 2
// and reports an equipment check, and a second one reaches 0.
constexpr int32_t RecalibrateSteps = 77;

uint8_t Code(const uint8_t* command) { return command[0] & 0x1F; }

// Scans take bytes from the host but leave the disk as it is, so Writes does not count them and a
// write-protected disk can still be scanned.
bool IsScan(uint8_t code) { return code == CmdScanEqual || code == CmdScanLowOrEqual || code == CmdScanHighOrEqual; }
bool Writes(uint8_t code) { return code == CmdWriteData || code == CmdWriteDeletedData || code == CmdFormatTrack; }

}  // namespace

// The low four bits are the units still seeking, one bit each. They are there in whatever phase
// the chip is, because a seek runs in the background while the phase is already Idle.
uint8_t Upd765::ReadStatus() const {
  uint8_t status = seekingUnits;
  switch (phase) {
    case Phase::Idle: status |= MsrRequest; break;
    case Phase::Command: status |= MsrRequest | MsrCommandBusy; break;
    case Phase::Execution:
      status |= MsrCommandBusy | MsrExecution;
      if (byteRequest) status |= MsrRequest;
      if (toHost) status |= MsrDataToHost;
      break;
    case Phase::Result: status |= MsrRequest | MsrDataToHost | MsrCommandBusy; break;
  }
  return status;
}

// Taking the last result byte returns the chip to Idle, so the host has to read the full count
// before its next command. In execution a read clears byteRequest, which is how Event learns that
// the byte was fetched in time; a read at another moment just gives dataByte again.
uint8_t Upd765::ReadData() {
  if (phase == Phase::Result) {
    const uint8_t value = result[resultIndex++];
    if (resultIndex >= resultLength) phase = Phase::Idle;
    return value;
  }
  if (phase == Phase::Execution && toHost && byteRequest) byteRequest = false;
  return dataByte;
}

void Upd765::WriteData(uint8_t value) {
  if (phase == Phase::Execution) {
    // A byte is accepted only while one is asked for; others are dropped, so a host that writes
    // too early cannot overwrite the byte waiting to be stored.
    if (!toHost && byteRequest) {
      dataByte = value;
      byteRequest = false;
    }
    return;
  }
  if (phase == Phase::Result) return;
  if (phase == Phase::Idle) {
    commandLength = CommandLengths[value & 0x1F];
    commandCount = 0;
    // A refused code goes straight to a one-byte result and is not kept in command.
    if (commandLength == 0) {
      result[0] = St0Invalid;
      Results(1);
      return;
    }
    phase = Phase::Command;
  }
  command[commandCount++] = value;
  // A one-byte command such as SENSE INTERRUPT STATUS starts here on its first byte.
  if (commandCount == commandLength) StartCommand();
}

// Keeps the drives with their disks and head positions, and the clock, since the angle of the disk
// is worked out from now. pcn goes back to its initial value while the heads stay where they were,
// so the two may differ until a recalibrate reaches cylinder 0.
void Upd765::Reset() {
  Upd765Drive kept[2] = {std::move(drives[0]), std::move(drives[1])};
  const int64_t time = now;
  *this = Upd765{};
  drives[0] = std::move(kept[0]);
  drives[1] = std::move(kept[1]);
  now = time;
}

// Units 2 and 3 fall on drives 0 and 1 again, and one motor flag serves them all.
bool Upd765::Ready(int32_t u) const { return motor && drives[u & 1].hasDisk; }

// Goes by where the drive's head really is, not by the cylinder named in the command. No disk, no
// such track and an unformatted track all give null, so callers treat them alike.
DskTrack* Upd765::HeadTrack() {
  Upd765Drive& drive = DriveOf(unit);
  if (!drive.hasDisk) return nullptr;
  DskTrack* track = drive.disk.TrackAt(drive.cylinder, head);
  return track && track->formatted ? track : nullptr;
}

// The caller fills result first. Dropping byteRequest here keeps a request left over from an
// overrun out of the next command.
void Upd765::Results(int32_t count) {
  resultLength = count;
  resultIndex = 0;
  phase = Phase::Result;
  byteRequest = false;
}

// ST0 to ST2 and the ID the command has reached; the command ends at once.
void Upd765::Terminate(uint8_t st0Bits) {
  result[0] = static_cast<uint8_t>(st0Bits | st0 | (head << 2) | unit);
  result[1] = st1;
  result[2] = st2;
  result[3] = c, result[4] = h, result[5] = r, result[6] = n;
  Results(7);
}

void Upd765::StartCommand() {
  const uint8_t code = Code(command);
  unit = command[1] & 3;
  head = (command[1] >> 2) & 1;
  st0 = st1 = st2 = 0;
  switch (code) {
    case CmdSpecify:
      // Only the step rate in the top four bits is used; the rest of SPECIFY has no effect here.
      stepRate = command[1] >> 4;
      phase = Phase::Idle;
      return;
    case CmdSenseDriveStatus: {
      const Upd765Drive& drive = DriveOf(unit);
      uint8_t st3 = static_cast<uint8_t>((head << 2) | unit);
      // With no disk in it a drive's write-protect sensor sees no tab to allow writing.
      if (!drive.hasDisk || drive.writeProtected) st3 |= St3WriteProtect;
      if (Ready(unit)) st3 |= St3Ready;
      if (drive.cylinder == 0) st3 |= St3Track0;
      if (drive.hasDisk && drive.disk.sides == 2) st3 |= St3TwoSide;
      result[0] = st3;
      Results(1);
      return;
    }
    case CmdSenseInterruptStatus:
      // One unit is reported for each command, the lowest first, and its bit is cleared. After two
      // seeks have ended the host asks twice, and a third time gets the one-byte invalid result
      // below.
      for (int32_t u = 0; u < 4; ++u) {
        if (interrupts & (1 << u)) {
          interrupts = static_cast<uint8_t>(interrupts & ~(1 << u));
          result[0] = interruptSt0[u];
          result[1] = pcn[u];
          Results(2);
          return;
        }
      }
      result[0] = St0Invalid;
      Results(1);
      return;
    // The target -1 marks a recalibrate, as a real target is a byte from 0 to 255.
    case CmdRecalibrate: StartSeek(unit, -1); return;
    case CmdSeek: StartSeek(unit, command[2]); return;
    default: break;
  }
  // The reading, writing and formatting commands: the ID they start from, then the drive's checks.
  if (code == CmdFormatTrack) {
    // FORMAT TRACK carries no ID of its own. These values are what the result shows if a check
    // below refuses the command; a finished format replaces them with the last ID written.
    c = static_cast<uint8_t>(DriveOf(unit).cylinder), h = head, r = 1, n = command[2];
  } else if (code != CmdReadId) {
    c = command[2], h = command[3], r = command[4], n = command[5];
    eot = command[6], gpl = command[7], dtl = command[8];
  }
  // These refusals go to the result phase with no execution phase, and readiness comes first: with
  // the motor off, a write-protected disk is reported as not ready.
  if (!Ready(unit)) {
    Terminate(St0Abnormal | St0NotReady);
    return;
  }
  if (Writes(code) && DriveOf(unit).writeProtected) {
    st1 = St1NotWritable;
    Terminate(St0Abnormal);
    return;
  }
  phase = Phase::Execution;
  byteRequest = false;
  toHost = false;
  if (code == CmdReadId) {
    step = Step::ReadId;
    DskTrack* track = HeadTrack();
    if (!track) {
      // With nothing to read the command still takes two turns of the disk; Event then finds no
      // track and reports the missing address mark.
      eventAt = now + 2 * Upd765RevolutionTStates;
      return;
    }
    // The next ID to pass the head.
    int64_t best = INT64_MAX;
    for (size_t i = 0; i < track->sectors.size(); ++i) {
      const int64_t at = IdTime(*track, i, now);
      if (at < best) best = at, sectorIndex = i;
    }
    eventAt = best;
    return;
  }
  if (code == CmdFormatTrack) {
    step = Step::FormatIds;
    sectorsDone = 0;
    transferIndex = 0;
    // The first ID is asked for at the index hole.
    eventAt = now + (Upd765RevolutionTStates - now % Upd765RevolutionTStates);
    return;
  }
  sectorsDone = 0;
  sectorIndex = 0;
  SearchSector();
}

// Gives the first moment at or after from when the sector's ID passes the head. IDs are spread
// evenly behind the index gap: sector 3 of 9 lies a third of the way from byte 146 to the end of
// the track. An ID exactly under the head gives from itself, and one just missed costs almost a
// full turn. The track must have at least one sector, because count divides.
int64_t Upd765::IdTime(const DskTrack& track, size_t index, int64_t from) const {
  const int64_t count = static_cast<int64_t>(track.sectors.size());
  const int64_t position = (FirstIdByte + static_cast<int64_t>(index) * (Upd765TrackBytes - FirstIdByte) / count) *
                           Upd765ByteTStates;
  const int64_t angle = from % Upd765RevolutionTStates;
  return from + (position - angle + Upd765RevolutionTStates) % Upd765RevolutionTStates;
}

// The next sector whose ID matches, within two turns of the disk; READ TRACK takes them in order from
// the index hole instead.
void Upd765::SearchSector() {
  const uint8_t code = Code(command);
  step = Step::Search;
  DskTrack* track = HeadTrack();
  if (!track) {
    st1 |= St1MissingAddress;
    step = Step::Finish;
    // This is the second index hole from now: 0.3 of a turn past the hole, the wait is 1.7 turns.
    eventAt = now + 2 * Upd765RevolutionTStates - now % Upd765RevolutionTStates;
    return;
  }
  if (code == CmdReadTrack) {
    if (sectorIndex == 0) {
      eventAt = IdTime(*track, 0, now);
    } else if (sectorIndex < track->sectors.size()) {
      // If a long transfer has already run past this ID, IdTime waits for it to come round again,
      // so sectors keep their order at the price of a turn.
      eventAt = IdTime(*track, sectorIndex, now);
    } else {
      // Past the last ID of the track: what is left to read comes round from the index again.
      sectorIndex = 0;
      eventAt = IdTime(*track, 0, now);
    }
    return;
  }
  int64_t best = INT64_MAX;
  bool wrongCylinder = false, badCylinder = false;
  for (size_t i = 0; i < track->sectors.size(); ++i) {
    const DskSector& s = track->sectors[i];
    // Remembers a sector that differs from the wanted ID in its cylinder alone. It matters only if
    // no exact match is found, when it adds the wrong or bad cylinder bit to ST2.
    if (s.r == r && s.h == h && s.n == n && s.c != c) {
      wrongCylinder = true;
      badCylinder = badCylinder || s.c == 0xFF;
    }
    if (s.c != c || s.h != h || s.r != r || s.n != n) continue;
    const int64_t at = IdTime(*track, i, now);
    // Where several sectors carry the same ID, the one to reach the head first is taken, so
    // repeated reads may return different ones.
    if (at < best) best = at, sectorIndex = i;
  }
  if (best == INT64_MAX) {
    st1 |= St1NoData;
    if (wrongCylinder) st2 |= St2WrongCylinder;
    if (badCylinder) st2 |= St2BadCylinder;
    step = Step::Finish;
    eventAt = now + 2 * Upd765RevolutionTStates - now % Upd765RevolutionTStates;
    return;
  }
  eventAt = best;
}

// Looks the sector up afresh, because the disk can change between events and Restore accepts any
// byte as sectorIndex. On null the command has already been ended, so the caller must simply
// return.
DskSector* Upd765::SectorUnderHead() {
  DskTrack* track = HeadTrack();
  if (track && sectorIndex < track->sectors.size()) return &track->sectors[sectorIndex];
  Terminate(St0Abnormal | St0NotReady);
  return nullptr;
}

// With n of 0, dtl gives the length, up to 128: 80 stays 80, 255 becomes 128, and 0 moves no
// bytes.
uint32_t Upd765::TransferLength() const { return n == 0 ? std::min<uint32_t>(dtl, 128) : DskSectorLength(n); }

// The head has reached the sector's ID: check its data mark, then fill the buffer or ask for bytes.
void Upd765::StartTransfer() {
  const uint8_t code = Code(command);
  DskSector* sector = SectorUnderHead();
  if (!sector) return;
  DskSector& s = *sector;
  DskTrack* track = HeadTrack();
  if (code == CmdReadTrack) {
    // READ TRACK delivers the sector whatever its ID. A mismatch is only noted, and the bit stays
    // in st1 until the result.
    if (s.c != c || s.h != h || s.r != r || s.n != n) st1 |= St1NoData;
  }
  const bool reads = code == CmdReadData || code == CmdReadDeletedData || code == CmdReadTrack;
  if (reads || IsScan(code)) {
    if (s.st2 & Dsk2MissingData) {
      st1 |= St1MissingAddress;
      st2 |= St2MissingData;
      Terminate(St0Abnormal);
      return;
    }
    const bool deleted = (s.st2 & Dsk2ControlMark) != 0;
    // READ DELETED DATA expects the deleted mark, while READ DATA and the scans expect its
    // absence. Without the Skip bit a sector of the wrong kind is still transferred, and
    // SectorDone ends the command after it.
    if (code != CmdReadTrack && deleted != (code == CmdReadDeletedData)) {
      st2 |= St2ControlMark;
      if (command[0] & Skip) {
        NextSector();
        return;
      }
    }
    transferLength = TransferLength();
    // A weak sector serves its copies in turn; a short one runs on into the gap.
    const uint32_t served = s.copies > 1 ? s.nextCopy : 0;
    // Three copies of 512 bytes are served from offsets 0, 512 and 1024, then from 0 again.
    if (s.copies > 1) s.nextCopy = (s.nextCopy + 1) % s.copies;
    const uint8_t* data = s.data.data() + static_cast<size_t>(served) * s.copySize;
    // Asking for 1024 bytes of a sector stored with 512 gives its data and then 512 gap bytes. The
    // test on copySize also keeps the read inside the chosen copy.
    for (uint32_t i = 0; i < transferLength; ++i) sectorBuffer[i] = i < s.copySize ? data[i] : track->gap3;
  } else {
    transferLength = TransferLength();
  }
  transferIndex = 0;
  // Both flags start true for each sector and can only be cleared by a byte that fails.
  scanEqual = scanSatisfied = true;
  step = reads ? Step::ToHost : Step::FromHost;
  toHost = reads;
  // Counted from the ID's own time rather than from now, so the byte rhythm does not depend on how
  // large the caller's steps are.
  eventAt += DataAfterId * Upd765ByteTStates;
}

// The sector's last byte has passed: store what was written, report a stored CRC error, go on.
void Upd765::SectorDone() {
  const uint8_t code = Code(command);
  DskSector* sector = SectorUnderHead();
  if (!sector) return;
  DskSector& s = *sector;
  DskTrack* track = HeadTrack();
  if (code == CmdWriteData || code == CmdWriteDeletedData) {
    // What the rest of the track stores, all weak copies included, to see whether the written
    // sector fits under DskMaxTrackData.
    const size_t others = [&] {
      size_t size = 0;
      for (const DskSector& other : track->sectors) size += other.data.size();
      return size - s.data.size();
    }();
    // A sector stored short keeps its stored length where the whole one would not fit the track.
    const uint32_t length = others + transferLength <= DskMaxTrackData ? transferLength : s.copySize;
    // When the old size is kept, the shorter of the two lengths is copied: a 1024-byte write to a
    // sector held at 512 stores its first 512 bytes. Should the old size be the longer, the resize
    // fills the tail with gap bytes.
    s.data.assign(sectorBuffer, sectorBuffer + std::min(length, transferLength));
    s.data.resize(length, track->gap3);
    s.copySize = length;
    // Writing turns a weak sector into an ordinary one. copies and copySize must change together
    // with data, since StartTransfer computes its offsets from them.
    s.copies = 1;
    s.nextCopy = 0;
    // Fresh data clears a stored CRC error, a missing data field and the deleted mark; the mark is
    // set again only for WRITE DELETED DATA.
    s.st1 = static_cast<uint8_t>(s.st1 & ~Dsk1DataError);
    s.st2 = static_cast<uint8_t>(s.st2 & ~(Dsk2DataError | Dsk2ControlMark | Dsk2MissingData));
    if (code == CmdWriteDeletedData) s.st2 |= Dsk2ControlMark;
    DriveOf(unit).modified = true;
  } else if ((s.st1 & Dsk1DataError) || (s.st2 & Dsk2DataError)) {
    // The host has had the whole sector by now; the error is told only afterwards, and no further
    // sector is read.
    st1 |= St1DataError;
    st2 |= St2DataError;
    Terminate(St0Abnormal);
    return;
  }
  if (IsScan(code)) {
    // A scan stops at the first sector that meets its condition, and the hit bit is added only if
    // the bytes were equal too. Otherwise it moves on to the next sector.
    if (scanSatisfied) {
      if (scanEqual) st2 |= St2ScanHit;
      Terminate(0);
      return;
    }
  }
  if (st2 & St2ControlMark) {
    Terminate(St0Abnormal);
    return;
  }
  NextSector();
}

void Upd765::NextSector() {
  const uint8_t code = Code(command);
  if (code == CmdReadTrack) {
    ++sectorIndex;
    ++r;
    // For READ TRACK eot is a count of sectors, not a last number, and r goes up just to be
    // compared with the IDs.
    if (++sectorsDone >= eot) {
      st1 |= St1EndOfCylinder;
      Terminate(St0Abnormal);
      return;
    }
    SearchSector();
    return;
  }
  // For a scan dtl is the step between sectors: with eot 9 and dtl 2, sector 7 leads to 9, while 8
  // ends the scan. The first test is for equality, so a read that starts with r above eot does not
  // stop here.
  if (r == eot || (IsScan(code) && r + dtl > eot)) {
    // A multi-track command that ends side 0 goes on with sector 1 of side 1, under an ID with its
    // head number flipped.
    if ((command[0] & MultiTrack) && head == 0 && !IsScan(code)) {
      head = 1;
      h ^= 1;
      r = 1;
      SearchSector();
      return;
    }
    if (IsScan(code)) {
      st2 |= St2ScanNotSatisfied;
      Terminate(0);
      return;
    }
    // Without the terminal count the chip looks for the sector after the last and reports the end of
    // the cylinder, with the ID it has moved on to.
    st1 |= St1EndOfCylinder;
    // Reading up to sector 9 of cylinder 5 with eot 9 and no MT leaves cylinder 6, sector 1 in the
    // result.
    if (command[0] & MultiTrack) h ^= 1;
    ++c;
    r = 1;
    Terminate(St0Abnormal);
    return;
  }
  r = static_cast<uint8_t>(r + (IsScan(code) ? std::max<uint8_t>(dtl, 1) : 1));
  SearchSector();
}

void Upd765::StartSeek(int32_t u, int32_t target) {
  phase = Phase::Idle;
  Upd765Drive& drive = DriveOf(u);
  // A recalibrate counts from the real head position, a seek from pcn, which is where the chip
  // believes the head to be.
  const int32_t steps = target < 0 ? std::min(drive.cylinder, RecalibrateSteps) : std::abs(target - pcn[u]);
  seekTarget[u] = static_cast<uint8_t>(target < 0 ? 0 : target);
  interruptSt0[u] = static_cast<uint8_t>(St0SeekEnd | (head << 2) | u);
  if (target < 0 && drive.cylinder > RecalibrateSteps) interruptSt0[u] |= St0Abnormal | St0EquipmentCheck;
  // The step rate is SRT's complement in milliseconds, doubled by the +3's 4 MHz clock.
  const int64_t stepTStates = static_cast<int64_t>(16 - stepRate) * 2 * TStatesPerMs;
  // With stepRate 10 a step lasts 12 ms or 42,564 T-states, so ten take 425,640. A seek that needs
  // no steps still lasts one T-state, so it too ends in Advance and raises its interrupt.
  seekEnd[u] = now + std::max<int64_t>(1, steps * stepTStates);
  seekingUnits = static_cast<uint8_t>(seekingUnits | (1 << u));
  recalibrating = static_cast<uint8_t>(target < 0 ? recalibrating | (1 << u) : recalibrating & ~(1 << u));
  // A new seek discards the unit's earlier interrupt if the host has not fetched it.
  interrupts = static_cast<uint8_t>(interrupts & ~(1 << u));
}

void Upd765::FinishSeek(int32_t u) {
  seekingUnits = static_cast<uint8_t>(seekingUnits & ~(1 << u));
  Upd765Drive& drive = DriveOf(u);
  if (recalibrating & (1 << u)) {
    drive.cylinder = std::max(0, drive.cylinder - RecalibrateSteps);
    if (drive.cylinder == 0) pcn[u] = 0;
  } else {
    // The head moves by a distance, not to a place: with pcn 0 and the head really on 5, a seek to
    // 10 lands on 15 while pcn says 10. The clamp is the end stop of the drive.
    drive.cylinder = std::clamp(drive.cylinder + (seekTarget[u] - pcn[u]), 0, Upd765Cylinders - 1);
    pcn[u] = seekTarget[u];
  }
  interrupts = static_cast<uint8_t>(interrupts | (1 << u));
}

// One step of the execution phase, at eventAt.
void Upd765::Event() {
  const uint8_t code = Code(command);
  switch (step) {
    case Step::Search: StartTransfer(); return;
    case Step::Finish: Terminate(St0Abnormal); return;
    case Step::ReadId: {
      DskTrack* track = HeadTrack();
      if (!track || sectorIndex >= track->sectors.size()) {
        st1 |= St1MissingAddress;
        Terminate(St0Abnormal);
        return;
      }
      const DskSector& s = track->sectors[sectorIndex];
      c = s.c, h = s.h, r = s.r, n = s.n;
      Terminate(0);
      return;
    }
    case Step::ToHost:
      // A request still pending means the host did not take the previous byte within its byte
      // time. This comes before the end test, so the last byte has to be fetched as well.
      if (byteRequest) {
        st1 |= St1Overrun;
        Terminate(St0Abnormal);
        return;
      }
      // A sector of 512 bytes takes 513 events: 512 that offer a byte and one that ends it.
      if (transferIndex == transferLength) {
        SectorDone();
        return;
      }
      dataByte = sectorBuffer[transferIndex++];
      byteRequest = true;
      eventAt += Upd765ByteTStates;
      return;
    case Step::FromHost:
      // transferIndex counts the bytes asked for, so each event stores or compares the byte
      // requested by the one before. The first event has none, hence the tests for an index above
      // 0.
      if (transferIndex > 0 && byteRequest) {
        st1 |= St1Overrun;
        Terminate(St0Abnormal);
        return;
      }
      if (transferIndex > 0) {
        const uint32_t i = transferIndex - 1;
        if (IsScan(code)) {
          const uint8_t disk = sectorBuffer[i];
          // The value 0xFF on either side matches anything. Otherwise each byte is judged by
          // itself: for low-or-equal, 0x20 on disk against 0x30 from the host clears scanEqual but
          // keeps scanSatisfied, and one 0x31 fails the sector.
          if (disk != 0xFF && dataByte != 0xFF) {
            if (disk != dataByte) scanEqual = false;
            if ((code == CmdScanEqual && disk != dataByte) || (code == CmdScanLowOrEqual && disk > dataByte) ||
                (code == CmdScanHighOrEqual && disk < dataByte))
              scanSatisfied = false;
          }
        } else {
          sectorBuffer[i] = dataByte;
        }
      }
      if (transferIndex == transferLength) {
        SectorDone();
        return;
      }
      ++transferIndex;
      byteRequest = true;
      eventAt += Upd765ByteTStates;
      return;
    case Step::FormatIds: {
      const int32_t sectors = command[3];
      if (transferIndex > 0 && byteRequest) {
        st1 |= St1Overrun;
        Terminate(St0Abnormal);
        return;
      }
      if (transferIndex > 0) sectorBuffer[transferIndex - 1] = dataByte;
      if (transferIndex < 4 * static_cast<uint32_t>(sectors)) {
        // With 9 sectors the fifth request opens the second ID and leaves the host a ninth of the
        // track, less three byte times, to answer. The other three bytes take one byte time each,
        // so IDs come a ninth of a turn apart. sectors cannot be 0 in the division, as the test
        // above would have failed.
        ++transferIndex;
        byteRequest = true;
        // Each sector's ID is asked for as the head reaches it; its four bytes follow one another.
        eventAt += transferIndex % 4 == 1 && transferIndex > 1
                       ? Upd765ByteTStates * std::max<int32_t>(1, Upd765TrackBytes / sectors - 3)
                       : Upd765ByteTStates;
        return;
      }
      // The whole turn written: the new track replaces the old.
      Upd765Drive& drive = DriveOf(unit);
      DskTrack& track = drive.disk.GrowTo(std::min(drive.cylinder, Upd765Cylinders - 1), head);
      track = DskTrack{};
      track.formatted = sectors > 0;
      track.gap3 = command[4];
      track.filler = command[5];
      // The stored length follows the command's N, while s.n below comes from the ID the host
      // sent. An ID may thus claim a larger size, and reading it runs on into gap bytes.
      const uint32_t length = DskSectorLength(command[2]);
      size_t total = 0;
      // Sectors past the 29th, or beyond what a track may store, are dropped without an error.
      for (int32_t i = 0; i < sectors && i < 29 && total + length <= DskMaxTrackData; ++i, total += length) {
        DskSector s;
        s.c = sectorBuffer[4 * i], s.h = sectorBuffer[4 * i + 1], s.r = sectorBuffer[4 * i + 2];
        s.n = sectorBuffer[4 * i + 3];
        s.data.assign(length, command[5]);
        s.copySize = length;
        track.sectors.push_back(std::move(s));
      }
      drive.modified = true;
      if (sectors > 0) {
        c = sectorBuffer[4 * (sectors - 1)], h = sectorBuffer[4 * (sectors - 1) + 1];
        r = sectorBuffer[4 * (sectors - 1) + 2], n = sectorBuffer[4 * (sectors - 1) + 3];
      }
      Terminate(0);
      return;
    }
  }
}

// Returns the T-states to the next event or seek end, or INT32_MAX when nothing is pending. The
// caller should not step further than that during a transfer: overdue events run back to back, and
// the host gets no chance to serve the byte between them.
int32_t Upd765::Advance(int32_t tstates) {
  now += tstates;
  for (;;) {
    int64_t next = INT64_MAX;
    for (int32_t u = 0; u < 4; ++u) {
      if (!(seekingUnits & (1 << u))) continue;
      // Seeks that are due finish before the command's event, so the event sees the head on its
      // new cylinder.
      if (seekEnd[u] <= now)
        FinishSeek(u);
      else
        next = std::min(next, seekEnd[u]);
    }
    if (phase == Phase::Execution) {
      if (eventAt <= now) {
        Event();
        // Event may set a new eventAt that is already due, or leave the execution phase, so
        // everything is looked at again.
        continue;
      }
      next = std::min(next, eventAt);
    }
    if (next == INT64_MAX) return INT32_MAX;
    return static_cast<int32_t>(std::min<int64_t>(next - now, INT32_MAX - 1));
  }
}

// How much of sectorBuffer a saved state needs. While a sector is still being searched for it is
// 0, because the transfer fills the buffer anew.
uint32_t Upd765::BufferInUse() const {
  if (phase != Phase::Execution) return 0;
  if (step == Step::FormatIds) return 4u * command[3];
  return step == Step::ToHost || step == Step::FromHost ? transferLength : 0;
}

namespace {
// How far a saved controller's clock and events may reach: centuries of T-states, and no arithmetic
// near overflow; an event never lies further ahead than a few turns of the disk or a long seek.
constexpr int64_t MaxSavedTime = int64_t{1} << 60;
constexpr int64_t MaxLead = int64_t{1} << 32;
}  // namespace

// Restore reads these fields in the same order and widths, so a change here needs its twin there.
// Of the drives only the head positions are written, not the disks.
void Upd765::Store(StateWriter& out) const {
  out.U8(static_cast<uint32_t>(phase));
  out.U8(static_cast<uint32_t>(step));
  out.Raw(command, sizeof command);
  out.U8(static_cast<uint32_t>(commandLength));
  out.U8(static_cast<uint32_t>(commandCount));
  out.Raw(result, sizeof result);
  out.U8(static_cast<uint32_t>(resultLength));
  out.U8(static_cast<uint32_t>(resultIndex));
  out.I64(now);
  out.I64(eventAt);
  out.U8(byteRequest ? 1 : 0);
  out.U8(toHost ? 1 : 0);
  out.U8(dataByte);
  out.U16(transferIndex);
  out.U16(transferLength);
  out.U8(static_cast<uint32_t>(sectorIndex));
  out.U8(static_cast<uint32_t>(sectorsDone));
  out.U8(scanEqual ? 1 : 0);
  out.U8(scanSatisfied ? 1 : 0);
  for (uint8_t v : {unit, head, c, h, r, n, eot, gpl, dtl, st0, st1, st2, stepRate}) out.U8(v);
  out.Raw(pcn, sizeof pcn);
  out.Raw(seekTarget, sizeof seekTarget);
  for (int64_t end : seekEnd) out.I64(end);
  out.U8(seekingUnits);
  out.U8(recalibrating);
  out.U8(interrupts);
  out.Raw(interruptSt0, sizeof interruptSt0);
  const uint32_t used = BufferInUse();
  out.U16(used);
  out.Raw(sectorBuffer, used);
  for (const Upd765Drive& drive : drives) out.U8(static_cast<uint32_t>(drive.cylinder));
}

// Reads into a local copy and takes it over only if nothing was refused, so a bad state leaves the
// controller as it was.
bool Upd765::Restore(StateReader& in) {
  Upd765Registers s;
  auto bytes = [&](uint8_t* into, size_t size) {
    if (const uint8_t* p = in.Raw(size)) std::copy(p, p + size, into);
  };
  s.phase = static_cast<Phase>(in.U8(0, static_cast<uint32_t>(Phase::Result)));
  s.step = static_cast<Step>(in.U8(0, static_cast<uint32_t>(Step::Finish)));
  bytes(s.command, sizeof s.command);
  s.commandLength = static_cast<int32_t>(in.U8(0, sizeof s.command));
  s.commandCount = static_cast<int32_t>(in.U8(0, static_cast<uint32_t>(s.commandLength)));
  bytes(s.result, sizeof s.result);
  s.resultLength = static_cast<int32_t>(in.U8(0, sizeof s.result));
  s.resultIndex = static_cast<int32_t>(in.U8(0, static_cast<uint32_t>(s.resultLength)));
  s.now = in.I64(0, MaxSavedTime);
  // The limit depends on the clock just read, so now has to come first.
  s.eventAt = in.I64(0, s.now + MaxLead);
  s.byteRequest = in.Flag();
  s.toHost = in.Flag();
  s.dataByte = static_cast<uint8_t>(in.U8());
  s.transferIndex = in.U16(0, sizeof s.sectorBuffer);
  s.transferLength = in.U16(0, sizeof s.sectorBuffer);
  s.sectorIndex = in.U8();
  s.sectorsDone = static_cast<int32_t>(in.U8());
  s.scanEqual = in.Flag();
  s.scanSatisfied = in.Flag();
  s.unit = static_cast<uint8_t>(in.U8(0, 3));
  s.head = static_cast<uint8_t>(in.U8(0, 1));
  for (uint8_t* v : {&s.c, &s.h, &s.r, &s.n, &s.eot, &s.gpl, &s.dtl, &s.st0, &s.st1, &s.st2}) *v = static_cast<uint8_t>(in.U8());
  s.stepRate = static_cast<uint8_t>(in.U8(0, 15));
  bytes(s.pcn, sizeof s.pcn);
  bytes(s.seekTarget, sizeof s.seekTarget);
  for (int64_t& end : s.seekEnd) end = in.I64(0, s.now + MaxLead);
  s.seekingUnits = static_cast<uint8_t>(in.U8(0, 0x0F));
  s.recalibrating = static_cast<uint8_t>(in.U8(0, 0x0F));
  s.interrupts = static_cast<uint8_t>(in.U8(0, 0x0F));
  bytes(s.interruptSt0, sizeof s.interruptSt0);
  bytes(s.sectorBuffer, in.U16(0, sizeof s.sectorBuffer));
  int32_t cylinders[2] = {};
  for (int32_t& cylinder : cylinders) cylinder = static_cast<int32_t>(in.U8(0, Upd765Cylinders - 1));
  // Where the phase indexes its bytes, the index must be one the next byte can use.
  if (s.phase == Phase::Command &&
      (s.commandCount < 1 || s.commandCount >= s.commandLength || s.commandLength != CommandLengths[Code(s.command)]))
    in.Refuse();
  // ReadData uses resultIndex before it tests it, so an index at the end would already read one
  // byte too far.
  if (s.phase == Phase::Result && s.resultIndex >= s.resultLength) in.Refuse();
  if (s.phase == Phase::Execution) {
    // Event looks for the end of a transfer by equality; an index already past transferLength
    // would miss it and run on through the buffer.
    if ((s.step == Step::ToHost || s.step == Step::FromHost) && s.transferIndex > s.transferLength) in.Refuse();
    if (s.step == Step::FormatIds && s.transferIndex > 4u * s.command[3]) in.Refuse();
  }
  if (!in.Good()) return false;
  // Assigns just the register part of the object, so the drives keep their disks; their head
  // positions follow below.
  static_cast<Upd765Registers&>(*this) = s;
  for (int32_t k = 0; k < 2; ++k) drives[k].cylinder = cylinders[k];
  return true;
}

}  // namespace zelvo
