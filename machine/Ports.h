// The I/O port handlers of each model family, the Multiface port decoders, the beeper level and the
// seams through which the ports reach devices that live in later modules.
#pragma once

#include <cstdint>

namespace zelvo {

// Beeper level mixed into every sound sample: 0, 2 (MIC) or 31 (speaker).
extern int32_t glBeeperVal;
// The AY register selected through port 0xFFFD.
extern int32_t AySelectedRegister;

// Devices the ports reach that live in later modules; no-op defaults.
// Beta Disk: codes 0..7 the controller registers (even read into the byte, odd write it), 8/9 the
// system register.
extern void (*BetadiskPortAccess)(int32_t code, uint8_t& value);
extern uint8_t (*AyReadRegister)(int32_t reg);
extern void (*AyWriteRegister)(int32_t reg, uint8_t value);

}  // namespace zelvo
