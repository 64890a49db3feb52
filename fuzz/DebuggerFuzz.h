// What the debugger's fuzz targets share: a label table of their own and the input as all of memory.
#pragma once

#include <cstdlib>
#include <string>

#include "debugger/Symbols.h"
#include "processor/Memory.h"

namespace zelvo {

inline SymbolTable FuzzLabels(const char* text) {
  SymbolTable table;
  std::string error;
  if (!table.LoadText(text, error)) std::abort();
  return table;
}

// The flat 64 KB memory filled with the input, repeated; left as it was for an empty input.
inline void FillFlatMemory(const uint8_t* data, size_t size) {
  static const bool mapped = (MapFlatTestMemory(), true);
  (void)mapped;
  for (size_t a = 0; a < 65536 && size; ++a) WriteByte(static_cast<uint16_t>(a), data[a % size]);
}

}  // namespace zelvo
