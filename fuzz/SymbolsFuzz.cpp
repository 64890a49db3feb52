// A label file of any content, and any text typed where the debugger or --break takes an address. Half
// the inputs are spelled in the letters of "name EQU value" lines, so that labels are taken. A refused
// file leaves the table as it was; a taken one finds each of its names again.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "debugger/Symbols.h"
#include "fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvo;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (size > 0 && (data[0] & 1)) {
    static const char letters[] = "abEQUequ: \t\n\n\r;_.@$?#%0x1F9hH";
    for (char& c : text) c = letters[static_cast<uint8_t>(c) % (sizeof letters - 1)];
  }
  SymbolTable table;
  std::string error;
  if (!table.LoadText("kept EQU 1234H\n", error)) std::abort();
  const bool taken = table.LoadText(text, error);
  if (!taken && (table.Find("KEPT") != 0x1234 || error.empty())) std::abort();
  if (taken) {
    // Every name a line defines is found again, and an address it names has a label.
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = std::min(text.find('\n', start), text.size());
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      size_t equ = 0;
      while (equ < line.size() && line[equ] != ':' && !std::isspace(static_cast<unsigned char>(line[equ]))) ++equ;
      if (equ == line.size() || equ == 0 || line[0] == ';') continue;
      const auto value = table.Find(line.substr(0, equ));
      if (!value || table.NameAt(*value).empty()) std::abort();
    }
  }
  (void)ParseNumber(text);
  (void)ParseAddress(text, table, true);
  (void)ParseAddress(text, table, false);
  return 0;
}
