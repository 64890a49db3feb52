#include "debugger/Debugger.h"

#include <algorithm>
#include <cstdio>

#include "machine/Models.h"
#include "platform/Host.h"
#include "processor/Z80.h"
#include "processor/Disassembler.h"

namespace zelvo {

DebuggerSeams DebuggerHooks;
DebuggerState Debugger;
DebuggerLabels DebuggerView;

namespace {

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Hexadecimal text as typed into the dialogs (at most 4 digits); anything else reads as far as it is
// hexadecimal, and an empty text as 0.
uint32_t ParseHex(const std::string& text) {
  uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      break;
    value = (value << 4 | static_cast<uint32_t>(digit)) & 0xFFFFFFu;
  }
  return value;
}

std::string Binary(uint32_t value, int digits) {
  std::string text;
  for (int bit = digits - 1; bit >= 0; --bit) text += ((value >> bit) & 1) ? '1' : '0';
  return text;
}

void UpdateBreakpointSeam() {
  const bool wanted = Debugger.breakEnabled && Debugger.breakpointCount > 0;
  if (wanted == Debugger.checkInstalled) return;
  Debugger.checkInstalled = wanted;
  if (DebuggerHooks.SetBreakpointCheck) DebuggerHooks.SetBreakpointCheck(wanted);
}

void SetEmulationState(int32_t state) {
  if (DebuggerHooks.SetEmulationState) DebuggerHooks.SetEmulationState(state);
}

}  // namespace

WatchRecord ParseWatch(const std::string& text) {
  WatchRecord record;
  std::string* fields[] = {&record.address, &record.displacement, &record.kind,
                           &record.view,    &record.type,         &record.value};
  size_t start = 0;
  for (std::string* field : fields) {
    if (start > text.size()) break;
    const size_t comma = text.find(',', start);
    const size_t end = comma == std::string::npos ? text.size() : comma;
    *field = text.substr(start, std::min<size_t>(end - start, 7));
    start = comma == std::string::npos ? text.size() + 1 : comma + 1;
  }
  return record;
}

std::string FormatWatch(const std::string& address, const std::string& displacement, int32_t kind, int32_t view,
                        int32_t type) {
  return address + "," + displacement + "," + std::to_string(kind) + "," + std::to_string(view) + "," +
         std::to_string(type) + ",?????";
}

uint16_t WatchAddress(const WatchRecord& record) {
  const auto address = static_cast<uint16_t>(ParseHex(record.address));
  const auto displacement = static_cast<int8_t>(static_cast<uint8_t>(ParseHex(record.displacement)));
  if (record.kind.size() != 1) return address;
  switch (record.kind[0]) {
    case '0':
      return Z80.BC;
    case '1':
      return Z80.DE;
    case '2':
      return Z80.HL;
    case '3':
      return static_cast<uint16_t>(Z80.IX + displacement);
    case '4':
      return static_cast<uint16_t>(Z80.IY + displacement);
    case '6':
      return Z80.PC;
    case '7':
      return Z80.SP;
    default:
      return address;
  }
}

std::string WatchValue(const WatchRecord& record) {
  if (record.type.empty()) return "????";
  const uint16_t address = WatchAddress(record);
  const bool isByte = record.type == "0";
  const uint32_t value = isByte ? ReadByte(address) : ReadWord(address);
  if (record.view == "1") return std::to_string(value);
  if (record.view == "2") return Binary(value, isByte ? 8 : 16);
  return Hex(value, isByte ? 2 : 4);
}

std::string WatchLabel(const WatchRecord& record) {
  std::string label = record.type.empty() ? "???" : record.type == "0" ? "bptr " : "wptr ";
  static const char* const fixed[] = {"[BC]", "[DE]", "[HL]", nullptr, nullptr, nullptr, "[PC]", "[SP]"};
  if (record.kind.size() != 1 || record.kind[0] < '0' || record.kind[0] > '7') return label;
  const int kind = record.kind[0] - '0';
  if (kind == 3) return label + "[IX+" + record.displacement + "]";
  if (kind == 4) return label + "[IY+" + record.displacement + "]";
  if (kind == 5) return label + "[" + record.address + "]";
  return label + fixed[kind];
}

void SetDebuggerMode(int32_t mode) {
  Debugger.mode = static_cast<uint8_t>(mode);
  switch (mode) {
    case DebugRunning:
      Debugger.caption = "Debug (Running)";
      SetEmulationState(EmulationRunning);
      break;
    case DebugPaused:
      Debugger.caption = "Debug (Paused)";
      SetEmulationState(EmulationStopped);
      break;
    case DebugStep:
      // One instruction, then paused with the window showing its result.
      Debugger.caption = "Debug (Step)";
      if (DebuggerHooks.StepInstruction) DebuggerHooks.StepInstruction();
      SetEmulationState(EmulationStopped);
      RefreshDebugger();
      break;
    default:
      break;
  }
}

void CheckBreakpoints() {
  if (!Debugger.breakEnabled) return;
  const uint16_t pc = Z80.PC;
  for (uint16_t i = 0; i < Debugger.breakpointCount; ++i) {
    if (Debugger.breakpointTable[i] != pc) continue;
    RefreshDebugger();
    SetDebuggerMode(DebugPaused);
    CurrentHost().ShowInformation("The instruction in address of the breakpoint [" + Hex(pc, 4) +
                                  "] is the next to be executed.");
  }
}

void UpdateDebuggerView() {
  DebuggerLabels& v = DebuggerView;
  v.af = Hex(Z80.AF, 4);
  v.bc = Hex(Z80.BC, 4);
  v.de = Hex(Z80.DE, 4);
  v.hl = Hex(Z80.HL, 4);
  v.ix = Hex(Z80.IX, 4);
  v.iy = Hex(Z80.IY, 4);
  v.sp = Hex(Z80.SP, 4);
  v.pc = Hex(Z80.PC, 4);
  v.ir = Hex(static_cast<uint32_t>(Z80.I) << 8 | Z80.R, 4);
  v.iff1 = Hex(Z80.IFF1 & 0xF, 1);
  v.iff2 = Hex(Z80.IFF2 & 0xF, 1);
  for (int slot = 0; slot < 5; ++slot) v.ram[slot] = Hex(static_cast<uint32_t>(PageTable[slot]) & 0xFF, 2);
  v.pcSlot = Z80.PC >> 14;
  v.video = Hex(static_cast<uint32_t>(ScreenPage) & 0xFF, 2);
  v.im = Z80.IM <= 2 ? std::to_string(Z80.IM) : "undc";
  const uint8_t f = static_cast<uint8_t>(Z80.AF);
  // S, Z, UD5, H, UD3, P/V, N, C
  for (int i = 0; i < 8; ++i) v.flags[i] = (f >> (7 - i)) & 1;
  const size_t count = std::min<size_t>(Debugger.watches.size(), WatchCapacity);
  for (size_t i = 0; i < count; ++i) Debugger.watchValues[i] = WatchValue(ParseWatch(Debugger.watches[i]));
  const Disassembly next = DisassembleAt(Z80.PC);
  v.mnemonic = next.mnemonic;
  v.bytes = next.bytes;
}

void RefreshDebugger() {
  if (!Debugger.windowVisible) return;
  UpdateDebuggerView();
  if (DebuggerHooks.Redraw) DebuggerHooks.Redraw();
}

void RebuildBreakpointTable() {
  Debugger.breakpointTable.fill(0);
  const size_t count = std::min<size_t>(Debugger.breakpointItems.size(), BreakpointCapacity);
  for (size_t i = 0; i < count; ++i)
    Debugger.breakpointTable[i] = static_cast<uint16_t>(ParseHex(Debugger.breakpointItems[i]));
  Debugger.breakpointCount = static_cast<uint16_t>(count);
  UpdateBreakpointSeam();
}

bool AddBreakpoint(const std::string& text) {
  if (text.empty()) return false;
  if (Debugger.breakpointItems.size() >= static_cast<size_t>(BreakpointCapacity)) {
    CurrentHost().ShowWarning(TooManyBreakpointsText);
    return false;
  }
  // Sorted as text, as the combo box keeps its items; equal texts go after the ones already there.
  auto& items = Debugger.breakpointItems;
  const auto at = std::upper_bound(items.begin(), items.end(), text);
  Debugger.selectedBreakpoint = static_cast<int32_t>(at - items.begin());
  items.insert(at, text);
  RebuildBreakpointTable();
  return true;
}

void DeleteBreakpoint() {
  auto& items = Debugger.breakpointItems;
  const int32_t selected = Debugger.selectedBreakpoint;
  if (selected < 0 || selected >= static_cast<int32_t>(items.size())) return;
  items.erase(items.begin() + selected);
  RebuildBreakpointTable();
  Debugger.selectedBreakpoint = items.empty() ? -1 : 0;
}

void SetBreakEnabled(bool enabled) {
  Debugger.breakEnabled = enabled;
  UpdateBreakpointSeam();
}

bool AddWatch(const std::string& record) {
  if (Debugger.watches.size() >= static_cast<size_t>(WatchCapacity)) {
    CurrentHost().ShowWarning(TooManyWatchesText);
    return false;
  }
  Debugger.watches.push_back(record);
  return true;
}

void DeleteWatch(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(Debugger.watches.size())) {
    CurrentHost().ShowInformation(NoWatchSelectedText);
    return;
  }
  Debugger.watches.erase(Debugger.watches.begin() + index);
}

void ResetDebuggerModule() {
  const bool installed = Debugger.checkInstalled;
  Debugger = DebuggerState{};
  DebuggerView = DebuggerLabels{};
  if (installed && DebuggerHooks.SetBreakpointCheck) DebuggerHooks.SetBreakpointCheck(false);
}

}  // namespace zelvo
