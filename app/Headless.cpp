#include "app/Headless.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>

#include "app/FrameDriver.h"
#include "app/KeyTyper.h"
#include "app/MachineControl.h"
#include "app/MediaFiles.h"
#include "app/ProgramFiles.h"
#include "app/RzxSession.h"
#include "app/Session.h"
#include "app/WavFile.h"
#include "app/Wiring.h"
#include "debugger/Debugger.h"
#include "debugger/Listing.h"
#include "machine/ConfigKeys.h"
#include "machine/Display.h"
#include "machine/Hardware.h"
#include "machine/Models.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "media/Betadisk.h"
#include "media/MediaState.h"
#include "media/Pok.h"
#include "media/Snapshots.h"
#include "media/Plus3Drives.h"
#include "media/Tape.h"
#include "platform/AtomicFile.h"
#include "platform/ImageFile.h"
#include "platform/Signals.h"
#include "processor/Memory.h"
#include "processor/Z80.h"
#include "sound/WaveOutput.h"

namespace zelvo {

void StderrHost::Line(const char* kind, std::string_view text) {
  // One line each: the line breaks of a box's text become spaces.
  std::string line = "zelvo: ";
  line += kind;
  for (char c : text) {
    if (c == '\r') continue;
    line += c == '\n' ? ' ' : c;
  }
  while (line.find("  ") != std::string::npos) line.replace(line.find("  "), 2, " ");
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

void ApplyCommonOptions(const CommandLine& cl) {
  if (!cl.config.empty()) SetConfigPath(cl.config);
  if (!cl.roms.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(cl.roms, ec))
      CurrentHost().ShowWarning("The ROM folder " + cl.roms + " given with --roms does not exist; it is not searched.");
    SetRomFolder(cl.roms);
  }
  for (const auto& [key, value] : cl.settings) {
    if (!IsKnownConfigKey(key))
      CurrentHost().ShowWarning("--set " + key + ": Zelvo has no setting of that name; it is ignored.");
    SetSettingOverride(key, value);
  }
  if (cl.model) SetSettingOverride("EmulatedModel", std::to_string(*cl.model));
  if (cl.tapeSignal) SetSettingOverride("TapeFastLoad", "0");
}

std::optional<uint16_t> CommandLineAddress(const std::string& text, int& status) {
  std::optional<uint16_t> value = ParseAddress(text, Debugger.symbols, false);
  if (!value) {
    std::fprintf(stderr, "zelvo: \"%s\" is neither an address nor a label of the --symbols file\n", text.c_str());
    status = 2;
  }
  return value;
}

bool ApplyBreakOptions(const CommandLine& cl, int& status) {
  if (!cl.symbols.empty() && !LoadSymbols(cl.symbols)) {
    status = 1;
    return false;
  }
  for (const std::string& text : cl.breaks) {
    const std::optional<uint16_t> at = CommandLineAddress(text, status);
    if (!at) return false;
    Breakpoint b;
    b.first = b.last = *at;
    AddBreakpoint(std::move(b));
  }
  return true;
}

namespace {

WavWriter* wavOut = nullptr;

void WriteWavFrame(const uint8_t* samples, int32_t count) {
  if (wavOut) wavOut->Write(samples, static_cast<size_t>(count));
}

std::string WriteScreenshot(const std::string& file, const StderrHost& host) {
  if (host.presented == 0 || !Output) return "Cannot write " + file + ": no picture has been shown yet";
  return WritePictureFile(file);
}

// Each output is tried whatever became of the others; a failure is reported and makes the status 1.
void Report(const std::string& error, int& status) {
  if (error.empty()) return;
  CurrentHost().ShowError(error);
  status = 1;
}

// --save-disks: every changed disk goes to its own TRD file, or to NAME.trd beside an SCL or Hobeta
// source; a changed +3 disk to its own DSK file. Without it the changed disks meet the save question
// at shutdown, which is answered No.
bool SaveChangedDisks() {
  bool saved = true;
  for (int32_t drive = 0; drive < 2; ++drive) {
    if (std::string error = SaveDsk(drive); !error.empty()) {
      CurrentHost().ShowError("The disk in drive " + std::string(drive == 0 ? "A:" : "B:") +
                              " could not be saved: " + error + ".");
      saved = false;
    }
  }
  for (int32_t drive = 0; drive < 4 && Emulated.Media->Betadisk; ++drive) {
    TDiskIO& disk = Emulated.Media->Betadisk->Drives[drive];
    if (!disk.Modified) continue;
    const std::string letter(1, static_cast<char>('A' + drive));
    const std::filesystem::path target = disk.SaveTarget();
    std::string reason;
    if (target.empty()) {
      CurrentHost().ShowWarning("The changed disk in drive " + letter + " has no file and is not saved.");
    } else if (!disk.WriteImage(target, reason)) {
      CurrentHost().ShowError("The disk in drive " + letter + " could not be saved to \"" + target.string() +
                              "\": " + reason + ".");
      // Said once: the shutdown's save question would only be answered No.
      disk.Modified = false;
      saved = false;
    } else {
      disk.Modified = false;
    }
  }
  return saved;
}

// Nobody is there to ask for a value, so a trainer that asks is left out.
void ApplyEveryTrainer(const std::vector<PokTrainer>& trainers) {
  for (const PokTrainer& trainer : trainers) {
    if (trainer.asksValue())
      CurrentHost().ShowWarning("The trainer \"" + trainer.name + "\" asks for a value and is not applied.");
    else
      ApplyTrainer(trainer, 0);
  }
}

// --trace: the lines go through a buffer to a file that appears under its name only once it is
// complete.
struct TraceFile {
  AtomicFileWriter file;
  std::string buffer;
  void Flush() {
    file.Write(buffer.data(), buffer.size());
    buffer.clear();
  }
};
TraceFile* traceFile = nullptr;

void WriteTraceLine(const char* line, size_t size) {
  traceFile->buffer.append(line, size);
  if (traceFile->buffer.size() >= (1u << 16) - 256) traceFile->Flush();
}

// What a run stopped at a breakpoint tells: the registers, then the code around PC.
void PrintBreak() {
  std::string text = RegisterLine() + "\n";
  const uint16_t start = ListingStart(Emulated.Cpu->Z80.PC, 4);
  int before = 0;
  for (uint16_t a = start; a != Emulated.Cpu->Z80.PC && before < 8; ++before) a = static_cast<uint16_t>(a + ListInstruction(a, Debugger.symbols).length);
  for (const ListingLine& line : ListFrom(start, before + 8, Debugger.symbols))
    text += ListingText(line, line.address == Emulated.Cpu->Z80.PC, HasExecuteBreakpoint(line.address)) + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// --trace and --trace-from: the file is opened once the machine stands. False with the message given
// when it cannot be used.
bool SetUpTrace(const CommandLine& cl, TraceFile& trace, int& status) {
  if (cl.trace.empty()) return true;
  std::optional<uint16_t> from;
  if (cl.traceFrom && !(from = CommandLineAddress(*cl.traceFrom, status))) return false;
  if (std::string error = trace.file.Open(cl.trace); !error.empty()) {
    CurrentHost().ShowError(error);
    status = 1;
    return false;
  }
  trace.buffer.reserve(1u << 16);
  traceFile = &trace;
  SetTraceOutput(WriteTraceLine, from.has_value(), from.value_or(0));
  return true;
}

int Run(const CommandLine& cl, StderrHost& host) {
  std::optional<KeyTyper> typer;
  if (cl.type) {
    std::string error;
    typer = KeyTyper::Parse(*cl.type, error);
    if (!typer) {
      std::fprintf(stderr, "zelvo: %s\n", error.c_str());
      return 2;
    }
  }

  // Checked whole before the machine starts, so a bad file changes nothing.
  std::vector<PokTrainer> trainers;
  if (!cl.pok.empty()) {
    std::string reason;
    auto read = ReadPokFile(cl.pok, reason);
    if (!read) {
      CurrentHost().ShowError("The trainer file \"" + cl.pok + "\" cannot be used: " + reason + ".");
      return 1;
    }
    trainers = std::move(*read);
  }

  StartEmulator();
  if (host.terminate) return 1;
  if (!cl.realtime) Emulated.Hw->FrameLoop.FramePeriodUs = 0;

  for (int32_t drive = 1; drive < 4; ++drive) {
    if (!cl.disks[drive].empty() && !OpenDiskFile(cl.disks[drive], drive)) return 1;
  }

  // Opened only once the machine stands, so a run refused at start-up leaves no file behind.
  WavWriter wav;
  if (!cl.wav.empty()) {
    if (std::string error = wav.Open(cl.wav, SoundOutputFormat()); !error.empty()) {
      CurrentHost().ShowError(error);
      return 1;
    }
    wavOut = &wav;
    InstallFrameAudioTap(WriteWavFrame);
  }

  if (!cl.tapeOut.empty()) SetTapeOutFile(cl.tapeOut);
  // A snapshot opened below puts the frame clock where it was saved.
  Emulated.Hw->FrameLoop.Clock = -Emulated.Hw->FrameLoop.FrameTStates;
  struct RzxRelease {
    ~RzxRelease() { Session.Rzx = RzxSessionState{}; }
  } rzxRelease;
  // From the machine as it starts: the files opened below become parts of the recording.
  if (!cl.record.empty()) StartRzxRecording(cl.record);
  for (const std::string& file : cl.files) {
    // The window's boxes say a missing ROM "could not be found" as information; a script is told
    // that its run stops on an error.
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec)) && !OpensAsNewDisk(file)) {
      CurrentHost().ShowError("Cannot open \"" + file + "\": there is no such file.");
      return 1;
    }
    if (!OpenMediaFile(file) || host.terminate) return 1;
  }

  int status = 0;
  TraceFile trace;
  // However the run ends, the debugger lets go of the trace before the file goes.
  struct TraceRelease {
    ~TraceRelease() {
      SetTraceOutput(nullptr, false, 0);
      traceFile = nullptr;
    }
  } release;
  if (!ApplyBreakOptions(cl, status) || !SetUpTrace(cl, trace, status)) return status;

  int32_t frame = 0;
  bool stopped = false;
  for (; frame < cl.frames && StopSignal() == 0 && !stopped; ++frame) {
    if (typer) typer->BeforeFrame(frame, cl.typeAt);
    // At the typing frame a booting ROM has cleared its memory and will not wipe the pokes.
    if (frame == cl.typeAt) ApplyEveryTrainer(trainers);
    RunEmulatedFrame();
    PaceFrame();
    if (host.terminate) return 1;
    stopped = Debugger.mode == DebugPaused;
  }
  if (stopped)
    PrintBreak();
  else if (typer && !typer->Finished(frame, cl.typeAt))
    CurrentHost().ShowWarning("The run ended before --type had typed all of its text; give more --frames.");
  if (!cl.breaks.empty() && !stopped) CurrentHost().ShowWarning("The run ended without reaching a --break address.");
  if (traceFile) {
    SetTraceOutput(nullptr, false, 0);
    trace.Flush();
    traceFile = nullptr;
    Report(trace.file.Commit(), status);
  }

  if (Session.Rzx.mode == RzxMode::Playing || !Session.Rzx.endText.empty()) CurrentHost().ShowInformation(RzxStatusText() + ".");
  if (!cl.record.empty() && !FinishRzxRecording()) status = 1;
  if (!cl.screenshot.empty()) Report(WriteScreenshot(cl.screenshot, host), status);
  if (!cl.scr.empty()) Report(WriteScrFile(cl.scr), status);
  if (!cl.save.empty() && !SaveMediaFile(cl.save)) status = 1;
  if (cl.saveDisks && !SaveChangedDisks()) status = 1;
  if (Emulated.Media->TapeOut.Failed) status = 1;  // a SAVE to tape that was not written is an output lost
  InstallFrameAudioTap(nullptr);
  wavOut = nullptr;
  if (!cl.wav.empty()) Report(wav.Close(), status);
  return StopSignal() != 0 ? 128 + StopSignal() : status;
}

}  // namespace

int RunHeadless(const CommandLine& cl) {
  StderrHost host;
  SetHost(&host);
  CatchStopSignals();
  ApplyCommonOptions(cl);
  InstallEmulatorSeams();
  SwitchToPlus3WithoutAsking();
  // Unpaced, the sound would reach a device hundreds of times faster than it could play; --wav
  // still gets every sample.
  if (!cl.realtime) LeaveAudioDeviceClosed();
  int status;
  try {
    status = Run(cl, host);
  } catch (const std::bad_alloc&) {
    host.ShowGeneralError("There is not enough memory to go on.");
    status = 1;
  } catch (const std::exception& e) {
    host.ShowGeneralError(e.what());
    status = 1;
  }
  InstallFrameAudioTap(nullptr);
  wavOut = nullptr;
  CloseWaveOut();
  CloseEmulator();
  SetHost(nullptr);
  return status;
}

}  // namespace zelvo
