// The composition root leaves the front end's seams empty (a front end fills them) and the reset takes
// back what one installed.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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
    // Empty until a front end fills them: the console log and the debugger. The ROM rows of the
    // configuration file are both programs' own. The audio tap is the --wav option's alone. The devices need no seams: the start-up calls
    // them.
    ZELVO_SEAM(Seams.ConsoleLog, false),
    ZELVO_SEAM(Seams.CheckBreakpoints, false),
    ZELVO_SEAM(StartUpSeamsInForce().RomListName, true),
    ZELVO_SEAM(Emulated.Sound->FrameAudioTap, false),
};

std::optional<std::string> NoRows(int32_t) { return std::nullopt; }
void NoLog(LogLevel, const char*, uint16_t, bool) {}

TEST(WiringTest, LeavesTheFrontEndsSeamsEmptyAndTheResetTakesBackWhatAFrontEndInstalled) {
  ResetEmulator();
  std::vector<uintptr_t> defaults;
  for (const SeamRow& row : SeamTable) defaults.push_back(row.current());

  InstallEmulatorSeams();
  for (size_t i = 0; i < std::size(SeamTable); ++i)
    EXPECT_EQ(SeamTable[i].current() != defaults[i], SeamTable[i].installed) << SeamTable[i].name;

  DesktopSeams desktop;
  desktop.ConsoleLog = NoLog;
  desktop.RomListName = NoRows;
  InstallDesktopSeams(desktop);
  EXPECT_NE(Address(Seams.ConsoleLog), defaults[0]);
  EXPECT_NE(Address(StartUpSeamsInForce().RomListName), defaults[2]);
  ResetEmulator();
  for (size_t i = 0; i < std::size(SeamTable); ++i)
    EXPECT_EQ(SeamTable[i].current(), defaults[i]) << SeamTable[i].name << " survives the reset";
}

TEST(WiringTest, TheResetPutsTheSettingsBack) {
  Emulated.Hw->Config.DisplayWidth = 640;
  Emulated.Hw->Config.EmulatedFlash = false;
  ResetEmulator();
  EXPECT_EQ(Emulated.Hw->Config.DisplayWidth, 256);
  EXPECT_TRUE(Emulated.Hw->Config.EmulatedFlash);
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
