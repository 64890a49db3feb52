// TR-DOS with real ROMs: disks opened into drive A boot by themselves (their own "boot", or the disk
// menu that lists their files and runs the one typed); TR-DOS is entered from 48K BASIC; a program
// saved with TR-DOS's SAVE comes back with LOAD after the disk went through a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/MachineControl.h"
#include "app/MediaFiles.h"
#include "machine/ConfigKeys.h"
#include "machine/Hardware.h"
#include "machine/Keyboard.h"
#include "media/Betadisk.h"
#include "media/FileOutput.h"
#include "media/MediaState.h"
#include "processor/Memory.h"
#include "processor/Z80.h"
#include "tests/app/EmulatorFixture.h"
#include "tests/media/DiskFixtures.h"

namespace zelvo::test {
namespace {

class DiskBootTest : public EmulatorTest {
 protected:
  void BootWithTrdos(int32_t model, std::vector<std::pair<std::string, std::string>> settings = {}) {
    ZELVO_REQUIRE_SHARED_FILE(RomDir() / "trdos.rom");
    settings.emplace_back("Betadisk", "1");
    Boot(model, settings);
  }
  // A machine of its own for each case of a table: the reset forgot the host, the configuration file
  // (the user's own is never touched) and the seams.
  void BootAfresh(int32_t model) {
    EmulatorTest::SetUp();
    BootWithTrdos(model);
  }
  // Extended mode: CAPS SHIFT and SYMBOL SHIFT together.
  void ExtendedMode() {
    Emulated.Hw->Keyboard.KeyboardRows[0] &= ~1;
    Emulated.Hw->Keyboard.KeyboardRows[7] &= ~2;
    RunFrames(4);
    Emulated.Hw->Keyboard.KeyboardRows[0] |= 1;
    Emulated.Hw->Keyboard.KeyboardRows[7] |= 2;
    RunFrames(8);
  }
  // RANDOMIZE USR 15616 typed in 48K BASIC's keyword mode.
  void EnterTrdosFrom48KBasic() {
    Type("t");
    ExtendedMode();
    Type("l15616\\n");
    RunFrames(50);
  }
  std::filesystem::path TrdWith(const std::vector<TrdosFile>& files) {
    TDiskIO disk;
    disk.CreateBlankImage();
    for (const auto& f : files) EXPECT_TRUE(disk.AddFile(f.Entry().data(), f.data.data(), f.data.size()));
    std::string reason;
    EXPECT_TRUE(disk.WriteImage(dir / "test.trd", reason)) << reason;
    return dir / "test.trd";
  }
  bool OnScreen(const std::string& text) const { return ScreenText().find(text) != std::string::npos; }
};

TEST_F(DiskBootTest, OpenedDisksListTheirFilesAndRunTheOneTyped) {
  const std::vector<TrdosFile> files = {PrintProgram("hello", "HELLO FROM DISK"), CodeFile("data", 3, 0)};
  const struct {
    int32_t model;
    const char* kind;
  } cases[] = {{ModelPentagon, "scl"}, {ModelPentagon, "trd"}, {ModelScorpion, "scl"},
               {ModelScorpion, "trd"}, {Model48K, "scl"},      {Model48K, "trd"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ModelName(c.model)) + " " + c.kind);
    BootAfresh(c.model);
    if (IsSkipped()) return;
    RunFrames(100);
    std::filesystem::path file = dir / "test.scl";
    if (std::string(c.kind) == "scl")
      WriteFile(file, SclBytes(files));
    else
      file = TrdWith(files);
    ASSERT_TRUE(OpenDiskFile(file, 0));
    RunFrames(300);
    EXPECT_TRUE(OnScreen("  1 hello   <B>") && OnScreen("  2 data    <C>") && OnScreen("Run which file?")) << ScreenText();
    Type("hello\\n");
    RunFrames(100);
    EXPECT_TRUE(OnScreen("HELLO FROM DISK")) << ScreenText();
    EXPECT_FALSE(Emulated.Media->Betadisk->Drives[0].Modified) << "the disk menu is not a change of the disk";
  }
}

// The menu's answers: a number, a name in the other case when only one file fits, a CODE file (loaded
// at its address and run from its start), and a catalogue longer than the screen, whose listing must
// not stop to ask "scroll?" and eat the first key of the answer.
TEST_F(DiskBootTest, TheMenuTakesNumbersEitherCaseAndCodeFiles) {
  const std::filesystem::path codeFile = std::filesystem::path(ZELVO_FIXTURE_DIR) / "DiskCode.bin";
  ZELVO_REQUIRE_SHARED_FILE(codeFile);
  std::ifstream in(codeFile, std::ios::binary);
  std::vector<uint8_t> code((std::istreambuf_iterator<char>(in)), {});
  const auto length = static_cast<uint16_t>(code.size());
  code.resize((code.size() + 255) / 256 * 256, 0);
  const TrdosFile runMe{"RUNME", 'C', 40000, length, code};
  std::vector<TrdosFile> many;
  for (int i = 0; i < 60; ++i) many.push_back(CodeFile("f" + std::to_string(i), 1, 0));
  many.push_back(PrintProgram("hello", "HELLO FROM DISK"));
  const struct {
    const char* name;
    std::vector<TrdosFile> files;
    const char* typed;
    const char* shown;
  } cases[] = {
      {"a number", {PrintProgram("hello", "HELLO FROM DISK"), runMe}, "1", "HELLO FROM DISK"},
      {"a CODE file by its number", {PrintProgram("hello", "HELLO FROM DISK"), runMe}, "2", "CODE FROM DISK"},
      {"lower case finds the one capital name", {PrintProgram("hello", "HELLO"), runMe}, "runme", "CODE FROM DISK"},
      {"the exact name wins", {PrintProgram("Hello", "CAPITAL"), PrintProgram("hello", "SMALL")}, "hello", "SMALL"},
      {"two that fit are not guessed", {PrintProgram("Hello", "CAPITAL"), PrintProgram("HELLO", "LOUD")}, "hello",
       "Several files match hello"},
      {"a long catalogue", many, "hello", "HELLO FROM DISK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BootAfresh(ModelPentagon);
    if (IsSkipped()) return;
    RunFrames(100);
    WriteFile(dir / "menu.scl", SclBytes(c.files));
    ASSERT_TRUE(OpenDiskFile(dir / "menu.scl", 0));
    RunFrames(400);
    ASSERT_TRUE(OnScreen("Run which file?")) << ScreenText();
    Type(std::string(c.typed) + "\\n");
    RunFrames(150);
    EXPECT_TRUE(OnScreen(c.shown)) << ScreenText();
  }
}

// A CODE file run from the menu is loaded to exactly its length: the bytes past its end, up to its
// last sector's end, are as they were, wherever the file lies (over the room the menu keeps for the
// last sector, or over the menu itself up to the top of memory) and whether its length fills whole
// sectors or not. Each file is a loop on itself, so the machine stays at its start once it runs.
TEST_F(DiskBootTest, ACodeFileFromTheMenuWritesOnlyItsLength) {
  const struct {
    const char* what;
    uint16_t start;
    uint32_t length;
  } cases[] = {
      {"a part sector after whole ones", 40000, 300},
      {"less than a sector", 40000, 100},
      {"whole sectors only", 40000, 512},
      {"over the room the menu keeps beside its catalogue", 61500, 1800},
      {"up to the top of memory", 30000, 35536},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BootAfresh(ModelPentagon);
    if (IsSkipped()) return;
    RunFrames(100);
    std::vector<uint8_t> data(c.length);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
    data[0] = 0x18, data[1] = 0xFE;  // JR to itself
    std::vector<uint8_t> sectors = data;
    sectors.resize((data.size() + 255) / 256 * 256, 0x77);
    WriteFile(dir / "code.scl", SclBytes({TrdosFile{"prog", 'C', c.start, static_cast<uint16_t>(c.length), sectors}}));
    ASSERT_TRUE(OpenDiskFile(dir / "code.scl", 0));
    RunFrames(400);
    ASSERT_TRUE(OnScreen("Run which file?")) << ScreenText();
    const uint32_t end = c.start + c.length;
    const uint32_t sectorEnd = std::min<uint32_t>(c.start + static_cast<uint32_t>(sectors.size()), 0x10000);
    for (uint32_t a = end; a < sectorEnd; ++a) WriteByte(static_cast<uint16_t>(a), 0xA5);
    Type("1\\n");
    RunFrames(150);
    EXPECT_TRUE(Emulated.Cpu->Z80.PC == c.start || Emulated.Cpu->Z80.PC < 0x4000) << "running at " << Emulated.Cpu->Z80.PC << ", not the file's loop";
    size_t wrong = 0;
    for (uint32_t i = 0; i < c.length; ++i) wrong += ReadByte(static_cast<uint16_t>(c.start + i)) != data[i];
    EXPECT_EQ(wrong, 0u) << "bytes of the file not in place";
    size_t past = 0;
    for (uint32_t a = end; a < sectorEnd; ++a) past += ReadByte(static_cast<uint16_t>(a)) != 0xA5;
    EXPECT_EQ(past, 0u) << "bytes written past the file's end";
  }
}

TEST_F(DiskBootTest, ADiskWithItsOwnBootRunsItAndAHobetaFileRunsFromTheMenu) {
  BootWithTrdos(Model48K);
  if (IsSkipped()) return;
  RunFrames(100);
  WriteFile(dir / "own.scl", SclBytes({PrintProgram("boot", "BOOTED BY ITSELF")}));
  ASSERT_TRUE(OpenDiskFile(dir / "own.scl", 0));
  RunFrames(300);
  EXPECT_TRUE(OnScreen("BOOTED BY ITSELF")) << ScreenText();

  WriteFile(dir / "prog.$b", HobetaBytes(PrintProgram("prog", "HOBETA RUNS")));
  ASSERT_TRUE(OpenDiskFile(dir / "prog.$b", 0));
  RunFrames(300);
  Type("prog\\n");
  RunFrames(100);
  EXPECT_TRUE(OnScreen("HOBETA RUNS")) << ScreenText();
}

TEST_F(DiskBootTest, WithAutoBootOffOpenOnlyInserts) {
  BootWithTrdos(ModelPentagon, {{"DiskAutoBoot", "0"}});
  if (IsSkipped()) return;
  RunFrames(250);
  const std::string before = ScreenText();
  WriteFile(dir / "test.scl", SclBytes({PrintProgram("boot", "BOOTED BY ITSELF")}));
  ASSERT_TRUE(OpenDiskFile(dir / "test.scl", 0));
  RunFrames(100);
  EXPECT_EQ(ScreenText(), before);
  EXPECT_EQ(Emulated.Media->Betadisk->Drives[0].FileName, (dir / "test.scl").string());
}

TEST_F(DiskBootTest, The48KAnd128KWithBetadiskEnterTrdosFromBasic) {
  BootWithTrdos(Model48K, {{"DiskAutoBoot", "0"}});
  if (IsSkipped()) return;
  RunFrames(150);
  EXPECT_FALSE(OnScreen("TR-DOS"));
  EnterTrdosFrom48KBasic();
  EXPECT_TRUE(OnScreen("TR-DOS")) << ScreenText();

  ResetEmulator();
  SetHost(&host);
  InstallEmulatorSeams();
  BootWithTrdos(Model128K, {{"DiskAutoBoot", "0"}});
  RunFrames(250);
  Type("\\c6\\n");  // 128 BASIC from the menu
  RunFrames(50);
  Type("randomize usr 15616\\n");
  RunFrames(50);
  EXPECT_TRUE(OnScreen("TR-DOS")) << ScreenText();
}

TEST_F(DiskBootTest, AProgramSavedWithTrdosComesBackAfterTheDiskWentThroughAFile) {
  BootWithTrdos(Model48K, {{"DiskAutoBoot", "0"}});
  if (IsSkipped()) return;
  RunFrames(150);
  TDiskIO blank;
  blank.CreateBlankImage();
  std::string reason;
  ASSERT_TRUE(blank.WriteImage(dir / "blank.trd", reason)) << reason;
  ASSERT_TRUE(OpenDiskFile(dir / "blank.trd", 0));

  Type("10p\"saved on disk\"\\n");  // 10 PRINT "saved on disk"
  EnterTrdosFrom48KBasic();
  Type("s\"prog\"\\n");  // SAVE "prog"
  RunFrames(100);
  TDiskIO& disk = Emulated.Media->Betadisk->Drives[0];
  ASSERT_TRUE(disk.Modified) << ScreenText();
  ASSERT_TRUE(disk.WriteImage(disk.SaveTarget(), reason)) << reason;
  disk.Modified = false;

  // A machine without the program, and the disk inserted again from its file.
  ResetMachine();
  RunFrames(150);
  disk.InsertImage("");
  ASSERT_TRUE(OpenDiskFile(dir / "blank.trd", 0));
  EnterTrdosFrom48KBasic();
  Type("j\"prog\"\\n");  // LOAD "prog"
  RunFrames(100);
  Type("y\\n");  // RETURN to BASIC
  RunFrames(20);
  Type("r\\n");  // RUN
  RunFrames(20);
  EXPECT_TRUE(OnScreen("saved on disk")) << ScreenText();  // typed without CAPS SHIFT
}

TEST_F(DiskBootTest, ANewTrdNameGivesADiskThatTrdosFormatsAndSavesThereAndAMissingSclIsRefused) {
  BootWithTrdos(Model48K, {{"DiskAutoBoot", "0"}});
  if (IsSkipped()) return;
  RunFrames(150);
  const std::filesystem::path fresh = dir / "fresh.trd";
  ASSERT_TRUE(OpenDiskFile(fresh, 0));
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().text,
            "\"" + fresh.string() + "\" does not exist yet: drive A holds a new unformatted disk that is saved there.");
  TDiskIO& disk = Emulated.Media->Betadisk->Drives[0];
  EXPECT_FALSE(std::filesystem::exists(fresh)) << "nothing is written before the disk changes";
  EXPECT_EQ(disk.SaveTarget(), fresh);

  Type("10p\"on a new disk\"\\n");  // 10 PRINT "on a new disk"
  EnterTrdosFrom48KBasic();
  ExtendedMode();
  Type("\\s0\"games\"\\n");  // FORMAT "games"
  RunFrames(1000);
  Type("s\"prog\"\\n");  // SAVE "prog"
  RunFrames(100);
  ASSERT_TRUE(disk.Modified) << ScreenText();
  std::string reason;
  ASSERT_TRUE(disk.WriteImage(disk.SaveTarget(), reason)) << reason;
  const std::vector<uint8_t> saved = ReadWholeFile(fresh, TrdImageSize, "a test file");
  ASSERT_EQ(saved.size(), TrdImageSize);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 9), "prog    B") << ScreenText();
  EXPECT_EQ(std::string(saved.begin() + SystemSectorOffset + 0xF5, saved.begin() + SystemSectorOffset + 0xFA), "games");

  // An SCL or Hobeta name is only ever read from: a missing one is an error and the drive keeps its disk.
  for (const char* name : {"missing.scl", "missing.$b"}) {
    EXPECT_FALSE(OpenDiskFile(dir / name, 0)) << name;
    EXPECT_EQ(host.messages.back().kind, RecordingHost::Kind::Error) << name;
    EXPECT_EQ(disk.SaveTarget(), fresh) << name;
  }
}

}  // namespace
}  // namespace zelvo::test

namespace zelvo::test {
namespace {

TEST_F(DiskBootTest, ADiskOpenedOnAModelWithoutDiskInterfaceAsksToFitTheBetaDisk) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "trdos.rom");
  const std::vector<TrdosFile> files = {PrintProgram("hello", "HELLO FROM DISK")};
  for (const bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "Yes" : "No");
    ResetEmulator();
    SetHost(&host);
    SetConfigPath(dir / "ZELVO.INI");  // the reset forgot it: the user's own file is never touched
    InstallEmulatorSeams();
    Boot(Model48K);
    if (IsSkipped()) return;
    RunFrames(100);
    host.messages.clear();
    host.answer = fit;
    ASSERT_TRUE(OpenDiskFile(TrdWith(files), 0));
    ASSERT_EQ(host.Count(RecordingHost::Kind::Question), 1);
    EXPECT_EQ(host.messages.front().text, NoDiskInterfaceQuestion);
    EXPECT_EQ(Emulated.Hw->FrameLoop.TrdosPresent, fit);
    EXPECT_EQ(ReadSettings().Betadisk, fit);
    EXPECT_FALSE(Emulated.Media->Betadisk->Drives[0].FileName.empty()) << "the disk is in drive A either way";
    RunFrames(300);
    EXPECT_EQ(OnScreen("Run which file?"), fit) << ScreenText();
  }
}

}  // namespace
}  // namespace zelvo::test
