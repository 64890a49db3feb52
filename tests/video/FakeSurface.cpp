#include "tests/video/FakeSurface.h"

#include <algorithm>

namespace zelvo::test {

namespace {

std::string FourCCText(uint32_t code) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
  return text;
}

class Counted {
 public:
  explicit Counted(FakeDrawBackend& backend) : backend_(backend) { ++backend_.liveObjects; }
  ~Counted() { --backend_.liveObjects; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 protected:
  bool Call(const std::string& name) {
    backend_.calls.push_back(name);
    return !backend_.Refused(name);
  }
  FakeDrawBackend& backend_;
};

class FakeClipper : public DrawClipper, Counted {
 public:
  using Counted::Counted;
  bool SetWindow(SurfaceWindow*) override { return Call("SetWindow"); }
};

class FakeSurface : public DrawSurface, Counted {
 public:
  FakeSurface(FakeDrawBackend& backend, std::string kind, int32_t width, int32_t height, uint32_t fourcc)
      : Counted(backend), kind_(std::move(kind)), width_(width), height_(height), fourcc_(fourcc) {
    if (kind_ != "primary") {
      // A pitch wider than the row shows that the renderer honours it.
      const int32_t bytes = fourcc ? 2 : static_cast<int32_t>(backend_.screenBits + 7) / 8;
      backend_.picturePitch = width * bytes + 16;
      backend_.picturePixels.assign(static_cast<size_t>(backend_.picturePitch) * height, 0);
    }
  }
  bool Lock(SurfaceLock& lock, bool) override {
    if (!Call("Lock:" + kind_)) return false;
    lock.width = width_;
    lock.height = height_;
    lock.fourcc = fourcc_;
    lock.rgbBitCount = fourcc_ ? 0 : backend_.screenBits;
    if (kind_ != "primary") {
      lock.bits = backend_.picturePixels.data();
      lock.pitch = backend_.picturePitch;
    }
    return true;
  }
  void Unlock() override { Call("Unlock:" + kind_); }
  BlitResult Blit(const SurfaceRect& destination, DrawSurface&, const SurfaceRect& sourceRect) override {
    if (!Call("Blit")) return BlitResult::Failed;
    backend_.blitDestination = destination;
    backend_.blitSource = sourceRect;
    return backend_.blitResult;
  }
  bool ColourFill(const SurfaceRect*, uint32_t colour) override {
    if (!Call("ColourFill:" + kind_)) return false;
    backend_.fills.push_back(colour);
    return true;
  }
  bool SetClipper(DrawClipper*) override { return Call("SetClipper"); }
  bool UpdateOverlay(const SurfaceRect& sourceRect, DrawSurface&, const SurfaceRect& destination,
                     uint32_t colourKey) override {
    if (!Call("UpdateOverlay")) return false;
    backend_.overlaySource = sourceRect;
    backend_.overlayDestination = destination;
    backend_.colourKey = colourKey;
    return true;
  }

 private:
  std::string kind_;
  int32_t width_, height_;
  uint32_t fourcc_;
};

class FakeDevice : public DrawDevice, Counted {
 public:
  using Counted::Counted;
  bool SetCooperativeLevel(SurfaceWindow*) override { return Call("SetCooperativeLevel"); }
  std::unique_ptr<DrawSurface> CreatePrimarySurface(bool) override {
    if (!Call("CreatePrimarySurface")) return nullptr;
    return std::make_unique<FakeSurface>(backend_, "primary", 0, 0, 0);
  }
  std::unique_ptr<DrawSurface> CreateOffscreenSurface(int32_t width, int32_t height) override {
    if (!Call("CreateOffscreenSurface")) return nullptr;
    return std::make_unique<FakeSurface>(backend_, "offscreen", width, height, 0);
  }
  std::unique_ptr<DrawSurface> CreateOverlaySurface(int32_t width, int32_t height, uint32_t fourcc) override {
    const std::string name = "CreateOverlaySurface:" + FourCCText(fourcc);
    if (!Call(name) || backend_.overlayFormats.count(fourcc) == 0) return nullptr;
    return std::make_unique<FakeSurface>(backend_, "overlay", width, height, fourcc);
  }
  std::unique_ptr<DrawClipper> CreateClipper() override {
    if (!Call("CreateClipper")) return nullptr;
    return std::make_unique<FakeClipper>(backend_);
  }
  void RestoreDisplayMode() override { Call("RestoreDisplayMode"); }
};

}  // namespace

DrawDeviceFactory FakeDrawBackend::Factory() {
  return [this]() -> std::unique_ptr<DrawDevice> {
    calls.push_back("Create");
    if (Refused("Create")) return nullptr;
    return std::make_unique<FakeDevice>(*this);
  };
}

bool FakeDrawBackend::Called(const std::string& name) const {
  return std::find(calls.begin(), calls.end(), name) != calls.end();
}

std::string FakeDrawBackend::Log() const {
  std::string text;
  for (const std::string& call : calls) text += (text.empty() ? "" : " ") + call;
  return text;
}

}  // namespace zelvo::test
