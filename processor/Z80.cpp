// Processor state, memory and seams: the module variables and their start-up values.
#include "processor/Z80.h"

#include <cstring>

#include "processor/Z80Tables.h"

namespace zelvo {

uint8_t PageStore[PageCount][PageSize];
int32_t PageTable[5] = {15, 5, 1, 2, 15};

Z80State Z80;

uint8_t* ReadSlots[4];
uint8_t* WriteSlots[4];
namespace {
uint8_t WriteSink[PageSize];
}

void SyncMemorySlots() {
  for (int slot = 0; slot < 4; ++slot) ReadSlots[slot] = WriteSlots[slot] = PageStore[PageTable[slot]];
  if (PageTable[0] != MultifacePage) WriteSlots[0] = WriteSink;
}

ProcessorSeams Seams;

void ResetSeams() { Seams = ProcessorSeams{}; }

void InitProcessorTables() {
  for (int v = 0; v < 256; ++v) SZ53PTable[v] = static_cast<uint8_t>(SZ53Table[v] | ParityTable[v]);
}

void AcceptNmi() {
  Z80.IFF2 = Z80.IFF1;
  Z80.IFF1 = 0;
  ++Z80.R;
  Push(Z80.PC);
  Z80.PC = 0x0066;
  Z80.InstrTStates += 11;
}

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
  ResetSeams();
}

}  // namespace zelvo
