// The sound stream: the elapsed T-states become 22,050 Hz samples (beeper level plus, on the 128K-type
// models, one AY sample), each made with the levels after the instruction in which its instant falls;
// the run loop brings the sound forward whenever another device is due and before anything can change
// a level (a port write, the tape's edges), so a sample is the same however seldom that is. At every
// frame end 441 of them go into the next buffer of a ring of 50 that is queued to the wave-output
// device, twelve buffers ahead of it.
// Format: 8-bit unsigned mono PCM with 0 as the rest level.
#pragma once

#include <cstdint>

#include "platform/AudioDevice.h"

namespace zelvo {

constexpr int32_t SampleBufferSize = 48 * 1024;  // over a hundred frames
constexpr int32_t FrameSamples = 441;            // one 50 Hz frame at 22,050 Hz
constexpr int32_t WaveRingSize = 50;
constexpr int32_t WaveBufferBytes = 541;
constexpr int32_t PrefillBuffers = 12;
constexpr int32_t InstructionsPerBlock = 800;

struct WaveRingBuffer {
  uint8_t Data[WaveBufferBytes] = {};
  WaveHeader Header;
};

// Called with the 441 played samples of every frame, whether or not a device is open.
using FrameAudioTapFn = void (*)(const uint8_t* samples, int32_t count);

// The sound stream's state; a fresh one is the state at start-up.
struct SoundState {
  uint8_t SampleBuffer[SampleBufferSize] = {};
  int32_t SampleCount = 0;
  int32_t SampleAccumulator = 0;   // T-states not yet turned into samples
  int32_t InstructionCounter = 0;  // instructions since the AY generator last prepared a block
  bool SoundActive = false;        // the device is open and the ring's headers prepared
  // The tape signal as the beeper hears it while a tape plays: 0, or a low level when EAR is high.
  int32_t TapeSoundLevel = 0;
  // Buffers numbered 1..50 are WaveRing[0..49].
  WaveRingBuffer WaveRing[WaveRingSize] = {};
  int32_t RingPosition = 0;  // number of the last buffer queued, 0..50
  FrameAudioTapFn FrameAudioTap = nullptr;
};

extern SoundState Sound;

// After every instruction, with its T-states.
void AccumulateSamples(int32_t tstates);
// The same for a run of instructions of which only the last may complete an AY block: its samples
// are made after the block (instructions 0 only asks). Returns the instructions to the next AY block;
// the samples set no deadline of their own.
int32_t AdvanceSound(int32_t tstates, int32_t instructions);
// Samples for T-states that come before the instructions of the next AdvanceSound, made with the
// levels as they are now.
void CatchUpSound(int32_t tstates);
// Completes the frame's 441 played samples at the front of Sound.SampleBuffer and queues them in the
// next buffer of the ring. A frame whose buffer the device still holds is dropped.
void FlushFrameAudio();
// Frame end: queue the frame when sound is active, hand it to the tap, start the next frame.
void FrameAudio();

// Opens the device and prepares the ring (nothing when the SoundEnabled setting is 0); reports a
// failure to the user. The result is also left in Sound.SoundActive.
bool OpenWaveOut();
// Queues buffers 1..12 and sets Sound.RingPosition to 12; nothing while sound is off.
void PrefillWaveOut();
// Stops the device and takes back every queued buffer (the pause before a dialog or a load).
void StopWaveOut();
// Stop, then prefill: the restart after a reset, a dialog or an opened file.
void RestartWaveOut();
void CloseWaveOut();

// Puts the module back to its start-up values and frees the AY generator (tests). An open device is
// forgotten, not closed: close it first.
void ResetSoundModule();

}  // namespace zelvo
