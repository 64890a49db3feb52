// The run loop over the tests' bus: HALT and the frame end, interrupt acceptance, the frame clock's
// carry-over, the fetch hook, the NMI and the bus's frame-end calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "processor/Memory.h"
#include "processor/Z80.h"
#include "processor/Z80Tables.h"
#include "tests/support/processor/TestBus.h"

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
  std::vector<int32_t> frameEnds;  // the frame number at each call before the interrupt
  int afterInterrupts = 0, fetchLogs = 0, interruptLogs = 0;
};
Observed seen;

void ObserveLog(LogLevel, const char* text, uint16_t, bool force) {
  if (std::string(text) == "next PC" && !force) ++seen.fetchLogs;
  if (std::string(text) == "Interrupt" && force) ++seen.interruptLogs;
}

class RunLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    *Emulated.Cpu = ProcessorState{};
    ResetSeams();
    TestBus = TestBusState{};
    MapFlatTestMemory();
    seen = Observed{};
    Seams.ConsoleLog = ObserveLog;
    Seams.CheckBreakpoints = [] {
      seen.instructions.push_back({Emulated.Cpu->Z80.PC, Emulated.Cpu->PageTable[0], Emulated.Cpu->Z80.Halted});
      return false;
    };
    Seams.AfterInstruction = [](int32_t t) {
      seen.samplesTStates += t;
      seen.scanlineTStates += t;
    };
    TestBus.BeforeInterrupt = [] { seen.frameEnds.push_back(TestBus.FrameNumber); };
    TestBus.AfterInterrupt = [] { ++seen.afterInterrupts; };
    Emulated.Cpu->Z80.SP = 0x9000;
    Emulated.Cpu->Z80.PC = 0x8000;
  }
  void TearDown() override { *Emulated.Cpu = ProcessorState{};
  ResetSeams(); }
};

void Poke(uint16_t address, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) WriteByte(address++, b);
}

TEST_F(RunLoop, DiThenHaltIdlesToTheFrameEndAndGoesOnAfterTheHalt) {
  Poke(0x8000, {0xF3, 0x76, 0x00});
  Emulated.Cpu->Z80.IFF1 = 1;
  int32_t frameClock = -100;
  RunFrame(frameClock);

  EXPECT_EQ(TestBus.FrameNumber, 1);
  EXPECT_EQ(Emulated.Cpu->Z80.Halted, 0);
  EXPECT_EQ(Emulated.Cpu->Z80.PC, 0x8003);
  EXPECT_EQ(Emulated.Cpu->Z80.SP, 0x9000);
  // DI and HALT, 23 NOP steps at the HALT without fetching, then the instruction after it.
  ASSERT_EQ(seen.instructions.size(), 26u);
  for (int i = 2; i < 25; ++i) {
    EXPECT_EQ(seen.instructions[i].pc, 0x8002);
    EXPECT_EQ(seen.instructions[i].halted, 1);
  }
  EXPECT_EQ(seen.instructions[25].halted, 0);
  EXPECT_EQ(seen.fetchLogs, 3);
  EXPECT_EQ(seen.interruptLogs, 1);
  EXPECT_EQ(Emulated.Cpu->Z80.R, 3);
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
    const bool stop = stopAtInc && Emulated.Cpu->Z80.PC == 0x8002;
    if (stop) stopAtInc = false;
    return stop;
  };
  int32_t frameClock = -100;
  RunFrame(frameClock);
  EXPECT_EQ(Emulated.Cpu->Z80.PC, 0x8002);
  EXPECT_EQ(Emulated.Cpu->Z80.AF >> 8, 0);
  EXPECT_EQ(frameClock, -100 + 8);
  EXPECT_EQ(TestBus.FrameNumber, 0);
  RunFrame(frameClock);
  EXPECT_EQ(Emulated.Cpu->Z80.AF >> 8, 1);
  EXPECT_EQ(TestBus.FrameNumber, 1);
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
    Emulated.Cpu->Z80.IM = c.im;
    Emulated.Cpu->Z80.I = c.i;
    int32_t frameClock = c.start;
    RunFrame(frameClock);

    EXPECT_EQ(Emulated.Cpu->Z80.IFF1, 0);
    EXPECT_EQ(Emulated.Cpu->Z80.IFF2, 1);
    EXPECT_EQ(Emulated.Cpu->Z80.Halted, 0);
    EXPECT_EQ(Emulated.Cpu->Z80.SP, 0x8FFE);
    EXPECT_EQ(ReadWord(Emulated.Cpu->Z80.SP), c.pushed);
    EXPECT_EQ(Emulated.Cpu->Z80.PC, c.vector + 1);  // the first instruction of the routine ran (a NOP)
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
  EXPECT_EQ(TestBus.FrameNumber, 1);

  // Starting a frame with the clock already at 0 or above runs the frame end first.
  frameClock = 0;
  RunFrame(frameClock);
  EXPECT_EQ(TestBus.FrameNumber, 2);
  EXPECT_EQ(frameClock, -69888 + 4);
}

// The fetch hook sees every fetch of a watched address with the state stored, before the opcode is
// read: what it pages in is what the processor fetches from.
TEST_F(RunLoop, FetchHookPagesMemoryBeforeTheFetch) {
  Poke(0x8000, {0xC3, 0x80, 0x3D});  // JP 0x3D80
  Poke(0x9000, {0xC3, 0x00, 0x80});
  const uint8_t inPage18[] = {0xC3, 0x00, 0x80}, elsewhere[] = {0xC3, 0x00, 0x90};
  for (int k = 0; k < 3; ++k) {
    Emulated.Cpu->PageStore[18][0x3D80 + k] = inPage18[k];
    Emulated.Cpu->PageStore[19][0x3D80 + k] = elsewhere[k];
  }
  TestBus.Fetched = [] {
    if (Emulated.Cpu->Z80.PC == 0x3D80) Emulated.Cpu->PageTable[0] = 18;
    if (Emulated.Cpu->Z80.PC >= 0x4000 && Emulated.Cpu->PageTable[0] == 18) Emulated.Cpu->PageTable[0] = 19;
    return FetchGoOn;
  };
  int32_t frameClock = -20;
  RunFrame(frameClock);
  ASSERT_GE(seen.instructions.size(), 3u);
  EXPECT_EQ(seen.instructions[1].pc, 0x3D80);
  EXPECT_EQ(seen.instructions[1].slot0, 19);  // the breakpoint check comes before the fetch
  EXPECT_EQ(seen.instructions[2].pc, 0x8000);
  EXPECT_EQ(seen.instructions[2].slot0, 18);
  EXPECT_EQ(Emulated.Cpu->PageTable[0], 19);

  // The same in the threaded loop, without per-instruction seams.
  SetUp();
  Seams.ConsoleLog = nullptr;
  Seams.CheckBreakpoints = nullptr;
  Seams.AfterInstruction = nullptr;
  Poke(0x8000, {0xC3, 0x80, 0x3D});
  Poke(0x9000, {0x76});  // HALT: where the jump from page 19 would go
  for (int k = 0; k < 3; ++k) Emulated.Cpu->PageStore[18][0x3D80 + k] = inPage18[k];
  Emulated.Cpu->PageStore[18][0x3D80] = 0xC3, Emulated.Cpu->PageStore[18][0x3D81] = 0x00, Emulated.Cpu->PageStore[18][0x3D82] = 0xA0;  // JP 0xA000
  Poke(0xA000, {0x18, 0xFE});  // JR -2
  TestBus.Fetched = [] {
    if (Emulated.Cpu->Z80.PC == 0x3D80) Emulated.Cpu->PageTable[0] = 18;
    return FetchGoOn;
  };
  frameClock = -40;
  RunFrame(frameClock);
  EXPECT_EQ(Emulated.Cpu->Z80.PC, 0xA000);
  EXPECT_EQ(Emulated.Cpu->Z80.Halted, 0);
}

TEST_F(RunLoop, NmiWhileHaltedWaitsAtTheVectorUntilTheFrameEnd) {
  {
    Poke(0x8000, {0x76});
    Emulated.Cpu->Z80.PC = 0x8001;
    Emulated.Cpu->Z80.Halted = 1;
    Emulated.Cpu->Z80.IFF1 = 1;
    Emulated.Cpu->Z80.InstrTStates = 0;
    AcceptNmi();
    EXPECT_EQ(Emulated.Cpu->Z80.PC, 0x0066);
    EXPECT_EQ(ReadWord(Emulated.Cpu->Z80.SP), 0x8001);
    EXPECT_EQ(Emulated.Cpu->Z80.IFF1, 0);
    EXPECT_EQ(Emulated.Cpu->Z80.IFF2, 1);
    EXPECT_EQ(Emulated.Cpu->Z80.R, 1);
    EXPECT_EQ(Emulated.Cpu->Z80.InstrTStates, 11);
    EXPECT_EQ(Emulated.Cpu->Z80.Halted, 1);

    int32_t frameClock = -100;
    RunFrame(frameClock);
    ASSERT_EQ(seen.instructions.size(), 26u);
    for (int k = 0; k < 25; ++k) EXPECT_EQ(seen.instructions[k].pc, 0x0066);
    EXPECT_EQ(Emulated.Cpu->Z80.PC, 0x0067);
    // The NMI's 11 T-states reach no frame.
    EXPECT_EQ(frameClock, -69888 + 4);
  }
}

TEST_F(RunLoop, EveryFrameEndCountsTheFrameAndCallsTheBusAroundTheInterrupt) {
  for (int k = 0; k < 3; ++k) FrameEnd();
  EXPECT_EQ(seen.frameEnds, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(seen.afterInterrupts, 3);
}

// A copy of a processor state is an independent one: its slots reach its own pages, a ROM slot's
// writes going nowhere.
TEST(ProcessorStateValue, ACopysSlotsReachItsOwnPages) {
  struct Layout {
    int32_t pages[4];
  };
  for (const Layout& layout : {Layout{{FlatLowPage, 1, 2, 3}}, Layout{{FirstRomPage, 5, 2, 0}},
                               Layout{{LastRomPage, 4, 7, 6}}}) {
    const auto original = std::make_unique<ProcessorState>();
    std::copy(std::begin(layout.pages), std::end(layout.pages), original->PageTable);
    original->SyncSlots();

    const auto copy = std::make_unique<ProcessorState>(*original);
    for (int slot = 0; slot < 4; ++slot) {
      const int32_t page = layout.pages[slot];
      EXPECT_EQ(copy->ReadSlots[slot], copy->PageStore[page]) << "slot " << slot;
      if (IsWritablePage(page))
        EXPECT_EQ(copy->WriteSlots[slot], copy->PageStore[page]) << "slot " << slot;
      else
        EXPECT_NE(copy->WriteSlots[slot], copy->PageStore[page]) << "slot " << slot;
    }
  }
}

}  // namespace
}  // namespace zelvo
