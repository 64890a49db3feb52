#include "app/FrameDriver.h"

#include "processor/modZ80.h"

namespace zelvo {

void RunEmulatedFrame(int32_t& frameClock) { RunFrame(frameClock); }

}  // namespace zelvo
