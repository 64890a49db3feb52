#include "sound/SoundMix.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

// A full AY channel on its own side, in output units: the beeper and three channels at full
// volume, with TurboSound's second chip, stay inside the 16-bit range with the filter's overshoot.
constexpr float Unit = 11000.0f;
constexpr float BeeperShare = 0.8f;      // the beeper at full level, both sides
constexpr float TapeShare = 0.1f;        // per step of the tape's level (0 or 2): its own level
constexpr float TurboSoundShare = 0.55f;  // each of two chips
constexpr float Near = 0.8f, Far = 0.3f, Middle = 0.6f, Mono = 0.57f;

struct ChipSink {
  SoundMix& mix;
  MixChip& chip;
  void operator()(int64_t tick, const float* level) {
    const float left = level[0] * mix.pan[0][0] + level[1] * mix.pan[1][0] + level[2] * mix.pan[2][0];
    const float right = level[0] * mix.pan[0][1] + level[1] * mix.pan[1][1] + level[2] * mix.pan[2][1];
    const double time = (static_cast<double>(tick) - chip.frameStartTick) * mix.samplesPerTick;
    mix.synth.AddStep(time, left - chip.left, right - chip.right);
    chip.left = left;
    chip.right = right;
  }
};

void MakeGains(SoundMix& mix) {
  const MixVolumes& v = mix.volumes;
  mix.beeperGain = v.speaker ? Unit * BeeperShare * static_cast<float>(v.beeper) / 100.0f / 31.0f : 0.0f;
  mix.tapeGain = v.speaker ? Unit * TapeShare : 0.0f;
  const float chip = v.ayOn ? Unit * static_cast<float>(v.ay) / 100.0f *
                                  (mix.setup.chips == 2 ? TurboSoundShare : 1.0f)
                            : 0.0f;
  // Channel order A, B, C; ACB puts C in the middle and B on the right.
  float pans[3][2] = {{Near, Far}, {Middle, Middle}, {Far, Near}};
  if (mix.setup.stereo == AyStereo::ACB) {
    pans[1][0] = Far, pans[1][1] = Near;
    pans[2][0] = pans[2][1] = Middle;
  } else if (mix.setup.stereo == AyStereo::Mono) {
    for (auto& p : pans) p[0] = p[1] = Mono;
  }
  for (int x = 0; x < 3; ++x)
    for (int side = 0; side < 2; ++side) mix.pan[x][side] = chip * pans[x][side];
  mix.applied = v;
}

float BeeperOut(const SoundMix& mix, int32_t beeper, int32_t tape) {
  return static_cast<float>(beeper) * mix.beeperGain + static_cast<float>(tape) * mix.tapeGain;
}

void MoveBeeper(SoundMix& mix, double time, float out) {
  const float step = out - mix.beeperOut;
  if (step != 0.0f) mix.synth.AddStep(time, step, step);
  mix.beeperOut = out;
}

// New gains take effect at the frame's start: each source steps from its old contribution to the new.
void ApplyVolumes(SoundMix& mix) {
  MakeGains(mix);
  MoveBeeper(mix, 0.0, BeeperOut(mix, mix.beeper, mix.tape));
  for (int32_t c = 0; c < mix.setup.chips; ++c) {
    ChipSink sink{mix, mix.chips[c]};
    sink(static_cast<int64_t>(std::ceil(mix.chips[c].frameStartTick)), mix.chips[c].chip.Levels());
  }
}

void PlayLog(SoundMix& mix, int32_t frameTStates) {
  const double perTState = static_cast<double>(MixFrameSamples) / std::max(1, frameTStates);
  for (int32_t i = 0; i < mix.eventCount; ++i) {
    const SoundEvent& e = mix.events[i];
    const double time = std::clamp(e.tstate * perTState, 0.0, static_cast<double>(MixFrameSamples));
    if (e.kind == SoundEventKind::Levels) {
      MoveBeeper(mix, time, BeeperOut(mix, e.a, e.b));
      continue;
    }
    for (int32_t c = 0; c < mix.setup.chips; ++c) {
      if (e.kind == SoundEventKind::AyWrite && c != e.chip) continue;
      MixChip& chip = mix.chips[c];
      ChipSink sink{mix, chip};
      const auto tick = static_cast<int64_t>(std::floor(chip.frameStartTick + time * mix.ticksPerSample));
      chip.chip.RunTo(tick, sink);
      if (e.kind == SoundEventKind::AyWrite) {
        chip.chip.Write(e.a, e.b, sink);
      } else {
        chip.chip.Reset(chip.chip.Now());
        sink(chip.chip.Now(), chip.chip.Levels());
      }
    }
  }
  mix.eventCount = 0;
}

}  // namespace

void ConfigureMix(SoundMix& mix, const MixSetup& setup) {
  for (MixChip& chip : mix.chips) {
    mix.synth.AddStep(0.0, -chip.left, -chip.right);
    chip = MixChip{};
  }
  mix.setup = setup;
  mix.ticksPerSample = setup.chipClock / 8.0 / MixRate;
  mix.samplesPerTick = 1.0 / mix.ticksPerSample;
  mix.eventCount = 0;
  MakeGains(mix);
  MoveBeeper(mix, 0.0, BeeperOut(mix, mix.beeper, mix.tape));
}

void LogSoundEvent(SoundMix& mix, SoundEventKind kind, uint8_t chip, uint8_t a, uint8_t b, int32_t frameTStates) {
  if (mix.eventCount == MaxSoundEvents) PlayLog(mix, frameTStates);
  mix.events[mix.eventCount++] = SoundEvent{mix.clock, kind, chip, a, b};
}

void RenderMixFrame(SoundMix& mix, int32_t frameTStates) {
  if (!(mix.volumes == mix.applied)) ApplyVolumes(mix);
  PlayLog(mix, frameTStates);
  const double frameTicks = MixFrameSamples * mix.ticksPerSample;
  for (int32_t c = 0; c < mix.setup.chips; ++c) {
    MixChip& chip = mix.chips[c];
    ChipSink sink{mix, chip};
    chip.chip.RunTo(static_cast<int64_t>(std::floor(chip.frameStartTick + frameTicks)), sink);
    chip.frameStartTick += frameTicks;
  }
  mix.synth.Finish(MixFrameSamples, mix.frame);
  mix.clock = std::max(0, mix.clock - frameTStates);
}

namespace {
// Bounds for saved values: far beyond what a running mix reaches, and far from any overflow.
constexpr float MaxSavedGain = 1.0e7f;
constexpr double MaxSavedTick = 4.0e15;
// A chip's clock stands within a frame of its frame's start (a frame is 4,434 ticks at most).
constexpr double MaxTicksFromFrameStart = 16384.0;
}  // namespace

void StoreMixState(const SoundMix& mix, StateWriter& out) {
  out.I32(mix.clock);
  out.U8(static_cast<uint32_t>(mix.beeper));
  out.U8(static_cast<uint32_t>(mix.tape));
  out.F32(mix.beeperOut);
  out.U16(static_cast<uint32_t>(mix.eventCount));
  for (int32_t i = 0; i < mix.eventCount; ++i) {
    const SoundEvent& e = mix.events[i];
    out.I32(e.tstate);
    out.U8(static_cast<uint32_t>(e.kind));
    out.U8(e.chip);
    out.U8(e.a);
    out.U8(e.b);
  }
  for (int32_t c = 0; c < mix.setup.chips; ++c) {
    const MixChip& chip = mix.chips[c];
    chip.chip.Store(out);
    out.F64(chip.frameStartTick);
    out.F32(chip.left);
    out.F32(chip.right);
  }
  mix.synth.Store(out);
}

bool ReadMixState(StateReader& in, SoundMix& mix) {
  mix.clock = in.I32(0, 1 << 24);
  mix.beeper = static_cast<int32_t>(in.U8());
  mix.tape = static_cast<int32_t>(in.U8());
  mix.beeperOut = in.F32(MaxSavedGain);
  mix.eventCount = static_cast<int32_t>(in.U16(0, MaxSoundEvents));
  for (int32_t i = 0; i < mix.eventCount && in.Good(); ++i) {
    SoundEvent& e = mix.events[i];
    e.tstate = in.I32(-(1 << 24), 1 << 24);
    e.kind = static_cast<SoundEventKind>(in.U8(0, static_cast<uint32_t>(SoundEventKind::AyReset)));
    e.chip = static_cast<uint8_t>(in.U8(0, 1));
    e.a = static_cast<uint8_t>(in.U8());
    e.b = static_cast<uint8_t>(in.U8());
  }
  for (int32_t c = 0; c < mix.setup.chips && in.Good(); ++c) {
    MixChip& chip = mix.chips[c];
    chip.chip.Restore(in);
    chip.frameStartTick = in.F64(0.0, MaxSavedTick);
    chip.left = in.F32(MaxSavedGain);
    chip.right = in.F32(MaxSavedGain);
    // A clock far from its frame would be stepped tick by tick to the frame's end.
    const double lead = static_cast<double>(chip.chip.Now()) - chip.frameStartTick;
    if (lead < -MaxTicksFromFrameStart || lead > MaxTicksFromFrameStart) in.Refuse();
  }
  mix.synth.Restore(in);
  return in.Good();
}

}  // namespace zelvo
