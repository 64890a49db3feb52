#include "app/MachineRun.h"

#include <algorithm>

#include "app/ExactRun.h"
#include "app/PortDecoders.h"
#include "app/RzxSession.h"
#include "app/Session.h"
#include "app/SpectrumBus.h"
#include "app/TapeDeck.h"
#include "machine/Display.h"
#include "machine/ExactTiming.h"
#include "machine/Hardware.h"
#include "machine/MemoryMap.h"
#include "media/Plus3Drives.h"
#include "media/MediaState.h"
#include "media/TapeSignal.h"
#include "processor/Memory.h"
#include "processor/Z80Tables.h"
#include "sound/WaveOutput.h"

namespace zelvo {

namespace {

// The four watches (see FetchWatched): nothing; the tape routines of the 48K BASIC ROM; those and
// TR-DOS's entry; everything above the ROM while TR-DOS is paged in (leaving it).
struct FetchWatches {
  uint8_t none[256] = {};
  uint8_t traps[256] = {};
  uint8_t trapsAndTrdos[256] = {};
  uint8_t trdosPaged[256] = {};
  constexpr FetchWatches() {
    traps[TapeTrapAddress >> 8] = traps[TapeSaveTrapAddress >> 8] = 2;
    trapsAndTrdos[TapeTrapAddress >> 8] = trapsAndTrdos[TapeSaveTrapAddress >> 8] = 2;
    trapsAndTrdos[TrdosEntryHigh] = 1;
    for (int i = 0x40; i < 0x100; ++i) trdosPaged[i] = 1;
  }
};
constexpr FetchWatches Watches;

SpectrumBus Bus;

}  // namespace

SpectrumBus& MachineBus() { return Bus; }

void SpectrumBus::PrepareRun() {
  SyncMemorySlots();
  slots_.CopyFrom(*Emulated.Cpu);
  const int32_t slot0 = Emulated.Cpu->PageTable[0];
  const bool trdos = Emulated.Hw->FrameLoop.TrdosPresent;
  if (trdos && slot0 == TrdosPage)
    watch_ = Watches.trdosPaged;
  else if (slot0 == Emulated.Hw->FrameLoop.TapeTrapPage || slot0 == Emulated.Hw->FrameLoop.TapeSaveTrapPage)
    watch_ = trdos && slot0 == Emulated.Hw->FrameLoop.TrdosEntryPage ? Watches.trapsAndTrdos : Watches.traps;
  else if (trdos && slot0 == Emulated.Hw->FrameLoop.TrdosEntryPage)
    watch_ = Watches.trapsAndTrdos;  // the trap addresses find no trap page and go on
  else
    watch_ = Watches.none;
}

uint8_t SpectrumBus::In(uint16_t port) {
  if (checkPortIn) checkPortIn(port);
  uint8_t value = ReadPort(port);
  if (Session.Rzx.mode != RzxMode::Off) [[unlikely]]
    value = RzxInput(value);
  PrepareRun();
  return value;
}

void SpectrumBus::Out(uint16_t port, uint8_t value) {
  if (checkPortOut) checkPortOut(port);
  WritePort(port, value);
  PrepareRun();
}

void SpectrumBus::BeforeInterrupt() {
  ++Emulated.Hw->FrameLoop.FrameNumber;
  if (Emulated.Hw->FrameLoop.FrameNumber % Emulated.Hw->FrameLoop.FlashFrames == 0) ToggleFlash();
  PresentFrame();
}

void SpectrumBus::AfterInterrupt() {
  if (frameSound == FrameSound::Heard)
    FrameAudio();
  else if (frameSound == FrameSound::Silent)
    SkipFrameAudio();
}

namespace {

// The tape signal while it plays: brought forward, and its next edge is one more deadline.
int32_t AdvanceTapeToNextEdge(int32_t tstates) {
  if (!TapePlaying()) [[likely]]
    return INT32_MAX;
  AdvanceTapeSignal(tstates);
  return static_cast<int32_t>(std::clamp<int64_t>(TapeTStatesToNextEdge(), 1, INT32_MAX));
}

}  // namespace

// When one of them is due: the tape signal, the sound, then the screen, as after every instruction.
DeviceBudget SpectrumBus::AdvanceDevices(int32_t tstates, int32_t instructions, int32_t lastTStates) {
  if (frameSound != FrameSound::Heard) {
    const int32_t tape = AdvanceTapeToNextEdge(tstates);
    const int32_t line = AdvanceScanlines(tstates, instructions);
    const int32_t disk = AdvancePlus3Disk(tstates);
    return {std::max(1, std::min({line, tape, disk})), 1 << 24};
  }
  // Samples due before the last instruction hear the tape and the AY as they were before its end.
  CatchUpSound(tstates - lastTStates);
  const int32_t tape = AdvanceTapeToNextEdge(tstates);
  const int32_t block = AdvanceSound(lastTStates, instructions);
  const int32_t line = AdvanceScanlines(tstates, instructions);
  const int32_t disk = AdvancePlus3Disk(tstates);
  return {std::max(1, std::min({line, tape, disk})), std::max(1, block)};
}

// A recording holds only what passes the ports, so while one records or plays the ROM's loader reads
// the tape signal (started for it when recording) and saves go out as a signal too.
bool SpectrumBus::LoadsBySignal() {
  if (Session.Rzx.mode == RzxMode::Off) [[likely]]
    return TapeLoadsBySignal();
  if (Session.Rzx.mode == RzxMode::Recording) PlayTapeThroughRomBlocks(true);
  return true;
}

bool SpectrumBus::LoadBlock() {
  return LoadTapeBlock(static_cast<uint8_t>(Emulated.Cpu->Z80.AltAF >> 8), Emulated.Cpu->Z80.IX, Emulated.Cpu->Z80.DE);
}

// The block has been loaded, or not: LD-BYTES' own ending (AF and AF' exchanged back, Z in F for
// success, and C clear on a failure) and its RET at LD-BYTES' end. The trap stands for two
// fetches of R and takes no time of its own.
void SpectrumBus::FinishLoad(bool loaded) {
  uint8_t altF = static_cast<uint8_t>(Emulated.Cpu->Z80.AltAF);
  if (loaded)
    altF = static_cast<uint8_t>(altF | FlagZ);
  else
    altF = static_cast<uint8_t>(altF & ~(FlagZ | FlagC));
  const uint16_t af = Emulated.Cpu->Z80.AF;
  Emulated.Cpu->Z80.AF = static_cast<uint16_t>((Emulated.Cpu->Z80.AltAF & 0xFF00) | altF);
  Emulated.Cpu->Z80.AltAF = af;
  Emulated.Cpu->Z80.PC = LdBytesEnd;
  Emulated.Cpu->Z80.R = static_cast<uint8_t>(Emulated.Cpu->Z80.R + 2);
  Emulated.Cpu->Z80.InstrTStates = 0;
  PrepareRun();
}

// SA-BYTES: the block goes to the tape, C in F tells whether it was written, and the ROM carries on
// at SA/LD-RET.
FetchResult SpectrumBus::SaveTrap() {
  if (Session.Rzx.mode != RzxMode::Off) return FetchGoOn;
  const bool saved = SaveTapeBlock(static_cast<uint8_t>(Emulated.Cpu->Z80.AF >> 8), Emulated.Cpu->Z80.IX, Emulated.Cpu->Z80.DE);
  const auto f = static_cast<uint8_t>(Emulated.Cpu->Z80.AF);
  Emulated.Cpu->Z80.AF = static_cast<uint16_t>((Emulated.Cpu->Z80.AF & 0xFF00) | (saved ? (f | FlagC) : (f & ~FlagC)));
  Emulated.Cpu->Z80.PC = SaLdRet;
  Emulated.Cpu->Z80.R = static_cast<uint8_t>(Emulated.Cpu->Z80.R + 2);
  Emulated.Cpu->Z80.InstrTStates = 0;
  PrepareRun();
  return FetchTaken;
}

// TR-DOS pages in when PC reaches 0x3Dxx in the entry page and out when PC leaves the ROM area.
void SpectrumBus::PageTrdosAt(uint16_t pc) {
  if (!Emulated.Hw->FrameLoop.TrdosPresent) return;
  if (pc >= 0x4000) {
    if (Emulated.Cpu->PageTable[0] != TrdosPage) return;
    PageTrdos(false);
  } else {
    if ((pc >> 8) != TrdosEntryHigh || Emulated.Cpu->PageTable[0] != Emulated.Hw->FrameLoop.TrdosEntryPage) return;
    PageTrdos(true);
  }
  PrepareRun();
}

namespace {

// The Spectrum with the debugger's memory breakpoints: every read and write is shown to the
// debugger before it is made. Used only while such a breakpoint exists, and then always with the
// per-instruction seams (the debugger's check stops the run after the access), so without one the
// machine's own bus runs untouched.
class WatchedBus {
 public:
  static constexpr bool Contended = SpectrumBus::Contended;
  static constexpr bool WatchesFetches = SpectrumBus::WatchesFetches;
  explicit WatchedBus(SpectrumBus& bus) : bus_(bus) {}

  Z80State& Registers() { return bus_.Registers(); }
  ZELVO_INLINE uint8_t Read(uint16_t a) const {
    if (bus_.checkRead) bus_.checkRead(a);
    return bus_.Read(a);
  }
  ZELVO_INLINE void Write(uint16_t a, uint8_t v) {
    if (bus_.checkWrite) bus_.checkWrite(a);
    bus_.Write(a, v);
  }
  uint8_t In(uint16_t port) { return bus_.In(port); }
  void Out(uint16_t port, uint8_t value) { bus_.Out(port, value); }
  int32_t MemoryContention(uint16_t a, int32_t clock) const { return bus_.MemoryContention(a, clock); }
  int32_t PortContention(uint16_t port, int32_t clock) const { return bus_.PortContention(port, clock); }
  int32_t FrameTStates() const { return bus_.FrameTStates(); }
  void BeforeInterrupt() { bus_.BeforeInterrupt(); }
  void AfterInterrupt() { bus_.AfterInterrupt(); }
  DeviceBudget AdvanceDevices(int32_t tstates, int32_t instructions, int32_t lastTStates) {
    return bus_.AdvanceDevices(tstates, instructions, lastTStates);
  }
  bool FetchWatched(uint16_t pc) const { return bus_.FetchWatched(pc); }
  bool FetchSyncsDevices(uint16_t pc) const { return bus_.FetchSyncsDevices(pc); }
  FetchResult Fetched() { return bus_.Fetched(); }
  void PrepareRun() { bus_.PrepareRun(); }

 private:
  SpectrumBus& bus_;
};

WatchedBus Watched(Bus);

}  // namespace

void RunFrame() {
  if (Emulated.Hw->ExactTiming.Exact) {
    RunExactFrame();
    return;
  }
  int32_t& frameClock = Emulated.Hw->FrameLoop.Clock;
  if ((Bus.checkRead || Bus.checkWrite) && Seams.CheckBreakpoints)
    Runner<WatchedBus>::RunFrameWithSeams(Watched, frameClock);
  else
    Runner<SpectrumBus>::RunFrame(Bus, frameClock);
}

int32_t StepInstruction() {
  if (Emulated.Hw->ExactTiming.Exact) return StepExactInstruction();
  return Runner<SpectrumBus>::StepInstruction(Bus);
}

int32_t FrameEnd() {
  if (Emulated.Hw->ExactTiming.Exact) return ExactFrameEnd();
  return Runner<SpectrumBus>::FrameEnd(Bus);
}

void StepOneInstruction() {
  // A step runs outside a recording's counted frame: the recording takes the machine after it.
  if (Session.Rzx.mode != RzxMode::Off) [[unlikely]]
    ++Emulated.Hw->FrameLoop.OutsideChanges;
  if (Emulated.Hw->ExactTiming.Exact) {
    StepOneExactInstruction();
    return;
  }
  int32_t& frameClock = Emulated.Hw->FrameLoop.Clock;
  if (frameClock >= 0) {
    const int32_t t = FrameEnd();
    frameClock = frameClock - Emulated.Hw->FrameLoop.FrameTStates - t;
  }
  const int32_t t = StepInstruction();
  frameClock += t;
  if (Seams.AfterInstruction) Seams.AfterInstruction(t);
  Bus.AdvanceDevices(t, 1, t);
}

// The frame of a recording, one instruction at a time as the hooked loop runs them, counting the
// opcode fetches: the R register's steps (one per opcode and prefix), two for LD R,A, which sets R,
// and one for each 4 T-state step in HALT, where the processor fetches without going on. Recording,
// the frame ends at the frame's T-states as any frame; playing, at the recorded fetch count, the
// devices idling on to the frame's end when the processor got there early.
void RunRzxFrame() {
  if (Emulated.Hw->ExactTiming.Exact) {
    RunExactRzxFrame();
    return;
  }
  int32_t& frameClock = Emulated.Hw->FrameLoop.Clock;
  const bool playing = Session.Rzx.mode == RzxMode::Playing;
  bool ended = false;
  do {
    if (playing ? Session.Rzx.fetches >= RzxFrameFetches() : frameClock >= 0) {
      for (; frameClock < 0; frameClock += 4) Bus.AdvanceDevices(4, 1, 4);
      const int32_t t = FrameEnd();
      frameClock = frameClock - Emulated.Hw->FrameLoop.FrameTStates - t;
      if (RzxFrameEnded()) return;
      ended = true;
    }
    Bus.PrepareRun();
    // A breakpoint stops the frame before its instruction; the next call goes on from there.
    if (Seams.CheckBreakpoints && Seams.CheckBreakpoints()) [[unlikely]]
      return;
    const uint16_t pc = Emulated.Cpu->Z80.PC;
    const bool halted = Emulated.Cpu->Z80.Halted == 1;
    const bool setsR = !halted && Bus.Read(pc) == 0xED && Bus.Read(static_cast<uint16_t>(pc + 1)) == 0x4F;
    const uint8_t r = Emulated.Cpu->Z80.R;
    const int32_t t = StepInstruction();
    Session.Rzx.fetches += halted ? 1u : setsR ? 2u : static_cast<uint8_t>(Emulated.Cpu->Z80.R - r);
    frameClock += t;
    Bus.AdvanceDevices(t, 1, t);
  } while (!ended && Session.Rzx.mode != RzxMode::Off);
}

void SetFrameSound(FrameSound sound) { Bus.frameSound = sound; }

void SetPortChecks(void (*in)(uint16_t port), void (*out)(uint16_t port)) {
  Bus.checkPortIn = in;
  Bus.checkPortOut = out;
}

void SetMemoryChecks(void (*read)(uint16_t address), void (*write)(uint16_t address)) {
  Bus.checkRead = read;
  Bus.checkWrite = write;
}

}  // namespace zelvo
