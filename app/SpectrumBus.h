// The Spectrum around the processor: the bus the run loop is built over. Memory goes through the
// slot pointers derived from the page table, ports through the current model's port decoders, the
// devices (tape signal, sound, scan lines) are brought forward when one is due, and the fetches of
// a few ROM addresses are the machine's: the TR-DOS ROM pages in at 0x3Dxx of the 48K BASIC ROM and
// out above 0x3FFF, and the tape routines of that ROM are trapped (LD-BYTES loads a block at once,
// SA-BYTES saves one), with nothing patched into the ROM.
//
// Contention is not modelled yet: the hooks are here, returning no wait.
//
// Only app/MachineRun.cpp includes this file; everything else runs the machine through MachineRun.h.
#pragma once

#include <cstdint>

#include "app/MachineRun.h"
#include "machine/FrameLoop.h"
#include "machine/MemoryMap.h"
#include "processor/Memory.h"
#include "processor/RunLoop.h"
#include "processor/Z80.h"

namespace zelvo {

class SpectrumBus {
 public:
  static constexpr bool Contended = false;
  static constexpr bool WatchesFetches = true;

  Z80State& Registers() { return Z80; }

  ZELVO_INLINE uint8_t Read(uint16_t a) const { return ReadSlots[a >> 14][a & 0x3FFF]; }
  ZELVO_INLINE void Write(uint16_t a, uint8_t v) { WriteSlots[a >> 14][a & 0x3FFF] = v; }
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  ZELVO_INLINE int32_t MemoryContention(uint16_t, int32_t) const { return 0; }
  ZELVO_INLINE int32_t PortContention(uint16_t, int32_t) const { return 0; }

  int32_t FrameTStates() const { return FrameLoop.FrameTStates; }
  void BeforeInterrupt();
  void AfterInterrupt();
  DeviceBudget AdvanceDevices(int32_t tstates, int32_t instructions, int32_t lastTStates);

  ZELVO_INLINE bool FetchWatched(uint16_t pc) const { return watch_[pc >> 8] != 0; }
  template <class Sync>
  FetchResult Fetched(Sync&& syncDevices) {
    const uint16_t pc = Z80.PC;
    if (PageTable[0] == FrameLoop.TapeTrapPage) {
      if (pc == TapeTrapAddress) return LoadTrap(syncDevices);
      if (pc == TapeSaveTrapAddress) return SaveTrap();
    }
    PageTrdosAt(pc);
    return FetchGoOn;
  }

  // The slot pointers and the fetch watch from the page table and the model's pages.
  void PrepareRun();

  FrameSound frameSound = FrameSound::Heard;
  // The debugger's port breakpoints, called before the port is: the edge's, empty without one.
  void (*checkPortIn)(uint16_t port) = nullptr;
  void (*checkPortOut)(uint16_t port) = nullptr;

 private:
  template <class Sync>
  FetchResult LoadTrap(Sync& syncDevices) {
    syncDevices();
    if (LoadsBySignal()) {
      // The tape may have started: its first edge is due from here, and the ROM's own loader reads it.
      syncDevices();
      return FetchGoOn;
    }
    const bool loaded = LoadBlock();
    syncDevices();  // the tape may run on for the program's own loader
    FinishLoad(loaded);
    return FetchTaken;
  }
  bool LoadsBySignal();
  bool LoadBlock();
  void FinishLoad(bool loaded);
  FetchResult SaveTrap();
  void PageTrdosAt(uint16_t pc);

  // Per 256-byte stretch of the address space: whether a fetch there is the machine's.
  const uint8_t* watch_ = nullptr;
};

}  // namespace zelvo
