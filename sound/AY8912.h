// The AY-3-8912 sound generator of the 128K-type machines: sixteen registers, three square-wave tone
// channels, one noise source shared by them, one envelope generator and a logarithmic volume table.
// Drive it with WriteRegister/ReadRegister from the ports, PrepareBlock every 800 instructions and
// NextSample once per 22,050 Hz output sample; a sample is the sum of the three channels, 0..93.
// Time runs in sub-sample units (32768 to a sample) so that a sample costs integer work only.
// Not modelled: the I/O port of register 14/15, the analogue mixing, and bit 3 of the envelope shape
// (shapes 0..7 behave like the matching shape with bit 3 set, so shape 0 repeats its decay).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/StateBytes.h"

namespace zelvo {

class TAY8912 {
 public:
  // The bits argument is accepted for the caller's sake and has no effect.
  TAY8912(int32_t sampleRate, int32_t bits, double clock);

  // All registers to 0 (register 15 untouched), envelope primed, noise reseeded from the clock.
  void Reset();
  void WriteRegister(int32_t reg, uint8_t value);
  uint8_t ReadRegister(int32_t reg) const;
  void PrepareBlock();
  int32_t NextSample();

  // Replaces the clock seed of the noise generator, so that a test sees the same noise every run.
  void SeedNoise(uint32_t seed);

  // The generator's state for a saved machine: the registers, the counters, the outputs, the envelope's
  // step and direction and the noise. Restore takes it back only when every value is one the
  // generator can be in (false, with the reader marked bad, leaves it as it was); the periods and
  // volumes that follow from the registers are worked out again.
  void Store(StateWriter& out) const;
  bool Restore(StateReader& in);

  int32_t SampleRate = 0;
  int32_t Registers[16] = {};
  double PeriodScale = 0.0;
  int32_t ToneHalfPeriod[3] = {};
  int32_t NoiseHalfPeriod = 0;
  int32_t EnvelopeStepPeriod = 0;
  int32_t ToneCounter[3] = {};
  int32_t NoiseCounter = 0;
  int32_t EnvelopeCounter = 0;
  int32_t ChannelVolume[3] = {};
  int32_t EnvelopeVolume = 0;
  int32_t ChannelFollowsEnvelope[3] = {};
  int32_t ToneOutput[3] = {};
  int32_t NoiseBits = 0;
  int32_t EnvelopeStep = 0;
  int32_t EnvelopeHold = 0;
  int32_t EnvelopeAlternate = 0;
  int32_t EnvelopeInvert = 0;
  int32_t EnvelopeStopped = 0;
  int32_t VolumeTable[32] = {};
  int32_t MixMask = 0;
  uint32_t NoiseState = 1;  // xorshift state; never 0

 private:
  void WriteTonePeriod(int32_t channel);
  // The half periods, in sub-sample units, that the registers set.
  int32_t TonePeriodOf(int32_t channel) const;
  int32_t NoisePeriodOf() const;
  int32_t EnvelopePeriodOf() const;
  // A channel's volume from its register and the envelope's.
  int32_t VolumeOf(int32_t channel) const;
  void SetEnvelopeVolume(int32_t volume);
  int32_t NextNoise();
  // One sample's tone and noise stepping, adding each channel's high time to high: RunHeldTones
  // while no tone edge falls within the sample, RunTones otherwise.
  void RunHeldTones(int32_t high[3]);
  void RunTones(int32_t high[3]);
  void StepNoise(int32_t step, int32_t mixer);
  void StepEnvelope();
};

// Sub-sample units in one output sample, and in the block that PrepareBlock looks ahead over.
constexpr int32_t AySampleUnits = 32768;
constexpr int32_t AyBlockUnits = 400 * AySampleUnits;

// The 22,050 Hz stream's generator: 22,050 Hz, 8 bits, 1,773,000 Hz, at reset.
TAY8912 MakeStreamAY();
// Frees the generator in force and creates a new one.
void RecreateAY();
// Frees the generator in force, if any.
void FreeAY();

// The ports' AY register access: the generator in force, or 0xFF and nowhere without one; with
// TurboSound the chip chosen through SelectAYChip.
uint8_t ReadAYRegister(int32_t reg);
void WriteAYRegister(int32_t reg, uint8_t value);
// Every value written to the select port: 0xFE chooses TurboSound's second chip, 0xFF the first.
void SelectAYChip(uint8_t value);
// The AY reset a snapshot asks for, and a snapshot's registers written into the first chip.
void ResetAY();
void WriteFirstAYRegister(int32_t reg, uint8_t value);

}  // namespace zelvo
