// The labels of the program being debugged: read from an assembler's symbol file, shown in the
// disassembly and accepted wherever the debugger asks for an address.
//
// Accepted lines: "NAME EQU VALUE" and "NAME: EQU VALUE" (what pasmo writes with --public or as its
// symbol table), with VALUE as 0ABCDH, #ABCD, $ABCD, 0xABCD, %1010 or decimal. Blank lines and lines
// starting with ';' are skipped; anything else stops the load with the line's number, so a file of
// another kind is refused whole instead of half read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

class SymbolTable {
 public:
  // Replaces the table with the file's labels; false with a one-line reason and the table unchanged.
  bool LoadFile(const std::string& path, std::string& error);
  bool LoadText(std::string_view text, std::string& error);
  void Clear();
  bool Empty() const { return byName_.empty(); }
  size_t Size() const { return byName_.size(); }

  // The value of a label, compared without case.
  std::optional<uint16_t> Find(std::string_view name) const;
  // The label at an address; empty when there is none. Of several, the first in the file.
  const std::string& NameAt(uint16_t address) const;

 private:
  std::map<std::string, uint16_t> byName_;  // upper case
  std::map<uint16_t, std::string> byAddress_;
};

// A number as a Spectrum developer types it: 0x1234, #1234, $1234, 1234h, %1010 or decimal. Nothing
// for anything else or a value above 0xFFFF.
std::optional<uint16_t> ParseNumber(std::string_view text);

// An address as the debugger's fields and --break take it: a number as ParseNumber reads it, or a
// label of the table. The fields that always held hexadecimal read bare digits as hexadecimal.
std::optional<uint16_t> ParseAddress(std::string_view text, const SymbolTable& symbols, bool bareIsHex);

}  // namespace zelvo
