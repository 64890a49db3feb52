// The port families and the one read and write decoder. Reads: the Kempston joystick on 0x1F and the
// Fuller box's on 0x7F (each through the mask of the interface fitted, Joystick.h); the Multiface 128
// (48K, 128K, +2, Pentagon) or the Multiface 3 (+2A, +3, which also reads back the paging latches) on
// 0x3F/0xBF, while the Scorpion has no Multiface, its 0xBF (which the NMI reads) pages in its built-in
// TR-DOS ROM and 0x3F reads nothing; the AY register on any port with low byte 0xFD (a 48K without an
// AY reads the seam's 0xFF); the keyboard on 0xFE; the scan-line byte on 0xFF except on the +2A/+3.
// Writes: the ULA on every even port; on 0xFD (any odd port with A1 clear in the exact machine, as the
// hardware decodes) the 128K decodes only A15 (so 0x1FFD is 0x7FFD there),
// the +2A/+3 and Scorpion decode A15 and A14 to reach 0x1FFD, 0x7FFD or the AY (the exact +2A/+3 take
// 0x1FFD by A13 and A12 too), each model with its own paging rules. The exact machine reads the AY only
// where A15 is set and A1 clear, and the 48K's none; on the exact 128K and +2 a read where A15 and A1
// are clear also writes the byte read into 0x7FFD. The devices are reached by direct calls.
#include "app/PortDecoders.h"

#include "machine/Display.h"
#include "machine/ExactTiming.h"
#include "machine/FrameLoop.h"
#include "machine/Hardware.h"
#include "machine/Joystick.h"
#include "machine/Keyboard.h"
#include "machine/MemoryMap.h"
#include "machine/Multiface.h"
#include "media/MediaState.h"
#include "media/Plus3Drives.h"
#include "processor/Memory.h"
#include "processor/Z80.h"
#include "sound/AY8912.h"
#include "sound/WaveOutput.h"

namespace zelvo {

namespace {

// The Beta Disk ports answer while TR-DOS is in slot 0, on every port whose low five bits are not all 0.
bool BetadiskRouted(uint16_t port) { return Emulated.Hw->FrameLoop.TrdosPresent && Emulated.Cpu->PageTable[0] == TrdosPage && (port & 0x1F) != 0; }

uint8_t BetadiskRead(uint16_t port) {
  uint8_t result = 0xFF;
  const int32_t code = ((port & 0xFF) >> 4) & 0x0E;
  if (code <= 6)
    BetadiskAccess(code, result);
  else if (code == 14)
    BetadiskAccess(BetadiskReadRequests, result);
  return result;
}

// The controller may replace the byte (even codes read); decoding goes on with what it leaves.
void BetadiskWrite(uint16_t port, uint8_t& value) {
  const int32_t code = (port & 0xFF) >> 4;
  if (code <= 7)
    BetadiskAccess(code, value);
  else if (code == 15)
    BetadiskAccess(BetadiskWriteSystem, value);
}

uint8_t Unassigned(uint16_t) { return 0xFF; }
uint8_t Kempston(uint16_t) { return Emulated.Hw->Keyboard.KempstonState & Emulated.Hw->Joystick.KempstonMask; }
uint8_t AyRegister(uint16_t) { return ReadAYRegister(Emulated.Hw->Ports.AySelectedRegister); }
uint8_t ScanlineByte(uint16_t) { return static_cast<uint8_t>(Emulated.Hw->Scanline.Counter); }

// Port 0xFE: the half-rows whose address line (A8..A15) is low, ANDed together, with the keys a
// Sinclair or Cursor joystick holds; bit 6 is EAR.
uint8_t KeyboardPort(uint16_t port) {
  const uint8_t high = static_cast<uint8_t>(port >> 8);
  Emulated.Hw->Keyboard.RowsRead |= static_cast<uint8_t>(~high);
  const uint8_t directions = Emulated.Hw->Keyboard.KempstonState;
  uint8_t result = 0xFF;
  for (int k = 0; k < 8; ++k)
    if (!(high & (1u << k))) result &= static_cast<uint8_t>(Emulated.Hw->Keyboard.KeyboardRows[k] & JoystickRow(Emulated.Hw->Joystick, directions, k));
  return static_cast<uint8_t>((result & 0xBF) | TapeEarBit());
}

uint8_t ScorpionTrdosIn(uint16_t) {
  SetSlot0Overlay(Slot0Overlay::Trdos);
  return (Emulated.Hw->Paging.Latch7FFD & 0x08) ? 0xFF : 0x7F;
}

void NoWrite(uint16_t, uint8_t) {}
void Write7FFD(uint16_t, uint8_t value) { Emulated.Hw->ApplyPaging7FFD(value); }
void Write1FFD(uint16_t, uint8_t value) { Emulated.Hw->ApplyPaging1FFD(value); }

// The +3's disk controller answers where A15 and A14 are low and A13 high, A12 choosing the main
// status (0x2FFD) or the data register (0x3FFD); 0x1FFD also drives the motor.
uint8_t Plus3DiskOrAy(uint16_t port) {
  if ((port & 0xE000) != 0x2000) return AyRegister(port);
  uint8_t value = 0xFF;
  Plus3DiskAccess((port & 0x1000) ? 1 : 0, value);
  return value;
}
void Plus3Write1FFDOrDisk(uint16_t port, uint8_t value) {
  if (port & 0x2000) {
    if (port & 0x1000) Plus3DiskAccess(2, value);
    return;
  }
  Emulated.Hw->ApplyPaging1FFD(value);
  Plus3DiskAccess(3, value);
}
// The exact machine decodes A13 and A12 below A15 and A14 as the +2A/+3 do: 0x1FFD is only
// 0001 xxxx xxxx xx0x, so 0x0FFD (the printer's port) and, on the +2A, 0x2FFD and 0x3FFD page nothing.
void Write1FFDDecoded(uint16_t port, uint8_t value) {
  if ((port & 0x3000) == 0x1000) Emulated.Hw->ApplyPaging1FFD(value);
}
void Plus3Write1FFDOrDiskDecoded(uint16_t port, uint8_t value) {
  if (port & 0x3000) Plus3Write1FFDOrDisk(port, value);
}
// A14 set selects a register, clear writes the selected one.
void AyWrite(uint16_t port, uint8_t value) {
  if (port & 0x4000) {
    Emulated.Hw->Ports.AySelectedRegister = value & 0x0F;
    SelectAYChip(value);
  } else
    WriteAYRegister(Emulated.Hw->Ports.AySelectedRegister, value);
}

// One row per family: the device answering each decoded read, then 0xFD's writes by A15 and A14.
constexpr PortFamily Ports48K = {
    "48K", Kempston, MultifacePort128, MultifacePort128, AyRegister, KeyboardPort, ScanlineByte,
    {NoWrite, NoWrite, NoWrite, NoWrite}, Unassigned};
constexpr PortFamily Ports128K = {
    "128K", Kempston, MultifacePort128, MultifacePort128, AyRegister, KeyboardPort, ScanlineByte,
    {Write7FFD, Write7FFD, AyWrite, AyWrite}, Unassigned};
constexpr PortFamily PortsPlus2A = {
    "+2A", Kempston, MultifacePortPlus3, MultifacePortPlus3, AyRegister, KeyboardPort, Unassigned,
    {Write1FFD, Write7FFD, AyWrite, AyWrite}, Unassigned};
constexpr PortFamily PortsPlus3 = {
    "+3", Kempston, MultifacePortPlus3, MultifacePortPlus3, Plus3DiskOrAy, KeyboardPort, Unassigned,
    {Plus3Write1FFDOrDisk, Write7FFD, AyWrite, AyWrite}, Unassigned};
constexpr PortFamily PortsPentagon = {
    "Pentagon", Kempston, MultifacePort128, MultifacePort128, AyRegister, KeyboardPort, ScanlineByte,
    {Write7FFD, Write7FFD, AyWrite, AyWrite}, Unassigned};
constexpr PortFamily PortsScorpion = {
    "Scorpion", Kempston, Unassigned, ScorpionTrdosIn, AyRegister, KeyboardPort, ScanlineByte,
    {Write1FFD, Write7FFD, AyWrite, AyWrite}, Unassigned};

uint8_t FloatingBus(uint16_t port) { return FloatingBusByte(port, Emulated.Hw->ExactTiming.PortTState); }

// The same row as the exact machine decodes it: what reads nothing there (and the scan-line byte that
// stands in for the floating bus) reads the floating bus instead.
constexpr PortReadFn Floating(PortReadFn read) { return read == Unassigned || read == ScanlineByte ? FloatingBus : read; }
constexpr PortFamily Floating(const PortFamily& f) {
  return {f.name, Floating(f.read1F), Floating(f.read3F), Floating(f.readBF), Floating(f.readFD), Floating(f.readFE),
          Floating(f.readFF), {f.writeFD[0], f.writeFD[1], f.writeFD[2], f.writeFD[3]}, Floating(f.readOther)};
}

// The AY answers a read where A15 is set and A1 clear, as it takes writes: ports with A15 clear (0x7FFD,
// 0x1FFD, the +2A/+3's printer port 0x0FFD) read the bus, the +3's disk controller apart.
uint8_t AyOrBus(uint16_t port) { return (port & 0x8000) ? AyRegister(port) : FloatingBus(port); }
uint8_t Plus3DiskAyOrBus(uint16_t port) { return (port & 0xE000) == 0x2000 ? Plus3DiskOrAy(port) : AyOrBus(port); }
uint8_t OtherOrAy(uint16_t port) { return (port & 0x8003) == 0x8001 ? AyRegister(port) : FloatingBus(port); }

// The 128K's and +2's paging latch is selected by A15 and A1 alone, whether the processor reads or
// writes: a read there also latches the byte on the bus, paging by it (unless paging is locked).
uint8_t BusIntoPaging(uint16_t port) {
  const uint8_t value = FloatingBus(port);
  // A screen switched by the read shows from there on, as one switched by a write does.
  if ((value ^ Emulated.Hw->Paging.Latch7FFD) & 0x08) BeamTo(Emulated.Hw->ExactTiming.PortTState);
  Emulated.Hw->ApplyPaging7FFD(value);
  return value;
}
uint8_t AyOrBusIntoPaging(uint16_t port) { return (port & 0x8000) ? AyRegister(port) : BusIntoPaging(port); }
uint8_t OtherAyOrBusIntoPaging(uint16_t port) {
  switch (port & 0x8003) {
    case 0x8001: return AyRegister(port);
    case 0x0001: return BusIntoPaging(port);
    default: return FloatingBus(port);
  }
}

// The row as the hardware decodes it: the floating bus, the AY's reads by A15 and A1, and for the
// +2A/+3 0x1FFD by A13 and A12 too.
constexpr PortFamily HardwareDecoded(PortFamily f, PortReadFn readFD, PortWriteFn write1FFD = nullptr,
                                     PortReadFn readOther = OtherOrAy) {
  f = Floating(f);
  f.readFD = readFD;
  f.readOther = readOther;
  if (write1FFD) f.writeFD[0] = write1FFD;
  return f;
}

// [decoded as the hardware does][PortFamilyId]; the 48K has no AY to answer.
constexpr PortFamily Rows[2][PortFamilyCount] = {
    {Ports48K, Ports128K, PortsPlus2A, PortsPlus3, PortsScorpion, PortsPentagon},
    {HardwareDecoded(Ports48K, FloatingBus, nullptr, FloatingBus),
     HardwareDecoded(Ports128K, AyOrBusIntoPaging, nullptr, OtherAyOrBusIntoPaging),
     HardwareDecoded(PortsPlus2A, AyOrBus, Write1FFDDecoded),
     HardwareDecoded(PortsPlus3, Plus3DiskAyOrBus, Plus3Write1FFDOrDiskDecoded), HardwareDecoded(PortsScorpion, AyOrBus),
     HardwareDecoded(PortsPentagon, AyOrBus)},
};

// The address lines an odd port write is decoded by to reach 0xFD's devices: the low byte, or A1.
constexpr uint8_t PagingPortMask[2] = {0xFF, 0x03};

}  // namespace

const PortFamily& CurrentPortFamily() { return Rows[Emulated.Hw->Ports.HardwareDecoding][static_cast<int32_t>(Emulated.Hw->Ports.Family)]; }

uint8_t ReadPort(uint16_t port) {
  if (BetadiskRouted(port)) return BetadiskRead(port);
  const PortFamily& family = CurrentPortFamily();
  switch (port & 0xFF) {
    case 0x1F: return family.read1F(port);
    case 0x7F: return FullerPortByte(Emulated.Hw->Keyboard.KempstonState & Emulated.Hw->Joystick.FullerMask);
    case 0x3F: return family.read3F(port);
    case 0xBF: return family.readBF(port);
    case 0xFD: return family.readFD(port);
    case 0xFE: return family.readFE(port);
    case 0xFF: return family.readFF(port);
    default: return family.readOther(port);
  }
}

void WritePort(uint16_t port, uint8_t value) {
  if (BetadiskRouted(port)) BetadiskWrite(port, value);
  if (!(port & 1)) {
    SetBorderColour(value & 7);
    SetBeeperLevel(value);
    Emulated.Hw->Ports.EarIdle = Emulated.Hw->Ports.EarIdleByBit4[(value >> 4) & 1];
  } else if (const uint8_t mask = PagingPortMask[Emulated.Hw->Ports.HardwareDecoding]; (port & mask) == (0xFD & mask)) {
    CurrentPortFamily().writeFD[port >> 14](port, value);
  }
}

void TriggerNMI() {
  // The exact processor latches the edge and takes it at its next instruction boundary, the
  // acknowledge's T-states on its clock (ExactRun.cpp).
  if (Emulated.Hw->ExactTiming.Exact) {
    Emulated.Cpu->Z80.NmiPending = 1;
    return;
  }
  // The NMI leaves HALT, returning to the instruction after it (PC past a HALT byte it stands on,
  // as the frame end's interrupt does).
  if (Emulated.Cpu->Z80.Halted) {
    if (ReadByte(Emulated.Cpu->Z80.PC) == 0x76) ++Emulated.Cpu->Z80.PC;
    Emulated.Cpu->Z80.Halted = 0;
  }
  AcceptNmi();
  NmiAcknowledged();
  ++Emulated.Hw->FrameLoop.OutsideChanges;
}

void NmiAcknowledged() {
  if (Emulated.Hw->FrameLoop.NmiPagesIn) ReadPort(Emulated.Hw->FrameLoop.NmiPort);
}

}  // namespace zelvo
