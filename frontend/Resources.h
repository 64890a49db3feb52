// The pictures built into the program (icon, keyboard): registered once before the first window.
#pragma once

namespace zelvo {
void InitFrontendResources();
}
