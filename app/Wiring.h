// The composition root: connects the processor's seams and the debugger's hooks to the modules that
// fill them, once, before start-up, and holds the devices the start-up calls (MachineControl.h). No
// module installs another's seam.
// Left empty until a front end fills them: the debugger's breakpoint check and the console log. The
// ROM files come from the configuration file's ROM rows in both programs; the window adds its options
// dialog's list over them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "machine/VideoRenderer.h"
#include "processor/Seams.h"
#include "sound/WaveOutput.h"

namespace zelvo {

void InstallEmulatorSeams();
// The headless runner's --wav output: every frame's played samples; nullptr removes it.
void InstallFrameAudioTap(FrameAudioTapFn tap);
// After InstallEmulatorSeams: start-up opens no audio device (runs faster than real time).
void LeaveAudioDeviceClosed();

// What the desktop window adds, installed after InstallEmulatorSeams: the console log writer, the
// window's sizing of its picture area (after the size has been written back) and the ROM rows read
// from the configuration file.
struct DesktopSeams {
  void (*ConsoleLog)(LogLevel level, const char* text, uint16_t value, bool force) = nullptr;
  // True once the console writes nothing more (its call counter has passed its limit): the log seam is
  // then taken away, so the run loop goes back to its path without per-instruction calls.
  bool (*ConsoleLogSpent)() = nullptr;
  void (*SizeWindow)(int32_t width, int32_t height) = nullptr;
  // The options dialog's ROM rows; none keeps the rows read from the configuration file.
  std::optional<std::string> (*RomListName)(int32_t slot) = nullptr;
  // The debugger window's calls: the main window's EmulationState, one instruction for "Step", and
  // the window's redraw.
  void (*SetEmulationState)(int32_t state) = nullptr;
  void (*StepInstruction)() = nullptr;
  void (*RedrawDebugger)() = nullptr;
  // A breakpoint stopped the run: the debugger window comes up showing where, and says why.
  void (*DebuggerStopped)(const std::string& reason) = nullptr;
  // The renderer of an output kind (1 RGB, 2 overlay) for the main window; none when the window
  // cannot have one. A kind without a renderer, or whose renderer fails to initialise, is shown by
  // the indexed kind with one warning in the console; the stored DisplayMode stays.
  std::unique_ptr<TVideoRendererClass> (*MakeRenderer)(uint8_t kind) = nullptr;
};
void InstallDesktopSeams(const DesktopSeams& desktop);
// Between frames: takes the console log seam away once the console is spent.
void DropSpentConsoleLog();
// While a tape signal plays unpaced (fast loading) the frames are silent and the sound accumulator is
// left out of the per-instruction seam; false puts the normal seams back.
void SelectTapeSeams(bool fastSignal);
// Puts every seam back to its default and frees the devices (tests).
void ResetEmulator();

// The machine's devices as the start-up and the resets call them (MachineControl.h).
// A new screen generator from the display settings, which are written back.
void SetUpDisplay(int32_t mode, bool border, bool flash, int32_t frameSkip);
// The picture area's size written back, and the window sized to it.
void SetWindowSize(int32_t width, int32_t height);
// The tape and the disk controller made fresh; and freed with the sound and screen generators.
void CreateDevices();
void FreeDevices();
// A fresh AY generator and the sound stream chosen for the model.
void RecreateSound();
// Set by LeaveAudioDeviceClosed: start-up opens no device.
bool AudioDeviceLeftClosed();

}  // namespace zelvo
