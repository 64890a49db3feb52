// Start-up, model switching, the reset commands and shutdown. The devices above the machine (sound
// output, tape, disk controller, the display the front end chooses) are reached through StartUpSeams,
// which the program's composition root fills in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "machine/Models.h"

namespace zelvo {

struct StartUpSeams {
  // Builds the screen generator from the display settings and writes them back.
  void (*SetUpDisplay)(int32_t mode, bool border, bool flash, int32_t frameSkip);
  // Sizes the main window's picture area and writes the size back.
  void (*SetWindowSize)(int32_t width, int32_t height);
  // Creates the tape object and the disk controller, replacing earlier ones.
  void (*CreateDevices)();
  // Frees the tape object, the disk controller, the sound generator and the screen generator.
  void (*FreeDevices)();
  // Opens the wave device (reads SoundEnabled); its result is the sound module's Sound.SoundActive.
  bool (*OpenWaveOut)();
  // Queues the first twelve buffers when sound is active.
  void (*PrefillWaveOut)();
  // Stops the device, returning every queued buffer (only called while sound is active).
  void (*StopWaveOut)();
  void (*CloseWaveOut)();
  bool (*SoundActive)();
  // Frees the AY-3-8912 generator and creates a new one.
  void (*RecreateAY)();
  // The reset line of the +3's disk controller (its disks stay in their drives).
  void (*ResetDiskController)();
  // What SetModel does when ROM files of the model are missing.
  MissingRomPolicy MissingRoms = MissingRomPolicy::EndRun;
  // The options dialog's ROM list: the stored name of a slot, or none before the dialog has been
  // shown.
  std::optional<std::string> (*RomListName)(int32_t slot) = NoRomList;
};

extern StartUpSeams StartUp;

// What surrounds the machine back to its defaults: the seams the composition root fills in, the ROM
// search, the configuration store and the missing-ROM policy, and no screen generator. The machine itself is made fresh by assigning fresh state.
void ResetMachineEdge();

// The start-up sequence: tables, RAM, display, devices, reset, the configured model with its extra
// ROMs, keys, pacing and sound.
void StartEmulator();

// Switches to the model of Hw->Config.EmulatedModel (read at start-up: a value outside the seven
// models was reported there and the 48K is used).
void SetModelFromSettings();
// What the reset clears outside the processor: the paging latches, selected AY register, scan-line
// counter, border.
void ResetDevices();

// The machine reset: the processor's registers, the devices the reset clears, the configured model,
// a fresh AY generator.
void ResetMachine();

// The toolbar model buttons: write the setting and reset at once. A model whose ROM files are missing
// is refused with the message naming them (false), and nothing changes.
bool SwitchModel(int32_t model);
// The Reset command of the File menu: restart the sound stream, reset, release all keys.
void ResetCommand();
// The toolbar's Reset button: the machine reset alone.
void ResetButton();
// The Exit command: close the sound device, give back the timer resolution, ask to terminate.
void ExitCommand();
// The main window closes: free the devices.
void CloseEmulator();

}  // namespace zelvo
