// Runs the whole emulator in-process, as the headless runner does, and reads the Spectrum's screen as
// text, so tests check what the ROMs printed from screen memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Wiring.h"
#include "machine/Keyboard.h"
#include "machine/Models.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "platform/Host.h"
#include "processor/Z80.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"

namespace zelvo::test {

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Boots the model with the shared ROMs and a fresh configuration file; extra KEY=VALUE settings
  // apply for the run. Skips the test when a ROM is missing.
  void Boot(int32_t model, const std::vector<std::pair<std::string, std::string>>& settings = {});
  // Boots the 48K as a fresh install does, with no Sinclair ROM anywhere: OpenSE BASIC from the
  // system ROM folder (its font read by ScreenLines), unless a ROM folder set before holds a
  // spectrum.rom. Skips the test when OpenSE BASIC is not installed.
  void BootOpenSe(const std::vector<std::pair<std::string, std::string>>& settings = {});
  void RunFrames(int frames);
  // Types text as the --type option does, running frames until it is all typed.
  void Type(const std::string& text);
  // The 24 lines of the screen as text: characters of the ROM font, '?' for anything else; inverse
  // characters read as themselves.
  std::vector<std::string> ScreenLines() const;
  std::string ScreenText() const;  // the lines joined with '\n'

  static inline const std::filesystem::path OpenSeRom = "/usr/share/spectrum-roms/opense.rom";

  std::filesystem::path fontRom;  // the ROM whose font ScreenLines reads; the shared 48K ROM by default
  RecordingHost host;
  TempDir dir;
};

}  // namespace zelvo::test
