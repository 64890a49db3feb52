// Host pixel formats of the renderers and the conversions of a palette colour into them.
#pragma once

#include <cstdint>

namespace zelvo {

// What a renderer's surface holds; the screen generator writes pixels by this code.
enum PixelFormatCode : uint8_t {
  PixelFormatNone = 0,  // no usable surface (e.g. an 8-bit desktop)
  PixelFormatRgb565 = 1,
  PixelFormatRgb24 = 2,
  PixelFormatRgb32 = 3,
  PixelFormatYuy2 = 4,
  PixelFormatUyvy = 5,
  PixelFormatYv12 = 6,
};

// A colour as the surface of the given code stores it: code 1 RGB565 (whatever the surface's masks),
// codes 2 and 3 0x00RRGGBB, anything else 0.
uint32_t PackHostColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t code);

struct YuvColour {
  uint8_t y, u, v;
};
// Full-range (JPEG) YCbCr, each component rounded to nearest with ties to even and clamped to 0..255.
YuvColour YuvFromRgb(uint8_t red, uint8_t green, uint8_t blue);

}  // namespace zelvo
