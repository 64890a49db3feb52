// The copy of a surface's pixels the OpenGL surface keeps between frames, and whether a new frame
// differs from it. Most frames at the emulator's prompt repeat the last one, and under software
// OpenGL drawing the window again is nearly all of its cost, so only a changed picture is drawn.
// Plain memory: no OpenGL here.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Surface.h"

namespace zelvo {

struct KeptPicture {
  std::vector<uint8_t> pixels;  // rows packed, rowBytes each
  int32_t width = 0, height = 0;
  SurfaceRect source, destination;  // destination in the widget's own coordinates
  bool shown = false;
  bool changed = false;  // the pixels differ from the texture's

  // Takes a frame's rows and where it goes. True when anything differs from the frame kept before
  // (or nothing was shown): the window must be drawn again.
  bool Take(const uint8_t* bits, int32_t pitch, int32_t rowBytes, int32_t width, int32_t height,
            const SurfaceRect& source, const SurfaceRect& destination);
};

}  // namespace zelvo
