// The tape deck as the program drives it: opening a TAP or TZX file into the player, starting the
// player when the ROM's loader runs, and fast loading (TapeFastLoad, default 1): while the signal
// plays the emulation runs unpaced and silent, showing every eighth picture, and pacing, sound and
// the picture come back when the tape stops. With TapeFastLoad 0 the signal plays in real time.
//
// The player is advanced after every instruction only while it plays (the wiring's per-instruction
// seam), so a machine with no tape playing runs exactly as before.
#pragma once

#include <cstdint>
#include <filesystem>

namespace zelvo {

struct TapeDeckState {
  bool fastLoad = true;     // TapeFastLoad, read when a tape is opened
  bool autoPlay = false;    // a tape is in and starts when the ROM's loader runs
  bool fastRunning = false;  // the unpaced, silent mode is on
  int32_t savedPeriod = 20;
  uint8_t savedFrameSkip = 0;
};

extern TapeDeckState TapeDeck;

// Reads and checks the whole file; on a damaged file shows one error and leaves the tape as it was.
bool OpenTapeFile(const std::filesystem::path& file);
// The trap's question: with a tape in the player, everything is read from its signal for now; the
// instant trap is for the ROM blocks of a fast-loading tape.
bool TapeLoadsBySignal();
// Before every frame (the frame driver): auto-play, and fast loading on or off.
void TapeBeforeFrame();
// After every instruction while the tape plays.
void AdvanceTapeSignal(int32_t tstates);

void ResetTapeDeck();

}  // namespace zelvo
