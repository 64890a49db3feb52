// The two renderers that put the screen generator's picture into the main window through the surface
// layer (platform/Surface.h):
// - TVideoRendererRGB: an off-screen surface in the screen's own format, blitted and stretched onto
//   the window's client area of the primary surface;
// - TVideoRendererOverlay: an overlay surface in a packed YUV format, shown wherever the window is
//   painted with the colour key.
// Drive them as the screen generator does: construct with a device factory and the window,
// Initialise, then GetPixelFormatCode, PresentBuffer each shown frame, ClearWindow + Reblit on repaint,
// ReleaseObjects before destruction. Lost surfaces are not restored: once a call fails, the renderer
// keeps failing until it is built again.
//
// "YV12" is not offered: it is a planar format while the screen generator writes every overlay format
// as packed two-byte pixels, so a YV12 surface would show garbage. Only "YUY2" and "UYVY" are tried.
#pragma once

#include <cstdint>
#include <memory>

#include "machine/VideoRenderer.h"
#include "platform/Surface.h"

namespace zelvo {

// Rows of the buffer: 0 bottom-up (last row first), 1 top-down.
enum BufferDirection : int32_t { BufferBottomUp = 0, BufferTopDown = 1 };

// The operations both renderers share beyond what the screen generator calls, with the base answers.
class TVideoRendererBase : public TVideoRendererClass {
 public:
  TVideoRendererBase(DrawDeviceFactory factory, SurfaceWindow* hostWindow)
      : factory_(std::move(factory)), defaultWindow_(hostWindow) {}

  virtual int32_t Reserved0() { return 0; }
  virtual bool IsCapable() { return true; }
  // Whole-screen mode is not supported by the base.
  virtual int32_t SetWholeScreen(bool /*on*/) { return -17; }
  virtual int32_t Initialise(SurfaceWindow* window, int32_t newWidth, int32_t newHeight) = 0;
  virtual int32_t PresentBuffer(const uint8_t* buffer, const SurfaceRect& rect, int32_t ignored,
                                int32_t direction) = 0;
  virtual int32_t Reblit(const SurfaceRect& rect) = 0;
  bool HasDevice() const { return device != nullptr; }
  // Initialise again with these values when a device exists; the first and last argument are unused.
  void Reinitialise(int32_t /*unused*/, SurfaceWindow* hostWindow, int32_t newWidth, int32_t newHeight, int32_t /*unused2*/) {
    if (HasDevice()) Initialise(hostWindow, newWidth, newHeight);
  }

  // The screen generator's calls: the picture is top-down, as wide as the surface, and fills the
  // whole client area of the window given at construction.
  int32_t Initialise(int32_t newWidth, int32_t newHeight) override {
    return Initialise(defaultWindow_, newWidth, newHeight);
  }
  int32_t PitchPixels() const override { return width; }
  int32_t PresentBuffer(const uint8_t* buffer) override;
  int32_t Reblit() override;

  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t bytesPerPixel = 0;
  // The objects both renderers hold beside their picture surface; each renderer releases them in
  // reverse order of creation (clipper, picture surface, primary, device).
  std::unique_ptr<DrawDevice> device;
  std::unique_ptr<DrawSurface> primary;
  std::unique_ptr<DrawClipper> clipper;
  SurfaceWindow* window = nullptr;

 protected:
  SurfaceRect WindowClientRect() const;
  // Copies height rows of width × bytesPerPixel bytes into the locked surface in the given direction.
  void CopyRows(const uint8_t* buffer, const SurfaceLock& lock, int32_t direction) const;

  DrawDeviceFactory factory_;
  SurfaceWindow* defaultWindow_ = nullptr;
};

class TVideoRendererRGB final : public TVideoRendererBase {
 public:
  using TVideoRendererBase::TVideoRendererBase;
  ~TVideoRendererRGB() override { ReleaseObjects(); }
  using TVideoRendererBase::Initialise;
  using TVideoRendererBase::PresentBuffer;
  using TVideoRendererBase::Reblit;

  uint8_t GetPixelFormatCode() const override { return pixelFormatCode; }
  int32_t Initialise(SurfaceWindow* newWindow, int32_t newWidth, int32_t newHeight) override;
  int32_t PresentBuffer(const uint8_t* buffer, const SurfaceRect& rect, int32_t ignored, int32_t direction) override;
  int32_t Reblit(const SurfaceRect& rect) override;
  void ClearWindow() override;
  void ReleaseObjects() override;

  std::unique_ptr<DrawSurface> offscreen;
  uint8_t pixelFormatCode = PixelFormatNone;

 private:
  void ClearReferences();
  int32_t BlitToWindow();
};

class TVideoRendererOverlay final : public TVideoRendererBase {
 public:
  using TVideoRendererBase::TVideoRendererBase;
  ~TVideoRendererOverlay() override { ReleaseObjects(); }
  using TVideoRendererBase::Initialise;
  using TVideoRendererBase::PresentBuffer;
  using TVideoRendererBase::Reblit;

  uint8_t GetPixelFormatCode() const override { return overlayFormatCode; }
  int32_t Initialise(SurfaceWindow* newWindow, int32_t newWidth, int32_t newHeight) override;
  int32_t PresentBuffer(const uint8_t* buffer, const SurfaceRect& rect, int32_t ignored, int32_t direction) override;
  int32_t Reblit(const SurfaceRect& rect) override;
  void ClearWindow() override;
  void ReleaseObjects() override;
  // Nothing switches whole-screen mode on; the overlay answers success and changes nothing.
  int32_t SetWholeScreen(bool /*on*/) override { return 0; }
  // Red 0, green 0, blue 15 in the primary surface's format; 0 when its format is unknown.
  uint32_t ColourKey() const;

  std::unique_ptr<DrawSurface> overlay;
  uint8_t overlayFormatCode = PixelFormatNone;
  uint8_t primaryFormatCode = 0;  // 2 for 16-bit, 3 for 24-bit, 4 for 32-bit primary, else 0

 private:
  void ClearReferences();
  int32_t ShowOverlay(const SurfaceRect& clientRect);
};

// The source and destination rectangles of an overlay whose destination may run off the screen:
// the destination is cut to the screen and the source shrunk in proportion, each quotient rounded to
// nearest with halves to even.
struct OverlayRects {
  SurfaceRect source;
  SurfaceRect destination;
};
OverlayRects ClipOverlayToScreen(SurfaceRect destination, int32_t width, int32_t height, int32_t screenWidth,
                                 int32_t screenHeight);

}  // namespace zelvo
