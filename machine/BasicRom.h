// The 48K BASIC ROM a model runs, recognised from its bytes once per ROM load (SetModel, and a ROM
// file opened in its place), never per fetch or per key: whether the tape traps know its tape
// routines, and how its editor takes keywords. Only the routines the traps stand in for are compared,
// so a ROM changed elsewhere (another language's messages, a new font) still loads fast; any other
// loader reads the tape as a signal, which every ROM's own loader understands.
#pragma once

#include <cstdint>

namespace zelvo {

// How the ROM's editor takes a keyword: one key in the K cursor's mode (Sinclair BASIC: J is LOAD),
// or spelled out letter by letter and recognised when the line is entered (OpenSE BASIC).
enum class BasicEditor : uint8_t { KeywordKeys, SpelledKeywords };

struct BasicRomKind {
  // SA-BYTES, SA/LD-RET and LD-BYTES up to its RET are a version the traps know: the registers at
  // the traps' addresses and the returns to 0x053F and 0x05E2 mean what the traps take them to.
  bool tapeRoutinesKnown = false;
  BasicEditor editor = BasicEditor::KeywordKeys;
};

// Reads a 16 KB ROM image.
BasicRomKind RecogniseBasicRom(const uint8_t* rom);

// Recognises the current model's 48K BASIC ROM page and sets the tape traps' page (none for a
// loader they do not know) and Hw->Editor from it.
void TakeBasicRom();

}  // namespace zelvo
