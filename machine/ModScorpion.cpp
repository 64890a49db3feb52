// ModScorpion: the port pair of the Scorpion 256K. It has no Multiface: port 0xBF (which the NMI reads)
// pages its built-in TR-DOS ROM into slot 0 instead, and 0x3F reads nothing. Writes decode 0x1FFD and
// 0x7FFD like the +2A/+3, with the Scorpion's own paging rules.
#include "machine/MemoryMap.h"
#include "machine/Display.h"
#include "machine/Models.h"
#include "machine/Ports.h"

namespace zelvo::ModScorpion {

using namespace PortDecoding;

uint8_t ReadPort(uint16_t port) {
  if (BetadiskRouted(port)) return BetadiskRead(port);
  switch (port & 0xFF) {
    case 0x1F: return KempstonState;
    case 0xBF:
      SetSlot0Overlay(Slot0Overlay::Trdos);
      return (Paging.Latch7FFD & 0x08) ? 0xFF : 0x7F;
    case 0xFD: return AyReadRegister(AySelectedRegister);
    case 0xFE: return ReadKeyboard(port);
    case 0xFF: return static_cast<uint8_t>(ScanlineCounter);
    default: return 0xFF;
  }
}

void WritePort(uint16_t port, uint8_t value) { WriteTwoRegisterPorts(port, value); }

}  // namespace zelvo::ModScorpion
