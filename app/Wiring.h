// The composition root: connects the processor's seams and the start-up's device calls to the modules
// that fill them, once, before start-up.
#pragma once

#include <cstdint>

#include "processor/Seams.h"

namespace zelvo {

void InstallEmulatorSeams();

// What the desktop window adds, installed after InstallEmulatorSeams: the console log writer, the
// window's sizing of its picture area (after the size has been written back) and the ROM rows read
// from the configuration file.
struct DesktopSeams {
  void (*ConsoleLog)(LogLevel level, const char* text, uint16_t value, bool force) = nullptr;
  void (*SizeWindow)(int32_t width, int32_t height) = nullptr;
};
void InstallDesktopSeams(const DesktopSeams& desktop);
// Puts every seam back to its default and frees the devices (tests).
void ResetEmulator();

}  // namespace zelvo
