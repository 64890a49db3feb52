// The Spectrum keyboard's eight half-rows and the Kempston joystick byte, driven by host key events.
#pragma once

#include <cstdint>

namespace zelvo {

// Entry k is address line A(8+k); a key that is down has its bit cleared.
extern uint32_t KeyboardRows[8];
// Bit 0 right, 1 left, 2 down, 3 up, 4 fire.
extern uint8_t KempstonState;

}  // namespace zelvo
