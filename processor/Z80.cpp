// Processor state, memory, port slots and seams: the module variables and their start-up values.
#include "processor/Z80.h"

#include <cstring>

namespace zelvo {

uint8_t PageStore[PageCount][PageSize];
int32_t PageTable[5] = {15, 5, 1, 2, 15};

Z80State Z80;

uint8_t* ReadSlots[4];
uint8_t* WriteSlots[4];
bool ContendedSlots[4];
ExactTimingState ExactTiming;
namespace {
uint8_t WriteSink[PageSize];
}

void SyncMemorySlots() {
  for (int slot = 0; slot < 4; ++slot) {
    ReadSlots[slot] = PageStore[PageTable[slot]];
    WriteSlots[slot] = IsWritablePage(PageTable[slot]) ? ReadSlots[slot] : WriteSink;
    ContendedSlots[slot] = ExactTiming.PageContended[PageTable[slot]];
  }
}

namespace {
uint8_t UnassignedPortRead(uint16_t) { return 0xFF; }
void UnassignedPortWrite(uint16_t, uint8_t) {}

void NoCall() {}
void NoTrdosPaging(bool) {}
bool NoBlock(uint8_t, uint16_t, uint16_t) { return false; }

// The per-instruction seams are empty; the rest do nothing.
constexpr ProcessorSeams DefaultSeams = {
    .ConsoleLog = nullptr,
    .CheckBreakpoints = nullptr,
    .AfterInstruction = nullptr,
    .AdvanceDevices = nullptr,
    .ToggleFlash = NoCall,
    .Present = NoCall,
    .FrameAudio = NoCall,
    .ResetDevices = NoCall,
    .SetModelFromSettings = NoCall,
    .RecreateAY = NoCall,
    .PageTrdos = NoTrdosPaging,
    .LoadBlock = NoBlock,
    .SaveBlock = NoBlock,
    .LoadBySignal = nullptr,
};
}  // namespace

PortReadFn PortReadHandler = UnassignedPortRead;
PortWriteFn PortWriteHandler = UnassignedPortWrite;

ProcessorSeams Seams = DefaultSeams;

void ResetSeams() { Seams = DefaultSeams; }

FrameLoopState FrameLoop;

void MapFlatTestMemory() {
  PageTable[0] = MultifacePage;
  PageTable[1] = 1;
  PageTable[2] = 2;
  PageTable[3] = 3;
  PageTable[4] = 15;
  SyncMemorySlots();
}

void ResetZ80State() {
  Z80State fresh;
  fresh.SnapshotR = Z80.SnapshotR;
  fresh.EffectiveAddress = Z80.EffectiveAddress;
  fresh.Displacement = Z80.Displacement;
  Z80 = fresh;
}

void ResetProcessorModule() {
  std::memset(PageStore, 0, sizeof PageStore);
  PageTable[0] = 15;
  PageTable[1] = 5;
  PageTable[2] = 1;
  PageTable[3] = 2;
  PageTable[4] = 15;
  SyncMemorySlots();
  Z80 = Z80State{};
  PortReadHandler = UnassignedPortRead;
  PortWriteHandler = UnassignedPortWrite;
  ResetSeams();
  FrameLoop = FrameLoopState{};
  ExactTiming = ExactTimingState{};
}

}  // namespace zelvo
