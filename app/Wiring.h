// The composition root: connects the processor's seams and the start-up's device calls to the modules
// that fill them, once, before start-up.
#pragma once

namespace zelvo {

void InstallEmulatorSeams();
// After InstallEmulatorSeams: start-up opens no audio device (runs faster than real time).
void LeaveAudioDeviceClosed();
// Puts every seam back to its default and frees the devices (tests).
void ResetEmulator();

}  // namespace zelvo
