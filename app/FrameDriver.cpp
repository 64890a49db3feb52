#include "app/FrameDriver.h"

#include "processor/Z80.h"

namespace zelvo {

void RunEmulatedFrame(int32_t& frameClock) { RunFrame(frameClock); }

}  // namespace zelvo
