// The pictures built into the program (icon, keyboard): registered once before the first window.
#pragma once

class QIcon;

namespace zelvo {
void InitFrontendResources();
// The program's icon for its windows: zelvo.svg drawn at each of these sizes beforehand, since the
// SVG itself would bring Qt's SVG icon engine into every start to draw it at four sizes.
constexpr int ProgramIconSizes[] = {16, 32, 48, 64};
QIcon ProgramIcon();
}
