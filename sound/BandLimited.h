// Band-limited steps for the 48 kHz stereo output. Every change of a level is added as a step whose
// edge is a Kaiser-windowed sinc (cut off at 20 kHz, about 60 dB down from 26 kHz on), placed at its
// exact time to 1/1024 of a sample, so that square waves far above the output's band leave no
// audible aliases; Finish integrates the steps into samples with a slight leak, the gentle high-pass
// (about 20 Hz) through which a television's input takes the level's DC away. The output is late by
// Taps / 2 samples, the price of the filter.
#pragma once

#include <cstdint>

#include "platform/StateBytes.h"

namespace zelvo {

class TBandLimitedStereo {
 public:
  static constexpr int32_t Taps = 16;
  static constexpr int32_t Phases = 1024;
  static constexpr int32_t MaxSamples = 1024;  // the most one Finish may write

  // A step of the given sizes (in output units) at `time` samples after the first sample of the next
  // Finish, 0 <= time <= MaxSamples (times outside are held to it).
  void AddStep(double time, float left, float right);

  // Writes count (at most MaxSamples, a multiple of 4) interleaved left/right samples, held to the
  // 16-bit range, and keeps the steps that reach past them for the next call.
  void Finish(int32_t count, int16_t* out);

  // The steps not yet played and the two levels, for a saved machine; Restore takes them back only
  // when they are all there and finite (false, with the reader marked bad, changes nothing).
  void Store(StateWriter& out) const;
  bool Restore(StateReader& in);

 private:
  float left_[MaxSamples + Taps + 1] = {};
  float right_[MaxSamples + Taps + 1] = {};
  float levelLeft_ = 0.0f;
  float levelRight_ = 0.0f;
};

}  // namespace zelvo
