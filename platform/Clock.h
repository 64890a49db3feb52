// The millisecond clock and sleep that pace the emulation (the multimedia timer of the original
// platform). A fake clock lets tests drive the pacing without waiting.
#pragma once

#include <cstdint>

namespace zelvo {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, wrapping like a 32-bit counter.
  virtual int32_t Milliseconds() = 0;
  virtual void Sleep(int32_t ms) = 0;
  // Ask for, and give back, a 1 ms timer resolution.
  virtual void BeginPeriod() {}
  virtual void EndPeriod() {}
};

Clock& CurrentClock();
void SetClock(Clock* clock);  // nullptr puts the real clock back

class SteadyClock : public Clock {
 public:
  int32_t Milliseconds() override;
  void Sleep(int32_t ms) override;
};

// Time moves only when told to, or by the amount slept.
class FakeClock : public Clock {
 public:
  int32_t now = 0;
  int sleeps = 0;
  int32_t lastSleep = 0;
  int32_t totalSlept = 0;
  int periodsBegun = 0;
  int periodsEnded = 0;
  int32_t Milliseconds() override { return now; }
  void Sleep(int32_t ms) override {
    ++sleeps;
    lastSleep = ms;
    totalSlept += ms;
    now += ms;
  }
  void BeginPeriod() override { ++periodsBegun; }
  void EndPeriod() override { ++periodsEnded; }
  void Advance(int32_t ms) { now += ms; }
};

}  // namespace zelvo
