// The Z80 instruction set: one parameterless handler per opcode of each of the five opcode spaces.
// The handlers are generated from templates on the opcode, so all decoding happens at compile time:
// each table entry is straight-line code that reads its operands at PC, works on the processor
// state through the memory primitives and adds its cost to InstrTStates as a constant.
//
// Timing is per instruction only (no contention, no wait states), and a DD or FD prefix costs
// nothing of its own, so an IX/IY instruction is 4 T-states cheaper than on the chip.
#include <array>
#include <bit>
#include <cstddef>
#include <iterator>
#include <utility>

#include "processor/Z80Tables.h"
#include "processor/Z80.h"

namespace zelvo {

OpHandler MainOpTable[256];
OpHandler CBOpTable[256];
OpHandler EDOpTable[256];
OpHandler DDOpTable[256];
OpHandler FDOpTable[256];

namespace {

static_assert(std::endian::native == std::endian::little, "register halves are addressed as bytes");

inline uint8_t& Hi(uint16_t& pair) { return reinterpret_cast<uint8_t*>(&pair)[1]; }
inline uint8_t& Lo(uint16_t& pair) { return reinterpret_cast<uint8_t*>(&pair)[0]; }

// 8-bit operands: 0..7 in the order of the opcode's register fields (6 is the memory operand),
// then the index register halves.
enum Operand : int { rB, rC, rD, rE, rH, rL, rMem, rA, rXH, rXL, rYH, rYL };
// 16-bit pairs: 0..3 in the order of the opcode's pair field.
enum Pair : int { pBC, pDE, pHL, pSP, pAF, pIX, pIY };

template <int p>
inline uint16_t& R16() {
  if constexpr (p == pBC) return Z80.BC;
  else if constexpr (p == pDE) return Z80.DE;
  else if constexpr (p == pHL) return Z80.HL;
  else if constexpr (p == pSP) return Z80.SP;
  else if constexpr (p == pAF) return Z80.AF;
  else if constexpr (p == pIX) return Z80.IX;
  else return Z80.IY;
}

template <int r>
inline uint8_t& R8() {
  if constexpr (r == rB) return Hi(Z80.BC);
  else if constexpr (r == rC) return Lo(Z80.BC);
  else if constexpr (r == rD) return Hi(Z80.DE);
  else if constexpr (r == rE) return Lo(Z80.DE);
  else if constexpr (r == rH) return Hi(Z80.HL);
  else if constexpr (r == rL) return Lo(Z80.HL);
  else if constexpr (r == rA) return Hi(Z80.AF);
  else if constexpr (r == rXH) return Hi(Z80.IX);
  else if constexpr (r == rXL) return Lo(Z80.IX);
  else if constexpr (r == rYH) return Hi(Z80.IY);
  else {
    static_assert(r == rYL, "the memory operand has no register");
    return Lo(Z80.IY);
  }
}

inline uint8_t& RegA() { return Hi(Z80.AF); }
inline uint8_t& RegF() { return Lo(Z80.AF); }

inline uint8_t FetchByte() {
  const uint8_t v = ReadByte(Z80.PC);
  Z80.PC = static_cast<uint16_t>(Z80.PC + 1);
  return v;
}

inline uint16_t FetchWord() {
  const uint16_t v = ReadWord(Z80.PC);
  Z80.PC = static_cast<uint16_t>(Z80.PC + 2);
  return v;
}

inline void Cost(int32_t t) { Z80.InstrTStates += t; }

// In the IX/IY forms HL stands for the index register and H, L for its halves.
constexpr int MapPair(int p, int hl) { return p == pHL ? hl : p; }
constexpr int MapReg(int r, int hl) {
  if (hl == pIX) return r == rH ? rXH : r == rL ? rXL : r;
  if (hl == pIY) return r == rH ? rYH : r == rL ? rYL : r;
  return r;
}

// (HL), or (IX+d)/(IY+d) with the displacement read at PC.
template <int hl>
inline uint16_t MemAddress() {
  if constexpr (hl == pHL) {
    return Z80.HL;
  } else {
    const int8_t d = static_cast<int8_t>(FetchByte());
    return static_cast<uint16_t>(R16<hl>() + d);
  }
}

template <int hl>
constexpr int32_t MemCost(int32_t hlCost, int32_t indexCost) {
  return hl == pHL ? hlCost : indexCost;
}

template <int cc>
inline bool Condition() {
  const uint8_t f = RegF();
  if constexpr (cc == 0) return !(f & FlagZ);
  else if constexpr (cc == 1) return f & FlagZ;
  else if constexpr (cc == 2) return !(f & FlagC);
  else if constexpr (cc == 3) return f & FlagC;
  else if constexpr (cc == 4) return !(f & FlagPV);
  else if constexpr (cc == 5) return f & FlagPV;
  else if constexpr (cc == 6) return !(f & FlagS);
  else return f & FlagS;
}

// 8-bit arithmetic: the result and all of F written in one store of AF.
[[gnu::always_inline]] inline void Add8(unsigned v, unsigned carry) {
  const unsigned a = RegA();
  const unsigned r = a + v + carry;
  const unsigned f = SZ53Table[r & 0xFF] | ((a ^ v ^ r) & FlagH) | (((a ^ r) & (v ^ r) & 0x80) >> 5) | (r >> 8);
  Z80.AF = static_cast<uint16_t>(((r & 0xFF) << 8) | f);
}

[[gnu::always_inline]] inline unsigned SubFlags(unsigned a, unsigned v, unsigned r) {
  return ((a ^ v ^ r) & FlagH) | (((a ^ v) & (a ^ r) & 0x80) >> 5) | FlagN | ((r >> 8) & 1);
}

[[gnu::always_inline]] inline void Sub8(unsigned a, unsigned v, unsigned carry) {
  const unsigned r = (a - v - carry) & 0x1FF;
  Z80.AF = static_cast<uint16_t>(((r & 0xFF) << 8) | SZ53Table[r & 0xFF] | SubFlags(a, v, r));
}

// CP takes bits 5 and 3 from the operand, not from the difference.
[[gnu::always_inline]] inline void Cp8(unsigned v) {
  const unsigned a = RegA();
  const unsigned r = (a - v) & 0x1FF;
  RegF() = static_cast<uint8_t>((SZ53Table[r & 0xFF] & (FlagS | FlagZ)) | (v & (Flag5 | Flag3)) | SubFlags(a, v, r));
}

template <int op>
[[gnu::always_inline]] inline void Alu(uint8_t v) {
  if constexpr (op == 0) Add8(v, 0);
  else if constexpr (op == 1) Add8(v, RegF() & FlagC);
  else if constexpr (op == 2) Sub8(RegA(), v, 0);
  else if constexpr (op == 3) Sub8(RegA(), v, RegF() & FlagC);
  else if constexpr (op == 4) {
    const uint8_t r = RegA() & v;
    Z80.AF = static_cast<uint16_t>((r << 8) | SZ53PTable[r] | FlagH);
  } else if constexpr (op == 5) {
    const uint8_t r = RegA() ^ v;
    Z80.AF = static_cast<uint16_t>((r << 8) | SZ53PTable[r]);
  } else if constexpr (op == 6) {
    const uint8_t r = RegA() | v;
    Z80.AF = static_cast<uint16_t>((r << 8) | SZ53PTable[r]);
  } else {
    Cp8(v);
  }
}

// ADD HL,rr: S, Z and P/V kept; 5, H and 3 are bits 13, 12 and 11 of the sum.
template <int hl>
[[gnu::always_inline]] inline void Add16(unsigned v) {
  uint16_t& target = R16<hl>();
  const unsigned r = target + v;
  RegF() = static_cast<uint8_t>((RegF() & (FlagS | FlagZ | FlagPV)) | ((r >> 8) & (Flag5 | FlagH | Flag3)) | (r >> 16));
  target = static_cast<uint16_t>(r);
}

// ADC/SBC HL,rr: S, 5, H and 3 are bits 15, 13, 12 and 11 of the result.
[[gnu::always_inline]] inline void Adc16(unsigned v) {
  const unsigned hl = Z80.HL;
  const unsigned r = hl + v + (RegF() & FlagC);
  const unsigned f = ((r >> 8) & (FlagS | Flag5 | FlagH | Flag3)) | ((r & 0xFFFF) == 0 ? FlagZ : 0) |
                     (((hl ^ r) & (v ^ r) & 0x8000) >> 13) | ((r >> 16) & 1);
  RegF() = static_cast<uint8_t>(f);
  Z80.HL = static_cast<uint16_t>(r);
}

[[gnu::always_inline]] inline void Sbc16(unsigned v) {
  const unsigned hl = Z80.HL;
  const unsigned r = (hl - v - (RegF() & FlagC)) & 0x1FFFF;
  const unsigned f = ((r >> 8) & (FlagS | Flag5 | FlagH | Flag3)) | ((r & 0xFFFF) == 0 ? FlagZ : 0) |
                     (((hl ^ v) & (hl ^ r) & 0x8000) >> 13) | FlagN | (r >> 16);
  RegF() = static_cast<uint8_t>(f);
  Z80.HL = static_cast<uint16_t>(r);
}

// The accumulator rotates: S, Z and P/V kept, 5, 3 and C from the table, H and N clear.
template <int y>
[[gnu::always_inline]] inline void AccumulatorOp() {
  const unsigned a = RegA();
  const unsigned f = RegF();
  const unsigned kept = f & (FlagS | FlagZ | FlagPV);
  const unsigned i = a | ((f & FlagC) << 8);
  if constexpr (y == 0) {
    Z80.AF = static_cast<uint16_t>((ShiftTables.RlcaResult[i] << 8) | kept | ShiftTables.RlcaFlags[i]);
  } else if constexpr (y == 1) {
    Z80.AF = static_cast<uint16_t>((ShiftTables.RrcaResult[i] << 8) | kept | ShiftTables.RrcaFlags[i]);
  } else if constexpr (y == 2) {
    Z80.AF = static_cast<uint16_t>((ShiftTables.RlaResult[i] << 8) | kept | ShiftTables.RlaFlags[i]);
  } else if constexpr (y == 3) {
    Z80.AF = static_cast<uint16_t>((ShiftTables.RraResult[i] << 8) | kept | ShiftTables.RraFlags[a]);
  } else if constexpr (y == 4) {
    const unsigned d = a | ((f & FlagC) << 8) | ((f & FlagN) << 8) | ((f & FlagH) << 6);
    Z80.AF = static_cast<uint16_t>((DaaTable.Result[d] << 8) | DaaTable.Flags[d]);
  } else if constexpr (y == 5) {  // CPL
    const unsigned r = ~a & 0xFF;
    Z80.AF = static_cast<uint16_t>((r << 8) | (f & (FlagS | FlagZ | FlagPV | FlagC)) | FlagH | FlagN |
                                   (r & (Flag5 | Flag3)));
  } else if constexpr (y == 6) {  // SCF
    RegF() = static_cast<uint8_t>(kept | (a & (Flag5 | Flag3)) | FlagC);
  } else {  // CCF: H is left as it was
    RegF() = static_cast<uint8_t>((f & (FlagS | FlagZ | FlagPV | FlagH)) | (a & (Flag5 | Flag3)) |
                                  ((f & FlagC) ^ FlagC));
  }
}

void CbPrefix() {
  ++Z80.R;
  const uint8_t op = FetchByte();
  Z80.EffectiveAddress = Z80.HL;
  CBOpTable[op]();
}

void EdPrefix() {
  ++Z80.R;
  EDOpTable[FetchByte()]();
}

// A run of DD and FD prefixes is one instruction in which only the last prefix counts, and prefixes
// cost nothing. Memory filled with prefixes would make that one instruction endless, so a run is cut
// after MaxPrefixRun prefixes: those become an instruction of their own, at the chip's 4 T-states a
// prefix, and the run goes on as the next instruction. Runs in real code are a few prefixes long.
constexpr int MaxPrefixRun = 256;
int prefixRun = 0;

void DdPrefix() {
  ++Z80.R;
  prefixRun = 1;
  DDOpTable[FetchByte()]();
}

void FdPrefix() {
  ++Z80.R;
  prefixRun = 1;
  FDOpTable[FetchByte()]();
}

// A DD or FD after another prefix of the same run.
template <bool iy>
void ChainedPrefix() {
  if (++prefixRun >= MaxPrefixRun) {
    Cost(4 * MaxPrefixRun);
    return;
  }
  ++Z80.R;
  (iy ? FDOpTable : DDOpTable)[FetchByte()]();
}

// DDCB/FDCB: displacement then opcode, neither counted in R. A register column runs the plain CB
// register handler, which ignores the address.
template <int xy>
void IndexCbPrefix() {
  Z80.Displacement = static_cast<int8_t>(FetchByte());
  const uint8_t op = FetchByte();
  Z80.EffectiveAddress = static_cast<uint16_t>(R16<xy>() + Z80.Displacement);
  CBOpTable[op]();
  Cost(8);
}

// The unprefixed instructions with hl = pHL; with pIX or pIY the same template gives the IX/IY
// forms, instantiated only for the opcodes that DD and FD remap.
template <int op, int hl>
void Op() {
  constexpr int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
  constexpr int HL = MapPair(pHL, hl);
  if constexpr (x == 1) {
    if constexpr (op == 0x76) {
      Z80.Halted = 1;
      Cost(4);
    } else if constexpr (y == rMem) {  // LD (HL),r keeps the real H and L
      const uint16_t a = MemAddress<hl>();
      WriteByte(a, R8<z>());
      Cost(MemCost<hl>(7, 15));
    } else if constexpr (z == rMem) {
      const uint16_t a = MemAddress<hl>();
      R8<y>() = ReadByte(a);
      Cost(MemCost<hl>(7, 15));
    } else {
      R8<MapReg(y, hl)>() = R8<MapReg(z, hl)>();
      Cost(4);
    }
  } else if constexpr (x == 2) {
    if constexpr (z == rMem) {
      Alu<y>(ReadByte(MemAddress<hl>()));
      Cost(MemCost<hl>(7, 15));
    } else {
      Alu<y>(R8<MapReg(z, hl)>());
      Cost(4);
    }
  } else if constexpr (x == 0) {
    if constexpr (z == 0) {
      if constexpr (y == 0) {
        Cost(4);
      } else if constexpr (y == 1) {
        std::swap(Z80.AF, Z80.AltAF);
        Cost(4);
      } else if constexpr (y == 2) {  // DJNZ
        uint8_t& b = R8<rB>();
        --b;
        const int8_t d = static_cast<int8_t>(FetchByte());
        if (b != 0) {
          Z80.PC = static_cast<uint16_t>(Z80.PC + d);
          Cost(13);
        } else {
          Cost(8);
        }
      } else if constexpr (y == 3) {
        const int8_t d = static_cast<int8_t>(FetchByte());
        Z80.PC = static_cast<uint16_t>(Z80.PC + d);
        Cost(12);
      } else {
        const int8_t d = static_cast<int8_t>(FetchByte());
        if (Condition<y - 4>()) {
          Z80.PC = static_cast<uint16_t>(Z80.PC + d);
          Cost(12);
        } else {
          Cost(7);
        }
      }
    } else if constexpr (z == 1) {
      if constexpr (q == 0) {
        R16<MapPair(p, hl)>() = FetchWord();
        Cost(10);
      } else {
        Add16<HL>(R16<MapPair(p, hl)>());
        Cost(11);
      }
    } else if constexpr (z == 2) {
      if constexpr (p == 0 || p == 1) {
        constexpr int rr = p == 0 ? pBC : pDE;
        if constexpr (q == 0) WriteByte(R16<rr>(), RegA());
        else RegA() = ReadByte(R16<rr>());
        Cost(7);
      } else if constexpr (p == 2) {
        const uint16_t a = FetchWord();
        if constexpr (q == 0) WriteWord(a, R16<HL>());
        else R16<HL>() = ReadWord(a);
        Cost(16);
      } else {
        const uint16_t a = FetchWord();
        if constexpr (q == 0) WriteByte(a, RegA());
        else RegA() = ReadByte(a);
        Cost(13);
      }
    } else if constexpr (z == 3) {
      uint16_t& rr = R16<MapPair(p, hl)>();
      rr = static_cast<uint16_t>(q == 0 ? rr + 1 : rr - 1);
      Cost(6);
    } else if constexpr (z == 4 || z == 5) {
      const auto& table = z == 4 ? IncFlagTable : DecFlagTable;
      constexpr int delta = z == 4 ? 1 : -1;
      if constexpr (y == rMem) {
        const uint16_t a = MemAddress<hl>();
        const uint8_t v = ReadByte(a);
        WriteByte(a, static_cast<uint8_t>(v + delta));
        RegF() = static_cast<uint8_t>((RegF() & FlagC) | table[v]);
        Cost(MemCost<hl>(11, 19));
      } else {
        uint8_t& r = R8<MapReg(y, hl)>();
        RegF() = static_cast<uint8_t>((RegF() & FlagC) | table[r]);
        r = static_cast<uint8_t>(r + delta);
        Cost(4);
      }
    } else if constexpr (z == 6) {
      if constexpr (y == rMem) {  // LD (IX+d),n: the displacement comes first
        const uint16_t a = MemAddress<hl>();
        WriteByte(a, FetchByte());
        Cost(MemCost<hl>(10, 15));
      } else {
        R8<MapReg(y, hl)>() = FetchByte();
        Cost(7);
      }
    } else {
      AccumulatorOp<y>();
      Cost(4);
    }
  } else {
    if constexpr (z == 0) {
      if (Condition<y>()) {
        Z80.PC = Pop();
        Cost(11);
      } else {
        Cost(5);
      }
    } else if constexpr (z == 1) {
      if constexpr (q == 0) {
        R16<p == 3 ? pAF : MapPair(p, hl)>() = Pop();
        Cost(10);
      } else if constexpr (p == 0) {
        Z80.PC = Pop();
        Cost(10);
      } else if constexpr (p == 1) {
        std::swap(Z80.BC, Z80.AltBC);
        std::swap(Z80.DE, Z80.AltDE);
        std::swap(Z80.HL, Z80.AltHL);
        Cost(4);
      } else if constexpr (p == 2) {
        Z80.PC = R16<HL>();
        Cost(4);
      } else {
        Z80.SP = R16<HL>();
        Cost(6);
      }
    } else if constexpr (z == 2) {
      const uint16_t a = FetchWord();
      if (Condition<y>()) Z80.PC = a;
      Cost(10);
    } else if constexpr (z == 3) {
      if constexpr (y == 0) {
        Z80.PC = FetchWord();
        Cost(10);
      } else if constexpr (y == 1) {
        if constexpr (hl == pHL) CbPrefix();
        else IndexCbPrefix<hl>();
      } else if constexpr (y == 2) {
        const uint8_t n = FetchByte();
        const uint8_t a = RegA();
        PortWriteHandler(static_cast<uint16_t>((a << 8) | n), a);
        Cost(11);
      } else if constexpr (y == 3) {
        const uint8_t n = FetchByte();
        RegA() = PortReadHandler(static_cast<uint16_t>((RegA() << 8) | n));
        Cost(11);
      } else if constexpr (y == 4) {
        const uint16_t v = ReadWord(Z80.SP);
        WriteWord(Z80.SP, R16<HL>());
        R16<HL>() = v;
        Cost(19);
      } else if constexpr (y == 5) {
        std::swap(Z80.DE, R16<HL>());
        Cost(4);
      } else if constexpr (y == 6) {
        // DI and EI set both flip-flops: code that saves the interrupt state with LD A,I (P/V is IFF2)
        // and re-enables on the way out (TR-DOS does on every call) must not see a stale IFF2.
        Z80.IFF1 = Z80.IFF2 = 0;
        Cost(4);
      } else {
        Z80.IFF1 = Z80.IFF2 = 1;
        Cost(4);
      }
    } else if constexpr (z == 4) {
      const uint16_t a = FetchWord();
      if (Condition<y>()) {
        Push(Z80.PC);
        Z80.PC = a;
        Cost(17);
      } else {
        Cost(10);
      }
    } else if constexpr (z == 5) {
      if constexpr (q == 0) {
        Push(R16<p == 3 ? pAF : MapPair(p, hl)>());
        Cost(11);
      } else if constexpr (p == 0) {
        const uint16_t a = FetchWord();
        Push(Z80.PC);
        Z80.PC = a;
        Cost(17);
      } else if constexpr (p == 1) {
        DdPrefix();
      } else if constexpr (p == 2) {
        EdPrefix();
      } else {
        FdPrefix();
      }
    } else if constexpr (z == 6) {
      Alu<y>(FetchByte());
      Cost(7);
    } else {
      Push(Z80.PC);
      Z80.PC = static_cast<uint16_t>(y * 8);
      Cost(11);
    }
  }
}

// The result and flag tables of CB shift y (RLC RRC RL RR SLA SRA SLL SRL), by carry-in for RL/RR.
struct ShiftTablePair {
  const uint8_t* result;
  const uint8_t* flags;
};
template <int y>
inline ShiftTablePair ShiftOf(unsigned carry) {
  const auto& t = ShiftTables;
  if constexpr (y == 0) return {t.RlcResult, t.RlcFlags};
  else if constexpr (y == 1) return {t.RrcResult, t.RrcFlags};
  else if constexpr (y == 2) return {t.RlResult[carry], t.RlFlags[carry]};
  else if constexpr (y == 3) return {t.RrResult[carry], t.RrFlags[carry]};
  else if constexpr (y == 4) return {t.SlaResult, t.SlaFlags};
  else if constexpr (y == 5) return {t.SraResult, t.SraFlags};
  else if constexpr (y == 6) return {t.SllResult, t.SllFlags};
  else return {t.SrlResult, t.SrlFlags};
}

// The CB instructions; column 6 works on the byte at EffectiveAddress (HL, or IX/IY plus d).
template <int op>
void CbOp() {
  constexpr int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  uint8_t v;
  if constexpr (z == rMem) v = ReadByte(Z80.EffectiveAddress);
  else v = R8<z>();
  if constexpr (x == 1) {
    RegF() = static_cast<uint8_t>((RegF() & FlagC) | BitFlagTable[y][v]);
    Cost(z == rMem ? 12 : 8);
  } else {
    uint8_t r;
    if constexpr (x == 0) {
      const ShiftTablePair shift = ShiftOf<y>(RegF() & FlagC);
      r = shift.result[v];
      RegF() = shift.flags[v];
    } else if constexpr (x == 2) {
      r = static_cast<uint8_t>(v & ~(1 << y));
    } else {
      r = static_cast<uint8_t>(v | (1 << y));
    }
    if constexpr (z == rMem) WriteByte(Z80.EffectiveAddress, r);
    else R8<z>() = r;
    Cost(z == rMem ? 15 : 8);
  }
}

// Block instructions: dir is +1 or -1; the repeating forms step PC back over the instruction so
// that each repetition is a separate instruction for the run loop.
template <int dir, bool repeat>
void LdBlock() {
  const uint8_t v = ReadByte(Z80.HL);
  WriteByte(Z80.DE, v);
  Z80.HL = static_cast<uint16_t>(Z80.HL + dir);
  Z80.DE = static_cast<uint16_t>(Z80.DE + dir);
  Z80.BC = static_cast<uint16_t>(Z80.BC - 1);
  RegF() = static_cast<uint8_t>((RegF() & (FlagS | FlagZ | Flag5 | Flag3 | FlagC)) | (Z80.BC != 0 ? FlagPV : 0));
  if (repeat && Z80.BC != 0) {
    Z80.PC = static_cast<uint16_t>(Z80.PC - 2);
    Cost(21);
  } else {
    Cost(16);
  }
}

template <int dir, bool repeat>
void CpBlock() {
  const unsigned v = ReadByte(Z80.HL);
  const unsigned a = RegA();
  const unsigned r = (a - v) & 0x1FF;
  Z80.HL = static_cast<uint16_t>(Z80.HL + dir);
  Z80.BC = static_cast<uint16_t>(Z80.BC - 1);
  const unsigned f = (SZ53Table[r & 0xFF] & (FlagS | FlagZ)) | ((a ^ v ^ r) & FlagH) | (v & (Flag5 | Flag3)) | FlagN |
                     (RegF() & FlagC) | (Z80.BC != 0 ? FlagPV : 0);
  RegF() = static_cast<uint8_t>(f);
  if (repeat && Z80.BC != 0 && !(f & FlagZ)) {
    Z80.PC = static_cast<uint16_t>(Z80.PC - 2);
    Cost(21);
  } else {
    Cost(16);
  }
}

// INI/IND/OUTI/OUTD: Z from the decremented B, N set, the rest of F kept.
template <bool repeat>
[[gnu::always_inline]] inline void IoBlockEnd() {
  const uint8_t b = R8<rB>();
  RegF() = static_cast<uint8_t>((RegF() & ~FlagZ) | FlagN | (b == 0 ? FlagZ : 0));
  if (repeat && b != 0) {
    Z80.PC = static_cast<uint16_t>(Z80.PC - 2);
    Cost(21);
  } else {
    Cost(16);
  }
}

template <int dir, bool repeat>
void InBlock() {
  const uint8_t v = PortReadHandler(Z80.BC);
  WriteByte(Z80.HL, v);
  Z80.HL = static_cast<uint16_t>(Z80.HL + dir);
  --R8<rB>();
  IoBlockEnd<repeat>();
}

template <int dir, bool repeat>
void OutBlock() {
  --R8<rB>();
  const uint8_t v = ReadByte(Z80.HL);
  PortWriteHandler(Z80.BC, v);
  Z80.HL = static_cast<uint16_t>(Z80.HL + dir);
  IoBlockEnd<repeat>();
}

void EdUndefined() { Cost(8); }

// ED FF is the tape trap when it stands at 0x056A of the loading routine; anywhere else it is an
// undefined opcode. The trap path charges nothing.
void EdTapeTrap() {
  if (Z80.PC != 0x056C) {
    EdUndefined();
    return;
  }
  const bool loaded = Seams.LoadBlock(Hi(Z80.AltAF), Z80.IX, Z80.DE);
  uint8_t& altF = Lo(Z80.AltAF);
  if (loaded) altF = static_cast<uint8_t>(altF | FlagZ);
  else altF = static_cast<uint8_t>(altF & ~(FlagZ | FlagC));
  std::swap(Z80.AF, Z80.AltAF);
  Z80.PC = 0x05E2;
}

constexpr bool IsEdDefined(int op) {
  if (op >= 0x40 && op < 0x80) {
    const int y = (op >> 3) & 7, z = op & 7;
    switch (z) {
      case 4: return y == 0;             // NEG only; the duplicates are undefined
      case 5: return y == 0 || y == 1;   // RETN, RETI
      case 6: return y == 0 || y == 2 || y == 3;
      case 7: return y < 6;              // ED 77 and ED 7F are undefined
      default: return true;
    }
  }
  return op >= 0xA0 && op < 0xC0 && (op & 7) < 4;
}

template <int op>
void EdOp() {
  constexpr int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
  if constexpr (x == 2) {
    constexpr int dir = (y & 1) ? -1 : 1;
    constexpr bool repeat = y >= 6;
    if constexpr (z == 0) LdBlock<dir, repeat>();
    else if constexpr (z == 1) CpBlock<dir, repeat>();
    else if constexpr (z == 2) InBlock<dir, repeat>();
    else OutBlock<dir, repeat>();
  } else if constexpr (z == 0) {
    const uint8_t v = PortReadHandler(Z80.BC);
    if constexpr (y != rMem) R8<y>() = v;  // IN F,(C) only sets the flags
    RegF() = static_cast<uint8_t>((RegF() & FlagC) | SZ53PTable[v]);
    Cost(12);
  } else if constexpr (z == 1) {
    if constexpr (y == rMem) PortWriteHandler(Z80.BC, 0);
    else PortWriteHandler(Z80.BC, R8<y>());
    Cost(12);
  } else if constexpr (z == 2) {
    if constexpr (q == 0) Sbc16(R16<p>());
    else Adc16(R16<p>());
    Cost(15);
  } else if constexpr (z == 3) {
    const uint16_t a = FetchWord();
    if constexpr (q == 0) WriteWord(a, R16<p>());
    else R16<p>() = ReadWord(a);
    Cost(20);
  } else if constexpr (z == 4) {
    Sub8(0, RegA(), 0);
    Cost(8);
  } else if constexpr (z == 5) {
    if constexpr (y == 0) Z80.IFF1 = Z80.IFF2;  // RETI does not copy IFF2
    Z80.PC = Pop();
    Cost(14);
  } else if constexpr (z == 6) {
    Z80.IM = y == 0 ? 0 : y == 2 ? 1 : 2;
    Cost(8);
  } else {
    if constexpr (y == 0) {
      Z80.I = RegA();
    } else if constexpr (y == 1) {
      Z80.R = RegA() & 0x7F;
      Z80.RBit7 = RegA() & 0x80;
    } else if constexpr (y == 2 || y == 3) {
      const uint8_t v = y == 2 ? Z80.I : static_cast<uint8_t>((Z80.R & 0x7F) | Z80.RBit7);
      RegA() = v;
      RegF() = static_cast<uint8_t>((RegF() & FlagC) | SZ53Table[v] | (Z80.IFF2 ? FlagPV : 0));
    } else {
      const uint8_t m = ReadByte(Z80.HL);
      const uint8_t a = RegA();
      uint8_t newA;
      if constexpr (y == 4) {  // RRD
        newA = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
        WriteByte(Z80.HL, static_cast<uint8_t>((a << 4) | (m >> 4)));
      } else {  // RLD
        newA = static_cast<uint8_t>((a & 0xF0) | (m >> 4));
        WriteByte(Z80.HL, static_cast<uint8_t>((m << 4) | (a & 0x0F)));
      }
      Z80.AF = static_cast<uint16_t>((newA << 8) | (newA & 0xBE) | (newA == 0 ? FlagZ : 0) | (RegF() & FlagC));
      Cost(18);
      return;
    }
    Cost(9);
  }
}

constexpr uint8_t kIndexOpcodes[] = {
    0x09, 0x19, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x34, 0x35, 0x36, 0x39,
    0x44, 0x45, 0x46, 0x4C, 0x4D, 0x4E, 0x54, 0x55, 0x56, 0x5C, 0x5D, 0x5E, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65,
    0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x77, 0x7C,
    0x7D, 0x7E, 0x84, 0x85, 0x86, 0x8C, 0x8D, 0x8E, 0x94, 0x95, 0x96, 0x9C, 0x9D, 0x9E, 0xA4, 0xA5, 0xA6, 0xAC,
    0xAD, 0xAE, 0xB4, 0xB5, 0xB6, 0xBC, 0xBD, 0xBE, 0xCB, 0xE1, 0xE3, 0xE5, 0xE9, 0xEB, 0xF9,
};
static_assert(std::size(kIndexOpcodes) == 87);

constexpr bool IsIndexRemapped(int op) {
  for (const uint8_t o : kIndexOpcodes)
    if (o == op) return true;
  return false;
}

template <int op, int xy>
constexpr OpHandler IndexEntry() {
  if constexpr (IsIndexRemapped(op)) return &Op<op, xy>;
  else return &Op<op, pHL>;  // the very handler of the unprefixed table
}

template <int op>
constexpr OpHandler EdEntry() {
  if constexpr (op == 0xFF) return &EdTapeTrap;
  else if constexpr (IsEdDefined(op)) return &EdOp<op>;
  else return &EdUndefined;
}

template <std::size_t... I>
constexpr std::array<OpHandler, 256> MainEntries(std::index_sequence<I...>) {
  return {&Op<static_cast<int>(I), pHL>...};
}
template <std::size_t... I>
constexpr std::array<OpHandler, 256> CbEntries(std::index_sequence<I...>) {
  return {&CbOp<static_cast<int>(I)>...};
}
template <std::size_t... I>
constexpr std::array<OpHandler, 256> EdEntries(std::index_sequence<I...>) {
  return {EdEntry<static_cast<int>(I)>()...};
}
template <int xy, std::size_t... I>
constexpr std::array<OpHandler, 256> IndexEntries(std::index_sequence<I...>) {
  return {IndexEntry<static_cast<int>(I), xy>()...};
}

constexpr auto kMainEntries = MainEntries(std::make_index_sequence<256>{});
constexpr auto kCbEntries = CbEntries(std::make_index_sequence<256>{});
constexpr auto kEdEntries = EdEntries(std::make_index_sequence<256>{});
constexpr auto kDdEntries = IndexEntries<pIX>(std::make_index_sequence<256>{});
constexpr auto kFdEntries = IndexEntries<pIY>(std::make_index_sequence<256>{});

void Fill(OpHandler (&table)[256], const std::array<OpHandler, 256>& entries) {
  for (int i = 0; i < 256; ++i) table[i] = entries[i];
}

}  // namespace

void InitProcessorTables() {
  for (int v = 0; v < 256; ++v) SZ53PTable[v] = static_cast<uint8_t>(SZ53Table[v] | ParityTable[v]);
  Fill(MainOpTable, kMainEntries);
  Fill(CBOpTable, kCbEntries);
  Fill(EDOpTable, kEdEntries);
  Fill(DDOpTable, kDdEntries);
  Fill(FDOpTable, kFdEntries);
  for (OpHandler* table : {DDOpTable, FDOpTable}) {
    table[0xDD] = &ChainedPrefix<false>;
    table[0xFD] = &ChainedPrefix<true>;
  }
}

}  // namespace zelvo
