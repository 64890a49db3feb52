// The exact machine's timing per model: frame and line lengths, when the ULA's picture fetches begin,
// the stalls they cause on contended memory and I/O, how long the interrupt is held, and what an
// unattached port reads (the floating bus). Chosen once by SetModel.
//
//   48K          69,888 T-states, 312 lines of 224; stalls 6,5,4,3,2,1,0,0 from 14,335 over the
//                128 picture T-states of each of 192 lines; RAM 5 contended; I/O stalls; interrupt 32
//   128K, +2     70,908 T-states, lines of 228, from 14,361; RAM 1, 3, 5, 7; I/O stalls; interrupt 36
//   +2A, +3      70,908, lines of 228, stalls 1,0,7,6,5,4,3,2 from 14,365; RAM 4-7; no I/O stalls;
//                interrupt 32
//   Pentagon     71,680 T-states, 320 lines of 224, no stalls; interrupt 32
//   Scorpion     as the simplified machine times it, no stalls; interrupt 32
//
// The ULA fetches, 3 T-states into each 8-T-state group of a picture line, the pixel byte, its
// attribute, the next pixel byte and its attribute; the other four T-states and the border leave the
// bus idle (0xFF). The 48K, 128K and +2 read that on an unattached port. The +2A/+3 show it only on
// ports whose address has bit 0 set and bits 1 and 12-15 clear, and only while paging is not locked,
// and there the bus keeps the last byte fetched until the line's picture ends. The Pentagon and the
// Scorpion read 0xFF.
#pragma once

#include <cstdint>

namespace zelvo {

struct ExactModelTiming {
  int32_t frameTStates;
  int32_t lineTStates;
  int32_t firstFetch;      // T-state of the first stall of the picture; -1: none
  uint8_t pattern[8];      // the stall at each T-state of an 8-T-state group
  uint8_t contendedBanks;  // bit n: RAM bank n
  bool portsContended;
  int32_t interruptLength;
  enum class FloatingBus : uint8_t { Ula, Plus3, None } floatingBus;
};

const ExactModelTiming& ExactTimingOf(int32_t model);

// Installs the model's exact timing (its stall table, contended pages, interrupt length) for the
// exact frame and returns the frame length; or, for the simplified machine, clears it and returns 0.
int32_t SelectExactTiming(int32_t model, bool exact);

// What an unattached port reads at frame T-state t on the model in force.
uint8_t FloatingBusByte(uint16_t port, int32_t t);

}  // namespace zelvo
