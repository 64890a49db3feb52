// What the loaders refuse before they read a byte: names that are no regular file (a folder, a
// FIFO, a device, a link loop) and files longer than any file of their kind, each with its reason.
// A FIFO without a writer must be refused at once, not waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "media/DiskImage.h"
#include "media/FileOutput.h"
#include "media/Snapshots.h"
#include "platform/Host.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"

namespace zelvo::test {
namespace {

void Sparse(const std::filesystem::path& file, uint64_t size) {
  std::ofstream(file, std::ios::binary).put('\0');
  std::filesystem::resize_file(file, size);
}

std::string Refusal(const std::filesystem::path& file, uint64_t limit, const char* kind) {
  try {
    ReadWholeFile(file, limit, kind);
  } catch (const FileRefused& refused) {
    return refused.Reason();
  }
  return "";
}

TEST(FileInputTest, NamesThatAreNoFileOrTooLongAreRefusedWithTheirReason) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"missing.sna", [](const auto&) {}, "there is no such file"},
      {"folder.sna", [](const auto& f) { std::filesystem::create_directory(f); }, "it is a folder"},
      {"fifo.sna", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "it is a pipe (FIFO), not a file"},
      {"zero.sna", [](const auto& f) { std::filesystem::create_symlink("/dev/zero", f); }, "it is a device, not a file"},
      {"loop.sna", [](const auto& f) { std::filesystem::create_symlink(f.filename(), f); }, "its links lead round in a loop"},
      {"sparse.sna", [](const auto& f) { Sparse(f, uint64_t{2} << 30); },
       "it is 2,147,483,648 bytes long, and an SNA snapshot is at most 147,487 bytes"},
      {"one-over.sna", [](const auto& f) { Sparse(f, 147488); },
       "it is 147,488 bytes long, and an SNA snapshot is at most 147,487 bytes"},
      {"limit.sna", [](const auto& f) { Sparse(f, 147487); }, ""},
  };
  for (const Case& c : cases) {
    const auto file = dir / c.name;
    c.make(file);
    EXPECT_EQ(Refusal(file, 147487, "an SNA snapshot"), c.reason) << c.name;
  }
  EXPECT_EQ(ReadWholeFile(dir / "limit.sna", 147487, "an SNA snapshot").size(), 147487u) << "a file at the limit is read whole";
}

TEST(FileInputTest, EachLoaderRefusesWhatNoFileOfItsKindCanBe) {
  TempDir dir;
  RecordingHost host;
  SetHost(&host);
  struct Case {
    const char* name;
    uint64_t size;
    std::function<bool(const std::filesystem::path&)> load;
    std::string reason;  // empty: read
  };
  auto disk = [](const std::filesystem::path& f) { return !ReadDiskFile(f).empty(); };
  const Case cases[] = {
      {"big.z80", uint64_t{2} << 30, LoadZ80, "it is 2,147,483,648 bytes long, and a Z80 snapshot is at most 1,048,576 bytes"},
      {"big.sna", uint64_t{2} << 30, LoadSNA, "it is 2,147,483,648 bytes long, and an SNA snapshot is at most 147,487 bytes"},
      {"disk.sna", 194816, LoadSNA, "it is 194,816 bytes long, and an SNA snapshot is at most 147,487 bytes"},
      {"full.trd", 655360, disk, ""},
      {"over.trd", 655361, disk, "it is 655,361 bytes long, and a TRD disk image is at most 655,360 bytes"},
      {"big.$b", 65298, disk, "it is 65,298 bytes long, and a Hobeta file is at most 65,297 bytes"},
      {"big.scl", uint64_t{2} << 30, disk, "it is 2,147,483,648 bytes long, and an SCL archive is at most 16,649,983 bytes"},
  };
  for (const Case& c : cases) {
    host.messages.clear();
    const auto file = dir / c.name;
    Sparse(file, c.size);
    bool loaded = false;
    std::string reason;
    try {
      loaded = c.load(file);
    } catch (const FileRefused& refused) {
      reason = refused.Reason();
    }
    for (const auto& m : host.messages) reason += m.text;
    if (c.reason.empty()) {
      EXPECT_TRUE(loaded) << c.name << ": " << reason;
    } else {
      EXPECT_FALSE(loaded) << c.name;
      EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
  }
  SetHost(nullptr);
}

}  // namespace
}  // namespace zelvo::test
