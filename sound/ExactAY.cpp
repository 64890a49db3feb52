#include "sound/ExactAY.h"

#include <algorithm>
#include <iterator>

namespace zelvo {

// (1/sqrt 2) ^ (15 - level): 3 dB a step down from full output, level 0 silent.
const float AyLevelTable[16] = {0.0f,       0.0078125f,  0.01104854f, 0.015625f,   0.02209709f, 0.03125f,
                                0.04419417f, 0.0625f,     0.08838835f, 0.125f,      0.17677670f, 0.25f,
                                0.35355339f, 0.5f,        0.70710678f, 1.0f};

namespace {

constexpr int32_t NoiseBits = 17;
constexpr uint32_t NoiseCycle = (1u << NoiseBits) - 1;  // x^17 + x^3 + 1 is primitive

uint32_t NoiseShift(uint32_t s) { return (s >> 1) | (((s ^ (s >> 3)) & 1) << 16); }

// The shift is linear over GF(2): column j of a matrix is where bit j goes. Jumps[i] shifts 2^i times.
struct NoiseJumps {
  uint32_t columns[NoiseBits][NoiseBits];
  NoiseJumps() {
    for (int j = 0; j < NoiseBits; ++j) columns[0][j] = NoiseShift(1u << j);
    for (int i = 1; i < NoiseBits; ++i)
      for (int j = 0; j < NoiseBits; ++j) columns[i][j] = Apply(i - 1, Apply(i - 1, 1u << j));
  }
  uint32_t Apply(int i, uint32_t s) const {
    uint32_t r = 0;
    for (int j = 0; j < NoiseBits; ++j)
      if ((s >> j) & 1) r ^= columns[i][j];
    return r;
  }
};

const NoiseJumps& Jumps() {
  static const NoiseJumps jumps;
  return jumps;
}

// The envelope repeats every 32 steps once past its first ramp; counts are kept below 64.
uint32_t EnvelopeStepsAfter(uint64_t steps) { return static_cast<uint32_t>(steps < 64 ? steps : 32 + (steps & 31)); }

// Shapes without "continue" or with "hold" stop changing after their first ramp.
bool EnvelopeSettled(int32_t shape, uint32_t steps) { return steps >= 16 && ((shape & 8) == 0 || (shape & 1) != 0); }

// The next event of a counter whose period changes: it has counted period - (next - now) ticks since
// its last event and fires once it reaches the new period, at the next tick if it is already past.
int64_t Reperiod(int64_t next, int64_t now, int32_t oldPeriod, int32_t newPeriod) {
  const int64_t counted = oldPeriod - (next - now);
  return now + std::max<int64_t>(1, newPeriod - counted);
}

}  // namespace

int32_t AyEnvelopeLevel(int32_t shape, uint32_t steps) {
  const int32_t cycle = static_cast<int32_t>(steps >> 4);
  const int32_t step = static_cast<int32_t>(steps & 15);
  const bool attack = (shape & 4) != 0;
  if (cycle == 0) return attack ? step : 15 - step;
  if ((shape & 8) == 0) return 0;  // shapes 0-7: one ramp, then silence
  if ((shape & 1) != 0) return (attack != ((shape & 2) != 0)) ? 15 : 0;
  const bool up = (shape & 2) != 0 ? attack != ((cycle & 1) != 0) : attack;
  return up ? step : 15 - step;
}

uint32_t AyNoiseAfter(uint32_t state, uint64_t shifts) {
  uint32_t n = static_cast<uint32_t>(shifts % NoiseCycle);
  const NoiseJumps& jumps = Jumps();
  for (int i = 0; n != 0; ++i, n >>= 1)
    if (n & 1) state = jumps.Apply(i, state);
  return state;
}

int32_t TExactAY::TonePeriod(int x) const { return std::max(1, regs_[2 * x + 1] << 8 | regs_[2 * x]); }
int32_t TExactAY::NoisePeriod() const { return 2 * std::max<int32_t>(1, regs_[AY_NOISE_PERIOD]); }
int32_t TExactAY::EnvelopePeriod() const {
  return 2 * std::max(1, regs_[AY_ENVELOPE_COARSE] << 8 | regs_[AY_ENVELOPE_FINE]);
}

void TExactAY::Reset(int64_t now) {
  *this = TExactAY{};
  now_ = now;
  for (int64_t& next : toneNext_) next += now;
  noiseNext_ += now;
  envelopeNext_ += now;
}

void TExactAY::CatchUp() {
  for (int x = 0; x < 3; ++x)
    if (toneNext_[x] <= now_) {
      const int64_t k = (now_ - toneNext_[x]) / tonePeriod_[x] + 1;
      toneOut_[x] ^= static_cast<uint32_t>(k & 1);
      toneNext_[x] += k * tonePeriod_[x];
    }
  if (noiseNext_ <= now_) {
    const int64_t k = (now_ - noiseNext_) / noisePeriod_ + 1;
    noise_ = AyNoiseAfter(noise_, static_cast<uint64_t>(k));
    noiseNext_ += k * noisePeriod_;
  }
  if (envelopeNext_ <= now_) {
    const int64_t k = (now_ - envelopeNext_) / envelopePeriod_ + 1;
    envelopeSteps_ = EnvelopeStepsAfter(envelopeSteps_ + static_cast<uint64_t>(k));
    envelopeNext_ += k * envelopePeriod_;
    envelopeLevel_ = AyEnvelopeLevel(regs_[AY_ENVELOPE_SHAPE], envelopeSteps_);
  }
}

void TExactAY::StepEnvelope() {
  envelopeSteps_ = EnvelopeStepsAfter(envelopeSteps_ + 1u);
  envelopeNext_ += envelopePeriod_;
  const int32_t shape = regs_[AY_ENVELOPE_SHAPE];
  envelopeLevel_ = AyEnvelopeLevel(shape, envelopeSteps_);
  if (EnvelopeSettled(shape, envelopeSteps_)) envelopeWatched_ = false;
}

void TExactAY::Watch() {
  const int32_t mixer = regs_[AY_MIXER];
  bool noise = false, envelope = false;
  for (int x = 0; x < 3; ++x) {
    const int32_t volume = regs_[AY_VOLUME_A + x];
    const bool audible = volume != 0;  // a fixed level above 0, or the envelope
    toneWatched_[x] = audible && (mixer & (1 << x)) == 0;
    noise = noise || (audible && (mixer & (8 << x)) == 0);
    envelope = envelope || (volume & 0x10) != 0;
  }
  noiseWatched_ = noise;
  envelopeWatched_ = envelope && !EnvelopeSettled(regs_[AY_ENVELOPE_SHAPE], envelopeSteps_);
}

void TExactAY::ApplyWrite(int32_t reg, uint8_t value) {
  CatchUp();
  value &= AyRegisterMask[reg];
  regs_[reg] = value;
  if (reg <= AY_TONE_C_COARSE) {
    const int x = reg >> 1;
    const int32_t period = TonePeriod(x);
    toneNext_[x] = Reperiod(toneNext_[x], now_, tonePeriod_[x], period);
    tonePeriod_[x] = period;
  } else if (reg == AY_NOISE_PERIOD) {
    const int32_t period = NoisePeriod();
    noiseNext_ = Reperiod(noiseNext_, now_, noisePeriod_, period);
    noisePeriod_ = period;
  } else if (reg == AY_ENVELOPE_FINE || reg == AY_ENVELOPE_COARSE) {
    const int32_t period = EnvelopePeriod();
    envelopeNext_ = Reperiod(envelopeNext_, now_, envelopePeriod_, period);
    envelopePeriod_ = period;
  } else if (reg == AY_ENVELOPE_SHAPE) {
    envelopeSteps_ = 0;
    envelopeNext_ = now_ + envelopePeriod_;
    envelopeLevel_ = AyEnvelopeLevel(value, 0);
  }
  Watch();
}

namespace {
// How far a saved chip's clock and events may reach: years of ticks, and no arithmetic near overflow.
constexpr int64_t MaxSavedTick = int64_t{1} << 52;
constexpr int64_t MaxLead = int64_t{1} << 20;
}  // namespace

void TExactAY::Store(StateWriter& out) const {
  for (uint8_t reg : regs_) out.U8(reg);
  out.I64(now_);
  for (int x = 0; x < 3; ++x) {
    out.I64(toneNext_[x]);
    out.U8(toneOut_[x]);
  }
  out.I64(noiseNext_);
  out.U32(noise_);
  out.I64(envelopeNext_);
  out.U8(envelopeSteps_);
  for (float level : level_) out.F32(level);
}

bool TExactAY::Restore(StateReader& in) {
  TExactAY chip;
  for (int32_t reg = 0; reg < 16; ++reg) chip.regs_[reg] = static_cast<uint8_t>(in.U8(0, AyRegisterMask[reg]));
  chip.now_ = in.I64(0, MaxSavedTick);
  // An event may lag the clock by any amount (what is not heard is brought forward when needed), but
  // never lead it by more than a period.
  const int64_t latest = chip.now_ + MaxLead;
  for (int x = 0; x < 3; ++x) {
    chip.toneNext_[x] = in.I64(0, latest);
    chip.toneOut_[x] = in.U8(0, 1);
  }
  chip.noiseNext_ = in.I64(0, latest);
  chip.noise_ = in.U32(1, NoiseCycle);
  chip.envelopeNext_ = in.I64(0, latest);
  chip.envelopeSteps_ = in.U8(0, 63);
  for (float& level : chip.level_) {
    level = in.F32(1.0f);
    if (std::find(std::begin(AyLevelTable), std::end(AyLevelTable), level) == std::end(AyLevelTable)) in.Refuse();
  }
  if (!in.Good()) return false;
  for (int x = 0; x < 3; ++x) chip.tonePeriod_[x] = chip.TonePeriod(x);
  chip.noisePeriod_ = chip.NoisePeriod();
  chip.envelopePeriod_ = chip.EnvelopePeriod();
  chip.envelopeLevel_ = AyEnvelopeLevel(chip.regs_[AY_ENVELOPE_SHAPE], chip.envelopeSteps_);
  chip.Watch();
  // What is heard is stepped edge by edge and so always ahead of the clock; one behind it would be
  // stepped through every period it missed.
  bool behind = chip.noiseWatched_ && chip.noiseNext_ <= chip.now_;
  behind = behind || (chip.envelopeWatched_ && chip.envelopeNext_ <= chip.now_);
  for (int x = 0; x < 3; ++x) behind = behind || (chip.toneWatched_[x] && chip.toneNext_[x] <= chip.now_);
  if (behind) {
    in.Refuse();
    return false;
  }
  *this = chip;
  return true;
}

bool TExactAY::UpdateLevels() {
  const int32_t mixer = regs_[AY_MIXER];
  const uint32_t noiseBit = noise_ & 1;
  bool changed = false;
  for (int x = 0; x < 3; ++x) {
    const int32_t volume = regs_[AY_VOLUME_A + x];
    const uint32_t tone = toneOut_[x] | ((mixer >> x) & 1);
    const uint32_t noise = noiseBit | ((mixer >> (3 + x)) & 1);
    const int32_t amplitude = (volume & 0x10) != 0 ? envelopeLevel_ : volume & 0x0F;
    const float level = (tone & noise) != 0 ? AyLevelTable[amplitude] : 0.0f;
    changed = changed || level != level_[x];
    level_[x] = level;
  }
  return changed;
}

}  // namespace zelvo
