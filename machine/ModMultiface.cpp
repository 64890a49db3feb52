// ModMultiface: the paging ports of the Multiface 128 and the Multiface 3. The interface's ROM (with its
// RAM in the upper 8 KB) is page 19, the one page the processor may write at 0x0000. Both decoders
// answer whether or not the Multiface setting is on; without a loaded ROM page 19 holds whatever it
// held before.
#include "machine/Ports.h"

namespace zelvo {

namespace {
int32_t RomPage128() { return 15 + ((Latch7FFD >> 4) & 1); }
int32_t RomPagePlus3() { return 15 + ((Latch7FFD >> 4) & 1) + 2 * ((Latch1FFD >> 2) & 1); }
}  // namespace

uint8_t MultifacePort128(uint16_t port) {
  switch (port & 0xFF) {
    case 0x3F:
      PageTable[0] = RomPage128();
      return 0xFF;
    case 0xBF:
      PageTable[0] = MultifacePage;
      return (Latch7FFD & 0x08) ? 0xFF : 0x7F;
    default: return 0xFF;
  }
}

// Paging in is refused while special paging has RAM in slot 0, so the RAM configuration survives.
uint8_t MultifacePortPlus3(uint16_t port) {
  const bool special = (Latch1FFD & 1) != 0;
  switch (port & 0xFF) {
    case 0x3F:
      switch (port >> 8) {
        case 0x1F: return static_cast<uint8_t>(Latch1FFD);
        case 0x7F: return static_cast<uint8_t>(Latch7FFD);
        default:
          if (PageTable[0] != MultifacePage && !special) PageTable[0] = MultifacePage;
          return 0;
      }
    case 0xBF:
      if (!special && PageTable[0] == MultifacePage) PageTable[0] = RomPagePlus3();
      return 0;
    default: return 0;
  }
}

}  // namespace zelvo
