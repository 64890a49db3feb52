#include "machine/StartUp.h"

#include <string>

#include "machine/Keyboard.h"
#include "machine/Display.h"
#include "machine/Models.h"
#include "machine/Ports.h"
#include "machine/Settings.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "processor/modZ80.h"

namespace zelvo {

StartUpDisplayValues StartUpDisplay;

namespace {
void NoDisplay(int32_t, bool, bool, int32_t) {}
void NoSize(int32_t, int32_t) {}
void NoCall() {}
bool NoSound() { return false; }

constexpr StartUpSeams DefaultStartUp = {NoDisplay, NoSize, NoCall, NoCall, NoSound,
                                         NoCall,    NoCall, NoCall, NoSound};
}  // namespace

StartUpSeams StartUp = DefaultStartUp;

void ResetStartUpModule() {
  StartUp = DefaultStartUp;
  StartUpDisplay = StartUpDisplayValues{};
}

void SetModelFromSettings() {
  int32_t model = ReadIntSetting("EmulatedModel", 0);
  if (model < 0 || model >= ModelCount) {
    CurrentHost().ShowError("The setting EmulatedModel is " + std::to_string(model) +
                            ", which names no model; the ZX Spectrum 48K is used.");
    model = Model48K;
  }
  SetModel(model);
}

void ResetDevices() {
  Paging = PagingState{};
  Ports.AySelectedRegister = 0;
  ScanlineCounter = 0;
  SetBorderColour(7);
}

void StartEmulator() {
  InitProcessorTables();
  ClearRam();

  StartUpDisplay.DisplayWidth = ReadIntSetting("DisplayWidth", 256);
  StartUpDisplay.DisplayHeight = ReadIntSetting("DisplayHeight", 192);
  StartUpDisplay.DisplayMode = ReadIntSetting("DisplayMode", 0);
  StartUpDisplay.DisplayBorder = ReadIntSetting("DisplayBorder", 1) == 1;
  StartUpDisplay.DisplayFrameSkip = static_cast<uint8_t>(ReadIntSetting("DisplayFrameSkip", 0));
  StartUpDisplay.EmulatedFlash = ReadIntSetting("EmulatedFlash", 1) == 1;
  for (int32_t k = 0; k < JoystickKeyCount; ++k)
    Keyboard.JoystickKeys[k] = static_cast<uint16_t>(ReadIntSetting(JoystickSettingKeys[k], DefaultJoystickKeys[k]));

  const StartUpDisplayValues& display = StartUpDisplay;
  StartUp.SetUpDisplay(display.DisplayMode, display.DisplayBorder, display.EmulatedFlash, display.DisplayFrameSkip);
  StartUp.SetWindowSize(display.DisplayWidth, display.DisplayHeight);

  Seams.RecreateAY();
  StartUp.CreateDevices();

  InterruptDelay = ReadIntSetting("InterruptDelay", 20);
  FramePeriod = InterruptDelay;

  // The extra ROM switches are still off here, so this first model switch loads neither extra ROM.
  ResetMachine();

  Resolution = ReadIntSetting("Resolution", 0);
  AutorebootEnabled = ReadIntSetting("Autoreboot", 0) > 0;
  MultifaceEnabled = ReadIntSetting("Multiface", 1) > 0;
  BetadiskEnabled = ReadIntSetting("Betadisk", 0) > 0;

  SetModelFromSettings();
  ReleaseAllKeys();

  CurrentClock().BeginPeriod();
  NextFrameDeadline = CurrentClock().Milliseconds() + 20;

  const bool active = StartUp.OpenWaveOut();
  SpeakerEnabled = ReadSetting("SpeakerEnabled", "1") == "1";
  AY8912Enabled = ReadSetting("AY8912Enabled", "1") == "1";
  if (active) StartUp.PrefillWaveOut();
}

void SwitchModel(int32_t model) {
  CurrentModel = model;
  WriteSetting("EmulatedModel", std::to_string(model));
  ResetMachine();
}

void ResetCommand() {
  if (StartUp.SoundActive()) {
    StartUp.StopWaveOut();
    StartUp.PrefillWaveOut();
  }
  ResetMachine();
  ReleaseAllKeys();
}

void ResetButton() { ResetMachine(); }

void ExitCommand() {
  if (StartUp.SoundActive()) StartUp.CloseWaveOut();
  CurrentClock().EndPeriod();
  CurrentHost().RequestTerminate();
}

void CloseEmulator() { StartUp.FreeDevices(); }

}  // namespace zelvo
