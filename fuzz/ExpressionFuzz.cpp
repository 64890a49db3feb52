// A breakpoint condition of any text, evaluated over a flat 64 KB memory and registers taken from the
// input, so that (HL), peek and word read memory. Half the inputs are built from the expression's own
// words and operators, so that deep and long expressions compile. One that compiles gives the same
// value each time; one that does not is left empty with a reason.
#include <cstdlib>
#include <iterator>
#include <string>

#include "debugger/Expression.h"
#include "fuzz/DebuggerFuzz.h"
#include "fuzz/FuzzTarget.h"
#include "processor/Z80.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvo;
  static const SymbolTable symbols = FuzzLabels("top EQU 0FFFFH\nbase: EQU 08000H\n");
  FillFlatMemory(data, size);
  Z80State& z80 = Emulated.Cpu->Z80;
  z80 = Z80State{};
  uint16_t* const pairs[] = {&z80.AF, &z80.BC, &z80.DE, &z80.HL, &z80.IX, &z80.IY, &z80.SP, &z80.PC};
  for (size_t i = 0; i < std::size(pairs) && 2 * i + 1 < size; ++i)
    *pairs[i] = static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);

  std::string text;
  if (size > 0 && (data[0] & 1)) {
    static const char* const words[] = {
        "(", ")", "[", "]", "peek(", "word(", "!", "~", "-", "+", "*", "/", "%", "<<", ">>", "<", "<=", ">",
        ">=", "==", "!=", "=", "&", "^", "|", "&&", "||", " ", "A", "HL", "(HL)", "AF'", "ZF", "IFF1", "top",
        "base", "0", "1", "31", "0x8000", "#FFFF", "$10", "%101", "10h", "65535", "nowhere", "peek", "'",
    };
    for (size_t i = 1; i < size; ++i) text += words[data[i] % std::size(words)];
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
  }
  Expression e;
  std::string error;
  if (e.Compile(text, symbols, error)) {
    if (!error.empty()) std::abort();
    if (e.Evaluate() != e.Evaluate()) std::abort();
    (void)e.Holds();
  } else if (error.empty() || !e.Empty()) {
    std::abort();
  }
  return 0;
}
