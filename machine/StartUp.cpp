#include "machine/StartUp.h"

#include <string>

#include "machine/Keyboard.h"
#include "machine/ModDisplay.h"
#include "machine/Models.h"
#include "machine/Ports.h"
#include "machine/Settings.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "processor/Z80.h"

namespace zelvo {

int32_t DisplayWidth = 256;
int32_t DisplayHeight = 192;
int32_t DisplayMode = 0;
bool DisplayBorder = true;
int32_t DisplayFrameSkip = 0;
bool EmulatedFlash = true;

namespace {
void NoDisplay(int32_t, bool, bool, int32_t) {}
void NoSize(int32_t, int32_t) {}
void NoCall() {}
bool NoSound() { return false; }

constexpr StartUpSeams DefaultStartUp = {NoDisplay, NoSize, NoCall, NoCall, NoSound,
                                         NoCall,    NoCall, NoCall, NoSound};
}  // namespace

StartUpSeams StartUp = DefaultStartUp;
void ResetStartUpSeams() { StartUp = DefaultStartUp; }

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
  AySelectedRegister = 0;
  ScanlineCounter = 0;
  SetBorderColour(7);
}

void StartEmulator() {
  InitProcessorTables();
  ClearRam();

  DisplayWidth = ReadIntSetting("DisplayWidth", 256);
  DisplayHeight = ReadIntSetting("DisplayHeight", 192);
  DisplayMode = ReadIntSetting("DisplayMode", 0);
  DisplayBorder = ReadIntSetting("DisplayBorder", 1) == 1;
  DisplayFrameSkip = static_cast<uint8_t>(ReadIntSetting("DisplayFrameSkip", 0));
  EmulatedFlash = ReadIntSetting("EmulatedFlash", 1) == 1;
  for (int32_t k = 0; k < JoystickKeyCount; ++k)
    JoystickKeys[k] = static_cast<uint16_t>(ReadIntSetting(JoystickSettingKeys[k], DefaultJoystickKeys[k]));

  StartUp.SetUpDisplay(DisplayMode, DisplayBorder, EmulatedFlash, DisplayFrameSkip);
  StartUp.SetWindowSize(DisplayWidth, DisplayHeight);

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
