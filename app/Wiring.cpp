#include "app/Wiring.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "app/Machine.h"
#include "app/MachineRun.h"
#include "app/RomRows.h"
#include "app/RzxSession.h"
#include "app/Session.h"
#include "app/TapeAutoLoad.h"
#include "app/TapeDeck.h"
#include "debugger/Debugger.h"
#include "machine/Display.h"
#include "machine/Hardware.h"
#include "machine/Keyboard.h"
#include "machine/MemoryMap.h"
#include "machine/Models.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "media/Betadisk.h"
#include "media/MediaState.h"
#include "media/Plus3Drives.h"
#include "media/Tape.h"
#include "media/TapeSignal.h"
#include "processor/Z80.h"
#include "sound/AY8912.h"
#include "sound/WaveOutput.h"

namespace zelvo {

namespace {

std::unique_ptr<TVideoRendererClass> (*makeRenderer)(uint8_t kind) = nullptr;

// The screen generator of the display mode: 0 the indexed kind, 1 RGB, anything else the overlay.
// Without a renderer factory (the headless runner) every mode shows the indexed kind.
std::unique_ptr<TOutput> MakeOutput(int32_t mode, bool border) {
  const uint8_t kind = mode == 0 ? OutputGdi : mode == 1 ? OutputRgb : OutputOverlay;
  if (kind == OutputGdi || !makeRenderer) return std::make_unique<TOutput>(OutputGdi, border);
  std::unique_ptr<TVideoRendererClass> renderer = makeRenderer(kind);
  if (renderer) {
    auto output = std::make_unique<TOutput>(kind, border, std::move(renderer));
    if (output->Renderer() && output->Renderer()->GetPixelFormatCode() != PixelFormatNone) return output;
  }
  // A renderer that cannot draw would leave the window black without a word.
  const char* warning = kind == OutputRgb
                            ? "The DirectDraw display could not be initialised; the picture is shown by GDI."
                            : "The Overlay display could not be initialised; the picture is shown by GDI.";
  ConsoleLog(LogWarning, warning, 0, true);
  // Also where whoever started the program sees it: the console window may never be opened.
  std::fprintf(stderr, "zelvo: %s\n", warning);
  return std::make_unique<TOutput>(OutputGdi, border);
}

bool (*consoleLogSpent)() = nullptr;
void (*sizeWindow)(int32_t width, int32_t height) = nullptr;
bool audioLeftClosed = false;

}  // namespace

// The display set-up: a new screen generator from the display settings, and the settings written
// back.
void SetUpDisplay(int32_t mode, bool border, bool flash, int32_t frameSkip) {
  Output.reset();  // the old renderer lets go of the window before the new one takes it
  Output = MakeOutput(mode, border);
  Output->frameSkip = static_cast<uint8_t>(frameSkip);
  Output->flashEnabled = flash;
  Settings& config = Emulated.Hw->Config;
  config.DisplayMode = mode;
  config.DisplayBorder = border;
  config.DisplayFrameSkip = static_cast<uint8_t>(frameSkip);
  config.EmulatedFlash = flash;
  for (const SettingKey key : {SettingKey("DisplayMode"), SettingKey("DisplayBorder"), SettingKey("DisplayFrameSkip"),
                               SettingKey("EmulatedFlash")})
    SaveSetting(config, key);
}

void SetWindowSize(int32_t width, int32_t height) {
  Emulated.Hw->Config.DisplayWidth = width;
  Emulated.Hw->Config.DisplayHeight = height;
  SaveSetting(Emulated.Hw->Config, "DisplayWidth");
  SaveSetting(Emulated.Hw->Config, "DisplayHeight");
  if (sizeWindow) sizeWindow(width, height);
}

void CreateDevices() {
  CreateBetadisk();
  Emulated.Media->TapeInfo = TTapeInfo{};
  Emulated.Media->TapeOut = TapeOutState{};
}

void FreeDevices() {
  FreeBetadisk();
  for (int32_t drive = 0; drive < 2; ++drive) OfferToSaveDsk(drive);
  ResetTapeDeck();
  Emulated.Media->TapeInfo = TTapeInfo{};
  Emulated.Media->TapeOut = TapeOutState{};
  FreeAY();
  Output.reset();
}

bool AudioDeviceLeftClosed() { return audioLeftClosed; }

// A model switch makes a fresh generator and chooses the sound stream for the model.
void RecreateSound() {
  RecreateAY();
  SelectSoundOutput({.model = Emulated.Hw->CurrentModel, .frameTStates = Emulated.Hw->FrameLoop.FrameTStates, .sampleTStates = Emulated.Hw->SampleTStates},
                    Emulated.Hw->Config);
}

// The breakpoint check costs a call before every instruction, so it is the run loop's seam only
// while the debugger has a breakpoint to check; the same for the trace after every instruction.
void SetBreakpointCheck(bool installed) { Seams.CheckBreakpoints = installed ? CheckBreakpoints : nullptr; }
void SetTraceCheck(bool installed) { Seams.AfterInstruction = installed ? TraceAfterInstruction : nullptr; }

// The port breakpoints see every access of their direction before the machine's ports do; without
// one the bus calls the ports alone.
void SetAccessChecks(uint8_t kinds) {
  SetPortChecks(kinds & KindBit(BreakKind::PortIn) ? CheckPortIn : nullptr,
                kinds & KindBit(BreakKind::PortOut) ? CheckPortOut : nullptr);
  SetMemoryChecks(kinds & KindBit(BreakKind::Read) ? CheckMemoryRead : nullptr,
                  kinds & KindBit(BreakKind::Write) ? CheckMemoryWrite : nullptr);
}

void InstallEmulatorSeams() {
  audioLeftClosed = false;
  Debugger.hooks.SetBreakpointCheck = SetBreakpointCheck;
  Debugger.hooks.SetTraceCheck = SetTraceCheck;
  Debugger.hooks.SetAccessChecks = SetAccessChecks;
  // The window and the headless runner take each slot's ROM file from the same keys of the
  // configuration file chosen (with --set over them).
  FillRomRowsFromSettings();
  InstallStartUpSeams({.RomListName = RomRowName});
}

void SelectTapeSeams(bool fastSignal) { SetFrameSound(fastSignal ? FrameSound::Silent : FrameSound::Heard); }

void InstallFrameAudioTap(FrameAudioTapFn tap) { Emulated.Sound->FrameAudioTap = tap; }
void LeaveAudioDeviceClosed() { audioLeftClosed = true; }

void InstallDesktopSeams(const DesktopSeams& desktop) {
  Seams.ConsoleLog = desktop.ConsoleLog;
  consoleLogSpent = desktop.ConsoleLogSpent;
  sizeWindow = desktop.SizeWindow;
  Debugger.hooks.SetEmulationState = desktop.SetEmulationState;
  Debugger.hooks.StepInstruction = desktop.StepInstruction;
  Debugger.hooks.Redraw = desktop.RedrawDebugger;
  Debugger.hooks.Stopped = desktop.DebuggerStopped;
  makeRenderer = desktop.MakeRenderer;
  // A window that ended for a missing ROM would end again at every start until ZELVO.INI is edited.
  InstallStartUpSeams({.MissingRoms = MissingRomPolicy::Start48K,
                       .RomListName = desktop.RomListName ? desktop.RomListName : RomRowName});
}

void DropSpentConsoleLog() {
  if (Seams.ConsoleLog && consoleLogSpent && consoleLogSpent()) Seams.ConsoleLog = nullptr;
}

void ResetEmulator() {
  sizeWindow = nullptr;
  audioLeftClosed = false;
  consoleLogSpent = nullptr;
  makeRenderer = nullptr;
  CloseWaveOut();
  FreeDevices();
  ResetTapeDeck();
  ForgetOpenedRom();
  SelectStartUpMachine();
  RenewRunningMachine();
  ResetMachineEdge();
  CancelTapeAutoLoad();
  ResetDebuggerModule();
  SetFrameSound(FrameSound::Heard);
  SetPortChecks(nullptr, nullptr);
  SetMemoryChecks(nullptr, nullptr);
  Session.Rzx = RzxSessionState{};
}

}  // namespace zelvo
