// The composition root: connects the processor's seams and the start-up's device calls to the modules
// that fill them, once, before start-up.
#pragma once

namespace zelvo {

void InstallEmulatorSeams();
// While a tape signal plays unpaced (fast loading) the frames are silent and the sound accumulator is
// left out of the per-instruction seam; false puts the normal seams back.
void SelectTapeSeams(bool fastSignal);
// Puts every seam back to its default and frees the devices (tests).
void ResetEmulator();

}  // namespace zelvo
