// The seven machine models: their timing, page layout, ROM slots and paging registers, and SetModel,
// which switches everything to one model. All models share the twenty-page store of processor/Memory.h;
// a model is only a choice of constants, of which pages hold which ROM files, and of the port and
// paging handlers, all installed once by SetModel so that no access tests the model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/FrameLoop.h"
#include "machine/MemoryMap.h"
#include "machine/Hardware.h"
#include "processor/Z80.h"

namespace zelvo {

enum MachineModel : int32_t {
  Model48K = 0,
  Model128K = 1,
  ModelPlus2 = 2,
  ModelPlus2A = 3,
  ModelPlus3 = 4,
  ModelPentagon = 5,
  ModelScorpion = 6,
};
constexpr int32_t ModelCount = 7;

// What SetModel does when ROM files of the model are missing. A headless run ends (exit status 1);
// the window starts the 48K instead, so a model whose files went away never locks the user out.
// The host chooses it (StartUpSeams::MissingRoms, machine/StartUp.h).
enum class MissingRomPolicy { EndRun, Start48K };

// The model's name as the status bar and the log show it; "" for a value that is no model.
const char* ModelName(int32_t model);

// The ROM slots: the label is also the configuration key of the slot's file.
struct RomSlot {
  const char* label;
  const char* defaultFile;
};
constexpr int32_t RomSlotCount = 22;
extern const RomSlot RomSlotTable[RomSlotCount];
constexpr int32_t RomSlotTrdos = 19;
constexpr int32_t RomSlotMultiface128 = 20;
constexpr int32_t RomSlotMultifacePlus3 = 21;

// One model's constants as SetModel installs them.
struct ModelConstants {
  const char* name;
  int32_t frameTStates;
  int32_t lineTStates;
  int32_t sampleTStates;
  int32_t clockHz;  // the processor's clock, which the tape's 3.5 MHz pulse lengths are scaled to
  PagingFamily paging;  // the memory map's family: the slots after the switch and the paging registers
  struct RomLoad {
    int32_t slot;
    int32_t page;
  } roms[4];  // loaded in this order
  int32_t romCount;
  int32_t tapeTrapPage;  // the 48K BASIC ROM's page, whose tape routines are trapped when the traps know them
  int32_t multifaceSlot;
  uint16_t nmiPort;
  PortFamilyId ports;
};
extern const ModelConstants ModelTable[ModelCount];

// Switches to the model: timing, page table, ROMs, the tape traps' page, port handlers, Multiface and Beta Disk
// ROMs, status panel. A model ROM or TR-DOS that fails to load asks the host to terminate and the
// remaining steps still run. A value that is no model is taken as the 48K.
void SetModel(int32_t model);

// Zeroes RAM pages 0..11.
void ClearRam();

// ROM files on disk (RomFiles.cpp).
//
// The file a ROM slot is loaded from. The ROM list answers first (StartUpSeams::RomListName: the
// configuration file's slot keys, and the options dialog's rows once shown); otherwise the slot's default. A name with a folder in it is used as it is (relative to the
// configuration file's folder); a bare name is searched in RomSearchFolders(), first folder holding it
// wins; in each folder our own name comes first, then the names Linux ROM collections give the same
// image (RomAliases), each taken only at the size of a ROM image. The 48K default falls back to
// OpenSE BASIC in the system ROM folder, said once per run as a warning. When nothing is found the
// result names the file in the first search folder that exists.
std::filesystem::path RomFileForSlot(int32_t slot);
// The names also accepted for one of our default ROM names, in the order they are tried.
std::vector<std::string> RomAliases(const std::string& name);
// The message naming the model, each missing ROM file it needs (with TR-DOS when asked) and the
// folders searched; empty when every file is there.
std::string MissingModelRomsText(int32_t model, bool withTrdos);
// When any ROM file the model needs (with TR-DOS when asked) is missing: that message as an error,
// once per run and model, and true.
bool ReportMissingModelRoms(int32_t model, bool withTrdos);
// The model SetModel runs in the window for this one: the model itself when its files are there;
// else, with one warning per run and model, the 48K, or the model without the Beta Disk (for the
// run) when only TR-DOS is missing.
int32_t ModelWithRoms(int32_t model);
// The model loads trdos.rom on top of its own ROMs: the Beta Disk is fitted and TR-DOS is not built in.
bool NeedsBetadiskRom(int32_t model);
// False, with one warning per run when the Multiface setting was given, when the slot's Multiface ROM
// is nowhere: the Multiface is then not fitted for the rest of the run.
bool MultifaceRomAvailable(int32_t slot);
// "A, B, C": the search folders for a message.
std::string RomSearchText();

// No ROM list: every slot has its default name (StartUpSeams::RomListName until a program installs its list).
std::optional<std::string> NoRomList(int32_t slot);

// The folders a bare ROM name is looked for in, in order: --roms, the configuration file's folder,
// the program's folder, the user's data folder's "roms", ~/.spectrum-roms,
// /usr/local/share/spectrum-roms, the system ROM folder.
std::vector<std::filesystem::path> RomSearchFolders();
void SetRomFolder(const std::filesystem::path& folder);  // --roms; empty: none
// /usr/share/spectrum-roms unless changed (tests); empty puts the default back.
void SetSystemRomFolder(const std::filesystem::path& folder);
const std::filesystem::path& SystemRomFolder();
// /usr/local/share/spectrum-roms unless changed (tests); empty puts the default back.
void SetLocalRomFolder(const std::filesystem::path& folder);
// No ROM folder, the default system and local folders, nothing reported yet.
void ResetRomSearch();


}  // namespace zelvo
