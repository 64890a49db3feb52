// The 48K BASIC ROM recognised from its bytes: each tape trap takes only the routines whose registers
// and returns it knows, whatever else in the ROM differs, and the editor's way with keywords comes
// from its cursor routine.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "machine/BasicRom.h"
#include "tests/support/TestSupport.h"

namespace zelvo {
namespace {

std::vector<uint8_t> ReadRom(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), {});
  rom.resize(16384);
  return rom;
}

TEST(BasicRom, TheTrapsKnowSinclairsAndOpenSesTapeRoutinesAndTheEditorFollowsTheKCursor) {
  const std::filesystem::path sinclair = test::RomDir() / "spectrum.rom";
  const std::filesystem::path opense = "/usr/share/spectrum-roms/opense.rom";
  ZELVO_REQUIRE_SHARED_FILE(sinclair);
  ZELVO_REQUIRE_SHARED_FILE(opense);
  struct Case {
    const char* name;
    std::filesystem::path file;  // empty: a blank image
    int32_t poke;                // a byte changed, -1 none
    bool load, save;             // the routines each trap stands for are known
    BasicEditor editor;
  };
  const Case cases[] = {
      {"Sinclair's 48K BASIC", sinclair, -1, true, true, BasicEditor::KeywordKeys},
      {"Sinclair's with its copyright message changed", sinclair, 0x1540, true, true, BasicEditor::KeywordKeys},
      {"Sinclair's with a loader patched inside LD-BYTES", sinclair, 0x05A0, false, true, BasicEditor::KeywordKeys},
      {"Sinclair's with LD-BYTES' RET changed", sinclair, 0x05E2, false, true, BasicEditor::KeywordKeys},
      {"Sinclair's with SA/LD-RET changed", sinclair, 0x0545, false, false, BasicEditor::KeywordKeys},
      {"Sinclair's with SA-BYTES changed", sinclair, 0x04C2, true, false, BasicEditor::KeywordKeys},
      {"OpenSE BASIC", opense, -1, true, true, BasicEditor::SpelledKeywords},
      {"OpenSE BASIC with SA-BYTES changed", opense, 0x04D3, true, false, BasicEditor::SpelledKeywords},
      {"a blank image", {}, -1, false, false, BasicEditor::SpelledKeywords},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> rom = c.file.empty() ? std::vector<uint8_t>(16384) : ReadRom(c.file);
    if (c.poke >= 0) rom[static_cast<size_t>(c.poke)] ^= 0x01;
    const BasicRomKind kind = RecogniseBasicRom(rom.data());
    EXPECT_EQ(kind.loadRoutinesKnown, c.load);
    EXPECT_EQ(kind.saveRoutinesKnown, c.save);
    EXPECT_EQ(kind.editor, c.editor);
  }
}

}  // namespace
}  // namespace zelvo
