// The flag tables, computed at compile time so that they are ready before anything runs.
#include <array>

#include "processor/Z80.h"
#include "processor/Z80Tables.h"

namespace zelvo {

namespace {

// Only the low byte of r counts, so callers may pass a result that ran over or under:
// IncFlags(0xFF) arrives as 256 and gives FlagZ, DecFlags(0) arrives as -1 and gives 0xA8.
constexpr uint8_t Sz53(int r) {
  r &= 0xFF;
  return static_cast<uint8_t>((r & 0xA8) | (r == 0 ? FlagZ : 0));
}

// The flag is set for an even number of ones, so 0 sets it and 0x07 does not.
constexpr uint8_t Parity(int v) {
  int bits = 0;
  for (int i = 0; i < 8; ++i) bits += (v >> i) & 1;
  return (bits & 1) ? 0 : FlagPV;
}

constexpr uint8_t Sz53p(int r) { return static_cast<uint8_t>(Sz53(r) | Parity(r & 0xFF)); }

template <typename F>
constexpr std::array<uint8_t, 256> Table256(F f) {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>(f(v));
  return t;
}

// Indexed by the value before the increment. Carry is absent because Op merges in the old one. For
// 0x7F the result 0x80 gives S, H and P/V, 0x94.
constexpr uint8_t IncFlags(int v) {
  int f = Sz53(v + 1);
  if ((v & 0x0F) == 0x0F) f |= FlagH;
  if (v == 0x7F) f |= FlagPV;
  return static_cast<uint8_t>(f);
}

constexpr uint8_t DecFlags(int v) {
  int f = Sz53(v - 1) | FlagN;
  // A zero low nibble borrows from the high one: 0x10 becomes 0x0F.
  if ((v & 0x0F) == 0) f |= FlagH;
  if (v == 0x80) f |= FlagPV;
  return static_cast<uint8_t>(f);
}

constexpr auto MakeBitFlags() {
  std::array<std::array<uint8_t, 256>, 8> t{};
  for (int n = 0; n < 8; ++n)
    for (int v = 0; v < 256; ++v) {
      // Bits 5 and 3 come from the tested byte, whichever bit n is. Carry is left out, as CbOp
      // keeps the old one.
      int f = FlagH | (v & (Flag5 | Flag3));
      if (((v >> n) & 1) == 0) f |= FlagZ | FlagPV;
      if (n == 7 && (v & 0x80)) f |= FlagS;
      t[n][v] = static_cast<uint8_t>(f);
    }
  return t;
}

// A CB shift: result from (v, carry-in), carry out from v.
struct Shift {
  int result;
  int carry;
};

// These need v in 0..255 and c as 0 or 1: the carry out is then 0 or 1 and can be ORed straight
// into F as its lowest bit.
constexpr Shift Rlc(int v, int) { return {((v << 1) | (v >> 7)) & 0xFF, v >> 7}; }
constexpr Shift Rrc(int v, int) { return {((v >> 1) | (v << 7)) & 0xFF, v & 1}; }
constexpr Shift Rl(int v, int c) { return {((v << 1) | c) & 0xFF, v >> 7}; }
constexpr Shift Rr(int v, int c) { return {(v >> 1) | (c << 7), v & 1}; }
constexpr Shift Sla(int v, int) { return {(v << 1) & 0xFF, v >> 7}; }
// Bit 7 is kept as the sign: 0x81 gives 0xC0 with carry 1.
constexpr Shift Sra(int v, int) { return {(v >> 1) | (v & 0x80), v & 1}; }
constexpr Shift Sll(int v, int) { return {((v << 1) | 1) & 0xFF, v >> 7}; }
constexpr Shift Srl(int v, int) { return {v >> 1, v & 1}; }

template <typename Op>
constexpr void FillCb(uint8_t (&result)[256], uint8_t (&flags)[256], Op op, int carryIn) {
  for (int v = 0; v < 256; ++v) {
    const Shift s = op(v, carryIn);
    result[v] = static_cast<uint8_t>(s.result);
    // This is the whole of F, with H and N clear; CbOp stores it without merging.
    flags[v] = static_cast<uint8_t>(Sz53p(s.result) | s.carry);
  }
}

template <typename Op>
constexpr void FillAcc(uint8_t (&result)[512], uint8_t* flags, int flagEntries, Op op) {
  for (int i = 0; i < 512; ++i) {
    // The index is A with the carry-in as bit 8, the way AccumulatorOp builds it.
    const Shift s = op(i & 0xFF, i >> 8);
    result[i] = static_cast<uint8_t>(s.result);
    // The bound keeps writes inside a flag table shorter than the result table. S, Z and P/V are
    // left out because AccumulatorOp keeps the old ones.
    if (i < flagEntries) flags[i] = static_cast<uint8_t>((s.result & (Flag5 | Flag3)) | s.carry);
  }
}

constexpr ShiftTableSet MakeShiftTables() {
  ShiftTableSet t{};
  FillCb(t.RlcResult, t.RlcFlags, Rlc, 0);
  FillCb(t.RrcResult, t.RrcFlags, Rrc, 0);
  FillCb(t.SlaResult, t.SlaFlags, Sla, 0);
  FillCb(t.SraResult, t.SraFlags, Sra, 0);
  FillCb(t.SllResult, t.SllFlags, Sll, 0);
  FillCb(t.SrlResult, t.SrlFlags, Srl, 0);
  for (int c = 0; c < 2; ++c) {
    FillCb(t.RlResult[c], t.RlFlags[c], Rl, c);
    FillCb(t.RrResult[c], t.RrFlags[c], Rr, c);
  }
  FillAcc(t.RlcaResult, t.RlcaFlags, 512, Rlc);
  FillAcc(t.RrcaResult, t.RrcaFlags, 512, Rrc);
  FillAcc(t.RlaResult, t.RlaFlags, 512, Rl);
  // 256 flag entries are enough: the carry-in only reaches bit 7 of the result, so bits 5 and 3
  // and the carry out depend on A alone.
  FillAcc(t.RraResult, t.RraFlags, 256, Rr);
  return t;
}

constexpr DaaTableSet MakeDaaTable() {
  DaaTableSet t{};
  for (int i = 0; i < 2048; ++i) {
    const int a = i & 0xFF;
    // AccumulatorOp packs the index in this same order, so the two must change together.
    const int c = (i >> 8) & 1, n = (i >> 9) & 1, h = (i >> 10) & 1;
    int correction = 0;
    if (h || (a & 0x0F) > 9) correction |= 0x06;
    // Both tests look at A before correction. With C, N and H clear, 0x9A takes 0x66, wraps to 0
    // and sets carry.
    if (c || a > 0x99) correction |= 0x60;
    const int r = (n ? a - correction : a + correction) & 0xFF;
    const int newC = (c || a > 0x99) ? 1 : 0;
    // After a subtraction, H stays set only if taking 6 from the low digit borrows again.
    const int newH = n ? (h && (a & 0x0F) < 6) : ((a & 0x0F) > 9);
    t.Result[i] = static_cast<uint8_t>(r);
    t.Flags[i] = static_cast<uint8_t>(Sz53p(r) | (n ? FlagN : 0) | (newH ? FlagH : 0) | newC);
  }
  return t;
}

}  // namespace

// The header's extern declarations give these external linkage; the initialisers are constant
// expressions, so the tables are filled before any code runs.
constinit const std::array<uint8_t, 256> ParityTable = Table256(Parity);
constinit const std::array<uint8_t, 256> SZ53Table = Table256(Sz53);
constinit const std::array<uint8_t, 256> IncFlagTable = Table256(IncFlags);
constinit const std::array<uint8_t, 256> DecFlagTable = Table256(DecFlags);
constinit const std::array<std::array<uint8_t, 256>, 8> BitFlagTable = MakeBitFlags();
constinit const ShiftTableSet ShiftTables = MakeShiftTables();
constinit const DaaTableSet DaaTable = MakeDaaTable();
constinit const std::array<uint8_t, 256> SZ53PTable = Table256([](int v) { return static_cast<uint8_t>(Sz53(v) | Parity(v)); });
}  // namespace zelvo
