// The +3's disk controller driven byte by byte as the ROM drives it: the phases and status bits of
// every command, the results the chip gives for missing, protected and deleted sectors, the weak
// sector's copies, overrun, and FORMAT / WRITE / READ agreeing with one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "media/Upd765.h"

namespace zelvo::test {
namespace {

// A +3 disk: 40 cylinders, 9 sectors of 512 bytes numbered 1-9, each byte its sector number plus
// its cylinder.
DskImage PlusThreeDisk() {
  DskImage disk;
  disk.cylinders = 40;
  disk.tracks.resize(40);
  for (uint8_t c = 0; c < 40; ++c) {
    DskTrack& t = disk.tracks[c];
    t.formatted = true;
    for (uint8_t r = 1; r <= 9; ++r) {
      DskSector s;
      s.c = c, s.h = 0, s.r = r, s.n = 2;
      s.data.assign(512, static_cast<uint8_t>(r + c));
      s.copySize = 512;
      t.sectors.push_back(s);
    }
  }
  return disk;
}

struct Outcome {
  std::vector<uint8_t> data;    // bytes the execution phase gave
  std::vector<uint8_t> result;  // the result phase
  std::vector<uint8_t> statuses;  // the main status values seen, in the order of their first showing
};

class Upd765Test : public ::testing::Test {
 protected:
  void SetUp() override {
    fdc.drives[0].hasDisk = true;
    fdc.drives[0].disk = PlusThreeDisk();
    fdc.SetMotor(true);
  }

  // Writes a command the way the ROM does (each byte only once the chip asks for it), serves the
  // execution phase (taking every byte at once, or giving those of `give`) unless `serve` is false,
  // and reads the result.
  Outcome Run(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& give = {}, bool serve = true) {
    Outcome out;
    auto note = [&](uint8_t msr) {
      if (std::find(out.statuses.begin(), out.statuses.end(), msr) == out.statuses.end()) out.statuses.push_back(msr);
    };
    for (uint8_t b : bytes) {
      note(fdc.ReadStatus());
      EXPECT_EQ(fdc.ReadStatus() & (MsrRequest | MsrDataToHost), MsrRequest);
      fdc.WriteData(b);
    }
    size_t given = 0;
    for (int guard = 0; guard < 200000; ++guard) {
      const uint8_t msr = fdc.ReadStatus();
      note(msr);
      if (!(msr & MsrCommandBusy)) break;
      if ((msr & MsrRequest) && !(msr & MsrExecution)) {
        out.result.push_back(fdc.ReadData());
        continue;
      }
      if ((msr & MsrRequest) && serve) {
        if (msr & MsrDataToHost)
          out.data.push_back(fdc.ReadData());
        else
          fdc.WriteData(given < give.size() ? give[given++] : 0);
        continue;
      }
      fdc.Advance(40);
    }
    EXPECT_EQ(fdc.ReadStatus() & ~MsrDriveBusy, MsrRequest) << "idle again";
    return out;
  }
  void Seek(uint8_t cylinder) {
    Run({0x0F, 0x00, cylinder});
    fdc.Advance(2'000'000);
    Run({0x08});
  }

  Upd765 fdc;
};

TEST_F(Upd765Test, CommandPhasesAndStatusBits) {
  const struct {
    const char* what;
    std::vector<uint8_t> command;
    std::vector<uint8_t> statuses;  // the main status through the command
    std::vector<uint8_t> result;
  } cases[] = {
      {"SPECIFY takes three bytes and gives none", {0x03, 0xAF, 0x03}, {0x80, 0x90}, {}},
      {"an invalid command answers 0x80 at once", {0x1F}, {0x80, 0xD0}, {0x80}},
      {"SENSE INTERRUPT STATUS with nothing to sense is invalid", {0x08}, {0x80, 0xD0}, {0x80}},
      {"SENSE DRIVE STATUS: ready at track 0, unit and head echoed", {0x04, 0x04}, {0x80, 0x90, 0xD0}, {0x34}},
      // The ROM counts a drive that shows ready or write-protected as fitted.
      {"SENSE DRIVE STATUS of the empty drive B: write-protected", {0x04, 0x01}, {0x80, 0x90, 0xD0}, {0x51}},
      {"READ ID on cylinder 0", {0x4A, 0x00}, {0x80, 0x90, 0x30, 0xD0}, {0x00, 0x00, 0x00, 0, 0, 1, 2}},
      {"READ DATA ends with end of cylinder, the terminal count being unwired",
       {0x46, 0x00, 0, 0, 3, 2, 3, 0x2A, 0xFF},
       {0x80, 0x90, 0x30, 0x70, 0xF0, 0xD0},  // the search, the data direction, each byte, the result
       {0x40, 0x80, 0x00, 1, 0, 1, 2}},
      {"READ DATA in drive B without a disk: not ready", {0x46, 0x01, 0, 0, 1, 2, 1, 0x2A, 0xFF},
       {0x80, 0x90, 0xD0}, {0x49, 0x00, 0x00, 0, 0, 1, 2}},
      {"READ DATA of a sector no ID names: no data after two turns", {0x46, 0x00, 0, 0, 12, 2, 12, 0x2A, 0xFF},
       {0x80, 0x90, 0x30, 0xD0}, {0x40, 0x04, 0x00, 0, 0, 12, 2}},
      {"READ DATA with the wrong cylinder in the command", {0x46, 0x00, 7, 0, 1, 2, 1, 0x2A, 0xFF},
       {0x80, 0x90, 0x30, 0xD0}, {0x40, 0x04, 0x10, 7, 0, 1, 2}},
      {"READ DATA of a side the disk lacks: missing address mark", {0x46, 0x04, 0, 1, 1, 2, 1, 0x2A, 0xFF},
       {0x80, 0x90, 0x30, 0xD0}, {0x44, 0x01, 0x00, 0, 1, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome out = Run(c.command);
    EXPECT_EQ(out.statuses, c.statuses);
    EXPECT_EQ(out.result, c.result);
  }
}

TEST_F(Upd765Test, SeekAndRecalibrateEndInAnInterruptToSense) {
  Run({0x03, 0xAF, 0x03});  // SRT 10: 12 ms a step at the +3's clock
  Run({0x0F, 0x00, 5});
  EXPECT_EQ(fdc.ReadStatus(), MsrRequest | 0x01) << "drive A seeking, the chip free for commands";
  EXPECT_EQ(Run({0x08}).result, std::vector<uint8_t>{0x80}) << "nothing to sense while the head moves";
  fdc.Advance(5 * 12 * 3547 - 100);
  EXPECT_EQ(fdc.ReadStatus() & 0x01, 0x01);
  fdc.Advance(200);
  EXPECT_EQ(fdc.ReadStatus(), MsrRequest);
  EXPECT_EQ(Run({0x08}).result, (std::vector<uint8_t>{0x20, 5}));
  EXPECT_EQ(Run({0x04, 0x00}).result, std::vector<uint8_t>{0x20}) << "off track 0";
  EXPECT_EQ(Run({0x4A, 0x00}).result[3], 5) << "the head is on cylinder 5";

  Run({0x07, 0x00});
  fdc.Advance(1'000'000);
  EXPECT_EQ(Run({0x08}).result, (std::vector<uint8_t>{0x20, 0}));
  EXPECT_EQ(Run({0x04, 0x00}).result, std::vector<uint8_t>{0x30});
}

TEST_F(Upd765Test, ReadDataGivesTheSectorsFromRToTheEndOfTheCylinder) {
  Seek(3);
  const Outcome out = Run({0x46, 0x00, 3, 0, 8, 2, 9, 0x2A, 0xFF});
  ASSERT_EQ(out.data.size(), 1024u);
  EXPECT_EQ(out.data[0], 11);
  EXPECT_EQ(out.data[1023], 12);
  EXPECT_EQ(out.result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 4, 0, 1, 2}));
}

TEST_F(Upd765Test, AProcessorTooSlowForTheDataGetsAnOverrun) {
  const Outcome out = Run({0x46, 0x00, 0, 0, 1, 2, 1, 0x2A, 0xFF}, {}, false);
  EXPECT_TRUE(out.data.empty());
  ASSERT_EQ(out.result.size(), 7u);
  EXPECT_EQ(out.result[0], 0x40);
  EXPECT_EQ(out.result[1], St1Overrun);
}

TEST_F(Upd765Test, ProtectedSectors) {
  DskTrack& track = fdc.drives[0].disk.tracks[0];
  // Sector 2: a stored CRC error; sector 3: weak, two copies that differ; sector 4: deleted data.
  track.sectors[1].st1 = Dsk1DataError;
  track.sectors[1].st2 = Dsk2DataError;
  DskSector& weak = track.sectors[2];
  weak.data.assign(1024, 0x11);
  std::fill(weak.data.begin() + 512 + 100, weak.data.end(), 0x22);
  weak.copies = 2;
  track.sectors[3].st2 = Dsk2ControlMark;

  const Outcome crc = Run({0x46, 0x00, 0, 0, 2, 2, 2, 0x2A, 0xFF});
  EXPECT_EQ(crc.data.size(), 512u) << "the data is given before the error is found";
  EXPECT_EQ(crc.result, (std::vector<uint8_t>{0x40, 0x20, 0x20, 0, 0, 2, 2}));

  const Outcome first = Run({0x46, 0x00, 0, 0, 3, 2, 3, 0x2A, 0xFF});
  const Outcome second = Run({0x46, 0x00, 0, 0, 3, 2, 3, 0x2A, 0xFF});
  const Outcome third = Run({0x46, 0x00, 0, 0, 3, 2, 3, 0x2A, 0xFF});
  ASSERT_EQ(first.data.size(), 512u);
  ASSERT_EQ(second.data.size(), 512u);
  EXPECT_EQ(first.data[200], 0x11);
  EXPECT_EQ(second.data[200], 0x22);
  EXPECT_EQ(third.data, first.data) << "the copies are served in turn";

  const struct {
    const char* what;
    uint8_t command;
    size_t bytes;
    std::vector<uint8_t> result;
  } deleted[] = {
      {"READ DATA meets the deleted mark and stops after the sector", 0x46, 512, {0x40, 0x00, 0x40, 0, 0, 4, 2}},
      {"with SK the sector is skipped", 0x66, 0, {0x40, 0x80, 0x40, 1, 0, 1, 2}},
      {"READ DELETED DATA reads it as its own", 0x4C, 512, {0x40, 0x80, 0x00, 1, 0, 1, 2}},
  };
  for (const auto& d : deleted) {
    SCOPED_TRACE(d.what);
    const Outcome out = Run({d.command, 0x00, 0, 0, 4, 2, 4, 0x2A, 0xFF});
    EXPECT_EQ(out.data.size(), d.bytes);
    EXPECT_EQ(out.result, d.result);
  }
}

TEST_F(Upd765Test, FormatWriteReadAndScanAgree) {
  fdc.drives[0].disk = BlankDsk();
  Seek(2);
  EXPECT_EQ(Run({0x46, 0x00, 2, 0, 1, 2, 1, 0x2A, 0xFF}).result[1], St1MissingAddress) << "unformatted";

  std::vector<uint8_t> ids;
  for (uint8_t r = 1; r <= 9; ++r) ids.insert(ids.end(), {2, 0, r, 2});
  const Outcome format = Run({0x4D, 0x00, 2, 9, 0x52, 0xE5}, ids);
  ASSERT_EQ(format.result.size(), 7u);
  EXPECT_EQ(format.result[0] & 0xC0, 0);
  EXPECT_TRUE(fdc.drives[0].modified);
  EXPECT_EQ(Run({0x46, 0x00, 2, 0, 5, 2, 5, 0x2A, 0xFF}).data, std::vector<uint8_t>(512, 0xE5));

  std::vector<uint8_t> text(512);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 7);
  const Outcome write = Run({0x45, 0x00, 2, 0, 5, 2, 5, 0x2A, 0xFF}, text);
  EXPECT_EQ(write.result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 3, 0, 1, 2}));
  EXPECT_EQ(Run({0x46, 0x00, 2, 0, 5, 2, 5, 0x2A, 0xFF}).data, text);

  std::vector<uint8_t> pattern = text;
  pattern[10] = 0xFF;  // a byte that matches anything
  EXPECT_EQ(Run({0x51, 0x00, 2, 0, 5, 2, 5, 0x2A, 1}, pattern).result[2], St2ScanHit);
  pattern[11] ^= 1;
  EXPECT_EQ(Run({0x51, 0x00, 2, 0, 5, 2, 5, 0x2A, 1}, pattern).result[2], St2ScanNotSatisfied);

  fdc.drives[0].writeProtected = true;
  const Outcome refused = Run({0x45, 0x00, 2, 0, 5, 2, 5, 0x2A, 0xFF}, text);
  EXPECT_EQ(refused.result[0], 0x40);
  EXPECT_EQ(refused.result[1], St1NotWritable);
}

// A host that runs a list of commands one poll at a time, so that a run can stop anywhere and go on in
// another controller: each command's bytes as the chip asks for them, its execution phase served (the
// bytes of `give` written, every byte read taken), its result read; an empty command waits for the
// seeks to end.
struct HostScript {
  std::vector<std::vector<uint8_t>> commands;
  std::vector<uint8_t> give;
};

struct HostRun {
  size_t command = 0, byte = 0, given = 0;
  Outcome out;
  std::vector<uint8_t> seen;  // every main status read, in order

  bool Step(Upd765& fdc, const HostScript& script) {
    if (command == script.commands.size()) return false;
    const uint8_t msr = fdc.ReadStatus();
    seen.push_back(msr);
    const std::vector<uint8_t>& bytes = script.commands[command];
    if (bytes.empty()) {
      if (msr & MsrDriveBusy)
        fdc.Advance(3000);
      else
        ++command;
    } else if (byte < bytes.size()) {
      if ((msr & (MsrRequest | MsrDataToHost | MsrExecution)) == MsrRequest)
        fdc.WriteData(bytes[byte++]);
      else
        fdc.Advance(40);
    } else if (!(msr & MsrCommandBusy)) {
      ++command;
      byte = 0;
    } else if ((msr & MsrRequest) && !(msr & MsrExecution)) {
      out.result.push_back(fdc.ReadData());
    } else if (msr & MsrRequest) {
      if (msr & MsrDataToHost)
        out.data.push_back(fdc.ReadData());
      else
        fdc.WriteData(script.give.empty() ? 0 : script.give[given++ % script.give.size()]);
    } else {
      fdc.Advance(40);
    }
    return true;
  }
};

std::vector<std::vector<uint8_t>> SectorsOf(const Upd765& fdc) {
  std::vector<std::vector<uint8_t>> sectors;
  for (const DskTrack& track : fdc.drives[0].disk.tracks)
    for (const DskSector& sector : track.sectors) sectors.push_back(sector.data);
  return sectors;
}

// A controller saved at any point of a command, or between commands, and restored into another with
// the same disks goes on exactly as the one it was saved from: the same statuses poll by poll, the
// same bytes, results and disk.
TEST_F(Upd765Test, ASavedControllerGoesOnAsTheOneItWasSavedFrom) {
  std::vector<uint8_t> ids;
  for (uint8_t r = 1; r <= 9; ++r) ids.insert(ids.end(), {3, 0, r, 2});
  std::vector<uint8_t> text(512);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 7 + 1);
  const struct {
    const char* what;
    HostScript script;
  } cases[] = {
      {"READ DATA of three sectors", {{{0x03, 0x8F, 0x03}, {0x46, 0x00, 0, 0, 1, 2, 3, 0x2A, 0xFF}}, {}}},
      {"a SEEK, its interrupt sensed, READ ID there", {{{0x0F, 0x00, 12}, {}, {0x08}, {0x4A, 0x00}}, {}}},
      {"WRITE DATA of two sectors", {{{0x45, 0x00, 0, 0, 4, 2, 5, 0x2A, 0xFF}, {0x46, 0x00, 0, 0, 4, 2, 5, 0x2A, 0xFF}}, text}},
      {"FORMAT of a track", {{{0x0F, 0x00, 3}, {}, {0x08}, {0x4D, 0x00, 2, 9, 0x52, 0xE5}}, ids}},
  };
  for (const auto& c : cases) {
    fdc = Upd765{};
    SetUp();
    Upd765 start = fdc;
    HostRun whole;
    while (whole.Step(fdc, c.script)) {
    }
    ASSERT_FALSE(whole.out.result.empty()) << c.what;
    const size_t steps = whole.seen.size();
    for (size_t eighth : {1u, 3u, 5u, 7u}) {
      SCOPED_TRACE(std::string(c.what) + ", saved after " + std::to_string(eighth) + "/8 of it");
      fdc = start;
      HostRun run;
      for (size_t k = 0; k < steps * eighth / 8; ++k) run.Step(fdc, c.script);
      std::vector<uint8_t> saved;
      StateWriter writer(saved);
      fdc.Store(writer);
      Upd765 other;
      other.drives[0] = fdc.drives[0];
      other.SetMotor(true);
      HostRun rest = run;
      while (run.Step(fdc, c.script)) {
      }
      StateReader reader(saved.data(), saved.size());
      ASSERT_TRUE(other.Restore(reader));
      EXPECT_TRUE(reader.AtEnd());
      while (rest.Step(other, c.script)) {
      }
      EXPECT_EQ(rest.seen, run.seen);
      EXPECT_EQ(rest.out.data, run.out.data);
      EXPECT_EQ(rest.out.result, run.out.result);
      EXPECT_EQ(other.drives[0].cylinder, fdc.drives[0].cylinder);
      EXPECT_EQ(SectorsOf(other), SectorsOf(fdc));
    }
  }
}

// Saved registers that no controller can hold are refused whole, the controller left as it was.
TEST_F(Upd765Test, SavedRegistersOutsideWhatTheChipCanHoldAreRefused) {
  Run({0x0F, 0x00, 5});
  std::vector<uint8_t> good;
  StateWriter writer(good);
  fdc.Store(writer);
  // Offsets in the stored layout: phase, step, 9 command bytes, their length and count, 7 result
  // bytes, their length and index.
  const struct {
    const char* what;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"a phase past the result phase", 0, 4},
      {"a step past the last", 1, 6},
      {"a command count past its length", 12, 10},
      {"a result index past its length", 21, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    bad[c.at] = c.value;
    Upd765 other;
    const uint8_t before = other.ReadStatus();
    StateReader reader(bad.data(), bad.size());
    EXPECT_FALSE(other.Restore(reader));
    EXPECT_EQ(other.ReadStatus(), before);
  }
  StateReader cut(good.data(), good.size() - 1);
  Upd765 other;
  EXPECT_FALSE(other.Restore(cut)) << "the stored bytes cut short";
}

}  // namespace
}  // namespace zelvo::test
