// The AY-3-8912 as the chip itself behaves, for the band-limited output: three square-wave tone
// channels, the 17-bit noise shift register shared by them, the envelope generator and the 16-level
// logarithmic amplifier (3 dB a step, as the data sheet draws it).
//
// Time is counted in the chip's ticks of 8 clock cycles: a tone flips every period ticks, the noise
// register shifts every 2 x period ticks and the envelope steps every 2 x period ticks (16 steps a
// ramp), a period of 0 counting as 1. Drive it with RunTo (every tick up to and including the given
// one) and Write (at the tick reached); each time the three channel outputs change, the sink is called
// with the tick and the three levels (0..1). Only what can be heard is stepped edge by edge: a tone
// whose channel is silent, the noise while no channel hears it and the envelope while no channel
// follows it are brought forward in closed form when a write needs them, so a silent chip costs
// nothing, and the same program makes the same sound every run (the shift register starts at 1).
// Not modelled: the I/O port (registers 14 and 15 are only stored) and the analogue output stage.
#pragma once

#include <cstdint>

#include "platform/StateBytes.h"

namespace zelvo {

// The bits each register holds; a read returns the value written, masked.
inline constexpr uint8_t AyRegisterMask[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                              0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

enum AyRegister : int32_t {
  AY_TONE_A_FINE = 0,
  AY_TONE_C_COARSE = 5,
  AY_NOISE_PERIOD = 6,
  AY_MIXER = 7,
  AY_VOLUME_A = 8,
  AY_VOLUME_C = 10,
  AY_ENVELOPE_FINE = 11,
  AY_ENVELOPE_COARSE = 12,
  AY_ENVELOPE_SHAPE = 13,
};

// The amplifier's output for each 4-bit level.
extern const float AyLevelTable[16];

// The envelope's level after the given number of steps since the shape was written.
int32_t AyEnvelopeLevel(int32_t shape, uint32_t steps);

// The noise register after the given number of shifts, in closed form.
uint32_t AyNoiseAfter(uint32_t state, uint64_t shifts);

class TExactAY {
 public:
  // Power-on: every register 0, the noise register 1, all counters at their start, at tick `now`
  // (a fresh chip is at tick 0).
  void Reset(int64_t now);

  int64_t Now() const { return now_; }
  const float* Levels() const { return level_; }
  uint8_t Register(int32_t reg) const { return regs_[reg & 15]; }

  template <class Sink>
  void RunTo(int64_t until, Sink& sink) {
    while (true) {
      int64_t t = until + 1;
      for (int x = 0; x < 3; ++x)
        if (toneWatched_[x] && toneNext_[x] < t) t = toneNext_[x];
      if (noiseWatched_ && noiseNext_ < t) t = noiseNext_;
      if (envelopeWatched_ && envelopeNext_ < t) t = envelopeNext_;
      if (t > until) break;
      // Most of a noisy channel's shifts leave its output bit as it was: nothing to hear.
      uint32_t moved = 0;
      for (int x = 0; x < 3; ++x)
        if (toneWatched_[x] && toneNext_[x] == t) {
          toneOut_[x] ^= 1;
          toneNext_[x] += tonePeriod_[x];
          moved = 1;
        }
      if (noiseWatched_ && noiseNext_ == t) {
        const uint32_t shifted = (noise_ >> 1) | (((noise_ ^ (noise_ >> 3)) & 1) << 16);
        moved |= (shifted ^ noise_) & 1;
        noise_ = shifted;
        noiseNext_ += noisePeriod_;
      }
      if (envelopeWatched_ && envelopeNext_ == t) {
        StepEnvelope();
        moved = 1;
      }
      now_ = t;
      if (moved != 0 && UpdateLevels()) sink(t, level_);
    }
    if (until > now_) now_ = until;
  }

  // What the chip is between two ticks, for a saved machine: the registers, the time, where each tone,
  // the noise and the envelope are in their periods and the levels last heard. Restore takes it back
  // only when every value is one the chip can be in (false, with the reader marked bad, leaves the
  // chip as it was); what follows from the registers is worked out again.
  void Store(StateWriter& out) const;
  bool Restore(StateReader& in);

  // A register write at the tick reached; the sink hears the change it makes at once (a volume).
  template <class Sink>
  void Write(int32_t reg, uint8_t value, Sink& sink) {
    if (reg < 0 || reg > 15) return;
    ApplyWrite(reg, value);
    if (UpdateLevels()) sink(now_, level_);
  }

 private:
  void ApplyWrite(int32_t reg, uint8_t value);
  // The periods, in ticks, the registers set (a period of 0 counting as 1).
  int32_t TonePeriod(int x) const;
  int32_t NoisePeriod() const;
  int32_t EnvelopePeriod() const;
  // Brings the tones, the noise and the envelope that are not stepped edge by edge up to now_.
  void CatchUp();
  void StepEnvelope();
  // What can change the output, from the mixer and the volumes.
  void Watch();
  // The three outputs from the current state; true when any changed.
  bool UpdateLevels();

  uint8_t regs_[16] = {};
  int64_t now_ = 0;
  int64_t toneNext_[3] = {1, 1, 1};
  int32_t tonePeriod_[3] = {1, 1, 1};
  uint32_t toneOut_[3] = {};
  bool toneWatched_[3] = {};
  int64_t noiseNext_ = 2;
  int32_t noisePeriod_ = 2;
  uint32_t noise_ = 1;
  bool noiseWatched_ = false;
  int64_t envelopeNext_ = 2;
  int32_t envelopePeriod_ = 2;
  uint32_t envelopeSteps_ = 16;  // shape 0 past its ramp: silent
  int32_t envelopeLevel_ = 0;
  bool envelopeWatched_ = false;
  float level_[3] = {};
};

}  // namespace zelvo
