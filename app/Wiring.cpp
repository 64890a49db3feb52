#include "app/Wiring.h"

#include <algorithm>
#include <memory>
#include <string>

#include "machine/Keyboard.h"
#include "machine/ModDisplay.h"
#include "machine/Models.h"
#include "machine/Ports.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "processor/Z80.h"
#include "sound/modAY8912.h"
#include "sound/modWaveOut.h"

namespace zelvo {

namespace {

// The display set-up: a new screen generator from the display settings, carrying the border colour
// over, and the settings written back. Only the indexed kind exists so far; the renderer kinds show
// the same picture through it until their renderers are built.
void SetUpDisplay(int32_t mode, bool border, bool flash, int32_t frameSkip) {
  const uint16_t borderColour = Output ? Output->borderColour : 7;
  delete Output;
  Output = new TOutput(OutputGdi, border);
  Output->borderColour = borderColour;
  Output->frameSkip = static_cast<uint8_t>(frameSkip);
  Output->flashEnabled = flash;
  WriteSetting("DisplayMode", std::to_string(mode));
  WriteSetting("DisplayBorder", border ? "1" : "0");
  WriteSetting("DisplayFrameSkip", std::to_string(frameSkip));
  WriteSetting("EmulatedFlash", flash ? "1" : "0");
}

void SetWindowSize(int32_t width, int32_t height) {
  WriteSetting("DisplayWidth", std::to_string(width));
  WriteSetting("DisplayHeight", std::to_string(height));
}

void CreateDevices() {}

void FreeDevices() {
  FreeAY();
  delete Output;
  Output = nullptr;
}

bool IsSoundActive() { return SoundActive; }

// When one of them is due: the sound, then the screen, as after every instruction.
DeviceBudget AdvanceDevices(int32_t tstates, int32_t instructions) {
  const SoundBudget sound = AdvanceSound(tstates, instructions);
  const int32_t line = AdvanceScanlines(tstates, instructions);
  return {std::max(1, std::min(sound.tstates, line)), std::max(1, sound.instructions)};
}

}  // namespace

void InstallEmulatorSeams() {
  Seams.AdvanceDevices = AdvanceDevices;
  Seams.ToggleFlash = ToggleFlash;
  Seams.Present = PresentFrame;
  Seams.ResetDevices = ResetDevices;
  Seams.SetModelFromSettings = SetModelFromSettings;
  Seams.PageTrdos = PageTrdos;
  InstallSoundSeams();

  StartUp.SetUpDisplay = SetUpDisplay;
  StartUp.SetWindowSize = SetWindowSize;
  StartUp.CreateDevices = CreateDevices;
  StartUp.FreeDevices = FreeDevices;
  StartUp.OpenWaveOut = OpenWaveOut;
  StartUp.PrefillWaveOut = PrefillWaveOut;
  StartUp.StopWaveOut = StopWaveOut;
  StartUp.CloseWaveOut = CloseWaveOut;
  StartUp.SoundActive = IsSoundActive;
}

void ResetEmulator() {
  if (SoundActive) CloseWaveOut();
  FreeDevices();
  ResetSoundModule();
  ResetDisplayModule();
  ResetKeyboardModule();
  ResetModelsModule();
  ResetPortsModule();
  ResetSettingsModule();
  ResetStartUpSeams();
  ResetProcessorModule();
}

}  // namespace zelvo
