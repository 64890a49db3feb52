#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "app/PortDecoders.h"
#include "machine/Hardware.h"
#include "machine/RomImage.h"
#include "machine/StartUp.h"
#include "platform/Paths.h"
#include "processor/Memory.h"
#include "tests/machine/MachineFixture.h"
#include "tests/support/RecordingHost.h"

namespace zelvo {
namespace {

using test::CapturedLog;
using test::RomMarker;
using test::WriteFile;
using Kind = RecordingHost::Kind;

class ModelTest : public test::MachineTest {};

using Pages = std::array<int32_t, 4>;
Pages CurrentPages() { return {Emulated.Cpu->PageTable[0], Emulated.Cpu->PageTable[1], Emulated.Cpu->PageTable[2], Emulated.Cpu->PageTable[3]}; }

struct ModelCase {
  int32_t model;
  const char* name;
  int32_t frame, line, sample;
  Pages pages;
  std::array<int32_t, 4> romSlotInPage;  // pages 15..18: the slot loaded there, -1 none
  int32_t trapPage;
  uint16_t nmiPort;
  bool trdos;
  PortFamilyId ports;
};

const ModelCase ModelCases[] = {
    {Model48K, "ZX Spectrum 48K", 69888, 224, 158, {15, 5, 1, 2}, {0, -1, -1, -1}, 15, 0xBF, false,
     PortFamilyId::Spectrum48K},
    {Model128K, "ZX Spectrum 128", 70908, 228, 160, {15, 5, 2, 0}, {1, 2, -1, -1}, 16, 0xBF, false,
     PortFamilyId::Spectrum128K},
    {ModelPlus2, "ZX Spectrum +2", 70908, 228, 160, {15, 5, 2, 0}, {3, 4, -1, -1}, 16, 0xBF, false,
     PortFamilyId::Spectrum128K},
    {ModelPlus2A, "ZX Spectrum +2A", 70908, 228, 160, {15, 5, 1, 2}, {5, 6, 7, 8}, 18, 0x3F, false,
     PortFamilyId::Plus2A},
    {ModelPlus3, "ZX Spectrum +3", 70908, 228, 160, {15, 5, 1, 2}, {9, 10, 11, 12}, 18, 0x3F, false,
     PortFamilyId::Plus3},
    {ModelPentagon, "Pentagon 128k", 70908, 228, 160, {15, 5, 2, 0}, {13, 14, -1, 19}, 16, 0xBF, true,
     PortFamilyId::Pentagon},
    {ModelScorpion, "Scorpion 256k", 70908, 224, 160, {15, 5, 2, 0}, {15, 16, 17, 18}, 16, 0xBF, true,
     PortFamilyId::Scorpion},
};

TEST_F(ModelTest, SetModelInstallsEachModelsTimingPagesRomsAndHandlers) {
  MakeAllRoms();
  for (const ModelCase& c : ModelCases) {
    SCOPED_TRACE(c.name);
    for (int page = 15; page <= 19; ++page) std::memset(Emulated.Cpu->PageStore[page], 0xEE, PageSize);
    Emulated.Hw->Paging = PagingState{};
    Emulated.Cpu->PageTable[4] = 3;
    Emulated.Cpu->Z80.PC = 0x1234;
    host.messages.clear();
    CapturedLog().clear();

    SetModel(c.model);

    EXPECT_EQ(Emulated.Hw->CurrentModel, c.model);
    EXPECT_EQ(Emulated.Hw->FrameLoop.FrameTStates, c.frame);
    EXPECT_EQ(Emulated.Hw->LineTStates, c.line);
    EXPECT_EQ(Emulated.Hw->SampleTStates, c.sample);
    EXPECT_EQ(CurrentPages(), c.pages);
    EXPECT_EQ(Emulated.Cpu->PageTable[4], 15);
    EXPECT_EQ(Emulated.Hw->ScreenPage, 5);
    EXPECT_EQ(Emulated.Hw->FrameLoop.NmiPort, c.nmiPort);
    EXPECT_EQ(Emulated.Hw->FrameLoop.TrdosPresent, c.trdos);
    EXPECT_EQ(Emulated.Hw->Ports.Family, c.ports);
    for (int page = 15; page <= 18; ++page) {
      const int32_t slot = c.romSlotInPage[page - 15];
      EXPECT_EQ(Emulated.Cpu->PageStore[page][0], slot < 0 ? 0xEE : RomMarker(slot)) << "page " << page;
    }
    EXPECT_EQ(Emulated.Cpu->PageStore[19][0], 0xEE) << "no Multiface ROM while the setting is off";
    // Marker bytes hold no tape routines the traps know, so none is watched (the real ROMs' pages
    // are, below); the ROM holds the file's bytes.
    EXPECT_EQ(Emulated.Hw->FrameLoop.TapeTrapPage, -1);
    EXPECT_EQ(Emulated.Hw->FrameLoop.TapeSaveTrapPage, -1);
    for (int page = 15; page <= 18; ++page)
      EXPECT_EQ(Emulated.Cpu->PageStore[page][0x056A], Emulated.Cpu->PageStore[page][0]) << "page " << page;

    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].kind, Kind::Status);
    EXPECT_EQ(host.messages[0].text, c.name);
    ASSERT_FALSE(CapturedLog().empty());
    const auto& last = CapturedLog().back();
    EXPECT_EQ(last.text, std::string("Setmodel ") + c.name);
    EXPECT_EQ(last.level, LogInfo);
    EXPECT_EQ(last.value, 0x1234);
    EXPECT_FALSE(last.force);
  }
}

// With each model's real ROMs the tape traps watch the page that holds 48K BASIC, and the 48K's BASIC
// editor takes keyword keys; OpenSE BASIC in the 48K's slot is trapped as well, and spells keywords.
TEST_F(ModelTest, TheTapeTrapsWatchEachModels48KBasicRomAndTheEditorIsTakenFromIt) {
  ZELVO_REQUIRE_SHARED_FILE(test::RomDir() / "spectrum.rom");
  SetRomFolder(test::RomDir());
  for (const ModelCase& c : ModelCases) {
    SCOPED_TRACE(c.name);
    SetModel(c.model);
    ASSERT_FALSE(Emulated.Hw->ModelRomsMissing);
    EXPECT_EQ(Emulated.Hw->FrameLoop.TapeTrapPage, c.trapPage);
    EXPECT_EQ(Emulated.Hw->FrameLoop.TapeSaveTrapPage, c.trapPage);
    EXPECT_EQ(Emulated.Hw->Editor, BasicEditor::KeywordKeys);
  }
  const std::filesystem::path opense = "/usr/share/spectrum-roms/opense.rom";
  ZELVO_REQUIRE_SHARED_FILE(opense);
  std::filesystem::create_directories(RomFolder());
  std::filesystem::copy_file(opense, RomFolder() / "spectrum.rom");
  SetRomFolder(RomFolder());
  SetModel(Model48K);
  EXPECT_EQ(Emulated.Hw->FrameLoop.TapeTrapPage, 15);
  EXPECT_EQ(Emulated.Hw->FrameLoop.TapeSaveTrapPage, 15);
  EXPECT_EQ(Emulated.Hw->Editor, BasicEditor::SpelledKeywords);
}

// The clock the tape's 3.5 MHz pulse lengths are played at: the exact Pentagon and Scorpion run at
// 3.5 MHz as the 48K does, the 128K family at 3.5469 MHz; the simplified machine times the Pentagon
// and Scorpion as a 128K.
TEST_F(ModelTest, TheModelSwitchSetsTheProcessorClock) {
  MakeAllRoms();
  const struct {
    int32_t model;
    int32_t exact, simplified;
  } cases[] = {{Model48K, 3500000, 3500000},      {Model128K, 3546900, 3546900}, {ModelPlus2, 3546900, 3546900},
               {ModelPlus2A, 3546900, 3546900},   {ModelPlus3, 3546900, 3546900},
               {ModelPentagon, 3500000, 3546900}, {ModelScorpion, 3500000, 3546900}};
  for (const auto& c : cases)
    for (const bool exact : {true, false}) {
      Emulated.Hw->ExactHardwareEnabled = exact;
      SetModel(c.model);
      EXPECT_EQ(Emulated.Hw->ClockHz, exact ? c.exact : c.simplified) << ModelName(c.model) << " exact " << exact;
    }
  Emulated.Hw->ExactHardwareEnabled = false;
}

TEST_F(ModelTest, AValueThatIsNoModelGivesThe48K) {
  MakeAllRoms();
  SetModel(9);
  EXPECT_EQ(Emulated.Hw->CurrentModel, Model48K);
  EXPECT_EQ(Emulated.Hw->FrameLoop.FrameTStates, 69888);
  EXPECT_EQ(host.messages.back().text, "ZX Spectrum 48K");
}

TEST_F(ModelTest, MissingModelRomAsksToTerminateAndTheSwitchStillCompletes) {
  MakeAllRoms();
  std::filesystem::remove(RomFolder() / "zx128_1.rom");
  std::memset(Emulated.Cpu->PageStore[16], 0xEE, PageSize);

  std::filesystem::remove(RomFolder() / "zx128_0.rom");
  Emulated.Hw->Config.Betadisk = true;
  std::filesystem::remove(RomFolder() / "trdos.rom");
  std::memset(Emulated.Cpu->PageStore[15], 0xEE, PageSize);

  SetModel(Model128K);
  SetModel(Model128K);  // start-up switches twice: still one message

  EXPECT_EQ(host.Count(Kind::Terminate), 2);
  EXPECT_EQ(host.Count(Kind::Information), 0);
  ASSERT_EQ(host.Count(Kind::Error), 1);
  std::string expected = "The ZX Spectrum 128 needs ROM image files that could not be found: \"zx128_0.rom\", "
                         "\"zx128_1.rom\", \"trdos.rom\". Looked in, in order: ";
  for (const auto& folder : RomSearchFolders()) expected += folder.string() + (folder == SystemRomFolder() ? "." : ", ");
  EXPECT_EQ(host.messages[0].text, expected);
  EXPECT_TRUE(Emulated.Hw->ModelRomsMissing);
  EXPECT_EQ(Emulated.Cpu->PageStore[15][0], 0xEE) << "nothing is loaded for a model that cannot run";
  EXPECT_EQ(Emulated.Hw->FrameLoop.TapeTrapPage, -1) << "no ROM loaded, no tape routines to trap";
  EXPECT_EQ(Emulated.Hw->Ports.Family, PortFamilyId::Spectrum128K);
  EXPECT_EQ(host.messages.back().kind, Kind::Status);
}

TEST_F(ModelTest, MultifaceSettingLoadsTheFamilysRomAndItsFailureIsOnlyReported) {
  MakeAllRoms();
  Emulated.Hw->MultifaceEnabled = true;
  const std::pair<int32_t, int32_t> cases[] = {{Model48K, RomSlotMultiface128},
                                               {Model128K, RomSlotMultiface128},
                                               {ModelPlus2A, RomSlotMultifacePlus3},
                                               {ModelPlus3, RomSlotMultifacePlus3},
                                               {ModelScorpion, RomSlotMultiface128}};
  for (auto [model, slot] : cases) {
    SCOPED_TRACE(model);
    std::memset(Emulated.Cpu->PageStore[19], 0xEE, PageSize);
    SetModel(model);
    EXPECT_EQ(Emulated.Cpu->PageStore[19][0], RomMarker(slot));
    EXPECT_EQ(Emulated.Cpu->PageStore[19][0x2000], 0xEE) << "the upper half, the interface's RAM, is kept";
  }

  // Missing with the setting at its default: not fitted, and nothing said.
  host.messages.clear();
  std::filesystem::remove(RomFolder() / "mf128.rom");
  SetModel(Model128K);
  EXPECT_FALSE(Emulated.Hw->MultifaceEnabled);
  EXPECT_EQ(host.messages.size(), 1u) << "only the status panel";
  // Missing when the file asks for it: one warning in the run, naming the file and the way out.
  WriteSetting("Multiface", "1");
  Emulated.Hw->MultifaceEnabled = true;
  SetModel(Model128K);
  Emulated.Hw->MultifaceEnabled = true;
  SetModel(Model48K);
  ASSERT_EQ(host.Count(Kind::Warning), 1);
  for (const auto& m : host.messages) {
    if (m.kind != Kind::Warning) continue;
    EXPECT_NE(m.text.find("\"mf128.rom\" was found in none of " + RomFolder().string()), std::string::npos) << m.text;
    EXPECT_NE(m.text.find("Multiface=0"), std::string::npos) << m.text;
  }
  EXPECT_FALSE(host.terminateRequested());
  // A Multiface ROM that is there but unusable is still an error.
  std::filesystem::create_directories(RomFolder() / "mf128.rom");
  Emulated.Hw->MultifaceEnabled = true;
  host.messages.clear();
  SetModel(Model128K);
  EXPECT_EQ(host.Count(Kind::Error), 1);
  EXPECT_FALSE(host.terminateRequested());
}

TEST_F(ModelTest, BetadiskSettingLoadsTrdosIntoPage18OnlyWhereItIsNotBuiltIn) {
  MakeAllRoms();
  Emulated.Hw->Config.Betadisk = true;
  const std::pair<int32_t, int32_t> cases[] = {
      {Model48K, RomSlotTrdos},    {Model128K, RomSlotTrdos},     {ModelPlus2A, RomSlotTrdos},
      {ModelPlus3, RomSlotTrdos},  {ModelPentagon, RomSlotTrdos}, {ModelScorpion, 18}};
  for (auto [model, slot] : cases) {
    SCOPED_TRACE(model);
    SetModel(model);
    EXPECT_TRUE(Emulated.Hw->FrameLoop.TrdosPresent);
    EXPECT_EQ(Emulated.Cpu->PageStore[18][0], RomMarker(slot));
  }
  EXPECT_FALSE(host.terminateRequested());

  // The 48K keeps BASIC in page 15, so its TR-DOS is never entered automatically (that needs page 16).
  SetModel(Model48K);
  EXPECT_EQ(Emulated.Cpu->PageTable[0], 15);

  std::filesystem::remove(RomFolder() / "trdos.rom");
  SetModel(Model128K);
  EXPECT_TRUE(host.terminateRequested());
}

TEST_F(ModelTest, ClearRamZeroesPages0To11) {
  for (int page = 0; page < PageCount; ++page) std::memset(Emulated.Cpu->PageStore[page], 0x5A, PageSize);
  ClearRam();
  for (int page = 0; page < PageCount; ++page)
    EXPECT_EQ(Emulated.Cpu->PageStore[page][page == 0 ? 0 : PageSize - 1], page < 12 ? 0 : 0x5A) << "page " << page;
}

TEST_F(ModelTest, RealRomsBootEveryModelUnderTheirDefaultNames) {
  ZELVO_REQUIRE_SHARED_FILE(test::RomDir() / "spectrum.rom");
  SetRomFolder(test::RomDir());
  Emulated.Hw->MultifaceEnabled = true;
  Emulated.Hw->Config.Betadisk = true;
  for (const ModelCase& c : ModelCases) {
    SCOPED_TRACE(c.name);
    host.messages.clear();
    SetModel(c.model);
    ASSERT_EQ(host.messages.size(), 1u) << host.messages[0].text;
    EXPECT_EQ(host.messages[0].kind, Kind::Status);
    std::ifstream rom0(RomFileForSlot(c.romSlotInPage[0]), std::ios::binary);
    std::vector<char> bytes(PageSize);
    rom0.read(bytes.data(), PageSize);
    EXPECT_EQ(std::memcmp(bytes.data(), Emulated.Cpu->PageStore[15], TapeSaveTrapAddress), 0) << "page 15 holds ROM 0";
  }
}

// ---- Paging registers ----

struct Write {
  uint16_t reg;  // 0x7FFD or 0x1FFD
  uint8_t value;
};

struct PagingCase {
  const char* name;
  std::vector<int32_t> models;
  std::vector<Write> writes;
  Pages expected;
  int32_t screen;
  int32_t latch7ffd;
  int32_t latch1ffd;
  int32_t slot0Before = -1;  // an overlay put over slot 0 after SetModel (18 TR-DOS, 19 Multiface)
};

const std::vector<int32_t> Family128 = {Model128K, ModelPlus2, ModelPentagon};
const std::vector<int32_t> FamilyPlus3 = {ModelPlus2A, ModelPlus3};
const std::vector<int32_t> Scorpion = {ModelScorpion};

const PagingCase PagingCases[] = {
    // 128K, +2, Pentagon
    {"bank, screen and ROM 0", Family128, {{0x7FFD, 0x0B}}, {15, 5, 2, 3}, 7, 0x0B, 0},
    {"ROM 1 and bank 0", Family128, {{0x7FFD, 0x10}}, {16, 5, 2, 0}, 5, 0x10, 0},
    {"bit 5 does not lock", Family128, {{0x7FFD, 0x20}, {0x7FFD, 0x13}}, {16, 5, 2, 3}, 5, 0x13, 0},
    {"writing the latched value still pages", Family128, {{0x7FFD, 0x00}}, {15, 5, 2, 0}, 5, 0, 0, 18},
    {"TR-DOS in slot 0 gives way to the ROM", Family128, {{0x7FFD, 0x10}}, {16, 5, 2, 0}, 5, 0x10, 0, 18},
    {"the Multiface stays in slot 0", Family128, {{0x7FFD, 0x17}}, {19, 5, 2, 7}, 5, 0x17, 0, 19},
    {"no 0x1FFD register", Family128, {{0x1FFD, 0x05}}, {15, 5, 2, 0}, 5, 0, 0},
    // +2A, +3
    {"writing 0 after the reset changes nothing", FamilyPlus3, {{0x7FFD, 0x00}}, {15, 5, 1, 2}, 5, 0, 0},
    {"a new value sets 5, 2 and the bank", FamilyPlus3, {{0x7FFD, 0x0B}}, {15, 5, 2, 3}, 7, 0x0B, 0},
    {"0x1FFD bit 2 with 0x7FFD bit 4 picks ROM 3", FamilyPlus3, {{0x1FFD, 0x04}, {0x7FFD, 0x10}},
     {18, 5, 2, 0}, 5, 0x10, 0x04},
    {"0x1FFD in normal paging changes only slot 0", FamilyPlus3, {{0x1FFD, 0x04}}, {17, 5, 1, 2}, 5, 0, 0x04},
    {"bit 5 locks both registers", FamilyPlus3, {{0x7FFD, 0x20}, {0x7FFD, 0x07}, {0x1FFD, 0x04}},
     {15, 5, 2, 0}, 5, 0x20, 0},
    {"writing the latched 0x7FFD value leaves TR-DOS", FamilyPlus3, {{0x7FFD, 0x00}}, {18, 5, 1, 2}, 5, 0, 0, 18},
    {"writing the latched 0x1FFD value leaves TR-DOS", FamilyPlus3, {{0x1FFD, 0x00}}, {18, 5, 1, 2}, 5, 0, 0, 18},
    {"a new 0x7FFD value replaces TR-DOS", FamilyPlus3, {{0x7FFD, 0x10}}, {16, 5, 2, 0}, 5, 0x10, 0, 18},
    {"the Multiface stays in slot 0", FamilyPlus3, {{0x7FFD, 0x13}, {0x1FFD, 0x04}}, {19, 5, 2, 3}, 5, 0x13,
     0x04, 19},
    {"special configuration 0", FamilyPlus3, {{0x1FFD, 0x01}}, {0, 1, 2, 3}, 5, 0, 0x01},
    {"special configuration 1", FamilyPlus3, {{0x1FFD, 0x03}}, {4, 5, 6, 7}, 5, 0, 0x03},
    {"special configuration 2", FamilyPlus3, {{0x1FFD, 0x05}}, {4, 5, 6, 3}, 5, 0, 0x05},
    {"special configuration 3", FamilyPlus3, {{0x1FFD, 0x07}}, {4, 7, 6, 3}, 5, 0, 0x07},
    {"0x7FFD during special paging only latches", FamilyPlus3, {{0x1FFD, 0x03}, {0x7FFD, 0x1A}}, {4, 5, 6, 7}, 7,
     0x1A, 0x03},
    {"leaving special paging brings back the normal layout", FamilyPlus3,
     {{0x7FFD, 0x03}, {0x1FFD, 0x07}, {0x1FFD, 0x04}}, {17, 5, 2, 3}, 5, 0x03, 0x04},
    // Scorpion
    {"bank, screen and ROM 1", Scorpion, {{0x7FFD, 0x1D}}, {16, 5, 2, 5}, 7, 0x1D, 0},
    {"bit 5 locks 0x7FFD only", Scorpion, {{0x7FFD, 0x20}, {0x7FFD, 0x17}, {0x1FFD, 0x01}}, {8, 5, 2, 0}, 5, 0x20,
     0x01},
    {"0x1FFD 0 maps the ROM of 0x7FFD bit 4", Scorpion, {{0x1FFD, 0x03}, {0x7FFD, 0x10}, {0x1FFD, 0x00}},
     {16, 5, 2, 0}, 5, 0x10, 0, 18},
    {"0x1FFD 1 maps RAM page 8", Scorpion, {{0x1FFD, 0x01}}, {8, 5, 2, 0}, 5, 0, 0x01},
    {"0x1FFD 2 maps ROM 2", Scorpion, {{0x1FFD, 0x02}}, {17, 5, 2, 0}, 5, 0, 0x02},
    {"0x1FFD 3 leaves slot 0", Scorpion, {{0x1FFD, 0x03}}, {18, 5, 2, 0}, 5, 0, 0x03, 18},
    {"0x1FFD bit 4 adds 8 to the bank", Scorpion, {{0x7FFD, 0x06}, {0x1FFD, 0x10}}, {15, 5, 2, 14}, 5, 0x06, 0x10},
    {"bank 15 has a page of its own", Scorpion, {{0x7FFD, 0x07}, {0x1FFD, 0x10}}, {15, 5, 2, ScorpionBank15Page}, 5, 0x07, 0x10},
    {"0x7FFD after 0x1FFD bit 4", Scorpion, {{0x1FFD, 0x10}, {0x7FFD, 0x02}}, {15, 5, 2, 10}, 5, 0x02, 0x10},
    {"0x7FFD leaves slot 0 while 0x1FFD maps it", Scorpion, {{0x1FFD, 0x01}, {0x7FFD, 0x10}}, {8, 5, 2, 0}, 5,
     0x10, 0x01},
    {"0x7FFD replaces TR-DOS", Scorpion, {{0x7FFD, 0x00}}, {15, 5, 2, 0}, 5, 0, 0, 18},
    {"0x7FFD replaces the Multiface", Scorpion, {{0x7FFD, 0x10}}, {16, 5, 2, 0}, 5, 0x10, 0, 19},
    // 48K
    {"the 48K has no paging registers", {Model48K}, {{0x7FFD, 0x17}, {0x1FFD, 0x05}}, {15, 5, 1, 2}, 5, 0, 0},
};

// The overlay a case starts from: 18 TR-DOS, 19 the Multiface.
void PutOverlay(int32_t page) {
  if (page == TrdosPage) SetSlot0Overlay(Slot0Overlay::Trdos);
  if (page == MultifacePage) SetSlot0Overlay(Slot0Overlay::Multiface);
}

void ExpectPaging(const PagingCase& c) {
  EXPECT_EQ(CurrentPages(), c.expected);
  EXPECT_EQ(Emulated.Hw->ScreenPage, c.screen);
  EXPECT_EQ(Emulated.Hw->Paging.Latch7FFD, c.latch7ffd);
  EXPECT_EQ(Emulated.Hw->Paging.Latch1FFD, c.latch1ffd);
}

TEST_F(ModelTest, PagingRegistersFollowEachModelsRules) {
  for (const PagingCase& c : PagingCases) {
    for (int32_t model : c.models) {
      SCOPED_TRACE(std::string(c.name) + ", model " + std::to_string(model));
      Emulated.Hw->Paging = PagingState{};
      Boot(model);
      PutOverlay(c.slot0Before);
      for (const Write& w : c.writes) (w.reg == 0x7FFD ? Emulated.Hw->ApplyPaging7FFD : Emulated.Hw->ApplyPaging1FFD)(w.value);
      ExpectPaging(c);
    }
  }
}

// The same cases through the ports the ROMs write. On the 128K family the port 0x1FFD also reaches
// 0x7FFD (only A15 and A1 are decoded), so those writes are left to the paging-function test above.
TEST_F(ModelTest, PagingCasesHoldThroughThePortWrites) {
  for (const PagingCase& c : PagingCases) {
    for (int32_t model : c.models) {
      const bool has1FFD = model != Model128K && model != ModelPlus2 && model != ModelPentagon;
      bool skip = false;
      for (const Write& w : c.writes) skip |= w.reg == 0x1FFD && !has1FFD && model != Model48K;
      if (skip) continue;
      SCOPED_TRACE(std::string(c.name) + ", model " + std::to_string(model));
      Emulated.Hw->Paging = PagingState{};
      Boot(model);
      PutOverlay(c.slot0Before);
      for (const Write& w : c.writes) WritePort(w.reg, w.value);
      ExpectPaging(c);
    }
  }
}

TEST_F(ModelTest, RestoringPagingIgnoresTheRegistersShortcutsAndDropsTheOverlay) {
  // The +2A/+3 ignore a repeated value at the register; a restore from a saved machine still maps it.
  for (int32_t model : {ModelPlus2A, ModelPlus3}) {
    SCOPED_TRACE(model);
    Emulated.Hw->Paging = PagingState{};
    Boot(model);
    SetSlot0Overlay(Slot0Overlay::Multiface);
    RestorePaging(0x00, 0x00);
    EXPECT_EQ(CurrentPages(), (Pages{15, 5, 2, 0}));
    RestorePaging(0x3B, 0x04);  // locked, ROM 3, bank 3, shadow screen
    EXPECT_EQ(CurrentPages(), (Pages{18, 5, 2, 3}));
    EXPECT_EQ(Emulated.Hw->ScreenPage, 7);
    RestorePaging(0x00, 0x05);
    EXPECT_EQ(CurrentPages(), (Pages{4, 5, 6, 3}));
  }
  Emulated.Hw->Paging = PagingState{};
  Boot(ModelScorpion);
  RestorePaging(0x07, 0x11);
  EXPECT_EQ(CurrentPages(), (Pages{8, 5, 2, ScorpionBank15Page}));
}

TEST_F(ModelTest, TheModelSwitchKeepsTheLatchesAndTheResetClearsThem) {
  MakeAllRoms();
  Emulated.Hw->Paging.Latch7FFD = 0x17;
  Emulated.Hw->Paging.Latch1FFD = 0x04;
  SetModel(Model128K);
  EXPECT_EQ(Emulated.Hw->Paging.Latch7FFD, 0x17) << "the latches are the reset's business";
  EXPECT_EQ(Emulated.Hw->Paging.Latch1FFD, 0x04);
  ResetDevices();
  EXPECT_EQ(Emulated.Hw->Paging.Latch7FFD | Emulated.Hw->Paging.Latch1FFD, 0);
}

// RAM mapped at 0x0000 takes writes, from the processor's stores and from the memory primitive
// alike; a ROM page there keeps its bytes.
TEST_F(ModelTest, RamAtZeroIsWritableAndRomIsNot) {
  struct Case {
    const char* name;
    int32_t model;
    uint16_t port;
    uint8_t value;
    int32_t page;
    bool writable;
  };
  const Case cases[] = {
      {"Scorpion RAM 8", ModelScorpion, 0x1FFD, 0x01, 8, true},
      {"+3 special paging, RAM 0", ModelPlus3, 0x1FFD, 0x01, 0, true},
      {"+2A special paging, RAM 4", ModelPlus2A, 0x1FFD, 0x03, 4, true},
      {"128K ROM 1", Model128K, 0x7FFD, 0x10, RomPage1, false},
      {"Scorpion ROM 2", ModelScorpion, 0x1FFD, 0x02, RomPage2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Emulated.Hw->Paging = PagingState{};
    Boot(c.model);
    (c.port == 0x1FFD ? Emulated.Hw->ApplyPaging1FFD : Emulated.Hw->ApplyPaging7FFD)(c.value);
    ASSERT_EQ(Emulated.Cpu->PageTable[0], c.page);
    Emulated.Cpu->PageStore[c.page][0x0100] = 0x42;
    Emulated.Cpu->PageStore[c.page][0x0200] = 0x42;
    WriteByte(0x0100, 0x99);
    SyncMemorySlots();  // the processor's stores go through the slots' write pointers
    Emulated.Cpu->WriteSlots[0][0x0200] = 0x99;
    EXPECT_EQ(Emulated.Cpu->PageStore[c.page][0x0100], c.writable ? 0x99 : 0x42);
    EXPECT_EQ(Emulated.Cpu->PageStore[c.page][0x0200], c.writable ? 0x99 : 0x42);
  }
}

// ---- ROM file lookup ----

class RomLookupTest : public test::MachineTest {
 protected:
  std::filesystem::path Config() const { return dir / "config"; }
  std::filesystem::path Data() const { return dir / "data" / "zelvo" / "roms"; }
  std::filesystem::path System() const { return dir / "system"; }
};

TEST_F(RomLookupTest, SearchFoldersComeInOrder) {
  const std::vector<std::filesystem::path> expected = {RomFolder(), Config(), ProgramFolder(), Data(),
                                                       dir / "home" / ".spectrum-roms", dir / "local", System()};
  EXPECT_EQ(RomSearchFolders(), expected);
  SetRomFolder({});
  EXPECT_EQ(RomSearchFolders().front(), Config()) << "without --roms the configuration folder comes first";
}

TEST_F(RomLookupTest, FirstFolderHoldingTheFileWins) {
  // Filled from the back, each newly written copy must win over those behind it.
  const std::vector<std::filesystem::path> backToFront = {System(), Data(), Config(), RomFolder()};
  for (const auto& folder : backToFront) {
    WriteFile(folder / "zx128_0.rom", 16384, 1);
    EXPECT_EQ(RomFileForSlot(1), folder / "zx128_0.rom");
  }
  // A folder of that name is no ROM file.
  std::filesystem::remove(RomFolder() / "zx128_0.rom");
  std::filesystem::create_directories(RomFolder() / "zx128_0.rom");
  EXPECT_EQ(RomFileForSlot(1), Config() / "zx128_0.rom");
}

TEST_F(RomLookupTest, NamesFromTheRomListAndNamesWithFolders) {
  static std::optional<std::string> listed;
  InstallStartUpSeams({.RomListName = [](int32_t slot) { return slot == 3 ? listed : std::nullopt; }});
  WriteFile(Data() / "mine.rom", 16384, 1);

  const std::pair<std::string, std::filesystem::path> cases[] = {
      {"mine.rom", Data() / "mine.rom"},
      {"sub\\my.rom", Config() / "sub" / "my.rom"},
      {"sub/my.rom", Config() / "sub" / "my.rom"},
      {"/opt/roms/plus2.rom", "/opt/roms/plus2.rom"},
      {"\\opt\\roms\\plus2.rom", "/opt/roms/plus2.rom"},
  };
  for (const auto& [stored, expected] : cases) {
    listed = stored;
    EXPECT_EQ(RomFileForSlot(3), expected) << stored;
  }
  listed.reset();
  EXPECT_EQ(RomFileForSlot(3).filename(), "plus2_0.rom") << "no list entry: the default file";
}

TEST_F(RomLookupTest, The48KFallsBackToOpenSeAndMissingFilesNameTheFirstExistingFolder) {
  // Nothing anywhere, --roms folder not created: the name lands in the configuration folder.
  EXPECT_EQ(RomFileForSlot(0), Config() / "spectrum.rom");
  EXPECT_EQ(RomFileForSlot(20), Config() / "mf128.rom");

  WriteFile(System() / "opense.rom", 16384, 1);
  EXPECT_EQ(RomFileForSlot(0), System() / "opense.rom");
  EXPECT_EQ(RomFileForSlot(1), Config() / "zx128_0.rom") << "only the 48K slot falls back";

  static std::optional<std::string> listed;
  InstallStartUpSeams({.RomListName = [](int32_t) { return listed; }});
  listed = "my48.rom";
  EXPECT_EQ(RomFileForSlot(0), Config() / "my48.rom") << "a chosen file does not fall back";
  listed.reset();

  WriteFile(System() / "spectrum.rom", 16384, 1);
  EXPECT_EQ(RomFileForSlot(0), System() / "spectrum.rom") << "the real ROM wins over the fallback";
}

TEST_F(RomLookupTest, SetModelLoadsFromTheLookup) {
  WriteFile(System() / "opense.rom", 16384, 0x77);
  SetModel(Model48K);
  EXPECT_FALSE(host.terminateRequested());
  EXPECT_EQ(Emulated.Cpu->PageStore[15][0], 0x77);
}

}  // namespace
}  // namespace zelvo
