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

// The tape routines each trap stands for, by their CRC-32: Sinclair's 48K BASIC (also 48K BASIC in
// the 128K, +2, +2A, +3, Pentagon and Scorpion ROM sets) and OpenSE BASIC, which orders some
// instructions differently and leaves every register, flag and return as the traps expect. Saving:
// SA-BYTES and SA/LD-RET, where the save trap goes on; loading: SA/LD-RET, which LD-BYTES returns
// through, and LD-BYTES up to its RET.
struct KnownRoutine {
  uint16_t first, last;
  uLong crc[2];
};
constexpr KnownRoutine KnownSave{TapeSaveTrapAddress, SaLdRetEnd, {0x41F74DCB, 0xDF0DE1EB}};
constexpr KnownRoutine KnownLoad{SaLdRet, LdBytesEnd, {0x7EB5A574, 0xE3682778}};

bool Known(const uint8_t* rom, const KnownRoutine& routine) {
  const uLong crc = crc32(0L, rom + routine.first, routine.last + 1u - routine.first);
  return std::find(std::begin(routine.crc), std::end(routine.crc), crc) != std::end(routine.crc);
}

// The editor's cursor routine choosing the K cursor at the start of a statement: LD HL,FLAGS;
// RES 3,(HL); LD A,'K'. An editor without it has no keyword mode and takes keywords spelled out.
constexpr uint16_t KeywordCursorAt = 0x18F3;
constexpr uint8_t KeywordCursor[] = {0x21, 0x3B, 0x5C, 0xCB, 0x9E, 0x3E, 0x4B};

}  // namespace

BasicRomKind RecogniseBasicRom(const uint8_t* rom) {
  BasicRomKind kind;
  kind.loadRoutinesKnown = Known(rom, KnownLoad);
  kind.saveRoutinesKnown = Known(rom, KnownSave);
  kind.editor = std::equal(std::begin(KeywordCursor), std::end(KeywordCursor), rom + KeywordCursorAt) ? BasicEditor::KeywordKeys
                                                                                                         : BasicEditor::SpelledKeywords;
  return kind;
}

void TakeBasicRom() {
  const int32_t page = ModelTable[Emulated.Hw->CurrentModel].tapeTrapPage;
  const BasicRomKind kind = page < 0 ? BasicRomKind{} : RecogniseBasicRom(Emulated.Cpu->PageStore[page]);
  Emulated.Hw->FrameLoop.TapeTrapPage = kind.loadRoutinesKnown ? page : -1;
  Emulated.Hw->FrameLoop.TapeSaveTrapPage = kind.saveRoutinesKnown ? page : -1;
  Emulated.Hw->Editor = kind.editor;
}

}  // namespace zelvo
