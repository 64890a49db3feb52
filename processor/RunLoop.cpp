// The run loop: one frame of instructions, the frame end with the maskable interrupt, the flash
// phase, presentation, the frame's audio and the pacing; the NMI and the machine reset.
#include <algorithm>
#include <climits>

#include "platform/Clock.h"
#include "processor/Instructions.h"
#include "processor/Z80.h"

namespace zelvo {

void InitProcessorTables() {
  for (int v = 0; v < 256; ++v) SZ53PTable[v] = static_cast<uint8_t>(SZ53Table[v] | ParityTable[v]);
}

namespace {

using core::Cpu;

// TR-DOS pages in when PC reaches 0x3Dxx in the entry page and out when PC leaves the ROM area.
ZELVO_INLINE void PageTrdosFor(Cpu& s) {
  if (s.pc >= 0x4000) {
    if (PageTable[0] != TrdosPage) [[likely]] return;
  } else if ((s.pc & 0xFF00) != 0x3D00 || PageTable[0] != FrameLoop.TrdosEntryPage) [[likely]] {
    return;
  }
  core::Store(s);
  Seams.PageTrdos(s.pc < 0x4000);
  core::Load(s);
  SyncMemorySlots();
}

// One instruction for the slow loop and StepInstruction: the fetch's steps with the log call between
// them, as the console expects (R counted, PC not yet past the opcode).
[[gnu::noinline]] int32_t StepOnce(void (*log)(LogLevel, const char*, uint16_t, bool)) {
  SyncMemorySlots();
  if (Z80.Halted == 1) {
    Z80.InstrTStates = 4;
    return 4;
  }
  Cpu s;
  core::Load(s);
  ++s.r;
  const uint8_t op = core::Read(s.pc);
  if (log) {
    core::Store(s);
    log(LogInfo, "next PC", s.pc, false);
    core::Load(s);
    SyncMemorySlots();
  }
  ++s.pc;
  core::Dispatch(s, op);
  core::Store(s);
  return s.clock;
}

// The threaded interpreter of the frame loop: every handler ends by checking the deadline and the
// instruction budget and jumping straight to the next instruction's handler, so that each opcode has
// a dispatch jump of its own for the branch predictor. Between deadlines it runs while the clock is
// below s.limit and the budget s.left lasts (HALT ends a run by setting the limit to the lowest
// value); at a deadline the devices are brought forward and HALT's idle steps up to the next one are
// counted in one go, until the frame clock reaches 0. Opcodes run through RunOpcode, as in Dispatch.
#define ZELVO_HEX16(X, h)                                                                                   \
  X(h##0) X(h##1) X(h##2) X(h##3) X(h##4) X(h##5) X(h##6) X(h##7) X(h##8) X(h##9) X(h##A) X(h##B) X(h##C) \
      X(h##D) X(h##E) X(h##F)
#define ZELVO_HEX256(X)                                                                                      \
  ZELVO_HEX16(X, 0) ZELVO_HEX16(X, 1) ZELVO_HEX16(X, 2) ZELVO_HEX16(X, 3) ZELVO_HEX16(X, 4) ZELVO_HEX16(X, 5) \
      ZELVO_HEX16(X, 6) ZELVO_HEX16(X, 7) ZELVO_HEX16(X, 8) ZELVO_HEX16(X, 9) ZELVO_HEX16(X, A)              \
          ZELVO_HEX16(X, B) ZELVO_HEX16(X, C) ZELVO_HEX16(X, D) ZELVO_HEX16(X, E) ZELVO_HEX16(X, F)

template <bool Trdos>
[[gnu::noinline]] void RunToFrameEnd(Cpu& state) {
  Cpu s = state;
  const bool advance = s.devices;
#define ZELVO_LABEL_ADDRESS(n) &&op_##n,
  static const void* const handlers[256] = {ZELVO_HEX256(ZELVO_LABEL_ADDRESS)};
#undef ZELVO_LABEL_ADDRESS
#define ZELVO_NEXT()                                                  \
  do {                                                                \
    if (s.clock >= s.limit || s.left <= 0) [[unlikely]]               \
      goto deadline;                                                  \
    --s.left;                                                         \
    if constexpr (Trdos) PageTrdosFor(s);                             \
    s.start = s.clock;                                                \
    ++s.r;                                                            \
    goto* handlers[core::FetchByte(s)];                               \
  } while (0)
#define ZELVO_HANDLER(n)                                                     \
  op_##n : {                                                                 \
    if (const int plain = core::RunOpcode<0x##n>(s); plain >= 0) goto* handlers[plain]; \
    ZELVO_NEXT();                                                            \
  }
  if (advance) {
    s.given = s.left = 0;
    core::SyncDevicesToClock(s);
  }

deadline:
  if (advance && s.left != s.given) core::SyncDevicesToClock(s);
  if (s.clock >= 0) {
    state = s;
    return;
  }
  {
    const int32_t limit = std::min(s.devLimit, 0);
    if (Z80.Halted == 1) [[unlikely]] {
      if constexpr (Trdos) PageTrdosFor(s);
      const int32_t steps = std::min((limit - s.clock + 3) / 4, s.left);
      s.clock += 4 * steps;
      s.left -= steps;
      s.start = s.clock - 4;  // the last idle step
      goto deadline;
    }
    s.limit = limit;
  }
  ZELVO_NEXT();
  ZELVO_HEX256(ZELVO_HANDLER)
#undef ZELVO_HANDLER
#undef ZELVO_NEXT
}

#undef ZELVO_HEX256
#undef ZELVO_HEX16

// The frame with the per-instruction seams: each is called around every instruction, the frame
// clock current in frameClockRef whenever one runs.
[[gnu::noinline]] void RunFrameHooked(int32_t& frameClockRef) {
  const bool trdos = FrameLoop.TrdosPresent;
  const auto consoleLog = Seams.ConsoleLog;
  const auto checkBreakpoints = Seams.CheckBreakpoints;
  const auto afterInstruction = Seams.AfterInstruction;
  const auto advanceDevices = Seams.AdvanceDevices;
  bool frameEnded = false;
  int32_t frameClock = frameClockRef;
  do {
    if (frameClock >= 0) [[unlikely]] {
      frameClockRef = frameClock;
      ConsoleLog(LogInfo, "Interrupt", Z80.PC, true);
      const int32_t t = FrameEnd();
      frameClock = frameClock - FrameLoop.FrameTStates - t;
      frameClockRef = frameClock;
      frameEnded = true;
    }
    if (trdos) {
      Cpu s;
      core::Load(s);
      PageTrdosFor(s);
    }
    Z80.InstrTStates = 0;
    frameClockRef = frameClock;
    if (checkBreakpoints && checkBreakpoints()) return;
    const int32_t t = StepOnce(consoleLog);
    frameClock += t;
    frameClockRef = frameClock;
    if (afterInstruction) afterInstruction(t);
    if (advanceDevices) advanceDevices(t, 1, t);
  } while (!frameEnded);
}

// The frame without per-instruction seams: the threaded interpreter runs to the frame end, then the
// interrupt and one instruction past it.
void RunFrameFast(int32_t& frameClockRef) {
  const bool trdos = FrameLoop.TrdosPresent;
  const bool advance = Seams.AdvanceDevices != nullptr;
  SyncMemorySlots();
  Cpu s;
  core::Load(s);
  s.clock = s.start = frameClockRef;
  s.devices = advance;
  s.devStart = s.clock;
  s.devLimit = s.given = s.left = INT32_MAX;
  if (trdos)
    RunToFrameEnd<true>(s);
  else
    RunToFrameEnd<false>(s);

  core::Store(s);
  const int32_t before = s.clock;
  const int32_t t = FrameEnd();
  core::Load(s);
  SyncMemorySlots();
  s.clock = before - FrameLoop.FrameTStates - t;
  // The interrupt's T-states are the frame clock's alone: the devices never see them.
  s.devLimit += s.clock - before;
  s.devStart = s.clock;

  // One instruction past the frame end.
  if (trdos) PageTrdosFor(s);
  if (Z80.Halted == 1) {
    s.start = s.clock;
    s.clock += 4;
  } else {
    core::Execute(s);
  }
  --s.left;
  if (advance) core::SyncDevicesToClock(s);
  core::Store(s);
  frameClockRef = s.clock;
}

}  // namespace

void RunFrame(int32_t& frameClock) {
  if (Seams.ConsoleLog || Seams.CheckBreakpoints || Seams.AfterInstruction)
    RunFrameHooked(frameClock);
  else
    RunFrameFast(frameClock);
}

int32_t StepInstruction() { return StepOnce(nullptr); }

int32_t FrameEnd() {
  ++FrameLoop.FrameNumber;
  if (FrameLoop.FrameNumber % 25 == 0) Seams.ToggleFlash();
  Seams.Present();
  Z80.Halted = 0;
  int32_t t = 0;
  if (Z80.IFF1 != 0) {
    Z80.IFF2 = Z80.IFF1;
    Z80.IFF1 = 0;
    Z80.Halted = 0;
    if (ReadByte(Z80.PC) == 0x76) ++Z80.PC;
    Push(Z80.PC);
    if (Z80.IM == 2) {
      Z80.PC = ReadWord(static_cast<uint16_t>(Z80.I * 256 + 0xFF));
      ++Z80.R;
      t = 19;
    } else {
      ++Z80.R;
      Z80.PC = 0x0038;
      t = 13;
    }
  }
  Seams.FrameAudio();

  Clock& clock = CurrentClock();
  int32_t ms = FrameLoop.NextFrameDeadline - clock.Milliseconds() + FrameLoop.PacingSlack;
  if (ms < 0) {
    if (FrameLoop.PacingSlack < -40)
      FrameLoop.PacingSlack = -40;
    else
      FrameLoop.PacingSlack = ms;
  }
  // Unpaced (period 0) never waits, not even for a deadline set while pacing was still on.
  if (ms > 0 && FrameLoop.FramePeriod > 0) {
    clock.Sleep(ms);
    FrameLoop.PacingSlack = FrameLoop.PacingSlack + FrameLoop.FramePeriod - ms;
    if (FrameLoop.PacingSlack > 0) FrameLoop.PacingSlack = 0;
  }
  FrameLoop.NextFrameDeadline = clock.Milliseconds() + FrameLoop.FramePeriod;
  return t;
}

void TriggerNMI() {
  Z80.IFF2 = Z80.IFF1;
  Z80.IFF1 = 0;
  ++Z80.R;
  Push(Z80.PC);
  Z80.PC = 0x0066;
  Z80.InstrTStates += 11;
  // The port read is what pages the Multiface in.
  PortReadHandler(FrameLoop.NmiPort);
}

void ResetMachine() {
  ResetZ80State();
  Seams.ResetDevices();  // also clears the paging latches
  Seams.SetModelFromSettings();
  Seams.RecreateAY();
}

}  // namespace zelvo
