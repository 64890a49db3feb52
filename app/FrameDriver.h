// One emulated frame as the program runs it, the same for the desktop window and the headless runner:
// the devices that work per frame (the disk controller's hooks, the tape deck) are called around the
// processor's frame here, so neither front end has to know them.
#pragma once

#include <cstdint>

namespace zelvo {

void RunEmulatedFrame(int32_t& frameClock);

}  // namespace zelvo
