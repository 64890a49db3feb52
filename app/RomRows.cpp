#include "app/RomRows.h"

#include <cstring>

#include "app/Session.h"
#include "machine/BasicRom.h"
#include "machine/Hardware.h"
#include "machine/Settings.h"
#include "platform/Host.h"
#include "processor/Emulated.h"

namespace zelvo {

void FillRomRowsFromSettings() {
  Session.RomRows = RomRowsModule();
  for (int32_t slot = 0; slot < RomSlotCount; ++slot) {
    std::string name = ReadSetting(RomSlotTable[slot].label, "");
    if (!name.empty()) Session.RomRows.rows[static_cast<size_t>(slot)] = std::move(name);
  }
}

std::optional<std::string> RomRowName(int32_t slot) {
  if (slot < 0 || slot >= RomSlotCount) return std::nullopt;
  return Session.RomRows.rows[static_cast<size_t>(slot)];
}

namespace {
void ShowOpenedRom() {
  CurrentHost().SetStatusPanel(std::string(ModelTable[Model48K].name) + ", ROM " + Session.OpenedRom.name);
}
}  // namespace

void KeepOpenedRom(const std::filesystem::path& file) {
  const uint8_t* page = Emulated.Cpu->PageStore[RomPage0];
  Session.OpenedRom.image.assign(page, page + PageSize);
  Session.OpenedRom.name = file.filename().string();
  ShowOpenedRom();
}

void ForgetOpenedRom() { Session.OpenedRom = OpenedRomState{}; }

bool OpenedRomInForce() { return !Session.OpenedRom.image.empty(); }

bool PutOpenedRomBack() {
  if (!OpenedRomInForce() || Emulated.Hw->CurrentModel != Model48K) return false;
  std::memcpy(Emulated.Cpu->PageStore[RomPage0], Session.OpenedRom.image.data(), PageSize);
  TakeBasicRom();
  ShowOpenedRom();
  return true;
}

}  // namespace zelvo
