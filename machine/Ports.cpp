#include "machine/Hardware.h"
#include "machine/Ports.h"
#include "processor/Z80.h"

namespace zelvo {

void UpdateBeeperLevel(uint8_t value) {
  Hw->Ports.glBeeperVal = (value & 0x10) ? 31 : (value & 0x08) ? 2 : 0;
  if (Hw->Ports.glBeeperVal > 0) ConsoleLog(LogInfo, "glBeeperVal=on", 0, true);
}

}  // namespace zelvo
