#include "app/MachineControl.h"

#include <string>

#include "app/RomRows.h"
#include "app/Wiring.h"
#include "machine/ConfigKeys.h"
#include "machine/Hardware.h"
#include "machine/Joystick.h"
#include "machine/Keyboard.h"
#include "machine/Models.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "media/Plus3Drives.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "processor/Z80.h"
#include "sound/WaveOutput.h"

namespace zelvo {

void StartEmulator() {
  ClearRam();

  const Settings read = ReadSettings();
  Emulated.Hw->Config = read;
  for (int32_t k = 0; k < JoystickKeyCount; ++k) {
    const int32_t codes[JoystickKeyCount] = {read.VK_UP, read.VK_DOWN, read.VK_LEFT, read.VK_RIGHT, read.VK_FIRE};
    Emulated.Hw->Keyboard.JoystickKeys[k] = static_cast<uint16_t>(codes[k]);
  }
  SelectJoystick(read.JoystickType);

  SetUpDisplay(read.DisplayMode, read.DisplayBorder, read.EmulatedFlash, read.DisplayFrameSkip);
  SetWindowSize(read.DisplayWidth, read.DisplayHeight);

  RecreateSound();
  CreateDevices();

  Emulated.Hw->EmulationSpeed = read.EmulationSpeed ? SpeedFromPercent(*read.EmulationSpeed) : SpeedFromDelay(read.InterruptDelay);
  Emulated.Hw->FrameLoop.FramePeriodUs = FramePeriodUsAt(Emulated.Hw->EmulationSpeed);

  // The extra ROM switches are still off here, so this first model switch loads neither extra ROM.
  Emulated.Hw->Config.Betadisk = false;
  ResetMachine();

  Emulated.Hw->Config.Betadisk = read.Betadisk;
  Emulated.Hw->MultifaceEnabled = read.Multiface;
  Emulated.Hw->ExactHardwareEnabled = read.ExactHardware;

  SetModelFromSettings();
  ReleaseAllKeys();
  // The program is about to end for a missing ROM: no device is opened only to be closed again.
  if (Emulated.Hw->ModelRomsMissing) return;

  Emulated.Hw->FrameLoop.NextFrameDeadline = CurrentClock().Milliseconds() + 20;

  if (!AudioDeviceLeftClosed() && OpenWaveOut()) PrefillWaveOut();
}

void ResetMachine() {
  ResetZ80State();
  ResetDevices();  // also clears the paging latches
  ResetPlus3Controller();
  // A ROM opened from a file is the user's machine until a model is chosen.
  if (OpenedRomInForce()) {
    SetModel(Model48K);
    PutOpenedRomBack();
  } else {
    SetModelFromSettings();
  }
  RecreateSound();
}

bool SwitchModel(int32_t model) {
  // Refused before anything changes: the running machine and the stored model stay as they are.
  if (const std::string missing = MissingModelRomsText(model, NeedsBetadiskRom(model)); !missing.empty()) {
    CurrentHost().ShowError(missing);
    return false;
  }
  ForgetOpenedRom();
  Emulated.Hw->CurrentModel = model;
  Emulated.Hw->Config.EmulatedModel = model;
  SaveSetting(Emulated.Hw->Config, "EmulatedModel");
  ResetMachine();
  return true;
}

void ResetCommand() {
  RestartWaveOut();
  ResetMachine();
  ReleaseAllKeys();
}

void ResetButton() { ResetMachine(); }

void ExitCommand() {
  CloseWaveOut();
  CurrentHost().RequestTerminate();
}

void CloseEmulator() { FreeDevices(); }

}  // namespace zelvo
