// The memory map: which page of the page store each 16 KB slot of the address space shows. One
// function per paging family rebuilds all four slots from the paging latches and the slot-0 overlay;
// the register writes, the Multiface and TR-DOS switches and the snapshot loaders change only that
// state and call it, so the map has a single source. The family is chosen once, by SetModel.
//
//   48K                     0x0000 ROM 0 (page 15) | 0x4000 RAM 5 | 0x8000 RAM 1 | 0xC000 RAM 2
//   128K, +2, Pentagon      0x0000 ROM 0/1 by 0x7FFD bit 4 | RAM 5 | RAM 2 | RAM bank of 0x7FFD bits 0-2
//   +2A, +3 (normal)        0x0000 ROM 0-3 by 0x7FFD bit 4 and 0x1FFD bit 2 | RAM 5 | RAM 2 | bank;
//                           from a reset until the first accepted write the 48K layout RAM 5, 1, 2 holds
//   +2A, +3 (special)       four RAM banks chosen by 0x1FFD bits 1-2
//   Scorpion                0x0000 by 0x1FFD bits 0-1: ROM 0/1, RAM 8, ROM 2, or held | RAM 5 | RAM 2 |
//                           bank of 0x7FFD bits 0-2 plus 8 for 0x1FFD bit 4 (bank 15 has a page of its own)
//
// The overlay puts the TR-DOS ROM (page 18) or the Multiface ROM (page 19) over slot 0 until it is
// taken away; special paging on the +2A/+3 has RAM in slot 0 and clears it.
#pragma once

#include <cstdint>

#include "machine/Hardware.h"
#include "processor/Memory.h"

namespace zelvo {

constexpr int32_t ScorpionRamPage8 = 8;  // the Scorpion's RAM at 0x0000 with 0x1FFD bits 0-1 = 1

// The tape traps watch the fetches of the 48K BASIC ROM's tape routines. Loading: LD-BYTES at the CP A
// after its set-up, with A' the flag byte, IX the address and DE the length; a block loaded there
// leaves through LD-BYTES' end, with Z set in F' for success.
constexpr uint16_t TapeTrapAddress = 0x056A;
constexpr uint16_t LdBytesEnd = 0x05E2;
// Saving: the start of SA-BYTES (A the flag byte, IX the start, DE the length); the ROM carries on at
// SA/LD-RET, which restores the border, enables interrupts and returns to SA-BYTES' caller.
constexpr uint16_t TapeSaveTrapAddress = 0x04C2;
constexpr uint16_t SaLdRet = 0x053F;
constexpr uint16_t SaLdRetEnd = 0x0555;  // its RET
// The address range of the 48K BASIC ROM whose execution pages TR-DOS in.
constexpr uint16_t TrdosEntryHigh = 0x3D;

// The Scorpion's sixteen RAM banks: 0..14 are pages 0..14, bank 15 has a page of its own.
constexpr int32_t ScorpionBankPage(int32_t bank) { return bank < 15 ? bank : ScorpionBank15Page; }

// Chooses the family (SetModel does, once per model switch) and its register handlers; lockBit5
// gives the 128K family the lock its exact 128K and +2 have.
void SetPagingFamily(PagingFamily family, bool lockBit5 = false);
// Rebuilds the four slots and the screen page from Paging for the current family.
void RebuildMemoryMap();
// Puts an overlay over slot 0 (or takes it away) and rebuilds.
void SetSlot0Overlay(Slot0Overlay overlay);
// Restores the paging of a saved machine: the latches as given, no overlay, slots 1-3 following the
// latches. Nothing is ignored here, unlike at the registers.
void RestorePaging(int32_t latch7ffd, int32_t latch1ffd);

// The 48K BASIC ROM's page of the current model, from which TR-DOS is entered.
int32_t Basic48Page();

// The accepted writes of each family's registers, installed with the family by SetPagingFamily.
void Paging7FFD128(uint8_t value);    // 128K, +2, Pentagon
void Paging7FFD128Locking(uint8_t value);  // the exact 128K and +2
void Paging7FFDPlus3(uint8_t value);  // +2A, +3
void Paging1FFDPlus3(uint8_t value);
void Paging7FFDScorpion(uint8_t value);
void Paging1FFDScorpion(uint8_t value);
void NoPaging(uint8_t value);

// The run loop's TR-DOS switch: in when the 48K BASIC ROM runs at 0x3Dxx, out above 0x3FFF.
void PageTrdos(bool in);

}  // namespace zelvo
