// The program as a new user and a careful tester meet it: a fresh start, ROMs under the names Linux
// collections use, one message per problem, outputs that are whole or absent, stop signals and the
// configuration file left as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/ConfigKeys.h"
#include "machine/Models.h"
#include "tests/support/TestSupport.h"

namespace zelvo::test {
namespace {

struct Outcome {
  int status;
  std::string err;
};

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class FirstRunTest : public ::testing::Test {
 protected:
  // Runs zelvo in the test's folder with a home of its own, so no user file or ROM folder is seen.
  Outcome Zelvo(const std::string& args, const std::string& env = "") {
    const std::string command = "cd '" + dir.path().string() + "' && env HOME='" + (dir / "home").string() +
                                "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' XDG_DATA_HOME='" +
                                (dir / "data").string() + "' SDL_AUDIODRIVER=dummy " + env + " '" ZELVO_BINARY_DIR
                                "/app/zelvo' " + args + " </dev/null >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(dir / "err.txt")};
  }
  std::string Roms() const { return "--roms '" + RomDir().string() + "' "; }
  TempDir dir;
};

TEST_F(FirstRunTest, AFreshStartSaysOnlyThatItRunsOpenSe) {
  ZELVO_REQUIRE_SHARED_FILE(std::filesystem::path("/usr/share/spectrum-roms/opense.rom"));
  std::filesystem::create_directories(dir / "config");
  Outcome r = Zelvo("--headless --frames 150 --screenshot s.png");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("zelvo: warning: The ROM image file \"spectrum.rom\" was found in none of "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("OpenSE BASIC"), std::string::npos) << r.err;
  // The settings went to the user's configuration folder, not beside the program.
  EXPECT_TRUE(std::filesystem::exists(dir / "config" / "zelvo" / "ZELVO.INI"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(ZELVO_BINARY_DIR) / "app" / "ZELVO.INI"));
}

TEST_F(FirstRunTest, RomsUnderTheNamesOfLinuxCollectionsBoot) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "zx128_1.rom");
  std::filesystem::create_directories(dir / "home" / ".spectrum-roms");
  std::filesystem::copy_file(RomDir() / "zx128_0.rom", dir / "home" / ".spectrum-roms" / "128-0.rom");
  std::filesystem::copy_file(RomDir() / "zx128_1.rom", dir / "home" / ".spectrum-roms" / "128-1.rom");
  // An alias of the wrong size is another file, not the image.
  std::ofstream(dir / "home" / ".spectrum-roms" / "48.rom") << "not a ROM";
  Outcome r = Zelvo("--headless --config z.ini --set Multiface=0 --model 128k --frames 100 --save paged.rom");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadAll(dir / "paged.rom"), ReadAll(RomDir() / "zx128_0.rom"));
}

TEST_F(FirstRunTest, EachSlipIsOneWarningAndTheRunGoesOn) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  const std::string longValue(200, '9');
  std::filesystem::copy_file(RomDir() / "spectrum.rom", dir / "spectrum.rom");
  Outcome r = Zelvo("--headless --config z.ini --roms nowhere --set Multiface=0 --set Colour=7 "
                    "--set InterruptDelay=" + longValue + " --set DisplayFrameSkip=300 --set EmulatedModel=9 "
                    "--type 'print 1\\n' --type-at 10 --frames 20");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: The ROM folder nowhere given with --roms does not exist"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: --set Colour: Zelvo has no setting of that name"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: The setting --set InterruptDelay=\"" + longValue.substr(0, 40) + "...\" is not a whole number"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("warning: The setting --set DisplayFrameSkip=\"300\" is outside 0 to 255; 255 is used."),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("warning: The setting EmulatedModel is 9, which names no model"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("warning: The run ended before --type had typed all of its text"), std::string::npos) << r.err;
  EXPECT_EQ(Lines(r.err), 6) << "each said once: " << r.err;
  EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
}

TEST_F(FirstRunTest, OutputsAreWholeOrAbsentAndOneFailureStopsNoOther) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  std::ofstream(dir / "keep.png") << "the user's old picture";
  // The screenshot fails (no picture shown in zero frames), the folder of the save is missing.
  Outcome r = Zelvo("--headless --config z.ini " + Roms() + "--frames 0 --screenshot keep.png --scr s.scr "
                    "--save missing/x.rom --wav w.wav");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("error: Cannot write keep.png: no picture has been shown yet"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("error: Cannot write missing/x.rom: the folder missing does not exist"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(dir / "keep.png"), "the user's old picture");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_EQ(std::filesystem::file_size(dir / "s.scr"), 6912u);
  EXPECT_EQ(std::filesystem::file_size(dir / "w.wav"), 44u);
  // Nothing else in the folder: no temporaries.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();

  // The same run with frames: the WAV is complete with its true length (960 stereo 16-bit samples
  // a frame).
  r = Zelvo("--headless --config z.ini " + Roms() + "--frames 10 --screenshot /proc/nope.png --wav w.wav");
  EXPECT_EQ(r.status, 1);
  const std::string wav = ReadAll(dir / "w.wav");
  ASSERT_EQ(wav.size(), 44u + 38400);
  EXPECT_EQ(uint8_t(wav[40]) | uint8_t(wav[41]) << 8, 38400);
}

TEST_F(FirstRunTest, SigtermEndsASoundRunWithCompleteOutputs) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  const std::string command = "cd '" + dir.path().string() + "' && exec env SDL_AUDIODRIVER=dummy '" ZELVO_BINARY_DIR
                              "/app/zelvo' --headless --config z.ini " + Roms() +
                              "--realtime --frames 100000 --wav w.wav --scr s.scr 2>err.txt";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const auto sent = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (::waitpid(pid, &status, WNOHANG) == 0 && !WIFEXITED(status)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "SIGTERM did not end the run";
  }
  (void)sent;
  ASSERT_TRUE(WIFEXITED(status)) << ReadAll(dir / "err.txt");
  EXPECT_EQ(WEXITSTATUS(status), 143) << ReadAll(dir / "err.txt");
  const std::string wav = ReadAll(dir / "w.wav");
  ASSERT_GT(wav.size(), 44u);
  const uint32_t data = uint8_t(wav[40]) | uint8_t(wav[41]) << 8 | uint8_t(wav[42]) << 16 | uint32_t(uint8_t(wav[43])) << 24;
  EXPECT_EQ(data, wav.size() - 44) << "the header tells the true length";
  EXPECT_EQ(data % 3840, 0u) << "whole frames";
  EXPECT_EQ(std::filesystem::file_size(dir / "s.scr"), 6912u);
}

TEST_F(FirstRunTest, ARunThatChangesNothingLeavesTheFileAloneAndAnUnwritableOneOnlyWarns) {
  ZELVO_REQUIRE_SHARED_FILE(RomDir() / "spectrum.rom");
  const std::string base = "--headless --config z.ini " + Roms() + "--set Multiface=0 --frames 2";
  ASSERT_EQ(Zelvo(base).status, 0);
  const std::string bytes = ReadAll(dir / "z.ini");
  struct stat before {};
  ASSERT_EQ(::stat((dir / "z.ini").c_str(), &before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Outcome r = Zelvo(base);
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat after {};
  ASSERT_EQ(::stat((dir / "z.ini").c_str(), &after), 0);
  EXPECT_EQ(ReadAll(dir / "z.ini"), bytes);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);

  // A configuration path that cannot be a file: one warning, and the run goes on.
  r = Zelvo("--headless --config /dev/full " + Roms() + "--set Multiface=0 --frames 2");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("warning: Cannot use /dev/full: it is not a regular file"), std::string::npos) << r.err;
}

// The README's table of configuration keys names exactly the keys of the typed settings and the ROM slots:
// the first column of every row under "Configuration" until the next section.
TEST(Readme, ListsEveryConfigurationKey) {
  const std::string readme = ReadAll(std::filesystem::path(ZELVO_SOURCE_DIR) / "README.md");
  ASSERT_FALSE(readme.empty());
  const size_t start = readme.find("\n## Configuration\n");
  ASSERT_NE(start, std::string::npos);
  const size_t end = readme.find("\n## ", start + 1);
  std::istringstream section(readme.substr(start, end - start));
  std::vector<std::string> listed;
  for (std::string line; std::getline(section, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::string first = line.substr(1, line.find('|', 1) - 1);
    // Every `name` in the first column.
    for (size_t open = first.find('`'); open != std::string::npos; open = first.find('`', open)) {
      const size_t close = first.find('`', open + 1);
      if (close == std::string::npos) break;
      listed.push_back(first.substr(open + 1, close - open - 1));
      open = close + 1;
    }
  }
  // The keys as the typed settings hold them, and the ROM slots.
  std::vector<std::string> known;
  const Settings values;
  VisitSettings(values, [&](SettingKey key, const auto&) { known.emplace_back(key.Row().name); });
  for (const RomSlot& slot : RomSlotTable) known.emplace_back(slot.label);
  for (const std::string& key : known)
    EXPECT_NE(std::find(listed.begin(), listed.end(), key), listed.end()) << key << " is missing from the README's table";
  for (const std::string& key : listed)
    EXPECT_NE(std::find(known.begin(), known.end(), key), known.end()) << key << " in the README's table is no key";
}

}  // namespace
}  // namespace zelvo::test
