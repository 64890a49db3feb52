// The main window's options dialog and debugger windows: builds them for the window on first use, connects
// the dialog's rows to the live tape and Beta Disk drives, and offers the calls the composition root
// installs as the debugger's and the ROM list's seams.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace zelvo {

class TfrmMainWnd;

// Makes the window the parent of the options dialog and the debugger windows and fills its
// showSetupDialog and refreshDebugger hooks; the windows themselves are built when first asked for.
void AttachDialogs(TfrmMainWnd& window);
// The options dialog's tab for a command's tab name ("Generic", "Video", "Tape" ...); 0 for a name
// the dialog does not have.
int SetupTabIndex(const QString& name);
// The windows of the main window in force, built on the first call; none without a main window.
class TfrmSetup;
class TfrmDebug;
TfrmSetup* DesktopSetupDialog();
TfrmDebug* DesktopDebugWindow();
// The debugger's window if it has been built, else none.
TfrmDebug* BuiltDebugWindow();

// The seams the desktop program installs.
void DesktopSetEmulationState(int32_t state);
void DesktopStepInstruction();
void DesktopRedrawDebugger();
void DesktopDebuggerStopped(const std::string& reason);
// The options dialog's ROM row once it has been shown, else the row stored in the configuration file.
std::optional<std::string> DesktopRomListName(int32_t slot);

}  // namespace zelvo
