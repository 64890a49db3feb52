// The debugger's logic, apart from its windows: the mode (running, paused, step), the breakpoint list
// and the table the run loop checks before every instruction, the watch records and their values, and
// the texts of the register, flag, page and next-instruction labels. The windows (DebugWindows.h) only
// show this state and forward their buttons to it.
//
// Drive it with SetDebuggerMode from the play/pause/step buttons, AddBreakpoint/DeleteBreakpoint and
// AddWatch/DeleteWatch from the dialogs, RefreshDebugger after every frame. The breakpoint check is the
// run loop's seam only while there is a breakpoint and "Break" is checked, so the run loop keeps its
// path without calls otherwise. Watches and breakpoints live in memory only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo {

enum DebuggerModeValue : uint8_t { DebugRunning = 0, DebugPaused = 1, DebugStep = 2 };

// EmulationState values the debugger sets.
constexpr int32_t EmulationRunning = 1;
constexpr int32_t EmulationStopped = 3;

constexpr int32_t BreakpointCapacity = 201;
constexpr int32_t WatchCapacity = 32;

inline constexpr char TooManyBreakpointsText[] = "No more than 201 breakpoints can be set.";
inline constexpr char TooManyWatchesText[] = "No more than 32 watches can be added.";
inline constexpr char NoWatchSelectedText[] = "You need to choose a Watch before delete it!";

// What the debugger calls outside itself; filled by the program's composition root.
struct DebuggerSeams {
  // The main window's EmulationState.
  void (*SetEmulationState)(int32_t state) = nullptr;
  // Installs (true) or removes (false) CheckBreakpoints as the run loop's per-instruction seam.
  void (*SetBreakpointCheck)(bool installed) = nullptr;
  // Runs exactly one instruction of the machine, with its frame accounting.
  void (*StepInstruction)() = nullptr;
  // Redraws the debugger window from DebuggerView(); only called while the window is visible.
  void (*Redraw)() = nullptr;
};
extern DebuggerSeams DebuggerHooks;

// One watch record: "address,displacement,kind,view,type,value", each field cut to 7 characters.
struct WatchRecord {
  std::string address, displacement, kind, view, type, value;
};
WatchRecord ParseWatch(const std::string& text);
std::string FormatWatch(const std::string& address, const std::string& displacement, int32_t kind, int32_t view,
                        int32_t type);
// The effective address the watch reads, from the processor's registers.
uint16_t WatchAddress(const WatchRecord& record);
// The value in the watch's view: hexadecimal (2 or 4 digits), decimal, or binary (8 or 16 digits);
// "????" without a type.
std::string WatchValue(const WatchRecord& record);
// "bptr [HL]", "wptr [IX+80]", "???[BC]" ...
std::string WatchLabel(const WatchRecord& record);

struct DebuggerState {
  uint8_t mode = DebugRunning;
  std::string caption = "Z80 Registers";
  bool breakEnabled = true;  // the "Break" check box
  bool windowVisible = false;
  // The breakpoint combo's items, kept sorted as text (the master list), and the table rebuilt from it.
  std::vector<std::string> breakpointItems;
  std::array<uint16_t, BreakpointCapacity> breakpointTable{};
  uint16_t breakpointCount = 0;
  int32_t selectedBreakpoint = -1;
  std::vector<std::string> watches = {"0000,00,0,0,0,????", "0000,00,1,0,0,????", "0000,00,2,0,0,????",
                                      "0000,00,3,0,0,????", "0000,00,4,0,0,????", "0000,00,6,0,0,????",
                                      "0000,00,7,0,1,????"};
  std::array<std::string, WatchCapacity> watchValues;
  bool checkInstalled = false;
};
extern DebuggerState Debugger;

// What the window shows, recomputed by RefreshDebugger.
struct DebuggerLabels {
  std::string af, bc, de, hl, ix, iy, sp, pc, ir, im, iff1, iff2;
  // S, Z, UD5, H, UD3, P/V, N, C: visible while their bit of F is set (bit 7 down to bit 0).
  std::array<bool, 8> flags{};
  std::array<std::string, 5> ram;  // pages in slots 0..3 and the fifth page number
  int32_t pcSlot = 0;              // the RAM label drawn in maroon
  std::string video;
  std::string bytes = "00 00 00 00";
  std::string mnemonic = "???????????";
};
extern DebuggerLabels DebuggerView;

void SetDebuggerMode(int32_t mode);
void CheckBreakpoints();
void RefreshDebugger();
// Computes the labels and the watch values whether or not the window is visible.
void UpdateDebuggerView();

// Adds the address text (hexadecimal, 1 to 4 digits) as a breakpoint; false with a message when the
// table is full or the text is empty.
bool AddBreakpoint(const std::string& text);
// Deletes the selected breakpoint; nothing without a selection.
void DeleteBreakpoint();
void SetBreakEnabled(bool enabled);
void RebuildBreakpointTable();
// Appends a watch record; false with a message when the list is full.
bool AddWatch(const std::string& record);
// Deletes the watch at the index; a message when the index selects nothing.
void DeleteWatch(int32_t index);

// Puts the debugger back to its start-up state (tests); the seams stay.
void ResetDebuggerModule();

}  // namespace zelvo
