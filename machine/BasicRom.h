// The 48K BASIC ROM a model runs, recognised from its bytes once per ROM load (SetModel, and a ROM
// file opened in its place), never per fetch or per key: whether the tape traps know its tape
// routines, and how its editor takes keywords. Only the routines each trap stands in for are
// compared, so a ROM changed elsewhere (another language's messages, a new font) keeps both traps
// and one with a new loader keeps the save trap; any other loader reads the tape as a signal, which
// every ROM's own loader understands, and any other SA-BYTES plays its signal only.
#pragma once

#include <cstdint>

namespace zelvo {

// How the ROM's editor takes a keyword: one key in the K cursor's mode (Sinclair BASIC: J is LOAD),
// or spelled out letter by letter and recognised when the line is entered (OpenSE BASIC).
enum class BasicEditor : uint8_t { KeywordKeys, SpelledKeywords };

struct BasicRomKind {
  // The routines are a version the trap knows: the registers at its address and the return it takes
  // (0x05E2 and 0x053F for loading, 0x053F for saving) mean what it takes them to.
  bool loadRoutinesKnown = false;  // LD-BYTES (and SA/LD-RET, which it returns through)
  bool saveRoutinesKnown = false;  // SA-BYTES and SA/LD-RET
  BasicEditor editor = BasicEditor::KeywordKeys;
};

// Reads a 16 KB ROM image.
BasicRomKind RecogniseBasicRom(const uint8_t* rom);

// Recognises the current model's 48K BASIC ROM page and sets each tape trap's page (none for
// routines it does not know) and Hw->Editor from it.
void TakeBasicRom();

}  // namespace zelvo
