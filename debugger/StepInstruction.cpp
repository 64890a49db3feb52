#include "debugger/StepInstruction.h"

#include "processor/Z80.h"

namespace zelvo {

void StepOneInstruction(int32_t& frameClock) {
  if (frameClock >= 0) {
    const int32_t t = FrameEnd();
    frameClock = frameClock - FrameLoop.FrameTStates - t;
  }
  if (FrameLoop.TrdosPresent) {
    if (Z80.PC >= 0x4000) {
      if (PageTable[0] == TrdosPage) Seams.PageTrdos(false);
    } else if ((Z80.PC & 0xFF00) == 0x3D00 && PageTable[0] == FrameLoop.TrdosEntryPage) {
      Seams.PageTrdos(true);
    }
  }
  const int32_t t = StepInstruction();
  frameClock += t;
  if (Seams.AfterInstruction) Seams.AfterInstruction(t);
  if (Seams.AdvanceDevices) Seams.AdvanceDevices(t, 1, t);
}

}  // namespace zelvo
