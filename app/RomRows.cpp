#include "app/RomRows.h"

#include "machine/Settings.h"

namespace zelvo {

RomRowsModule RomRows;

void FillRomRowsFromSettings() {
  RomRows = RomRowsModule();
  for (int32_t slot = 0; slot < RomSlotCount; ++slot) {
    std::string name = ReadSetting(RomSlotTable[slot].label, "");
    if (!name.empty()) RomRows.rows[static_cast<size_t>(slot)] = std::move(name);
  }
}

std::optional<std::string> RomRowName(int32_t slot) {
  if (slot < 0 || slot >= RomSlotCount) return std::nullopt;
  return RomRows.rows[static_cast<size_t>(slot)];
}

}  // namespace zelvo
