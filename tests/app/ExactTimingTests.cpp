// The exact machine measured by a program of our own (fixtures/TimingRom.asm) that runs as each
// model's first ROM through the headless runner: frame length, whether memory and I/O stall, what
// the floating bus shows and how long the interrupt is held, against the models' figures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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
  // An unattached port that shows the bus: on the 128K and +2 one with A1 set, as a read where A15
  // and A1 are clear writes the byte read into their paging latch; the +2A/+3 show it only where
  // A15 to A12 are clear and A1 too.
  uint16_t busPort;
};

const ModelFigures kModels[] = {
    {"48k", "spectrum.rom", 69888, true, true, 7, 32, 0x0005},
    {"128k", "zx128_0.rom", 70908, true, true, 7, 36, 0x00FF},
    {"plus2", "plus2_0.rom", 70908, true, true, 7, 36, 0x00FF},
    {"plus2a", "plus2a_0.rom", 70908, true, false, 7, 32, 0x0005},
    {"plus3", "plus3_0.rom", 70908, true, false, 7, 32, 0x0005},
    {"pentagon", "128tr.rom", 71680, false, false, 4, 32, 0x0005},
    {"scorpion", "scorp0.rom", 69888, false, false, 4, 32, 0x0005},
};

// The timing programs read words the test writes into their image: the port, the frame length,
// and the interrupt mode the interrupt's length is probed in (its IM instruction's second byte).
constexpr int kBusPortWord = 0x3FF0, kModeByte = 0x3FF2;

// The modes, with the T-states from the signal to the handler's EI: IM 0 (the bus's 0xFF is RST 38)
// and IM 1 take 13 and JP (IY) at 0x38 8 more, IM 2 19 with its vector read.
const struct {
  const char* name;
  uint8_t opcode;
  int toHandler;
} kModes[] = {{"IM 1", 0x56, 21}, {"IM 0", 0x46, 21}, {"IM 2", 0x5E, 19}};

void PutWord(std::string& image, int at, int32_t value) {
  image[at] = static_cast<char>(value & 0xFF);
  image[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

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

// Runs the program image as the model's first ROM (the model's other ROMs beside it) through the
// headless runner for the frames and returns the screen it leaves.
std::string RunAsFirstRom(const TempDir& dir, const std::string& image, const char* model, const char* romFile,
                          int frames, const char* exact = "1") {
  const std::filesystem::path roms = dir / model;
  std::filesystem::create_directories(roms);
  for (const auto& entry : std::filesystem::directory_iterator(RomDir()))
    std::filesystem::copy_file(entry.path(), roms / entry.path().filename(),
                               std::filesystem::copy_options::overwrite_existing);
  std::ofstream(roms / romFile, std::ios::binary | std::ios::trunc) << image;
  const std::string command = "cd '" + dir.path().string() + "' && SDL_AUDIODRIVER=dummy '" ZELVO_BINARY_DIR
                              "/app/zelvo' --headless --config z.ini --roms '" + roms.string() +
                              "' --set SoundEnabled=0 --set ExactHardware=" + exact + " --set Betadisk=0 --model " + model +
                              " --frames " + std::to_string(frames) + " --scr out.scr >out.txt 2>err.txt";
  const int raw = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << ReadAll(dir / "err.txt");
  return ReadAll(dir / "out.scr");
}

TEST(ExactTiming, TheTimingProgramMeasuresEachModelsFigures) {
  const std::filesystem::path program = std::filesystem::path(ZELVO_FIXTURE_DIR) / "TimingRom.rom";
  ZELVO_REQUIRE_SHARED_FILE(program);
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  TempDir dir;
  std::string image = ReadAll(program);
  for (const ModelFigures& m : kModels) {
    SCOPED_TRACE(m.model);
    PutWord(image, kBusPortWord, m.busPort);
    const std::string scr = RunAsFirstRom(dir, image, m.model, m.romFile, 400);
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

    // A second interrupt follows the instruction when the way to the handler + 4 (EI) + its
    // T-states is below the length: the longest one accepted gives the length, in every mode.
    int longest = 0;
    for (const auto& mode : kModes) {
      SCOPED_TRACE(mode.name);
      image[kModeByte] = static_cast<char>(mode.opcode);
      const std::string probed = mode.opcode == kModes[0].opcode ? scr : RunAsFirstRom(dir, image, m.model, m.romFile, 400);
      ASSERT_EQ(probed.size(), 6912u);
      for (size_t k = 0; k < std::size(kTriedAfterEi); ++k) {
        const int tstates = kTriedAfterEi[k];
        const bool second = probed[16 + k] != 0;
        EXPECT_EQ(second, mode.toHandler + 4 + tstates < m.interruptLength)
            << "a second interrupt after " << tstates << " T-states";
        if (second && mode.opcode == kModes[0].opcode) longest = tstates;
      }
    }
    image[kModeByte] = static_cast<char>(kModes[0].opcode);
    std::printf("%s: frame %d T-states, loop of 16 T-states %d times in ROM, %d in RAM; IN loop %d / %d; "
                "floating bus %d; interrupt held %d T-states\n", m.model, frame, rom, ram, ioContended, ioFree,
                scr[0], 25 + longest + 1);
  }
}

// ---- the line's timing, measured by fixtures/LineTimingRom.asm at chosen T-states ----

enum class Bus { Ula, Plus3, None };

struct LineFigures {
  const char* model;
  const char* romFile;
  int32_t frame, line;
  int32_t firstStall;   // where the program looks for the picture's first stall
  uint8_t sweep[9];     // LD A,(HL) on 0x4000 stalls from the T-state before the first stall on, 9 T-states
  uint8_t lineEnd;      // ... at the picture's last T-state of the first line
  uint8_t lastLine;     // ... at the first T-state of the 192nd line's picture
  // IN A,(C) stalls at the first stall's T-state and 4 later, from ports 0x80FF, 0x80FE, 0x40FF, 0x40FE
  uint8_t io[2][4];
  // With bank 1 at 0xC000: LD A,(0xC000) and IN from 0xC0FF at the first stall; with bank 4: the read
  uint8_t bank1Read, bank1Port, bank4Read;
  int32_t firstFetch;   // the T-state a read shows the first pixel byte at (its I/O cycle's last T-state)
  Bus bus;
  uint16_t busPort;     // the unattached port the bus is read on, as ModelFigures::busPort
};

const LineFigures kLines[] = {
    {"48k", "spectrum.rom", 69888, 224, 14335, {0, 6, 5, 4, 3, 2, 1, 0, 0}, 0, 6, {{0, 5, 12, 6}, {0, 1, 8, 2}},
     0, 0, 0, 14338, Bus::Ula, 0x0001},
    {"128k", "zx128_0.rom", 70908, 228, 14361, {0, 6, 5, 4, 3, 2, 1, 0, 0}, 0, 6, {{0, 5, 12, 6}, {0, 1, 8, 2}},
     6, 12, 0, 14364, Bus::Ula, 0x00FF},
    {"plus2", "plus2_0.rom", 70908, 228, 14361, {0, 6, 5, 4, 3, 2, 1, 0, 0}, 0, 6, {{0, 5, 12, 6}, {0, 1, 8, 2}},
     6, 12, 0, 14364, Bus::Ula, 0x00FF},
    {"plus2a", "plus2a_0.rom", 70908, 228, 14365, {0, 1, 0, 7, 6, 5, 4, 3, 2}, 2, 1, {{0, 0, 0, 0}, {0, 0, 0, 0}},
     0, 0, 1, 14367, Bus::Plus3, 0x0001},
    {"plus3", "plus3_0.rom", 70908, 228, 14365, {0, 1, 0, 7, 6, 5, 4, 3, 2}, 2, 1, {{0, 0, 0, 0}, {0, 0, 0, 0}},
     0, 0, 1, 14367, Bus::Plus3, 0x0001},
    {"pentagon", "128tr.rom", 71680, 224, 17987, {}, 0, 0, {}, 0, 0, 0, 17990, Bus::None, 0x0001},
    {"scorpion", "scorp0.rom", 69888, 224, 14335, {}, 0, 0, {}, 0, 0, 0, 14338, Bus::None, 0x0001},
};

// What the bus port reads from one T-state before the first fetch on, 11 T-states: the screen's
// line 0 holds 4c in column c's pixel byte and 4c + 2 in its attribute.
const uint8_t kFloatingFirst[][11] = {
    /* Ula */ {0xFF, 0x00, 0x02, 0x04, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x0A},
    /* Plus3 */ {0xFF, 0x01, 0x03, 0x05, 0x07, 0x07, 0x07, 0x07, 0x07, 0x09, 0x0B},
    /* None */ {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
};
// Then: the bus port at the line's 127th picture T-state and just after its picture (the +2A/+3
// still hold the last attribute there) and at the second line's first fetch; ports 0x1001 and 0x00FF
// at the first fetch; the bus port there after paging is locked.
const uint8_t kFloatingMore[][6] = {
    /* Ula */ {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00},
    /* Plus3 */ {0x7F, 0x7F, 0x01, 0xFF, 0xFF, 0xFF},
    /* None */ {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
};

constexpr int kRequestTable = 0x3C00, kFrameWord = 0x3FF0;
enum Kind : uint8_t { MemoryStall = 1, PortStall = 2, PortByte = 3, PortWrite = 4 };

struct Request {
  Kind kind;
  int32_t t;
  uint16_t arg;
  uint8_t expected;
  std::string what;
};

std::vector<Request> LineRequests(const LineFigures& m) {
  std::vector<Request> r;
  const int32_t first = m.firstStall, line = m.line;
  r.push_back({MemoryStall, 8000, 0x4000, 0, "memory in the top border"});
  for (int k = 0; k < 9; ++k)
    r.push_back({MemoryStall, first - 1 + k, 0x4000, m.sweep[k], "memory at first stall " + std::to_string(k - 1)});
  r.push_back({MemoryStall, first + 127, 0x4000, m.lineEnd, "memory at the line's last picture T-state"});
  r.push_back({MemoryStall, first + 128, 0x4000, 0, "memory in the right border"});
  r.push_back({MemoryStall, first - line, 0x4000, 0, "memory a line above the picture"});
  r.push_back({MemoryStall, first + 191 * line, 0x4000, m.lastLine, "memory on the last line"});
  r.push_back({MemoryStall, first + 192 * line, 0x4000, 0, "memory below the picture"});
  r.push_back({MemoryStall, first, 0x8000, 0, "uncontended memory"});
  r.push_back({PortStall, 8000, 0x40FF, 0, "port in the top border"});
  const uint16_t ports[4] = {0x80FF, 0x80FE, 0x40FF, 0x40FE};
  for (int phase = 0; phase < 2; ++phase)
    for (int p = 0; p < 4; ++p) {
      std::ostringstream what;
      what << "port " << std::hex << ports[p] << std::dec << " at first stall + " << 4 * phase;
      r.push_back({PortStall, first + 4 * phase, ports[p], m.io[phase][p], what.str()});
    }
  // The bank paged at 0xC000 stalls by the model's rule, its memory and the ports whose high byte is there.
  r.push_back({PortWrite, 0x01, 0x7FFD, 0, "bank 1 at 0xC000"});
  r.push_back({MemoryStall, first, 0xC000, m.bank1Read, "memory in bank 1"});
  r.push_back({PortStall, first, 0xC0FF, m.bank1Port, "port c0ff with bank 1 at 0xC000"});
  r.push_back({PortWrite, 0x04, 0x7FFD, 0, "bank 4 at 0xC000"});
  r.push_back({MemoryStall, first, 0xC000, m.bank4Read, "memory in bank 4"});
  r.push_back({PortWrite, 0x00, 0x7FFD, 0, "bank 0 at 0xC000"});
  // A read's I/O cycle starts three T-states before the T-state it takes the bus's byte at.
  const int32_t fetch = m.firstFetch - 3, bus = static_cast<int32_t>(m.bus);
  const uint16_t port = m.busPort;
  for (int k = 0; k < 11; ++k)
    r.push_back({PortByte, fetch - 1 + k, port, kFloatingFirst[bus][k], "bus at first fetch " + std::to_string(k - 1)});
  r.push_back({PortByte, fetch + 126, port, kFloatingMore[bus][0], "bus at the line's last fetches"});
  r.push_back({PortByte, fetch + 128, port, kFloatingMore[bus][1], "bus after the line's picture"});
  r.push_back({PortByte, fetch + line, port, kFloatingMore[bus][2], "bus at the second line"});
  r.push_back({PortByte, fetch + 192 * line, port, 0xFF, "bus below the picture"});
  r.push_back({PortByte, fetch, 0x1001, kFloatingMore[bus][3], "bus on port 1001"});
  r.push_back({PortByte, fetch, 0x00FF, kFloatingMore[bus][4], "bus on port 00FF"});
  r.push_back({PortByte, fetch, 0x1FFD, m.bus == Bus::Ula ? uint8_t{0x00} : uint8_t{0xFF},
               "bus on port 1FFD, where the AY does not answer"});
  // The +2A/+3's printer port is one of those ports, though its low byte is the AY's.
  if (m.bus == Bus::Plus3) r.push_back({PortByte, fetch, 0x0FFD, 0x01, "bus on the printer's port 0FFD"});
  r.push_back({PortWrite, 0x20, 0x7FFD, 0, "paging locked"});
  r.push_back({PortByte, fetch, port, kFloatingMore[bus][5], "bus with paging locked"});
  return r;
}

// The program image with its request table and the model's frame length written in.
std::string LineImage(const std::string& plain, const std::vector<Request>& requests, int32_t frame) {
  std::string image = plain;
  for (size_t i = 0; i < requests.size(); ++i) {
    const Request& q = requests[i];
    const uint8_t entry[6] = {q.kind, 0, static_cast<uint8_t>(q.t), static_cast<uint8_t>(q.t >> 8),
                              static_cast<uint8_t>(q.arg), static_cast<uint8_t>(q.arg >> 8)};
    image.replace(kRequestTable + 6 * i, 6, reinterpret_cast<const char*>(entry), 6);
  }
  PutWord(image, kFrameWord, frame);
  return image;
}

// The delay a contended access meets at each T-state of a line, the first contended T-state of the
// frame, the four I/O patterns and the floating bus's bytes, measured by a program on every model.
TEST(ExactTiming, TheLineTimingProgramMeasuresStallsAndBusBytesOnEachModel) {
  const std::filesystem::path program = std::filesystem::path(ZELVO_FIXTURE_DIR) / "LineTimingRom.rom";
  ZELVO_REQUIRE_SHARED_FILE(program);
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  TempDir dir;
  const std::string plain = ReadAll(program);
  ASSERT_EQ(plain.size(), 16384u);
  for (const LineFigures& m : kLines) {
    SCOPED_TRACE(m.model);
    const std::vector<Request> requests = LineRequests(m);
    const std::string image = LineImage(plain, requests, m.frame);
    const std::string scr = RunAsFirstRom(dir, image, m.model, m.romFile, 1500);
    ASSERT_EQ(scr.size(), 6912u);
    ASSERT_EQ(static_cast<uint8_t>(scr[requests.size()]), 0xA5) << "the program did not finish";
    std::string stalls;
    for (size_t i = 0; i < requests.size(); ++i) {
      const uint8_t got = static_cast<uint8_t>(scr[i]);
      EXPECT_EQ(got, requests[i].expected) << requests[i].what;
      stalls += (i ? "," : "") + std::to_string(got);
    }
    std::printf("%s: %s\n", m.model, stalls.c_str());
  }
}

// With no tape playing, port 0xFE's bit 6 reads back bit 4 of the last write on the exact ULA
// machines (issue 3 and later boards), reads 0 on the exact +2A/+3 and 1 on the simplified machine
// (fixtures/EarRom.asm: after writes 0x00, 0x08, 0x10, 0x18, 0x07, 0x17, two reads each).
TEST(ExactTiming, TheEarBitWithNoTapeFollowsEachModelsBoard) {
  const std::filesystem::path program = std::filesystem::path(ZELVO_FIXTURE_DIR) / "EarRom.rom";
  ZELVO_REQUIRE_SHARED_FILE(program);
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  const std::string image = ReadAll(program);
  const std::vector<uint8_t> followsBit4 = {0xBF, 0xBF, 0xBF, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBF, 0xBF, 0xFF, 0xFF, 0xA5};
  const std::vector<uint8_t> zero = {0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xA5};
  const std::vector<uint8_t> one = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xA5};
  TempDir dir;
  for (const ModelFigures& m : kModels) {
    SCOPED_TRACE(m.model);
    const bool plus3 = std::string(m.model) == "plus2a" || std::string(m.model) == "plus3";
    for (const char* exact : {"1", "0"}) {
      const std::string scr = RunAsFirstRom(dir, image, m.model, m.romFile, 10, exact);
      ASSERT_EQ(scr.size(), 6912u);
      const std::vector<uint8_t> got(scr.begin(), scr.begin() + 13);
      EXPECT_EQ(got, *exact == '0' ? one : plus3 ? zero : followsBit4) << "ExactHardware=" << exact;
    }
  }
}

// The peer emulator (fuse-sdl, which detects a 48K of early timings) runs a program image as the
// first ROM of its 48K or 128K, on SDL's display-less video driver; its debugger prints the first
// bytes of the screen once the frame count has passed the program's run. Empty when the peer
// printed nothing.
enum class PeerMachine { Spectrum48, Spectrum128 };

std::vector<int> ScreenBytesInThePeer(const TempDir& dir, const std::string& image, size_t bytes,
                                      PeerMachine machine = PeerMachine::Spectrum48, int frames = 1500) {
  std::ofstream(dir / "peer.rom", std::ios::binary | std::ios::trunc) << image;
  std::ofstream commands(dir / "peer.txt", std::ios::trunc);
  commands << "break time 1000 if spectrum:frames > " << frames << "\ncommands 1\n";
  for (size_t i = 0; i < bytes; ++i) commands << "print [" << 16384 + i << "]\n";
  commands << "exit\nend";
  commands.close();
  const std::string d = dir.path().string();
  const std::string printed = Shell("cd '" + d + "' && HOME='" + d + "' XDG_RUNTIME_DIR='" + d +
                                    "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY= timeout -s KILL 120 fuse-sdl " +
                                    (machine == PeerMachine::Spectrum48
                                         ? std::string("--machine 48 --rom-48 peer.rom")
                                         : "--machine 128 --rom-128-0 peer.rom --rom-128-1 '" + (RomDir() / "zx128_1.rom").string() + "'") +
                                    " --speed 1000000 --no-sound --no-autosave-settings "
                                    "--no-confirm-actions --debugger-command \"$(cat peer.txt)\" 2>/dev/null");
  std::vector<int> screen;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("0x", 0) == 0) screen.push_back(std::stoi(line, nullptr, 16));
  return screen;
}

// The timing programs measure on the 48K and the 128K what the peer measures: the frame, the loops
// in ROM and in contended RAM, the interrupt's length; port 0xFE's bit 6 with no tape; the stalls of
// memory and of the four kinds of port, and of a paged bank; every byte read off the floating bus
// around the picture's first fetches, from an uncontended and from a contended port.
TEST(ExactTiming, TheProgramsMeasureWhatThePeerMeasuresOnThe48KAndThe128K) {
  if (!HaveTool("fuse-sdl")) GTEST_SKIP() << "fuse-sdl (fuse-emulator-sdl) not found";
  const std::filesystem::path fixtures(ZELVO_FIXTURE_DIR);
  ZELVO_REQUIRE_SHARED_FILE(fixtures / "TimingRom.rom");
  ZELVO_REQUIRE_SHARED_FILE(fixtures / "EarRom.rom");
  ZELVO_REQUIRE_SHARED_FILE(fixtures / "LineTimingRom.rom");
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "zx128_1.rom");
  TempDir dir;
  const struct {
    const ModelFigures& model;
    const LineFigures& line;
    PeerMachine peer;
  } machines[] = {{kModels[0], kLines[0], PeerMachine::Spectrum48}, {kModels[1], kLines[1], PeerMachine::Spectrum128}};
  for (const auto& machine : machines) {
    const ModelFigures& m = machine.model;
    SCOPED_TRACE(m.model);
    // The two programs that leave their results at 0x4000 as they are: frames each needs, bytes.
    std::string timing = ReadAll(fixtures / "TimingRom.rom");
    PutWord(timing, kBusPortWord, m.busPort);
    std::string timingIm2 = timing;
    timingIm2[kModeByte] = static_cast<char>(kModes[2].opcode);
    const struct {
      const char* what;
      std::string image;
      int frames;
      size_t bytes;
    } whole[] = {{"TimingRom", timing, 400, 32},
                 {"TimingRom in IM 2", timingIm2, 400, 32},
                 {"EarRom", ReadAll(fixtures / "EarRom.rom"), 10, 13}};
    for (const auto& w : whole) {
      SCOPED_TRACE(w.what);
      const std::string ours = RunAsFirstRom(dir, w.image, m.model, m.romFile, w.frames);
      ASSERT_EQ(ours.size(), 6912u);
      const std::vector<int> peer = ScreenBytesInThePeer(dir, w.image, w.bytes, machine.peer, w.frames);
      ASSERT_EQ(peer.size(), w.bytes);
      for (size_t i = 0; i < peer.size(); ++i) EXPECT_EQ(static_cast<uint8_t>(ours[i]), peer[i]) << "result byte " << i;
    }
    const int32_t first = machine.line.firstStall, line = machine.line.line;
    const uint16_t port = machine.line.busPort;
    std::vector<Request> requests;
    for (int k = -2; k < 10; ++k) requests.push_back({MemoryStall, first + k, 0x4000, 0, "memory"});
    for (uint16_t stalled : {0x80FF, 0x80FE, 0x40FF, 0x40FE})
      for (int phase : {0, 4}) requests.push_back({PortStall, first + phase, stalled, 0, "port stall"});
    for (int k = -4; k < 12; ++k) requests.push_back({PortByte, first + k, port, 0, "bus on the bus port"});
    for (int k = -12; k < 12; ++k) requests.push_back({PortByte, first + k, 0x40FF, 0, "bus on 40ff"});
    for (int k = -2; k < 3; ++k) requests.push_back({PortByte, first + line + k, 0x00FF, 0, "bus on the second line"});
    requests.push_back({PortWrite, 0x01, 0x7FFD, 0, "bank 1 at 0xC000"});
    requests.push_back({MemoryStall, first, 0xC000, 0, "memory in bank 1"});
    requests.push_back({PortStall, first, 0xC0FF, 0, "port c0ff with bank 1 at 0xC000"});
    requests.push_back({PortWrite, 0x00, 0x7FFD, 0, "bank 0 at 0xC000"});
    // On the 128K a read of 0x0001 latches the byte it reads: the third pixel byte, 0x08, shows
    // screen 7 (empty), the second attribute, 0x06, pages bank 6 over bank 7.
    const int32_t fetch = machine.line.firstFetch - 3;
    requests.push_back({PortByte, fetch + 8, 0x0001, 0, "bus into the latch: 0x08"});
    requests.push_back({PortByte, fetch + 1, 0x00FF, 0, "bus with that screen"});
    requests.push_back({PortWrite, 0x07, 0x7FFD, 0, "bank 7 at 0xC000"});
    requests.push_back({MemoryStall, first, 0xC000, 0, "memory in bank 7"});
    requests.push_back({PortByte, fetch + 3, 0x0001, 0, "bus into the latch: 0x06"});
    requests.push_back({MemoryStall, first, 0xC000, 0, "memory in the bank it paged"});
    requests.push_back({PortWrite, 0x00, 0x7FFD, 0, "bank 0 at 0xC000"});
    // Bit 5 locks the 128K's paging: bank 7 no longer comes to 0xC000.
    requests.push_back({PortWrite, 0x20, 0x7FFD, 0, "paging locked"});
    requests.push_back({PortWrite, 0x07, 0x7FFD, 0, "bank 7 at 0xC000, locked"});
    requests.push_back({MemoryStall, first, 0xC000, 0, "memory at 0xC000 with paging locked"});
    const std::string image = LineImage(ReadAll(fixtures / "LineTimingRom.rom"), requests, m.frameTStates);
    const std::string ours = RunAsFirstRom(dir, image, m.model, m.romFile, 1500);
    ASSERT_EQ(ours.size(), 6912u);
    const std::vector<int> peer = ScreenBytesInThePeer(dir, image, requests.size() + 1, machine.peer);
    ASSERT_EQ(peer.size(), requests.size() + 1) << "the peer printed no results";
    ASSERT_EQ(peer.back(), 0xA5) << "the program did not finish in the peer";
    ASSERT_EQ(static_cast<uint8_t>(ours[requests.size()]), 0xA5) << "the program did not finish";
    for (size_t i = 0; i < requests.size(); ++i)
      EXPECT_EQ(static_cast<uint8_t>(ours[i]), peer[i]) << requests[i].what << " at T-state " << requests[i].t;
  }
}

// ---- R and the acceptance of interrupts, measured by fixtures/InterruptRom.asm ----

// What the program finds by the chip's rules, in its result order; the bytes after these (R after
// frames in HALT, the decryption's sums, in ROM and in contended RAM) depend on the model's frame
// and stalls and are checked against the peer.
struct ChipFigure {
  int expected;  // -1: where the slide happened to be, left to the peer comparison
  const char* what;
};
const ChipFigure kChipFigures[] = {
    // R counts one for each M1 cycle, prefixes included, and LD A,R reads it after its own two
    {5, "R over 3 NOPs"}, {12, "R over LDIR of 5"}, {8, "R over LDDR of 3"}, {12, "R over CPIR of 5"},
    {9, "R over CPIR ending on the third"}, {4, "R over LD IX,nn"}, {6, "R over DD DD DD 21"},
    {4, "R over RLC (IY+d)"}, {4, "R over DD CB d 00"}, {4, "R over ED 00"}, {4, "R over ED 4C"},
    {4, "R over RLC B"}, {4, "R over RLC (HL)"}, {4, "R over DD 00"}, {5, "R over DD ED 44"},
    {2, "R over LD A,R alone"}, {0x83, "R's bit 7 kept as the low seven bits wrap"},
    // an acceptance counts R once in every mode; IM 2 reads its vector at I * 256 + 0xFF
    {1, "NOP slide in IM 1 taken"}, {1, "IM 1 acceptance's R"}, {-1, "P/V in the NOP slide"}, {-1, "NOP slide's return"},
    {1, "NOP slide in IM 2 taken"}, {1, "IM 2 acceptance's R"}, {-1, "P/V in the IM 2 slide"}, {-1, "IM 2 slide's return"},
    {1, "NOP slide in IM 0 taken"}, {1, "IM 0 acceptance's R"}, {-1, "P/V in the IM 0 slide"}, {-1, "IM 0 slide's return"},
    // taken right after LD A,I or LD A,R, the P/V they set from IFF2 reads 0, at an instruction's start
    {1, "LD A,I slide taken"}, {1, "its acceptance's R"}, {0, "P/V after LD A,I"}, {0, "LD A,I slide's return"},
    {1, "LD A,R slide taken"}, {1, "its acceptance's R"}, {0, "P/V after LD A,R"}, {0, "LD A,R slide's return"},
    // no interrupt is accepted after EI nor inside a run of prefixes, so these miss the interrupt
    {0, "EI slide"}, {0, "EI, DI slide"}, {0, "DD slide"}, {0, "FD slide"}, {0, "FD, DD slide"},
    // an LDIR step interrupted: R once, bits 3 and 5 of F from PC's high byte (0xA8), PC on the LDIR
    {1, "the LDIR's acceptance's R"}, {0x6C, "flags of the interrupted LDIR step"}, {0x00, "the LDIR's return"},
};
constexpr size_t kLdirCountByte = std::size(kChipFigures);                // BC left, depends on the frame
constexpr size_t kFreeLdAiByte = kLdirCountByte + 1, kInterruptResults = kLdirCountByte + 10;

TEST(ExactTiming, TheInterruptProgramMeasuresTheChipsRules) {
  const std::filesystem::path program = std::filesystem::path(ZELVO_FIXTURE_DIR) / "InterruptRom.rom";
  ZELVO_REQUIRE_SHARED_FILE(program);
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  TempDir dir;
  const std::string image = ReadAll(program);
  for (const ModelFigures& m : kModels) {
    SCOPED_TRACE(m.model);
    const std::string scr = RunAsFirstRom(dir, image, m.model, m.romFile, 400);
    ASSERT_EQ(scr.size(), 6912u);
    ASSERT_EQ(static_cast<uint8_t>(scr[kInterruptResults]), 0xA5) << "the program did not finish";
    for (size_t i = 0; i < std::size(kChipFigures); ++i) {
      if (kChipFigures[i].expected < 0) continue;
      EXPECT_EQ(static_cast<uint8_t>(scr[i]), kChipFigures[i].expected) << kChipFigures[i].what;
    }
    EXPECT_EQ(static_cast<uint8_t>(scr[kFreeLdAiByte]), 4) << "P/V of LD A,I with IFF2 set and no interrupt after it";
  }
}

// The same program in the peer, on its 48K and its 128K: every byte as ours, the interrupted LDIR's
// flags aside. The peer leaves bits 3 and 5 of an interrupted repeat step as a finished step sets
// them; the chip takes them from PC's high byte (bits 13 and 11 of the instruction's address), as
// David Banks measured on real Z80s ("Undocumented Z80 Flags", 2018: interrupted block instructions).
TEST(ExactTiming, TheInterruptProgramMeasuresWhatThePeerMeasures) {
  if (!HaveTool("fuse-sdl")) GTEST_SKIP() << "fuse-sdl (fuse-emulator-sdl) not found";
  const std::filesystem::path program = std::filesystem::path(ZELVO_FIXTURE_DIR) / "InterruptRom.rom";
  ZELVO_REQUIRE_SHARED_FILE(program);
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "zx128_1.rom");
  const std::string image = ReadAll(program);
  constexpr size_t kLdirFlagsByte = kLdirCountByte - 2;
  const struct {
    const char* model;
    const char* romFile;
    PeerMachine peer;
  } machines[] = {{"48k", "spectrum.rom", PeerMachine::Spectrum48}, {"128k", "zx128_0.rom", PeerMachine::Spectrum128}};
  TempDir dir;
  for (const auto& m : machines) {
    SCOPED_TRACE(m.model);
    const std::string ours = RunAsFirstRom(dir, image, m.model, m.romFile, 400);
    ASSERT_EQ(ours.size(), 6912u);
    const std::vector<int> peer = ScreenBytesInThePeer(dir, image, kInterruptResults + 1, m.peer, 400);
    ASSERT_EQ(peer.size(), kInterruptResults + 1) << "the peer printed no results";
    ASSERT_EQ(peer.back(), 0xA5) << "the program did not finish in the peer";
    for (size_t i = 0; i <= kInterruptResults; ++i) {
      const uint8_t got = static_cast<uint8_t>(ours[i]);
      const int expected = i == kLdirFlagsByte ? peer[i] | 0x28 : peer[i];  // the LDIR's flags: bits 3 and 5
      EXPECT_EQ(got, expected) << "result byte " << i;
    }
  }
}

}  // namespace
}  // namespace zelvo::test
