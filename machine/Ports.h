// The ULA's share of the ports the machine layer keeps: the beeper level a port 0xFE write sets. The
// port decoders, which reach every device of the machine, are the bus's (app/PortDecoders.h); the
// model switch chooses their row through Hw->Ports.Family.
#pragma once

#include <cstdint>

#include "machine/Hardware.h"

namespace zelvo {

// The beeper part of a ULA write: bit 4 speaker, bit 3 MIC.
void UpdateBeeperLevel(uint8_t value);

}  // namespace zelvo
