// Any bytes as the whole of memory, listed the way the debugger shows a loaded program: from an address
// the input picks, with labels, and from a start a few instructions back. The lines follow one another
// without gaps, and the start found before an address walks onto it exactly.
#include <cstdlib>
#include <string>
#include <vector>

#include "debugger/Listing.h"
#include "fuzz/DebuggerFuzz.h"
#include "fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvo;
  static const SymbolTable symbols = FuzzLabels("zero EQU 0\nmid EQU 08000H\ntop EQU 0FFFFH\n");
  if (size < 3) return 0;
  FillFlatMemory(data, size);
  const auto address = static_cast<uint16_t>(data[0] | data[1] << 8);
  const int before = data[2] % 24;  // as many rows as a listing window shows above PC

  const std::vector<ListingLine> lines = ListFrom(address, 24, symbols);
  uint16_t at = address;
  for (const ListingLine& line : lines) {
    if (line.address != at || line.length < 1 || line.length > 4 || line.mnemonic.empty()) std::abort();
    at = static_cast<uint16_t>(at + line.length);
    (void)ListingText(line, line.address == address, false);
    (void)StepsOver(line.address);
    (void)IsReturn(line.address);
  }

  const uint16_t start = ListingStart(address, before);
  at = start;
  for (int i = 0; i < before && at != address; ++i) at = static_cast<uint16_t>(at + ListInstruction(at, symbols).length);
  if (at != address) std::abort();
  return 0;
}
