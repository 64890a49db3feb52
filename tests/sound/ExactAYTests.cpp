// The exact AY chip of the band-limited stream, driven through its registers and watched through
// the levels it hands its sink: envelope shapes as the data sheet draws them, the 17-bit noise
// register, periods of 0, and the closed-form catch-up of whatever nobody was listening to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/ExactAY.h"

namespace zelvo {
namespace {

struct Change {
  int64_t tick;
  float a, b, c;
  bool operator==(const Change&) const = default;
};

struct Recorder {
  std::vector<Change> changes;
  void operator()(int64_t tick, const float* level) { changes.push_back({tick, level[0], level[1], level[2]}); }
};

struct Chip {
  TExactAY ay;
  Recorder sink;
  void Write(int32_t reg, uint8_t value) { ay.Write(reg, value, sink); }
  void RunTo(int64_t tick) { ay.RunTo(tick, sink); }
  float A() const { return ay.Levels()[0]; }
};

TEST(ExactAYTest, EnvelopeShapesAsTheDataSheetDrawsThem) {
  // Levels at the first and last step of the first three ramps (16 steps each).
  const struct {
    int shape;
    int levels[6];  // steps 0, 15, 16, 31, 32, 47
  } cases[] = {
      {0, {15, 0, 0, 0, 0, 0}},     {1, {15, 0, 0, 0, 0, 0}},     {2, {15, 0, 0, 0, 0, 0}},
      {3, {15, 0, 0, 0, 0, 0}},     {4, {0, 15, 0, 0, 0, 0}},     {5, {0, 15, 0, 0, 0, 0}},
      {6, {0, 15, 0, 0, 0, 0}},     {7, {0, 15, 0, 0, 0, 0}},     {8, {15, 0, 15, 0, 15, 0}},
      {9, {15, 0, 0, 0, 0, 0}},     {10, {15, 0, 0, 15, 15, 0}},  {11, {15, 0, 15, 15, 15, 15}},
      {12, {0, 15, 0, 15, 0, 15}},  {13, {0, 15, 15, 15, 15, 15}}, {14, {0, 15, 15, 0, 0, 15}},
      {15, {0, 15, 0, 0, 0, 0}},
  };
  const int steps[6] = {0, 15, 16, 31, 32, 47};
  for (const auto& c : cases) {
    SCOPED_TRACE("shape " + std::to_string(c.shape));
    // Channel A follows the envelope with tone and noise off; period 3 is 6 ticks a step.
    Chip chip;
    chip.Write(AY_MIXER, 0x3F);
    chip.Write(AY_VOLUME_A, 0x10);
    chip.Write(AY_ENVELOPE_FINE, 3);
    chip.Write(AY_ENVELOPE_SHAPE, static_cast<uint8_t>(c.shape));
    for (int i = 0; i < 6; ++i) {
      chip.RunTo(6 * steps[i]);
      EXPECT_EQ(chip.A(), AyLevelTable[c.levels[i]]) << "step " << steps[i];
    }
    // Far on, the shape's rule still holds (the repeating ones every 32 steps).
    chip.RunTo(6 * (32 * 1000 + 16));
    EXPECT_EQ(chip.A(), AyLevelTable[c.levels[2]]) << "step 32016";
  }
}

TEST(ExactAYTest, NoiseIsTheSeventeenBitRegisterFromOne) {
  // Noise alone on channel A, period 1: the register shifts every 2 ticks.
  const auto noise = [](int64_t ticks) {
    Chip chip;
    chip.Write(AY_MIXER, 0x37);
    chip.Write(AY_VOLUME_A, 15);
    chip.Write(AY_NOISE_PERIOD, 1);
    std::vector<int> bits;
    for (int64_t t = 2; t <= ticks; t += 2) {
      chip.RunTo(t);
      bits.push_back(chip.A() != 0.0f);
    }
    return bits;
  };
  const std::vector<int> bits = noise(2 * (131071 + 200));
  EXPECT_EQ(bits, noise(2 * (131071 + 200))) << "the same every run";
  // Maximal length: the sequence comes round after 2^17 - 1 shifts and not sooner.
  const std::vector<int> head(bits.begin(), bits.begin() + 200);
  EXPECT_EQ(std::vector<int>(bits.begin() + 131071, bits.end()), head);
  size_t ones = 0;
  for (size_t i = 0; i < 131071; ++i) ones += bits[i];
  EXPECT_EQ(ones, 65536u) << "a maximal sequence holds 2^16 ones";
  // Its closed form is the same register.
  uint32_t stepped = 1;
  for (int i = 0; i < 1000; ++i) stepped = (stepped >> 1) | (((stepped ^ (stepped >> 3)) & 1) << 16);
  EXPECT_EQ(AyNoiseAfter(1, 1000), stepped);
  EXPECT_EQ(AyNoiseAfter(stepped, 131071 * 5ull), stepped);
}

TEST(ExactAYTest, PeriodZeroActsAsOne) {
  const struct {
    const char* name;
    uint8_t mixer;
    int32_t reg;
  } cases[] = {{"tone", 0x3E, AY_TONE_A_FINE}, {"noise", 0x37, AY_NOISE_PERIOD}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chip zero, one;
    for (Chip* chip : {&zero, &one}) {
      chip->Write(AY_MIXER, c.mixer);
      chip->Write(AY_VOLUME_A, 15);
    }
    zero.Write(c.reg, 0);
    one.Write(c.reg, 1);
    zero.RunTo(500);
    one.RunTo(500);
    EXPECT_GT(zero.sink.changes.size(), 100u);
    EXPECT_EQ(zero.sink.changes, one.sink.changes);
  }
}

TEST(ExactAYTest, WhatNobodyHeardIsWhereItWouldHaveBeen) {
  // One chip is heard throughout; the other is silent (volume 0) until tick 100,003, so its tones,
  // noise and envelope run unheard and are brought forward in closed form. From then on both sound
  // alike.
  const struct {
    const char* name;
    uint8_t mixer;
    uint8_t volume;
  } cases[] = {{"tone", 0x3E, 15}, {"noise", 0x37, 15}, {"envelope", 0x3F, 0x10}, {"all", 0x36, 0x10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Chip heard, unheard;
    for (Chip* chip : {&heard, &unheard}) {
      chip->Write(AY_TONE_A_FINE, 37);
      chip->Write(AY_NOISE_PERIOD, 5);
      chip->Write(AY_ENVELOPE_FINE, 11);
      chip->Write(AY_ENVELOPE_SHAPE, 10);
      chip->Write(AY_MIXER, c.mixer);
    }
    heard.Write(AY_VOLUME_A, c.volume);
    heard.RunTo(100003);
    unheard.RunTo(100003);
    unheard.Write(AY_VOLUME_A, c.volume);
    heard.sink.changes.clear();
    unheard.sink.changes.clear();
    heard.RunTo(104000);
    unheard.RunTo(104000);
    EXPECT_GT(heard.sink.changes.size(), 50u);
    EXPECT_EQ(heard.sink.changes, unheard.sink.changes);
  }
}

TEST(ExactAYTest, ANewPeriodCountsFromTheLastFlip) {
  // Period 100 flips at ticks 100, 200, ...; at tick 250 the count stands at 50.
  const struct {
    int32_t period;
    int64_t next;  // the first flip after the write
  } cases[] = {{80, 280}, {50, 251}, {20, 251}, {100, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE("period " + std::to_string(c.period));
    Chip chip;
    chip.Write(AY_MIXER, 0x3E);
    chip.Write(AY_VOLUME_A, 15);
    chip.Write(AY_TONE_A_FINE, 100);
    chip.RunTo(250);
    chip.Write(AY_TONE_A_FINE, static_cast<uint8_t>(c.period));
    chip.sink.changes.clear();
    chip.RunTo(400);
    ASSERT_FALSE(chip.sink.changes.empty());
    EXPECT_EQ(chip.sink.changes[0].tick, c.next);
  }
}

}  // namespace
}  // namespace zelvo
