#include "tests/app/EmulatorFixture.h"

#include <fstream>

#include "app/FrameDriver.h"
#include "app/KeyTyper.h"
#include "app/MachineControl.h"
#include "machine/Hardware.h"
#include "processor/Memory.h"

namespace zelvo::test {

namespace {

// The 96 characters 0x20..0x7F of a 48K ROM's font.
std::vector<uint8_t> Font(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), {});
  if (rom.size() < 0x4000) return {};
  return std::vector<uint8_t>(rom.begin() + 0x3D00, rom.begin() + 0x4000);
}

}  // namespace

void EmulatorTest::SetUp() {
  ResetEmulator();
  SetHost(&host);
  SetConfigPath(dir / "ZELVO.INI");
  InstallEmulatorSeams();
}

void EmulatorTest::TearDown() {
  ResetEmulator();
  SetHost(nullptr);
}

void EmulatorTest::Boot(int32_t model, const std::vector<std::pair<std::string, std::string>>& settings) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  SetRomFolder(RomDir());
  SetSettingOverride("EmulatedModel", std::to_string(model));
  SetSettingOverride("SoundEnabled", "0");
  for (const auto& [key, value] : settings) SetSettingOverride(key, value);
  StartEmulator();
  ASSERT_FALSE(host.terminateRequested()) << "a ROM is missing";
  Emulated.Hw->FrameLoop.FramePeriodUs = 0;
  Emulated.Hw->FrameLoop.Clock = -Emulated.Hw->FrameLoop.FrameTStates;
}

void EmulatorTest::BootOpenSe(const std::vector<std::pair<std::string, std::string>>& settings) {
  ZELVO_REQUIRE_SHARED_FILE(OpenSeRom);
  SetSystemRomFolder(OpenSeRom.parent_path());
  SetLocalRomFolder(dir / "local");
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  SetSettingOverride("SoundEnabled", "0");
  for (const auto& [key, value] : settings) SetSettingOverride(key, value);
  StartEmulator();
  unsetenv("XDG_DATA_HOME");
  ASSERT_FALSE(host.terminateRequested());
  ASSERT_EQ(Emulated.Hw->CurrentModel, Model48K);
  Emulated.Hw->FrameLoop.FramePeriodUs = 0;
  Emulated.Hw->FrameLoop.Clock = -Emulated.Hw->FrameLoop.FrameTStates;
  fontRom = OpenSeRom;
}

void EmulatorTest::RunFrames(int frames) {
  for (int i = 0; i < frames; ++i) RunEmulatedFrame();
}

void EmulatorTest::Type(const std::string& text) {
  std::string error;
  auto typer = KeyTyper::Parse(text, error);
  ASSERT_TRUE(typer) << error;
  for (int32_t frame = 0; !typer->Finished(frame, 0); ++frame) {
    typer->BeforeFrame(frame, 0);
    RunEmulatedFrame();
  }
}

std::vector<std::string> EmulatorTest::ScreenLines() const {
  const std::vector<uint8_t> font = Font(fontRom.empty() ? RomDir() / "spectrum.rom" : fontRom);
  const uint8_t* screen = Emulated.Cpu->PageStore[Emulated.Hw->ScreenPage];
  std::vector<std::string> lines;
  for (int row = 0; row < 24; ++row) {
    std::string line;
    for (int col = 0; col < 32; ++col) {
      uint8_t cell[8];
      for (int p = 0; p < 8; ++p) {
        const int y = row * 8 + p;
        cell[p] = screen[((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2) | col];
      }
      char c = '?';
      for (int ch = 0; ch < 96 && !font.empty(); ++ch) {
        bool same = true, inverse = true;
        for (int p = 0; p < 8; ++p) {
          same = same && cell[p] == font[ch * 8 + p];
          inverse = inverse && cell[p] == static_cast<uint8_t>(~font[ch * 8 + p]);
        }
        if (same || inverse) {
          c = static_cast<char>(0x20 + ch);
          break;
        }
      }
      line += c;
    }
    lines.push_back(line);
  }
  return lines;
}

std::string EmulatorTest::ScreenText() const {
  std::string text;
  for (const auto& line : ScreenLines()) text += line + '\n';
  return text;
}

}  // namespace zelvo::test
