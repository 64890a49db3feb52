#include "machine/ModDisplay.h"

namespace zelvo {

int32_t ScanlineCounter = 0;

void SetBorderColour(int32_t) {}

}  // namespace zelvo
