// The machine layer's part of a machine: the paging latches and the memory map's family, the ports,
// the keyboard matrix, the scan-line counter, the model's values, the frame loop and the settings the
// machine runs with. A fresh value is the state at start-up; app/Machine.h gathers it with the other
// layers' parts into one machine.
#pragma once

#include <array>
#include <cstdint>

#include "machine/BasicRom.h"
#include "machine/ConfigKeys.h"
#include "machine/ExactTiming.h"
#include "machine/FrameLoop.h"
#include "machine/Joystick.h"
#include "processor/Memory.h"

namespace zelvo {

// The page store's pages: 0..7 the RAM banks, 8..14 the Scorpion's further RAM, 15..18 the model's
// ROMs (TR-DOS in 18), 19 the Multiface ROM, 20 the Scorpion's sixteenth RAM bank. Bank 15 has
// storage of its own: were it to share page 15, the Scorpion's start-up RAM test would overwrite its
// own ROM.
constexpr int32_t MultifacePage = 19;
constexpr int32_t TrdosPage = 18;
constexpr int32_t ScorpionBank15Page = 20;
constexpr int32_t RomPage0 = 15;
constexpr int32_t RomPage1 = 16;
constexpr int32_t RomPage2 = 17;
constexpr int32_t RomPage3 = 18;  // shared with TR-DOS: the Beta Disk interface replaces ROM 3
static_assert(RomPage0 == FirstRomPage && RomPage3 == LastRomPage && TrdosPage == LastRomPage);

enum class Slot0Overlay : uint8_t { None, Trdos, Multiface };

enum class PagingFamily : uint8_t { Fixed48K, Zx128, Plus3, Scorpion };

struct PagingState {
  int32_t Latch7FFD = 0;  // last accepted 0x7FFD value; bit 4 selects the ROM
  int32_t Latch1FFD = 0;  // last accepted 0x1FFD value (+2A/+3, Scorpion)
  Slot0Overlay Overlay = Slot0Overlay::None;
  // +2A/+3: slots 1 to 3 follow 0x7FFD once a write has been accepted (or special paging was left).
  bool Plus3Banked = false;
  // Scorpion: what slot 0 keeps while 0x1FFD bits 0-1 are 3.
  int32_t ScorpionHeldSlot0 = RomPage0;
};


// The accepted writes of each family's registers, installed with the family by SetPagingFamily.
using PagingFn = void (*)(uint8_t value);
void NoPaging(uint8_t value);

// Which row of the port decoders (app/PortDecoders.h) a model answers by: the devices on each decoded
// low byte and what 0xFD's A15/A14 select on a write. The Pentagon decodes as the 128K, but its
// paging latch takes no byte from a port read, as the exact 128K's and +2's does.
enum class PortFamilyId : uint8_t { Spectrum48K, Spectrum128K, Plus2A, Plus3, Scorpion, Pentagon };
constexpr int32_t PortFamilyCount = 6;

struct PortsState {
  // Chosen by SetModel: the model's row, and whether the ports are decoded as the hardware decodes
  // them (the exact machine): unassigned ports read the floating bus instead of 0xFF and the
  // scan-line byte, and an odd port reaches the paging latches and the AY by A1 alone (0 on all of
  // 0x7FFD, 0x1FFD, 0xBFFD, 0xFFFD, so 0x7F7D pages as 0x7FFD does) where the simplified machine
  // takes only the low byte 0xFD.
  PortFamilyId Family = PortFamilyId::Spectrum48K;
  bool HardwareDecoding = false;
  // The AY register selected through port 0xFFFD.
  int32_t AySelectedRegister = 0;
  // What bit 6 of port 0xFE reads while no tape plays, by bit 4 of the last write to the port: the
  // exact ULA machines read that bit back (as issue 3 and later boards do), the exact +2A/+3 read 0,
  // the simplified machine reads 1. Chosen by SetModel; EarIdle is the value in force.
  uint8_t EarIdleByBit4[2] = {0x40, 0x40};
  uint8_t EarIdle = 0x40;
};

// The five joystick keys, in this order; their configuration keys are VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT,
// VK_FIRE. A stored code may carry modifier bits above the low byte and then matches no key event.
enum JoystickKey : int32_t { JoyUp = 0, JoyDown = 1, JoyLeft = 2, JoyRight = 3, JoyFire = 4 };
constexpr int32_t JoystickKeyCount = 5;
inline constexpr SettingKey JoystickSettingKeys[JoystickKeyCount] = {"VK_UP", "VK_DOWN", "VK_LEFT", "VK_RIGHT", "VK_FIRE"};
inline constexpr std::array<uint16_t, JoystickKeyCount> DefaultJoystickKeys = {81, 65, 79, 80, 32};  // Q, A, O, P, Space
extern const uint8_t JoystickKempstonBits[JoystickKeyCount];  // 8, 4, 2, 1, 16

struct KeyboardState {
  // Entry k is address line A(8+k); a key that is down has its bit cleared. Bits 5..7 are never
  // cleared. All 0 until start-up releases every key.
  uint32_t KeyboardRows[8] = {};
  // The joystick's directions and fire, from its keys and a game controller, in the Kempston
  // interface's bits: 0 right, 1 left, 2 down, 3 up, 4 fire. The interface fitted (Joystick.h)
  // decides where the machine reads them.
  uint8_t KempstonState = 0;
  // The half-rows (bit k: A(8+k)) the machine has read since the front end last cleared this: a key
  // tapped between two reads is held until it has been seen.
  uint8_t RowsRead = 0;
  std::array<uint16_t, JoystickKeyCount> JoystickKeys = DefaultJoystickKeys;
};

// The scan-line counter: the picture line of the last line end, and the T-states gathered towards the
// next one. Reset by assigning a fresh one.
struct ScanlineState {
  int32_t Counter = 0;
  int32_t TStates = 0;
};

// The beam's timing, set by the model switch: the frame T-state at which the picture's first paper
// pixel is shown and the T-states of a line; 0 draws a line at a time (the simplified machine).
struct BeamTiming {
  int32_t PaperStart = 0;
  int32_t LineTStates = 0;
};

struct HardwareState {
  PagingState Paging;
  PagingFamily CurrentPagingFamily = PagingFamily::Fixed48K;
  PagingFn ApplyPaging7FFD = NoPaging;
  PagingFn ApplyPaging1FFD = NoPaging;
  PortsState Ports;
  KeyboardState Keyboard;
  JoystickState Joystick;
  ScanlineState Scanline;
  BeamTiming Beam;
  FrameLoopState FrameLoop;
  ExactTimingState ExactTiming;
  int32_t CurrentModel = 0;
  int32_t ClockHz = 3500000;    // the processor's clock, set by the model switch
  BasicEditor Editor = BasicEditor::KeywordKeys;  // how the 48K BASIC ROM takes keywords, from its bytes
  // The last SetModel found a ROM file of the model missing (it has asked the host to terminate).
  bool ModelRomsMissing = false;
  int32_t ScreenPage = 5;       // RAM page drawn as the screen: 5, or 7
  int32_t LineTStates = 224;    // T-states per scan line
  int32_t SampleTStates = 158;  // T-states per 22,050 Hz sound sample
  uint16_t BorderColour = 7;    // the ULA's border latch: the colour of the last OUT to 0xFE
  // The ULA's flash phase: while 1, FLASH attributes show ink and paper exchanged (the frame loop
  // turns it every 16 frames; the screen generator reads it when it draws).
  uint8_t FlashPhase = 0;
  // The settings the machine runs with: read once at start-up, again when the options dialog applies
  // and for --set; nothing reads the file per use. A machine made without start-up has the defaults.
  Settings Config;
  // The Multiface as fitted in this run: Config.Multiface, unless its ROM is missing. Taken by the
  // model switch.
  bool MultifaceEnabled = false;
  // The machine as the hardware times it (exact processor, contention, the beam, the floating bus);
  // off, the simplified machine. Config.ExactHardware as taken by the model switch and the reset, never
  // read per access. Off until start-up gives it the setting, so a machine made without start-up is the
  // simplified one.
  bool ExactHardwareEnabled = false;
  // The emulation speed in percent of the real Spectrum's, or 0 for as fast as the host goes.
  // Start-up takes EmulationSpeed, or InterruptDelay where a file has only that.
  int32_t EmulationSpeed = 100;
};

// The machine layer's state the program starts with, which Emulated.Hw points at from the start.
HardwareState& StartUpHardwarePart();
inline HardwareState* const StartUpHardwareSelected = Emulated.Hw = &StartUpHardwarePart();

}  // namespace zelvo
