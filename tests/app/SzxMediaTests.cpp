// What an SZX file names beside the machine: the tape in the deck and the block it stands at, and on
// the +3 the disks in A: and B: and the drives' motor. Saved, changed, loaded back: the tape is
// inserted again at its block and the disks and motor come back; the peers' snapconv still reads
// the file; a named file that has gone is one warning and the snapshot loads.
#include <gtest/gtest.h>

#include "app/MediaFiles.h"
#include "app/PortDecoders.h"
#include "app/TapeDeck.h"
#include "machine/Hardware.h"
#include "media/MediaState.h"
#include "media/Plus3Drives.h"
#include "media/Szx.h"
#include "media/Tape.h"
#include "media/TapeSignal.h"
#include "tests/app/EmulatorFixture.h"

namespace zelvo::test {
namespace {

class SzxMediaTest : public EmulatorTest {
 protected:
  std::string Warnings() const {
    std::string text;
    for (const auto& m : host.messages)
      if (m.kind == RecordingHost::Kind::Warning) text += m.text + "\n";
    return text;
  }
};

TEST_F(SzxMediaTest, TheTapeComesBackAtItsBlock) {
  const std::filesystem::path tape = std::filesystem::path(ZELVO_FIXTURE_DIR) / "hello.tap";
  ZELVO_REQUIRE_SHARED_FILE(tape);
  Boot(Model48K, {{"TapeAutoLoad", "0"}});
  if (IsSkipped()) return;
  ASSERT_TRUE(OpenMediaFile(tape));
  PositionTape(1);
  ASSERT_TRUE(SaveSZX(dir / "at1.szx"));
  EjectTapeFile();
  ASSERT_FALSE(Media->TapeInfo.TapeLoaded);
  ASSERT_TRUE(OpenMediaFile(dir / "at1.szx"));
  EXPECT_TRUE(Media->TapeInfo.TapeLoaded);
  EXPECT_EQ(std::filesystem::path(Media->TapeInfo.TapeFileName), std::filesystem::absolute(tape));
  EXPECT_EQ(Media->TapeInfo.Block, 1u);
  // The tape already in the deck is only moved.
  PositionTape(0);
  ASSERT_TRUE(OpenMediaFile(dir / "at1.szx"));
  EXPECT_EQ(Media->TapeInfo.Block, 1u);
  if (HaveTool("snapconv")) {
    const std::string out = Shell("snapconv '" + (dir / "at1.szx").string() + "' '" + (dir / "at1.z80").string() + "' 2>&1");
    EXPECT_TRUE(std::filesystem::exists(dir / "at1.z80")) << out;
  }
}

TEST_F(SzxMediaTest, ThePlus3sDisksAndMotorComeBack) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "plus3_0.rom");
  if (!HaveTool("dskform")) GTEST_SKIP() << "dskform (libdsk-utils) is needed";
  Boot(ModelPlus3, {{"DiskAutoBoot", "0"}});
  if (IsSkipped()) return;
  RunFrames(20);
  for (const char* name : {"a.dsk", "b.dsk"}) Shell("dskform -type dsk -format pcw180 '" + (dir / name).string() + "' 2>&1");
  ASSERT_TRUE(OpenDskInDrive(0, dir / "a.dsk"));
  ASSERT_TRUE(OpenDskInDrive(1, dir / "b.dsk"));
  WritePort(0x1FFD, 0x08);  // the motor
  ASSERT_TRUE(Media->Plus3Fdc.motor);
  ASSERT_TRUE(SaveSZX(dir / "disks.szx"));
  EjectDsk(0);
  EjectDsk(1);
  WritePort(0x1FFD, 0x00);
  ASSERT_TRUE(OpenMediaFile(dir / "disks.szx"));
  EXPECT_TRUE(Media->Plus3Fdc.drives[0].hasDisk);
  EXPECT_EQ(Media->Plus3Fdc.drives[0].file, std::filesystem::absolute(dir / "a.dsk"));
  EXPECT_TRUE(Media->Plus3Fdc.drives[1].hasDisk);
  EXPECT_TRUE(Media->Plus3Fdc.motor);

  std::filesystem::remove(dir / "b.dsk");
  EjectDsk(1);
  host.messages.clear();
  ASSERT_TRUE(OpenMediaFile(dir / "disks.szx")) << "a disk that has gone leaves the snapshot loaded";
  EXPECT_NE(Warnings().find("b.dsk"), std::string::npos) << Warnings();
  EXPECT_FALSE(Media->Plus3Fdc.drives[1].hasDisk);
}

}  // namespace
}  // namespace zelvo::test
