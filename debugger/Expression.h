// A breakpoint's condition: an expression over the registers, the flags and memory, compiled once when
// the breakpoint is set and evaluated with no allocation each time the breakpoint is reached.
//
// Operands: numbers as the debugger reads them (0x10, #10, $10, 10h, %1010, decimal); the registers
// A F B C D E H L I R IXH IXL IYH IYL, the pairs AF BC DE HL IX IY SP PC and AF' BC' DE' HL', IM,
// IFF1, IFF2; the flags ZF CF SF HF PF (also VF) NF as 0 or 1; labels of the symbol table. (x) is the
// byte at x, as in Z80 code, peek(x) the same and word(x) the little-endian word; [ ] groups. The
// operators are C's: ! ~ unary -, * / %, + -, << >>, < <= > >=, == !=, &, ^, |, &&, ||, with C's
// precedence; = reads as ==. Values are 32-bit integers; a condition holds when it is not 0.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

class SymbolTable;

class Expression {
 public:
  // Compiles the text; false with a one-line reason (and the expression left empty) when it is not
  // an expression. An empty text compiles to the empty expression, which always holds.
  bool Compile(std::string_view text, const SymbolTable& symbols, std::string& error);
  bool Empty() const { return code_.empty(); }
  // Evaluated over the processor's registers as they stand in Z80 and memory as the processor sees it.
  int32_t Evaluate() const;
  bool Holds() const { return code_.empty() || Evaluate() != 0; }

  enum Op : uint8_t;
  struct Step {
    Op op;
    int32_t value;
  };

 private:
  std::vector<Step> code_;  // postfix
};

}  // namespace zelvo
