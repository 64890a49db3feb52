#include "frontend/DesktopProgram.h"

#include <malloc.h>

#include <QApplication>
#include <QIcon>
#include <QThreadPool>
#include <cstdlib>

#include "app/Headless.h"
#include "app/MachineControl.h"
#include "app/Wiring.h"
#include "frontend/Desktop.h"
#include "frontend/DesktopDialogs.h"
#include "frontend/QtHost.h"
#include "frontend/Resources.h"
#include "frontend/UConsole.h"
#include "frontend/UMain.h"
#include "frontend/WindowVideo.h"
#include "machine/StartUp.h"
#include "platform/AudioDevice.h"
#include "sound/WaveOutput.h"

namespace zelvo {

namespace {

void SizeMainWindow(int32_t width, int32_t height) {
  if (Desktop.MainWnd) Desktop.MainWnd->SizePictureArea(width, height);
}

}  // namespace

int RunDesktop(const CommandLine& cl, int& argc, char** argv) {
  InitFrontendResources();
  // A silent machine leaves SDL, the sound server and their libraries unloaded.
  SystemWaveOut().SetOpensOnFirstSound(true);
  // Every thread that allocates would get a heap arena of its own; the window's few threads share.
  mallopt(M_ARENA_MAX, 2);
  QApplication app(argc, argv);
  QApplication::setStyle(ProgramStyle());
  // Qt's painting splits large images over a pool of a thread per core, which then idle for half a
  // minute each with a stack and an arena; the window's images are small enough for one.
  QThreadPool::globalInstance()->setMaxThreadCount(1);
  QApplication::setApplicationName("Zelvo");
  QApplication::setApplicationVersion(ZELVO_VERSION);
  QApplication::setDesktopFileName("zelvo");
  QApplication::setWindowIcon(ProgramIcon());

  QtHost host;
  SetDesktopHost(&host);
  SetHost(&host);
  ApplyCommonOptions(cl);
  InstallEmulatorSeams();
  DesktopSeams desktop;
  desktop.ConsoleLog = WriteConsoleLog;
  desktop.ConsoleLogSpent = ConsoleLogSpent;
  desktop.SizeWindow = SizeMainWindow;
  desktop.RomListName = DesktopRomListName;
  desktop.SetEmulationState = DesktopSetEmulationState;
  desktop.StepInstruction = DesktopStepInstruction;
  desktop.RedrawDebugger = DesktopRedrawDebugger;
  desktop.DebuggerStopped = DesktopDebuggerStopped;
  desktop.MakeRenderer = MakeWindowRenderer;
  InstallDesktopSeams(desktop);
  int refused = 0;
  if (!ApplyBreakOptions(cl, refused)) {
    SetHost(nullptr);
    SetDesktopHost(nullptr);
    return refused;
  }
  OpenWindowDisplayModes();

  int status = 0;
  {
    TfrmMainWnd window(cl.files);
    window.show();
    // Without a window manager nothing else gives the new window the keyboard.
    window.activateWindow();
    status = app.exec();
    if (host.terminateRequested && !window.exitCommanded) status = 1;
  }
  CloseWaveOut();
  CloseEmulator();
  SetHost(nullptr);
  SetDesktopHost(nullptr);
  return status;
}

void RequestDesktopExit() {
  if (Desktop.MainWnd) Desktop.MainWnd->ExitCommand();
}

}  // namespace zelvo
