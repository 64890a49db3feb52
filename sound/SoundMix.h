// The 48 kHz 16-bit stereo stream: during a frame the beeper's and the tape's level changes and the
// AY register writes are only logged with their T-state; at the frame's end the log is played into
// the exact AY chips and a band-limited synthesis (BandLimited.h) and 960 samples come out. The
// T-states of a frame map onto its 20 ms, so the stream keeps pace with the frames whatever the
// model's frame length, while each chip runs at its own clock in real time.
//
// Mix: the beeper sits in the middle; each AY channel is panned by the stereo layout, a side channel
// 80% to its own side and 30% to the other, the middle one 60% to both (mono: every channel 57% to
// both), which keeps the layouts about equally loud. Full scale leaves room for the beeper and three
// channels at full volume with the filter's overshoot; with TurboSound's two chips each plays at 55%.
#pragma once

#include <cstdint>

#include "sound/BandLimited.h"
#include "sound/ExactAY.h"

namespace zelvo {

constexpr int32_t MixRate = 48000;
constexpr int32_t MixFrameSamples = 960;  // one 50 Hz frame
constexpr int32_t MixFrameBytes = MixFrameSamples * 4;
constexpr int32_t MaxSoundEvents = 8192;

enum class SoundEventKind : uint8_t { Levels, AyWrite, AyReset };

struct SoundEvent {
  int32_t tstate;
  SoundEventKind kind;
  uint8_t chip;
  uint8_t a;  // Levels: the beeper level; AyWrite: the register
  uint8_t b;  // Levels: the tape level; AyWrite: the value
};

enum class AyStereo : int32_t { Mono = 0, ABC = 1, ACB = 2 };

// What a model switch decides about the stream.
struct MixSetup {
  int32_t chips = 0;           // 0 (no AY), 1, or 2 with TurboSound
  double chipClock = 1773400;  // Hz
  AyStereo stereo = AyStereo::ABC;
};

// Volumes in percent and the on/off switches, which the options change while the stream runs.
struct MixVolumes {
  int32_t beeper = 100;
  int32_t ay = 100;
  bool speaker = true;
  bool ayOn = true;
  bool operator==(const MixVolumes&) const = default;
};

struct MixChip {
  TExactAY chip;
  double frameStartTick = 0.0;  // the chip's tick at the frame's first sample
  float left = 0.0f, right = 0.0f;  // what the chip adds to the output now
};

struct SoundMix {
  MixSetup setup;
  MixVolumes volumes;  // as asked for
  MixVolumes applied;  // as the gains below were made
  double ticksPerSample = 1773400.0 / 8 / MixRate;
  double samplesPerTick = MixRate / (1773400.0 / 8);
  float pan[3][2] = {};  // per AY channel: left and right gain, volume and scale included
  float beeperGain = 0.0f, tapeGain = 0.0f;
  int32_t clock = 0;  // T-states since the frame began
  int32_t beeper = 0, tape = 0;  // the levels last logged
  float beeperOut = 0.0f;        // what they add to the output now
  int32_t eventCount = 0;
  SoundEvent events[MaxSoundEvents] = {};
  MixChip chips[2];
  TBandLimitedStereo synth;
  int16_t frame[MixFrameSamples * 2] = {};
};

// A fresh stream for the setup: chips at power-on, levels at rest; the synthesis carries on, so a
// switch does not click.
void ConfigureMix(SoundMix& mix, const MixSetup& setup);

// Logs an event at the current T-state; a full log is played at once.
void LogSoundEvent(SoundMix& mix, SoundEventKind kind, uint8_t chip, uint8_t a, uint8_t b, int32_t frameTStates);

// After the T-states of the devices' last step: a change of the beeper or tape level is logged at the
// T-state it happened, then the clock moves on.
inline void CountMixTStates(SoundMix& mix, int32_t tstates, int32_t beeper, int32_t tape, int32_t frameTStates) {
  if (beeper != mix.beeper || tape != mix.tape) [[unlikely]] {
    mix.beeper = beeper;
    mix.tape = tape;
    LogSoundEvent(mix, SoundEventKind::Levels, 0, static_cast<uint8_t>(beeper), static_cast<uint8_t>(tape),
                  frameTStates);
  }
  mix.clock += tstates;
}

// Plays the log and writes the frame's samples into mix.frame.
void RenderMixFrame(SoundMix& mix, int32_t frameTStates);

// What a saved machine keeps of the stream: the levels last logged, the frame's log so far, each of
// mix.setup.chips chips with its place in time, and the synthesis. The setup, volumes and gains are
// the settings' and stay. ReadMixState reads into mix, marking the reader bad at the first value that
// does not fit (mix is then partly read: read into a scratch mix first to check).
void StoreMixState(const SoundMix& mix, StateWriter& out);
bool ReadMixState(StateReader& in, SoundMix& mix);

}  // namespace zelvo
