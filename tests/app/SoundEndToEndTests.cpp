// The 22,050 Hz stream (SoundQuality=0) from the real ROMs, measured from what the program writes: BEEP
// through the beeper and PLAY through the AY in 128 BASIC, and the same stream handed to a real SDL
// device.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace zelvo::test {
namespace {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The samples of a WAV file the program wrote (8-bit mono, 44-byte header).
std::vector<uint8_t> WavSamples(const std::filesystem::path& file) {
  std::vector<uint8_t> bytes = ReadBytes(file);
  if (bytes.size() < 44) return {};
  return std::vector<uint8_t>(bytes.begin() + 44, bytes.end());
}

// The frequency of the longest steady square wave in the samples: rising edges through the middle
// level, and the longest run of nearly equal periods between them.
double ToneFrequency(const std::vector<uint8_t>& samples, double& seconds) {
  uint8_t lo = 255, hi = 0;
  for (uint8_t s : samples) lo = std::min(lo, s), hi = std::max(hi, s);
  const double middle = (lo + hi) / 2.0;
  std::vector<size_t> rises;
  for (size_t i = 1; i < samples.size(); ++i)
    if (samples[i] >= middle && samples[i - 1] < middle) rises.push_back(i);
  size_t bestFrom = 0, bestTo = 0;
  for (size_t i = 0; i + 1 < rises.size();) {
    const size_t period = rises[i + 1] - rises[i];
    size_t j = i + 1;
    while (j + 1 < rises.size()) {
      // Nearly equal: the two or three samples a frame drops at its end shorten one period a little.
      const size_t next = rises[j + 1] - rises[j];
      if (next * 10 < period * 9 || next * 10 > period * 11) break;
      ++j;
    }
    if (j - i > bestTo - bestFrom) bestFrom = i, bestTo = j;
    i = j;
  }
  if (bestTo == bestFrom) return 0;
  seconds = static_cast<double>(rises[bestTo] - rises[bestFrom]) / 22050.0;
  return static_cast<double>(bestTo - bestFrom) / seconds;
}

class SoundEndToEndTest : public ::testing::Test {
 protected:
  int Zelvo(const std::string& environment, const std::string& args) {
    const std::string command = "cd '" + dir.path().string() + "' && " + environment + " '" ZELVO_BINARY_DIR
                                "/app/zelvo' --headless --config z.ini --set SoundQuality=0 --roms '" +
                                RomDir().string() + "' " + args +
                                " >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  std::string Errors() {
    std::ifstream in(dir / "err.txt");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  TempDir dir;
};

TEST_F(SoundEndToEndTest, BeepAndPlayOfMiddleCIn128Basic) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "zx128_0.rom");
  const struct {
    const char* command;
    double seconds;  // at least this long
  } cases[] = {{"beep 1,0", 0.9}, {"play \"c\"", 0.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // Down to "128 BASIC" in the menu, ENTER, then the command.
    const std::string type = std::string("--type '\\c6\\n\\p") + c.command + "\\n'";
    ASSERT_EQ(Zelvo("SDL_AUDIODRIVER=dummy", "--set SoundEnabled=0 --model 128k --type-at 150 --frames 500 --wav tone.wav " + type), 0)
        << Errors();
    double seconds = 0;
    const double frequency = ToneFrequency(WavSamples(dir / "tone.wav"), seconds);
    EXPECT_NEAR(frequency, 261.6, 261.6 * 0.02);
    EXPECT_GE(seconds, c.seconds);
  }
}

TEST_F(SoundEndToEndTest, TheDeviceIsHandedTheSameStream) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  // SDL's disk driver plays into a file at the device's own pace; the run keeps real speed so that no
  // frame finds its buffer still held. Key clicks make the stream.
  const std::string disk = (dir / "device.raw").string();
  ASSERT_EQ(Zelvo("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + disk + "'",
                  "--set SoundEnabled=1 --realtime --frames 150 --type-at 90 --type 'p1\\n' --wav all.wav"),
            0)
      << Errors();
  std::vector<uint8_t> device = ReadBytes(disk);
  // The device's own filler (0x80, when it ran dry) is not a level the emulator produces.
  std::erase(device, uint8_t{0x80});
  const std::vector<uint8_t> written = WavSamples(dir / "all.wav");
  const size_t prefill = 12 * 441;
  ASSERT_GT(device.size(), prefill + 441 * 50) << "the device played too little";
  ASSERT_EQ(written.size(), 150u * 441);
  for (size_t i = 0; i < prefill; ++i) ASSERT_EQ(device[i], 0) << "prefill byte " << i;
  const size_t played = std::min(device.size() - prefill, written.size());
  EXPECT_TRUE(std::equal(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(played),
                         device.begin() + static_cast<std::ptrdiff_t>(prefill)));
  size_t clicks = 0;
  for (uint8_t s : written) clicks += s != 0;
  EXPECT_GT(clicks, 0u) << "the key clicks should have made some sound";
}

}  // namespace
}  // namespace zelvo::test
