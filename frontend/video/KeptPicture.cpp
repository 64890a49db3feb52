#include "frontend/video/KeptPicture.h"

#include <cstring>

namespace zelvo {

bool KeptPicture::Take(const uint8_t* bits, int32_t pitch, int32_t rowBytes, int32_t newWidth, int32_t newHeight,
                       const SurfaceRect& newSource, const SurfaceRect& newDestination) {
  const size_t size = static_cast<size_t>(rowBytes) * static_cast<size_t>(newHeight);
  bool differs = pixels.size() != size || !shown;
  // Same size every frame: the vector keeps its storage.
  pixels.resize(size);
  for (int32_t y = 0; y < newHeight; ++y) {
    uint8_t* kept = &pixels[static_cast<size_t>(y) * static_cast<size_t>(rowBytes)];
    const uint8_t* row = bits + static_cast<ptrdiff_t>(y) * pitch;
    if (!differs && std::memcmp(kept, row, static_cast<size_t>(rowBytes)) == 0) continue;
    differs = true;
    std::memcpy(kept, row, static_cast<size_t>(rowBytes));
  }
  changed = changed || differs;
  const bool moved = width != newWidth || height != newHeight || !(source == newSource) ||
                     !(destination == newDestination);
  width = newWidth;
  height = newHeight;
  source = newSource;
  destination = newDestination;
  shown = true;
  return differs || moved;
}

}  // namespace zelvo
