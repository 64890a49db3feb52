// Auto-load: opening a tape with the TapeAutoLoad setting on (the default) resets the machine and
// types what starts the ROM's tape loader on the model, so the tape's program runs with no typing.
// The 48K types LOAD "" at its BASIC prompt, as its ROM's editor takes it; the 128K, +2, +2A and +3 take their start menu's tape
// loader; the Pentagon and Scorpion enter 128 BASIC from their menus and type LOAD "". The keys go
// through the KeyTyper, one frame at a time, from the frame driver that both front ends run.
#pragma once

#include <cstdint>
#include <optional>

#include "app/KeyTyper.h"
#include "machine/BasicRom.h"

namespace zelvo {

struct TapeAutoLoadSequence {
  const char* keys;    // in the KeyTyper's notation
  int32_t readyFrame;  // frames after the reset before the ROM takes the first key
};
TapeAutoLoadSequence TapeAutoLoadFor(int32_t model, BasicEditor editor);

// The typing under way (Session.TapeAutoLoad): the keys left, the frame count and the frame of the
// first key.
struct TapeAutoLoadState {
  std::optional<KeyTyper> typer;
  int32_t frame = 0;
  int32_t start = 0;
};

// The TapeAutoLoad setting (default 1).
bool TapeAutoLoadEnabled();
// Resets the machine and starts typing the current model's sequence.
void StartTapeAutoLoad();
// True while keys are still to be typed.
bool TapeAutoLoadRunning();
// The frame driver calls this before every frame.
void TapeAutoLoadBeforeFrame();
// Stops typing and releases the keys (also the start-up value, for tests).
void CancelTapeAutoLoad();

}  // namespace zelvo
