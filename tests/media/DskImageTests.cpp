// DSK and extended DSK images: damaged files refused whole with their reason, the formats written
// back as they came (or as extended DSK where the standard one cannot hold the disk), and libdsk's
// dskform, dsktrans and dskid agreeing with what Zelvo reads and writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "media/DskImage.h"
#include "media/FileOutput.h"
#include "tests/support/TestSupport.h"

namespace zelvo::test {
namespace {

DskImage TwoTrackDisk() {
  DskImage disk = BlankDsk();
  disk.cylinders = 2;
  disk.tracks.resize(2);
  for (uint8_t c = 0; c < 2; ++c) {
    DskTrack& t = disk.tracks[c];
    t.formatted = true;
    for (uint8_t r = 0xC1; r <= 0xC3; ++r) {
      DskSector s;
      s.c = c, s.r = r, s.n = 2;
      s.data.assign(512, r);
      s.copySize = 512;
      t.sectors.push_back(s);
    }
  }
  return disk;
}

bool SameDisk(const DskImage& a, const DskImage& b) {
  if (a.cylinders != b.cylinders || a.sides != b.sides || a.tracks.size() != b.tracks.size()) return false;
  for (size_t i = 0; i < a.tracks.size(); ++i) {
    const DskTrack &x = a.tracks[i], &y = b.tracks[i];
    if (x.formatted != y.formatted || x.sectors.size() != y.sectors.size()) return false;
    for (size_t k = 0; k < x.sectors.size(); ++k) {
      const DskSector &p = x.sectors[k], &q = y.sectors[k];
      if (p.c != q.c || p.h != q.h || p.r != q.r || p.n != q.n || p.st1 != q.st1 || p.st2 != q.st2 ||
          p.data != q.data || p.copies != q.copies || p.copySize != q.copySize)
        return false;
    }
  }
  return true;
}

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(DskImageTest, DamagedFilesAreRefusedWithTheirReason) {
  const std::vector<uint8_t> good = SerializeDsk(TwoTrackDisk());
  std::vector<uint8_t> standard = good;
  {
    DskImage plain = TwoTrackDisk();
    plain.extended = false;
    standard = SerializeDsk(plain);
  }
  auto changed = [](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"no signature", std::vector<uint8_t>(512, 0), "not a DSK disk image"},
      {"a header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 100), "ends inside its disk header"},
      {"three sides", changed(good, 0x31, 3), "3 sides"},
      {"no tracks", changed(good, 0x30, 0), "0 tracks"},
      {"a track cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), "ends inside track 1"},
      {"a track without its header", changed(good, 256, 'X'), "track 0 has no track header"},
      {"more sectors than a header lists", changed(good, 256 + 0x15, 30), "more than a track header holds"},
      {"sector data beyond its track", changed(good, 256 + 0x18 + 7, 0x04), "beyond the end of its track"},
      {"a standard file with tracks too small", changed(standard, 0x33, 0), "too small"},
      {"standard sectors larger than the track", changed(standard, 256 + 0x14, 5), "beyond the end of its track"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DskImage image = TwoTrackDisk();
    image.creator = "untouched";
    std::string reason;
    EXPECT_FALSE(ParseDsk(c.bytes, image, reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(image.creator, "untouched");
  }
}

TEST(DskImageTest, DisksComeBackInTheirOwnFormatOrExtendedWhereTheyMust) {
  DskImage plain = TwoTrackDisk();
  plain.extended = false;
  DskImage weak = plain;
  DskSector& s = weak.tracks[1].sectors[2];
  s.data.resize(1024, 0x77);
  s.copies = 2;
  DskImage odd = plain;
  odd.tracks[0].sectors[0].n = 1;  // a 256-byte sector among 512-byte ones
  odd.tracks[0].sectors[0].data.resize(256);
  odd.tracks[0].sectors[0].copySize = 256;
  DskImage unformatted = plain;
  unformatted.tracks[1] = DskTrack{};
  DskImage protectedDisk = TwoTrackDisk();
  protectedDisk.tracks[0].sectors[1].st1 = 0x20;
  protectedDisk.tracks[0].sectors[1].st2 = 0x20;
  protectedDisk.tracks[0].sectors[2].data.resize(100);  // stored short
  protectedDisk.tracks[0].sectors[2].copySize = 100;

  const struct {
    const char* what;
    const DskImage& disk;
    const char* signature;
  } cases[] = {
      {"a standard disk stays standard", plain, "MV - CPCEMU"},
      {"a weak sector needs the extended format", weak, "EXTENDED CPC DSK"},
      {"so do mixed sector sizes", odd, "EXTENDED CPC DSK"},
      {"an unformatted track fits the standard format", unformatted, "MV - CPCEMU"},
      {"stored errors and short data in an extended disk", protectedDisk, "EXTENDED CPC DSK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = SerializeDsk(c.disk);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16).substr(0, std::string(c.signature).size()), c.signature);
    DskImage back;
    std::string reason;
    ASSERT_TRUE(ParseDsk(bytes, back, reason)) << reason;
    EXPECT_TRUE(SameDisk(back, c.disk));
  }
}

TEST(DskImageTest, LibdskReadsWhatZelvoWritesAndZelvoReadsWhatLibdskWrites) {
  if (!Shell("command -v dskform") || !Shell("command -v dskid") || !Shell("command -v dsktrans"))
    GTEST_SKIP() << "libdsk-utils (dskform, dskid, dsktrans) not installed";
  TempDir dir;
  const struct {
    const char* type;
  } types[] = {{"dsk"}, {"edsk"}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    const std::filesystem::path made = dir / (std::string("made-") + t.type + ".dsk");
    ASSERT_TRUE(Shell("dskform -type " + std::string(t.type) + " -format pcw180 " + made.string()));
    DskImage disk;
    std::string reason;
    ASSERT_TRUE(ParseDsk(ReadWholeFile(made, 1 << 24, "a test file"), disk, reason)) << reason;
    EXPECT_EQ(disk.cylinders, 40);
    EXPECT_EQ(disk.sides, 1);
    ASSERT_EQ(disk.tracks[39].sectors.size(), 9u);
    EXPECT_EQ(disk.tracks[39].sectors[8].r, 9);
    EXPECT_EQ(disk.tracks[39].sectors[8].data, std::vector<uint8_t>(512, 0xE5));

    // Ours back through libdsk: a copy into the other format keeps every sector.
    disk.tracks[17].sectors[4].data.assign(512, 0x5A);
    const std::filesystem::path ours = dir / (std::string("ours-") + t.type + ".dsk");
    ASSERT_EQ(WriteDsk(disk, ours), "");
    EXPECT_TRUE(Shell("dskid " + ours.string()));
    const std::filesystem::path copied = dir / (std::string("copied-") + t.type + ".dsk");
    ASSERT_TRUE(Shell("dsktrans -otype " + std::string(t.type[0] == 'd' ? "edsk" : "dsk") + " " + ours.string() +
                    " " + copied.string()));
    DskImage copy;
    ASSERT_TRUE(ParseDsk(ReadWholeFile(copied, 1 << 24, "a test file"), copy, reason)) << reason;
    ASSERT_EQ(copy.tracks.size(), 40u);
    EXPECT_EQ(copy.tracks[17].sectors[4].data, std::vector<uint8_t>(512, 0x5A));
  }
}

}  // namespace
}  // namespace zelvo::test
