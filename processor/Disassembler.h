// The debugger's view of the next instruction. This is a pattern matcher over a fixed table of
// mnemonic records, not a decoder: an instruction is recognised only when the table has a record for
// it, and everything else (undocumented opcodes, prefixes without an index form) shows as unknown.
#pragma once

#include <cstdint>
#include <string>

namespace zelvo {

struct DisasmRecord {
  // Upper case; "####" stands for a 16-bit operand, "##" for an 8-bit operand or displacement.
  char Mnemonic[15];
  // High nibble: which bytes must equal Pattern (0x80 byte 0, 0x40 byte 1, 0x20 byte 2, 0x10 byte 3);
  // a byte whose bit is clear is an operand. Low nibble: the instruction's length, 1 to 4.
  uint8_t LengthMask;
  uint8_t Pattern[4];
};

// The record count and order are part of the table's format: records are searched in this order and
// the first match wins.
constexpr int DisasmRecordCount = 692;
extern const DisasmRecord DisasmTable[DisasmRecordCount];

inline constexpr char UnknownMnemonicText[] = "?????????";
inline constexpr char UnknownBytesText[] = "?? ?? ?? ??";

struct Disassembly {
  std::string bytes;     // each byte of the instruction in hex followed by a space, e.g. "CD 00 80 "
  std::string mnemonic;  // e.g. "CALL 8000"
};

// Reads four bytes at address (wrapping at 0xFFFF) with ReadByte, whatever the instruction's length.
// Only the debugger calls this; it is not meant for the emulation path.
Disassembly DisassembleAt(uint16_t address);

}  // namespace zelvo
