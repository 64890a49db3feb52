#include "app/launcher/DisplayCheck.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace zelvo {

namespace {

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

}  // namespace

bool DesktopDisplayAvailable(std::string& reason) {
  if (Env("QT_QPA_PLATFORM") || Env("WAYLAND_DISPLAY")) return true;
  const char* display = Env("DISPLAY");
  if (!display) {
    reason = "no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  // Qt ends the process when it cannot reach the display, so the display is tried first.
  xcb_connection_t* connection = xcb_connect(display, nullptr);
  const bool ok = connection && xcb_connection_has_error(connection) == 0;
  if (connection) xcb_disconnect(connection);
  if (!ok) reason = std::string("cannot open the X display \"") + display + "\"";
  return ok;
}

}  // namespace zelvo
