#include "frontend/video/VideoRenderers.h"

#include <cmath>
#include <cstring>

namespace zelvo {

namespace {

// Nearest integer, halves to even (the default rounding mode).
int32_t RoundQuotient(int64_t numerator, int64_t denominator) {
  if (denominator == 0) return 0;
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(numerator) / static_cast<double>(denominator)));
}

SurfaceRect ToScreen(const SurfaceRect& rect, SurfaceWindow* window) {
  const SurfacePoint origin = window->ClientOrigin();
  return {rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
}

}  // namespace

OverlayRects ClipOverlayToScreen(SurfaceRect d, int32_t width, int32_t height, int32_t screenWidth,
                                 int32_t screenHeight) {
  SurfaceRect s{0, 0, width, height};
  if (d.right > screenWidth) {
    s.right = RoundQuotient(static_cast<int64_t>(screenWidth - d.left) * width, d.right - d.left);
    d.right = screenWidth;
  }
  if (d.left < 0) {
    s.left = RoundQuotient(static_cast<int64_t>(width) * -d.left, d.right - d.left);
    d.left = 0;
  }
  if (d.bottom > screenHeight) {
    s.bottom = RoundQuotient(static_cast<int64_t>(screenHeight - d.top) * height, d.bottom - d.top);
    d.bottom = screenHeight;
  }
  if (d.top < 0) {
    s.top = RoundQuotient(static_cast<int64_t>(height) * -d.top, d.bottom - d.top);
    d.top = 0;
  }
  return {s, d};
}

// ---- shared ----

SurfaceRect TVideoRendererBase::WindowClientRect() const {
  return defaultWindow_ ? defaultWindow_->ClientRect() : SurfaceRect{};
}

int32_t TVideoRendererBase::PresentBuffer(const uint8_t* buffer) {
  return PresentBuffer(buffer, WindowClientRect(), 0, BufferTopDown);
}

int32_t TVideoRendererBase::Reblit() { return Reblit(WindowClientRect()); }

void TVideoRendererBase::CopyRows(const uint8_t* buffer, const SurfaceLock& lock, int32_t direction) const {
  if (direction != BufferBottomUp && direction != BufferTopDown) return;
  const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
  const int32_t rows = height;
  for (int32_t k = 0; k < rows; ++k) {
    const int32_t target = direction == BufferTopDown ? k : rows - 1 - k;
    std::memcpy(lock.bits + static_cast<ptrdiff_t>(target) * lock.pitch, buffer + rowBytes * static_cast<size_t>(k),
                rowBytes);
  }
}

// ---- RGB ----

void TVideoRendererRGB::ClearReferences() {
  clipper.reset();
  offscreen.reset();
  primary.reset();
  device.reset();
}

int32_t TVideoRendererRGB::Initialise(SurfaceWindow* w, int32_t newWidth, int32_t newHeight) {
  if (newWidth < 1 || newHeight < 1) return -15;
  ClearReferences();
  window = w;
  device = factory_ ? factory_() : nullptr;
  if (!device) return -16;
  if (!device->SetCooperativeLevel(window)) {
    ReleaseObjects();
    return -1;
  }
  primary = device->CreatePrimarySurface(true);
  if (!primary) {
    ReleaseObjects();
    return -1;
  }
  clipper = device->CreateClipper();
  if (!clipper || !clipper->SetWindow(window) || !primary->SetClipper(clipper.get())) {
    ReleaseObjects();
    return -1;
  }
  offscreen = device->CreateOffscreenSurface(newWidth, newHeight);
  if (!offscreen) {
    ReleaseObjects();
    return -1;
  }
  width = static_cast<uint16_t>(newWidth);
  height = static_cast<uint16_t>(newHeight);
  SurfaceLock lock;
  if (!offscreen->Lock(lock, true)) return -1;
  offscreen->Unlock();
  switch (lock.rgbBitCount) {
    case 16:
      bytesPerPixel = 2;
      pixelFormatCode = PixelFormatRgb565;
      break;
    case 24:
      bytesPerPixel = 3;
      pixelFormatCode = PixelFormatRgb24;
      break;
    case 32:
      bytesPerPixel = 4;
      pixelFormatCode = PixelFormatRgb32;
      break;
    default:
      break;
  }
  offscreen->ColourFill(nullptr, 0);
  if (window) {
    const SurfaceRect area = ToScreen(window->ClientRect(), window);
    primary->ColourFill(&area, 0);
  }
  return 0;
}

int32_t TVideoRendererRGB::BlitToWindow() {
  if (!window) return -1;
  const SurfaceRect target = ToScreen(window->ClientRect(), window);
  const BlitResult result = primary->Blit(target, *offscreen, SurfaceRect{0, 0, width, height});
  return result == BlitResult::Failed ? -1 : 0;
}

int32_t TVideoRendererRGB::PresentBuffer(const uint8_t* buffer, const SurfaceRect& /*rect*/, int32_t /*ignored*/,
                                         int32_t direction) {
  if (!device || !offscreen || !primary) return -1;
  SurfaceLock lock;
  if (!offscreen->Lock(lock, true)) return -1;
  if (buffer) CopyRows(buffer, lock, direction);
  offscreen->Unlock();
  return BlitToWindow();
}

int32_t TVideoRendererRGB::Reblit(const SurfaceRect& /*rect*/) {
  if (!device || !primary || !offscreen) return -1;
  return BlitToWindow();
}

void TVideoRendererRGB::ClearWindow() {
  if (device && primary) primary->ColourFill(nullptr, 0);
}

void TVideoRendererRGB::ReleaseObjects() {
  if (device) {
    device->RestoreDisplayMode();
    device->SetCooperativeLevel(window);
  }
  ClearReferences();
  pixelFormatCode = PixelFormatNone;
  bytesPerPixel = 0;
}

// ---- Overlay ----

namespace {

struct OverlayFormat {
  uint32_t fourcc;
  uint8_t code;
};
constexpr OverlayFormat OverlayFormats[] = {{FourCCYuy2, PixelFormatYuy2}, {FourCCUyvy, PixelFormatUyvy}};

}  // namespace

void TVideoRendererOverlay::ClearReferences() {
  clipper.reset();
  overlay.reset();
  primary.reset();
  device.reset();
}

uint32_t TVideoRendererOverlay::ColourKey() const {
  switch (primaryFormatCode) {
    case 2:
      return 1;  // RGB565: blue 15 keeps its top five bits, 1
    case 3:
    case 4:
      return 15;
    default:
      return 0;
  }
}

int32_t TVideoRendererOverlay::Initialise(SurfaceWindow* w, int32_t newWidth, int32_t newHeight) {
  if (newWidth <= 0 || newHeight <= 0) return -1;
  ClearReferences();
  device = factory_ ? factory_() : nullptr;
  if (!device) return -1;
  window = w;
  if (!IsCapable()) {
    ReleaseObjects();
    return -17;
  }
  if (!device->SetCooperativeLevel(window)) {
    ReleaseObjects();
    return -1;
  }
  primary = device->CreatePrimarySurface(false);
  if (!primary) {
    ReleaseObjects();
    return -1;
  }
  clipper = device->CreateClipper();
  if (!clipper || !clipper->SetWindow(window)) {
    ReleaseObjects();
    return -1;
  }
  primary->SetClipper(clipper.get());
  for (const OverlayFormat& format : OverlayFormats) {
    overlay = device->CreateOverlaySurface(newWidth, newHeight, format.fourcc);
    if (overlay) {
      overlayFormatCode = format.code;
      break;
    }
  }
  if (!overlay) {
    ReleaseObjects();
    return -17;
  }
  width = static_cast<uint16_t>(newWidth);
  height = static_cast<uint16_t>(newHeight);
  bytesPerPixel = 2;
  SurfaceLock lock;
  if (!primary->Lock(lock, true)) return -1;
  primary->Unlock();
  switch (lock.rgbBitCount) {
    case 8:
      return -1;
    case 16:
      primaryFormatCode = 2;
      break;
    case 24:
      primaryFormatCode = 3;
      break;
    case 32:
      primaryFormatCode = 4;
      break;
    default:
      break;
  }
  return 0;
}

int32_t TVideoRendererOverlay::ShowOverlay(const SurfaceRect& clientRect) {
  if (!window) return -1;
  const SurfaceRect screenRect = ToScreen(clientRect, window);
  const OverlayRects rects = ClipOverlayToScreen(screenRect, width, height, window->ScreenWidth(), window->ScreenHeight());
  return overlay->UpdateOverlay(rects.source, *primary, rects.destination, ColourKey()) ? 0 : -1;
}

int32_t TVideoRendererOverlay::PresentBuffer(const uint8_t* buffer, const SurfaceRect& rect, int32_t /*ignored*/,
                                             int32_t direction) {
  if (!buffer || !overlay || !primary) return -1;
  SurfaceLock lock;
  if (!overlay->Lock(lock, false)) return -1;
  CopyRows(buffer, lock, direction);
  overlay->Unlock();
  return ShowOverlay(rect);
}

int32_t TVideoRendererOverlay::Reblit(const SurfaceRect& rect) {
  if (!overlay || !primary) return -1;
  return ShowOverlay(rect);
}

void TVideoRendererOverlay::ClearWindow() {
  if (device && primary) primary->ColourFill(nullptr, ColourKey());
}

void TVideoRendererOverlay::ReleaseObjects() {
  if (device) device->SetCooperativeLevel(window);
  ClearReferences();
  overlayFormatCode = PixelFormatNone;
  bytesPerPixel = 0;
}

}  // namespace zelvo
