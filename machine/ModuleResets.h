// The one list of module resets below the sound layer, in the order the program and the tests put
// the machine back to its start-up state. The composition root's ResetEmulator adds the layers above.
#pragma once

namespace zelvo {

// Processor, memory map and models, ports, settings, keyboard, screen generator and start-up: every
// module's state and seams back to their defaults. Frees the screen generator.
void ResetMachineModules();

}  // namespace zelvo
