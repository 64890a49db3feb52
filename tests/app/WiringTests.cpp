// The composition root installs every seam but those whose modules do not exist yet; this list names
// those, so filling one means moving it here from the empty side.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/Wiring.h"
#include "machine/Hardware.h"
#include "machine/Models.h"
#include "machine/StartUp.h"
#include "processor/Z80.h"
#include "sound/WaveOutput.h"

namespace zelvo {
namespace {

template <typename Fn>
uintptr_t Address(Fn fn) {
  return reinterpret_cast<uintptr_t>(fn);
}

struct SeamRow {
  const char* name;
  uintptr_t (*current)();
  bool installed;  // false: deliberately left at its default for now
};

#define ZELVO_SEAM(expr, installed) {#expr, [] { return Address(expr); }, installed}

const SeamRow SeamTable[] = {
    ZELVO_SEAM(StartUp.SetUpDisplay, true),
    ZELVO_SEAM(StartUp.SetWindowSize, true),
    ZELVO_SEAM(StartUp.CreateDevices, true),
    ZELVO_SEAM(StartUp.FreeDevices, true),
    ZELVO_SEAM(StartUp.OpenWaveOut, true),
    ZELVO_SEAM(StartUp.PrefillWaveOut, true),
    ZELVO_SEAM(StartUp.StopWaveOut, true),
    ZELVO_SEAM(StartUp.CloseWaveOut, true),
    ZELVO_SEAM(StartUp.SoundActive, true),
    ZELVO_SEAM(StartUp.RecreateAY, true),
    ZELVO_SEAM(StartUp.ResetDiskController, true),
    // Empty until their modules exist: the console log, the debugger and the options dialog's ROM
    // list. The audio tap is the --wav option's alone.
    ZELVO_SEAM(Seams.ConsoleLog, false),
    ZELVO_SEAM(Seams.CheckBreakpoints, false),
    ZELVO_SEAM(StartUp.RomListName, false),
    ZELVO_SEAM(Sound->FrameAudioTap, false),
};

TEST(WiringTest, InstallsEverySeamButTheDeliberatelyEmptyOnesAndTheResetTakesThemBack) {
  ResetEmulator();
  std::vector<uintptr_t> defaults;
  for (const SeamRow& row : SeamTable) defaults.push_back(row.current());

  InstallEmulatorSeams();
  for (size_t i = 0; i < std::size(SeamTable); ++i)
    EXPECT_EQ(SeamTable[i].current() != defaults[i], SeamTable[i].installed) << SeamTable[i].name;

  ResetEmulator();
  for (size_t i = 0; i < std::size(SeamTable); ++i)
    EXPECT_EQ(SeamTable[i].current(), defaults[i]) << SeamTable[i].name << " survives the reset";
}

TEST(WiringTest, TheResetPutsTheSettingsBack) {
  Hw->Config.DisplayWidth = 640;
  Hw->Config.EmulatedFlash = false;
  ResetEmulator();
  EXPECT_EQ(Hw->Config.DisplayWidth, 256);
  EXPECT_TRUE(Hw->Config.EmulatedFlash);
}

// The console writes nothing once its counter is past the limit; its seam would only keep the run loop
// on the path with a call around every instruction.
TEST(WiringTest, ASpentConsoleLogLeavesTheRunLoopBetweenFrames) {
  ResetEmulator();
  static bool spent;
  spent = false;
  DesktopSeams desktop;
  desktop.ConsoleLog = [](LogLevel, const char*, uint16_t, bool) {};
  desktop.ConsoleLogSpent = [] { return spent; };
  InstallDesktopSeams(desktop);
  DropSpentConsoleLog();
  EXPECT_NE(Seams.ConsoleLog, nullptr) << "still writing";
  spent = true;
  DropSpentConsoleLog();
  EXPECT_EQ(Seams.ConsoleLog, nullptr);
  ResetEmulator();
}

}  // namespace
}  // namespace zelvo
