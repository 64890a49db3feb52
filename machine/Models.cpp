#include "machine/Models.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "machine/BasicRom.h"
#include "machine/Display.h"
#include "machine/ExactTiming.h"
#include "machine/Hardware.h"
#include "machine/Settings.h"
#include "machine/RomImage.h"
#include "machine/StartUp.h"
#include "platform/Host.h"
#include "platform/Paths.h"
#include "processor/Memory.h"

namespace zelvo {

namespace {
// The machine layer's state used before a machine is chosen.
HardwareState StartUpHardware;
}  // namespace

HardwareState& StartUpHardwarePart() { return StartUpHardware; }


std::optional<std::string> NoRomList(int32_t) { return std::nullopt; }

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
    {.name = "ZX Spectrum 48K", .frameTStates = 69888, .lineTStates = 224, .sampleTStates = 158, .clockHz = 3500000,
     .paging = PagingFamily::Fixed48K, .roms = {{0, 15}}, .romCount = 1, .tapeTrapPage = 15,
     .multifaceSlot = RomSlotMultiface128, .nmiPort = 0xBF, .ports = PortFamilyId::Spectrum48K},
    {.name = "ZX Spectrum 128", .frameTStates = 70908, .lineTStates = 228, .sampleTStates = 160, .clockHz = 3546900,
     .paging = PagingFamily::Zx128, .roms = {{2, 16}, {1, 15}}, .romCount = 2, .tapeTrapPage = 16,
     .multifaceSlot = RomSlotMultiface128, .nmiPort = 0xBF, .ports = PortFamilyId::Spectrum128K},
    {.name = "ZX Spectrum +2", .frameTStates = 70908, .lineTStates = 228, .sampleTStates = 160, .clockHz = 3546900,
     .paging = PagingFamily::Zx128, .roms = {{4, 16}, {3, 15}}, .romCount = 2, .tapeTrapPage = 16,
     .multifaceSlot = RomSlotMultiface128, .nmiPort = 0xBF, .ports = PortFamilyId::Spectrum128K},
    // The +2A/+3 keep 48K BASIC in ROM 3, the Scorpion in ROM 1: the tape traps go there.
    {.name = "ZX Spectrum +2A", .frameTStates = 70908, .lineTStates = 228, .sampleTStates = 160, .clockHz = 3546900,
     .paging = PagingFamily::Plus3, .roms = {{8, 18}, {7, 17}, {6, 16}, {5, 15}}, .romCount = 4, .tapeTrapPage = 18,
     .multifaceSlot = RomSlotMultifacePlus3, .nmiPort = 0x3F, .ports = PortFamilyId::Plus2A},
    {.name = "ZX Spectrum +3", .frameTStates = 70908, .lineTStates = 228, .sampleTStates = 160, .clockHz = 3546900,
     .paging = PagingFamily::Plus3, .roms = {{12, 18}, {11, 17}, {10, 16}, {9, 15}}, .romCount = 4,
     .tapeTrapPage = 18, .multifaceSlot = RomSlotMultifacePlus3, .nmiPort = 0x3F, .ports = PortFamilyId::Plus3},
    // The simplified machine times the Pentagon and Scorpion as a 128K: frame, clock and (Pentagon) line.
    {.name = "Pentagon 128k", .frameTStates = 70908, .lineTStates = 228, .sampleTStates = 160, .clockHz = 3546900,
     .paging = PagingFamily::Zx128, .roms = {{19, 18}, {14, 16}, {13, 15}}, .romCount = 3, .tapeTrapPage = 16,
     .multifaceSlot = RomSlotMultiface128, .nmiPort = 0xBF, .ports = PortFamilyId::Pentagon},
    // 224 T-states a line with the 128K's frame length, as the Scorpion is timed.
    {.name = "Scorpion 256k", .frameTStates = 70908, .lineTStates = 224, .sampleTStates = 160, .clockHz = 3546900,
     .paging = PagingFamily::Scorpion, .roms = {{18, 18}, {17, 17}, {16, 16}, {15, 15}}, .romCount = 4,
     .tapeTrapPage = 16, .multifaceSlot = RomSlotMultiface128, .nmiPort = 0xBF, .ports = PortFamilyId::Scorpion},
};

const char* ModelName(int32_t model) { return model >= 0 && model < ModelCount ? ModelTable[model].name : ""; }

void ClearRam() {
  // Pages that hold nothing are left unwritten: a model's unused pages then take no host memory.
  for (int32_t page = 0; page < 12; ++page) {
    uint8_t* bytes = Emulated.Cpu->PageStore[page];
    if (std::any_of(bytes, bytes + PageSize, [](uint8_t b) { return b != 0; })) std::memset(bytes, 0, PageSize);
  }
}

bool NeedsBetadiskRom(int32_t model) { return Emulated.Hw->Config.Betadisk && model != ModelPentagon && model != ModelScorpion; }

void SetModel(int32_t model) {
  if (model < 0 || model >= ModelCount) model = Model48K;
  if (StartUpSeamsInForce().MissingRoms == MissingRomPolicy::Start48K) model = ModelWithRoms(model);
  const ModelConstants& m = ModelTable[model];

  Emulated.Hw->CurrentModel = model;
  Emulated.Hw->FrameLoop.TrdosPresent = model == ModelPentagon || model == ModelScorpion;
  // The 48K's BASIC ROM is its only ROM, page 15; the other models keep 48K BASIC in page 16.

  // The exact machine's own frame and line lengths where they differ from the simplified machine's.
  const int32_t exactFrame = SelectExactTiming(model, Emulated.Hw->ExactHardwareEnabled);
  Emulated.Hw->FrameLoop.FrameTStates = exactFrame ? exactFrame : m.frameTStates;
  Emulated.Hw->FrameLoop.FlashFrames = exactFrame ? 16 : 25;
  Emulated.Hw->ClockHz = exactFrame ? ExactTimingOf(model).clockHz : m.clockHz;
  Emulated.Hw->LineTStates = exactFrame ? ExactTimingOf(model).lineTStates : m.lineTStates;
  Emulated.Hw->Beam = exactFrame ? BeamTiming{ExactTimingOf(model).paperStart, Emulated.Hw->LineTStates} : BeamTiming{};
  // A 22,050 Hz stream makes 441 samples of a frame.
  Emulated.Hw->SampleTStates = exactFrame ? exactFrame / 441 : m.sampleTStates;
  // The latches stay as they are; the map starts from the family's layout for them, with no overlay.
  SetPagingFamily(m.paging, exactFrame && ExactTimingOf(model).lockBit5);
  Emulated.Hw->Paging.Overlay = Slot0Overlay::None;
  Emulated.Hw->Paging.Plus3Banked = false;
  Emulated.Hw->Paging.ScorpionHeldSlot0 = RomPage0;
  RebuildMemoryMap();
  Emulated.Cpu->PageTable[4] = 15;
  Emulated.Hw->FrameLoop.TrdosEntryPage = Basic48Page();

  // Every missing file of the model is named in one message before anything is loaded.
  const bool betadisk = NeedsBetadiskRom(model);
  Emulated.Hw->ModelRomsMissing = ReportMissingModelRoms(model, betadisk);
  if (Emulated.Hw->ModelRomsMissing) CurrentHost().RequestTerminate();
  for (int i = 0; i < m.romCount && !Emulated.Hw->ModelRomsMissing; ++i)
    if (!LoadROM(RomFileForSlot(m.roms[i].slot), m.roms[i].page)) CurrentHost().RequestTerminate();

  TakeBasicRom();

  Emulated.Hw->Ports.Family = m.ports;
  Emulated.Hw->Ports.HardwareDecoding = exactFrame;
  const bool earReadsOutput = exactFrame && ExactTimingOf(model).earReadsOutput;
  Emulated.Hw->Ports.EarIdleByBit4[0] = exactFrame ? 0x00 : 0x40;
  Emulated.Hw->Ports.EarIdleByBit4[1] = exactFrame && !earReadsOutput ? 0x00 : 0x40;
  Emulated.Hw->Ports.EarIdle = Emulated.Hw->Ports.EarIdleByBit4[0];  // the ULA's output is low after a reset
  Emulated.Hw->FrameLoop.NmiPort = m.nmiPort;

  // A Multiface whose ROM is nowhere is not fitted for the run; one that exists but will not load
  // still pages in and shows whatever page 19 holds.
  if (Emulated.Hw->MultifaceEnabled && MultifaceRomAvailable(m.multifaceSlot)) LoadROM(RomFileForSlot(m.multifaceSlot), MultifacePage);
  Emulated.Hw->FrameLoop.NmiPagesIn = Emulated.Hw->MultifaceEnabled || m.ports == PortFamilyId::Scorpion;

  if (betadisk) {
    if (!Emulated.Hw->ModelRomsMissing && !LoadROM(RomFileForSlot(RomSlotTrdos), TrdosPage)) CurrentHost().RequestTerminate();
    Emulated.Hw->FrameLoop.TrdosPresent = true;
  }

  ++Emulated.Hw->FrameLoop.ModelSwitches;
  CurrentHost().SetStatusPanel(m.name);
  ConsoleLog(LogInfo, ("Setmodel " + std::string(m.name)).c_str(), Emulated.Cpu->Z80.PC, false);
}


}  // namespace zelvo
