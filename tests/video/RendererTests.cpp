// The two renderers against the fake surface layer: every Initialise result, the formats they
// report, what failures keep or release, the row order of PresentBuffer and the overlay clipping.
#include <gtest/gtest.h>

#include "frontend/video/VideoRenderers.h"
#include "tests/video/FakeSurface.h"

namespace zelvo::test {
namespace {

struct InitCase {
  const char* name;
  int32_t width, height;
  const char* refuse;  // a call the fake refuses, or ""
  uint32_t screenBits;
  int32_t result;
  int32_t liveObjects;  // device, primary, picture surface and clipper still held
  uint8_t code;
  uint8_t bytesPerPixel;
};

template <typename Renderer>
void CheckInitialise(const InitCase& c) {
  FakeDrawBackend backend;
  FakeWindow window;
  backend.screenBits = c.screenBits;
  if (*c.refuse) backend.refuse.insert(c.refuse);
  {
    Renderer renderer(backend.Factory(), &window);
    EXPECT_EQ(renderer.Initialise(c.width, c.height), c.result) << backend.Log();
    EXPECT_EQ(backend.liveObjects, c.liveObjects) << backend.Log();
    EXPECT_EQ(renderer.GetPixelFormatCode(), c.code);
    EXPECT_EQ(renderer.bytesPerPixel, c.bytesPerPixel);
  }
  EXPECT_EQ(backend.liveObjects, 0);
}

class RgbInitialise : public ::testing::TestWithParam<InitCase> {};
TEST_P(RgbInitialise, ResultObjectsAndFormat) { CheckInitialise<TVideoRendererRGB>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RgbInitialise,
    ::testing::Values(InitCase{"ZeroWidth", 0, 192, "", 32, -15, 0, 0, 0},
                      InitCase{"ZeroHeight", 256, 0, "", 32, -15, 0, 0, 0},
                      InitCase{"NoDevice", 256, 192, "Create", 32, -16, 0, 0, 0},
                      InitCase{"CooperativeLevel", 256, 192, "SetCooperativeLevel", 32, -1, 0, 0, 0},
                      InitCase{"Primary", 256, 192, "CreatePrimarySurface", 32, -1, 0, 0, 0},
                      InitCase{"Clipper", 256, 192, "CreateClipper", 32, -1, 0, 0, 0},
                      InitCase{"ClipperWindow", 256, 192, "SetWindow", 32, -1, 0, 0, 0},
                      InitCase{"ClipperAttach", 256, 192, "SetClipper", 32, -1, 0, 0, 0},
                      InitCase{"Offscreen", 256, 192, "CreateOffscreenSurface", 32, -1, 0, 0, 0},
                      InitCase{"LockKeepsObjects", 256, 192, "Lock:offscreen", 32, -1, 4, 0, 0},
                      InitCase{"Desktop8", 256, 192, "", 8, 0, 4, 0, 0},
                      InitCase{"Desktop16", 256, 192, "", 16, 0, 4, 1, 2},
                      InitCase{"Desktop24", 256, 192, "", 24, 0, 4, 2, 3},
                      InitCase{"Desktop32", 320, 256, "", 32, 0, 4, 3, 4}),
    [](const auto& param) { return std::string(param.param.name); });

class OverlayInitialise : public ::testing::TestWithParam<InitCase> {};
TEST_P(OverlayInitialise, ResultObjectsAndFormat) { CheckInitialise<TVideoRendererOverlay>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlayInitialise,
    ::testing::Values(InitCase{"ZeroWidth", 0, 192, "", 32, -1, 0, 0, 0},
                      InitCase{"NoDevice", 256, 192, "Create", 32, -1, 0, 0, 0},
                      InitCase{"CooperativeLevel", 256, 192, "SetCooperativeLevel", 32, -1, 0, 0, 0},
                      InitCase{"Primary", 256, 192, "CreatePrimarySurface", 32, -1, 0, 0, 0},
                      InitCase{"Clipper", 256, 192, "CreateClipper", 32, -1, 0, 0, 0},
                      InitCase{"ClipperWindow", 256, 192, "SetWindow", 32, -1, 0, 0, 0},
                      InitCase{"ClipperAttachIgnored", 256, 192, "SetClipper", 32, 0, 4, 4, 2},
                      InitCase{"LockKeepsObjects", 256, 192, "Lock:primary", 32, -1, 4, 4, 2},
                      InitCase{"Primary8KeepsObjects", 256, 192, "", 8, -1, 4, 4, 2},
                      InitCase{"Primary16", 256, 192, "", 16, 0, 4, 4, 2},
                      InitCase{"Primary32", 320, 256, "", 32, 0, 4, 4, 2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(OverlayFormats, TriedInOrderAndPlanarYv12NeverTaken) {
  struct Case {
    std::set<uint32_t> accepted;
    int32_t result;
    uint8_t code;
  } cases[] = {
      {{FourCCYuy2, FourCCUyvy}, 0, PixelFormatYuy2},
      {{FourCCUyvy}, 0, PixelFormatUyvy},
      {{FourCCYv12}, -17, PixelFormatNone},
      {{}, -17, PixelFormatNone},
  };
  for (const Case& c : cases) {
    FakeDrawBackend backend;
    FakeWindow window;
    backend.overlayFormats = c.accepted;
    TVideoRendererOverlay renderer(backend.Factory(), &window);
    EXPECT_EQ(renderer.Initialise(256, 192), c.result) << backend.Log();
    EXPECT_EQ(renderer.GetPixelFormatCode(), c.code) << backend.Log();
    EXPECT_FALSE(backend.Called("CreateOverlaySurface:YV12"));
    if (c.result != 0) {
      EXPECT_EQ(backend.liveObjects, 0);
    }
  }
}

TEST(OverlayColourKey, BlueFifteenInThePrimaryFormat) {
  const std::pair<uint32_t, uint32_t> cases[] = {{16, 1}, {24, 15}, {32, 15}, {15, 0}};
  for (auto [bits, key] : cases) {
    FakeDrawBackend backend;
    FakeWindow window;
    backend.screenBits = bits;
    TVideoRendererOverlay renderer(backend.Factory(), &window);
    ASSERT_EQ(renderer.Initialise(256, 192), 0);
    renderer.ClearWindow();
    ASSERT_FALSE(backend.fills.empty());
    EXPECT_EQ(backend.fills.back(), key) << bits;
    uint8_t picture[256 * 192 * 2] = {};
    EXPECT_EQ(renderer.PresentBuffer(picture), 0);
    EXPECT_EQ(backend.colourKey, key) << bits;
  }
}

// A 4×3 picture whose row k is filled with k + 1.
template <typename Renderer>
void CheckRowOrder(uint32_t screenBits) {
  for (int32_t direction : {int32_t{BufferBottomUp}, int32_t{BufferTopDown}, int32_t{7}}) {
    FakeDrawBackend backend;
    FakeWindow window;
    backend.screenBits = screenBits;
    Renderer renderer(backend.Factory(), &window);
    ASSERT_EQ(renderer.Initialise(4, 3), 0);
    const int32_t rowBytes = 4 * renderer.bytesPerPixel;
    std::vector<uint8_t> buffer(static_cast<size_t>(rowBytes) * 3);
    for (int k = 0; k < 3; ++k) std::fill_n(buffer.begin() + k * rowBytes, rowBytes, static_cast<uint8_t>(k + 1));
    EXPECT_EQ(renderer.PresentBuffer(buffer.data(), window.client, 0, direction), 0);
    for (int row = 0; row < 3; ++row) {
      const uint8_t expected = direction == BufferTopDown ? row + 1 : direction == BufferBottomUp ? 3 - row : 0;
      const uint8_t* line = backend.picturePixels.data() + row * backend.picturePitch;
      for (int i = 0; i < rowBytes; ++i) ASSERT_EQ(line[i], expected) << "direction " << direction << " row " << row;
      // The padding past the row stays untouched.
      EXPECT_EQ(line[rowBytes], 0);
    }
  }
}

TEST(PresentBuffer, RowOrderForBothDirections) {
  CheckRowOrder<TVideoRendererRGB>(16);
  CheckRowOrder<TVideoRendererRGB>(24);
  CheckRowOrder<TVideoRendererOverlay>(32);
}

TEST(RgbPresent, BlitsWholeSurfaceOntoTheClientAreaOnScreen) {
  FakeDrawBackend backend;
  FakeWindow window;
  window.client = {0, 0, 640, 512};
  TVideoRendererRGB renderer(backend.Factory(), &window);
  ASSERT_EQ(renderer.Initialise(320, 256), 0);
  std::vector<uint8_t> buffer(320 * 256 * 4);
  // The rectangle argument is not used: the picture always fills the client area.
  EXPECT_EQ(renderer.PresentBuffer(buffer.data(), SurfaceRect{5, 5, 10, 10}, 0, BufferTopDown), 0);
  EXPECT_EQ(backend.blitDestination, (SurfaceRect{100, 50, 740, 562}));
  EXPECT_EQ(backend.blitSource, (SurfaceRect{0, 0, 320, 256}));

  backend.blitResult = BlitResult::StillDrawing;
  EXPECT_EQ(renderer.Reblit(), 0);
  backend.blitResult = BlitResult::Failed;
  EXPECT_EQ(renderer.PresentBuffer(buffer.data()), -1);
  backend.blitResult = BlitResult::Done;
  backend.refuse.insert("Lock:offscreen");
  EXPECT_EQ(renderer.PresentBuffer(buffer.data()), -1);

  renderer.ReleaseObjects();
  EXPECT_EQ(backend.liveObjects, 0);
  EXPECT_TRUE(backend.Called("RestoreDisplayMode"));
  EXPECT_EQ(renderer.GetPixelFormatCode(), PixelFormatNone);
  EXPECT_EQ(renderer.PresentBuffer(buffer.data()), -1);
  EXPECT_EQ(renderer.Reblit(), -1);
}

TEST(RgbPresent, FailsWithoutObjectsOrWindow) {
  FakeDrawBackend backend;
  FakeWindow window;
  std::vector<uint8_t> buffer(256 * 192 * 4);
  TVideoRendererRGB never(backend.Factory(), &window);
  EXPECT_EQ(never.PresentBuffer(buffer.data()), -1);
  never.ClearWindow();
  EXPECT_TRUE(backend.fills.empty());

  TVideoRendererRGB noWindow(backend.Factory(), nullptr);
  ASSERT_EQ(noWindow.Initialise(256, 192), 0);
  EXPECT_EQ(noWindow.PresentBuffer(buffer.data()), -1);
}

TEST(OverlayClip, DestinationCutToScreenAndSourceShrunk) {
  struct Case {
    SurfaceRect destination;
    int32_t width, height;
    SurfaceRect source, clipped;
  } cases[] = {
      {{10, 20, 522, 404}, 256, 192, {0, 0, 256, 192}, {10, 20, 522, 404}},
      {{-100, 0, 412, 192}, 256, 192, {50, 0, 256, 192}, {0, 0, 412, 192}},
      {{900, 0, 1156, 192}, 256, 192, {0, 0, 124, 192}, {900, 0, 1024, 192}},
      {{0, -96, 256, 288}, 256, 192, {0, 48, 256, 192}, {0, 0, 256, 288}},
      {{0, 700, 256, 892}, 256, 192, {0, 0, 256, 68}, {0, 700, 256, 768}},
      // Both edges off screen: the left cut uses the already clipped right edge.
      {{-512, 0, 1536, 192}, 256, 192, {85, 0, 192, 192}, {0, 0, 1024, 192}},
      // Halves go to the even neighbour: 5 × 1 / 2 = 2.5 → 2, 3 × 1 / 2 = 1.5 → 2.
      {{-1, 0, 1, 10}, 5, 10, {2, 0, 5, 10}, {0, 0, 1, 10}},
      {{-1, 0, 1, 10}, 3, 10, {2, 0, 3, 10}, {0, 0, 1, 10}},
  };
  for (const Case& c : cases) {
    const OverlayRects r = ClipOverlayToScreen(c.destination, c.width, c.height, 1024, 768);
    EXPECT_EQ(r.source, c.source) << c.destination.left << "," << c.destination.top;
    EXPECT_EQ(r.destination, c.clipped) << c.destination.left << "," << c.destination.top;
  }
}

TEST(OverlayPresent, UpdatesWithTheGivenRectangleOnScreen) {
  FakeDrawBackend backend;
  FakeWindow window;
  window.origin = {-200, 0};
  TVideoRendererOverlay renderer(backend.Factory(), &window);
  ASSERT_EQ(renderer.Initialise(256, 192), 0);
  std::vector<uint8_t> buffer(256 * 192 * 2);
  EXPECT_EQ(renderer.PresentBuffer(buffer.data(), SurfaceRect{100, 0, 612, 384}, 0, BufferTopDown), 0);
  EXPECT_EQ(backend.overlayDestination, (SurfaceRect{0, 0, 412, 384}));
  EXPECT_EQ(backend.overlaySource, (SurfaceRect{50, 0, 256, 192}));
  EXPECT_EQ(renderer.PresentBuffer(nullptr, window.client, 0, BufferTopDown), -1);
  backend.refuse.insert("UpdateOverlay");
  EXPECT_EQ(renderer.Reblit(window.client), -1);
  backend.refuse = {"Lock:overlay"};
  EXPECT_EQ(renderer.PresentBuffer(buffer.data()), -1);
  EXPECT_EQ(renderer.SetWholeScreen(true), 0);
  renderer.ReleaseObjects();
  EXPECT_EQ(backend.liveObjects, 0);
  EXPECT_FALSE(backend.Called("RestoreDisplayMode"));
  EXPECT_EQ(renderer.Reblit(window.client), -1);
}

}  // namespace
}  // namespace zelvo::test
