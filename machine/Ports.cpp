#include "machine/Ports.h"

namespace zelvo {

int32_t glBeeperVal = 0;
int32_t AySelectedRegister = 0;

namespace {
void NoBetadisk(int32_t, uint8_t&) {}
uint8_t NoAyRead(int32_t) { return 0xFF; }
void NoAyWrite(int32_t, uint8_t) {}
}  // namespace

void (*BetadiskPortAccess)(int32_t, uint8_t&) = NoBetadisk;
uint8_t (*AyReadRegister)(int32_t) = NoAyRead;
void (*AyWriteRegister)(int32_t, uint8_t) = NoAyWrite;

}  // namespace zelvo
