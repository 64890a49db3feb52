// TAP tapes without ROMs: the block list, the load trap's block reading (flags, lengths, checksums,
// the end of the tape, cut and empty blocks), and SAVE's blocks appended to a file.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/RecordingHost.h"
#include "machine/Settings.h"
#include "media/Tape.h"
#include "platform/Host.h"
#include "processor/Z80.h"
#include "tests/support/TestSupport.h"

namespace zelvo::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Block(uint8_t flag, const Bytes& data) {
  Bytes b = {static_cast<uint8_t>(data.size() + 2), static_cast<uint8_t>((data.size() + 2) >> 8), flag};
  uint8_t sum = flag;
  for (uint8_t v : data) sum ^= v;
  b.insert(b.end(), data.begin(), data.end());
  b.push_back(sum);
  return b;
}

Bytes Header(uint8_t type, const char* name, uint16_t length, uint16_t param1) {
  Bytes h = {type};
  for (int k = 0; k < 10; ++k) h.push_back(static_cast<uint8_t>(name[k]));
  h.insert(h.end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(param1),
                     static_cast<uint8_t>(param1 >> 8), 0, 0});
  return Block(0x00, h);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class TapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProcessorModule();
    ResetTapeModule();
    MapFlatTestMemory();
    SetHost(&host);
    SetConfigPath(dir / "ZELVO.INI");
  }
  void TearDown() override {
    ResetTapeModule();
    SetConfigPath("");
    SetHost(nullptr);
  }
  void Insert(const Bytes& image, const char* name = "t.tap") {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    ASSERT_TRUE(TapeInfo.OpenTape(dir / name));
  }
  bool Load(uint8_t flag, uint16_t address, uint16_t length) { return TapeInfo.LoadBlock(flag, address, length); }
  RecordingHost host;
  TempDir dir;
};

TEST_F(TapeTest, TheBlockListNamesHeadersAndKeepsEveryBlock) {
  Bytes image = Join({Header(0, "hello     ", 30, 10), Block(0xFF, Bytes(30, 1)), Header(0, "noauto    ", 5, 0x8000),
                      Header(3, "screen    ", 6912, 16384), Bytes{0, 0}, Bytes{1, 0, 0xFF}});
  for (int k = 0; k < 110; ++k) image = Join({image, Block(0xFF, {static_cast<uint8_t>(k)})});
  Insert(image);
  ASSERT_EQ(TapeInfo.BlockCount(), 116) << "more than 101 blocks are all kept";
  const TapeBlockInfo program = TapeInfo.GetBlockInfo(0);
  EXPECT_EQ(program.TypeName, "Program");
  EXPECT_EQ(program.TapeFileName, "hello     ");
  EXPECT_EQ(program.ParamLabel, "LINE");
  EXPECT_EQ(program.BlockOffset, 0u);
  EXPECT_EQ(program.DataLength, 17u);
  EXPECT_EQ(program.Param1, 10u);
  const TapeBlockInfo data = TapeInfo.GetBlockInfo(1);
  EXPECT_EQ(data.BlockOffset, 21u);
  EXPECT_EQ(data.TypeName, "");
  EXPECT_EQ(data.DataLength, 30u);
  EXPECT_EQ(TapeInfo.GetBlockInfo(2).ParamLabel, "") << "no autostart line";
  const TapeBlockInfo code = TapeInfo.GetBlockInfo(3);
  EXPECT_EQ(code.TypeName, "Bytes");
  EXPECT_EQ(code.ParamLabel, "CODE");
  EXPECT_EQ(code.Param1, 16384u);
  EXPECT_EQ(code.CodeLength, 6912u);
  EXPECT_EQ(TapeInfo.GetBlockInfo(4).DataLength, 0u) << "length 0: an empty block";
  EXPECT_EQ(TapeInfo.GetBlockInfo(5).BlockOffset, TapeInfo.GetBlockInfo(4).BlockOffset + 2);
  EXPECT_EQ(TapeInfo.GetBlockInfo(116).TypeName, "") << "past the end: an empty record";

  EXPECT_FALSE(TapeInfo.OpenTape(dir / "none.tap"));
  EXPECT_FALSE(TapeInfo.TapeLoaded);
  EXPECT_EQ(TapeInfo.BlockCount(), 0);
}

TEST_F(TapeTest, TheTrapLoadsBlocksInTurnAndStartsOverAtTheEnd) {
  Bytes screen(6912);
  for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i * 7);
  Bytes big(40000, 0x3C);
  Insert(Join({Header(3, "screen    ", 6912, 16384), Block(0xFF, screen), Bytes{0, 0}, Block(0xFF, big)}));

  EXPECT_FALSE(Load(0xFF, 0x4000, 6912)) << "a header where data was expected";
  EXPECT_EQ(Z80.IX, 0x4000) << "a wrong flag stores nothing";
  EXPECT_TRUE(Load(0xFF, 0x4000, 6912));
  EXPECT_EQ(Z80.IX, 0x4000 + 6912);
  EXPECT_EQ(Z80.DE, 0);
  EXPECT_EQ(ReadByte(0x4000 + 6911), screen[6911]);
  EXPECT_TRUE(Load(0xFF, 0x5000, 40000)) << "the empty block is passed over; 40,000 bytes in one call";
  EXPECT_EQ(ReadByte(0x5000 + 39999), 0x3C);
  EXPECT_TRUE(Load(0x00, 0x8000, 17)) << "after the last block the tape starts over";
  EXPECT_EQ(ReadByte(0x8001), 's');

  TapeInfo.SeekTape(TapeInfo.GetBlockInfo(3).BlockOffset);
  EXPECT_FALSE(Load(0xFF, 0x6000, 40001)) << "a block shorter than asked for";
  EXPECT_EQ(Z80.IX, 0x6000 + 40000);
  EXPECT_EQ(Z80.DE, 0);
  TapeInfo.SeekTape(TapeInfo.GetBlockInfo(1).BlockOffset);
  EXPECT_TRUE(Load(0xFF, 0x6000, 100)) << "a shorter request loads the start of a longer block";
}

TEST_F(TapeTest, ABadChecksumOrACutBlockFailsWithWhatThereIs) {
  Bytes good = Block(0xFF, {1, 2, 3, 4});
  Bytes bad = good;
  bad[7] ^= 1;  // the checksum byte
  Insert(Join({bad, Block(0xFF, {9, 9, 9, 9, 9, 9})}));
  EXPECT_FALSE(Load(0xFF, 0x9000, 4));
  EXPECT_EQ(ReadByte(0x9003), 4);

  Bytes cut = Block(0xFF, {5, 6, 7, 8, 9, 10});
  cut.erase(cut.end() - 4, cut.end());
  Insert(cut);
  EXPECT_FALSE(Load(0xFF, 0xA000, 6));
  EXPECT_EQ(ReadByte(0xA002), 7) << "what there is of the block is stored";
  EXPECT_EQ(ReadByte(0xA003), 0);
  EXPECT_EQ(Z80.IX, 0xA003);
  EXPECT_FALSE(Load(0xFF, 0xA000, 6)) << "and the tape goes on failing, never throwing";

  for (const Bytes& image : {Bytes{}, Bytes{7}, Bytes{0, 0, 1, 0, 0xFF}}) {
    Insert(image);
    EXPECT_FALSE(Load(0xFF, 0xB000, 1));
  }
  ResetTapeModule();
  EXPECT_FALSE(Load(0xFF, 0xB000, 1)) << "no tape";
}

TEST_F(TapeTest, SaveAppendsBlocksToAFileNamedSafelyAfterTheFirstHeader) {
  // A header whose name would leave the folder, then its data.
  const Bytes header = Header(3, "../x/y  \x01 ", 3, 0xC000);
  for (size_t i = 0; i < 17; ++i) WriteByte(static_cast<uint16_t>(0xC000 + i), header[3 + i]);
  for (uint8_t i = 0; i < 3; ++i) WriteByte(static_cast<uint16_t>(0xD000 + i), static_cast<uint8_t>(0x40 + i));
  ASSERT_TRUE(SaveBlock(0x00, 0xC000, 17));
  ASSERT_TRUE(SaveBlock(0xFF, 0xD000, 3));
  const auto file = dir / "_._x_y  _.tap";
  ASSERT_TRUE(std::filesystem::exists(file)) << TapeOut.File;
  ASSERT_TRUE(TapeInfo.OpenTape(file));
  ASSERT_EQ(TapeInfo.BlockCount(), 2);
  EXPECT_TRUE(Load(0x00, 0x8000, 17));
  EXPECT_TRUE(Load(0xFF, 0x8100, 3));
  EXPECT_EQ(ReadByte(0x8102), 0x42);

  // With a tape in, SAVE adds to it, and the new block can be loaded at once.
  ResetTapeModule();
  ASSERT_TRUE(TapeInfo.OpenTape(file));
  ASSERT_TRUE(SaveBlock(0xFF, 0xD000, 2));
  EXPECT_EQ(TapeInfo.BlockCount(), 3);
  EXPECT_EQ(std::filesystem::file_size(file), 21u + 7 + 6);
  TapeInfo.SeekTape(TapeInfo.GetBlockInfo(2).BlockOffset);
  EXPECT_TRUE(Load(0xFF, 0x8200, 2));

  SetTapeOutFile(dir / "missing" / "out.tap");
  EXPECT_FALSE(SaveBlock(0xFF, 0xD000, 2));
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().text.rfind("Cannot write " + (dir / "missing" / "out.tap").string(), 0), 0u);
}

}  // namespace
}  // namespace zelvo::test
