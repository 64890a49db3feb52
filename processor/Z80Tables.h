// The five instruction tables of 256 handlers, one per opcode space, and the flag tables the
// handlers index. Filled once by InitProcessorTables, constant afterwards.
#pragma once

#include <cstdint>

namespace zelvo {

using OpHandler = void (*)();

extern OpHandler MainOpTable[256];
extern OpHandler CBOpTable[256];
extern OpHandler EDOpTable[256];
extern OpHandler DDOpTable[256];
extern OpHandler FDOpTable[256];

}  // namespace zelvo
