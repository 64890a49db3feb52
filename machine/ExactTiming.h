// The machine as the hardware times it, per model: frame and line lengths, when the ULA's picture
// fetches stall the processor on contended memory and I/O, how long the interrupt is held, and what
// an unattached port reads (the floating bus). Chosen once by SetModel from ExactHardwareEnabled;
// with it off nothing here is used and the machine runs as the simplified one.
//
//   48K          69,888 T-states, 312 lines of 224; stalls 6,5,4,3,2,1,0,0 from 14,335 over the
//                128 picture T-states of each of 192 lines; RAM 5 contended; I/O stalls; interrupt 32
//   128K, +2     70,908 T-states, 311 lines of 228, from 14,361; RAM 1, 3, 5, 7; I/O stalls;
//                interrupt 36
//   +2A, +3      70,908, lines of 228, stalls 1,0,7,6,5,4,3,2 from 14,365; RAM 4-7; no I/O stalls;
//                interrupt 32
//   Pentagon     71,680 T-states, 320 lines of 224, no stalls; interrupt 32
//   Scorpion     69,888 T-states, 312 lines of 224, no stalls; interrupt 32
//
// The ULA reads, in each 8-T-state group of a picture line, a pixel byte, its attribute, the next
// pixel byte and its attribute, then leaves the bus idle for four T-states; the border leaves it idle
// too. The 48K, 128K and +2 read the byte being fetched on an unattached port, 0xFF when idle. The
// +2A/+3 show the last byte fetched, with bit 0 set, only on ports 0000 xxxx xxxx xx01 and only while
// paging is not locked (0x7FFD bit 5 clear), else 0xFF; they keep it through the idle T-states and
// the border beside the picture. (Their bus also keeps bytes the processor moves on contended memory; that
// is not modelled.) The Pentagon and the Scorpion read 0xFF.
//
// Timing follows the ULA's "early" timing, which every machine shows from cold (a warm one may run
// one T-state later): contention from 14,335 on the 48K.
#pragma once

#include <cstdint>

#include "processor/Memory.h"

namespace zelvo {

// The longest frame, with room for the instruction that runs past its end and for long prefix runs.
constexpr int32_t MaxExactFrameTStates = 71680 + 8192;

enum class FloatingBusKind : uint8_t { Ula, Plus3, None };

struct ExactModelTiming {
  int32_t frameTStates;
  int32_t lineTStates;
  int32_t clockHz;         // the processor's clock
  int32_t firstStall;      // T-state of the first stall of the picture; -1: none
  int32_t firstFetch;      // T-state an unattached port read shows the picture's first pixel byte
  int32_t paperStart;      // T-state the picture's first paper pixel is shown at
  uint8_t pattern[8];      // the stall at each T-state of an 8-T-state group
  uint8_t contendedBanks;  // bit n: RAM bank n
  bool portsContended;
  int32_t interruptLength;
  FloatingBusKind floatingBus;
  bool earReadsOutput;     // with no tape, port 0xFE's bit 6 reads back bit 4 of the last write; else 0
  bool lockBit5;           // 0x7FFD's bit 5 locks the 128K-style paging until a reset
};

const ExactModelTiming& ExactTimingOf(int32_t model);

// What the exact machine's bus reads: chosen by SelectExactTiming, never changed per access.
struct ExactTimingState {
  bool Exact = false;              // the exact processor and bus run the machine
  const ExactModelTiming* Model = nullptr;  // the model's row; set whenever Exact is
  const uint8_t* Delay = nullptr;  // the stall a contended access meets at each frame T-state
  bool PageContended[PageCount] = {};
  bool PortsContended = false;
  int32_t InterruptLength = 32;
  int32_t PortTState = 0;          // the frame T-state a port read being made samples the data bus at
  int32_t Clock = 0;               // the frame T-state where the exact processor stands between runs
};

// Installs the model's exact timing when exact is set and returns its frame length; otherwise makes
// the machine the simplified one and returns 0.
int32_t SelectExactTiming(int32_t model, bool exact);

// What an unattached port reads at frame T-state t on the model in force.
uint8_t FloatingBusByte(uint16_t port, int32_t t);

}  // namespace zelvo
