// One instruction of the machine for the debugger's "Step": the same steps as one pass of the run
// loop (TR-DOS paging, the processor's single step, the devices brought forward by that instruction,
// the frame end with its interrupt once the frame's T-states are used up), without the breakpoint
// check, so stepping off a breakpoint does not stop at it again.
#pragma once

#include <cstdint>

namespace zelvo {

void StepOneInstruction(int32_t& frameClock);

}  // namespace zelvo
