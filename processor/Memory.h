// The page store and page table that the processor reads and writes through, and the memory
// primitives. The machine decides which page goes where (models, paging registers); the processor
// only follows the table.
#pragma once

#include <cstdint>
#include <cstring>

#include "processor/Emulated.h"

namespace zelvo {

constexpr int PageSize = 16384;
constexpr int PageCount = 21;
constexpr int32_t FirstRomPage = 15, LastRomPage = 18;
// A writable page outside the first eight, which the flat test memory maps at 0x0000.
constexpr int32_t FlatLowPage = 19;

// Writes to a ROM page go nowhere; every other page is RAM wherever it is mapped, also at 0x0000.
constexpr bool IsWritablePage(int32_t page) { return page < FirstRomPage || page > LastRomPage; }

// The processor's registers as everything outside the run loop sees them. Default values are the
// reset values; assigning a fresh Z80State resets the processor.
struct Z80State {
  uint16_t AF = 0, BC = 0, DE = 0, HL = 0;
  uint16_t IX = 0xFFFF, IY = 0xFFFF, SP = 0, PC = 0;
  uint8_t R = 0;          // all 8 bits count
  uint8_t I = 0;
  uint8_t RBit7 = 0;      // bit 7 of the value last written by LD R,A
  uint8_t SnapshotR = 0;  // R as last loaded from a snapshot; only the snapshot code touches it
  uint8_t IM = 1;
  uint16_t AltAF = 0, AltBC = 0, AltDE = 0, AltHL = 0;
  uint8_t IFF1 = 0, IFF2 = 0;
  uint8_t Halted = 0;
  int32_t InstrTStates = 0;       // T-states charged so far by the running instruction (current at port calls)
  uint16_t EffectiveAddress = 0;  // operand address of the last CB-family instruction
  int8_t Displacement = 0;        // displacement of the last DDCB/FDCB instruction
  // Kept only by the exact processor (ExactCore.h): the internal address latch whose high byte BIT
  // n,(HL) shows in bits 5 and 3, F as the last flag-setting instruction left it (SCF and CCF read
  // it), and whether the last instruction was EI or LD A,I / LD A,R; and an NMI the chip has latched
  // and takes at the next instruction boundary of the run.
  uint16_t MEMPTR = 0;
  uint8_t Q = 0;
  uint8_t AfterEI = 0;
  uint8_t AfterLdAIR = 0;
  uint8_t NmiPending = 0;
};


// The page store: PageCount pages of 16 KB, of which FirstRomPage..LastRomPage are read-only. Which
// page holds what is the machine's (machine/Hardware.h).
using PageArray = uint8_t[PageCount][PageSize];

// The processor's part of a machine: its registers, the page store, and the page table with the
// processor's view of it. A copy is an independent machine's: the slot pointers are derived afresh
// for the copy's own store.
struct ProcessorState {
  Z80State Z80;
  PageArray PageStore;  // zeroed by the constructors, but for the one below
  // Four slots for the four 16 KB quarters of the address space, and a fifth entry that only the
  // debugger shows.
  int32_t PageTable[5] = {15, 5, 1, 2, 15};
  // The processor's own view of PageTable: a read and a write pointer per slot, the write pointer of
  // a ROM slot aimed at a sink page whose contents nothing reads. PageTable stays the truth; the run
  // loop derives these from it whenever it starts and after every call out of the processor, so
  // whatever pages memory (ports, seams, a test setting PageTable) needs no call of its own.
  uint8_t* ReadSlots[4] = {};
  uint8_t* WriteSlots[4] = {};

  ProcessorState() : PageStore{} { SyncSlots(); }
  // For a state of static storage only, which is zero before it is made: its pages are left
  // unwritten, so the host gives memory only to the pages the running model uses.
  struct StaticStorage {};
  explicit ProcessorState(StaticStorage) { SyncSlots(); }
  ProcessorState(const ProcessorState& other) { *this = other; }
  ProcessorState& operator=(const ProcessorState& other) {
    if (this == &other) return *this;
    Z80 = other.Z80;
    std::memcpy(PageStore, other.PageStore, sizeof PageStore);
    std::memcpy(PageTable, other.PageTable, sizeof PageTable);
    SyncSlots();
    return *this;
  }
  void SyncSlots();
};

// A bus's own copy of the selected state's slot pointers, taken whenever the state's are derived
// (SyncSlots): with it beside the bus's other hot values a memory access is one load off the bus
// instead of two through Emulated.Cpu, which the compiler must also reload after every store.
struct SlotPointers {
  uint8_t* read[4] = {};
  uint8_t* write[4] = {};
  void CopyFrom(const ProcessorState& cpu) {
    std::memcpy(read, cpu.ReadSlots, sizeof read);
    std::memcpy(write, cpu.WriteSlots, sizeof write);
  }
};

// The processor state the program starts with (Emulated.Cpu before a machine is selected).
ProcessorState& StartUpProcessorPart();

// Maps slots 0..3 to pages 19, 1, 2, 3: a flat 64 KB that the processor can all write (tests).
void MapFlatTestMemory();

inline void SyncMemorySlots() { Emulated.Cpu->SyncSlots(); }

inline uint8_t ReadByte(uint16_t address) { return Emulated.Cpu->PageStore[Emulated.Cpu->PageTable[address >> 14]][address & 0x3FFF]; }

inline uint16_t ReadWord(uint16_t address) {
  return static_cast<uint16_t>(ReadByte(address) | (ReadByte(static_cast<uint16_t>(address + 1)) << 8));
}

inline void WriteByte(uint16_t address, uint8_t value) {
  const int32_t page = Emulated.Cpu->PageTable[address >> 14];
  if (IsWritablePage(page)) Emulated.Cpu->PageStore[page][address & 0x3FFF] = value;
}

inline void WriteWord(uint16_t address, uint16_t value) {
  WriteByte(address, static_cast<uint8_t>(value));
  WriteByte(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace zelvo
