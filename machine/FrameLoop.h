// The frame loop's values: what the model switch sets for the run loop's bus and the reset (frame
// length, the TR-DOS and tape-trap pages, the NMI port), and the frame count and pacing. A fresh
// one is the state at start-up.
#pragma once

#include <cstdint>

namespace zelvo {

struct FrameLoopState {
  int32_t FrameTStates = 69888;   // T-states from one interrupt to the next
  bool TrdosPresent = false;      // TR-DOS ROM in page 18: the fetch hook pages it in and out
  int32_t TrdosEntryPage = 16;    // the page (the 48K BASIC ROM) whose code at 0x3Dxx enters TR-DOS
  int32_t TapeTrapPage = -1;      // the page whose LD-BYTES the load trap watches; -1 none (machine/BasicRom.h)
  int32_t TapeSaveTrapPage = -1;  // the page whose SA-BYTES the save trap watches; -1 none
  uint16_t NmiPort = 0x00BF;      // port the NMI reads to page the Multiface in: 0x3F on the +2A/+3, else 0xBF
  // Whether anything answers the NMI's read: the Multiface when fitted, the Scorpion's TR-DOS always.
  // Otherwise the ROM's own handler at 0x0066 runs, as on a Spectrum with nothing plugged in.
  bool NmiPagesIn = true;
  // Where the running frame is: T-states to its end while negative, past it once the frame's last
  // instruction ran over. Every runner and the snapshots read this one counter.
  int32_t Clock = -69888;
  int32_t FrameNumber = 0;        // frame ends since start-up
  uint32_t ModelSwitches = 0;     // model switches (every reset and snapshot load has one) since start-up
  // Pokes, taken NMIs and debugger steps from outside the running program (a trainer, the
  // debugger, the NMI key) since start-up: no recorded frame holds them, so a recording takes a
  // snapshot after each.
  uint32_t OutsideChanges = 0;
  int32_t NextFrameDeadline = 0;  // milliseconds of the clock layer
  int32_t PacingSlack = 0;        // lateness carried from one frame to the next
  int32_t FramePeriodUs = 20000;  // microseconds per frame, 0 for no limit
  int32_t PeriodCarryUs = 0;      // the part of a millisecond the last frame's deadline left over
  // Frame ends between two turns of the FLASH attributes' phase: 25 on the simplified machine; the
  // hardware's frame counter turns it every 16 (bit 4 of the count).
  int32_t FlashFrames = 25;
};

}  // namespace zelvo
