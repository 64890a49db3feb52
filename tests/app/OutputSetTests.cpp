// A fixed set of runs whose outputs must not change by a single byte: every model booted, typed
// into (a border colour, a PRINT or a PLAY) and played, with the picture, the screen file and the
// WAV written at the end compared with hashes recorded from a known-good build. Any change to the
// processor's timing, the screen's line drawing or the sound's sampling shows here first. The sound is
// the 22,050 Hz stream, which stays sample for sample as it was.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/TestSupport.h"

namespace zelvo::test {
namespace {

// FNV-1a, 64 bits, of the whole file.
uint64_t FileHash(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  uint64_t h = 0xcbf29ce484222325ull;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
    h ^= static_cast<uint8_t>(*it);
    h *= 0x100000001b3ull;
  }
  return h;
}

TEST(OutputSet, PicturesScreenFilesAndSoundAreByteIdentical) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "scorp3.rom");
  ZELVO_REQUIRE_SHARED_FILE(std::filesystem::path(ZELVO_FIXTURE_DIR) / "hello.tap");
  const struct {
    const char* name;
    const char* args;
    uint64_t png, scr, wav;
  } cases[] = {
      {"48k", "--model 48k --type-at 100 --frames 300 --type 'b2\\np2+2\\n'",  //
       0xfaa5548099ed3f61, 0xfcec8ad843bf707f, 0x44524db3da7024a7},
      {"48k frame skip, no border",
       "--model 48k --set DisplayFrameSkip=2 --set DisplayBorder=0 --type-at 100 --frames 301 --type 'b2\\np2+2\\n'",
       0x5c9f817ace0abf09, 0xfcec8ad843bf707f, 0xaa0831f1b2955807},
      {"128k", "--model 128k --type-at 150 --frames 500 --type '\\c6\\n\\pborder 1\\n\\pplay \"ceg\"\\n'",
       0xb54f754927add929, 0x8236ffc67e5765c7, 0x4095b9b04aa94e12},
      {"+2", "--model plus2 --type-at 150 --frames 500 --type '\\c6\\n\\pborder 3\\n\\pplay \"ceg\"\\n'",
       0x054b3c7b7441d57e, 0x8236ffc67e5765c7, 0x6319866e780224e0},
      {"+2A", "--model plus2a --type-at 150 --frames 500 --type '\\c6\\n\\pborder 4\\n\\pplay \"ceg\"\\n'",
       0xe822e8b91bb706f7, 0xaa99e86e95c5dbee, 0xffdcb62663c2853d},
      // The +3 probes its disk drives at start-up, which shifts when its PLAY is heard.
      {"+3", "--model plus3 --type-at 150 --frames 500 --type '\\c6\\n\\pborder 5\\n\\pplay \"ceg\"\\n'",
       0x7375063777f199a1, 0xaa99e86e95c5dbee, 0x45da2f05b1477b9a},
      {"Pentagon", "--model pentagon --type-at 150 --frames 500 --type '\\c6\\n\\pborder 6\\n\\pplay \"ceg\"\\n'",
       0xd8541e327218025f, 0x8236ffc67e5765c7, 0xbd519c6b0f363185},
      // The Scorpion's menu line goes to TR-DOS: the typing runs with the TR-DOS ROM paged in and out.
      {"Scorpion", "--model scorpion --type-at 150 --frames 500 --type '\\c6\\n\\pborder 2\\n\\pplay \"ceg\"\\n'",
       0x04252cd549642921, 0x8236ffc67e5765c7, 0xf7c9a199d2a5e3cf},
      {"48k beep", "--model 48k --type-at 100 --frames 300 --type '\\c\\s\\sz.5,12\\n'",
       0x36f8acf97a74d850, 0xee1300d77f2c5f09, 0x1758484a7c3547f0},
      // A tape played as a signal: its level is heard with the beeper (and the AY), edge by edge.
      {"48k tape signal", "--model 48k --frames 700 --tape-signal '" ZELVO_FIXTURE_DIR "/hello.tap'",
       0xf943985eeb3e7542, 0x21170031ff6fa75f, 0x6c8184c51d6c65f2},
      {"128k tape signal", "--model 128k --frames 700 --tape-signal '" ZELVO_FIXTURE_DIR "/hello.tap'",
       0xeb7566b2773cbd97, 0xa82e6a1438a12584, 0xed5585a789cff757},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string command = "cd '" + dir.path().string() + "' && SDL_AUDIODRIVER=dummy '" ZELVO_BINARY_DIR
                                "/app/zelvo' --headless --config z.ini --roms '" + RomDir().string() +
                                "' --set SoundEnabled=0 --set SoundQuality=0 " + c.args +
                                " --screenshot s.png --scr s.scr --wav s.wav >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command;
    EXPECT_EQ(FileHash(dir / "s.png"), c.png) << "picture";
    EXPECT_EQ(FileHash(dir / "s.scr"), c.scr) << "screen file";
    EXPECT_EQ(FileHash(dir / "s.wav"), c.wav) << "sound";
  }
}

}  // namespace
}  // namespace zelvo::test
