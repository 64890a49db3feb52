// The Z80 processor: its state, the port handler slots, the instruction tables, the run loop with
// interrupts, NMI, HALT and the frame end, and the reset. One instance for the whole run.
#pragma once

#include <cstdint>

#include "processor/Memory.h"
#include "processor/Seams.h"

namespace zelvo {

struct Z80State {
  uint16_t AF, BC, DE, HL;
  uint16_t IX, IY, SP, PC;
  uint8_t R;          // all 8 bits count
  uint8_t I;
  uint8_t RBit7;      // bit 7 of the value last written by LD R,A
  uint8_t SnapshotR;  // R as last loaded from a snapshot; only the snapshot code touches it
  uint8_t IM;
  uint16_t AltAF, AltBC, AltDE, AltHL;
  uint8_t IFF1, IFF2;
  uint8_t Halted;
  int32_t InstrTStates;       // T-states charged so far by the running instruction
  uint16_t EffectiveAddress;  // operand address of the CB family
  int8_t Displacement;        // displacement of a DDCB/FDCB instruction
};

extern Z80State Z80;

// Flag bits of F.
constexpr uint8_t FlagS = 0x80, FlagZ = 0x40, Flag5 = 0x20, FlagH = 0x10, Flag3 = 0x08, FlagPV = 0x04,
                  FlagN = 0x02, FlagC = 0x01;

// Puts the state to its reset values (SnapshotR, EffectiveAddress and Displacement untouched).
void ResetZ80State();

// Stack operations through the memory primitives.
inline void Push(uint16_t value) {
  Z80.SP = static_cast<uint16_t>(Z80.SP - 2);
  WriteWord(Z80.SP, value);
}
inline uint16_t Pop() {
  uint16_t value = ReadWord(Z80.SP);
  Z80.SP = static_cast<uint16_t>(Z80.SP + 2);
  return value;
}

// The current model's I/O pair; the machine installs it. Reads of unassigned ports give 0xFF.
using PortReadFn = uint8_t (*)(uint16_t port);
using PortWriteFn = void (*)(uint16_t port, uint8_t value);
extern PortReadFn PortReadHandler;
extern PortWriteFn PortWriteHandler;

// Machine values the run loop and the reset read or clear; the machine's model switch sets them.
extern int32_t FrameTStates;  // T-states from one interrupt to the next
extern bool TrdosPresent;       // TR-DOS ROM in page 18: the run loop pages it in and out
extern int32_t TrdosEntryPage;  // the page (the 48K BASIC ROM) whose code at 0x3Dxx enters TR-DOS
extern uint16_t NmiPort;      // port the NMI reads to page the Multiface in: 0x3F on the +2A/+3, else 0xBF

// Run loop and frame end.
extern int32_t FrameNumber;        // frame ends since start-up
extern int32_t NextFrameDeadline;  // milliseconds of the clock layer
extern int32_t PacingSlack;        // lateness carried from one frame to the next
extern int32_t FramePeriod;        // milliseconds per frame: 40, 20, 10 or 0 (no limit)

void InitProcessorTables();
uint8_t FetchOpcode();
void RunFrame(int32_t& frameClock);
int32_t FrameEnd();
void TriggerNMI();
void ResetMachine();

// Puts every module variable of the processor back to its start-up value (tests).
void ResetProcessorModule();

}  // namespace zelvo
