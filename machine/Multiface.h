// The Multiface 128 and Multiface 3 paging ports. The interface's ROM (with its RAM in the upper
// 8 KB) is page 19, put over slot 0 as the memory map's Multiface overlay; it is the one page the
// processor may write at 0x0000. Both decoders answer whether or not the Multiface setting is on;
// without a loaded ROM page 19 holds whatever it held before.
#pragma once

#include <cstdint>

namespace zelvo {

// 0x3F pages the interface out, 0xBF in; 0xBF reads 0x7F, or 0xFF with 0x7FFD bit 3 set.
uint8_t MultifacePort128(uint16_t port);
// The +3 variant the other way round (0x3F in, 0xBF out, both reading 0), and 0x1F3F/0x7F3F read
// back the paging latches.
uint8_t MultifacePortPlus3(uint16_t port);


}  // namespace zelvo
