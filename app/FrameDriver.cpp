#include "app/FrameDriver.h"

#include "app/TapeAutoLoad.h"
#include "app/TapeDeck.h"
#include "app/Wiring.h"
#include "media/Betadisk.h"
#include "processor/Z80.h"

namespace zelvo {

// The disk controller latches the selected drive for the frame and lets it go after, so a drive is
// ready exactly when its image file exists at the start of the frame.
void RunEmulatedFrame(int32_t& frameClock) {
  uint8_t unused = 0;
  TapeAutoLoadBeforeFrame();
  TapeBeforeFrame();
  if (FrameLoop.TrdosPresent) BetadiskAccess(BetadiskLatchDrive, unused);
  RunFrame(frameClock);
  DropSpentConsoleLog();
  if (FrameLoop.TrdosPresent) BetadiskAccess(BetadiskReleaseDrive, unused);
}

}  // namespace zelvo
