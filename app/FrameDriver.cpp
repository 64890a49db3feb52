#include "app/FrameDriver.h"

#include "app/TapeAutoLoad.h"
#include "processor/modZ80.h"

namespace zelvo {

void RunEmulatedFrame(int32_t& frameClock) {
  TapeAutoLoadBeforeFrame();
  RunFrame(frameClock);
}

}  // namespace zelvo
