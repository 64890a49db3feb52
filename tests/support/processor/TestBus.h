// A bus for the processor alone: a flat 64 KB through the page table's slots (MapFlatTestMemory),
// ports and frame-end calls through function pointers the test sets, no devices unless the test gives
// its own, and an opcode-fetch hook the test may install. The processor's tests, its benchmark and
// its fuzz target run the run loop over it.
#pragma once

#include <cstdint>

#include "processor/Seams.h"

namespace zelvo {

struct TestBusState {
  uint8_t (*PortRead)(uint16_t port) = [](uint16_t) -> uint8_t { return 0xFF; };
  void (*PortWrite)(uint16_t port, uint8_t value) = [](uint16_t, uint8_t) {};
  void (*BeforeInterrupt)() = [] {};
  void (*AfterInterrupt)() = [] {};
  // Empty: no devices, the run loop is never stopped for them.
  DeviceBudget (*AdvanceDevices)(int32_t tstates, int32_t instructions, int32_t lastTStates) = nullptr;
  // Empty: no fetch is watched. Otherwise called at every fetch with the state stored in Z80; its
  // result as the bus's Fetched.
  FetchResult (*Fetched)() = nullptr;
  int32_t FrameTStates = 69888;
  int32_t FrameNumber = 0;  // frame ends so far
};

extern TestBusState TestBus;

// The run loop over the test bus, as the machine's own are over its bus.
void RunFrame(int32_t& frameClock);
int32_t StepInstruction();
int32_t FrameEnd();

}  // namespace zelvo
