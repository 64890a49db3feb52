#include "machine/ExactTiming.h"

#include <array>

#include "machine/Hardware.h"
#include "machine/MemoryMap.h"
#include "machine/Models.h"
#include "processor/Memory.h"

namespace zelvo {


namespace {

using Bus = FloatingBusKind;

constexpr ExactModelTiming Timings[ModelCount] = {
    {.frameTStates = 69888, .lineTStates = 224, .clockHz = 3500000, .firstStall = 14335, .firstFetch = 14338,
     .paperStart = 14336, .pattern = {6, 5, 4, 3, 2, 1, 0, 0}, .contendedBanks = 0x20, .portsContended = true,
     .interruptLength = 32, .floatingBus = Bus::Ula, .earReadsOutput = true, .lockBit5 = false},  // 48K
    {.frameTStates = 70908, .lineTStates = 228, .clockHz = 3546900, .firstStall = 14361, .firstFetch = 14364,
     .paperStart = 14362, .pattern = {6, 5, 4, 3, 2, 1, 0, 0}, .contendedBanks = 0xAA, .portsContended = true,
     .interruptLength = 36, .floatingBus = Bus::Ula, .earReadsOutput = true, .lockBit5 = true},  // 128K
    {.frameTStates = 70908, .lineTStates = 228, .clockHz = 3546900, .firstStall = 14361, .firstFetch = 14364,
     .paperStart = 14362, .pattern = {6, 5, 4, 3, 2, 1, 0, 0}, .contendedBanks = 0xAA, .portsContended = true,
     .interruptLength = 36, .floatingBus = Bus::Ula, .earReadsOutput = true, .lockBit5 = true},  // +2
    {.frameTStates = 70908, .lineTStates = 228, .clockHz = 3546900, .firstStall = 14365, .firstFetch = 14367,
     .paperStart = 14366, .pattern = {1, 0, 7, 6, 5, 4, 3, 2}, .contendedBanks = 0xF0, .portsContended = false,
     .interruptLength = 32, .floatingBus = Bus::Plus3, .earReadsOutput = false, .lockBit5 = false},  // +2A
    {.frameTStates = 70908, .lineTStates = 228, .clockHz = 3546900, .firstStall = 14365, .firstFetch = 14367,
     .paperStart = 14366, .pattern = {1, 0, 7, 6, 5, 4, 3, 2}, .contendedBanks = 0xF0, .portsContended = false,
     .interruptLength = 32, .floatingBus = Bus::Plus3, .earReadsOutput = false, .lockBit5 = false},  // +3
    {.frameTStates = 71680, .lineTStates = 224, .clockHz = 3500000, .firstStall = -1, .firstFetch = -1,
     .paperStart = 17988, .pattern = {}, .contendedBanks = 0, .portsContended = false,
     .interruptLength = 32, .floatingBus = Bus::None, .earReadsOutput = true, .lockBit5 = false},  // Pentagon
    {.frameTStates = 69888, .lineTStates = 224, .clockHz = 3500000, .firstStall = -1, .firstFetch = -1,
     .paperStart = 14336, .pattern = {}, .contendedBanks = 0, .portsContended = false,
     .interruptLength = 32, .floatingBus = Bus::None, .earReadsOutput = true, .lockBit5 = false},  // Scorpion
};

// The stall a contended access meets at each frame T-state, one constant table per distinct
// pattern; the model switch points the bus at its model's.
struct StallTable {
  std::array<uint8_t, MaxExactFrameTStates> at{};
};

constexpr StallTable MakeStalls(const ExactModelTiming& m) {
  StallTable s;
  if (m.firstStall >= 0)
    for (int32_t line = 0; line < 192; ++line)
      for (int32_t k = 0; k < 128; ++k) s.at[m.firstStall + line * m.lineTStates + k] = m.pattern[k & 7];
  return s;
}

constexpr StallTable Stalls48K = MakeStalls(Timings[Model48K]);
constexpr StallTable Stalls128K = MakeStalls(Timings[Model128K]);
constexpr StallTable StallsPlus3 = MakeStalls(Timings[ModelPlus3]);
constexpr StallTable NoStalls{};

constexpr const StallTable* StallsOfModel[ModelCount] = {&Stalls48K, &Stalls128K, &Stalls128K, &StallsPlus3,
                                                         &StallsPlus3, &NoStalls, &NoStalls};

}  // namespace

const ExactModelTiming& ExactTimingOf(int32_t model) {
  return Timings[model >= 0 && model < ModelCount ? model : Model48K];
}

int32_t SelectExactTiming(int32_t model, bool exact) {
  Emulated.Hw->ExactTiming = ExactTimingState{};
  if (!exact) return 0;
  const ExactModelTiming& m = ExactTimingOf(model);
  Emulated.Hw->ExactTiming.Exact = true;
  Emulated.Hw->ExactTiming.Model = &m;
  Emulated.Hw->ExactTiming.Delay = StallsOfModel[&m - Timings]->at.data();
  Emulated.Hw->ExactTiming.InterruptLength = m.interruptLength;
  Emulated.Hw->ExactTiming.PortsContended = m.portsContended;
  for (int32_t bank = 0; bank < 8; ++bank) Emulated.Hw->ExactTiming.PageContended[bank] = (m.contendedBanks >> bank) & 1;
  return m.frameTStates;
}

uint8_t FloatingBusByte(uint16_t port, int32_t t) {
  if (!Emulated.Hw->ExactTiming.Model) return 0xFF;
  const ExactModelTiming& m = *Emulated.Hw->ExactTiming.Model;
  if (m.floatingBus == Bus::None) return 0xFF;
  const bool plus3 = m.floatingBus == Bus::Plus3;
  if (plus3 && ((port & 0xF003) != 0x0001 || (Emulated.Hw->Paging.Latch7FFD & 0x20))) return 0xFF;
  const int32_t fromTop = t - m.firstFetch;
  if (fromTop < 0) return 0xFF;
  const int32_t line = fromTop / m.lineTStates;
  int32_t inLine = fromTop % m.lineTStates;
  if (line >= 192) return 0xFF;
  if (inLine >= 128) {
    if (!plus3) return 0xFF;
    inLine = 127;  // the +2A/+3 hold the line's last fetch
  }
  int32_t step = inLine & 7;
  if (step >= 4) {
    if (!plus3) return 0xFF;
    step = 3;
  }
  const int32_t column = (inLine >> 3) * 2 + (step >> 1);
  const uint8_t* screen = Emulated.Cpu->PageStore[Emulated.Hw->ScreenPage];
  const uint8_t byte = (step & 1) ? screen[0x1800 + (line >> 3) * 32 + column]
                                  : screen[((line & 0xC0) << 5) | ((line & 7) << 8) | ((line & 0x38) << 2) | column];
  return plus3 ? static_cast<uint8_t>(byte | 1) : byte;
}

}  // namespace zelvo
