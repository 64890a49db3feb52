#include "tests/support/RecordingHost.h"

#include <algorithm>

namespace zelvo {

void RecordingHost::PresentPicture(const IndexedPicture& picture) {
  ++presented;
  lastWidth = picture.width;
  lastHeight = picture.height;
  lastPicture.resize(static_cast<size_t>(picture.width) * picture.height);
  for (int row = 0; row < picture.height; ++row) {
    const uint8_t* src = picture.pixels + static_cast<size_t>(picture.height - 1 - row) * picture.width;
    std::copy(src, src + picture.width, lastPicture.begin() + static_cast<size_t>(row) * picture.width);
  }
}

int RecordingHost::Count(Kind kind) const {
  int n = 0;
  for (const auto& m : messages) n += m.kind == kind;
  return n;
}

}  // namespace zelvo
