#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace zelvo {

namespace {
SteadyClock steadyClock;
Clock* currentClock = &steadyClock;
}  // namespace

Clock& CurrentClock() { return *currentClock; }
void SetClock(Clock* clock) { currentClock = clock ? clock : &steadyClock; }

int32_t SteadyClock::Milliseconds() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

void SteadyClock::Sleep(int32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace zelvo
