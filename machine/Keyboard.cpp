#include "machine/Keyboard.h"

namespace zelvo {

uint32_t KeyboardRows[8] = {};
uint8_t KempstonState = 0;

}  // namespace zelvo
