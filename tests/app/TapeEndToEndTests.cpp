// Tapes through the real ROMs: a BASIC program and a code block load with the ROM's own LOAD "" and
// run, opened with auto-load on every model or typed by hand; a program SAVEd from BASIC loads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/FrameDriver.h"
#include "app/MediaFiles.h"
#include "app/TapeAutoLoad.h"
#include "media/MediaState.h"
#include "media/Tape.h"
#include "processor/Memory.h"
#include "tests/app/EmulatorFixture.h"

namespace zelvo::test {
namespace {

const std::filesystem::path Fixtures = ZELVO_FIXTURE_DIR;

class TapeEndToEndTest : public EmulatorTest {
 protected:
  // Frames as the front ends run them, auto-load typing included.
  void RunDriverFrames(int frames) {
    for (int i = 0; i < frames; ++i) RunEmulatedFrame();
  }
  void Restart() {
    EmulatorTest::SetUp();
  }
  bool OnScreen(const std::string& text) const { return ScreenText().find(text) != std::string::npos; }
  // Boots the model afresh, opens the tape and runs until auto-load has loaded and run it; false when
  // the ROMs are missing or the tape was refused.
  bool AutoLoad(int32_t model, const std::filesystem::path& tape) {
    Restart();
    Boot(model);
    if (IsSkipped()) return false;
    RunFrames(20);
    if (!OpenMediaFile(tape)) {
      ADD_FAILURE() << "the tape was refused";
      return false;
    }
    RunDriverFrames(TapeAutoLoadFor(model, Emulated.Hw->Editor).readyFrame + 250);
    return true;
  }
};

TEST_F(TapeEndToEndTest, AutoLoadRunsTheTapesProgramOnEveryModel) {
  ZELVO_REQUIRE_SHARED_FILE(Fixtures / "hello.tap");
  for (int32_t model = 0; model < ModelCount; ++model) {
    SCOPED_TRACE(ModelName(model));
    if (!AutoLoad(model, Fixtures / "hello.tap")) return;
    EXPECT_TRUE(OnScreen("HELLO FROM TAPE")) << ScreenText();
    EXPECT_TRUE(OnScreen("\n42 ")) << ScreenText();
    EXPECT_FALSE(TapeAutoLoadRunning());
  }
}

// After a program the 128's Tape Loader loaded has ended, the key that clears the report brings the
// ROM's menu back: its Tape Loader option leaves the editor's mode at 0xFF, which sends that key to
// the menu rather than the editor, so Return there would load the tape again. Keys still reach the
// machine: 128 BASIC from the menu lists the program and runs a typed line.
TEST_F(TapeEndToEndTest, AfterATapeLoaderProgramTheMenuComesBackAnd128BasicTakesALine) {
  ZELVO_REQUIRE_SHARED_FILE(Fixtures / "hello.tap");
  for (int32_t model : {Model128K, ModelPlus2}) {
    SCOPED_TRACE(ModelName(model));
    if (!AutoLoad(model, Fixtures / "hello.tap")) return;
    ASSERT_TRUE(OnScreen("0 OK")) << ScreenText();
    Type("x\\p");
    EXPECT_TRUE(OnScreen("Tape Loader") && OnScreen("128 BASIC") && OnScreen("Calculator")) << ScreenText();
    Type("\\c6\\n\\p");  // down to 128 BASIC
    EXPECT_TRUE(OnScreen("10 PRINT \"HELLO FROM TAPE\"")) << ScreenText();
    Type("print 5\\n");
    RunFrames(10);
    const auto lines = ScreenLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("5 ", 0) == 0; }))
        << ScreenText();
  }
}

TEST_F(TapeEndToEndTest, ACodeBlockWithItsLoaderRunsOnThe48KAnd128K) {
  ZELVO_REQUIRE_SHARED_FILE(Fixtures / "code.tap");
  for (int32_t model : {Model48K, Model128K}) {
    SCOPED_TRACE(ModelName(model));
    Restart();
    Boot(model);
    if (IsSkipped()) return;
    ASSERT_TRUE(OpenMediaFile(Fixtures / "code.tap"));
    RunDriverFrames(TapeAutoLoadFor(model, Emulated.Hw->Editor).readyFrame + 250);
    EXPECT_TRUE(OnScreen("CODE BLOCK RAN")) << ScreenText();
  }
}

// A fresh install without Sinclair's ROMs runs OpenSE BASIC, whose editor takes keywords spelled out:
// auto-load types LOAD "" in letters, and a BASIC program and a code block load and run, through the
// traps (which know OpenSE's tape routines) and as a signal. A ROM whose LD-BYTES differs from
// every version the load trap knows: its own loader reads the signal, also with fast loading on, so
// the program is not there at once and comes later.
TEST_F(TapeEndToEndTest, OpenSeBasicAutoLoadsAProgramAndACodeBlockFastAndAsASignal) {
  ZELVO_REQUIRE_SHARED_FILE(Fixtures / "code.tap");
  struct Case {
    const char* name;
    const char* tape;
    const char* fastLoad;
    bool unknownLoader;  // LD-BYTES' first instructions in another order
    int frames;          // after the typing starts, enough for the signal
    const char* shows;
  } const cases[] = {
      {"a BASIC program, fast", "hello.tap", "1", false, 150, "HELLO FROM TAPE"},
      {"a BASIC program as a signal", "hello.tap", "0", false, 700, "HELLO FROM TAPE"},
      {"a code block, fast", "code.tap", "1", false, 150, "CODE BLOCK RAN"},
      {"a code block as a signal", "code.tap", "0", false, 1100, "CODE BLOCK RAN"},
      {"a loader the traps do not know", "hello.tap", "1", true, 700, "HELLO FROM TAPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    if (c.unknownLoader && std::filesystem::exists(OpenSeRom)) {
      std::ifstream in(OpenSeRom, std::ios::binary);
      std::vector<char> rom((std::istreambuf_iterator<char>(in)), {});
      // DI after INC D; EX AF,AF'; DEC D rather than before: another LD-BYTES, the same loading.
      const char reordered[] = {0x14, 0x08, 0x15, static_cast<char>(0xF3)};
      std::copy(std::begin(reordered), std::end(reordered), rom.begin() + 0x0556);
      std::filesystem::create_directories(dir / "roms");
      std::ofstream(dir / "roms" / "spectrum.rom", std::ios::binary).write(rom.data(), static_cast<std::streamsize>(rom.size()));
      SetRomFolder(dir / "roms");
    }
    BootOpenSe({{"TapeFastLoad", c.fastLoad}});
    if (IsSkipped() || HasFatalFailure()) return;
    RunFrames(20);
    ASSERT_TRUE(OpenMediaFile(Fixtures / c.tape));
    const int32_t ready = TapeAutoLoadFor(Model48K, Emulated.Hw->Editor).readyFrame;
    RunDriverFrames(ready + 150);
    if (c.unknownLoader) {
      EXPECT_FALSE(OnScreen(c.shows)) << "not loaded at once: " << ScreenText();
    }
    RunDriverFrames(c.frames - 150);
    EXPECT_TRUE(OnScreen(c.shows)) << ScreenText();
    EXPECT_FALSE(OnScreen("?")) << "no syntax error: " << ScreenText();
  }
}

TEST_F(TapeEndToEndTest, WithAutoLoadOffOpenOnlyInsertsAndLoadTypedByHandLoads) {
  ZELVO_REQUIRE_SHARED_FILE(Fixtures / "hello.tap");
  Boot(Model48K, {{"TapeAutoLoad", "0"}});
  if (IsSkipped()) return;
  RunFrames(120);
  const uint16_t pc = Emulated.Cpu->Z80.PC;
  ASSERT_TRUE(OpenMediaFile(Fixtures / "hello.tap"));
  EXPECT_EQ(Emulated.Cpu->Z80.PC, pc) << "no reset";
  EXPECT_FALSE(TapeAutoLoadRunning());
  EXPECT_EQ(Emulated.Media->TapeInfo.BlockCount(), 2);
  Type("j\"\"\\n");  // LOAD ""
  RunFrames(150);
  EXPECT_TRUE(OnScreen("HELLO FROM TAPE")) << ScreenText();
}

// SAVE goes through the trap on Sinclair's ROM, on OpenSE BASIC (each typed in its editor's way) and
// on a Sinclair ROM whose LD-BYTES the load trap does not know, and the program loads back, on the
// last two as a signal.
TEST_F(TapeEndToEndTest, AProgramSavedFromBasicLoadsBack) {
  struct Case {
    const char* name;
    bool opense;
    bool otherLoader;  // Sinclair's ROM with DI first in LD-BYTES, as OpenSE has it
    const char* fastLoad;
    const char* save;  // 10 PRINT "saved ok", then SAVE "prog" and a key for "Start tape, then press any key"
    const char* ok;
    const char* run;
    int loadFrames;
  } const cases[] = {
      {"Sinclair BASIC", false, false, "1", "10p\"saved ok\"\\ns\"prog\"\\n\\p\\n", "0 OK", "r\\n", 150},
      {"Sinclair BASIC with another loader", false, true, "1", "10p\"saved ok\"\\ns\"prog\"\\n\\p\\n", "0 OK", "r\\n",
       600},
      {"OpenSE BASIC, loaded back as a signal", true, false, "0", "10 print \"saved ok\"\\nsave \"prog\"\\n\\p\\n", "OK, 0:1",
       "run\\n", 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path saved = dir / "prog.tap";  // named after the header, beside the configuration
    std::filesystem::remove(saved);
    const auto boot = [&] {
      Restart();
      if (c.otherLoader) {
        std::ifstream in(RomDir() / "spectrum.rom", std::ios::binary);
        std::vector<char> rom((std::istreambuf_iterator<char>(in)), {});
        const char reordered[] = {static_cast<char>(0xF3), 0x14, 0x08, 0x15};
        std::copy(std::begin(reordered), std::end(reordered), rom.begin() + 0x0556);
        std::filesystem::create_directories(dir / "roms");
        std::ofstream(dir / "roms" / "spectrum.rom", std::ios::binary).write(rom.data(), static_cast<std::streamsize>(rom.size()));
        SetRomFolder(dir / "roms");
      }
      if (c.opense || c.otherLoader)
        BootOpenSe({{"TapeFastLoad", c.fastLoad}});
      else
        Boot(Model48K, {{"TapeFastLoad", c.fastLoad}});
      if (c.otherLoader) fontRom = dir / "roms" / "spectrum.rom";
    };
    boot();
    if (IsSkipped() || HasFatalFailure()) return;
    RunFrames(120);
    Type(c.save);
    RunFrames(100);
    ASSERT_TRUE(std::filesystem::exists(saved)) << ScreenText();
    EXPECT_EQ(std::filesystem::file_size(saved), 21u + 20) << "a header block and the 16-byte program in its block";
    EXPECT_TRUE(OnScreen(c.ok)) << ScreenText();

    boot();
    ASSERT_TRUE(OpenMediaFile(saved));
    RunDriverFrames(TapeAutoLoadFor(Model48K, Emulated.Hw->Editor).readyFrame + c.loadFrames);
    Type(c.run);
    RunFrames(20);
    EXPECT_TRUE(OnScreen("saved ok")) << ScreenText();
  }
}

}  // namespace
}  // namespace zelvo::test
