#include "machine/Ports.h"

#include "machine/ModDisplay.h"

namespace zelvo {

int32_t glBeeperVal = 0;
int32_t AySelectedRegister = 0;

namespace {
void NoBetadisk(int32_t, uint8_t&) {}
uint8_t NoAyRead(int32_t) { return 0xFF; }
void NoAyWrite(int32_t, uint8_t) {}
uint8_t NoTape() { return 0x40; }
}  // namespace

void (*BetadiskPortAccess)(int32_t, uint8_t&) = NoBetadisk;
uint8_t (*AyReadRegister)(int32_t) = NoAyRead;
void (*AyWriteRegister)(int32_t, uint8_t) = NoAyWrite;
uint8_t (*TapeEarInput)() = NoTape;

void UpdateBeeperLevel(uint8_t value) {
  glBeeperVal = (value & 0x10) ? 31 : (value & 0x08) ? 2 : 0;
  if (glBeeperVal > 0) ConsoleLog(LogInfo, "glBeeperVal=on", 0, true);
}

void PortDecoding::UlaWrite(uint8_t value) {
  SetBorderColour(value & 7);
  UpdateBeeperLevel(value);
}

void ResetPortsModule() {
  glBeeperVal = 0;
  AySelectedRegister = 0;
  BetadiskPortAccess = NoBetadisk;
  AyReadRegister = NoAyRead;
  AyWriteRegister = NoAyWrite;
  TapeEarInput = NoTape;
}

}  // namespace zelvo
