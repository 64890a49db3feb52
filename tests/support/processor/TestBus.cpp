#include "tests/support/processor/TestBus.h"

#include "processor/Memory.h"
#include "processor/RunLoop.h"
#include "processor/Z80.h"

namespace zelvo {

TestBusState TestBus;

namespace {

// The watch costs what the machine's does: one table look-up per fetch.
struct Watches {
  uint8_t none[256] = {};
  uint8_t all[256] = {};
  constexpr Watches() {
    for (uint8_t& w : all) w = 1;
  }
};
constexpr Watches watches;

struct FlatBus {
  static constexpr bool Contended = false;
  static constexpr bool WatchesFetches = true;

  Z80State& Registers() { return Emulated.Cpu->Z80; }
  ZELVO_INLINE uint8_t Read(uint16_t a) const { return slots.read[a >> 14][a & 0x3FFF]; }
  ZELVO_INLINE void Write(uint16_t a, uint8_t v) { slots.write[a >> 14][a & 0x3FFF] = v; }
  uint8_t In(uint16_t port) {
    const uint8_t v = TestBus.PortRead(port);
    SyncSlots();
    return v;
  }
  void Out(uint16_t port, uint8_t value) {
    TestBus.PortWrite(port, value);
    SyncSlots();
  }
  int32_t MemoryContention(uint16_t, int32_t) const { return 0; }
  int32_t PortContention(uint16_t, int32_t) const { return 0; }
  int32_t FrameTStates() const { return TestBus.FrameTStates; }
  void BeforeInterrupt() {
    ++TestBus.FrameNumber;
    TestBus.BeforeInterrupt();
  }
  void AfterInterrupt() { TestBus.AfterInterrupt(); }
  DeviceBudget AdvanceDevices(int32_t tstates, int32_t instructions, int32_t lastTStates) {
    if (TestBus.AdvanceDevices) return TestBus.AdvanceDevices(tstates, instructions, lastTStates);
    return {1 << 24, 1 << 30};
  }
  ZELVO_INLINE bool FetchWatched(uint16_t pc) const { return watch[pc >> 8] != 0; }
  bool FetchSyncsDevices(uint16_t) const { return true; }
  FetchResult Fetched() {
    const FetchResult r = TestBus.Fetched();
    SyncSlots();
    return r;
  }
  void PrepareRun() {
    SyncSlots();
    watch = TestBus.Fetched ? watches.all : watches.none;
  }
  void SyncSlots() {
    SyncMemorySlots();
    slots.CopyFrom(*Emulated.Cpu);
  }
  const uint8_t* watch = watches.none;
  SlotPointers slots;
};

FlatBus Bus;

}  // namespace

void RunFrame(int32_t& frameClock) { Runner<FlatBus>::RunFrame(Bus, frameClock); }
int32_t StepInstruction() { return Runner<FlatBus>::StepInstruction(Bus); }
int32_t FrameEnd() { return Runner<FlatBus>::FrameEnd(Bus); }

}  // namespace zelvo
