#include "machine/BasicRom.h"

#include <zlib.h>

#include <algorithm>
#include <iterator>

#include "machine/Hardware.h"
#include "machine/MemoryMap.h"
#include "machine/Models.h"
#include "processor/Memory.h"

namespace zelvo {

namespace {

// The tape routines from SA-BYTES to LD-BYTES' RET, by their CRC-32: Sinclair's 48K BASIC (also 48K
// BASIC in the 128K, +2, +2A, +3, Pentagon and Scorpion ROM sets) and OpenSE BASIC, which orders
// some instructions differently and leaves every register, flag and return as the traps expect.
constexpr uint16_t TapeRoutinesStart = TapeSaveTrapAddress;
constexpr uint16_t TapeRoutinesEnd = LdBytesEnd + 1;
constexpr uLong KnownTapeRoutines[] = {0xBC510F67, 0xA5F53877};

// The editor's cursor routine choosing the K cursor at the start of a statement: LD HL,FLAGS;
// RES 3,(HL); LD A,'K'. An editor without it has no keyword mode and takes keywords spelled out.
constexpr uint16_t KeywordCursorAt = 0x18F3;
constexpr uint8_t KeywordCursor[] = {0x21, 0x3B, 0x5C, 0xCB, 0x9E, 0x3E, 0x4B};

}  // namespace

BasicRomKind RecogniseBasicRom(const uint8_t* rom) {
  const uLong crc = crc32(0L, rom + TapeRoutinesStart, TapeRoutinesEnd - TapeRoutinesStart);
  BasicRomKind kind;
  kind.tapeRoutinesKnown = std::find(std::begin(KnownTapeRoutines), std::end(KnownTapeRoutines), crc) != std::end(KnownTapeRoutines);
  kind.editor = std::equal(std::begin(KeywordCursor), std::end(KeywordCursor), rom + KeywordCursorAt) ? BasicEditor::KeywordKeys
                                                                                                         : BasicEditor::SpelledKeywords;
  return kind;
}

void TakeBasicRom() {
  const int32_t page = ModelTable[Emulated.Hw->CurrentModel].tapeTrapPage;
  const BasicRomKind kind = page < 0 ? BasicRomKind{} : RecogniseBasicRom(Emulated.Cpu->PageStore[page]);
  Emulated.Hw->FrameLoop.TapeTrapPage = kind.tapeRoutinesKnown ? page : -1;
  Emulated.Hw->Editor = kind.editor;
}

}  // namespace zelvo
