// The headless runner: the desktop program's start-up, frames and commands without any window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "platform/Host.h"

namespace zelvo {

// Messages that would be boxes go to standard error, one line each; a Yes/No question takes its
// default answer, No.
class StderrHost : public Host {
 public:
  void ShowInformation(std::string_view text) override { Line("", text); }
  void ShowError(std::string_view text) override { Line("error: ", text); }
  void ShowWarning(std::string_view text) override { Line("warning: ", text); }
  bool AskYesNo(std::string_view text) override {
    Line("question (answered No): ", text);
    return false;
  }
  void SetStatusPanel(std::string_view text) override { status = text; }
  void RequestTerminate() override { terminate = true; }
  void ShowGeneralError(std::string_view text) override { Line("error: ", text); }
  void PresentPicture(const IndexedPicture&) override { ++presented; }
  std::optional<std::string> ChooseFile(std::string_view filter) override {
    Line("file dialog (cancelled): ", filter);
    return std::nullopt;
  }

  bool terminate = false;
  int presented = 0;
  std::string status;

 private:
  static void Line(const char* kind, std::string_view text);
};

// Runs the whole headless session; returns the exit status (0 done, 1 terminated, a file refused or an
// output not written, 128 + the signal number when SIGINT or SIGTERM ended it).
int RunHeadless(const CommandLine& commandLine);

// Applies the options shared with the desktop program: configuration file, ROM folder, overrides.
void ApplyCommonOptions(const CommandLine& commandLine);
// The debugger's options both programs take, once the emulator's seams are installed: the labels of
// --symbols, then the breakpoints of --break. False (the reason given, status 1 for a label file
// refused, 2 for an address that is none) when one cannot be used.
bool ApplyBreakOptions(const CommandLine& commandLine, int& status);
// An address of the command line: a number or a label of the loaded --symbols file.
std::optional<uint16_t> CommandLineAddress(const std::string& text, int& status);

}  // namespace zelvo
