// The exact machine's picture as the beam draws it: programs of our own change an attribute and the
// border while the beam is on the screen (fixtures/BeamEffects.asm, on the 48K), and the picture shown
// at the frame's end has the change where the beam was, mid-character-row and mid-line; border stripes
// timed off the interrupt fall where each model's beam is (BorderStripes.asm); and a frame's work that
// only the Pentagon's longer frame holds runs at each of its interrupts (FrameBudget.asm); a
// floating-bus sync finds the row it waits for (FloatingSync.asm); the 128K's screen switched by a
// port read shows from the read (BeamEffects.asm).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/MachineRun.h"
#include "machine/Display.h"
#include "machine/FrameLoop.h"
#include "machine/Hardware.h"
#include "processor/Memory.h"
#include "tests/app/EmulatorFixture.h"

namespace zelvo::test {
namespace {

class BeamPictureTest : public EmulatorTest {
 protected:
  // Runs the effect at entry from the frame T-state start (with interrupts off) to the end of the
  // frames' last; the picture shown then.
  std::vector<uint8_t> RunEffect(uint16_t entry, const char* file = "BeamEffects.bin", int32_t start = 10000,
                                 int frames = 1) {
    const std::filesystem::path program = std::filesystem::path(ZELVO_FIXTURE_DIR) / file;
    std::ifstream in(program, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_FALSE(bytes.empty()) << program;
    for (size_t k = 0; k < bytes.size(); ++k) WriteByte(static_cast<uint16_t>(0x8000 + k), static_cast<uint8_t>(bytes[k]));
    Emulated.Cpu->Z80.IFF1 = Emulated.Cpu->Z80.IFF2 = 0;
    Emulated.Cpu->Z80.Halted = 0;
    Emulated.Cpu->Z80.PC = entry;
    Emulated.Hw->FrameLoop.Clock = start - Emulated.Hw->FrameLoop.FrameTStates;
    for (int frame = 0; frame < frames; ++frame) RunFrame();
    std::vector<uint8_t> picture;
    Output->CopyPicture(picture);
    return picture;
  }
  uint8_t At(const std::vector<uint8_t>& picture, int32_t x, int32_t y) const {
    return picture[static_cast<size_t>(y) * Output->PictureWidth() + x];
  }
};

TEST_F(BeamPictureTest, AnAttributeChangedMidRowColoursOnlyTheLinesDrawnAfterIt) {
  Boot(Model48K, {{"ExactHardware", "1"}, {"DisplayBorder", "1"}});
  if (IsSkipped()) return;
  const std::vector<uint8_t> picture = RunEffect(0x8000);
  const int32_t left = Output->borderWidth, top = Output->borderHeight;
  for (int32_t line = 0; line < 8; ++line)
    EXPECT_EQ(At(picture, left + 3, top + line), line <= 4 ? 2 : 1) << "paper line " << line;
}

TEST_F(BeamPictureTest, ABorderChangeMidLineSplitsThatLine) {
  Boot(Model48K, {{"ExactHardware", "1"}, {"DisplayBorder", "1"}});
  if (IsSkipped()) return;
  const std::vector<uint8_t> picture = RunEffect(0x8100);
  const int32_t top = Output->borderHeight, right = Output->PictureWidth() - 1;
  EXPECT_EQ(At(picture, 0, top + 50), 1);
  EXPECT_EQ(At(picture, 0, top + 150), 6);
  EXPECT_EQ(At(picture, 0, top + 96), 1) << "the line's left border was drawn before the OUT";
  EXPECT_EQ(At(picture, right, top + 96), 6) << "and its right border after it";
}

// The exact 128K's read of 0x7FFD latches the byte read (every byte of screen 5 has bit 3 set, so
// screen 7 comes in): the lines drawn before the read show screen 5's paper, those after screen 7's.
TEST_F(BeamPictureTest, AScreenSwitchedByAPortReadShowsFromTheRead) {
  Boot(Model128K, {{"ExactHardware", "1"}, {"DisplayBorder", "1"}});
  if (IsSkipped()) return;
  std::memset(Emulated.Cpu->PageStore[5], 0x08, 0x1800);
  std::memset(Emulated.Cpu->PageStore[5] + 0x1800, 0x18, 768);  // paper 3
  std::memset(Emulated.Cpu->PageStore[7], 0x00, 0x1800);
  std::memset(Emulated.Cpu->PageStore[7] + 0x1800, 0x20, 768);  // paper 4
  const std::vector<uint8_t> picture = RunEffect(0x8200);
  const int32_t left = Output->borderWidth, top = Output->borderHeight;
  EXPECT_EQ(At(picture, left, top + 50), 3) << "drawn before the read";
  EXPECT_EQ(At(picture, left, top + 150), 4) << "drawn after it";
}

// Border stripes timed off the interrupt (fixtures/BorderStripes.asm): in the frame the handler
// runs, every border cell shows the colour of the last OUT made by the T-state the beam reaches the
// cell's first pixel at, by the model's figures: the T-state of the first paper pixel, the line's
// length and two pixels a T-state.
TEST_F(BeamPictureTest, BorderStripesTimedOffTheInterruptFallWhereTheModelsBeamIs) {
  const struct {
    const char* name;
    int32_t model;
    int32_t paperStart, line;
  } cases[] = {{"48K", Model48K, 14336, 224}, {"128K", Model128K, 14362, 228}, {"Pentagon", ModelPentagon, 17988, 224}};
  const struct {
    int32_t at;
    uint8_t colour;
  } outs[] = {{34, 1}, {11497, 6}, {37520, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Boot(c.model, {{"ExactHardware", "1"}, {"DisplayBorder", "1"}, {"Betadisk", "0"}});
    if (IsSkipped()) return;
    const std::vector<uint8_t> picture = RunEffect(0x8000, "BorderStripes.bin", 60000, 2);
    const int32_t left = Output->borderWidth, top = Output->borderHeight;
    ASSERT_GT(top, 0);
    int wrong = 0, stripeCells[3] = {};
    for (int32_t y = 0; y < Output->PictureHeight(); ++y) {
      for (int32_t x = 0; x < Output->PictureWidth(); x += 8) {
        if (y >= top && y < top + 192 && x >= left && x < left + 256) continue;
        const int32_t t = c.paperStart + (y - top) * c.line + (x - left) / 2;
        uint8_t expected = 0;
        for (size_t k = 0; k < std::size(outs); ++k)
          if (t >= outs[k].at) expected = outs[k].colour;
        for (size_t k = 0; k < std::size(outs); ++k) stripeCells[k] += expected == outs[k].colour;
        if (At(picture, x, y) != expected && ++wrong <= 5)
          ADD_FAILURE() << "cell at x " << x << ", line " << y << " (T-state " << t << "): colour "
                        << int(At(picture, x, y)) << ", not " << int(expected);
      }
    }
    EXPECT_EQ(wrong, 0);
    for (int k = 0; k < 3; ++k) EXPECT_GT(stripeCells[k], 0) << "stripe " << k << " is on the picture";
  }
}

// The simplified machine (ExactHardware=0) draws the same program's border a line at a time, as it
// always has: each line of the picture in one colour, the stripes still there.
TEST_F(BeamPictureTest, TheSimplifiedMachineDrawsTheStripesWholeLines) {
  Boot(Model48K, {{"ExactHardware", "0"}, {"DisplayBorder", "1"}});
  if (IsSkipped()) return;
  const std::vector<uint8_t> picture = RunEffect(0x8000, "BorderStripes.bin", 60000, 2);
  bool seen[8] = {};
  for (int32_t y = 0; y < Output->PictureHeight(); ++y) {
    const uint8_t colour = At(picture, 0, y);
    seen[colour & 7] = true;
    EXPECT_EQ(At(picture, Output->PictureWidth() - 1, y), colour) << "line " << y;
  }
  EXPECT_TRUE(seen[6] && seen[2]) << "the yellow and red stripes";
}

// A demo's frame that only the Pentagon's 71,680 T-states hold (fixtures/FrameBudget.asm): its
// handler, which flips the border, runs at every interrupt there, and at every other one on the 128K,
// whose shorter frame brings the next interrupt while the handler still runs with interrupts off.
TEST_F(BeamPictureTest, AHandlerLongerThanThe128KFrameRunsEveryFrameOnThePentagonOnly) {
  const struct {
    const char* name;
    int32_t model;
    int handled;  // in the 20 frames after the first interrupt
  } cases[] = {{"Pentagon", ModelPentagon, 20}, {"128K", Model128K, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Boot(c.model, {{"ExactHardware", "1"}, {"DisplayBorder", "1"}, {"Betadisk", "0"}});
    if (IsSkipped()) return;
    RunEffect(0x8000, "FrameBudget.bin", 60000, 21);
    EXPECT_EQ(ReadWord(0x8101), c.handled);
  }
}

// A floating-bus sync (fixtures/FloatingSync.asm) on a screen whose only attributes 0x55 are those of
// character row 12: the program finds them on the bus while the ULA fetches that row, so its border
// change from blue to red falls on one of the row's lines (or the line just after), within the frame.
// Where in the line it falls depends on which of the line's fetches the loop catches: after the
// line's right border the change shows first on the next line's left border.
TEST_F(BeamPictureTest, AFloatingBusSyncChangesTheBorderOnTheRowItWaitsFor) {
  Boot(Model48K, {{"ExactHardware", "1"}, {"DisplayBorder", "1"}});
  if (IsSkipped()) return;
  constexpr int32_t row = 12;
  std::memset(Emulated.Cpu->PageStore[Emulated.Hw->ScreenPage], 0, 0x1800);
  std::memset(Emulated.Cpu->PageStore[Emulated.Hw->ScreenPage] + 0x1800, 0x38, 768);
  std::memset(Emulated.Cpu->PageStore[Emulated.Hw->ScreenPage] + 0x1800 + row * 32, 0x55, 32);
  const std::vector<uint8_t> picture = RunEffect(0x8000, "FloatingSync.bin", 1000, 1);
  const int32_t top = Output->borderHeight, right = Output->PictureWidth() - 1;
  int32_t firstRed = -1;
  for (int32_t y = 0; y < Output->PictureHeight() && firstRed < 0; ++y)
    if (At(picture, right, y) == 2) firstRed = y;
  ASSERT_GE(firstRed, 0) << "the program never found the row";
  EXPECT_GE(firstRed, top + 8 * row);
  EXPECT_LE(firstRed, top + 8 * row + 8);
  int32_t firstRedLeft = -1;
  for (int32_t y = 0; y < Output->PictureHeight() && firstRedLeft < 0; ++y)
    if (At(picture, 0, y) == 2) firstRedLeft = y;
  EXPECT_TRUE(firstRedLeft == firstRed || firstRedLeft == firstRed + 1) << firstRedLeft << " after " << firstRed;
  for (int32_t y = 0; y < Output->PictureHeight(); ++y) {
    EXPECT_EQ(At(picture, 0, y), y < firstRedLeft ? 1 : 2) << "left border, line " << y;
    EXPECT_EQ(At(picture, right, y), y < firstRed ? 1 : 2) << "right border, line " << y;
  }
}

}  // namespace
}  // namespace zelvo::test
