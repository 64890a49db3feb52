// The program as scripts use it: options, exit statuses, messages on standard error and the files it
// writes at the end of a run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/TestSupport.h"

namespace zelvo::test {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class CliTest : public ::testing::Test {
 protected:
  // Runs zelvo with the arguments (each already quoted where needed) and a configuration file of its own.
  Outcome Zelvo(const std::string& args) {
    const std::string command = "cd '" + dir.path().string() + "' && SDL_AUDIODRIVER=dummy '" ZELVO_BINARY_DIR
                                "/app/zelvo' " + args + " >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(dir / "out.txt"), ReadAll(dir / "err.txt")};
  }
  std::string Headless() { return "--headless --config z.ini --roms '" + RomDir().string() + "' --set SoundEnabled=0 "; }
  TempDir dir;
};

TEST_F(CliTest, HelpVersionAndBadArguments) {
  Outcome help = Zelvo("--help");
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--config", "--roms", "--model", "--set", "--frames", "--realtime", "--type", "--screenshot",
                             "--scr", "--save", "--wav", "--tape-out", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  Outcome version = Zelvo("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("zelvo ", 0), 0u);
  for (const char* bad : {"--headless --frames x", "--headless --model 9", "--headless --set oops", "--headless --nope",
                          "--headless --type '\\q'"}) {
    Outcome r = Zelvo(bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("zelvo: "), std::string::npos) << bad;
  }
}

TEST_F(CliTest, MissingRomTerminatesWithStatusOneAndTheReason) {
  Outcome r = Zelvo("--headless --config z.ini --roms . --set SoundEnabled=0 --model 128k --frames 5");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("zx128_0.rom\" could not be found."), std::string::npos) << r.err;
}

TEST_F(CliTest, RefusedFileGivesStatusOne) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  std::ofstream(dir / "game.sna") << "x";
  Outcome r = Zelvo(Headless() + "--frames 5 game.sna");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("game.sna"), std::string::npos) << r.err;
  std::ofstream(dir / "short.rom") << "too short";
  r = Zelvo(Headless() + "--frames 5 short.rom");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("An error ocurred whilst reading the ROM image file"), std::string::npos) << r.err;
}

TEST_F(CliTest, TapesLoadAndSnapshotsSaveAndOpenByExtension) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "zx128_0.rom");
  const std::string tape = "'" ZELVO_FIXTURE_DIR "/hello.tap'";
  ZELVO_REQUIRE_SHARED_FILE(std::filesystem::path(ZELVO_FIXTURE_DIR) / "hello.tap");
  // Auto-load runs the program; the snapshot taken at the end holds its output.
  Outcome r = Zelvo(Headless() + "--model 128k --frames 400 --save game.snapshot " + tape);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAll(dir / "game.snapshot").substr(30, 2), std::string("\x17\x00", 2)) << "anything else saves as Z80";
  r = Zelvo(Headless() + "--frames 1 --scr a.scr game.snapshot.z80");
  EXPECT_EQ(r.status, 1) << "a missing snapshot is refused";
  std::filesystem::rename(dir / "game.snapshot", dir / "game.z80");
  r = Zelvo(Headless() + "--frames 1 --save again.sna --scr a.scr game.z80");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::filesystem::file_size(dir / "again.sna"), 131103u);
  const std::string before = ReadAll(dir / "a.scr");
  r = Zelvo(Headless() + "--frames 1 --scr b.scr again.sna");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAll(dir / "b.scr"), before) << "the screen the program printed comes back";
  // With auto-load off the tape is only inserted.
  r = Zelvo(Headless() + "--set TapeAutoLoad=0 --frames 300 --scr c.scr " + tape);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadAll(dir / "c.scr"), before);
}

TEST_F(CliTest, WritesScreenPictureAndRomAtTheEnd) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  Outcome r = Zelvo(Headless() + "--frames 150 --type 'p2+2\\n' --type-at 100 --frames 200 --scr s.scr --screenshot s.png "
                             "--save out.rom");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::filesystem::file_size(dir / "s.scr"), 6912u);
  const std::string png = ReadAll(dir / "s.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    return (uint8_t(png[at]) << 24) | (uint8_t(png[at + 1]) << 16) | (uint8_t(png[at + 2]) << 8) | uint8_t(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 320);  // the picture's own size, border included
  EXPECT_EQ(be32(20), 256);
  // The saved ROM is the one paged in, tape-trap bytes as they stand.
  std::string rom = ReadAll(dir / "out.rom"), original = ReadAll(RomDir() / "spectrum.rom");
  ASSERT_EQ(rom.size(), 16384u);
  EXPECT_EQ(uint8_t(rom[0x056A]), 0xED);
  EXPECT_EQ(uint8_t(rom[0x056B]), 0xFF);
  for (int at : {0x056A, 0x056B, 0x04C2, 0x04C3}) rom[at] = original[at];
  EXPECT_EQ(rom, original.substr(0, 16384));
  // The screen file holds what BASIC printed: the "4" of PRINT 2+2 in the top-left cell.
  const std::string scr = ReadAll(dir / "s.scr");
  const std::string four = original.substr(0x3D00 + ('4' - 0x20) * 8, 8);
  for (int p = 0; p < 8; ++p) EXPECT_EQ(scr[p * 256], four[p]) << "pixel row " << p;
}

TEST_F(CliTest, OverridesAreNotWrittenToTheConfigurationFile) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  Outcome r = Zelvo(Headless() + "--model 128k --set DisplayBorder=0 --frames 2");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string ini = ReadAll(dir / "z.ini");
  EXPECT_EQ(ini.find("EmulatedModel"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("DisplayBorder"), std::string::npos) << ini;
  EXPECT_NE(ini.find("DisplayWidth=256"), std::string::npos) << ini;
}

TEST_F(CliTest, AnOpenedRomReplacesThe48KRom) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  // The 128K's second ROM is 48K BASIC too; opened as a file it runs in place of the configured ROM.
  std::filesystem::copy_file(RomDir() / "spectrum.rom", dir / "mine.rom");
  Outcome r = Zelvo(Headless() + "--model 128k --frames 150 --save paged.rom mine.rom");
  ASSERT_EQ(r.status, 0) << r.err;
  // Opened after the model's trap went in, the user's ROM has no trap bytes.
  EXPECT_EQ(ReadAll(dir / "paged.rom"), ReadAll(dir / "mine.rom"));
}

}  // namespace
}  // namespace zelvo::test
