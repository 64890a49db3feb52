#include "machine/MemoryMap.h"

#include "machine/Hardware.h"
#include "machine/Models.h"
#include "processor/Memory.h"

namespace zelvo {


namespace {

constexpr int32_t Bit(int32_t value, int bit) { return (value >> bit) & 1; }

void SetSlots(int32_t s0, int32_t s1, int32_t s2, int32_t s3) {
  Emulated.Cpu->PageTable[0] = s0;
  Emulated.Cpu->PageTable[1] = s1;
  Emulated.Cpu->PageTable[2] = s2;
  Emulated.Cpu->PageTable[3] = s3;
}

// The overlay's page, or the family's own choice for slot 0.
int32_t Slot0(int32_t own) {
  switch (Emulated.Hw->Paging.Overlay) {
    case Slot0Overlay::Trdos: return TrdosPage;
    case Slot0Overlay::Multiface: return MultifacePage;
    case Slot0Overlay::None: break;
  }
  return own;
}

int32_t ScorpionOwnSlot0() {
  switch (Emulated.Hw->Paging.Latch1FFD & 3) {
    case 0: return RomPage0 + Bit(Emulated.Hw->Paging.Latch7FFD, 4);
    case 1: return ScorpionRamPage8;
    case 2: return RomPage2;
    default: return Emulated.Hw->Paging.ScorpionHeldSlot0;
  }
}

void ClearTrdosOverlay() {
  if (Emulated.Hw->Paging.Overlay == Slot0Overlay::Trdos) Emulated.Hw->Paging.Overlay = Slot0Overlay::None;
}

}  // namespace

void RebuildMemoryMap() {
  const int32_t l7 = Emulated.Hw->Paging.Latch7FFD, l1 = Emulated.Hw->Paging.Latch1FFD;
  switch (Emulated.Hw->CurrentPagingFamily) {
    case PagingFamily::Fixed48K:
      SetSlots(Slot0(RomPage0), 5, 1, 2);
      break;
    case PagingFamily::Zx128:
      SetSlots(Slot0(RomPage0 + Bit(l7, 4)), 5, 2, l7 & 7);
      break;
    case PagingFamily::Plus3:
      if (l1 & 1) {
        static constexpr int32_t Special[4][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {4, 5, 6, 3}, {4, 7, 6, 3}};
        const auto& s = Special[(l1 >> 1) & 3];
        SetSlots(s[0], s[1], s[2], s[3]);
      } else if (Emulated.Hw->Paging.Plus3Banked) {
        SetSlots(Slot0(RomPage0 + Bit(l7, 4) + 2 * Bit(l1, 2)), 5, 2, l7 & 7);
      } else {
        SetSlots(Slot0(RomPage0 + Bit(l7, 4) + 2 * Bit(l1, 2)), 5, 1, 2);
      }
      break;
    case PagingFamily::Scorpion:
      SetSlots(Slot0(ScorpionOwnSlot0()), 5, 2, ScorpionBankPage((l7 & 7) + 8 * Bit(l1, 4)));
      break;
  }
  Emulated.Hw->ScreenPage = (l7 & 0x08) ? 7 : 5;
}

void SetSlot0Overlay(Slot0Overlay overlay) {
  Emulated.Hw->Paging.Overlay = overlay;
  RebuildMemoryMap();
}

void RestorePaging(int32_t latch7ffd, int32_t latch1ffd) {
  Emulated.Hw->Paging.Latch7FFD = latch7ffd & 0xFF;
  Emulated.Hw->Paging.Latch1FFD = latch1ffd & 0xFF;
  Emulated.Hw->Paging.Overlay = Slot0Overlay::None;
  Emulated.Hw->Paging.Plus3Banked = true;
  Emulated.Hw->Paging.ScorpionHeldSlot0 = RomPage0 + Bit(Emulated.Hw->Paging.Latch7FFD, 4);
  RebuildMemoryMap();
}

int32_t Basic48Page() { return Emulated.Hw->CurrentPagingFamily == PagingFamily::Fixed48K ? RomPage0 : RomPage1; }

void NoPaging(uint8_t) {}

// No lock (the simplified machine, the Pentagon): bits 5 to 7 do nothing. The Multiface stays in
// slot 0; TR-DOS gives way.
void Paging7FFD128(uint8_t value) {
  Emulated.Hw->Paging.Latch7FFD = value;
  ClearTrdosOverlay();
  RebuildMemoryMap();
}

// Bit 5 set, nothing pages again until a reset, as on the 128K's and +2's boards.
void Paging7FFD128Locking(uint8_t value) {
  if (!(Emulated.Hw->Paging.Latch7FFD & 0x20)) Paging7FFD128(value);
}

// A repeated value and anything after the lock bit are ignored. During special paging only the latch
// (and with it the screen) changes.
void Paging7FFDPlus3(uint8_t value) {
  if (value == Emulated.Hw->Paging.Latch7FFD || (Emulated.Hw->Paging.Latch7FFD & 0x20)) return;
  Emulated.Hw->Paging.Latch7FFD = value;
  if (!(Emulated.Hw->Paging.Latch1FFD & 1)) {
    Emulated.Hw->Paging.Plus3Banked = true;
    ClearTrdosOverlay();
  }
  RebuildMemoryMap();
}

void Paging1FFDPlus3(uint8_t value) {
  if (value == Emulated.Hw->Paging.Latch1FFD || (Emulated.Hw->Paging.Latch7FFD & 0x20)) return;
  if (value & 1) {
    Emulated.Hw->Paging.Overlay = Slot0Overlay::None;  // RAM in slot 0
  } else {
    // Leaving special paging brings back the normal layout; otherwise slots 1 to 3 stay as they are.
    if (Emulated.Hw->Paging.Latch1FFD & 1) Emulated.Hw->Paging.Plus3Banked = true;
    ClearTrdosOverlay();
  }
  Emulated.Hw->Paging.Latch1FFD = value;
  RebuildMemoryMap();
}

// Slot 0 follows 0x7FFD only while 0x1FFD bits 0-1 are clear, and then replaces any overlay.
void Paging7FFDScorpion(uint8_t value) {
  if (Emulated.Hw->Paging.Latch7FFD & 0x20) return;
  Emulated.Hw->Paging.Latch7FFD = value;
  if ((Emulated.Hw->Paging.Latch1FFD & 3) == 0) Emulated.Hw->Paging.Overlay = Slot0Overlay::None;
  RebuildMemoryMap();
}

// Bits 0-1 = 3 keep slot 0 as it is; any other value replaces an overlay.
void Paging1FFDScorpion(uint8_t value) {
  if ((value & 3) == 3) {
    if ((Emulated.Hw->Paging.Latch1FFD & 3) != 3) Emulated.Hw->Paging.ScorpionHeldSlot0 = ScorpionOwnSlot0();
  } else {
    Emulated.Hw->Paging.Overlay = Slot0Overlay::None;
  }
  Emulated.Hw->Paging.Latch1FFD = value;
  RebuildMemoryMap();
}

void SetPagingFamily(PagingFamily family, bool lockBit5) {
  struct Handlers {
    PagingFn write7FFD, write1FFD;
  };
  static constexpr Handlers ByFamily[] = {
      {NoPaging, NoPaging},                      // Fixed48K
      {Paging7FFD128, NoPaging},                 // Zx128
      {Paging7FFDPlus3, Paging1FFDPlus3},        // Plus3
      {Paging7FFDScorpion, Paging1FFDScorpion},  // Scorpion
  };
  Emulated.Hw->CurrentPagingFamily = family;
  Emulated.Hw->ApplyPaging7FFD = ByFamily[static_cast<int>(family)].write7FFD;
  if (lockBit5 && family == PagingFamily::Zx128) Emulated.Hw->ApplyPaging7FFD = Paging7FFD128Locking;
  Emulated.Hw->ApplyPaging1FFD = ByFamily[static_cast<int>(family)].write1FFD;
}

void PageTrdos(bool in) { SetSlot0Overlay(in ? Slot0Overlay::Trdos : Slot0Overlay::None); }


}  // namespace zelvo
