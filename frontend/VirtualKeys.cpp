#include "frontend/VirtualKeys.h"

#include <QGuiApplication>
#include <array>

namespace zelvo {

namespace {

// The virtual-key codes used below (the numbering of the VK_ settings).
enum : uint16_t {
  VkBack = 8, VkTab = 9, VkReturn = 13, VkShift = 16, VkControl = 17, VkMenu = 18, VkCapital = 20,
  VkEscape = 27, VkSpace = 32, VkPrior = 33, VkNext = 34, VkEnd = 35, VkHome = 36, VkLeft = 37, VkUp = 38,
  VkRight = 39, VkDown = 40, VkInsert = 45, VkDelete = 46, VkNumpad0 = 96, VkMultiply = 106, VkAdd = 107,
  VkSubtract = 109, VkDecimal = 110, VkDivide = 111, VkF1 = 112, VkOem1 = 186, VkOemPlus = 187,
  VkOemComma = 188, VkOemMinus = 189, VkOemPeriod = 190, VkOem2 = 191, VkOem3 = 192, VkOem4 = 219,
  VkOem5 = 220, VkOem6 = 221, VkOem7 = 222,
};

// X11 hardware codes of a US PC keyboard (the Linux input code plus 8).
constexpr std::array<uint16_t, 128> X11Keycodes = [] {
  std::array<uint16_t, 128> t{};
  t[9] = VkEscape;
  const char* digits = "1234567890";
  for (int i = 0; i < 10; ++i) t[10 + i] = static_cast<uint16_t>(digits[i]);
  t[20] = VkOemMinus; t[21] = VkOemPlus; t[22] = VkBack; t[23] = VkTab;
  const char* top = "QWERTYUIOP";
  for (int i = 0; i < 10; ++i) t[24 + i] = static_cast<uint16_t>(top[i]);
  t[34] = VkOem4; t[35] = VkOem6; t[36] = VkReturn; t[37] = VkControl;
  const char* home = "ASDFGHJKL";
  for (int i = 0; i < 9; ++i) t[38 + i] = static_cast<uint16_t>(home[i]);
  t[47] = VkOem1; t[48] = VkOem7; t[49] = VkOem3; t[50] = VkShift; t[51] = VkOem5;
  const char* bottom = "ZXCVBNM";
  for (int i = 0; i < 7; ++i) t[52 + i] = static_cast<uint16_t>(bottom[i]);
  t[59] = VkOemComma; t[60] = VkOemPeriod; t[61] = VkOem2; t[62] = VkShift; t[63] = VkMultiply;
  t[64] = VkMenu; t[65] = VkSpace; t[66] = VkCapital;
  for (int i = 0; i < 10; ++i) t[67 + i] = static_cast<uint16_t>(VkF1 + i);
  // The numeric pad by position, whatever Num Lock says.
  t[79] = VkNumpad0 + 7; t[80] = VkNumpad0 + 8; t[81] = VkNumpad0 + 9; t[82] = VkSubtract;
  t[83] = VkNumpad0 + 4; t[84] = VkNumpad0 + 5; t[85] = VkNumpad0 + 6; t[86] = VkAdd;
  t[87] = VkNumpad0 + 1; t[88] = VkNumpad0 + 2; t[89] = VkNumpad0 + 3; t[90] = VkNumpad0; t[91] = VkDecimal;
  t[95] = VkF1 + 10; t[96] = VkF1 + 11; t[104] = VkReturn; t[105] = VkControl; t[106] = VkDivide;
  t[108] = VkMenu; t[110] = VkHome; t[111] = VkUp; t[112] = VkPrior; t[113] = VkLeft; t[114] = VkRight;
  t[115] = VkEnd; t[116] = VkDown; t[117] = VkNext; t[118] = VkInsert; t[119] = VkDelete;
  return t;
}();

// The unshifted key of each shifted US symbol.
struct Shifted {
  int key;
  uint16_t code;
};
constexpr Shifted ShiftedSymbols[] = {
    {Qt::Key_Exclam, '1'},      {Qt::Key_At, '2'},           {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},     {Qt::Key_AsciiCircum, '6'},  {Qt::Key_Ampersand, '7'},  {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},   {Qt::Key_ParenRight, '0'},   {Qt::Key_Underscore, VkOemMinus},
    {Qt::Key_Plus, VkOemPlus},  {Qt::Key_Colon, VkOem1},     {Qt::Key_QuoteDbl, VkOem7}, {Qt::Key_Less, VkOemComma},
    {Qt::Key_Greater, VkOemPeriod}, {Qt::Key_Question, VkOem2}, {Qt::Key_AsciiTilde, VkOem3},
    {Qt::Key_BraceLeft, VkOem4}, {Qt::Key_Bar, VkOem5},      {Qt::Key_BraceRight, VkOem6},
    {Qt::Key_Minus, VkOemMinus}, {Qt::Key_Equal, VkOemPlus},  {Qt::Key_Semicolon, VkOem1},
    {Qt::Key_Apostrophe, VkOem7}, {Qt::Key_Comma, VkOemComma}, {Qt::Key_Period, VkOemPeriod},
    {Qt::Key_Slash, VkOem2},    {Qt::Key_QuoteLeft, VkOem3}, {Qt::Key_BracketLeft, VkOem4},
    {Qt::Key_Backslash, VkOem5}, {Qt::Key_BracketRight, VkOem6},
};

}  // namespace

uint16_t VirtualKeyFromX11Keycode(uint32_t keycode) { return keycode < X11Keycodes.size() ? X11Keycodes[keycode] : 0; }

uint16_t VirtualKeyFromQtKey(int key, Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::KeypadModifier) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint16_t>(VkNumpad0 + key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Asterisk: return VkMultiply;
      case Qt::Key_Plus: return VkAdd;
      case Qt::Key_Minus: return VkSubtract;
      case Qt::Key_Period: case Qt::Key_Comma: return VkDecimal;
      case Qt::Key_Slash: return VkDivide;
      case Qt::Key_Enter: return VkReturn;
      default: break;
    }
  }
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return static_cast<uint16_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<uint16_t>(VkF1 + key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return VkBack;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VkTab;
    case Qt::Key_Return: case Qt::Key_Enter: return VkReturn;
    case Qt::Key_Shift: return VkShift;
    case Qt::Key_Control: return VkControl;
    case Qt::Key_Alt: return VkMenu;
    case Qt::Key_CapsLock: return VkCapital;
    case Qt::Key_Escape: return VkEscape;
    case Qt::Key_Space: return VkSpace;
    case Qt::Key_PageUp: return VkPrior;
    case Qt::Key_PageDown: return VkNext;
    case Qt::Key_End: return VkEnd;
    case Qt::Key_Home: return VkHome;
    case Qt::Key_Left: return VkLeft;
    case Qt::Key_Up: return VkUp;
    case Qt::Key_Right: return VkRight;
    case Qt::Key_Down: return VkDown;
    case Qt::Key_Insert: return VkInsert;
    case Qt::Key_Delete: return VkDelete;
    default: break;
  }
  for (const Shifted& s : ShiftedSymbols)
    if (s.key == key) return s.code;
  return 0;
}

uint16_t VirtualKeyOf(const QKeyEvent& event) {
  static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
  if (x11 && event.nativeScanCode() != 0)
    if (const uint16_t code = VirtualKeyFromX11Keycode(event.nativeScanCode())) return code;
  return VirtualKeyFromQtKey(event.key(), event.modifiers());
}

ShiftState ShiftStateOf(const QKeyEvent& event) {
  const Qt::KeyboardModifiers m = event.modifiers();
  ShiftState s = static_cast<ShiftState>(((m & Qt::ShiftModifier) ? ssShift : 0) | ((m & Qt::AltModifier) ? ssAlt : 0) |
                                         ((m & Qt::ControlModifier) ? ssCtrl : 0));
  // Platforms differ in whether a modifier key's own event already carries its flag.
  ShiftState own = 0;
  switch (event.key()) {
    case Qt::Key_Shift: own = ssShift; break;
    case Qt::Key_Control: own = ssCtrl; break;
    case Qt::Key_Alt: own = ssAlt; break;
    default: break;
  }
  if (own) s = static_cast<ShiftState>(event.type() == QEvent::KeyPress ? (s | own) : (s & ~own));
  return s;
}

}  // namespace zelvo
