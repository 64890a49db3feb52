// Whether the desktop program's window can be shown, asked before anything of the window is loaded.
#pragma once

#include <string>

namespace zelvo {

// True when a window can be shown; otherwise false with a one-line reason.
bool DesktopDisplayAvailable(std::string& reason);

}  // namespace zelvo
