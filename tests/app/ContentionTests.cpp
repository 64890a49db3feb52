// The exact machine's stalls and interrupt on booted models, against the models' figures: the stall
// an access to contended memory meets at each T-state of an 8-T-state group, where the stalls begin
// and end in a line, which paged banks stall, the I/O cycle's stalls, and how long the interrupt waits
// for the processor. The simplified machine (ExactHardware=0) meets none of them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "app/Machine.h"
#include "app/MachineRun.h"
#include "app/PortDecoders.h"
#include "machine/ExactTiming.h"
#include "machine/FrameLoop.h"
#include "machine/Hardware.h"
#include "machine/MemoryMap.h"
#include "processor/Memory.h"
#include "tests/app/EmulatorFixture.h"

namespace zelvo::test {
namespace {

class ContentionTest : public EmulatorTest {
 protected:
  void BootExact(int32_t model, const char* exact = "1") {
    Boot(model, {{"ExactHardware", exact}, {"Betadisk", "0"}});
    Emulated.Cpu->Z80.Halted = 0;
    Emulated.Cpu->Z80.IFF1 = Emulated.Cpu->Z80.IFF2 = 0;
  }
  // The instruction's bytes at 0x8000 (never contended), run with its first T-state at t; its
  // T-states.
  int StepAt(std::initializer_list<uint8_t> code, int32_t t) {
    uint16_t at = 0x8000;
    for (uint8_t b : code) WriteByte(at++, b);
    Emulated.Cpu->Z80.PC = 0x8000;
    Emulated.Hw->ExactTiming.Clock = t;
    return StepInstruction();
  }
  // LD A,(address) with its memory read's cycle beginning at T-state t: the stall it met.
  int StallOfReadAt(uint16_t address, int32_t t) {
    // M1 4 and two operand reads of 3 come before the read.
    return StepAt({0x3A, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8)}, t - 10) - 13;
  }
};

struct StallCase {
  const char* name;
  int32_t model;
  int32_t firstStall;
  int32_t line;
  std::array<int, 8> pattern;
};

const StallCase kStallCases[] = {
    {"48K", Model48K, 14335, 224, {6, 5, 4, 3, 2, 1, 0, 0}},
    {"128K", Model128K, 14361, 228, {6, 5, 4, 3, 2, 1, 0, 0}},
    {"+2", ModelPlus2, 14361, 228, {6, 5, 4, 3, 2, 1, 0, 0}},
    {"+2A", ModelPlus2A, 14365, 228, {1, 0, 7, 6, 5, 4, 3, 2}},
    {"+3", ModelPlus3, 14365, 228, {1, 0, 7, 6, 5, 4, 3, 2}},
};

TEST_F(ContentionTest, ContendedMemoryStallsByThePatternOverEachLinesPicture) {
  for (const StallCase& c : kStallCases) {
    SCOPED_TRACE(c.name);
    BootExact(c.model);
    if (IsSkipped()) return;
    for (const int32_t line : {0, 1, 100, 191}) {
      const int32_t start = c.firstStall + line * c.line;
      for (int k = 0; k < 128; ++k) EXPECT_EQ(StallOfReadAt(0x4000, start + k), c.pattern[k & 7]) << line << " " << k;
      EXPECT_EQ(StallOfReadAt(0x4000, start + 128), 0) << "the border after line " << line;
      EXPECT_EQ(StallOfReadAt(0x4000, start - 1), 0) << "before line " << line;
    }
    EXPECT_EQ(StallOfReadAt(0x4000, c.firstStall + 192 * c.line), 0) << "below the picture";
    EXPECT_EQ(StallOfReadAt(0x8000, c.firstStall), 0) << "0x8000 is never contended";
  }
  const struct {
    const char* name;
    int32_t model;
    const char* exact;
  } free[] = {{"Pentagon", ModelPentagon, "1"}, {"Scorpion", ModelScorpion, "1"}, {"48K simplified", Model48K, "0"}};
  for (const auto& c : free) {
    SCOPED_TRACE(c.name);
    BootExact(c.model, c.exact);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(StallOfReadAt(0x4000, 14400 + k), 0);
  }
}

// A machine's stalls are its own: a 48K machine put back after a +3 was switched to still stalls by
// the 48K's pattern and times.
TEST_F(ContentionTest, AMachinePutBackStallsByItsOwnModel) {
  BootExact(Model48K);
  if (IsSkipped()) return;
  const auto saved = std::make_unique<Machine>();
  CopyRunningMachine(*saved);
  BootExact(ModelPlus3);
  if (IsSkipped()) return;
  RestoreRunningMachine(*saved);
  const StallCase& c = kStallCases[0];
  for (int k = 0; k < 8; ++k) EXPECT_EQ(StallOfReadAt(0x4000, c.firstStall + k), c.pattern[k]) << k;
  EXPECT_EQ(StallOfReadAt(0x4000, c.firstStall - 1), 0);
}

// The 128K's paged bank at 0xC000 stalls when it is one of the odd banks; the +3's when 4 to 7.
TEST_F(ContentionTest, PagedBanksStallByTheModelsRule) {
  const struct {
    int32_t model;
    uint8_t bank;
    bool stalls;
  } cases[] = {{Model128K, 0, false}, {Model128K, 1, true},  {Model128K, 4, false}, {Model128K, 7, true},
               {ModelPlus3, 1, false}, {ModelPlus3, 3, false}, {ModelPlus3, 4, true},  {ModelPlus3, 6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " bank " + std::to_string(c.bank));
    BootExact(c.model);
    if (IsSkipped()) return;
    WritePort(0x7FFD, c.bank);
    ASSERT_EQ(Emulated.Cpu->PageTable[3], c.bank);
    EXPECT_EQ(StallOfReadAt(0xC000, 14400) > 0 || StallOfReadAt(0xC000, 14401) > 0, c.stalls);
  }
}

// IN A,(n) with the I/O cycle beginning where the pattern stalls most: the four patterns by the
// port's high byte (on contended memory or not) and its low bit (the ULA's or not); the +2A/+3 never
// stall on I/O.
TEST_F(ContentionTest, TheIoCycleStallsByPortAsTheUlaDecodesIt) {
  const struct {
    const char* name;
    int32_t model;
    uint8_t high, low;
    int tstates;  // the IN's T-states, its I/O cycle beginning at the line's first stall
  } cases[] = {
      // 7 T-states of M1 and operand, then: high free, ULA port: N:1 C:3, the C meeting 5
      {"48K, 0x80FE", Model48K, 0x80, 0xFE, 11 + 5},
      // high contended, ULA port: C:1 C:3, the first C meeting 6, the second the group's free end
      {"48K, 0x40FE", Model48K, 0x40, 0xFE, 11 + 6},
      // high contended, other port: C:1 C:1 C:1 C:1, meeting 6, 0, 6 (the next group) and 0
      {"48K, 0x40FF", Model48K, 0x40, 0xFF, 11 + 6 + 6},
      // neither: N:4
      {"48K, 0x80FF", Model48K, 0x80, 0xFF, 11},
      {"128K, 0x40FE", Model128K, 0x40, 0xFE, 11 + 6},
      {"+3, 0x40FE", ModelPlus3, 0x40, 0xFE, 11},
      {"+3, 0x40FF", ModelPlus3, 0x40, 0xFF, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BootExact(c.model);
    if (IsSkipped()) return;
    const int32_t first = ExactTimingOf(c.model).firstStall;
    Emulated.Cpu->Z80.AF = static_cast<uint16_t>(c.high << 8);
    EXPECT_EQ(StepAt({0xDB, c.low}, first - 7), c.tstates);
  }
}

// An interrupt is held from the frame's start for the model's length: an instruction boundary one
// T-state before its end still takes it, one at its end no longer does.
TEST_F(ContentionTest, TheInterruptIsHeldForTheModelsLength) {
  const struct {
    int32_t model;
    int32_t length;
  } cases[] = {{Model48K, 32}, {Model128K, 36}, {ModelPlus3, 32}, {ModelPentagon, 32}};
  for (const auto& c : cases) {
    for (const int32_t at : {c.length - 1, c.length}) {
      SCOPED_TRACE(std::to_string(c.model) + " at " + std::to_string(at));
      BootExact(c.model);
      if (IsSkipped()) return;
      std::memset(Emulated.Cpu->PageStore[Emulated.Cpu->PageTable[2]], 0, PageSize);  // NOPs at 0x8000
      Emulated.Cpu->Z80.PC = 0x8000;
      Emulated.Cpu->Z80.SP = 0xFF00;
      Emulated.Cpu->Z80.IFF1 = Emulated.Cpu->Z80.IFF2 = 1;
      Emulated.Hw->FrameLoop.Clock = at - Emulated.Hw->FrameLoop.FrameTStates;
      StepOneInstruction();
      EXPECT_EQ(Emulated.Cpu->Z80.IFF1 == 0, at < c.length);
      EXPECT_EQ(Emulated.Cpu->Z80.PC, at < c.length ? 0x0039 : 0x8001) << "the handler's first instruction, or the NOP";
    }
  }
}

// A run of prefixes is one instruction to the chip, however long: each prefix is one fetch of 4
// T-states and one count of R, and no interrupt is accepted inside the run. Here 600 DD prefixes
// start 1,016 T-states before the frame's end, so the interrupt is held while the run goes on, and
// LD A,R after them reads 600 + its own 2 fetches, modulo 128.
TEST_F(ContentionTest, ALongRunOfPrefixesCountsEachFetchOnceAndTakesNoInterrupt) {
  for (const int32_t model : {Model48K, Model128K}) {
    SCOPED_TRACE(model);
    BootExact(model);
    if (IsSkipped()) return;
    uint16_t at = 0x8000;
    for (const uint8_t b : {0xAF, 0xED, 0x4F}) WriteByte(at++, b);  // XOR A, LD R,A: 13 T-states
    for (int k = 0; k < 600; ++k) WriteByte(at++, 0xDD);
    for (const uint8_t b : {0xED, 0x5F, 0xF3, 0x76}) WriteByte(at++, b);  // LD A,R, DI, HALT
    Emulated.Cpu->Z80.PC = 0x8000;
    Emulated.Cpu->Z80.SP = 0xFF00;
    Emulated.Cpu->Z80.IM = 1;
    Emulated.Cpu->Z80.IFF1 = Emulated.Cpu->Z80.IFF2 = 1;
    Emulated.Hw->FrameLoop.Clock = -1016 - 13;
    RunFrames(2);
    EXPECT_EQ(Emulated.Cpu->Z80.SP, 0xFF00) << "an interrupt was accepted inside the run";
    EXPECT_EQ(Emulated.Cpu->Z80.AF >> 8, 602 % 128);
    EXPECT_TRUE(Emulated.Cpu->Z80.Halted && Emulated.Cpu->Z80.PC == at) << "the HALT reached";
  }
}

// The NMI button is taken by the exact processor at its next instruction boundary, on its clock: an
// opcode fetch at PC (stalled as any fetch, counted in R), one T-state more and the push, 11 T-states on a free bus,
// and ahead of a maskable interrupt that is due. The handler here is a NOP at 0x0066 (4 T-states).
TEST_F(ContentionTest, TheNmiIsTakenOnTheExactClockWithItsStalls) {
  const struct {
    const char* name;
    int32_t model;
    uint16_t pc, sp;
    int32_t at;
    bool iff;
    int nmi;  // the NMI's T-states
  } cases[] = {
      {"free bus", Model48K, 0x8000, 0xC000, 20000, false, 11},
      // the pushes meet 6 at 14,335 and 5 at 14,344
      {"stack on contended memory", Model48K, 0x8000, 0x6000, 14330, false, 11 + 6 + 5},
      // the fetch at a contended PC meets 6
      {"PC on contended memory", Model48K, 0x6000, 0xC000, 14335, false, 11 + 6},
      {"contended, outside the picture", Model48K, 0x6000, 0x6000, 1000, false, 11},
      {"Pentagon", ModelPentagon, 0x6000, 0x6000, 20000, false, 11},
      // the NMI clears IFF1, so the interrupt that was due waits
      {"interrupt due", Model48K, 0x8000, 0xC000, 0, true, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Boot(c.model, {{"ExactHardware", "1"}, {"Betadisk", "0"}, {"Multiface", "0"}});
    if (IsSkipped()) return;
    Emulated.Cpu->Z80.Halted = 0;
    Emulated.Cpu->PageTable[0] = MultifacePage;  // a writable page, for a handler of the test's own
    WriteByte(0x0066, 0x00);
    WriteByte(c.pc, 0x00);
    Emulated.Cpu->Z80.PC = c.pc;
    Emulated.Cpu->Z80.SP = c.sp;
    Emulated.Cpu->Z80.IFF1 = Emulated.Cpu->Z80.IFF2 = c.iff ? 1 : 0;
    Emulated.Hw->FrameLoop.Clock = c.at - Emulated.Hw->FrameLoop.FrameTStates;
    const uint8_t r = Emulated.Cpu->Z80.R;
    TriggerNMI();
    StepOneInstruction();
    EXPECT_EQ(Emulated.Hw->FrameLoop.Clock + Emulated.Hw->FrameLoop.FrameTStates - c.at, c.nmi + 4);
    EXPECT_EQ((Emulated.Cpu->Z80.R - r) & 0x7F, 2) << "R counts the NMI's fetch and the NOP's";
    EXPECT_EQ(Emulated.Cpu->Z80.PC, 0x0067);
    EXPECT_EQ(ReadWord(Emulated.Cpu->Z80.SP), c.pc);
    EXPECT_EQ(Emulated.Cpu->Z80.IFF1, 0);
    EXPECT_EQ(Emulated.Cpu->Z80.IFF2, c.iff ? 1 : 0) << "kept for RETN";
  }
}

}  // namespace
}  // namespace zelvo::test
