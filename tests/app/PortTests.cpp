#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MachineRun.h"
#include "app/PortDecoders.h"
#include "machine/Display.h"
#include "machine/Hardware.h"
#include "machine/Joystick.h"
#include "machine/Multiface.h"
#include "media/MediaState.h"
#include "processor/Memory.h"
#include "sound/WaveOutput.h"
#include "tests/machine/MachineFixture.h"

namespace zelvo {
namespace {

using test::CapturedLog;

const int32_t AllModels[] = {Model48K, Model128K, ModelPlus2, ModelPlus2A, ModelPlus3, ModelPentagon, ModelScorpion};

// The ports reach the machine's own devices: an AY whose registers read 0xA0 + the register, and
// (where a test fits one) a Beta Disk controller.
class PortTest : public test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    FitAy();
    Output = std::make_unique<TOutput>(OutputGdi, false);
  }
  void TearDown() override {
    *Emulated.Media = MediaState{};
    *Emulated.Sound = SoundState{};
    MachineTest::TearDown();
  }
  static void FitAy() {
    Emulated.Sound->AY.emplace(44100, 16, 1773400.0);
    for (int32_t reg = 0; reg < 16; ++reg) Emulated.Sound->AY->WriteRegister(reg, static_cast<uint8_t>(0xA0 + reg));
  }
  static uint8_t AyRegisterValue(int32_t reg) { return Emulated.Sound->AY->ReadRegister(reg); }
  static uint8_t In(uint16_t port) { return ReadPort(port); }
  static void Out(uint16_t port, uint8_t value) { WritePort(port, value); }
};

TEST_F(PortTest, UlaWritesOnAnyEvenPortSetBorderAndBeeper) {
  struct Case {
    uint8_t value;
    int32_t beeper;
  };
  const Case cases[] = {{0x10, 31}, {0x08, 2}, {0x18, 31}, {0x07, 0}, {0x1D, 31}, {0x00, 0}};
  const uint16_t evenPorts[] = {0x00FE, 0x7FFE, 0xFFFE, 0x0000, 0x1FFC};
  for (int32_t model : AllModels) {
    Boot(model);
    for (uint16_t port : evenPorts) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << model << " port " << port << " value " << int(c.value));
        CapturedLog().clear();
        Emulated.Sound->glBeeperVal = -1;
        Out(port, c.value);
        EXPECT_EQ(Emulated.Sound->glBeeperVal, c.beeper);
        EXPECT_EQ(Emulated.Hw->BorderColour, c.value & 7);
        if (c.beeper > 0) {
          ASSERT_EQ(CapturedLog().size(), 1u);
          EXPECT_EQ(CapturedLog()[0].text, "glBeeperVal=on");
          EXPECT_EQ(CapturedLog()[0].value, 0);
          EXPECT_TRUE(CapturedLog()[0].force);
        } else {
          EXPECT_TRUE(CapturedLog().empty());
        }
      }
    }
    // Odd ports never reach the ULA.
    Emulated.Hw->BorderColour = 3;
    Emulated.Sound->glBeeperVal = 0;
    Out(0x00FF, 0x17);
    EXPECT_EQ(Emulated.Hw->BorderColour, 3);
    EXPECT_EQ(Emulated.Sound->glBeeperVal, 0);
  }
}

TEST_F(PortTest, KeyboardReadAndsTheSelectedHalfRows) {
  const uint32_t rows[8] = {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xFC, 0xF9, 0xF3};
  struct Case {
    uint8_t high;
    uint8_t expected;
  };
  const Case cases[] = {{0xFE, 0xFE}, {0x7F, 0xF3}, {0xFC, 0xFC}, {0xDF, 0xFC}, {0x00, 0xE0}, {0xFF, 0xFF}};
  for (int32_t model : AllModels) {
    Boot(model);
    std::copy(std::begin(rows), std::end(rows), Emulated.Hw->Keyboard.KeyboardRows);
    for (const Case& c : cases)
      EXPECT_EQ(In(static_cast<uint16_t>(c.high << 8 | 0xFE)), c.expected)
          << "model " << model << " high " << int(c.high);
  }
}

TEST_F(PortTest, ReadDecodingByFamily) {
  Emulated.Hw->Keyboard.KempstonState = 0x15;
  Emulated.Hw->Scanline.Counter = 0x123;
  Emulated.Hw->Ports.AySelectedRegister = 7;
  struct Case {
    uint16_t port;
    uint8_t sinclair;  // 48K, 128K, +2, Pentagon
    uint8_t plus3;
    uint8_t scorpion;
  };
  const Case cases[] = {
      {0x001F, 0x15, 0x15, 0x15}, {0xFF1F, 0x15, 0x15, 0x15},  // Kempston, any high byte
      {0xFFFD, 0xA7, 0xA7, 0xA7}, {0x7FFD, 0xA7, 0xA7, 0xA7},  // the AY register, any high byte
      {0x00FD, 0xA7, 0xA7, 0xA7}, {0x00FF, 0x23, 0xFF, 0x23},  // scan-line byte
      {0x0001, 0xFF, 0xFF, 0xFF}, {0x007E, 0xFF, 0xFF, 0xFF},  // unassigned
      {0x00DF, 0xFF, 0xFF, 0xFF}, {0x3F00, 0xFF, 0xFF, 0xFF},
  };
  for (int32_t model : AllModels) {
    Boot(model);
    for (const Case& c : cases) {
      const uint8_t expected = model == ModelScorpion                            ? c.scorpion
                               : model == ModelPlus2A || model == ModelPlus3 ? c.plus3
                                                                             : c.sinclair;
      EXPECT_EQ(In(c.port), expected) << "model " << model << " port " << c.port;
    }
  }
}

TEST_F(PortTest, WritesToPortFDReachPagingAndTheAy) {
  struct Case {
    uint16_t port;
    uint8_t value;
    int32_t latch7ffd, latch1ffd, selected;
    bool ayWrite;
  };
  struct ModelCases {
    std::vector<int32_t> models;
    std::vector<Case> cases;
  };
  const ModelCases table[] = {
      {{Model48K},
       {{0x7FFD, 0x13, 0, 0, 2, false}, {0xFFFD, 0x05, 0, 0, 2, false}, {0xBFFD, 0x05, 0, 0, 2, false}}},
      {{Model128K, ModelPlus2, ModelPentagon},
       {{0x7FFD, 0x13, 0x13, 0, 2, false},
        {0x1FFD, 0x14, 0x14, 0, 2, false},  // 0x1FFD is 0x7FFD on the 128K
        {0x3FFD, 0x15, 0x15, 0, 2, false},
        {0xFFFD, 0x1E, 0, 0, 0x0E, false},
        {0xC0FD, 0x03, 0, 0, 3, false},
        {0xBFFD, 0x55, 0, 0, 2, true},
        {0x80FD, 0x56, 0, 0, 2, true}}},
      {{ModelPlus2A, ModelScorpion},
       {{0x7FFD, 0x13, 0x13, 0, 2, false},
        {0x4FFD, 0x13, 0x13, 0, 2, false},
        {0x1FFD, 0x14, 0, 0x14, 2, false},
        {0x3FFD, 0x14, 0, 0x14, 2, false},
        {0x0FFD, 0x14, 0, 0x14, 2, false},
        {0xFFFD, 0x1E, 0, 0, 0x0E, false},
        {0xBFFD, 0x55, 0, 0, 2, true}}},
      // The +3's disk controller takes 0x3FFD (its data register) and 0x2FFD from the paging.
      {{ModelPlus3},
       {{0x7FFD, 0x13, 0x13, 0, 2, false},
        {0x1FFD, 0x14, 0, 0x14, 2, false},
        {0x0FFD, 0x14, 0, 0x14, 2, false},
        {0x3FFD, 0x14, 0, 0, 2, false},
        {0x2FFD, 0x14, 0, 0, 2, false},
        {0xFFFD, 0x1E, 0, 0, 0x0E, false}}},
  };
  for (const auto& group : table) {
    for (int32_t model : group.models) {
      for (const Case& c : group.cases) {
        SCOPED_TRACE(testing::Message() << "model " << model << " port " << c.port);
        Emulated.Hw->Paging = PagingState{};
        Boot(model);
        FitAy();
        Emulated.Hw->Ports.AySelectedRegister = 2;
        Out(c.port, c.value);
        EXPECT_EQ(Emulated.Hw->Paging.Latch7FFD, c.latch7ffd);
        EXPECT_EQ(Emulated.Hw->Paging.Latch1FFD, c.latch1ffd);
        EXPECT_EQ(Emulated.Hw->Ports.AySelectedRegister, c.selected);
        EXPECT_EQ(AyRegisterValue(2), c.ayWrite ? c.value : 0xA2) << "register 2 written or not";
      }
    }
  }
  // The 48K's paging stays as SetModel left it.
  Boot(Model48K);
  Out(0x7FFD, 0x17);
  EXPECT_EQ(Emulated.Cpu->PageTable[3], 2);
}

TEST_F(PortTest, Multiface128PortsPageItInAndOutWhateverTheSetting) {
  for (int32_t model : {Model48K, Model128K, ModelPlus2, ModelPentagon}) {
    SCOPED_TRACE(model);
    Emulated.Hw->Paging = PagingState{};
    Boot(model);
    EXPECT_FALSE(Emulated.Hw->MultifaceEnabled);
    EXPECT_EQ(In(0x00BF), 0x7F);
    EXPECT_EQ(Emulated.Cpu->PageTable[0], 19);
    EXPECT_EQ(In(0x003F), 0xFF);
    EXPECT_EQ(Emulated.Cpu->PageTable[0], 15);
    if (model != Model48K) {
      Out(0x7FFD, 0x18);  // ROM 1, shadow screen
      EXPECT_EQ(In(0xFFBF), 0xFF) << "bit 3 of 0x7FFD reads back in bit 7";
      EXPECT_EQ(Emulated.Cpu->PageTable[0], 19);
      EXPECT_EQ(In(0x003F), 0xFF);
      EXPECT_EQ(Emulated.Cpu->PageTable[0], 16);
    }
  }
}

TEST_F(PortTest, MultifacePlus3PortsReadTheLatchesAndPage) {
  for (int32_t model : {ModelPlus2A, ModelPlus3}) {
    SCOPED_TRACE(model);
    Emulated.Hw->Paging = PagingState{};
    Boot(model);
    Out(0x7FFD, 0x13);
    Out(0x1FFD, 0x04);
    ASSERT_EQ(Emulated.Cpu->PageTable[0], 18);
    EXPECT_EQ(In(0x1F3F), 0x04);
    EXPECT_EQ(In(0x7F3F), 0x13);
    EXPECT_EQ(Emulated.Cpu->PageTable[0], 18) << "reading the latches pages nothing";
    EXPECT_EQ(In(0x003F), 0x00);
    EXPECT_EQ(Emulated.Cpu->PageTable[0], 19);
    EXPECT_EQ(In(0x00BF), 0x00);
    EXPECT_EQ(Emulated.Cpu->PageTable[0], 18) << "paged out to 15 + bit 4 + 2 x bit 2";
    EXPECT_EQ(In(0x00BF), 0x00);
    EXPECT_EQ(Emulated.Cpu->PageTable[0], 18) << "0xBF pages out only what is paged in";

    // Special paging keeps its RAM in slot 0.
    Out(0x1FFD, 0x03);
    In(0x003F);
    EXPECT_EQ(Emulated.Cpu->PageTable[0], 4);
  }
}

TEST_F(PortTest, ScorpionPortBFMapsTrdosAnd3FReadsNothing) {
  Boot(ModelScorpion);
  EXPECT_EQ(In(0x003F), 0xFF);
  EXPECT_EQ(Emulated.Cpu->PageTable[0], 15);
  EXPECT_EQ(In(0x00BF), 0x7F);
  EXPECT_EQ(Emulated.Cpu->PageTable[0], 18);
  Emulated.Cpu->PageTable[0] = 15;
  Out(0x7FFD, 0x08);
  EXPECT_EQ(In(0x00BF), 0xFF);
}

// Without a Multiface fitted nothing answers the NMI: slot 0 keeps the ROM, whose own handler at
// 0x0066 runs (the Scorpion's TR-DOS is built in, and pages in either way).
TEST_F(PortTest, NmiPagesTheMultifaceInOrTheScorpionsTrdos) {
  const std::pair<int32_t, int32_t> cases[] = {
      {Model48K, 19}, {Model128K, 19}, {ModelPlus2A, 19}, {ModelPlus3, 19}, {ModelPentagon, 19}, {ModelScorpion, 18}};
  for (const bool fitted : {true, false}) {
    for (auto [model, page] : cases) {
      SCOPED_TRACE(std::to_string(model) + (fitted ? ", Multiface fitted" : ", no Multiface"));
      Emulated.Hw->MultifaceEnabled = fitted;
      Boot(model);
      const int32_t rom = Emulated.Cpu->PageTable[0];
      const int32_t expected = fitted || model == ModelScorpion ? page : rom;
      Emulated.Cpu->Z80.SP = 0x8000;
      Emulated.Cpu->Z80.PC = 0x1234;
      TriggerNMI();
      EXPECT_EQ(Emulated.Cpu->PageTable[0], expected);
      EXPECT_EQ(Emulated.Cpu->Z80.PC, 0x0066);
    }
    // The exact processor pages them in as it takes the NMI, at its next instruction.
    for (auto [model, page] : cases) {
      SCOPED_TRACE(std::string("exact ") + std::to_string(model) + (fitted ? ", Multiface fitted" : ", no Multiface"));
      Emulated.Hw->MultifaceEnabled = fitted;
      Boot(model);
      Emulated.Hw->ExactTiming.Exact = true;
      const int32_t rom = Emulated.Cpu->PageTable[0];
      const int32_t expected = fitted || model == ModelScorpion ? page : rom;
      Emulated.Cpu->Z80.SP = 0x8000;
      Emulated.Cpu->Z80.PC = 0x1234;
      TriggerNMI();
      EXPECT_NE(Emulated.Cpu->PageTable[0], page) << "nothing before the run";
      Emulated.Hw->FrameLoop.Clock = 1000 - Emulated.Hw->FrameLoop.FrameTStates;
      StepOneInstruction();
      EXPECT_EQ(Emulated.Cpu->PageTable[0], expected);
      EXPECT_EQ(ReadWord(0x7FFE), 0x1234);
    }
  }
}

// The exact machine decodes paging and the AY by A1 as the hardware does, so a program's odd port
// with A1 clear pages; the simplified machine keeps to the low byte 0xFD.
TEST_F(PortTest, OddPortsWithA1ClearPageInTheExactMachineOnly) {
  struct Case {
    uint16_t port;
    bool exactPages, simplifiedPages;
  };
  const Case cases[] = {
      {0x7FFD, true, true}, {0x3FFD, true, true}, {0x7F7D, true, false}, {0x7FF5, true, false},
      {0x0001, true, false}, {0x7FFF, false, false}, {0x7FFB, false, false}, {0xFFFD, false, false},
  };
  for (const bool exact : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (exact ? "exact, port " : "simplified, port ") << std::hex << c.port);
      Emulated.Hw->ExactHardwareEnabled = exact;
      Boot(Model128K);
      Out(0x7FFD, 0x00);
      Out(c.port, 0x07);
      EXPECT_EQ(Emulated.Hw->Paging.Latch7FFD & 7, (exact ? c.exactPages : c.simplifiedPages) ? 7 : 0);
    }
  }
  Emulated.Hw->ExactHardwareEnabled = false;
}

// The +2A/+3 take 0x7FFD where A15 is low, A14 high and A1 low, and 0x1FFD where A15, A14 and A13
// are low, A12 high and A1 low: in the exact machine the printer's 0x0FFD and the disk ports page
// nothing while 0x1001 pages; the simplified machine keeps to the low byte 0xFD and A15/A14.
TEST_F(PortTest, PlusTwoAAndPlusThreeDecodeTheirPagingPortsAsTheHardwareInTheExactMachine) {
  enum Latch { None, L1FFD, L7FFD };
  struct Case {
    uint16_t port;
    Latch exact, simplifiedPlus2A, simplifiedPlus3;
  };
  const Case cases[] = {
      {0x1FFD, L1FFD, L1FFD, L1FFD}, {0x1001, L1FFD, None, None},   {0x1F7D, L1FFD, None, None},
      {0x10FD, L1FFD, L1FFD, L1FFD}, {0x0FFD, None, L1FFD, L1FFD},  {0x0001, None, None, None},
      {0x2FFD, None, L1FFD, None},   {0x3FFD, None, L1FFD, None},   {0x1FFF, None, None, None},
      {0x7FFD, L7FFD, L7FFD, L7FFD}, {0x4001, L7FFD, None, None},   {0x5FFD, L7FFD, L7FFD, L7FFD},
      {0xBFFD, None, None, None},    {0xFFFD, None, None, None},    {0x7FFF, None, None, None},
  };
  for (const int32_t model : {ModelPlus2A, ModelPlus3}) {
    for (const bool exact : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << model << (exact ? " exact" : " simplified") << ", port "
                                        << std::hex << c.port);
        Emulated.Hw->ExactHardwareEnabled = exact;
        Emulated.Hw->Paging.Latch7FFD = Emulated.Hw->Paging.Latch1FFD = 0;  // as a reset leaves them
        Boot(model);
        Out(c.port, 0x04);
        const Latch expected = exact ? c.exact : model == ModelPlus2A ? c.simplifiedPlus2A : c.simplifiedPlus3;
        EXPECT_EQ(Emulated.Hw->Paging.Latch1FFD, expected == L1FFD ? 0x04 : 0);
        EXPECT_EQ(Emulated.Hw->Paging.Latch7FFD, expected == L7FFD ? 0x04 : 0);
      }
    }
  }
  Emulated.Hw->ExactHardwareEnabled = false;
}

// The exact machine reads the AY where A15 is set and A1 clear, on any odd port, and nowhere on the
// 48K; elsewhere a read sees the bus, 0xFF in the top border (where a port access at T-state 0 is).
TEST_F(PortTest, TheExactMachineReadsTheAyByA15AndA1) {
  Emulated.Hw->Ports.AySelectedRegister = 7;
  struct Case {
    uint16_t port;
    bool ay;
  };
  const Case cases[] = {{0xFFFD, true}, {0xBFFD, true}, {0xFFF5, true},  {0x8001, true},  {0x7FFD, false},
                        {0x1FFD, false}, {0x0FFD, false}, {0x00FD, false}, {0xFFFF, false}, {0xFFF7, false}};
  for (int32_t model : AllModels) {
    Emulated.Hw->ExactHardwareEnabled = true;
    Boot(model);
    Emulated.Hw->ExactTiming.PortTState = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "model " << model << ", port " << std::hex << c.port);
      EXPECT_EQ(In(c.port), c.ay && model != Model48K ? 0xA7 : 0xFF);
    }
  }
  Emulated.Hw->ExactHardwareEnabled = false;
}

// The exact 128K's and +2's latch takes a read where A15 and A1 are clear (an odd port) as a write of
// the byte read, here the top border's 0xFF; no other model's latch does, nor the simplified machine's.
TEST_F(PortTest, TheExact128KAndPlus2LatchTheByteReadOnTheirPagingPort) {
  const struct {
    uint16_t port;
    bool latches;
  } cases[] = {{0x7FFD, true}, {0x00FD, true}, {0x0001, true}, {0x1FFD, true}, {0x7FFF, false},
               {0x7FFC, false}, {0xFFFD, false}, {0x8001, false}, {0x00FF, false}};
  for (const bool exact : {true, false}) {
    for (int32_t model : AllModels) {
      for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << model << (exact ? " exact" : " simplified") << ", port "
                                        << std::hex << c.port);
        Emulated.Hw->ExactHardwareEnabled = exact;
        Emulated.Hw->Paging.Latch7FFD = Emulated.Hw->Paging.Latch1FFD = 0;
        Boot(model);
        Emulated.Hw->ExactTiming.PortTState = 0;
        In(c.port);
        const bool latches = exact && c.latches && (model == Model128K || model == ModelPlus2);
        EXPECT_EQ(Emulated.Hw->Paging.Latch7FFD, latches ? 0xFF : 0);
      }
    }
  }
  Emulated.Hw->ExactHardwareEnabled = false;
}

// Bit 5 of 0x7FFD locks the exact 128K's and +2's paging until a reset, as on their boards (a read
// that latches the bus too); the simplified machine and the Pentagon page on.
TEST_F(PortTest, TheExact128KAndPlus2LockTheirPagingWithBit5) {
  for (const bool exact : {true, false}) {
    for (const int32_t model : {Model128K, ModelPlus2, ModelPentagon}) {
      SCOPED_TRACE(testing::Message() << "model " << model << (exact ? " exact" : " simplified"));
      Emulated.Hw->ExactHardwareEnabled = exact;
      Emulated.Hw->Paging.Latch7FFD = Emulated.Hw->Paging.Latch1FFD = 0;
      Boot(model);
      Out(0x7FFD, 0x20);
      Out(0x7FFD, 0x07);
      const bool locks = exact && model != ModelPentagon;
      EXPECT_EQ(Emulated.Hw->Paging.Latch7FFD, locks ? 0x20 : 0x07);
      Emulated.Hw->ExactTiming.PortTState = 0;  // the top border: the bus reads 0xFF
      In(0x7FFD);
      EXPECT_EQ(Emulated.Hw->Paging.Latch7FFD, locks ? 0x20 : 0x07);
    }
  }
  Emulated.Hw->ExactHardwareEnabled = false;
}

// A machine waiting in HALT (with interrupts off, only the NMI can wake it) goes on from the NMI's
// handler and returns after the HALT, whether PC stands on the HALT or past it: the simplified
// processor takes the NMI at once, the exact one as its run goes on.
TEST_F(PortTest, NmiLeavesHaltAndReturnsAfterIt) {
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact" : "simplified");
    Boot(Model48K);
    Emulated.Hw->ExactTiming.Exact = exact;
    Emulated.Cpu->Z80.SP = 0x8000;
    WriteByte(0x9000, 0xF3);  // DI
    WriteByte(0x9001, 0x76);  // HALT
    Emulated.Cpu->Z80.IFF1 = Emulated.Cpu->Z80.IFF2 = 0;
    Emulated.Cpu->Z80.Halted = 1;
    Emulated.Cpu->Z80.PC = exact ? 0x9002 : 0x9001;
    TriggerNMI();
    if (exact) {
      EXPECT_EQ(Emulated.Cpu->Z80.PC, 0x9002) << "nothing before the run";
      Emulated.Hw->FrameLoop.Clock = 1000 - Emulated.Hw->FrameLoop.FrameTStates;
      StepOneInstruction();
      EXPECT_LT(Emulated.Cpu->Z80.PC, 0x4000) << "in the NMI's handler";
    } else {
      EXPECT_EQ(Emulated.Cpu->Z80.PC, 0x0066);
    }
    EXPECT_EQ(Emulated.Cpu->Z80.Halted, 0);
    EXPECT_EQ(ReadWord(0x7FFE), 0x9002);
  }
}

TEST_F(PortTest, EachJoystickInterfaceShowsTheDirectionsWhereTheGameReadsThem) {
  // Directions in the joystick's bits: 1 right, 2 left, 4 down, 8 up, 16 fire. The half-rows are
  // 0xF7FE (keys 1 2 3 4 5, bit 0 first) and 0xEFFE (keys 0 9 8 7 6).
  struct Case {
    int32_t kind;
    uint8_t directions;
    uint8_t port1F, port7F, row12345, row09876;
  };
  const Case cases[] = {
      {JoystickKempston, 8 | 16, 0x18, 0xFF, 0xFF, 0xFF},
      {JoystickKempston, 1 | 4, 0x05, 0xFF, 0xFF, 0xFF},
      {JoystickSinclair1, 8, 0x00, 0xFF, 0xFF, 0xFD},       // 9
      {JoystickSinclair1, 1 | 16, 0x00, 0xFF, 0xFF, 0xF6},  // 7 and 0
      {JoystickSinclair1, 2 | 4, 0x00, 0xFF, 0xFF, 0xEB},   // 6 and 8
      {JoystickSinclair2, 2 | 16, 0x00, 0xFF, 0xEE, 0xFF},  // 1 and 5
      {JoystickSinclair2, 8 | 1, 0x00, 0xFF, 0xF5, 0xFF},   // 4 and 2
      {JoystickSinclair2, 4, 0x00, 0xFF, 0xFB, 0xFF},       // 3
      {JoystickCursor, 2, 0x00, 0xFF, 0xEF, 0xFF},          // 5
      {JoystickCursor, 1 | 4 | 8 | 16, 0x00, 0xFF, 0xFF, 0xE2},  // 8, 6, 7 and 0
      {JoystickFuller, 8 | 16, 0x00, 0x7E, 0xFF, 0xFF},     // bits 0 and 7 low
      {JoystickFuller, 1 | 4, 0x00, 0xF5, 0xFF, 0xFF},      // bits 3 and 1 low
      {JoystickFuller, 2, 0x00, 0xFB, 0xFF, 0xFF},
  };
  for (int32_t model : AllModels) {
    Boot(model);
    ReleaseAllKeys();
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "model " << model << ", " << JoystickKindNames[c.kind] << ", directions "
                                      << int(c.directions));
      SelectJoystick(c.kind);
      Emulated.Hw->Keyboard.KempstonState = 0;
      EXPECT_EQ(In(0x001F), 0) << "nothing held";
      EXPECT_EQ(In(0x007F), 0xFF);
      EXPECT_EQ(In(0xE7FE), 0xFF);
      Emulated.Hw->Keyboard.KempstonState = c.directions;
      EXPECT_EQ(In(0x001F), c.port1F);
      EXPECT_EQ(In(0x007F), c.port7F);
      EXPECT_EQ(In(0xF7FE), c.row12345);
      EXPECT_EQ(In(0xEFFE), c.row09876);
      EXPECT_EQ(In(0xE7FE), c.row12345 & c.row09876) << "both half-rows at once";
    }
  }
  // The joystick's keys and the keyboard's meet in the matrix: both are seen down.
  Boot(Model48K);
  ReleaseAllKeys();
  SelectJoystick(JoystickSinclair1);
  Emulated.Hw->Keyboard.KempstonState = 8;                 // 9
  Emulated.Hw->Keyboard.KeyboardRows[4] &= ~uint32_t{0x10};  // 6 typed on the keyboard
  EXPECT_EQ(In(0xEFFE), 0xED);
  Emulated.Hw->Keyboard.KempstonState = 0;
  EXPECT_EQ(In(0xEFFE), 0xEF) << "the typed key stays down";
}

// Each register of the controller holds a value of its own, so the byte read shows which one a port
// reached; a write shows in the register it reached.
TEST_F(PortTest, BetadiskRoutingComesFirstWhileTrdosIsPagedIn) {
  Emulated.Hw->Keyboard.KempstonState = 0x15;
  const auto freshController = [] {
    TBetadisk& c = Emulated.Media->Betadisk.emplace();
    c.Command = 0x80;  // a type II command has run: the status shows no index pulse
    c.Status = 0x40;
    c.Track = 0x42;
    c.Sector = 0x44;
    c.Data = 0x46;
    c.System = 0x3C;
    return &c;
  };
  struct ReadCase {
    uint16_t port;
    uint8_t result;  // the register read: status 0x40, track 0x42, sector 0x44, data 0x46, requests 0xBF
  };
  const ReadCase reads[] = {
      {0x001F, 0x40}, {0x003F, 0x42}, {0x005F, 0x44}, {0x007F, 0x46}, {0x00FF, 0xBF}, {0xFEFE, 0xBF},
      {0x00E1, 0xBF}, {0x009F, 0xFF}, {0x00DF, 0xFF}, {0x0081, 0xFF}, {0x00FD, 0xBF},
  };
  enum Register { None, CommandRegister, TrackRegister, SectorRegister, DataRegister, SystemRegister };
  struct WriteCase {
    uint16_t port;
    uint8_t value;
    Register reached;
    int32_t border;  // -1: the ULA is not reached
  };
  const WriteCase writes[] = {
      {0x001F, 0xD0, CommandRegister, -1},  // FORCE INTERRUPT: taken, and leaves the command as it was
      {0x003F, 0x12, TrackRegister, -1}, {0x005F, 0x13, SectorRegister, -1}, {0x007F, 0x14, DataRegister, -1},
      {0x00FF, 0x2C, SystemRegister, -1}, {0x00FE, 0x2C, SystemRegister, 0x2C & 7}, {0x009F, 0x17, None, -1},
      // An even code reads the register into the byte, and the ULA sees what the controller left.
      {0x0002, 0x01, None, 0x40 & 7}, {0x0022, 0x01, None, 0x42 & 7},
  };
  const auto reachedValue = [](const TBetadisk& c, Register r) -> int32_t {
    switch (r) {
      case CommandRegister: return c.Command;
      case TrackRegister: return static_cast<uint8_t>(c.Track);
      case SectorRegister: return c.Sector;
      case DataRegister: return c.Data;
      case SystemRegister: return c.System;
      case None: break;
    }
    return -1;
  };
  for (int32_t model : AllModels) {
    SCOPED_TRACE(model);
    Boot(model);
    Emulated.Hw->FrameLoop.TrdosPresent = true;
    Emulated.Cpu->PageTable[0] = 18;
    for (const ReadCase& r : reads) {
      freshController();
      EXPECT_EQ(In(r.port), r.result) << "port " << r.port;
    }
    for (const WriteCase& w : writes) {
      const TBetadisk& c = *freshController();
      const TBetadisk before = c;
      Emulated.Hw->BorderColour = 9;
      Out(w.port, w.value);
      for (Register r : {CommandRegister, TrackRegister, SectorRegister, DataRegister, SystemRegister}) {
        const int32_t expected = r == w.reached && r != CommandRegister ? w.value : reachedValue(before, r);
        EXPECT_EQ(reachedValue(c, r), expected) << "port " << w.port << " register " << r;
      }
      EXPECT_EQ(Emulated.Hw->BorderColour, w.border < 0 ? 9 : w.border) << "port " << w.port;
    }

    // Low five bits all zero, TR-DOS not in slot 0, or no TR-DOS: ordinary decoding.
    const TBetadisk& c = *freshController();
    EXPECT_EQ(In(0x00E0), 0xFF);
    Emulated.Cpu->PageTable[0] = 16;
    EXPECT_EQ(In(0x001F), 0x15);
    Emulated.Cpu->PageTable[0] = 18;
    Emulated.Hw->FrameLoop.TrdosPresent = false;
    EXPECT_EQ(In(0x001F), 0x15);
    Out(0x00FF, 0);
    EXPECT_EQ(c.System, 0x3C) << "the controller is not reached";
  }
}

TEST_F(PortTest, WithoutDevicesNothingAnswers) {
  Emulated.Hw->Ports = PortsState{};
  Boot(ModelPentagon);
  *Emulated.Media = MediaState{};
  *Emulated.Sound = SoundState{};
  Emulated.Cpu->PageTable[0] = 18;
  EXPECT_EQ(In(0x00FE), 0xFF) << "no controller: the byte stays 0xFF";
  Emulated.Cpu->PageTable[0] = 15;
  EXPECT_EQ(In(0xFFFD), 0xFF) << "no AY";
  Out(0xBFFD, 0x12);  // goes nowhere
}

}  // namespace
}  // namespace zelvo
