#include "sound/WaveOutput.h"

#include <climits>
#include <cstring>
#include <string>

#include "machine/ConfigKeys.h"
#include "machine/Models.h"
#include "machine/Ports.h"
#include "machine/Settings.h"
#include "platform/Host.h"
#include "sound/AY8912.h"

namespace zelvo {

uint8_t SampleBuffer[SampleBufferSize] = {};
int32_t SampleCount = 0;
int32_t SampleAccumulator = 0;
int32_t InstructionCounter = 0;
bool SoundActive = false;
int32_t TapeSoundLevel = 0;
WaveRingBuffer WaveRing[WaveRingSize] = {};
int32_t RingPosition = 0;
FrameAudioTapFn FrameAudioTap = nullptr;

namespace {

constexpr size_t MaxErrorText = 255;

std::string DeviceErrorText(WaveOutDevice& device, WaveResult result) {
  std::string text = device.ErrorText(result);
  if (text.size() > MaxErrorText) text.resize(MaxErrorText);
  return text;
}

// Completes the 441 played samples at the front of SampleBuffer. A short frame holds its last
// sample; a frame without any sample plays the rest level.
void CompleteFrameSamples() {
  if (SampleCount >= FrameSamples) return;
  const uint8_t fill = SampleCount > 0 ? SampleBuffer[SampleCount - 1] : 0;
  std::memset(SampleBuffer + SampleCount, fill, static_cast<size_t>(FrameSamples - SampleCount));
}

void QueueFrameSamples() {
  WaveOutDevice& device = CurrentWaveOut();
  const int32_t next = RingPosition + 1;
  WaveRingBuffer& buffer = WaveRing[next - 1];
  // Running faster than real time catches up with the device; the buffer it still plays from must
  // not be touched, so this frame goes unheard.
  device.Poll();
  if (WaveHeaderHeld(buffer.Header)) return;
  RingPosition = next;
  std::memcpy(buffer.Data, SampleBuffer, FrameSamples);
  device.Write(buffer.Header);  // a queuing error only loses this frame
  if (RingPosition == WaveRingSize) RingPosition = 0;
}

void UnprepareRing(WaveOutDevice& device, int32_t count) {
  for (int32_t i = 0; i < count; ++i) device.UnprepareHeader(WaveRing[i].Header);
}

}  // namespace

namespace {

// Out of line, so the per-instruction part of AccumulateSamples stays a few instructions without a
// stack frame.
[[gnu::noinline]] void PrepareAYBlock() {
  if (AY != nullptr) AY->PrepareBlock();
  InstructionCounter = 0;
}

[[gnu::noinline]] void MakeSamples() {
  const int32_t perSample = SampleTStates;
  while (SampleAccumulator >= perSample) {
    int32_t sample = SpeakerEnabled ? Ports.glBeeperVal + TapeSoundLevel : 0;
    if (CurrentModel != Model48K && AY8912Enabled && AY != nullptr) sample += AY->NextSample();
    if (SampleCount < SampleBufferSize) SampleBuffer[SampleCount++] = static_cast<uint8_t>(sample);
    SampleAccumulator -= perSample;
  }
}

}  // namespace

void AccumulateSamples(int32_t tstates) {
  if (++InstructionCounter >= InstructionsPerBlock) [[unlikely]]
    PrepareAYBlock();
  SampleAccumulator += tstates;
  if (SampleAccumulator >= SampleTStates) MakeSamples();
}

void CatchUpSound(int32_t tstates) {
  SampleAccumulator += tstates;
  if (SampleAccumulator >= SampleTStates) MakeSamples();
}

SoundBudget AdvanceSound(int32_t tstates, int32_t instructions) {
  if (instructions > 0) {
    InstructionCounter += instructions;
    if (InstructionCounter >= InstructionsPerBlock) PrepareAYBlock();
    SampleAccumulator += tstates;
    if (SampleAccumulator >= SampleTStates) MakeSamples();
  }
  return {INT32_MAX, InstructionsPerBlock - InstructionCounter};
}

void FlushFrameAudio() {
  CompleteFrameSamples();
  QueueFrameSamples();
}

void FrameAudio() {
  if (SoundActive)
    FlushFrameAudio();
  else
    CompleteFrameSamples();
  if (FrameAudioTap != nullptr) FrameAudioTap(SampleBuffer, FrameSamples);
  SampleCount = 0;
}

bool OpenWaveOut() {
  if (SoundActive) return true;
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
    WaveRingBuffer& buffer = WaveRing[i];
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
  SoundActive = true;
  return true;
}

void PrefillWaveOut() {
  if (!SoundActive) return;
  WaveOutDevice& device = CurrentWaveOut();
  device.Poll();
  for (int32_t i = 0; i < PrefillBuffers; ++i)
    if (!WaveHeaderHeld(WaveRing[i].Header)) device.Write(WaveRing[i].Header);
  RingPosition = PrefillBuffers;
}

void StopWaveOut() {
  if (SoundActive) CurrentWaveOut().Reset();
}

void RestartWaveOut() {
  StopWaveOut();
  PrefillWaveOut();
}

void CloseWaveOut() {
  if (!SoundActive) return;
  WaveOutDevice& device = CurrentWaveOut();
  device.Reset();
  UnprepareRing(device, WaveRingSize);
  device.Close();
  SoundActive = false;
}

void ResetSoundModule() {
  std::memset(SampleBuffer, 0, sizeof SampleBuffer);
  SampleCount = 0;
  SampleAccumulator = 0;
  InstructionCounter = 0;
  SoundActive = false;
  TapeSoundLevel = 0;
  for (WaveRingBuffer& buffer : WaveRing) {
    std::memset(buffer.Data, 0, sizeof buffer.Data);
    buffer.Header = WaveHeader{};
  }
  RingPosition = 0;
  FrameAudioTap = nullptr;
  FreeAY();
}

}  // namespace zelvo
