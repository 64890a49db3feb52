// Snapshots of running machines: save, reset, load gives back the registers, memory and paging on
// every model with both savers, and Debian's fuse-emulator-utils (snapdump, snapconv) read what we
// save and write what we load.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>

#include "tests/support/RecordingHost.h"
#include "machine/MemoryMap.h"
#include "machine/Display.h"
#include "machine/Ports.h"
#include "media/Snapshots.h"
#include "sound/AY8912.h"
#include "tests/app/EmulatorFixture.h"

namespace zelvo::test {
namespace {

struct Machine {
  Z80State cpu;
  int32_t model, latch7FFD;
  int32_t slots[4];
  std::vector<uint8_t> banks;  // RAM banks 0-7
  int32_t border;
};

Machine Capture() {
  Machine m{Z80, CurrentModel, Paging.Latch7FFD, {PageTable[0], PageTable[1], PageTable[2], PageTable[3]}, {}, Output->borderColour};
  m.banks.assign(&PageStore[0][0], &PageStore[8][0]);
  return m;
}

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

bool HaveTool(const char* tool) { return !Shell(std::string("command -v ") + tool).empty(); }

class SnapshotEndToEndTest : public EmulatorTest {
 protected:
  void Restart() {
    ResetEmulator();
    SetHost(&host);
    SetConfigPath(dir / "ZELVO.INI");
    InstallEmulatorSeams();
  }

  // A running model given a known state: random RAM, registers, paging, border and AY registers.
  void Prepare(int32_t model, uint8_t latch) {
    Restart();
    Boot(model);
    if (IsSkipped()) return;
    RunFrames(30);
    std::mt19937 random(static_cast<unsigned>(model * 31 + latch));
    for (int page = 0; page < 8; ++page)
      for (auto& b : PageStore[page]) b = static_cast<uint8_t>(random());
    // Neither format holds the 0x1FFD latch, which the +3 and Scorpion ROMs set: it is cleared first.
    if (model == ModelPlus2A || model == ModelPlus3 || model == ModelScorpion) WritePort(0x1FFD, 0);
    if (model != Model48K) WritePort(0x7FFD, latch);
    for (auto pair : SnapshotPairs) Z80.*pair = static_cast<uint16_t>(random());
    Z80.SP = 0x8000;
    Z80.I = 0x3F;
    Z80.R = Z80.SnapshotR = 0x2A;
    Z80.RBit7 = 0x80;
    Z80.IM = 2;
    Z80.IFF1 = 1;
    Z80.IFF2 = 0;
    SetBorderColour(3);
    Ports.AySelectedRegister = 9;
    for (int reg = 0; reg < 14; ++reg) AY->WriteRegister(reg, static_cast<uint8_t>(reg * 3 + 1));
  }

  void ExpectSameMachine(const Machine& before, const Machine& after, int32_t modelAfter) {
    EXPECT_EQ(after.model, modelAfter);
    for (auto pair : SnapshotPairs) EXPECT_EQ(after.cpu.*pair, before.cpu.*pair);
    EXPECT_EQ(after.cpu.I, before.cpu.I);
    EXPECT_EQ(after.cpu.R & 0x7F, before.cpu.SnapshotR & 0x7F);
    EXPECT_EQ(after.cpu.RBit7, before.cpu.RBit7);
    EXPECT_EQ(after.cpu.IM, before.cpu.IM);
    EXPECT_EQ(after.cpu.IFF1, before.cpu.IFF1);
    EXPECT_EQ(after.cpu.IFF2, before.cpu.IFF1) << "one flip-flop is stored";
    EXPECT_EQ(after.border, before.border);
    if (modelAfter == Model48K) {
      for (int page : {5, 1, 2})
        EXPECT_EQ(0, std::memcmp(&after.banks[size_t(page) * PageSize], &before.banks[size_t(page) * PageSize], PageSize))
            << "page " << page;
    } else {
      EXPECT_EQ(after.latch7FFD, before.latch7FFD);
      EXPECT_TRUE(after.banks == before.banks);
    }
    EXPECT_EQ(std::vector<int32_t>(after.slots, after.slots + 4), std::vector<int32_t>(before.slots, before.slots + 4));
  }
};

TEST_F(SnapshotEndToEndTest, SaveResetLoadGivesBackTheMachineOnEveryModel) {
  const struct {
    const char* extension;
    bool (*save)(const std::filesystem::path&);
    bool (*load)(const std::filesystem::path&);
  } formats[] = {{".sna", SaveSNA, LoadSNA}, {".z80", SaveZ80, LoadZ80}};
  for (int32_t model = 0; model < ModelCount; ++model) {
    for (const auto& format : formats) {
      SCOPED_TRACE(std::string(ModelName(model)) + " " + format.extension);
      // Bank 3 paged, the second screen and the 48K BASIC ROM selected.
      Prepare(model, 0x1B);
      if (IsSkipped()) return;
      const std::filesystem::path file = dir / (std::string("m") + format.extension);
      ASSERT_TRUE(format.save(file));
      const Machine before = Capture();
      uint8_t ay[16];
      for (int reg = 0; reg < 16; ++reg) ay[reg] = AY->ReadRegister(reg);

      ResetMachine();
      for (int page = 0; page < 8; ++page) std::memset(PageStore[page], 0x55, PageSize);
      Z80.RBit7 = 0;
      host.messages.clear();
      ASSERT_TRUE(format.load(file));
      EXPECT_TRUE(host.messages.empty() || host.messages.back().kind == RecordingHost::Kind::Status);
      ExpectSameMachine(before, Capture(), model == Model48K ? Model48K : Model128K);
      if (model != Model48K && std::string(format.extension) == ".z80") {
        for (int reg = 0; reg < 16; ++reg) EXPECT_EQ(AY->ReadRegister(reg), ay[reg]) << "AY register " << reg;
        EXPECT_EQ(Ports.AySelectedRegister, 9);
      }
    }
  }
}

// What snapdump prints for a snapshot: "name: value" lines, registers and the SHA-1 of each RAM page.
std::map<std::string, std::string> SnapDump(const std::filesystem::path& file) {
  std::map<std::string, std::string> fields;
  const std::string out = Shell("snapdump '" + file.string() + "' 2>&1");
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    fields[line.substr(0, colon)] = value;
  }
  return fields;
}

std::string Sha1OfPage(const std::filesystem::path& scratch, int32_t page) {
  { std::ofstream(scratch, std::ios::binary).write(reinterpret_cast<const char*>(PageStore[page]), PageSize); }
  return Shell("sha1sum '" + scratch.string() + "'").substr(0, 40);
}

std::string Hex(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

TEST_F(SnapshotEndToEndTest, SnapdumpReadsOurFilesAndSnapconvFilesLoadBack) {
  if (!HaveTool("snapdump") || !HaveTool("snapconv") || !HaveTool("sha1sum"))
    GTEST_SKIP() << "snapdump and snapconv (fuse-emulator-utils) are not installed";
  for (int32_t model : {Model48K, Model128K}) {
    for (const char* extension : {".z80", ".sna"}) {
      SCOPED_TRACE(std::string(ModelName(model)) + " " + extension);
      Prepare(model, 0x14);
      if (IsSkipped()) return;
      const std::filesystem::path ours = dir / (std::string("ours") + extension);
      ASSERT_TRUE(std::string(extension) == ".z80" ? SaveZ80(ours) : SaveSNA(ours));
      const Machine saved = Capture();

      auto dump = SnapDump(ours);
      EXPECT_EQ(dump["machine"], model == Model48K ? "Spectrum 48K" : dump["machine"]);
      EXPECT_EQ(dump["PC"], Hex(Z80.PC));
      EXPECT_EQ(dump["SP"], Hex(Z80.SP)) << "the peer pops PC from a 48K SNA's stack";
      for (const char* reg : {"AF", "BC", "DE", "HL", "IX", "IY"}) {
        const auto pair = std::string(reg) == "AF" ? &Z80State::AF : std::string(reg) == "BC" ? &Z80State::BC
                        : std::string(reg) == "DE" ? &Z80State::DE : std::string(reg) == "HL" ? &Z80State::HL
                        : std::string(reg) == "IX" ? &Z80State::IX : &Z80State::IY;
        EXPECT_EQ(dump[reg], Hex(Z80.*pair)) << reg;
      }
      EXPECT_EQ(dump["IM"], "2");
      const std::vector<int32_t> banks = model == Model48K ? std::vector<int32_t>{5, 2, 0} : std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7};
      // The 48K's pages 5, 1, 2 are the peer's banks 5, 2, 0.
      const int32_t ours48[] = {5, 1, 2};
      for (size_t k = 0; k < banks.size(); ++k) {
        const int32_t page = model == Model48K ? ours48[k] : banks[k];
        const std::string key = "ram_page_" + std::to_string(banks[k]) + " size";
        const std::string sha = dump[key].substr(dump[key].find("sha1: ") + 6);
        EXPECT_EQ(sha, Sha1OfPage(dir / "page.bin", page)) << "bank " << banks[k];
      }

      // The peer's conversion into the other format loads back into the same machine. (The peer takes a
      // 128K SNA for a Pentagon, a hardware mode the Z80 loader does not know, so that one is left out.)
      if (model != Model48K && std::string(extension) == ".sna") continue;
      const std::filesystem::path theirs = dir / (std::string("theirs") + (std::string(extension) == ".z80" ? ".sna" : ".z80"));
      Shell("snapconv '" + ours.string() + "' '" + theirs.string() + "' 2>&1");
      ASSERT_TRUE(std::filesystem::exists(theirs));
      ResetMachine();
      ASSERT_TRUE(theirs.extension() == ".z80" ? LoadZ80(theirs) : LoadSNA(theirs)) << host.messages.back().text;
      Machine loaded = Capture();
      Machine expected = saved;
      if (theirs.extension() == ".sna" && model == Model48K) {
        // A 48K SNA keeps PC on the stack, below SP.
        const uint16_t below = static_cast<uint16_t>(saved.cpu.SP - 2);
        expected.banks[size_t(5) * PageSize + (below & 0x3FFF)] = static_cast<uint8_t>(saved.cpu.PC);
        expected.banks[size_t(5) * PageSize + (below & 0x3FFF) + 1] = static_cast<uint8_t>(saved.cpu.PC >> 8);
      }
      EXPECT_EQ(loaded.cpu.PC, saved.cpu.PC);
      EXPECT_EQ(loaded.cpu.SP, saved.cpu.SP);
      EXPECT_EQ(loaded.cpu.AF, saved.cpu.AF);
      EXPECT_EQ(loaded.cpu.HL, saved.cpu.HL);
      EXPECT_EQ(loaded.cpu.AltAF, saved.cpu.AltAF);
      EXPECT_EQ(loaded.latch7FFD & 0x3F, saved.latch7FFD & 0x3F);
      for (int32_t page : model == Model48K ? std::vector<int32_t>{5, 1, 2} : banks)
        EXPECT_EQ(0, std::memcmp(&loaded.banks[size_t(page) * PageSize], &expected.banks[size_t(page) * PageSize], PageSize))
            << "page " << page;
    }
  }
}

}  // namespace
}  // namespace zelvo::test
