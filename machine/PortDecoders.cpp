// ModZX48: the port pair of the 48K. Its read side is also the 128K's, +2's and Pentagon's: Kempston on
// 0x1F, the Multiface 128 on 0x3F/0xBF, the AY register on any port with low byte 0xFD (so a 48K
// without an AY reads the seam's 0xFF), keyboard on 0xFE and the scan-line byte on 0xFF. Writes reach
// only the ULA.
#include "machine/Display.h"
#include "machine/Ports.h"

namespace zelvo::ModZX48 {

using namespace PortDecoding;

uint8_t ReadPort(uint16_t port) {
  if (BetadiskRouted(port)) return BetadiskRead(port);
  switch (port & 0xFF) {
    case 0x1F: return KempstonState;
    case 0x3F:
    case 0xBF: return MultifacePort128(port);
    case 0xFD: return AyReadRegister(AySelectedRegister);
    case 0xFE: return ReadKeyboard(port);
    case 0xFF: return static_cast<uint8_t>(ScanlineCounter);
    default: return 0xFF;
  }
}

void WritePort(uint16_t port, uint8_t value) {
  if (BetadiskRouted(port)) BetadiskWrite(port, value);
  if (!(port & 1)) UlaWrite(value);
}

}  // namespace zelvo::ModZX48
