#include "frontend/video/DisplayModes.h"

#include <csignal>
#include <utility>

namespace zelvo {

std::array<DisplayModeEntry, DisplayModeCapacity> DisplayModeList{};
int32_t DisplayModeCount = 0;
DisplayModeEntry StartupDisplayMode{};

void BuildDisplayModeList(DisplayModeLayer& layer) {
  DisplayModeList.fill({});
  DisplayModeCount = 0;
  StartupDisplayMode = layer.CurrentMode();
  DisplayModeEntry mode;
  for (int32_t number = 0; DisplayModeCount < DisplayModeCapacity && layer.EnumMode(number, mode); ++number) {
    // Compared with the last listed mode, so a size enumerated once per refresh rate is listed once.
    const bool repeat = DisplayModeCount > 0 && mode == DisplayModeList[static_cast<size_t>(DisplayModeCount - 1)];
    const uint16_t bits = mode.bitsPerPixel;
    if (repeat || mode.height <= 256 || mode.width < 320 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
      continue;
    DisplayModeList[static_cast<size_t>(DisplayModeCount++)] = mode;
  }
  // The exchange sort as it stands: ascending by width; equal widths end in the order it leaves them.
  for (int32_t i = 0; i < DisplayModeCount; ++i)
    for (int32_t j = 0; j < DisplayModeCount; ++j)
      if (DisplayModeList[static_cast<size_t>(i)].width < DisplayModeList[static_cast<size_t>(j)].width)
        std::swap(DisplayModeList[static_cast<size_t>(i)], DisplayModeList[static_cast<size_t>(j)]);
}

void SetHostDisplayMode(DisplayModeLayer& layer, uint16_t width, uint16_t height, uint16_t bits) {
  const DisplayModeEntry request{width, height, bits};
  DisplayModeEntry mode;
  for (int32_t number = 0; layer.EnumMode(number, mode); ++number)
    if (mode == request && layer.ChangeMode(mode, ModeFieldAll)) return;
  if (layer.ChangeMode(request, ModeFieldAll)) return;
  if (!layer.ChangeMode(request, ModeFieldBits)) return;
  if (!layer.ChangeMode(request, ModeFieldSize)) layer.RestoreConfiguredMode();
}

void RestoreStartupDisplayMode(DisplayModeLayer& layer) {
  if (!(layer.CurrentMode() == StartupDisplayMode))
    SetHostDisplayMode(layer, StartupDisplayMode.width, StartupDisplayMode.height, StartupDisplayMode.bitsPerPixel);
}

namespace {

DisplayModeLayer* watchedLayer = nullptr;
constexpr int WatchedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Restoring talks to the display server, which is not async-signal-safe; the program is ending
// either way, and a screen left in a fullscreen mode is the worse outcome.
void RestoreAndRaise(int signal) {
  DisplayModeLayer* layer = std::exchange(watchedLayer, nullptr);
  if (layer) RestoreStartupDisplayMode(*layer);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void WatchDisplayModeAtExit(DisplayModeLayer* layer) {
  watchedLayer = layer;
  for (int signal : WatchedSignals) std::signal(signal, layer ? RestoreAndRaise : SIG_DFL);
}

}  // namespace zelvo
