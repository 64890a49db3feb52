#include "sound/BandLimited.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zelvo {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Cutoff = 20000.0 / 48000.0;  // of the output rate
constexpr double KaiserBeta = 6.0;
// 1 - 2 pi 20 Hz / 48 kHz: the level forgets its DC within a few tens of milliseconds.
constexpr float Leak = 0.997382f;

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 30; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// Each phase is the impulse at that fraction of a sample, normalised to a sum of exactly 1 so that
// a step always lands at its full size.
struct KernelTable {
  float taps[TBandLimitedStereo::Phases][TBandLimitedStereo::Taps];
  KernelTable() {
    constexpr int32_t taps_ = TBandLimitedStereo::Taps;
    const double half = taps_ / 2.0;
    for (int32_t p = 0; p < TBandLimitedStereo::Phases; ++p) {
      const double fraction = static_cast<double>(p) / TBandLimitedStereo::Phases;
      double values[taps_];
      double sum = 0.0;
      for (int32_t k = 0; k < taps_; ++k) {
        const double x = k - (half - 1.0) - fraction;
        const double u = x / half;
        const double window = std::abs(u) < 1.0 ? BesselI0(KaiserBeta * std::sqrt(1.0 - u * u)) / BesselI0(KaiserBeta) : 0.0;
        const double arg = 2.0 * Cutoff * x;
        const double sinc = std::abs(arg) < 1e-12 ? 1.0 : std::sin(Pi * arg) / (Pi * arg);
        values[k] = 2.0 * Cutoff * sinc * window;
        sum += values[k];
      }
      for (int32_t k = 0; k < taps_; ++k) taps[p][k] = static_cast<float>(values[k] / sum);
    }
  }
};

int16_t ToSample(float level) {
  const float held = std::clamp(level, -32767.0f, 32767.0f);
  return static_cast<int16_t>(std::lrint(held));
}

}  // namespace

const float* TBandLimitedStereo::Kernel(int32_t phase) {
  static const KernelTable table;
  return table.taps[phase];
}

void TBandLimitedStereo::Finish(int32_t count, int16_t* out) {
  count = std::clamp(count, 0, MaxSamples);
  float l = levelLeft_, r = levelRight_;
  for (int32_t n = 0; n < count; ++n) {
    l = l * Leak + left_[n];
    r = r * Leak + right_[n];
    out[2 * n] = ToSample(l);
    out[2 * n + 1] = ToSample(r);
  }
  levelLeft_ = l;
  levelRight_ = r;
  constexpr int32_t size = MaxSamples + Taps + 1;
  const size_t kept = static_cast<size_t>(size - count) * sizeof(float);
  std::memmove(left_, left_ + count, kept);
  std::memmove(right_, right_ + count, kept);
  std::fill(left_ + size - count, left_ + size, 0.0f);
  std::fill(right_ + size - count, right_ + size, 0.0f);
}

}  // namespace zelvo
