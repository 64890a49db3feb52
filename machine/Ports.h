// The I/O port handlers of each model family, the Multiface port decoders, the beeper level and the
// seams through which the ports reach devices that live in later modules.
//
// One read/write pair per family, installed by SetModel. Every handler first routes to the Beta Disk
// controller while TR-DOS is paged in; only then are the low byte (and for 0xFE and the +3 Multiface
// the high byte) decoded. Unassigned ports read 0xFF; the floating bus is stood in for by the
// scan-line counter on port 0xFF. Tape input (EAR) is not on port 0xFE: tapes load through the ROM trap.
#pragma once

#include <cstdint>

#include "machine/Keyboard.h"
#include "machine/Models.h"
#include "processor/Z80.h"

namespace zelvo {

// Beeper level mixed into every sound sample: 0, 2 (MIC) or 31 (speaker).
extern int32_t glBeeperVal;
// The AY register selected through port 0xFFFD.
extern int32_t AySelectedRegister;

// Devices the ports reach that live in later modules; no-op defaults.
// Beta Disk: codes 0..7 the controller registers (even read into the byte, odd write it), 8/9 the
// system register. The default leaves the byte as it is.
extern void (*BetadiskPortAccess)(int32_t code, uint8_t& value);
// Without a sound generator a read gives 0xFF and a write goes nowhere.
extern uint8_t (*AyReadRegister)(int32_t reg);
extern void (*AyWriteRegister)(int32_t reg, uint8_t value);

// The beeper part of a ULA write: bit 4 speaker, bit 3 MIC.
void UpdateBeeperLevel(uint8_t value);

// The Multiface paging ports: 0x3F pages the interface out, 0xBF in (the +3 variant the other way round,
// and it also reads back the paging latches).
uint8_t MultifacePort128(uint16_t port);
uint8_t MultifacePortPlus3(uint16_t port);

namespace ModZX48 {
uint8_t ReadPort(uint16_t port);
void WritePort(uint16_t port, uint8_t value);
}  // namespace ModZX48

namespace ModZX128 {
// The 128K decodes its reads exactly like the 48K.
inline constexpr PortReadFn ReadPort = ModZX48::ReadPort;
void WritePort(uint16_t port, uint8_t value);
}  // namespace ModZX128

namespace ModPlus2 {
inline constexpr PortReadFn ReadPort = ModZX128::ReadPort;
inline constexpr PortWriteFn WritePort = ModZX128::WritePort;
}  // namespace ModPlus2

namespace ModPentagon {
inline constexpr PortReadFn ReadPort = ModZX128::ReadPort;
inline constexpr PortWriteFn WritePort = ModZX128::WritePort;
}  // namespace ModPentagon

namespace ModPlus3 {
uint8_t ReadPort(uint16_t port);
void WritePort(uint16_t port, uint8_t value);
}  // namespace ModPlus3

namespace ModScorpion {
uint8_t ReadPort(uint16_t port);
void WritePort(uint16_t port, uint8_t value);
}  // namespace ModScorpion

// Shared steps of the handlers.
namespace PortDecoding {

// The Beta Disk ports answer while TR-DOS is in slot 0, on every port whose low five bits are not all 0.
inline bool BetadiskRouted(uint16_t port) {
  return TrdosPresent && PageTable[0] == TrdosPage && (port & 0x1F) != 0;
}

inline uint8_t BetadiskRead(uint16_t port) {
  uint8_t result = 0xFF;
  const int32_t code = ((port & 0xFF) >> 4) & 0x0E;
  if (code <= 6)
    BetadiskPortAccess(code, result);
  else if (code == 14)
    BetadiskPortAccess(8, result);
  return result;
}

// The controller may replace the byte (even codes read); decoding goes on with what it leaves.
inline void BetadiskWrite(uint16_t port, uint8_t& value) {
  const int32_t code = (port & 0xFF) >> 4;
  if (code <= 7)
    BetadiskPortAccess(code, value);
  else if (code == 15)
    BetadiskPortAccess(9, value);
}

// Port 0xFE: the half-rows whose address line (A8..A15) is low, ANDed together.
inline uint8_t ReadKeyboard(uint16_t port) {
  const uint8_t high = static_cast<uint8_t>(port >> 8);
  uint8_t result = 0xFF;
  for (int k = 0; k < 8; ++k)
    if (!(high & (1u << k))) result &= static_cast<uint8_t>(KeyboardRows[k]);
  return result;
}

// Any even port reaches the ULA: border and beeper.
void UlaWrite(uint8_t value);

// Port 0xFD with the high byte's top bits 10 (write the selected register) or 11 (select one).
inline void AyWrite(uint16_t port, uint8_t value) {
  if (port & 0x4000)
    AySelectedRegister = value & 0x0F;
  else
    AyWriteRegister(AySelectedRegister, value);
}

// The writes of the machines with two paging registers (+2A/+3, Scorpion): the ULA on even ports;
// on 0xFD, A15 and A14 choose 0x1FFD, 0x7FFD or the AY. Each model's own paging rules apply.
inline void WriteTwoRegisterPorts(uint16_t port, uint8_t value) {
  if (BetadiskRouted(port)) BetadiskWrite(port, value);
  if (!(port & 1)) {
    UlaWrite(value);
  } else if ((port & 0xFF) == 0xFD) {
    switch (port >> 14) {
      case 0: ApplyPaging1FFD(value); break;
      case 1: ApplyPaging7FFD(value); break;
      default: AyWrite(port, value); break;
    }
  }
}

}  // namespace PortDecoding

// Beeper level, selected register and device seams back to their start-up values (tests).
void ResetPortsModule();

}  // namespace zelvo
