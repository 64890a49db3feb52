// Every model boots its real ROMs to its own start screen, read back from screen memory; BASIC runs a
// line typed through the keyboard matrix; a fresh install boots the free 48K ROM.
#include <gtest/gtest.h>

#include "app/MachineControl.h"
#include "machine/Hardware.h"
#include "machine/Models.h"
#include "tests/app/EmulatorFixture.h"

namespace zelvo::test {
namespace {

class BootTest : public EmulatorTest {};

TEST_F(BootTest, EveryModelReachesItsStartScreen) {
  const struct {
    int32_t model;
    int frames;
    std::vector<std::string> texts;
  } cases[] = {
      {Model48K, 150, {"1982 Sinclair Research Ltd"}},
      {Model128K, 250, {"128 BASIC", "Tape Loader", "1986 Sinclair Research Ltd"}},
      {ModelPlus2, 250, {"128 BASIC", "Amstrad"}},
      {ModelPlus2A, 250, {"+3 BASIC", "Amstrad", "128 +2A", "Drive M: available."}},
      {ModelPlus3, 250, {"+3 BASIC", "Amstrad", "128 +3", "Drives A:, B: and M: available."}},
      {ModelPentagon, 250, {"128 BASIC", "TR-DOS"}},
      {ModelScorpion, 250, {"128 TR-DOS", "48 BASIC", "Scorpion ZS 256"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ModelName(c.model));
    EmulatorTest::SetUp();
    Boot(c.model);
    if (IsSkipped()) return;
    RunFrames(c.frames);
    const std::string screen = ScreenText();
    for (const auto& text : c.texts) EXPECT_NE(screen.find(text), std::string::npos) << text << " not in\n" << screen;
  }
}

}  // namespace
}  // namespace zelvo::test

namespace zelvo::test {
namespace {

TEST_F(BootTest, BasicRunsALineTypedOnTheKeyboard) {
  Boot(Model48K);
  if (IsSkipped()) return;
  RunFrames(120);
  Type("p2+2\\n");  // P is PRINT in the 48K's keyword mode
  RunFrames(20);
  const auto lines = ScreenLines();
  EXPECT_EQ(lines[0].substr(0, 2), "4 ") << ScreenText();
  EXPECT_NE(ScreenText().find("0 OK, 0:1"), std::string::npos) << ScreenText();
}

TEST_F(BootTest, RepeatedKeysRegisterOnceEach) {
  Boot(Model48K);
  if (IsSkipped()) return;
  RunFrames(120);
  Type("p\"aab\"\\n");  // PRINT "aab"
  RunFrames(20);
  EXPECT_EQ(ScreenLines()[0].substr(0, 4), "aab ") << ScreenText();
}

TEST_F(BootTest, AFreshInstallBootsTheFree48KRom) {
  // Nothing configured and no ROM anywhere but the system folder.
  BootOpenSe();
  if (IsSkipped() || HasFatalFailure()) return;
  RunFrames(150);
  EXPECT_NE(ScreenText().find("1981 Nine Tiles Networks Ltd"), std::string::npos) << ScreenText();
}

}  // namespace
}  // namespace zelvo::test
