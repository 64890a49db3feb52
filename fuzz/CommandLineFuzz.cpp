// Any command line, and any --type text.
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/KeyTyper.h"
#include "fuzz/FuzzTarget.h"
#include "machine/Keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::string arg;
  for (char c : text) {
    if (c == '\0' || c == ' ') {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += c;
    }
  }
  args.push_back(arg);
  std::string error;
  (void)zelvo::ParseCommandLine(args, error);
  if (auto typer = zelvo::KeyTyper::Parse(text, error)) {
    for (int32_t frame = 0; frame < 400 && !typer->Finished(frame, 0); ++frame) typer->BeforeFrame(frame, 0);
  }
  return 0;
}
