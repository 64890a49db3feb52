// zelvo: the desktop program and, with --headless, the headless runner.
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Headless.h"
#include "frontend/DesktopProgram.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto cl = zelvo::ParseCommandLine(args, error);
  if (!cl) {
    std::fprintf(stderr, "zelvo: %s\n", error.c_str());
    return 2;
  }
  if (cl->help) {
    std::fputs(zelvo::UsageText(), stdout);
    return 0;
  }
  if (cl->version) {
    std::printf("zelvo %s\n", ZELVO_VERSION);
    return 0;
  }
  if (!cl->headless) {
    std::string reason;
    if (zelvo::DesktopDisplayAvailable(reason)) return zelvo::RunDesktop(*cl, argc, argv);
    std::fprintf(stderr, "zelvo: %s; running the headless boot instead\n", reason.c_str());
  }
  return zelvo::RunHeadless(*cl);
}
