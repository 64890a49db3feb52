#include "frontend/dialogs/StepInstruction.h"

#include "processor/Z80Tables.h"
#include "processor/modZ80.h"

namespace zelvo {

void StepOneInstruction(int32_t& frameClock) {
  if (frameClock >= 0) {
    const int32_t t = FrameEnd();
    frameClock = frameClock - FrameTStates - t;
  }
  if (TrdosPresent) {
    if (Z80.PC >= 0x4000) {
      if (PageTable[0] == TrdosPage) Seams.PageTrdos(false);
    } else if ((Z80.PC & 0xFF00) == 0x3D00 && PageTable[0] == TrdosEntryPage) {
      Seams.PageTrdos(true);
    }
  }
  Z80.InstrTStates = 0;
  if (Z80.Halted == 1)
    MainOpTable[0x00]();
  else
    MainOpTable[FetchOpcode()]();
  frameClock += Z80.InstrTStates;
  if (Seams.AfterInstruction) Seams.AfterInstruction(Z80.InstrTStates);
}

}  // namespace zelvo
