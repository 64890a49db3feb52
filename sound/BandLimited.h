// Band-limited steps for the 48 kHz stereo output. Every change of a level is added as a step whose
// edge is a Kaiser-windowed sinc (cut off at 20 kHz, about 60 dB down from 26 kHz on), placed at its
// exact time to 1/1024 of a sample, so that square waves far above the output's band leave no
// audible aliases; Finish integrates the steps into samples with a slight leak, the gentle high-pass
// (about 20 Hz) through which a television's input takes the level's DC away. The output is late by
// Taps / 2 samples, the price of the filter.
#pragma once

#include <cstdint>

namespace zelvo {

class TBandLimitedStereo {
 public:
  static constexpr int32_t Taps = 16;
  static constexpr int32_t Phases = 1024;
  static constexpr int32_t MaxSamples = 1024;  // the most one Finish may write

  // A step of the given sizes (in output units) at `time` samples after the first sample of the next
  // Finish, 0 <= time <= MaxSamples (times outside are held to it).
  void AddStep(double time, float left, float right) {
    if (!(time >= 0.0)) time = 0.0;
    if (time > MaxSamples) time = MaxSamples;
    const double scaled = time * Phases + 0.5;
    const int64_t whole = static_cast<int64_t>(scaled);
    const int32_t first = static_cast<int32_t>(whole / Phases);
    const float* kernel = Kernel(static_cast<int32_t>(whole % Phases));
    float* l = left_ + first;
    float* r = right_ + first;
    for (int32_t k = 0; k < Taps; ++k) {
      l[k] += left * kernel[k];
      r[k] += right * kernel[k];
    }
  }

  // Writes count (at most MaxSamples) interleaved left/right samples, held to the 16-bit range, and
  // keeps the steps that reach past them for the next call.
  void Finish(int32_t count, int16_t* out);

  // Where the output stands: the last sample written, left and right.
  float LeftLevel() const { return levelLeft_; }
  float RightLevel() const { return levelRight_; }

 private:
  static const float* Kernel(int32_t phase);

  float left_[MaxSamples + Taps + 1] = {};
  float right_[MaxSamples + Taps + 1] = {};
  float levelLeft_ = 0.0f;
  float levelRight_ = 0.0f;
};

}  // namespace zelvo
