#include "machine/Models.h"

#include <cstring>
#include <stdexcept>

#include "machine/Ports.h"
#include "machine/Settings.h"
#include "media/RomImage.h"
#include "platform/Host.h"
#include "platform/Paths.h"

namespace zelvo {

int32_t CurrentModel = 0;
bool ModelRomsMissing = false;
int32_t ScreenPage = 5;
int32_t LineTStates = 224;
int32_t SampleTStates = 158;

PagingFn ApplyPaging7FFD = NoPaging;
PagingFn ApplyPaging1FFD = NoPaging;

namespace {

std::optional<std::string> NoRomList(int32_t) { return std::nullopt; }

constexpr int32_t Bit(int32_t value, int bit) { return (value >> bit) & 1; }

// The ROM paged at 0x0000 by 0x7FFD bit 4 and, on the +2A/+3, 0x1FFD bit 2.
int32_t RomPage(int32_t latch7ffd, int32_t latch1ffd) { return 15 + Bit(latch7ffd, 4) + 2 * Bit(latch1ffd, 2); }

}  // namespace

std::optional<std::string> (*RomListName)(int32_t) = NoRomList;

const RomSlot RomSlotTable[RomSlotCount] = {
    {"48K", "spectrum.rom"},
    {"128K (0)", "zx128_0.rom"},
    {"128K (1)", "zx128_1.rom"},
    {"+2 (0)", "plus2_0.rom"},
    {"+2 (1)", "plus2_1.rom"},
    {"+2a (0)", "plus2a_0.rom"},
    {"+2a (1)", "plus2a_1.rom"},
    {"+2a (2)", "plus2a_2.rom"},
    {"+2a (3)", "plus2a_3.rom"},
    {"+3 (0)", "plus3_0.rom"},
    {"+3 (1)", "plus3_1.rom"},
    {"+3 (2)", "plus3_2.rom"},
    {"+3 (3)", "plus3_3.rom"},
    {"Pentagon (0)", "128tr.rom"},
    {"Pentagon (1)", "zx128_1.rom"},
    {"Scorpion (0)", "scorp0.rom"},
    {"Scorpion (1)", "scorp1.rom"},
    {"Scorpion (2)", "scorp2.rom"},
    {"Scorpion (3)", "scorp3.rom"},
    {"Trdos", "trdos.rom"},
    {"Multiface 128", "mf128.rom"},
    {"Multiface +3", "mfplus3.rom"},
};

const ModelConstants ModelTable[ModelCount] = {
    {"ZX Spectrum 48K", 69888, 224, 158, {15, 5, 1, 2}, {{0, 15}}, 1, 15, RomSlotMultiface128, 0xBF,
     ModZX48::ReadPort, ModZX48::WritePort, NoPaging, NoPaging},
    {"ZX Spectrum 128", 70908, 228, 160, {15, 5, 2, 0}, {{2, 16}, {1, 15}}, 2, 16, RomSlotMultiface128, 0xBF,
     ModZX128::ReadPort, ModZX128::WritePort, Paging7FFD128, NoPaging},
    {"ZX Spectrum +2", 70908, 228, 160, {15, 5, 2, 0}, {{4, 16}, {3, 15}}, 2, 16, RomSlotMultiface128, 0xBF,
     ModPlus2::ReadPort, ModPlus2::WritePort, Paging7FFD128, NoPaging},
    {"ZX Spectrum +2A", 70908, 228, 160, {15, 5, 1, 2}, {{8, 18}, {7, 17}, {6, 16}, {5, 15}}, 4, 16,
     RomSlotMultifacePlus3, 0x3F, ModPlus3::ReadPort, ModPlus3::WritePort, Paging7FFDPlus3, Paging1FFDPlus3},
    {"ZX Spectrum +3", 70908, 228, 160, {15, 5, 1, 2}, {{12, 18}, {11, 17}, {10, 16}, {9, 15}}, 4, 16,
     RomSlotMultifacePlus3, 0x3F, ModPlus3::ReadPort, ModPlus3::WritePort, Paging7FFDPlus3, Paging1FFDPlus3},
    {"Pentagon 128k", 70908, 228, 160, {15, 5, 2, 0}, {{19, 18}, {14, 16}, {13, 15}}, 3, 16, RomSlotMultiface128,
     0xBF, ModPentagon::ReadPort, ModPentagon::WritePort, Paging7FFD128, NoPaging},
    // 224 T-states a line with the 128K's frame length, as the Scorpion is timed.
    {"Scorpion 256k", 70908, 224, 160, {15, 5, 2, 0}, {{18, 18}, {17, 17}, {16, 16}, {15, 15}}, 4, -1,
     RomSlotMultiface128, 0xBF, ModScorpion::ReadPort, ModScorpion::WritePort, Paging7FFDScorpion,
     Paging1FFDScorpion},
};

const char* ModelName(int32_t model) { return model >= 0 && model < ModelCount ? ModelTable[model].name : ""; }

void NoPaging(uint8_t) {}

// No lock: bits 5 to 7 do nothing. The Multiface stays in slot 0 when it is there; TR-DOS does not.
void Paging7FFD128(uint8_t value) {
  PageTable[3] = value & 7;
  ScreenPage = (value & 0x08) ? 7 : 5;
  if (PageTable[0] != MultifacePage) PageTable[0] = 15 + Bit(value, 4);
  Latch7FFD = value;
}

void Paging7FFDPlus3(uint8_t value) {
  if (value == Latch7FFD || (Latch7FFD & 0x20)) return;
  ScreenPage = (value & 0x08) ? 7 : 5;
  Latch7FFD = value;
  if (Latch1FFD & 1) return;  // special paging: the RAM configuration holds until 0x1FFD leaves it
  PageTable[1] = 5;
  PageTable[2] = 2;
  PageTable[3] = value & 7;
  if (PageTable[0] != MultifacePage) PageTable[0] = RomPage(value, Latch1FFD);
}

void Paging1FFDPlus3(uint8_t value) {
  if (value == Latch1FFD || (Latch7FFD & 0x20)) return;
  if (value & 1) {
    static constexpr int32_t Special[4][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {4, 5, 6, 3}, {4, 7, 6, 3}};
    std::memcpy(PageTable, Special[(value >> 1) & 3], sizeof Special[0]);
  } else {
    // Leaving special paging brings back the normal layout; otherwise slots 1 to 3 stay as they are.
    if (Latch1FFD & 1) {
      PageTable[1] = 5;
      PageTable[2] = 2;
      PageTable[3] = Latch7FFD & 7;
    }
    if (PageTable[0] != MultifacePage) PageTable[0] = RomPage(Latch7FFD, value);
  }
  Latch1FFD = value;
}

namespace {
// The Scorpion's sixteen RAM banks: 0..14 are pages 0..14, bank 15 has a page of its own.
int32_t ScorpionBankPage(int32_t bank) { return bank < 15 ? bank : ScorpionBank15Page; }
}  // namespace

void Paging7FFDScorpion(uint8_t value) {
  if (Latch7FFD & 0x20) return;
  ScreenPage = (value & 0x08) ? 7 : 5;
  Latch7FFD = value;
  PageTable[3] = ScorpionBankPage((value & 7) + 8 * Bit(Latch1FFD, 4));
  if ((Latch1FFD & 3) == 0) PageTable[0] = 15 + Bit(value, 4);
}

// Bank 15 (bit 4 with bank 7) is page 15, which is also where ROM 0 lives: writes there change the
// in-memory ROM until the next SetModel reloads it. The page numbers of the ROMs stay 15 to 19.
void Paging1FFDScorpion(uint8_t value) {
  switch (value & 3) {
    case 0: PageTable[0] = 15 + Bit(Latch7FFD, 4); break;
    case 1: PageTable[0] = 8; break;
    case 2: PageTable[0] = 17; break;
    default: break;
  }
  PageTable[3] = ScorpionBankPage((Latch7FFD & 7) + 8 * Bit(value, 4));
  Latch1FFD = value;
}

void InstallTapeTrap(int32_t page) {
  NoteTapeTrap(page, PageStore[page][0x056A], PageStore[page][0x056B]);
  PageStore[page][0x056A] = 0xED;
  PageStore[page][0x056B] = 0xFF;
}

void ClearRam() { std::memset(PageStore, 0, 12 * sizeof PageStore[0]); }

void SetModel(int32_t model) {
  if (model < 0 || model >= ModelCount) model = Model48K;
  const ModelConstants& m = ModelTable[model];

  CurrentModel = model;
  TrdosPresent = model == ModelPentagon || model == ModelScorpion;

  FrameTStates = m.frameTStates;
  LineTStates = m.lineTStates;
  SampleTStates = m.sampleTStates;
  for (int slot = 0; slot < 4; ++slot) PageTable[slot] = m.pageTable[slot];
  PageTable[4] = 15;
  ScreenPage = 5;

  // Every missing file of the model is named in one message before anything is loaded.
  const bool betadisk = BetadiskEnabled && model != ModelPentagon && model != ModelScorpion;
  ModelRomsMissing = ReportMissingModelRoms(model, betadisk);
  if (ModelRomsMissing) CurrentHost().RequestTerminate();
  for (int i = 0; i < m.romCount && !ModelRomsMissing; ++i)
    if (!LoadROM(RomFileForSlot(m.roms[i].slot), m.roms[i].page)) CurrentHost().RequestTerminate();

  if (m.tapeTrapPage >= 0) InstallTapeTrap(m.tapeTrapPage);

  PortReadHandler = m.readPort;
  PortWriteHandler = m.writePort;
  ApplyPaging7FFD = m.paging7FFD;
  ApplyPaging1FFD = m.paging1FFD;
  NmiPort = m.nmiPort;

  // A Multiface whose ROM is nowhere is not fitted for the run; one that exists but will not load
  // still pages in and shows whatever page 19 holds.
  if (MultifaceEnabled && MultifaceRomAvailable(m.multifaceSlot)) LoadROM(RomFileForSlot(m.multifaceSlot), MultifacePage);

  if (betadisk) {
    if (!ModelRomsMissing && !LoadROM(RomFileForSlot(RomSlotTrdos), TrdosPage)) CurrentHost().RequestTerminate();
    TrdosPresent = true;
  }

  CurrentHost().SetStatusPanel(m.name);
  ConsoleLog(LogInfo, ("Setmodel " + std::string(m.name)).c_str(), Z80.PC, false);
}

void ResetModelsModule() {
  CurrentModel = 0;
  ScreenPage = 5;
  LineTStates = 224;
  SampleTStates = 158;
  ApplyPaging7FFD = NoPaging;
  ApplyPaging1FFD = NoPaging;
  RomListName = NoRomList;
  ModelRomsMissing = false;
  ResetRomFilesModule();
  ResetRomImageModule();
}

}  // namespace zelvo
