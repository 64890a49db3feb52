// The exact machine's frame: the exact processor on the machine's bus. Memory goes through the slot
// pointers, a cycle on a contended page stalls by ExactTiming's table at its T-state, ports go to the
// machine's handlers with their cycle's stalls, and the devices are brought forward when one of
// them is due and before a port write, as in the simplified frame.
#include <algorithm>
#include <climits>

#include "processor/ExactCore.h"
#include "processor/Z80.h"

namespace zelvo {

namespace {

struct MachineBus;
using Core = exact::ExactCore<MachineBus>;

// The frame T-state the exact clock stood at when the last exact frame or step ended.
int32_t stepClock = 0;

struct MachineBus {
  Core* cpu = nullptr;
  bool devices = false;
  int32_t start = 0;     // the T-state the running instruction began at
  int32_t devStart = 0;  // the T-state the devices are current to
  int32_t devLimit = INT32_MAX;
  int32_t left = INT32_MAX, given = INT32_MAX;

  ZELVO_EXACT_INLINE void Contend(uint16_t a, int32_t& t) {
    if (ContendedSlots[a >> 14]) t += ExactTiming.Delay[t];
  }
  ZELVO_EXACT_INLINE uint8_t Fetch(uint16_t a, int32_t) { return ReadSlots[a >> 14][a & 0x3FFF]; }
  ZELVO_EXACT_INLINE uint8_t Read(uint16_t a, int32_t) { return ReadSlots[a >> 14][a & 0x3FFF]; }
  ZELVO_EXACT_INLINE uint8_t Peek(uint16_t a) { return ReadSlots[a >> 14][a & 0x3FFF]; }
  ZELVO_EXACT_INLINE void Write(uint16_t a, uint8_t v, int32_t) { WriteSlots[a >> 14][a & 0x3FFF] = v; }

  void Sync(int32_t upTo, int32_t instructions, int32_t lastTStates) {
    const DeviceBudget b = Seams.AdvanceDevices(upTo - devStart, instructions, lastTStates);
    devStart = upTo;
    devLimit = upTo + std::min(b.tstates, 1 << 24);
    given = left = b.instructions;
  }
  // Up to where the running instruction began, so that what it changes is heard from there.
  void SyncBeforeInstruction() {
    if (!devices) return;
    Sync(start, given - left - 1, 0);
    --left;
  }
  void SyncToClock(int32_t t) {
    if (devices) Sync(t, given - left, t - std::max(start, devStart));
  }

  template <class Access>
  ZELVO_EXACT_INLINE void Port(uint16_t port, int32_t& t, Access access) {
    exact::PortCycle(
        port, t, [](uint16_t p) { return ExactTiming.PortsContended && ContendedSlots[p >> 14]; },
        [](uint16_t, int32_t& at) {
          if (ExactTiming.PortsContended) at += ExactTiming.Delay[at];
        },
        access);
  }
  uint8_t In(uint16_t port, int32_t& t) {
    uint8_t v = 0xFF;
    Port(port, t, [&](int32_t at) {
      cpu->Store();
      ExactTiming.PortTState = at;
      v = PortReadHandler(port);
      cpu->Load();
      SyncMemorySlots();
    });
    return v;
  }
  void Out(uint16_t port, uint8_t v, int32_t& t) {
    Port(port, t, [&](int32_t at) {
      cpu->Store();
      SyncBeforeInstruction();
      ExactTiming.PortTState = at;
      PortWriteHandler(port, v);
      cpu->Load();
      SyncMemorySlots();
    });
  }

  // ED FF at 0x056A of the loading routine is the tape trap, ED FE at the start of SA-BYTES the save
  // trap, as in the simplified processor; the M1 cycles of the two bytes are already spent.
  template <class C>
  bool Trap(C& c, uint8_t op) {
    constexpr uint16_t AfterLoadTrap = 0x056C, LoadDone = 0x05E2, AfterSaveTrap = 0x04C4, SaLdRet = 0x053F;
    if (op == 0xFF && c.pc == AfterLoadTrap) {
      c.Store();
      SyncBeforeInstruction();
      if (Seams.LoadBySignal && Seams.LoadBySignal()) {
        SyncBeforeInstruction();
        c.Load();
        SyncMemorySlots();
        // CP A and RET NZ, the two bytes the trap stands on: 9 T-states, 8 of them the trap's M1s.
        c.template Alu<7>(c.a);
        c.t += 1;
        return true;
      }
      const bool loaded = Seams.LoadBlock(static_cast<uint8_t>(Z80.AltAF >> 8), Z80.IX, Z80.DE);
      SyncBeforeInstruction();
      c.Load();
      SyncMemorySlots();
      auto altF = static_cast<uint8_t>(Z80.AltAF);
      altF = loaded ? static_cast<uint8_t>(altF | FlagZ) : static_cast<uint8_t>(altF & ~(FlagZ | FlagC));
      const auto af = static_cast<uint16_t>((c.a << 8) | c.f);
      c.a = static_cast<uint8_t>(Z80.AltAF >> 8), c.f = altF;
      Z80.AltAF = af;
      c.pc = LoadDone;
      return true;
    }
    if (op == 0xFE && c.pc == AfterSaveTrap) {
      c.Store();
      const bool saved = Seams.SaveBlock(c.a, Z80.IX, Z80.DE);
      c.Load();
      SyncMemorySlots();
      c.f = static_cast<uint8_t>(saved ? (c.f | FlagC) : (c.f & ~FlagC));
      c.pc = SaLdRet;
      return true;
    }
    return false;
  }

  // The load trap's second byte stands on LD-BREAK (RET NZ at 0x056B), which the ROM's edge loop
  // jumps back to while it reads a block from the signal: there it is still RET NZ.
  template <class C>
  bool RstTrap(C& c) {
    constexpr uint16_t LdBreak = 0x056B;
    if (c.pc != LdBreak + 1 || Read(LdBreak - 1, c.t) != 0xED) [[likely]]
      return false;
    c.IdleIR(1);
    if (!(c.f & FlagZ)) c.pc = c.wz = c.PopW();
    return true;
  }
};

// TR-DOS pages in when PC reaches 0x3Dxx in the entry page and out when PC leaves the ROM area.
void PageTrdosAt(Core& cpu) {
  const bool in = cpu.pc < 0x4000;
  if (in ? ((cpu.pc & 0xFF00) != 0x3D00 || PageTable[0] != FrameLoop.TrdosEntryPage) : PageTable[0] != TrdosPage)
    return;
  cpu.Store();
  Seams.PageTrdos(in);
  cpu.Load();
  SyncMemorySlots();
}

// Runs to the frame's end or for the given number of instructions; false when a breakpoint stopped
// the run before an instruction.
template <bool Trdos, bool Hooked>
bool RunExact(Core& cpu, MachineBus& bus, int32_t frame, int32_t instructions) {
  const int32_t interruptLength = ExactTiming.InterruptLength;
  for (; instructions > 0; --instructions) {
    if (cpu.t < interruptLength && cpu.InterruptPending()) [[unlikely]] {
      bus.start = cpu.t;
      cpu.Interrupt();
    }
    if (cpu.t >= frame) [[unlikely]]
      return true;
    if constexpr (Trdos) PageTrdosAt(cpu);
    if constexpr (Hooked) {
      cpu.Store();
      if (Seams.CheckBreakpoints && Seams.CheckBreakpoints()) return false;
      if (Seams.ConsoleLog) Seams.ConsoleLog(LogInfo, "next PC", Z80.PC, false);
      cpu.Load();
      SyncMemorySlots();
    }
    bus.start = cpu.t;
    if (bus.devices) --bus.left;
    cpu.Step();
    if constexpr (Hooked) {
      if (Seams.AfterInstruction) {
        cpu.Store();
        Seams.AfterInstruction(cpu.t - bus.start);
        cpu.Load();
        SyncMemorySlots();
      }
    }
    if (bus.devices && (cpu.t >= bus.devLimit || bus.left <= 0)) [[unlikely]]
      bus.SyncToClock(cpu.t);
  }
  return true;
}

bool RunExactFor(Core& cpu, MachineBus& bus, int32_t frame, int32_t instructions) {
  const bool hooked = Seams.ConsoleLog || Seams.CheckBreakpoints || Seams.AfterInstruction;
  if (FrameLoop.TrdosPresent)
    return hooked ? RunExact<true, true>(cpu, bus, frame, instructions)
                  : RunExact<true, false>(cpu, bus, frame, instructions);
  return hooked ? RunExact<false, true>(cpu, bus, frame, instructions)
                : RunExact<false, false>(cpu, bus, frame, instructions);
}

}  // namespace

void RunExactFrame(int32_t& frameClock) {
  const int32_t frame = FrameLoop.FrameTStates;
  MachineBus bus;
  Core cpu(bus);
  bus.cpu = &cpu;
  SyncMemorySlots();
  cpu.Load();
  cpu.t = std::max(0, frameClock + frame);
  bus.start = bus.devStart = cpu.t;
  bus.devices = Seams.AdvanceDevices != nullptr;
  if (bus.devices) bus.Sync(cpu.t, 0, 0);
  // Stopped before an instruction, the next call goes on from there.
  const bool ended = RunExactFor(cpu, bus, frame, INT32_MAX);
  bus.SyncToClock(cpu.t);
  cpu.Store();
  Z80.InstrTStates = cpu.t - bus.start;
  if (ended) {
    ShowFrame();
    PaceFrame();
    cpu.Load();
    SyncMemorySlots();
    cpu.t -= frame;
    bus.start = bus.devStart = cpu.t;
    if (bus.devices) bus.Sync(cpu.t, 0, 0);
    // As in the simplified frame, the call ends one instruction into the next frame: the interrupt
    // taken there if it can be, and its first instruction.
    RunExactFor(cpu, bus, INT32_MAX, 1);
    bus.SyncToClock(cpu.t);
    cpu.Store();
    Z80.InstrTStates = cpu.t - bus.start;
  }
  stepClock = cpu.t;
  frameClock = cpu.t - frame;
}

void SetExactStepClock(int32_t tstate) { stepClock = tstate; }

int32_t StepExactInstruction() {
  MachineBus bus;
  Core cpu(bus);
  bus.cpu = &cpu;
  SyncMemorySlots();
  cpu.Load();
  const int32_t frame = std::clamp(FrameLoop.FrameTStates, 1, MaxExactFrameTStates - 2048);
  cpu.t = bus.start = std::clamp(stepClock, 0, frame - 1);
  cpu.Step();
  cpu.Store();
  Z80.InstrTStates = cpu.t - bus.start;
  stepClock = cpu.t % frame;
  return Z80.InstrTStates;
}

}  // namespace zelvo
