// ModZX128: the write side of the 128K, also used by the +2 and the Pentagon. Port 0xFD decodes only
// A15 and A14: with A15 low it is the paging register 0x7FFD (so 0x1FFD pages too), with A15 high the
// AY data or select port.
#include "machine/Models.h"
#include "machine/Ports.h"

namespace zelvo::ModZX128 {

using namespace PortDecoding;

void WritePort(uint16_t port, uint8_t value) {
  if (BetadiskRouted(port)) BetadiskWrite(port, value);
  if (!(port & 1)) {
    UlaWrite(value);
  } else if ((port & 0xFF) == 0xFD) {
    if (port & 0x8000)
      AyWrite(port, value);
    else
      ApplyPaging7FFD(value);
  }
}

}  // namespace zelvo::ModZX128
