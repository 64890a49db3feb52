// Host key events as the keyboard matrix takes them: virtual-key codes by physical key on a US layout,
// whatever the user's layout and independent of Shift, so that code 81 is always the key where Q is
// and Shift+1 is still key 49. Under X11 the key's hardware code decides; on platforms that report
// none (offscreen, some Wayland set-ups) the Qt key with its shifted US symbols folded back does.
#pragma once

#include <QKeyEvent>
#include <cstdint>

#include "machine/Keyboard.h"

namespace zelvo {

// 0 for a key with no code.
uint16_t VirtualKeyFromX11Keycode(uint32_t keycode);
uint16_t VirtualKeyFromQtKey(int key, Qt::KeyboardModifiers modifiers);
uint16_t VirtualKeyOf(const QKeyEvent& event);
// The modifier flags after the event: a modifier key's own press or release counts.
ShiftState ShiftStateOf(const QKeyEvent& event);

}  // namespace zelvo
