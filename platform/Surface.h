// The drawing-surface layer the renderers put their picture through: a device with a primary surface
// (the window's area on screen), off-screen surfaces in the screen's own format, overlay surfaces in
// a packed or planar YUV format, and a clipper that limits drawing on the primary surface to one
// window. Drive it as: create a device, set the cooperative level for the window, create the primary
// surface and a clipper bound to the window, then the picture surface; lock it to write pixels,
// unlock, and blit it (stretched) onto a rectangle of the primary surface or show it as an overlay.
//
// Objects are owned by whoever created them and released by destroying them; a surface never outlives
// the device that made it. Lost surfaces are not modelled: a backend that loses its surface fails
// every later call instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace zelvo {

struct SurfaceRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const SurfaceRect&) const = default;
};

struct SurfacePoint {
  int32_t x = 0, y = 0;
};

// What the renderers need to know of the window they draw in.
class SurfaceWindow {
 public:
  virtual ~SurfaceWindow() = default;
  // The client area, (0, 0) to its width and height.
  virtual SurfaceRect ClientRect() const = 0;
  // The client area's top-left corner in screen coordinates.
  virtual SurfacePoint ClientOrigin() const = 0;
  virtual int32_t ScreenWidth() const = 0;
  virtual int32_t ScreenHeight() const = 0;
};

// Four-character codes of the overlay formats, first character in the low byte.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}
constexpr uint32_t FourCCYuy2 = MakeFourCC('Y', 'U', 'Y', '2');
constexpr uint32_t FourCCUyvy = MakeFourCC('U', 'Y', 'V', 'Y');
constexpr uint32_t FourCCYv12 = MakeFourCC('Y', 'V', '1', '2');

// A locked surface: rows `pitch` bytes apart. For an RGB surface rgbBitCount is 16, 24 or 32 (or any
// other depth the screen has); for an overlay surface it is 0 and fourcc names the format.
struct SurfaceLock {
  uint8_t* bits = nullptr;
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t rgbBitCount = 0;
  uint32_t fourcc = 0;
};

enum class BlitResult { Done, StillDrawing, Failed };

class DrawClipper {
 public:
  virtual ~DrawClipper() = default;
  // Limits drawing to the window's visible client area.
  virtual bool SetWindow(SurfaceWindow* window) = 0;
};

class DrawSurface {
 public:
  virtual ~DrawSurface() = default;
  virtual bool Lock(SurfaceLock& lock, bool writeOnly) = 0;
  virtual void Unlock() = 0;
  // Copies the source rectangle of `source` onto the destination rectangle of this surface (screen
  // coordinates for the primary surface), stretching it to fit. Asynchronous; waits for the surfaces.
  virtual BlitResult Blit(const SurfaceRect& destination, DrawSurface& source, const SurfaceRect& sourceRect) = 0;
  // Fills the rectangle, or the whole surface (limited by its clipper) when there is none, with a
  // colour in the surface's own format.
  virtual bool ColourFill(const SurfaceRect* rect, uint32_t colour) = 0;
  virtual bool SetClipper(DrawClipper* clipper) = 0;
  // Overlay surfaces: shows the source rectangle at the destination rectangle (screen coordinates)
  // of the primary surface, wherever the primary shows the colour key.
  virtual bool UpdateOverlay(const SurfaceRect& sourceRect, DrawSurface& primary, const SurfaceRect& destination,
                             uint32_t colourKey) = 0;
};

class DrawDevice {
 public:
  virtual ~DrawDevice() = default;
  virtual bool SetCooperativeLevel(SurfaceWindow* window) = 0;
  virtual std::unique_ptr<DrawSurface> CreatePrimarySurface(bool videoMemory) = 0;
  // In the screen's own pixel format.
  virtual std::unique_ptr<DrawSurface> CreateOffscreenSurface(int32_t width, int32_t height) = 0;
  virtual std::unique_ptr<DrawSurface> CreateOverlaySurface(int32_t width, int32_t height, uint32_t fourcc) = 0;
  virtual std::unique_ptr<DrawClipper> CreateClipper() = 0;
  // Gives back a display mode the device changed; nothing when it changed none.
  virtual void RestoreDisplayMode() = 0;
};

// Creates a device; none when the backend is not available.
using DrawDeviceFactory = std::function<std::unique_ptr<DrawDevice>()>;

}  // namespace zelvo
