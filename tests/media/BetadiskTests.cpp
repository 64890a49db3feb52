// The Beta Disk controller driven register by register as TR-DOS drives it: type-I commands and
// their status, sector transfers with the request lines, the lost-data counter, READ ADDRESS,
// WRITE SECTOR and WRITE TRACK, and the drive latch.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "media/Betadisk.h"
#include "platform/Host.h"
#include "tests/support/RecordingHost.h"
#include "tests/media/DiskFixtures.h"
#include "tests/support/TestSupport.h"

namespace zelvo::test {
namespace {

class BetadiskTest : public ::testing::Test {
 public:  // the case tables drive the fixture
  void SetUp() override {
    SetHost(&host);
    // Every byte tells its sector apart: the first byte of each sector is its number modulo 256.
    std::vector<uint8_t> image(TrdImageSize);
    for (uint32_t s = 0; s < TrdImageSize / 256; ++s) {
      for (int i = 0; i < 256; ++i) image[256 * s + i] = static_cast<uint8_t>(i);
      image[256 * s] = static_cast<uint8_t>(s);
    }
    WriteFile(dir / "a.trd", image);
    bd = std::make_unique<TBetadisk>();
    bd->Drives[0].InsertImage((dir / "a.trd").string());
    Access(BetadiskLatchDrive);
  }
  void TearDown() override {
    for (auto& d : bd->Drives) d.Modified = false;
    bd.reset();
    SetHost(nullptr);
  }

  uint8_t Access(int32_t index, uint8_t value = 0xFF) {
    bd->PortAccess(index, value);
    return value;
  }
  void Command(uint8_t command) { Access(BetadiskWriteCommand, command); }
  // Puts the head and the track register on a track of the first side and starts a READ SECTOR.
  void StartRead(int8_t track, uint8_t sector, uint8_t command = 0x80) {
    Access(BetadiskWriteSystem, 0x3C);  // drive A, first side
    Access(BetadiskWriteData, static_cast<uint8_t>(track));
    Command(0x18);  // SEEK
    Access(BetadiskWriteSector, sector);
    Command(command);
  }

  RecordingHost host;
  TempDir dir;
  std::unique_ptr<TBetadisk> bd;
};

TEST_F(BetadiskTest, TypeICommands) {
  const struct {
    const char* name;
    int8_t startTrack;
    std::vector<uint8_t> commands;  // SEEK takes its target from the data register, 5 here
    int8_t track;
    int8_t direction;
  } cases[] = {
      {"restore", 40, {0x08}, 0, -1},
      {"seek 2 to 5, then step on", 2, {0x18, 0x20}, 6, 1},
      {"seek down, then step on", 9, {0x18, 0x30}, 4, -1},
      {"step in at 0", 0, {0x48}, 1, 1},
      {"step in at 79", 79, {0x58}, 79, 1},
      {"step out at 0", 0, {0x68}, 0, -1},
      {"step out", 7, {0x78}, 6, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bd = std::make_unique<TBetadisk>();
    bd->Track = c.startTrack;
    bd->HeadTrack[0] = static_cast<uint8_t>(c.startTrack);
    bd->Data = 5;
    for (uint8_t command : c.commands) Command(command);
    EXPECT_EQ(bd->Track, c.track);
    EXPECT_EQ(bd->HeadTrack[0], c.track);
    EXPECT_EQ(bd->StepDirection, c.direction);
    EXPECT_EQ(bd->Status & StatusBusy, 0);
  }
}

TEST_F(BetadiskTest, TypeIStatusShowsTrackZeroHeadLoadAndTheIndexOnFourteenOfSixteenReads) {
  Command(0x08);  // RESTORE with head load
  int withIndex = 0;
  for (int i = 0; i < 16; ++i) {
    const uint8_t s = Access(BetadiskReadStatus);
    EXPECT_TRUE(s == 0x24 || s == 0x26) << int(s);
    withIndex += s == 0x26;
  }
  EXPECT_EQ(withIndex, 14);
  Access(BetadiskWriteData, 3);
  Command(0x10);  // SEEK without head load: off track 0
  EXPECT_EQ(Access(BetadiskReadStatus) & ~StatusIndex, 0);
  // Transfers have no index bit.
  StartRead(1, 1);
  EXPECT_EQ(Access(BetadiskReadStatus), StatusBusy | StatusDataRequest);
}

TEST_F(BetadiskTest, ReadSectorDeliversTheSectorAndDropsTheRequestAfterTheLastByte) {
  StartRead(3, 5);  // cylinder 3, first side: logical track 6, sector index 4: logical sector 100
  std::vector<uint8_t> got;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(Access(BetadiskReadRequests), 0x7F) << i;
    got.push_back(Access(BetadiskReadData));
  }
  EXPECT_EQ(Access(BetadiskReadRequests), 0xBF);
  EXPECT_EQ(Access(BetadiskReadStatus), 0);
  EXPECT_EQ(got[0], 100);
  for (int i = 1; i < 256; ++i) EXPECT_EQ(got[i], i);
  // Idle, the data port gives the data register.
  EXPECT_EQ(Access(BetadiskReadData, 0x55), got[255]);

  // The system sector shows disk type 0x10.
  StartRead(0, 9);
  for (int i = 0; i < 0xE3; ++i) Access(BetadiskReadData);
  EXPECT_EQ(Access(BetadiskReadData), 0x10);
}

TEST_F(BetadiskTest, SectorCommandsThatFail) {
  std::vector<uint8_t> half(327680);
  WriteFile(dir / "half.trd", half);
  const struct {
    const char* name;
    std::function<void(BetadiskTest&)> setUp;
    uint8_t status;
  } cases[] = {
      {"sector 17", [](BetadiskTest& t) { t.StartRead(1, 17); }, StatusRecordNotFound},
      {"head on another track",
       [](BetadiskTest& t) {
         t.StartRead(1, 1);
         while (t.bd->Status & StatusBusy) t.Access(BetadiskReadData);
         t.Access(BetadiskWriteTrack, 2);
         t.Command(0x80);
       },
       StatusRecordNotFound},
      {"no file in the drive",
       [](BetadiskTest& t) {
         t.Access(BetadiskReleaseDrive);
         t.bd->Drives[0].InsertImage("");
         t.Access(BetadiskLatchDrive);
         t.StartRead(1, 1);
       },
       StatusRecordNotFound},
      {"file deleted on the host",
       [](BetadiskTest& t) {
         std::filesystem::remove(t.dir / "a.trd");
         t.Access(BetadiskReleaseDrive);
         t.Access(BetadiskLatchDrive);
         t.StartRead(1, 1);
       },
       StatusRecordNotFound},
      {"beyond a short image",
       [](BetadiskTest& t) {
         t.Access(BetadiskReleaseDrive);
         t.bd->Drives[0].InsertImage((t.dir / "half.trd").string());
         t.Access(BetadiskLatchDrive);
         t.StartRead(45, 1);
       },
       StatusCrcError},
      {"sector 0", [](BetadiskTest& t) { t.StartRead(0, 0); }, StatusCrcError},
      {"multi-sector read runs past sector 16",
       [](BetadiskTest& t) {
         t.StartRead(2, 15, 0x90);
         for (int i = 0; i < 512; ++i) t.Access(BetadiskReadData);
       },
       StatusRecordNotFound},
      {"system register written during a read",
       [](BetadiskTest& t) {
         t.StartRead(2, 1);
         t.Access(BetadiskReadData);
         t.Access(BetadiskWriteSystem, 0x3C);
       },
       StatusCrcError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.setUp(*this);
    EXPECT_EQ(bd->Status, c.status);
  }
}

TEST_F(BetadiskTest, LostDataAfterSixteenOtherAccesses) {
  const struct {
    bool afterData;  // counted from a data access, or from the command
    int others;      // status polls before the next data access
    bool lost;       // the next data access is the sixteenth (or 256th) access: too late
  } cases[] = {{true, 14, false}, {true, 15, true}, {false, 254, false}, {false, 255, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.others) + (c.afterData ? " after a data access" : " after the command"));
    StartRead(1, 1);
    if (c.afterData) Access(BetadiskReadData);
    for (int i = 0; i < c.others; ++i) Access(BetadiskReadStatus);
    const uint8_t next = Access(BetadiskReadData);
    EXPECT_EQ(bd->Status == StatusLostData, c.lost) << int(bd->Status);
    // A lost transfer ends before the access is served: the data register comes out, unchanged.
    EXPECT_EQ(next, c.afterData ? 1 : 32);  // logical sector 32 starts with 32
    while (bd->Status & StatusBusy) Access(BetadiskReadData);
  }
}

TEST_F(BetadiskTest, ReadAddressDeliversSixBytes) {
  Command(0xC0);
  std::vector<uint8_t> got;
  while (Access(BetadiskReadStatus) & StatusBusy) got.push_back(Access(BetadiskReadData));
  EXPECT_EQ(got, (std::vector<uint8_t>{1, 0, 1, 1, 0, 0}));
  EXPECT_EQ(bd->Status, 0);
}

TEST_F(BetadiskTest, WriteSectorAndMultiSectorWrite) {
  Access(BetadiskWriteSystem, 0x2C);  // second side
  Access(BetadiskWriteData, 4);
  Command(0x18);
  Access(BetadiskWriteSector, 15);
  Command(0xB0);  // two sectors: 15 and 16 of logical track 9
  EXPECT_EQ(Access(BetadiskReadData, 0x77), 0x77) << "nothing is delivered during a write";
  for (int i = 0; i < 512; ++i) Access(BetadiskWriteData, static_cast<uint8_t>(0xA0 + i / 256));
  EXPECT_EQ(bd->Status, StatusRecordNotFound) << "the write went on to sector 17";
  const TDiskIO& disk = bd->Drives[0];
  EXPECT_TRUE(disk.Modified);
  EXPECT_EQ(disk.Image[256 * (16 * 9 + 14)], 0xA0);
  EXPECT_EQ(disk.Image[256 * (16 * 9 + 15) + 255], 0xA1);
  EXPECT_EQ(disk.Image[256 * (16 * 9 + 13)], 16 * 9 + 13) << "the sector before is untouched";
  EXPECT_EQ(disk.Image[256 * (16 * 10)], 16 * 10) << "the sector after is untouched";
}

TEST_F(BetadiskTest, WriteTrackClearsOneTrackOfAReadyDiskOrFormatsAnUnreadyOne) {
  Access(BetadiskWriteSystem, 0x3C);
  Access(BetadiskWriteData, 2);
  Command(0x18);
  Command(0xF0);
  Access(BetadiskWriteData, 0x4E);
  EXPECT_EQ(bd->Status, 0);
  Access(BetadiskWriteData, 0xF5);  // the rest of the track data finds the controller idle
  EXPECT_EQ(bd->Data, 0xF5);
  const TDiskIO& disk = bd->Drives[0];
  for (uint32_t s = 0; s < TrdImageSize / 256; ++s) {
    const bool cleared = s >= 16 * 4 && s < 16 * 5;  // logical track 4: cylinder 2, first side
    uint8_t expect[256];
    for (int i = 0; i < 256; ++i) expect[i] = cleared ? 0 : static_cast<uint8_t>(i);
    if (!cleared) expect[0] = static_cast<uint8_t>(s);
    ASSERT_EQ(0, std::memcmp(disk.Image.data() + 256 * s, expect, 256)) << "sector " << s;
  }

  // A blank disk without a file is never ready, until it is formatted.
  Access(BetadiskReleaseDrive);
  bd->Drives[1].InsertImage("");
  bd->Drives[1].CreateBlankImage();
  Access(BetadiskWriteSystem, 0x3D);
  Access(BetadiskLatchDrive);
  EXPECT_EQ(bd->DriveFlags & DriveReady, 0);
  Command(0xF0);
  Access(BetadiskWriteData, 0);
  EXPECT_EQ(bd->DriveFlags & DriveReady, DriveReady);
  EXPECT_EQ(bd->Drives[1].Image[SystemSectorOffset + SysTrdosId], 0) << "cleared from its position 0";
  EXPECT_TRUE(bd->Drives[1].Modified);
  // Formatted, it stays in the drive the next time the drive is latched, as TR-DOS does between commands.
  Access(BetadiskReleaseDrive);
  Access(BetadiskLatchDrive);
  EXPECT_EQ(bd->DriveFlags & DriveReady, DriveReady);
}

TEST_F(BetadiskTest, TheDriveLatchFollowsTheSystemRegister) {
  EXPECT_EQ(bd->DriveFlags, DriveLatched | DriveReady);
  Access(BetadiskWriteSystem, 0x3E);  // drive C: no file
  EXPECT_EQ(bd->DriveFlags, DriveLatched | 2);
  EXPECT_EQ(bd->Drive, 2);
  Access(BetadiskLatchDrive);  // already latched: nothing
  Access(BetadiskReleaseDrive);
  EXPECT_EQ(bd->DriveFlags, 0);
  EXPECT_EQ(Access(BetadiskReadRequests), 0xBF);
}

}  // namespace
}  // namespace zelvo::test
