// Processor state, memory and seams: the module variables and their start-up values.
#include "processor/Z80.h"

#include <cstring>

#include "processor/Memory.h"
#include "processor/Z80Tables.h"

namespace zelvo {

namespace {
// Where every machine's writes to a ROM slot go; nothing reads it.
uint8_t WriteSink[PageSize];
// The processor state used before a machine is chosen.
ProcessorState StartUpProcessor{ProcessorState::StaticStorage{}};
}  // namespace

// A cache line of its own: every memory access reads it, and nothing else written often shares it.
alignas(64) EmulatedMachine Emulated{.Cpu = &StartUpProcessor};

ProcessorState& StartUpProcessorPart() { return StartUpProcessor; }

void ProcessorState::SyncSlots() {
  for (int slot = 0; slot < 4; ++slot) {
    ReadSlots[slot] = PageStore[PageTable[slot]];
    WriteSlots[slot] = IsWritablePage(PageTable[slot]) ? ReadSlots[slot] : WriteSink;
  }
}

ProcessorSeams Seams;

void ResetSeams() { Seams = ProcessorSeams{}; }

void AcceptNmi() {
  Emulated.Cpu->Z80.IFF2 = Emulated.Cpu->Z80.IFF1;
  Emulated.Cpu->Z80.IFF1 = 0;
  ++Emulated.Cpu->Z80.R;
  Push(Emulated.Cpu->Z80.PC);
  Emulated.Cpu->Z80.PC = 0x0066;
  Emulated.Cpu->Z80.InstrTStates += 11;
}

void MapFlatTestMemory() {
  Emulated.Cpu->PageTable[0] = FlatLowPage;
  Emulated.Cpu->PageTable[1] = 1;
  Emulated.Cpu->PageTable[2] = 2;
  Emulated.Cpu->PageTable[3] = 3;
  Emulated.Cpu->PageTable[4] = 15;
  SyncMemorySlots();
}

void ResetZ80State() {
  Z80State fresh;
  fresh.SnapshotR = Emulated.Cpu->Z80.SnapshotR;
  fresh.EffectiveAddress = Emulated.Cpu->Z80.EffectiveAddress;
  fresh.Displacement = Emulated.Cpu->Z80.Displacement;
  Emulated.Cpu->Z80 = fresh;
}


}  // namespace zelvo
