// The points where the processor calls into the rest of the emulator: the console log, the
// debugger's breakpoint check, the sound accumulator, the screen's scan-line counter and frame
// presentation, the machine's reset and model switch, the AY generator's re-creation and the tape
// loader. Each is a function pointer that does nothing until its owner installs the real one, so the
// processor builds and runs on its own, at the cost of one call.
//
// The seams called around every instruction (ConsoleLog, CheckBreakpoints, AfterInstruction) are
// empty (nullptr) until installed; while any is installed the run loop takes a slower path that calls
// them. The devices are brought forward through AdvanceDevices, called only when one of them is due.
#pragma once

#include <cstdint>

namespace zelvo {

// How far the processor may run before a device is next due: T-states and instructions; each is at
// least 1.
struct DeviceBudget {
  int32_t tstates;
  int32_t instructions;
};

enum LogLevel : int32_t { LogInfo = 0, LogWarning = 1, LogError = 2 };

struct ProcessorSeams {
  // ConsoleLog(level, text, value printed as PC, force): one trace line; called at every fetch.
  void (*ConsoleLog)(LogLevel level, const char* text, uint16_t value, bool force);
  // Before every instruction; reads PC. True stops the run before the instruction: RunFrame returns
  // with the frame clock where it stands, and the next RunFrame goes on from there.
  bool (*CheckBreakpoints)();
  // After every instruction, with its T-states: the sound accumulator, then the screen's scan-line
  // counter. One seam for both, so the pair costs one call: the program installs a function that
  // makes the two calls in this order.
  void (*AfterInstruction)(int32_t tstates);
  // The devices (tape signal, sound samples and AY blocks, the scan-line counter) brought forward by
  // the given number of instructions of the given T-states in all; the last lastTStates of them are
  // the last instruction's, whose end alone may reach a device's next event, so what falls before it
  // is heard as it was. Returns the budget to the next event. Called with (0, 0, 0) to ask for the
  // budget alone. The run loop calls it when a budget is used up, at the frame end and before an
  // instruction writes to a port, so the devices see exactly what one call per instruction would
  // show them. Nothing of the processor's state is current in Z80 during the call.
  DeviceBudget (*AdvanceDevices)(int32_t tstates, int32_t instructions, int32_t lastTStates);
  // Frame end: the flash phase is inverted every 25th frame; the picture is presented.
  void (*ToggleFlash)();
  void (*Present)();
  // Frame end, after the interrupt: queue the frame's samples when sound is active, then start the
  // next frame's samples at the beginning of the buffer.
  void (*FrameAudio)();
  // Reset: clear the device state the reset owns outside the processor (selected AY register,
  // scan-line counter, border colour 7).
  void (*ResetDevices)();
  // Reset: read the configured model and switch to it.
  void (*SetModelFromSettings)();
  // Reset: free the AY-3-8912 generator and create a new one.
  void (*RecreateAY)();
  // While TR-DOS is present: page it in (true) when PC reaches 0x3Dxx in the entry page, out (false)
  // when PC leaves the ROM area with it in slot 0.
  void (*PageTrdos)(bool in);
  // The tape trap: load one block with the expected flag byte at the address; true when loaded.
  bool (*LoadBlock)(uint8_t flag, uint16_t address, uint16_t length);
  // The tape save trap: write one block of the length from the address with the flag byte; true when
  // it was written.
  bool (*SaveBlock)(uint8_t flag, uint16_t address, uint16_t length);
  // The tape trap: true when the block is to be read from the tape signal instead, by the ROM's own
  // loader under the trap. Empty (nullptr) means never.
  bool (*LoadBySignal)();
};

extern ProcessorSeams Seams;

// Puts every seam back to its default, which does nothing (LoadBlock and SaveBlock return false).
void ResetSeams();

inline void ConsoleLog(LogLevel level, const char* text, uint16_t value, bool force) {
  if (Seams.ConsoleLog) Seams.ConsoleLog(level, text, value, force);
}

}  // namespace zelvo
