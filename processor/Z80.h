// The Z80 processor: its state, the port handler slots, the instruction tables, the run loop with
// interrupts, NMI, HALT and the frame end, and the reset. One instance for the whole run.
#pragma once

#include <cstdint>

#include "processor/Memory.h"
#include "processor/Seams.h"

namespace zelvo {

// The processor's registers as everything outside the run loop sees them. Default values are the
// reset values; assigning a fresh Z80State resets the processor.
struct Z80State {
  uint16_t AF = 0, BC = 0, DE = 0, HL = 0;
  uint16_t IX = 0xFFFF, IY = 0xFFFF, SP = 0, PC = 0;
  uint8_t R = 0;          // all 8 bits count
  uint8_t I = 0;
  uint8_t RBit7 = 0;      // bit 7 of the value last written by LD R,A
  uint8_t SnapshotR = 0;  // R as last loaded from a snapshot; only the snapshot code touches it
  uint8_t IM = 1;
  uint16_t AltAF = 0, AltBC = 0, AltDE = 0, AltHL = 0;
  uint8_t IFF1 = 0, IFF2 = 0;
  uint8_t Halted = 0;
  int32_t InstrTStates = 0;       // T-states charged so far by the running instruction (current at port calls)
  uint16_t EffectiveAddress = 0;  // operand address of the last CB-family instruction
  int8_t Displacement = 0;        // displacement of the last DDCB/FDCB instruction
};

extern Z80State Z80;

// Flag bits of F.
constexpr uint8_t FlagS = 0x80, FlagZ = 0x40, Flag5 = 0x20, FlagH = 0x10, Flag3 = 0x08, FlagPV = 0x04,
                  FlagN = 0x02, FlagC = 0x01;

// Puts the registers to their reset values (SnapshotR, EffectiveAddress and Displacement kept).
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

// The frame loop's values: what the machine's model switch sets for the run loop and the reset, and
// the frame count and pacing. A fresh one is the state at start-up.
struct FrameLoopState {
  int32_t FrameTStates = 69888;   // T-states from one interrupt to the next
  bool TrdosPresent = false;      // TR-DOS ROM in page 18: the run loop pages it in and out
  int32_t TrdosEntryPage = 16;    // the page (the 48K BASIC ROM) whose code at 0x3Dxx enters TR-DOS
  uint16_t NmiPort = 0x00BF;      // port the NMI reads to page the Multiface in: 0x3F on the +2A/+3, else 0xBF
  int32_t FrameNumber = 0;        // frame ends since start-up
  int32_t NextFrameDeadline = 0;  // milliseconds of the clock layer
  int32_t PacingSlack = 0;        // lateness carried from one frame to the next
  int32_t FramePeriod = 20;       // milliseconds per frame: 40, 20, 10 or 0 (no limit)
};

extern FrameLoopState FrameLoop;

void InitProcessorTables();

// Runs to the frame end and one instruction past it: instructions until frameClock, which counts
// T-states up towards 0, reaches 0; then FrameEnd (interrupt, flash, presentation, sound, pacing),
// which takes FrameLoop.FrameTStates and the interrupt's T-states off frameClock; then one more
// instruction. Without the per-instruction seams (ConsoleLog, CheckBreakpoints, AfterInstruction) the
// frame runs in a threaded interpreter with the registers in host registers, and the devices are
// brought up to date through Seams.AdvanceDevices only when one of them is due and before a port
// write or the tape trap; with any of those seams installed a slower loop calls them around every
// instruction, and returns early when CheckBreakpoints stops the run.
void RunFrame(int32_t& frameClock);

// Executes exactly one instruction, with all its prefixes, from the state in Z80 and leaves the
// result there; returns its T-states (also left in Z80.InstrTStates). In HALT it is the 4 T-state
// idle step, with no fetch and R unchanged. Ports and the tape trap are called as in RunFrame; the
// frame end, the interrupt, the devices and the TR-DOS paging (which RunFrame does before each
// instruction) are not touched. This is the single step of the debugger and of tests.
int32_t StepInstruction();

int32_t FrameEnd();
void TriggerNMI();
void ResetMachine();

// Puts every module variable of the processor back to its start-up value (tests).
void ResetProcessorModule();

}  // namespace zelvo
