// ModPlus3: the port pair of the +2A and +3. Reads as the 128K's except that the Multiface 3 decodes
// 0x3F/0xBF (and reads back the paging latches) and there is no scan-line byte on 0xFF. Writes to 0xFD
// with A15 and A14 low reach the second paging register 0x1FFD.
#include "machine/Models.h"
#include "machine/Ports.h"

namespace zelvo::ModPlus3 {

using namespace PortDecoding;

uint8_t ReadPort(uint16_t port) {
  if (BetadiskRouted(port)) return BetadiskRead(port);
  switch (port & 0xFF) {
    case 0x1F: return KempstonState;
    case 0x3F:
    case 0xBF: return MultifacePortPlus3(port);
    case 0xFD: return AyReadRegister(AySelectedRegister);
    case 0xFE: return ReadKeyboard(port);
    default: return 0xFF;
  }
}

void WritePort(uint16_t port, uint8_t value) { WriteTwoRegisterPorts(port, value); }

}  // namespace zelvo::ModPlus3
