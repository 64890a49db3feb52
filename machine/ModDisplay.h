// The screen generator: screen memory becomes a picture one scan line at a time.
#pragma once

#include <cstdint>

namespace zelvo {

extern int32_t ScanlineCounter;

// The border colour of the screen generator in force (does nothing without one).
void SetBorderColour(int32_t colour);

}  // namespace zelvo
