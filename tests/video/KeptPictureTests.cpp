// The kept copy behind the OpenGL surface: a frame asks for the window to be drawn again only when its
// pixels or its place differ from the frame before.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "frontend/video/KeptPicture.h"

namespace zelvo::test {
namespace {

TEST(KeptPicture, OnlyAChangedFrameOrPlaceAsksForADraw) {
  constexpr int32_t W = 8, H = 4, RowBytes = W * 4, Pitch = RowBytes + 8;  // rows with padding
  std::vector<uint8_t> frame(static_cast<size_t>(Pitch * H), 0x11);
  const SurfaceRect source{0, 0, W, H};
  const SurfaceRect here{0, 0, 64, 32};
  KeptPicture kept;
  auto take = [&](const SurfaceRect& s, const SurfaceRect& d) {
    return kept.Take(frame.data(), Pitch, RowBytes, W, H, s, d);
  };
  struct Case {
    const char* what;
    std::function<bool()> step;
    bool draw;
  };
  const Case cases[] = {
      {"first frame", [&] { return take(source, here); }, true},
      {"same frame", [&] { return take(source, here); }, false},
      {"only the padding changed", [&] { frame[RowBytes] = 0x99; return take(source, here); }, false},
      {"last pixel changed", [&] { frame[Pitch * (H - 1) + RowBytes - 1] = 0x22; return take(source, here); }, true},
      {"same frame moved", [&] { return take(source, {1, 0, 64, 32}); }, true},
      {"same frame, other source rows", [&] { return take({0, 0, W, H - 1}, {1, 0, 64, 32}); }, true},
      {"after being hidden", [&] { kept.shown = false; return take({0, 0, W, H - 1}, {1, 0, 64, 32}); }, true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.step(), c.draw) << c.what;
  // The kept rows are the frame's rows without padding.
  EXPECT_EQ(kept.pixels.size(), static_cast<size_t>(RowBytes * H));
  EXPECT_EQ(kept.pixels[static_cast<size_t>(RowBytes * H - 1)], 0x22);
  EXPECT_EQ(kept.pixels[static_cast<size_t>(RowBytes)], 0x11);
}

TEST(KeptPicture, TextureIsRefreshedOnceAfterAChange) {
  std::vector<uint8_t> frame(16, 0);
  KeptPicture kept;
  kept.Take(frame.data(), 8, 8, 2, 2, {0, 0, 2, 2}, {0, 0, 4, 4});
  EXPECT_TRUE(kept.changed);
  kept.changed = false;  // uploaded
  kept.Take(frame.data(), 8, 8, 2, 2, {0, 0, 2, 2}, {0, 0, 8, 8});
  EXPECT_FALSE(kept.changed) << "a move alone needs no upload";
  frame[3] = 1;
  kept.Take(frame.data(), 8, 8, 2, 2, {0, 0, 2, 2}, {0, 0, 8, 8});
  EXPECT_TRUE(kept.changed);
}

}  // namespace
}  // namespace zelvo::test
