// Output targets the whole-file writer must keep: a file its owner made read-only, a folder, a
// FIFO (which without a reader would hold the run for ever), a device; and a dangling link, which
// gets the file it points to while the link stays a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/AtomicFile.h"
#include "tests/support/TestSupport.h"

namespace zelvo::test {
namespace {

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AtomicFileTest, TargetsThatAreNoWritableFileAreKeptWithOneReason) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"readonly.ini",
       [](const auto& f) {
         std::ofstream(f) << "kept";
         std::filesystem::permissions(f, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
       },
       "it is read-only"},
      {"folder", [](const auto& f) { std::filesystem::create_directory(f); }, "it is a folder"},
      {"fifo.png", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "it is not a regular file"},
      {"null.wav", [](const auto& f) { std::filesystem::create_symlink("/dev/null", f); }, "it is not a regular file"},
  };
  for (const Case& c : cases) {
    const auto file = dir / c.name;
    c.make(file);
    const auto before = std::filesystem::symlink_status(file).type();
    const std::string before_text = std::filesystem::is_regular_file(file) ? ReadAll(file) : "";
    EXPECT_EQ(WriteFileAtomically(file, "new"), "Cannot write " + file.string() + ": " + c.reason) << c.name;
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), before) << c.name;
    if (!before_text.empty()) {
      EXPECT_EQ(ReadAll(file), before_text) << c.name;
    }
  }
  size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left += entry.path().filename().string()[0] == '.';
  EXPECT_EQ(left, 0u) << "no temporary is left behind";
}

TEST(AtomicFileTest, ADanglingLinkGetsTheFileItPointsTo) {
  TempDir dir;
  std::filesystem::create_directory(dir / "saves");
  std::filesystem::create_symlink("saves/shot.png", dir / "link.png");  // relative to the link's folder
  ASSERT_EQ(WriteFileAtomically(dir / "link.png", "picture"), "");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png")) << "the link stays a link";
  EXPECT_EQ(ReadAll(dir / "saves" / "shot.png"), "picture");
  ASSERT_EQ(WriteFileAtomically(dir / "link.png", "again"), "") << "and a link to a file replaces that file";
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
  EXPECT_EQ(ReadAll(dir / "saves" / "shot.png"), "again");
}

}  // namespace
}  // namespace zelvo::test
