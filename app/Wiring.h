// The composition root: connects the processor's seams and the start-up's device calls to the modules
// that fill them, once, before start-up.
#pragma once

namespace zelvo {

void InstallEmulatorSeams();
// Puts every seam back to its default and frees the devices (tests).
void ResetEmulator();

}  // namespace zelvo
