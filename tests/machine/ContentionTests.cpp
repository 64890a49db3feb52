// The exact machine's stalls and interrupt, per model, against the models' figures: the stall an
// access to contended memory meets at each T-state of an 8-T-state group, where the stalls begin and
// end in a line, and how long the interrupt waits for the processor.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tests/machine/MachineFixture.h"

namespace zelvo::test {
namespace {

class ContentionTest : public MachineTest {
 protected:
  void BootExact(int32_t model) {
    ExactHardwareEnabled = true;
    Boot(model);
    Z80 = Z80State{};
  }
  // LD A,(address) from RAM at 0x8000 (never contended), its memory read at T-state t; returns the
  // stall it met.
  int StallOfReadAt(uint16_t address, int32_t t) {
    uint8_t* code = PageStore[PageTable[2]];
    code[0] = 0x3A;
    code[1] = static_cast<uint8_t>(address);
    code[2] = static_cast<uint8_t>(address >> 8);
    Z80.PC = 0x8000;
    SetExactStepClock(t - 10);  // M1 4, two operand reads 3 each: the read's cycle begins 10 in
    return StepInstruction() - 13;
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
    for (const int32_t line : {0, 1, 100, 191}) {
      const int32_t start = c.firstStall + line * c.line;
      for (int k = 0; k < 128; ++k) EXPECT_EQ(StallOfReadAt(0x4000, start + k), c.pattern[k & 7]) << line << " " << k;
      EXPECT_EQ(StallOfReadAt(0x4000, start + 128), 0) << "the border after line " << line;
      EXPECT_EQ(StallOfReadAt(0x4000, start - 1), 0) << "before line " << line;
    }
    EXPECT_EQ(StallOfReadAt(0x4000, c.firstStall + 192 * c.line), 0) << "below the picture";
    EXPECT_EQ(StallOfReadAt(0x8000, c.firstStall), 0) << "0x8000 is never contended";
  }
  for (const int32_t model : {ModelPentagon, ModelScorpion}) {
    SCOPED_TRACE(model);
    BootExact(model);
    EXPECT_EQ(StallOfReadAt(0x4000, 14400), 0);
  }
}

// The 128K's paged bank at 0xC000 stalls when it is one of the odd banks; the +3's when 4 to 7.
TEST_F(ContentionTest, PagedBanksStallByTheModelsRule) {
  const struct {
    int32_t model;
    uint8_t bank;
    bool stalls;
  } cases[] = {{Model128K, 0, false}, {Model128K, 1, true}, {Model128K, 4, false}, {Model128K, 7, true},
               {ModelPlus3, 1, false}, {ModelPlus3, 3, false}, {ModelPlus3, 4, true}, {ModelPlus3, 6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " bank " + std::to_string(c.bank));
    Paging = PagingState{};
    BootExact(c.model);
    PortWriteHandler(0x7FFD, c.bank);
    ASSERT_EQ(PageTable[3], c.bank);
    EXPECT_EQ(StallOfReadAt(0xC000, 14400) > 0 || StallOfReadAt(0xC000, 14401) > 0, c.stalls);
  }
}

// An interrupt is held from the frame's start for the model's length: an instruction boundary one
// T-state before its end still takes it, one at its end no longer does, and the next frame's is taken.
TEST_F(ContentionTest, TheInterruptIsHeldForTheModelsLength) {
  const struct {
    int32_t model;
    int32_t length;
  } cases[] = {{Model48K, 32}, {Model128K, 36}, {ModelPlus3, 32}, {ModelPentagon, 32}};
  for (const auto& c : cases) {
    for (const int32_t at : {c.length - 1, c.length}) {
      SCOPED_TRACE(std::to_string(c.model) + " at " + std::to_string(at));
      BootExact(c.model);
      std::memset(PageStore[PageTable[2]], 0, PageSize);  // NOPs at 0x8000
      Z80.PC = 0x8000;
      Z80.SP = 0xFF00;
      Z80.IFF1 = Z80.IFF2 = 1;
      int32_t frameClock = at - FrameLoop.FrameTStates;
      RunFrame(frameClock);
      EXPECT_EQ(Z80.IFF1, 0);
      const uint16_t interrupted = ReadWord(0xFEFE);
      EXPECT_EQ(interrupted == 0x8000, at < c.length) << std::hex << interrupted;
    }
  }
}

}  // namespace
}  // namespace zelvo::test
