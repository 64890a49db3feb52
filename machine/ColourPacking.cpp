#include "machine/ColourPacking.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

uint32_t PackHostColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t code) {
  switch (code) {
    case PixelFormatRgb565:
      return static_cast<uint32_t>((blue >> 3) | ((green >> 2) << 5) | ((red >> 3) << 11));
    case PixelFormatRgb24:
    case PixelFormatRgb32:
      return (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
    default:
      return 0;
  }
}

namespace {

// Nearest, halves to even, spelled out so that the floating-point rounding mode cannot change a palette.
uint8_t ToByte(double value) {
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return static_cast<uint8_t>(std::clamp(whole, 0.0, 255.0));
}

}  // namespace

YuvColour YuvFromRgb(uint8_t red, uint8_t green, uint8_t blue) {
  const double r = red, g = green, b = blue;
  return {ToByte(0.299 * r + 0.587 * g + 0.114 * b), ToByte(128 - 0.1684 * r - 0.3316 * g + 0.5 * b),
          ToByte(0.5 * r + 128 - 0.4187 * g - 0.0813 * b)};
}

}  // namespace zelvo
