#include "app/FrameDriver.h"

#include "app/TapeDeck.h"
#include "processor/modZ80.h"

namespace zelvo {

void RunEmulatedFrame(int32_t& frameClock) {
  TapeBeforeFrame();
  RunFrame(frameClock);
}

}  // namespace zelvo
