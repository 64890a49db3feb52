#include "app/Headless.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "app/FrameDriver.h"
#include "app/KeyTyper.h"
#include "app/MediaFiles.h"
#include "app/WavFile.h"
#include "app/Wiring.h"
#include "machine/ModDisplay.h"
#include "machine/Models.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "platform/ImageFile.h"
#include "processor/Z80.h"
#include "sound/modWaveOut.h"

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
  if (!cl.roms.empty()) SetRomFolder(cl.roms);
  for (const auto& [key, value] : cl.settings) SetSettingOverride(key, value);
  if (cl.model) SetSettingOverride("EmulatedModel", std::to_string(*cl.model));
}

namespace {

WavWriter* wavOut = nullptr;

void WriteWavFrame(const uint8_t* samples, int32_t count) {
  if (wavOut) wavOut->Write(samples, static_cast<size_t>(count));
}

void WriteScr(const std::string& file) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(PageStore[ScreenPage]), 6912);
  out.close();
  if (!out) throw IoError("Cannot write " + file);
}

void WriteScreenshot(const std::string& file) {
  std::vector<uint8_t> rgb;
  if (!Output || !Output->CopyPictureRgb(rgb)) throw IoError("No picture has been shown to write to " + file);
  WritePng(file, Output->PictureWidth(), Output->PictureHeight(), rgb);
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
  std::unique_ptr<WavWriter> wav;
  if (!cl.wav.empty()) {
    wav = std::make_unique<WavWriter>(cl.wav);
    wavOut = wav.get();
    FrameAudioTap = WriteWavFrame;
  }

  StartEmulator();
  if (host.terminate) return 1;
  if (!cl.realtime) FramePeriod = 0;

  for (const std::string& file : cl.files) {
    if (!OpenMediaFile(file) || host.terminate) return 1;
  }

  int32_t frameClock = -FrameTStates;
  for (int32_t frame = 0; frame < cl.frames; ++frame) {
    if (typer) typer->BeforeFrame(frame, cl.typeAt);
    RunEmulatedFrame(frameClock);
    if (host.terminate) return 1;
  }

  int status = 0;
  if (!cl.screenshot.empty()) WriteScreenshot(cl.screenshot);
  if (!cl.scr.empty()) WriteScr(cl.scr);
  if (!cl.save.empty() && !SaveMediaFile(cl.save)) status = 1;
  if (wav) wav->Close();
  return status;
}

}  // namespace

int RunHeadless(const CommandLine& cl) {
  StderrHost host;
  SetHost(&host);
  ApplyCommonOptions(cl);
  InstallEmulatorSeams();
  int status;
  try {
    status = Run(cl, host);
  } catch (const std::exception& e) {
    host.ShowGeneralError(e.what());
    status = 1;
  }
  FrameAudioTap = nullptr;
  wavOut = nullptr;
  if (StartUp.SoundActive()) StartUp.CloseWaveOut();
  CloseEmulator();
  SetHost(nullptr);
  return status;
}

}  // namespace zelvo
