// The run loop over a bus: one frame of instructions, the frame end with the maskable interrupt,
// the single step and the NMI. The processor knows nothing of the machine around it: memory, ports,
// the devices' clock, the frame's length and what happens at a frame end are the bus's, and so is
// whatever a machine does at the fetch of an address of its own choosing (the opcode-fetch hook).
//
// Besides what Instructions.h asks of it, a bus provides:
//   int32_t FrameTStates()       T-states from one interrupt to the next
//   void BeforeInterrupt()       at the frame end, before the interrupt is taken
//   void AfterInterrupt()        after it
//   static constexpr bool WatchesFetches; bool FetchWatched(uint16_t pc), inline and cheap: true
//     when the machine wants to see the fetch at pc; then bool FetchSyncsDevices(pc): whether the
//     devices are to be brought up to the instruction's start around the call (for a call that may
//     change what they hear); then, with the state stored in Registers(), FetchResult Fetched().
//     Fetched may change the state: FetchGoOn fetches at the new PC as usual; FetchTaken means the
//     machine has carried out an instruction of its own there, charged Registers().InstrTStates,
//     and the run loop goes on to the next instruction.
//   void PrepareRun()            before a run: whatever the bus derives from its state (slot pointers)
//
// Only a machine's own translation unit includes this file and instantiates it for its bus.
#pragma once

#include <algorithm>
#include <climits>

#include "processor/Instructions.h"
#include "processor/Z80.h"

namespace zelvo {

template <class Bus>
class Runner {
 public:
  // Runs to the frame end and one instruction past it: instructions until frameClock, which counts
  // T-states up towards 0, reaches 0; then FrameEnd, which takes the frame's T-states and the
  // interrupt's off frameClock; then one more instruction. Without the per-instruction seams
  // (ConsoleLog, CheckBreakpoints, AfterInstruction) the frame runs in a threaded interpreter with
  // the registers in host registers, and the devices are brought up to date through
  // bus.AdvanceDevices only when one of them is due and before a port write; with any of those seams
  // installed a slower loop calls them around every instruction, and returns early when
  // CheckBreakpoints stops the run.
  static void RunFrame(Bus& bus, int32_t& frameClock) {
    if (Seams.ConsoleLog || Seams.CheckBreakpoints || Seams.AfterInstruction)
      RunFrameHooked(bus, frameClock);
    else
      RunFrameFast(bus, frameClock);
  }

  // Executes exactly one instruction, with all its prefixes and the fetch hook, and leaves the
  // result in the bus's registers; returns its T-states (also left in InstrTStates). In HALT it is
  // the 4 T-state idle step, with no fetch and R unchanged. The frame end, the interrupt and the
  // devices are not touched. This is the single step of the debugger and of tests.
  static int32_t StepInstruction(Bus& bus) { return StepOnce(bus, nullptr); }

  // The frame with the per-instruction seams whatever is installed: for a bus that is only ever run
  // while they are (the debugger's), so the threaded interpreter is not built for it.
  static void RunFrameWithSeams(Bus& bus, int32_t& frameClock) { RunFrameHooked(bus, frameClock); }

  // The frame end: the bus's frame-end work around the interrupt (taken when IFF1 is set; IM 0 and
  // a snapshot's IM 3 run as IM 1). Returns the interrupt's T-states.
  static int32_t FrameEnd(Bus& bus) {
    bus.PrepareRun();
    Z80State& z = bus.Registers();
    bus.BeforeInterrupt();
    z.Halted = 0;
    int32_t t = 0;
    if (z.IFF1 != 0) {
      z.IFF2 = z.IFF1;
      z.IFF1 = 0;
      if (bus.Read(z.PC) == 0x76) ++z.PC;
      PushWord(bus, z.PC);
      if (z.IM == 2) {
        const auto vector = static_cast<uint16_t>(z.I * 256 + 0xFF);
        z.PC = static_cast<uint16_t>(bus.Read(vector) | (bus.Read(static_cast<uint16_t>(vector + 1)) << 8));
        ++z.R;
        t = 19;
      } else {
        ++z.R;
        z.PC = 0x0038;
        t = 13;
      }
    }
    bus.AfterInterrupt();
    return t;
  }

 private:
  using C = core::Core<Bus>;
  using Cpu = core::Cpu;

  static void PushWord(Bus& bus, uint16_t value) {
    Z80State& z = bus.Registers();
    z.SP = static_cast<uint16_t>(z.SP - 2);
    bus.Write(z.SP, static_cast<uint8_t>(value));
    bus.Write(static_cast<uint16_t>(z.SP + 1), static_cast<uint8_t>(value >> 8));
  }

  // The opcode-fetch hook at s.pc: true when the machine took the instruction there itself. The
  // devices are brought up to the instruction's start before and after the bus's call when it asks,
  // for a call that may change what they hear. Nothing of s leaves the run loop: it stays in host
  // registers.
  ZELVO_INLINE static bool FetchHook(C& c, Cpu& s) {
    if constexpr (Bus::WatchesFetches) {
      if (c.bus.FetchWatched(s.pc)) [[unlikely]]
        return FetchCall(c, s);
    }
    return false;
  }

  // The bus's call for a watched fetch.
  ZELVO_INLINE static bool FetchCall(C& c, Cpu& s) {
    if constexpr (Bus::WatchesFetches) {
      const bool sync = c.bus.FetchSyncsDevices(s.pc);
      c.Store(s);
      if (sync) c.SyncDevicesBeforeInstruction(s);
      const FetchResult r = c.bus.Fetched();
      if (sync) c.SyncDevicesBeforeInstruction(s);
      const int32_t charged = c.Z80.InstrTStates;
      c.Load(s);
      if (r == FetchTaken) {
        s.clock = s.start + charged;
        return true;
      }
    }
    return false;
  }

  // One instruction for the slow loop and StepInstruction: the fetch's steps with the log call
  // between them, as the console expects (R counted, PC not yet past the opcode).
  [[gnu::noinline]] static int32_t StepOnce(Bus& bus, void (*log)(LogLevel, const char*, uint16_t, bool)) {
    bus.PrepareRun();
    C c(bus);
    Cpu s;
    c.Load(s);
    const bool taken = FetchHook(c, s);
    if (c.Z80.Halted == 1) {
      c.Z80.InstrTStates = 4;
      return 4;
    }
    if (taken) {
      c.Store(s);
      return s.clock;
    }
    ++s.r;
    const uint8_t op = c.Read(s.pc);
    if (log) {
      c.Store(s);
      log(LogInfo, "next PC", s.pc, false);
      c.Load(s);
      bus.PrepareRun();
    }
    ++s.pc;
    c.Dispatch(s, op);
    c.Store(s);
    return s.clock;
  }

  // The threaded interpreter of the frame loop: every handler ends by checking the deadline and the
  // instruction budget and jumping straight to the next instruction's handler, so that each opcode
  // has a dispatch jump of its own for the branch predictor. Between deadlines it runs while the
  // clock is below s.limit and the budget s.left lasts (HALT ends a run by setting the limit to the
  // lowest value); at a deadline the devices are brought forward and HALT's idle steps up to the
  // next one are counted in one go, until the frame clock reaches 0. Opcodes run through RunOpcode,
  // as in Dispatch.
#define ZELVO_HEX16(X, h)                                                                                   \
  X(h##0) X(h##1) X(h##2) X(h##3) X(h##4) X(h##5) X(h##6) X(h##7) X(h##8) X(h##9) X(h##A) X(h##B) X(h##C) \
      X(h##D) X(h##E) X(h##F)
#define ZELVO_HEX256(X)                                                                                      \
  ZELVO_HEX16(X, 0) ZELVO_HEX16(X, 1) ZELVO_HEX16(X, 2) ZELVO_HEX16(X, 3) ZELVO_HEX16(X, 4) ZELVO_HEX16(X, 5) \
      ZELVO_HEX16(X, 6) ZELVO_HEX16(X, 7) ZELVO_HEX16(X, 8) ZELVO_HEX16(X, 9) ZELVO_HEX16(X, A)              \
          ZELVO_HEX16(X, B) ZELVO_HEX16(X, C) ZELVO_HEX16(X, D) ZELVO_HEX16(X, E) ZELVO_HEX16(X, F)

  [[gnu::noinline]] static void RunToFrameEnd(C& core, Cpu& state) {
    C c = core;  // a copy of its own, whose address never leaves this function
    Cpu s = state;
    const bool advance = s.devices;
#define ZELVO_LABEL_ADDRESS(n) &&op_##n,
    static const void* const handlers[256] = {ZELVO_HEX256(ZELVO_LABEL_ADDRESS)};
#undef ZELVO_LABEL_ADDRESS
  // A watched fetch leaves the handler for the one shared block at watched, so that the handlers
  // keep only the look-up on their own path.
#define ZELVO_NEXT()                                                  \
  do {                                                                \
    if (s.clock >= s.limit || s.left <= 0) [[unlikely]]               \
      goto deadline;                                                  \
    --s.left;                                                         \
    s.start = s.clock;                                                \
    if constexpr (Bus::WatchesFetches)                                \
      if (c.bus.FetchWatched(s.pc)) [[unlikely]]                      \
        goto watched;                                                 \
    ++s.r;                                                            \
    goto* handlers[c.FetchByte(s)];                                   \
  } while (0)
#define ZELVO_HANDLER(n)                                                                     \
  op_##n : {                                                                                 \
    if (const int plain = c.template RunOpcode<0x##n>(s); plain >= 0) goto* handlers[plain]; \
    ZELVO_NEXT();                                                                            \
  }
    if (advance) {
      s.given = s.left = 0;
      c.SyncDevicesToClock(s);
    }

  deadline:
    if (advance && s.left != s.given) c.SyncDevicesToClock(s);
    if (s.clock >= 0) {
      state = s;
      return;
    }
    {
      const int32_t limit = std::min(s.devLimit, 0);
      if (c.Z80.Halted == 1) [[unlikely]] {
        s.start = s.clock;
        FetchHook(c, s);
        const int32_t steps = std::min((limit - s.clock + 3) / 4, s.left);
        s.clock += 4 * steps;
        s.left -= steps;
        s.start = s.clock - 4;  // the last idle step
        goto deadline;
      }
      s.limit = limit;
    }
    ZELVO_NEXT();

  watched:
    __attribute__((unused));
    if (FetchCall(c, s)) ZELVO_NEXT();
    ++s.r;
    goto* handlers[c.FetchByte(s)];

    ZELVO_HEX256(ZELVO_HANDLER)
#undef ZELVO_HANDLER
#undef ZELVO_NEXT
  }

#undef ZELVO_HEX256
#undef ZELVO_HEX16

  // The frame with the per-instruction seams: each is called around every instruction, the frame
  // clock current in frameClockRef whenever one runs.
  [[gnu::noinline]] static void RunFrameHooked(Bus& bus, int32_t& frameClockRef) {
    const auto consoleLog = Seams.ConsoleLog;
    const auto checkBreakpoints = Seams.CheckBreakpoints;
    const auto afterInstruction = Seams.AfterInstruction;
    bool frameEnded = false;
    int32_t frameClock = frameClockRef;
    do {
      if (frameClock >= 0) [[unlikely]] {
        frameClockRef = frameClock;
        ConsoleLog(LogInfo, "Interrupt", bus.Registers().PC, true);
        const int32_t t = FrameEnd(bus);
        frameClock = frameClock - bus.FrameTStates() - t;
        frameClockRef = frameClock;
        frameEnded = true;
      }
      bus.Registers().InstrTStates = 0;
      frameClockRef = frameClock;
      if (checkBreakpoints && checkBreakpoints()) return;
      const int32_t t = StepOnce(bus, consoleLog);
      frameClock += t;
      frameClockRef = frameClock;
      if (afterInstruction) afterInstruction(t);
      bus.AdvanceDevices(t, 1, t);
    } while (!frameEnded);
  }

  // The frame without per-instruction seams: the threaded interpreter runs to the frame end, then
  // the interrupt and one instruction past it.
  static void RunFrameFast(Bus& bus, int32_t& frameClockRef) {
    bus.PrepareRun();
    C c(bus);
    Cpu s;
    c.Load(s);
    s.clock = s.start = frameClockRef;
    s.devices = true;
    s.devStart = s.clock;
    s.devLimit = s.given = s.left = INT32_MAX;
    RunToFrameEnd(c, s);

    c.Store(s);
    const int32_t before = s.clock;
    const int32_t t = FrameEnd(bus);
    c.Load(s);
    bus.PrepareRun();
    s.clock = before - bus.FrameTStates() - t;
    // The interrupt's T-states are the frame clock's alone: the devices never see them.
    s.devLimit += s.clock - before;
    s.devStart = s.clock;

    // One instruction past the frame end.
    s.start = s.clock;
    if (c.Z80.Halted == 1) {
      FetchHook(c, s);
      s.start = s.clock;
      s.clock += 4;
    } else if (!FetchHook(c, s)) {
      c.Execute(s);
    }
    --s.left;
    c.SyncDevicesToClock(s);
    c.Store(s);
    frameClockRef = s.clock;
  }
};

}  // namespace zelvo
