// The composition root: connects the processor's seams, the ports' devices and the start-up's device
// calls to the modules that fill them, once, before start-up. No module installs another's seam.
// Left empty until their modules exist: the debugger's breakpoint check, the console log, the tape
// loader, the Beta Disk controller and the options dialog's ROM list.
#pragma once

#include "sound/WaveOutput.h"

namespace zelvo {

void InstallEmulatorSeams();
// The headless runner's --wav output: every frame's played samples; nullptr removes it.
void InstallFrameAudioTap(FrameAudioTapFn tap);
// After InstallEmulatorSeams: start-up opens no audio device (runs faster than real time).
void LeaveAudioDeviceClosed();
// Puts every seam back to its default and frees the devices (tests).
void ResetEmulator();

}  // namespace zelvo
