// The 48 kHz 16-bit stereo stream, measured from the WAVs the program writes: a fixture plays each AY
// channel in turn (and TurboSound's second chip), and each tone must come out on its side of the
// stereo layout, at the pitch of the model's AY clock, at the volume asked for, and a 12 kHz tone with
// no alias within 60 dB of it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace zelvo::test {
namespace {

struct Wav {
  int channels = 0, rate = 0, bits = 0;
  std::vector<double> left, right;
};

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t{b[at + i]} << (8 * i);
  return v;
}

Wav ReadWav(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
  Wav w;
  if (b.size() < 44) return w;
  w.channels = static_cast<int>(Le(b, 22, 2));
  w.rate = static_cast<int>(Le(b, 24, 4));
  w.bits = static_cast<int>(Le(b, 34, 2));
  if (w.channels != 2 || w.bits != 16) return w;
  for (size_t at = 44; at + 4 <= b.size(); at += 4) {
    w.left.push_back(static_cast<int16_t>(Le(b, at, 2)));
    w.right.push_back(static_cast<int16_t>(Le(b, at + 2, 2)));
  }
  return w;
}

double Rms(const std::vector<double>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += s[i] * s[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

struct Span {
  size_t from, to;
};

// The stretches where something plays: 10 ms windows louder than a tenth of the loudest window,
// joined across gaps shorter than 50 ms, each trimmed by 50 ms at both ends (onsets and decays).
std::vector<Span> Playing(const Wav& w) {
  const size_t window = static_cast<size_t>(w.rate / 100);
  std::vector<double> loud;
  for (size_t at = 0; at + window <= w.left.size(); at += window)
    loud.push_back(Rms(w.left, at, at + window) + Rms(w.right, at, at + window));
  double top = 0;
  for (double l : loud) top = std::max(top, l);
  std::vector<Span> spans;
  for (size_t i = 0; i < loud.size();) {
    if (loud[i] < top / 10) {
      ++i;
      continue;
    }
    size_t j = i, quiet = 0;
    while (j < loud.size() && quiet < 5) quiet = loud[j++] < top / 10 ? quiet + 1 : 0;
    const size_t from = (i + 5) * window, to = (j - quiet - 5) * window;
    if (to > from + 10 * window) spans.push_back({from, to});
    i = j;
  }
  return spans;
}

// Rising crossings of the mean per second.
double Pitch(const std::vector<double>& s, const Span& span, int rate) {
  double mean = 0;
  for (size_t i = span.from; i < span.to; ++i) mean += s[i];
  mean /= static_cast<double>(span.to - span.from);
  size_t first = 0, last = 0, rises = 0;
  for (size_t i = span.from + 1; i < span.to; ++i)
    if (s[i - 1] < mean && s[i] >= mean) {
      if (rises++ == 0) first = i;
      last = i;
    }
  return rises > 1 ? (rises - 1) * static_cast<double>(rate) / static_cast<double>(last - first) : 0.0;
}

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (size_t k = 0; k < len / 2; ++k, wk *= w) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// The strongest component other than the tone itself (and below 50 Hz), in dB against the tone:
// 16,384 samples under a Blackman-Harris window, whose side lobes lie 92 dB down.
double WorstAliasDb(const std::vector<double>& s, const Span& span, int rate, double& tone) {
  const size_t n = 16384;
  if (span.to - span.from < n) return 0;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) {
    const double x = 2 * M_PI * static_cast<double>(i) / (n - 1);
    const double window = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    a[i] = s[span.from + i] * window;
  }
  Fft(a);
  size_t peak = 1;
  for (size_t k = 1; k < n / 2; ++k)
    if (std::norm(a[k]) > std::norm(a[peak])) peak = k;
  tone = static_cast<double>(peak) * rate / n;
  double worst = 0;
  for (size_t k = 50 * n / static_cast<size_t>(rate); k < n / 2; ++k)
    if (k + 8 < peak || k > peak + 8) worst = std::max(worst, std::norm(a[k]));
  return 10 * std::log10(worst / std::norm(a[peak]));
}

class StereoSoundTest : public ::testing::Test {
 protected:
  Wav Run(const std::string& args) {
    const std::string command = "cd '" + dir.path().string() + "' && SDL_AUDIODRIVER=dummy '" ZELVO_BINARY_DIR
                                "/app/zelvo' --headless --config z.ini --roms '" + RomDir().string() +
                                "' --set SoundEnabled=0 " + args + " --wav s.wav >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command;
    return ReadWav(dir / "s.wav");
  }
  TempDir dir;
};

enum Side { Left, Middle, Right };

// What one channel's tone looks like on both sides, from the layout's gains: 80/30 and 60/60.
Side SideOf(double left, double right) {
  const double ratio = left / right;
  if (ratio > 2.2 && ratio < 3.2) return Left;
  if (ratio > 0.9 && ratio < 1.1) return Middle;
  if (ratio > 1 / 3.2 && ratio < 1 / 2.2) return Right;
  return static_cast<Side>(-1);
}

TEST_F(StereoSoundTest, EachAYChannelOnItsSideAtTheModelsPitchAndVolume) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "128tr.rom");
  const std::filesystem::path tape = std::filesystem::path(ZELVO_FIXTURE_DIR) / "AyChannels.tap";
  if (!std::filesystem::exists(tape)) GTEST_SKIP() << "pasmo not found";
  // The fixture's six tones: A, B, C, A at 12 kHz, then the second chip's A and B (on a machine
  // without TurboSound these reach the first chip).
  const struct {
    const char* name;
    const char* args;
    Side sides[6];
    double pitch;     // period 111 at the model's AY clock
    double loudness;  // the near side of channel A, in 16-bit units
  } cases[] = {
      {"128K, ABC", "--model 128k", {Left, Middle, Right, Left, Left, Middle}, 1773400.0 / 16 / 111, 4400},
      {"128K, ACB", "--model 128k --set AYStereo=2", {Left, Right, Middle, Left, Left, Right}, 1773400.0 / 16 / 111, 4400},
      {"128K, mono, half volume", "--model 128k --set AYStereo=0 --set AYVolume=50",
       {Middle, Middle, Middle, Middle, Middle, Middle}, 1773400.0 / 16 / 111, 4400 * 0.57 / 0.8 / 2},
      {"Pentagon: ACB, TurboSound", "--model pentagon", {Left, Right, Middle, Left, Left, Right}, 1750000.0 / 16 / 111,
       4400 * 0.55},
      {"Pentagon without TurboSound", "--model pentagon --set TurboSound=0", {Left, Right, Middle, Left, Left, Right},
       1750000.0 / 16 / 111, 4400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Wav w = Run(std::string(c.args) + " --frames 480 '" + tape.string() + "'");
    ASSERT_EQ(w.rate, 48000);
    ASSERT_EQ(w.channels, 2);
    std::vector<Span> spans = Playing(w);
    // The loading's clicks and tones come first; the fixture's six tones are the last six.
    ASSERT_GE(spans.size(), 6u);
    spans.erase(spans.begin(), spans.end() - 6);
    for (size_t i = 0; i < 6; ++i) {
      SCOPED_TRACE("tone " + std::to_string(i + 1));
      const double left = Rms(w.left, spans[i].from, spans[i].to), right = Rms(w.right, spans[i].from, spans[i].to);
      EXPECT_EQ(SideOf(left, right), c.sides[i]) << left << " / " << right;
      if (i != 3) {
        EXPECT_NEAR(Pitch(w.left, spans[i], w.rate), c.pitch, c.pitch * 0.005);
      }
    }
    // A square wave's RMS is its half height: channel A at full volume on its near side.
    EXPECT_NEAR(Rms(w.left, spans[0].from, spans[0].to), c.loudness, c.loudness * 0.05);
    double tone = 0;
    const double alias = WorstAliasDb(w.left, spans[3], w.rate, tone);
    EXPECT_NEAR(tone, c.pitch * 111 / 9, 10);
    EXPECT_LT(alias, -60.0) << "12 kHz tone";
  }
}

TEST_F(StereoSoundTest, BeepAndPlayOfMiddleCIn128Basic) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "zx128_0.rom");
  // BEEP's delay loop counts T-states for a 3.5 MHz machine, so on the 128K's 3.5469 MHz its middle C
  // is a little sharp; PLAY's periods are made for the AY's clock.
  const struct {
    const char* command;
    double pitch;
    double tolerance;
    Side side;
  } cases[] = {{"beep 1,0", 261.6 * 3.5469 / 3.5, 0.015, Middle}, {"play \"c\"", 261.6, 0.01, Left}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Wav w = Run(std::string("--model 128k --type-at 150 --frames 500 --type '\\c6\\n\\p") + c.command + "\\n'");
    ASSERT_EQ(w.rate, 48000);
    const std::vector<Span> spans = Playing(w);
    ASSERT_FALSE(spans.empty());
    // The longest stretch is the note; PLAY's default channel is A.
    Span note = spans[0];
    for (const Span& s : spans)
      if (s.to - s.from > note.to - note.from) note = s;
    EXPECT_NEAR(Pitch(w.left, note, w.rate), c.pitch, c.pitch * c.tolerance);
    EXPECT_EQ(SideOf(Rms(w.left, note.from, note.to), Rms(w.right, note.from, note.to)), c.side);
  }
}

}  // namespace
}  // namespace zelvo::test
