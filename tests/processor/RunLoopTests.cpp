// The run loop: HALT and the frame end, interrupt acceptance, the frame clock's carry-over, TR-DOS
// paging, the NMI, the flash phase, pacing against a fake clock, and the reset.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "processor/Z80.h"
#include "processor/Z80Tables.h"
#include "tests/support/FakeClock.h"

namespace zelvo {
namespace {

struct Observed {
  struct Before {
    uint16_t pc;
    int32_t slot0;
    uint8_t halted;
  };
  std::vector<Before> instructions;  // at every breakpoint check
  int32_t samplesTStates = 0, scanlineTStates = 0;
  std::vector<int32_t> flashFrames;
  int presents = 0, audioFlushes = 0, fetchLogs = 0, interruptLogs = 0;
  std::vector<std::string> resetCalls;
  std::vector<uint16_t> portReads;
};
Observed seen;

void ObserveLog(LogLevel, const char* text, uint16_t, bool force) {
  if (std::string(text) == "next PC" && !force) ++seen.fetchLogs;
  if (std::string(text) == "Interrupt" && force) ++seen.interruptLogs;
}

class RunLoop : public ::testing::Test {
 protected:
  FakeClock clock;

  void SetUp() override {
    ResetProcessorModule();
    InitProcessorTables();
    MapFlatTestMemory();
    SetClock(&clock);
    seen = Observed{};
    Seams.ConsoleLog = ObserveLog;
    Seams.CheckBreakpoints = [] {
      seen.instructions.push_back({Z80.PC, PageTable[0], Z80.Halted});
      return false;
    };
    Seams.AfterInstruction = [](int32_t t) {
      seen.samplesTStates += t;
      seen.scanlineTStates += t;
    };
    Seams.ToggleFlash = [] { seen.flashFrames.push_back(FrameLoop.FrameNumber); };
    Seams.Present = [] { ++seen.presents; };
    Seams.FrameAudio = [] { ++seen.audioFlushes; };
    Seams.ResetDevices = [] { seen.resetCalls.push_back("devices"); };
    Seams.SetModelFromSettings = [] { seen.resetCalls.push_back("model"); };
    Seams.RecreateAY = [] { seen.resetCalls.push_back("ay"); };
    PortReadHandler = [](uint16_t port) -> uint8_t {
      seen.portReads.push_back(port);
      return 0xFF;
    };
    Z80.SP = 0x9000;
    Z80.PC = 0x8000;
  }
  void TearDown() override {
    SetClock(nullptr);
    ResetProcessorModule();
  }
};

void Poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) WriteByte(address++, b);
}

TEST_F(RunLoop, DiThenHaltIdlesToTheFrameEndAndGoesOnAfterTheHalt) {
  Poke(0x8000, {0xF3, 0x76, 0x00});
  Z80.IFF1 = 1;
  int32_t frameClock = -100;
  RunFrame(frameClock);

  EXPECT_EQ(FrameLoop.FrameNumber, 1);
  EXPECT_EQ(Z80.Halted, 0);
  EXPECT_EQ(Z80.PC, 0x8003);
  EXPECT_EQ(Z80.SP, 0x9000);
  // DI and HALT, 23 NOP steps at the HALT without fetching, then the instruction after it.
  ASSERT_EQ(seen.instructions.size(), 26u);
  for (int i = 2; i < 25; ++i) {
    EXPECT_EQ(seen.instructions[i].pc, 0x8002);
    EXPECT_EQ(seen.instructions[i].halted, 1);
  }
  EXPECT_EQ(seen.instructions[25].halted, 0);
  EXPECT_EQ(seen.fetchLogs, 3);
  EXPECT_EQ(seen.interruptLogs, 1);
  EXPECT_EQ(Z80.R, 3);
  EXPECT_EQ(frameClock, -69888 + 4);
  EXPECT_EQ(seen.samplesTStates, 104);
  EXPECT_EQ(seen.scanlineTStates, 104);
}

// A check that stops the run leaves the frame before the instruction, its clock where it stood; the
// next RunFrame goes on from there to the frame end.
TEST_F(RunLoop, CheckThatStopsLeavesTheFrameBeforeTheInstruction) {
  Poke(0x8000, {0x00, 0x00, 0x3C, 0x00});  // NOP; NOP; INC A; NOP
  static bool stopAtInc = true;
  stopAtInc = true;
  Seams.CheckBreakpoints = [] {
    const bool stop = stopAtInc && Z80.PC == 0x8002;
    if (stop) stopAtInc = false;
    return stop;
  };
  int32_t frameClock = -100;
  RunFrame(frameClock);
  EXPECT_EQ(Z80.PC, 0x8002);
  EXPECT_EQ(Z80.AF >> 8, 0);
  EXPECT_EQ(frameClock, -100 + 8);
  EXPECT_EQ(FrameLoop.FrameNumber, 0);
  RunFrame(frameClock);
  EXPECT_EQ(Z80.AF >> 8, 1);
  EXPECT_EQ(FrameLoop.FrameNumber, 1);
}

TEST_F(RunLoop, InterruptAcceptance) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    int32_t start;  // frame clock before the frame
    uint8_t im, i;
    uint16_t pushed, vector;
    int32_t cost;
  };
  const Case cases[] = {
      {"EI then HALT in IM 1", {0xFB, 0x76}, -100, 1, 0, 0x8002, 0x0038, 13},
      {"two HALTs: the address after the second is pushed", {0xFB, 0x76, 0x76}, -100, 1, 0, 0x8003, 0x0038, 13},
      {"EI just before the frame end", {0xFB}, -4, 1, 0, 0x8001, 0x0038, 13},
      {"IM 0 is taken as IM 1", {0xFB, 0x76}, -100, 0, 0, 0x8002, 0x0038, 13},
      {"a snapshot's IM 3 is taken as IM 1", {0xFB, 0x76}, -100, 3, 0, 0x8002, 0x0038, 13},
      {"IM 2 with I = 0xFF reads the vector across the wrap", {0xFB, 0x76}, -100, 2, 0xFF, 0x8002, 0x1234, 19},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    for (std::size_t k = 0; k < c.code.size(); ++k) WriteByte(static_cast<uint16_t>(0x8000 + k), c.code[k]);
    Poke(0xFFFF, {0x34});
    Poke(0x0000, {0x12});
    Z80.IM = c.im;
    Z80.I = c.i;
    int32_t frameClock = c.start;
    RunFrame(frameClock);

    EXPECT_EQ(Z80.IFF1, 0);
    EXPECT_EQ(Z80.IFF2, 1);
    EXPECT_EQ(Z80.Halted, 0);
    EXPECT_EQ(Z80.SP, 0x8FFE);
    EXPECT_EQ(ReadWord(Z80.SP), c.pushed);
    EXPECT_EQ(Z80.PC, c.vector + 1);  // the first instruction of the routine ran (a NOP)
    // The interrupt's cost shortens the next frame and never reaches the hooks.
    EXPECT_EQ(frameClock, -69888 - c.cost + 4);
    EXPECT_EQ(seen.samplesTStates, -c.start + 4);
    EXPECT_EQ(seen.scanlineTStates, -c.start + 4);
  }
}

TEST_F(RunLoop, OvershootShortensTheNextFrame) {
  Poke(0x8000, {0x21, 0x34, 0x12});  // LD HL,nn: 10 T-states
  int32_t frameClock = -3;
  RunFrame(frameClock);
  EXPECT_EQ(frameClock, 7 - 69888 + 4);
  EXPECT_EQ(FrameLoop.FrameNumber, 1);

  // Starting a frame with the clock already at 0 or above runs the frame end first.
  frameClock = 0;
  RunFrame(frameClock);
  EXPECT_EQ(FrameLoop.FrameNumber, 2);
  EXPECT_EQ(frameClock, -69888 + 4);
}

TEST_F(RunLoop, TrdosIsPagedInFromTheEntryPageAtAddress3DxxAndOutAbove3FFF) {
  struct Case {
    const char* name;
    bool present;
    int32_t entryPage;
    int32_t slot0;
    int32_t inside, after;
  };
  const Case cases[] = {
      {"from the 48K BASIC ROM, back to it", true, 16, 16, 18, 16},
      {"from page 15 where that is the 48K BASIC ROM", true, 15, 15, 18, 15},
      {"not from another ROM", true, 16, 15, 15, 15},
      {"not without TR-DOS", false, 16, 16, 16, 16},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    FrameLoop.TrdosPresent = c.present;
    FrameLoop.TrdosEntryPage = c.entryPage;
    PageTable[0] = c.slot0;
    // The machine's memory map does the paging; here it only has to be seen.
    static int32_t entryPage;
    entryPage = c.entryPage;
    Seams.PageTrdos = [](bool in) { PageTable[0] = in ? TrdosPage : entryPage; };
    Poke(0x8000, {0xC3, 0x80, 0x3D});  // JP 0x3D80
    Poke(0x9000, {0xC3, 0x00, 0x80});
    const uint8_t toTrdos[] = {0xC3, 0x00, 0x80}, toElsewhere[] = {0xC3, 0x00, 0x90};
    for (int k = 0; k < 3; ++k) {
      PageStore[18][0x3D80 + k] = toTrdos[k];
      PageStore[15][0x3D80 + k] = PageStore[16][0x3D80 + k] = toElsewhere[k];
    }
    int32_t frameClock = -20;
    RunFrame(frameClock);
    ASSERT_GE(seen.instructions.size(), 3u);
    EXPECT_EQ(seen.instructions[0].slot0, c.slot0);
    EXPECT_EQ(seen.instructions[1].pc, 0x3D80);
    EXPECT_EQ(seen.instructions[1].slot0, c.inside);
    EXPECT_EQ(seen.instructions[2].pc, c.inside == 18 ? 0x8000 : 0x9000);
    EXPECT_EQ(seen.instructions[2].slot0, c.after);
  }
}

TEST_F(RunLoop, NmiWhileHaltedWaitsAtTheVectorUntilTheFrameEnd) {
  for (const uint16_t nmiPort : {0x00BF, 0x003F}) {
    SetUp();
    SCOPED_TRACE(nmiPort);
    FrameLoop.NmiPort = nmiPort;
    Poke(0x8000, {0x76});
    Z80.PC = 0x8001;
    Z80.Halted = 1;
    Z80.IFF1 = 1;
    Z80.InstrTStates = 0;
    TriggerNMI();
    EXPECT_EQ(Z80.PC, 0x0066);
    EXPECT_EQ(ReadWord(Z80.SP), 0x8001);
    EXPECT_EQ(Z80.IFF1, 0);
    EXPECT_EQ(Z80.IFF2, 1);
    EXPECT_EQ(Z80.R, 1);
    EXPECT_EQ(Z80.InstrTStates, 11);
    EXPECT_EQ(Z80.Halted, 1);
    EXPECT_EQ(seen.portReads, std::vector<uint16_t>{nmiPort});

    int32_t frameClock = -100;
    RunFrame(frameClock);
    ASSERT_EQ(seen.instructions.size(), 26u);
    for (int k = 0; k < 25; ++k) EXPECT_EQ(seen.instructions[k].pc, 0x0066);
    EXPECT_EQ(Z80.PC, 0x0067);
    // The NMI's 11 T-states reach no frame.
    EXPECT_EQ(frameClock, -69888 + 4);
  }
}

TEST_F(RunLoop, FlashTogglesEveryTwentyFifthFrame) {
  for (int k = 0; k < 100; ++k) FrameEnd();
  EXPECT_EQ(seen.flashFrames, (std::vector<int32_t>{25, 50, 75, 100}));
  EXPECT_EQ(seen.presents, 100);
  EXPECT_EQ(seen.audioFlushes, 100);
}

TEST_F(RunLoop, PacingCarriesLatenessIntoTheNextFrame) {
  struct Step {
    int32_t now;  // time of the frame end
    int32_t slept, slack, deadline;
  };
  struct Case {
    const char* name;
    int32_t period, deadline, slack;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"30 ms late: no sleep, and the next frames make up for it",
       20,
       100,
       0,
       {{130, 0, -30, 150}, {135, 0, -15, 155}, {140, 0, -15, 160}, {141, 4, 0, 165}, {150, 15, 0, 185}}},
      {"the next frame sleeps 30 ms less", 40, 100, 0, {{130, 0, -30, 170}, {130, 10, 0, 180}}},
      {"lateness is held at -40 ms", 20, 100, -50, {{300, 0, -40, 320}}},
      {"a period of 0 never sleeps", 0, 100, 0, {{100, 0, 0, 100}, {100, 0, 0, 100}, {105, 0, -5, 105}}},
      {"a period of 0 ignores a deadline set while paced", 0, 119, 0, {{100, 0, 0, 100}, {101, 0, -1, 101}}},
  };
  for (const Case& c : cases) {
    SetUp();
    SCOPED_TRACE(c.name);
    FrameLoop.FramePeriod = c.period;
    FrameLoop.NextFrameDeadline = c.deadline;
    FrameLoop.PacingSlack = c.slack;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.now);
      clock.now = s.now;
      const int32_t sleptBefore = clock.totalSlept;
      FrameEnd();
      EXPECT_EQ(clock.totalSlept - sleptBefore, s.slept);
      EXPECT_EQ(FrameLoop.PacingSlack, s.slack);
      EXPECT_EQ(FrameLoop.NextFrameDeadline, s.deadline);
    }
  }
}

TEST_F(RunLoop, ResetPutsTheProcessorBackAndSwitchesTheModel) {
  Z80.AF = Z80.BC = Z80.DE = Z80.HL = Z80.AltAF = Z80.AltBC = Z80.AltDE = Z80.AltHL = 0x1234;
  Z80.IX = Z80.IY = 0;
  Z80.SP = Z80.PC = 0x4321;
  Z80.R = 0x55, Z80.I = 0x3F, Z80.RBit7 = 0x80, Z80.IM = 2;
  Z80.IFF1 = Z80.IFF2 = Z80.Halted = 1;
  Z80.SnapshotR = 0x99;
  Z80.InstrTStates = 17;
  FrameLoop.FrameNumber = 42;
  FrameLoop.PacingSlack = -7;

  ResetMachine();
  EXPECT_EQ(Z80.AF | Z80.BC | Z80.DE | Z80.HL | Z80.AltAF | Z80.AltBC | Z80.AltDE | Z80.AltHL, 0);
  EXPECT_EQ(Z80.IX, 0xFFFF);
  EXPECT_EQ(Z80.IY, 0xFFFF);
  EXPECT_EQ(Z80.SP | Z80.PC | Z80.R | Z80.I | Z80.RBit7 | Z80.IFF1 | Z80.IFF2 | Z80.Halted, 0);
  EXPECT_EQ(Z80.IM, 1);
  EXPECT_EQ(Z80.InstrTStates, 0);
  EXPECT_EQ(Z80.SnapshotR, 0x99);
  EXPECT_EQ(FrameLoop.FrameNumber, 42);
  EXPECT_EQ(FrameLoop.PacingSlack, -7);
  EXPECT_EQ(seen.resetCalls, (std::vector<std::string>{"devices", "model", "ay"}));
}

}  // namespace
}  // namespace zelvo
