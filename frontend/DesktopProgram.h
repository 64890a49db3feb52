// The desktop program: the Qt application with the main window, from the command line to the last
// window closed.
#pragma once

#include <string>

#include "app/CommandLine.h"

namespace zelvo {

// Runs the window until it closes; the exit status (0, or 1 when the program was asked to terminate
// because a ROM could not be loaded).
int RunDesktop(const CommandLine& commandLine, int& argc, char** argv);

// Ends the program as the Exit command does; for the signal handling, called on the GUI thread.
void RequestDesktopExit();

}  // namespace zelvo
