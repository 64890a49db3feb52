#include "sound/WaveOutput.h"

#include <cstring>
#include <string>

#include "machine/ConfigKeys.h"
#include "machine/Models.h"
#include "machine/Ports.h"
#include "machine/Settings.h"
#include "platform/Host.h"
#include "sound/AY8912.h"

namespace zelvo {

SoundState Sound;

namespace {

constexpr size_t MaxErrorText = 255;

std::string DeviceErrorText(WaveOutDevice& device, WaveResult result) {
  std::string text = device.ErrorText(result);
  if (text.size() > MaxErrorText) text.resize(MaxErrorText);
  return text;
}

// Completes the 441 played samples at the front of Sound.SampleBuffer. A short frame holds its last
// sample; a frame without any sample plays the rest level.
void CompleteFrameSamples() {
  if (Sound.SampleCount >= FrameSamples) return;
  const uint8_t fill = Sound.SampleCount > 0 ? Sound.SampleBuffer[Sound.SampleCount - 1] : 0;
  std::memset(Sound.SampleBuffer + Sound.SampleCount, fill, static_cast<size_t>(FrameSamples - Sound.SampleCount));
}

void QueueFrameSamples() {
  WaveOutDevice& device = CurrentWaveOut();
  const int32_t next = Sound.RingPosition + 1;
  WaveRingBuffer& buffer = Sound.WaveRing[next - 1];
  // Running faster than real time catches up with the device; the buffer it still plays from must
  // not be touched, so this frame goes unheard.
  device.Poll();
  if (WaveHeaderHeld(buffer.Header)) return;
  Sound.RingPosition = next;
  std::memcpy(buffer.Data, Sound.SampleBuffer, FrameSamples);
  device.Write(buffer.Header);  // a queuing error only loses this frame
  if (Sound.RingPosition == WaveRingSize) Sound.RingPosition = 0;
}

void UnprepareRing(WaveOutDevice& device, int32_t count) {
  for (int32_t i = 0; i < count; ++i) device.UnprepareHeader(Sound.WaveRing[i].Header);
}

}  // namespace

namespace {

// Out of line, so the per-instruction part of AccumulateSamples stays a few instructions without a
// stack frame.
[[gnu::noinline]] void PrepareAYBlock() {
  if (AY != nullptr) AY->PrepareBlock();
  Sound.InstructionCounter = 0;
}

[[gnu::noinline]] void MakeSamples() {
  const int32_t perSample = SampleTStates;
  while (Sound.SampleAccumulator >= perSample) {
    int32_t sample = SpeakerEnabled ? Ports.glBeeperVal + Sound.TapeSoundLevel : 0;
    if (CurrentModel != Model48K && AY8912Enabled && AY != nullptr) sample += AY->NextSample();
    if (Sound.SampleCount < SampleBufferSize) Sound.SampleBuffer[Sound.SampleCount++] = static_cast<uint8_t>(sample);
    Sound.SampleAccumulator -= perSample;
  }
}

}  // namespace

void CatchUpSound(int32_t tstates) {
  Sound.SampleAccumulator += tstates;
  if (Sound.SampleAccumulator >= SampleTStates) MakeSamples();
}

void AccumulateSamples(int32_t tstates) {
  if (++Sound.InstructionCounter >= InstructionsPerBlock) [[unlikely]]
    PrepareAYBlock();
  CatchUpSound(tstates);
}

int32_t AdvanceSound(int32_t tstates, int32_t instructions) {
  if (instructions > 0) {
    Sound.InstructionCounter += instructions;
    if (Sound.InstructionCounter >= InstructionsPerBlock) PrepareAYBlock();
    CatchUpSound(tstates);
  }
  return InstructionsPerBlock - Sound.InstructionCounter;
}

void FlushFrameAudio() {
  CompleteFrameSamples();
  QueueFrameSamples();
}

void FrameAudio() {
  if (Sound.SoundActive)
    FlushFrameAudio();
  else
    CompleteFrameSamples();
  if (Sound.FrameAudioTap != nullptr) Sound.FrameAudioTap(Sound.SampleBuffer, FrameSamples);
  Sound.SampleCount = 0;
}

bool OpenWaveOut() {
  if (Sound.SoundActive) return true;
  if (!ReadConfigSwitch("SoundEnabled")) return false;

  WaveOutDevice& device = CurrentWaveOut();
  WaveFormat format;
  format.FormatTag = WaveFormatPcm;
  format.Channels = 1;
  format.SamplesPerSec = 22050;
  format.AvgBytesPerSec = 22050;
  format.BlockAlign = 1;
  format.BitsPerSample = 8;
  format.ExtraSize = 0;
  WaveResult result = device.Open(format);
  if (result != WaveNoError) {
    CurrentHost().ShowWarning("Error initialising the audio device.\r\n\r\n" + DeviceErrorText(device, result));
    return false;
  }

  for (int32_t i = 0; i < WaveRingSize; ++i) {
    WaveRingBuffer& buffer = Sound.WaveRing[i];
    std::memset(buffer.Data, 0, sizeof buffer.Data);
    buffer.Header = WaveHeader{};
    buffer.Header.Data = buffer.Data;
    buffer.Header.BufferLength = FrameSamples;
    result = device.PrepareHeader(buffer.Header);
    if (result != WaveNoError) {
      CurrentHost().ShowWarning("Error preparing wave header.\r\n\r\n" + DeviceErrorText(device, result));
      UnprepareRing(device, i);
      device.Close();
      return false;
    }
  }
  Sound.SoundActive = true;
  return true;
}

void PrefillWaveOut() {
  if (!Sound.SoundActive) return;
  WaveOutDevice& device = CurrentWaveOut();
  device.Poll();
  for (int32_t i = 0; i < PrefillBuffers; ++i)
    if (!WaveHeaderHeld(Sound.WaveRing[i].Header)) device.Write(Sound.WaveRing[i].Header);
  Sound.RingPosition = PrefillBuffers;
}

void StopWaveOut() {
  if (Sound.SoundActive) CurrentWaveOut().Reset();
}

void RestartWaveOut() {
  StopWaveOut();
  PrefillWaveOut();
}

void CloseWaveOut() {
  if (!Sound.SoundActive) return;
  WaveOutDevice& device = CurrentWaveOut();
  device.Reset();
  UnprepareRing(device, WaveRingSize);
  device.Close();
  Sound.SoundActive = false;
}

void ResetSoundModule() {
  Sound = SoundState{};
  FreeAY();
}

}  // namespace zelvo
