// The Spectrum around the processor: the bus the run loop is built over. Memory goes through the
// slot pointers derived from the page table, ports through the current model's port decoders, the
// devices (tape signal, sound, scan lines) are brought forward when one is due, and the fetches of
// a few ROM addresses are the machine's: the TR-DOS ROM pages in at 0x3Dxx of the 48K BASIC ROM and
// out above 0x3FFF, and the tape routines of that ROM are trapped (LD-BYTES loads a block at once,
// SA-BYTES saves one, each where machine/BasicRom.h knows the routine), with nothing patched into
// the ROM.
//
// This bus runs the simplified machine, without contention (the hooks return no wait); the exact
// machine (app/ExactRun.cpp) runs its exact processor over a bus of its own that reaches the same
// memory, ports, traps and devices through this one.
//
// Only app/MachineRun.cpp and app/ExactRun.cpp include this file; everything else runs the machine
// through MachineRun.h.
#pragma once

#include <cstdint>

#include "app/MachineRun.h"
#include "machine/FrameLoop.h"
#include "machine/Hardware.h"
#include "machine/MemoryMap.h"
#include "processor/Memory.h"
#include "processor/RunLoop.h"
#include "processor/Z80.h"

namespace zelvo {

class SpectrumBus {
 public:
  static constexpr bool Contended = false;
  static constexpr bool WatchesFetches = true;

  Z80State& Registers() { return Emulated.Cpu->Z80; }

  ZELVO_INLINE uint8_t Read(uint16_t a) const { return slots_.read[a >> 14][a & 0x3FFF]; }
  ZELVO_INLINE void Write(uint16_t a, uint8_t v) { slots_.write[a >> 14][a & 0x3FFF] = v; }
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  ZELVO_INLINE int32_t MemoryContention(uint16_t, int32_t) const { return 0; }
  ZELVO_INLINE int32_t PortContention(uint16_t, int32_t) const { return 0; }

  int32_t FrameTStates() const { return Emulated.Hw->FrameLoop.FrameTStates; }
  void BeforeInterrupt();
  void AfterInterrupt();
  DeviceBudget AdvanceDevices(int32_t tstates, int32_t instructions, int32_t lastTStates);

  // Per 256-byte stretch: 0 nothing watched, 1 every fetch (TR-DOS's entry and exit), 2 the tape
  // traps' two addresses.
  ZELVO_INLINE bool FetchWatched(uint16_t pc) const { return WatchedIn(watch_, pc); }
  ZELVO_INLINE static bool WatchedIn(const uint8_t* watch, uint16_t pc) {
    const uint8_t kind = watch[pc >> 8];
    if (kind == 0) [[likely]]
      return false;
    return kind == 1 || pc == TapeTrapAddress || pc == TapeSaveTrapAddress;
  }
  // The watch in force until the next PrepareRun.
  const uint8_t* FetchWatch() const { return watch_; }
  // The loading trap may start the tape or load a block the program's own loader goes on from.
  bool FetchSyncsDevices(uint16_t pc) const { return pc == TapeTrapAddress && Emulated.Cpu->PageTable[0] == Emulated.Hw->FrameLoop.TapeTrapPage; }
  FetchResult Fetched() {
    const uint16_t pc = Emulated.Cpu->Z80.PC;
    const int32_t slot0 = Emulated.Cpu->PageTable[0];
    if (pc == TapeTrapAddress && slot0 == Emulated.Hw->FrameLoop.TapeTrapPage) return LoadTrap();
    if (pc == TapeSaveTrapAddress && slot0 == Emulated.Hw->FrameLoop.TapeSaveTrapPage) return SaveTrap();
    PageTrdosAt(pc);
    return FetchGoOn;
  }

  // The slot pointers and the fetch watch from the page table and the model's pages.
  void PrepareRun();

  FrameSound frameSound = FrameSound::Heard;
  // The debugger's port breakpoints, called before the port is: the edge's, empty without one.
  void (*checkPortIn)(uint16_t port) = nullptr;
  void (*checkPortOut)(uint16_t port) = nullptr;
  // The debugger's memory breakpoints, called before the access is made; empty without one.
  void (*checkRead)(uint16_t address) = nullptr;
  void (*checkWrite)(uint16_t address) = nullptr;

 private:
  // LD-BYTES: with the tape to be read as a signal the ROM's own loader goes on (the tape may have
  // started); otherwise the block is loaded at once.
  FetchResult LoadTrap() {
    if (LoadsBySignal()) return FetchGoOn;
    FinishLoad(LoadBlock());
    return FetchTaken;
  }
  bool LoadsBySignal();
  bool LoadBlock();
  void FinishLoad(bool loaded);
  FetchResult SaveTrap();
  void PageTrdosAt(uint16_t pc);

  // Per 256-byte stretch of the address space: whether a fetch there is the machine's.
  const uint8_t* watch_ = nullptr;
  SlotPointers slots_;
};

// The one Spectrum bus of the program.
SpectrumBus& MachineBus();

}  // namespace zelvo
