// The program as scripts use it: options, exit statuses, messages on standard error and the files it
// writes at the end of a run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "media/DiskImage.h"
#include "tests/media/DiskFixtures.h"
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
                             "--scr", "--save", "--wav", "--disk-b", "--disk-c", "--disk-d", "--save-disks", "--tape-out", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  // Every kind of file the runner opens is named where FILE is explained.
  const std::string fileHelp = help.out.substr(0, help.out.find("--config"));
  for (const char* extension : {".tap", ".tzx", ".trd", ".scl", ".dsk", ".z80", ".szx", ".rom", ".rzx", ".sna"})
    EXPECT_NE(fileHelp.find(extension), std::string::npos) << extension;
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
  EXPECT_NE(r.err.find("zelvo: error: The ZX Spectrum 128 needs ROM image files that could not be found: "
                       "\"zx128_0.rom\", \"zx128_1.rom\". Looked in, in order: "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one message and nothing else: " << r.err;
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
  EXPECT_NE(r.err.find("An error occurred whilst reading the ROM image file"), std::string::npos) << r.err;
  r = Zelvo(Headless() + "--frames 5 missing.rom");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("zelvo: error: ", 0), 0u) << "a refused file is an error: " << r.err;
}

// Without a sound card, the one warning that the run is silent is all that is said: the sound
// library's own lines are kept off standard error.
TEST_F(CliTest, NoSoundCardGivesOneWarningAndNoLibraryLines) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  const std::string command = "cd '" + dir.path().string() + "' && SDL_AUDIODRIVER=alsa '" ZELVO_BINARY_DIR
                              "/app/zelvo' --headless --config z.ini --roms '" + RomDir().string() +
                              "' --realtime --frames 2 >out.txt 2>err.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  const std::string err = ReadAll(dir / "err.txt");
  for (size_t at = 0; at < err.size(); at = err.find('\n', at) + 1)
    EXPECT_EQ(err.compare(at, 7, "zelvo: "), 0) << err;
}

// SAVE through the ROM, typed: SAVE "a", then SPACE for "press any key". The instant save must
// not leave SPACE held for the ROM's BREAK test, or only the header reaches the tape.
TEST_F(CliTest, ASaveStartedWithSpaceWritesTheHeaderAndTheData) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  Outcome r = Zelvo(Headless() + "--frames 330 --type 's\"a\"\\n\\p ' --tape-out out.tap");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string tape = ReadAll(dir / "out.tap");
  ASSERT_EQ(tape.size(), 21u + 4) << "a header and the empty program's data block";
  EXPECT_EQ(tape.substr(4, 1), "a");
}

// An output that cannot be written is one line, however often it is tried, and exit status 1.
TEST_F(CliTest, ASaveToTapeThatCannotBeWrittenIsOneErrorAndStatusOne) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  std::filesystem::create_directory(dir / "folder.tap");
  Outcome r = Zelvo(Headless() + "--frames 330 --type 's\"a\"\\n\\p ' --tape-out folder.tap");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zelvo: error: Cannot write folder.tap: it is a folder\n");
}

TEST_F(CliTest, TapesLoadAndSnapshotsSaveAndOpenByExtension) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "zx128_0.rom");
  const std::string tape = "'" ZELVO_FIXTURE_DIR "/hello.tap'";
  ZELVO_REQUIRE_SHARED_FILE(std::filesystem::path(ZELVO_FIXTURE_DIR) / "hello.tap");
  // Auto-load runs the program; the snapshot taken at the end holds its output.
  Outcome r = Zelvo(Headless() + "--model 128k --frames 400 --save game.snapshot " + tape);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAll(dir / "game.snapshot").substr(30, 2), std::string("\x37\x00", 2)) << "anything else saves as Z80, version 3";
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

// --record keeps the whole run from start-up, typing and a tape loaded by its signal included; the
// file played back ends on the same screen and picture.
TEST_F(CliTest, ARecordedRunPlaysBackToTheSamePicture) {
  const std::string tape = "'" ZELVO_FIXTURE_DIR "/hello.tap'";
  ZELVO_REQUIRE_SHARED_FILE(std::filesystem::path(ZELVO_FIXTURE_DIR) / "hello.tap");
  struct Case {
    const char* name;
    std::string run;
  };
  const Case cases[] = {{"typed", "--type 'p2+2\\n' --frames 200 "}, {"tape", "--frames 1500 " + tape + " "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = Zelvo(Headless() + "--record run.rzx --screenshot rec.png --scr rec.scr " + c.run);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string frames = c.run.substr(c.run.find("--frames"));
    r = Zelvo(Headless() + "--screenshot play.png --scr play.scr run.rzx " + frames.substr(0, frames.find(' ', 9)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("played to its end"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(dir / "play.scr"), ReadAll(dir / "rec.scr"));
    EXPECT_EQ(ReadAll(dir / "play.png"), ReadAll(dir / "rec.png"));
  }
  Outcome r = Zelvo(Headless() + "--frames 1 --record no/such/folder/x.rzx");
  EXPECT_EQ(r.status, 1) << "a recording that cannot be written is an output lost";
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
  // The saved ROM is the one paged in, as the image holds it: the tape trap is the machine's own.
  const std::string rom = ReadAll(dir / "out.rom"), original = ReadAll(RomDir() / "spectrum.rom");
  EXPECT_EQ(rom, original.substr(0, 16384));
  // The screen file holds what BASIC printed: the "4" of PRINT 2+2 in the top-left cell.
  const std::string scr = ReadAll(dir / "s.scr");
  const std::string four = original.substr(0x3D00 + ('4' - 0x20) * 8, 8);
  for (int p = 0; p < 8; ++p) EXPECT_EQ(scr[p * 256], four[p]) << "pixel row " << p;
}

// --break stops the run at the first time the instruction is next: the registers and the code around
// PC go to standard output, the outputs are written as at the end of a run, and the status is 0.
TEST_F(CliTest, BreakStopsTheRunPrintsRegistersAndCodeAndWritesTheOutputs) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  std::ofstream(dir / "rom.sym") << "KEY_INPUT\t\tEQU 010A8H\nWAIT_KEY: EQU 15D4h\n";
  struct Case {
    const char* breaks;
    const char* pcLine;
  } cases[] = {
      {"--break 0x15E6", "PC=15E6 "},
      {"--break '#15E6'", "PC=15E6 "},
      {"--break 5606", "PC=15E6 "},  // decimal
      {"--symbols rom.sym --break WAIT_KEY", "PC=15D4 "},
      {"--break 0x3FFF --break 0x0038", "PC=0038 "},  // the first reached of several
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "b.scr");
    Outcome r = Zelvo(Headless() + "--frames 300 --scr b.scr " + c.breaks);
    ASSERT_EQ(r.status, 0) << c.breaks << ": " << r.err;
    EXPECT_EQ(r.out.rfind(c.pcLine, 0), 0u) << r.out;
    const std::string pc = std::string(c.pcLine).substr(3, 4);
    EXPECT_NE(r.out.find("\n>* " + pc + "  "), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "b.scr")) << c.breaks;
  }
  Outcome labelled = Zelvo(Headless() + "--frames 300 --symbols rom.sym --break WAIT_KEY");
  EXPECT_NE(labelled.out.find("WAIT_KEY:"), std::string::npos) << labelled.out;

  // A break never reached: the run completes, with a warning.
  Outcome missed = Zelvo(Headless() + "--frames 5 --break 0x8000");
  EXPECT_EQ(missed.status, 0);
  EXPECT_EQ(missed.out, "");
  EXPECT_NE(missed.err.find("without reaching a --break address"), std::string::npos);
  for (const char* bad : {"--break 15E6", "--break", "--break 0x10000", "--trace-from ''"}) {
    Outcome r = Zelvo(Headless() + "--frames 5 " + bad);
    EXPECT_EQ(r.status, 2) << bad;
  }
  Outcome unknown = Zelvo(Headless() + "--frames 5 --break nolabel");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("\"nolabel\" is neither an address nor a label"), std::string::npos) << unknown.err;
  std::ofstream(dir / "bad.sym") << "not a label file\n";
  Outcome badLabels = Zelvo(Headless() + "--frames 5 --symbols bad.sym");
  EXPECT_EQ(badLabels.status, 1) << badLabels.err;
}

// --trace writes one line per instruction from --trace-from on; the file appears whole at the end.
// The first interrupt after the start-up, up to the frame counter's test, ends at --break.
TEST_F(CliTest, TraceWritesEveryInstructionFromItsStart) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  Outcome r = Zelvo(Headless() + "--frames 200 --trace t.txt --trace-from 0x0038 --break 0x0048");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(ReadAll(dir / "t.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0].substr(0, 30), "0038  F5           PUSH AF    ") << lines[0];
  EXPECT_EQ(lines[2].substr(0, 40), "003A  2A 78 5C     LD HL,(5C78)       AF") << lines[2];
  EXPECT_EQ(lines[3].substr(lines[3].find("HL="), 7), "HL=0001") << "the registers after the instruction";
  EXPECT_EQ(lines[7].substr(0, 30), "0043  20 03        JR NZ,03   ") << lines[7];
  Outcome refused = Zelvo(Headless() + "--frames 3 --trace no/such/folder/t.txt");
  EXPECT_EQ(refused.status, 1);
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

// The 48K slot's key of the configuration file (or --set) names the ROM a headless run boots, as it
// does in the window: a bare name is looked for in the search folders, a name with a folder is taken
// from the configuration file's folder or as it stands.
TEST_F(CliTest, TheConfiguredRomFilesAreTheOnesThatRun) {
  const std::filesystem::path own = std::filesystem::path(ZELVO_FIXTURE_DIR) / "BorderRom.rom";
  ZELVO_REQUIRE_SHARED_FILE(own);
  std::filesystem::create_directories(dir / "roms");
  std::filesystem::copy_file(own, dir / "own.rom");
  std::filesystem::copy_file(own, dir / "roms" / "sub.rom");
  const struct {
    std::string ini;
    std::string set;
  } cases[] = {
      {"[Zelvo]\n48K=own.rom\n", ""},
      {"[Zelvo]\n48K=roms/sub.rom\n", ""},
      {"[Zelvo]\n48K=" + own.string() + "\n", ""},
      {"", "--set 48K=own.rom "},
  };
  for (const auto& [ini, set] : cases) {
    std::ofstream(dir / "z.ini") << ini;
    std::filesystem::remove(dir / "paged.rom");
    Outcome r = Zelvo(Headless() + set + "--frames 3 --save paged.rom");
    ASSERT_EQ(r.status, 0) << ini << set << r.err;
    EXPECT_EQ(ReadAll(dir / "paged.rom"), ReadAll(own)) << ini << set;
  }
}

// A ROM opened on the command line stays when a tape opened after it resets the machine to load.
TEST_F(CliTest, AnOpenedRomStaysOverTheTapesAutoLoad) {
  const std::filesystem::path own = std::filesystem::path(ZELVO_FIXTURE_DIR) / "BorderRom.rom";
  const std::string tape = "'" ZELVO_FIXTURE_DIR "/hello.tap'";
  ZELVO_REQUIRE_SHARED_FILE(own);
  ZELVO_REQUIRE_SHARED_FILE(std::filesystem::path(ZELVO_FIXTURE_DIR) / "hello.tap");
  Outcome r = Zelvo(Headless() + "--frames 20 --save paged.rom '" + own.string() + "' " + tape);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAll(dir / "paged.rom"), ReadAll(own));
}

}  // namespace
}  // namespace zelvo::test

namespace zelvo::test {
namespace {

// A "boot" that saves itself as "new" with TR-DOS: 10 RANDOMIZE USR 15619: REM :SAVE "new".
TrdosFile SelfSavingBoot() {
  static const char line[] = "\xF9\xC0" "15619\x0E\x00\x00\x03\x3D\x00:\xEA:\xF8\"new\"\r";
  const std::string body(line, sizeof line - 1);
  std::string program = std::string("\x00\x0A", 2) + static_cast<char>(body.size()) + '\0' + body;
  const auto length = static_cast<uint16_t>(program.size());
  program += std::string("\x80\xAA\x0A\x00", 4);
  program.resize(256, '\0');
  return {"boot", 'B', length, length, std::vector<uint8_t>(program.begin(), program.end())};
}

TEST_F(CliTest, ChangedDisksAreWrittenOnlyWithSaveDisks) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "128tr.rom");
  WriteFile(dir / "game.scl", SclBytes({SelfSavingBoot()}));
  const auto scl = ReadFile(dir / "game.scl");
  WriteFile(dir / "b.trd", std::vector<uint8_t>(TrdImageSize, 0));

  Outcome r = Zelvo(Headless() + "--model pentagon --frames 400 --disk-b b.trd game.scl");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "game.trd"));
  EXPECT_NE(r.err.find("question (answered No): The disk in drive A (\"game.scl\") has changed. Do you want to save it?"), std::string::npos) << r.err;

  r = Zelvo(Headless() + "--model pentagon --frames 400 --disk-b b.trd --save-disks game.scl");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "game.scl"), scl) << "the SCL source is never overwritten";
  const auto trd = ReadFile(dir / "game.trd");
  ASSERT_EQ(trd.size(), TrdImageSize);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(trd.data() + 16), 9), "new     B");
  EXPECT_EQ(ReadFile(dir / "b.trd"), std::vector<uint8_t>(TrdImageSize, 0)) << "drive B was not changed";

  r = Zelvo(Headless() + "--frames 5 --disk-c missing.scl");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.scl"), std::string::npos) << r.err;
}

TEST_F(CliTest, PokTrainersApplyAtTheTypingFrameAndABadFileIsRefusedFirst) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  // The first trainer fills the screen's first two bytes once the ROM has cleared the screen; the
  // second asks for a value, which nobody answers headless.
  { std::ofstream(dir / "game.pok") << "NFull line\r\nM 8 16384 255 0\r\nZ 8 16385 129 0\r\nNLives\r\nZ 8 23000 256 3\r\nY\r\n"; }
  Outcome r = Zelvo(Headless() + "--frames 150 --pok game.pok --scr s.scr");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadAll(dir / "s.scr").substr(0, 2), "\xFF\x81");
  EXPECT_NE(r.err.find("warning: The trainer \"Lives\" asks for a value and is not applied."), std::string::npos) << r.err;

  { std::ofstream(dir / "bad.pok") << "NBroken\nM 8 16384\nY\n"; }
  r = Zelvo(Headless() + "--frames 5 --pok bad.pok --scr t.scr");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: The trainer file \"bad.pok\" cannot be used: line 2 is not \"bank address value original\"."),
            std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "t.scr"));
}

TEST_F(CliTest, ADskOnAnotherModelSwitchesToThePlus3AndIsSavedWithSaveDisks) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "plus3_0.rom");
  if (std::system("command -v dskid >/dev/null 2>&1") != 0) GTEST_SKIP() << "dskid (libdsk-utils) not installed";
  std::ofstream(dir / "bad.dsk") << "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
  Outcome r = Zelvo(Headless() + "--frames 5 bad.dsk");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Cannot open \"bad.dsk\": the file ends inside its disk header."), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

  // A new disk in B: formatted by the +3 itself; the 48K asked for becomes a +3, said once.
  r = Zelvo(Headless() + "--model 48k --frames 1500 --type-at 250 --type '\\c6\\n\\p\\p\\pformat \"b:\"\\n' "
                         "--save-disks --disk-b new.dsk");
  ASSERT_EQ(r.status, 0) << r.err;
  size_t said = 0;
  for (size_t at = r.err.find("switches to the +3"); at != std::string::npos; at = r.err.find("switches to the +3", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << r.err;
  EXPECT_EQ(std::system(("dskid '" + (dir / "new.dsk").string() + "' 2>/dev/null | grep -q 'Sectors: *9'").c_str()), 0)
      << "dskid reads the disk the +3 formatted";
}

// A target the user made read-only is kept: one error, status 1, and no save question after it.
TEST_F(CliTest, AReadOnlyDiskTargetIsKeptWithOneError) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "128tr.rom");
  WriteFile(dir / "game.scl", SclBytes({SelfSavingBoot()}));
  WriteFile(dir / "game.trd", std::vector<uint8_t>(16, 1));
  std::filesystem::permissions(dir / "game.trd", std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
  Outcome r = Zelvo(Headless() + "--model pentagon --frames 400 --save-disks game.scl");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zelvo: error: The disk in drive A could not be saved to \"game.trd\": it is read-only.\n");
  EXPECT_EQ(ReadFile(dir / "game.trd"), std::vector<uint8_t>(16, 1));
}

}  // namespace
}  // namespace zelvo::test
