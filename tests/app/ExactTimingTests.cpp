// The exact machine measured by a program of our own (fixtures/TimingRom.asm) that runs as each
// model's first ROM through the headless runner: frame length, whether memory and I/O stall, what
// the floating bus shows and how long the interrupt is held, against the models' figures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "machine/Hardware.h"
#include "tests/support/TestSupport.h"

namespace zelvo::test {
namespace {

struct ModelFigures {
  const char* model;     // --model
  const char* romFile;   // the program stands in for this ROM file, in slot 0 after a reset
  int32_t frameTStates;
  bool memoryStalls;     // a loop in RAM at 0x7000 runs slower than in ROM
  bool ioStalls;         // IN from a port whose high byte is on contended memory runs slower
  uint8_t floatingBus;   // the bytes seen on an unattached port: 1 pixel, 2 attribute, 4 0xFF, 8 other
  int interruptLength;   // T-states the interrupt is held from the frame's start
};

const ModelFigures kModels[] = {
    {"48k", "spectrum.rom", 69888, true, true, 7, 32},
    {"128k", "zx128_0.rom", 70908, true, true, 7, 36},
    {"plus2", "plus2_0.rom", 70908, true, true, 7, 36},
    {"plus2a", "plus2a_0.rom", 70908, true, false, 7, 32},
    {"plus3", "plus3_0.rom", 70908, true, false, 7, 32},
    {"pentagon", "128tr.rom", 71680, false, false, 4, 32},
    {"scorpion", "scorp0.rom", 69888, false, false, 4, 32},
};

// The instructions the program runs after re-enabling interrupts in a handler entered at the
// frame's first T-state, by their T-states (its x_table).
const int kTriedAfterEi[] = {4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int Word(const std::string& s, int at) {
  return static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8);
}

TEST(ExactTiming, TheTimingProgramMeasuresEachModelsFigures) {
  const std::filesystem::path program = std::filesystem::path(ZELVO_FIXTURE_DIR) / "TimingRom.rom";
  ZELVO_REQUIRE_SHARED_FILE(program);
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  TempDir dir;
  for (const ModelFigures& m : kModels) {
    SCOPED_TRACE(m.model);
    // The model's ROMs in a folder of their own, the program in place of the first.
    const std::filesystem::path roms = dir / m.model;
    std::filesystem::create_directories(roms);
    for (const auto& entry : std::filesystem::directory_iterator(RomDir()))
      std::filesystem::copy_file(entry.path(), roms / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(program, roms / m.romFile, std::filesystem::copy_options::overwrite_existing);
    const std::string command = "cd '" + dir.path().string() + "' && SDL_AUDIODRIVER=dummy '" ZELVO_BINARY_DIR
                                "/app/zelvo' --headless --config z.ini --roms '" + roms.string() +
                                "' --set SoundEnabled=0 --set ExactHardware=1 --set Betadisk=0 --model " + m.model +
                                " --frames 400 --scr out.scr >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << ReadAll(dir / "err.txt");
    const std::string scr = ReadAll(dir / "out.scr");
    ASSERT_EQ(scr.size(), 6912u);

    EXPECT_EQ(static_cast<uint8_t>(scr[0]), m.floatingBus) << "floating bus";

    // R between frames: 12 M1 cycles of handler and one per 4 T-state HALT step, over 68 T-states
    // plus the steps, so a frame is 4 * dR + 20 modulo 512; the ROM loop's count narrows it down.
    const int dr1 = (scr[2] - scr[1]) & 0x7F, dr2 = (scr[3] - scr[2]) & 0x7F, dr3 = (scr[4] - scr[3]) & 0x7F;
    EXPECT_EQ(dr1, dr2);
    EXPECT_EQ(dr2, dr3);
    // The second frame of the ROM loop starts, as the count's arithmetic assumes, after a store.
    const int count = Word(scr, 7);
    int frame = 16 * count;
    while ((frame & 511) != ((4 * dr1 + 20) & 511)) ++frame;
    EXPECT_EQ(frame, m.frameTStates) << "frame length";

    // A stall shows as hundreds of iterations lost; the entry paths differ by a few T-states only.
    const int rom = Word(scr, 5), ram = Word(scr, 9), ioContended = Word(scr, 11), ioFree = Word(scr, 13);
    EXPECT_EQ(ram + 100 < rom, m.memoryStalls) << "RAM loop " << ram << ", ROM loop " << rom;
    EXPECT_EQ(ioContended + 100 < ioFree, m.ioStalls) << "I/O loops " << ioContended << " and " << ioFree;

    // A second interrupt follows the instruction when 13 (IM 1's acceptance) + 8 (JP (IY)) + 4 (EI)
    // + its T-states is below the length: the longest one accepted gives the length.
    int longest = 0;
    for (size_t k = 0; k < std::size(kTriedAfterEi); ++k) {
      const int tstates = kTriedAfterEi[k];
      const bool second = scr[16 + k] != 0;
      EXPECT_EQ(second, 25 + tstates < m.interruptLength) << "a second interrupt after " << tstates << " T-states";
      if (second) longest = tstates;
    }
    std::printf("%s: frame %d T-states, loop of 16 T-states %d times in ROM, %d in RAM; IN loop %d / %d; "
                "floating bus %d; interrupt held %d T-states\n", m.model, frame, rom, ram, ioContended, ioFree,
                scr[0], 25 + longest + 1);
  }
}

}  // namespace
}  // namespace zelvo::test
