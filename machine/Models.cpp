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
int32_t ScreenPage = 5;
int32_t LineTStates = 224;
int32_t SampleTStates = 158;

namespace {

std::optional<std::string> NoRomList(int32_t) { return std::nullopt; }

const std::filesystem::path DefaultSystemRomFolder = "/usr/share/spectrum-roms";
std::filesystem::path romFolder;
std::filesystem::path systemRomFolder = DefaultSystemRomFolder;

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
    {"ZX Spectrum 48K", 69888, 224, 158, PagingFamily::Fixed48K, {{0, 15}}, 1, 15, RomSlotMultiface128, 0xBF,
     ModZX48::ReadPort, ModZX48::WritePort, NoPaging, NoPaging},
    {"ZX Spectrum 128", 70908, 228, 160, PagingFamily::Zx128, {{2, 16}, {1, 15}}, 2, 16, RomSlotMultiface128, 0xBF,
     ModZX128::ReadPort, ModZX128::WritePort, Paging7FFD128, NoPaging},
    {"ZX Spectrum +2", 70908, 228, 160, PagingFamily::Zx128, {{4, 16}, {3, 15}}, 2, 16, RomSlotMultiface128, 0xBF,
     ModPlus2::ReadPort, ModPlus2::WritePort, Paging7FFD128, NoPaging},
    // The +2A/+3 keep 48K BASIC in ROM 3, the Scorpion in ROM 1: the tape traps go there.
    {"ZX Spectrum +2A", 70908, 228, 160, PagingFamily::Plus3, {{8, 18}, {7, 17}, {6, 16}, {5, 15}}, 4, 18,
     RomSlotMultifacePlus3, 0x3F, ModPlus3::ReadPort, ModPlus3::WritePort, Paging7FFDPlus3, Paging1FFDPlus3},
    {"ZX Spectrum +3", 70908, 228, 160, PagingFamily::Plus3, {{12, 18}, {11, 17}, {10, 16}, {9, 15}}, 4, 18,
     RomSlotMultifacePlus3, 0x3F, ModPlus3::ReadPort, ModPlus3::WritePort, Paging7FFDPlus3, Paging1FFDPlus3},
    {"Pentagon 128k", 70908, 228, 160, PagingFamily::Zx128, {{19, 18}, {14, 16}, {13, 15}}, 3, 16, RomSlotMultiface128,
     0xBF, ModPentagon::ReadPort, ModPentagon::WritePort, Paging7FFD128, NoPaging},
    // 224 T-states a line with the 128K's frame length, as the Scorpion is timed.
    {"Scorpion 256k", 70908, 224, 160, PagingFamily::Scorpion, {{18, 18}, {17, 17}, {16, 16}, {15, 15}}, 4, 16,
     RomSlotMultiface128, 0xBF, ModScorpion::ReadPort, ModScorpion::WritePort, Paging7FFDScorpion,
     Paging1FFDScorpion},
};

const char* ModelName(int32_t model) { return model >= 0 && model < ModelCount ? ModelTable[model].name : ""; }

TapeTrapOriginalBytes TapeTrapOriginals;

void InstallTapeTrap(int32_t page) {
  TapeTrapOriginals.page = page;
  for (size_t i = 0; i < std::size(TapeTrapPatches); ++i) {
    const TapeTrapPatch& patch = TapeTrapPatches[i];
    uint8_t* at = &PageStore[page][patch.address];
    // A page patched before keeps the originals it had then.
    if (at[0] != patch.code[0] || at[1] != patch.code[1]) {
      TapeTrapOriginals.bytes[i][0] = at[0];
      TapeTrapOriginals.bytes[i][1] = at[1];
    }
    at[0] = patch.code[0];
    at[1] = patch.code[1];
  }
}

void ClearRam() { std::memset(PageStore, 0, 12 * sizeof PageStore[0]); }

std::vector<std::filesystem::path> RomSearchFolders() {
  std::vector<std::filesystem::path> folders;
  if (!romFolder.empty()) folders.push_back(romFolder);
  folders.push_back(ConfigPath().parent_path());
  folders.push_back(ProgramFolder());
  folders.push_back(UserDataFolder() / "roms");
  folders.push_back(systemRomFolder);
  return folders;
}

void SetRomFolder(const std::filesystem::path& folder) { romFolder = folder; }

void SetSystemRomFolder(const std::filesystem::path& folder) {
  systemRomFolder = folder.empty() ? DefaultSystemRomFolder : folder;
}

const std::filesystem::path& SystemRomFolder() { return systemRomFolder; }

std::filesystem::path RomFileForSlot(int32_t slot) {
  if (slot < 0 || slot >= RomSlotCount) throw std::out_of_range("no ROM slot " + std::to_string(slot));
  const std::string stored = RomListName(slot).value_or(RomSlotTable[slot].defaultFile);
  const std::filesystem::path name = FromStoredName(stored);
  if (name.has_parent_path() || name.is_absolute()) {
    return name.is_absolute() ? name : ConfigPath().parent_path() / name;
  }

  const auto folders = RomSearchFolders();
  for (const auto& folder : folders)
    if (RomFileExists(folder / name)) return folder / name;
  if (slot == 0 && stored == RomSlotTable[0].defaultFile) {
    const auto openSe = systemRomFolder / "opense.rom";
    if (RomFileExists(openSe)) return openSe;
  }
  std::error_code ec;
  for (const auto& folder : folders)
    if (std::filesystem::is_directory(folder, ec)) return folder / name;
  return folders.front() / name;
}

void SetModel(int32_t model) {
  if (model < 0 || model >= ModelCount) model = Model48K;
  const ModelConstants& m = ModelTable[model];

  CurrentModel = model;
  TrdosPresent = model == ModelPentagon || model == ModelScorpion;

  FrameTStates = m.frameTStates;
  LineTStates = m.lineTStates;
  SampleTStates = m.sampleTStates;
  // The latches stay as they are; the map starts from the family's layout for them, with no overlay.
  CurrentPagingFamily = m.paging;
  Paging.Overlay = Slot0Overlay::None;
  Paging.Plus3Banked = false;
  Paging.ScorpionHeldSlot0 = RomPage0;
  RebuildMemoryMap();
  PageTable[4] = 15;
  TrdosEntryPage = Basic48Page();

  for (int i = 0; i < m.romCount; ++i)
    if (!LoadROM(RomFileForSlot(m.roms[i].slot), m.roms[i].page)) CurrentHost().RequestTerminate();

  if (m.tapeTrapPage >= 0) InstallTapeTrap(m.tapeTrapPage);

  PortReadHandler = m.readPort;
  PortWriteHandler = m.writePort;
  ApplyPaging7FFD = m.paging7FFD;
  ApplyPaging1FFD = m.paging1FFD;
  NmiPort = m.nmiPort;

  // A Multiface without its ROM still pages in: it shows whatever page 19 holds.
  if (MultifaceEnabled) LoadROM(RomFileForSlot(m.multifaceSlot), MultifacePage);

  if (BetadiskEnabled && model != ModelPentagon && model != ModelScorpion) {
    if (!LoadROM(RomFileForSlot(RomSlotTrdos), TrdosPage)) CurrentHost().RequestTerminate();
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
  ResetMemoryMapModule();
  RomListName = NoRomList;
  romFolder.clear();
  systemRomFolder = DefaultSystemRomFolder;
  TapeTrapOriginals = TapeTrapOriginalBytes{};
}

}  // namespace zelvo
