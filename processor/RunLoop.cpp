// The run loop: one frame of instructions, the frame end with the maskable interrupt, the flash
// phase, presentation, the frame's audio and the pacing; the NMI and the machine reset.
#include "platform/Clock.h"
#include "processor/Z80Tables.h"
#include "processor/Z80.h"

namespace zelvo {

uint8_t FetchOpcode() {
  ++Z80.R;
  uint8_t opcode = ReadByte(Z80.PC);
  ConsoleLog(LogInfo, "next PC", Z80.PC, false);
  ++Z80.PC;
  return opcode;
}

namespace {

// One frame. With Hooks false no per-instruction seam is installed and the loop makes no call but
// the handlers'; the frame clock then lives in a register and is stored back at the frame end.
// Trdos is TrdosPresent, which only a model switch changes, never inside a frame.
template <bool Hooks, bool Trdos>
void RunFrameLoop(int32_t& frameClockRef) {
  bool frameEnded = false;
  // The seams are installed at start-up and never change inside a frame.
  const auto consoleLog = Seams.ConsoleLog;
  const auto checkBreakpoints = Seams.CheckBreakpoints;
  const auto afterInstruction = Seams.AfterInstruction;
  int32_t frameClock = frameClockRef;
  do {
    if (frameClock >= 0) [[unlikely]] {
      // The console prints the frame clock, so it is current whenever anything else can run.
      frameClockRef = frameClock;
      ConsoleLog(LogInfo, "Interrupt", Z80.PC, true);
      const int32_t t = FrameEnd();
      frameClock = frameClock - FrameTStates - t;
      frameClockRef = frameClock;
      frameEnded = true;
    }
    if constexpr (Trdos) {
      if (Z80.PC >= 0x4000) {
        if (PageTable[0] == TrdosPage) [[unlikely]] Seams.PageTrdos(false);
      } else if ((Z80.PC & 0xFF00) == 0x3D00 && PageTable[0] == TrdosEntryPage) [[unlikely]] {
        Seams.PageTrdos(true);
      }
    }
    Z80.InstrTStates = 0;
    if constexpr (Hooks) {
      frameClockRef = frameClock;
      if (checkBreakpoints) checkBreakpoints();
    }
    if (Z80.Halted == 1) [[unlikely]] {
      MainOpTable[0x00]();
    } else {
      // The fetch's steps, with the handler looked up before the log call: the tables are fixed
      // after start-up, and a dispatch target known early lets a mispredicted dispatch resolve sooner.
      ++Z80.R;
      const uint16_t pc = Z80.PC;
      const OpHandler handler = MainOpTable[ReadByte(pc)];
      if constexpr (Hooks) {
        if (consoleLog) consoleLog(LogInfo, "next PC", pc, false);
      }
      ++Z80.PC;
      handler();
    }
    const int32_t t = Z80.InstrTStates;
    frameClock += t;
    if constexpr (Hooks) {
      frameClockRef = frameClock;
      if (afterInstruction) afterInstruction(t);
    }
  } while (!frameEnded);
  frameClockRef = frameClock;
}

}  // namespace

void RunFrame(int32_t& frameClock) {
  const bool hooks =
      Seams.ConsoleLog || Seams.CheckBreakpoints || Seams.AfterInstruction;
  if (hooks)
    TrdosPresent ? RunFrameLoop<true, true>(frameClock) : RunFrameLoop<true, false>(frameClock);
  else
    TrdosPresent ? RunFrameLoop<false, true>(frameClock) : RunFrameLoop<false, false>(frameClock);
}

int32_t FrameEnd() {
  ++FrameNumber;
  if (FrameNumber % 25 == 0) Seams.ToggleFlash();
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
  int32_t ms = NextFrameDeadline - clock.Milliseconds() + PacingSlack;
  if (ms < 0) {
    if (PacingSlack < -40)
      PacingSlack = -40;
    else
      PacingSlack = ms;
  }
  if (ms > 0) {
    clock.Sleep(ms);
    PacingSlack = PacingSlack + FramePeriod - ms;
    if (PacingSlack > 0) PacingSlack = 0;
  }
  NextFrameDeadline = clock.Milliseconds() + FramePeriod;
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
  PortReadHandler(NmiPort);
}

void ResetMachine() {
  ResetZ80State();
  Seams.ResetDevices();  // also clears the paging latches
  Seams.SetModelFromSettings();
  Seams.RecreateAY();
}

}  // namespace zelvo
