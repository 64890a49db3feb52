// The disassembly as the debugger lists it: instructions from an address with their length, their
// bytes and the disassembler's text with labels put in for the addresses that have one, and where the
// listing starts so that a given number of instructions come before an address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

class SymbolTable;

struct ListingLine {
  uint16_t address = 0;
  int length = 1;
  std::string label;     // the label at the address, empty without one
  std::string bytes;     // "CD 00 80 "
  std::string mnemonic;  // "CALL 8000", or "CALL PRINT" with symbols; a relative jump names its target
};

// The instruction at the address, read as the processor sees memory.
ListingLine ListInstruction(uint16_t address, const SymbolTable& symbols);
// count instructions from the address.
std::vector<ListingLine> ListFrom(uint16_t address, int count, const SymbolTable& symbols);
// An address from which the instructions run into `address` after `before` of them, as far as the
// bytes allow: code cannot be read backwards for certain, so this takes the start that lands on the
// address with the most instructions before it, at most `before`.
uint16_t ListingStart(uint16_t address, int before);

// What step over treats as a call: CALL, RST, DJNZ and the repeating block instructions (LDIR, CPIR,
// INIR, OTIR and their decrementing forms); HALT too, which waits for the interrupt.
bool StepsOver(uint16_t address);
// A return instruction: RET, RET cc, RETI, RETN.
bool IsReturn(uint16_t address);

// One line of the listing: ">" at PC, "*" on an execute breakpoint, the address, the bytes, the label
// and the instruction.
std::string ListingText(const ListingLine& line, bool atPc, bool breakpoint);

// "PC=15E6 SP=FF4A AF=0044 ..." : every register as PC=1234-style pairs.
std::string RegisterLine();

}  // namespace zelvo
