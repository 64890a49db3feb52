// The page store and page table that the processor reads and writes through, and the memory
// primitives. The machine decides which page goes where (models, paging registers); the processor
// only follows the table.
#pragma once

#include <cstdint>

namespace zelvo {

constexpr int PageSize = 16384;
constexpr int PageCount = 21;
constexpr int32_t MultifacePage = 19;
constexpr int32_t TrdosPage = 18;
constexpr int32_t ScorpionBank15Page = 20;
constexpr int32_t FirstRomPage = 15, LastRomPage = 18;

// Writes to a ROM page go nowhere; every other page is RAM wherever it is mapped, so the +3's all-RAM
// paging and the Scorpion's RAM at 0x0000 can be written there.
constexpr bool IsWritablePage(int32_t page) { return page < FirstRomPage || page > LastRomPage; }

// Pages 0..7 RAM banks, 8..14 further Scorpion RAM, 15..18 the model's ROMs (TR-DOS in 18),
// 19 the Multiface ROM, 20 the Scorpion's sixteenth RAM bank. Bank 15 has storage of its own: were it
// to share page 15, the Scorpion's start-up RAM test would overwrite its own ROM.
extern uint8_t PageStore[PageCount][PageSize];
// Four slots for the four 16 KB quarters of the address space, and a fifth entry that only the
// debugger shows.
extern int32_t PageTable[5];

// Maps slots 0..3 to pages 19, 1, 2, 3: a flat 64 KB that the processor can all write (tests).
void MapFlatTestMemory();

// The processor's own view of PageTable: a read and a write pointer per slot, the write pointer of a
// ROM slot aimed at a sink page whose contents nothing reads. PageTable stays the truth; the run
// loop derives these from it whenever it starts and after every call out of the processor, so
// whatever pages memory (ports, seams, a test setting PageTable) needs no call of its own.
extern uint8_t* ReadSlots[4];
extern uint8_t* WriteSlots[4];
void SyncMemorySlots();

inline uint8_t ReadByte(uint16_t address) { return PageStore[PageTable[address >> 14]][address & 0x3FFF]; }

inline uint16_t ReadWord(uint16_t address) {
  return static_cast<uint16_t>(ReadByte(address) | (ReadByte(static_cast<uint16_t>(address + 1)) << 8));
}

inline void WriteByte(uint16_t address, uint8_t value) {
  const int32_t page = PageTable[address >> 14];
  if (IsWritablePage(page)) PageStore[page][address & 0x3FFF] = value;
}

inline void WriteWord(uint16_t address, uint16_t value) {
  WriteByte(address, static_cast<uint8_t>(value));
  WriteByte(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace zelvo
