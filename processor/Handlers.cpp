// Placeholder tables until the instruction set lands.
#include "processor/Z80Tables.h"
namespace zelvo {
OpHandler MainOpTable[256];
OpHandler CBOpTable[256];
OpHandler EDOpTable[256];
OpHandler DDOpTable[256];
OpHandler FDOpTable[256];
void InitProcessorTables() {}
}  // namespace zelvo
