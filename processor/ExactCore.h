// The exact NMOS Z80: every machine cycle at its T-state, for the machine timed as the hardware is.
// Each opcode fetch (prefixes included) is an M1 cycle of 4 T-states that counts R; memory cycles
// are 3 T-states; the internal cycles name the address the chip leaves on the bus, because that is
// what a contended machine stalls on. MEMPTR, Q (for SCF/CCF), the EI delay, the LD A,I/R P/V quirk
// and the flags of an interrupted block repeat are kept as the chip keeps them.
//
// The core is a template over a bus, which decides what a cycle costs and what it reaches:
//   void Contend(uint16_t address, int32_t& t)   a cycle that puts the address on the bus begins
//   void Idle(uint16_t address, int32_t& t, int n)  optional: n internal T-states with the address
//                                                on the bus, each as Contend and one T-state
//   uint8_t Fetch(uint16_t address, int32_t t)   the opcode read of an M1 cycle, t at its end
//   uint8_t Read(uint16_t address, int32_t t)    a memory read, t at its end
//   uint8_t Peek(uint16_t address)               an operand the instruction leaves unused
//   void Write(uint16_t address, uint8_t v, int32_t t)
//   uint8_t In(uint16_t port, int32_t& t)        a whole I/O cycle (4 T-states and any stall), with
//                                                the registers stored in the machine state first
//   void Out(uint16_t port, uint8_t v, int32_t& t)
//   bool Trap(ExactCore& cpu, uint8_t edOpcode)  ED FE / ED FF: true when the bus handled them
//   bool RstTrap(ExactCore& cpu)                 RST 38 just fetched: true when the bus ran it
// A bus without contention makes Contend do nothing. The port cycle's contention pattern is
// PortCycle's, the one home of the four patterns.
#pragma once

#include <cstdint>

#include "processor/Memory.h"
#include "processor/Z80.h"
#include "processor/Z80Tables.h"

#ifdef ZELVO_LIGHT_INLINE
#define ZELVO_EXACT_INLINE inline
#else
#define ZELVO_EXACT_INLINE [[gnu::always_inline]] inline
#endif

namespace zelvo::exact {

// The I/O cycle: the high byte decides whether the first T-state stalls (it addresses contended
// memory), the low bit whether the ULA takes the cycle (bit 0 clear). contended(port) tells the first,
// stall(t) is what the bus adds at T-state t (0 on an uncontended bus, where only the events count).
template <class Contended, class Stall, class Access>
ZELVO_EXACT_INLINE void PortCycle(uint16_t port, int32_t& t, Contended contended, Stall stall, Access access) {
  const bool high = contended(port);
  const bool ula = (port & 1) == 0;
  if (high) stall(port, t);
  t += 1;
  access(t);
  if (ula) {
    stall(port, t);
    t += 3;
  } else if (high) {
    for (int k = 0; k < 3; ++k) {
      stall(port, t);
      t += 1;
    }
  } else {
    t += 3;
  }
}

template <class Bus>
struct ExactCore {
  Bus& bus;
  int32_t t = 0;
  uint16_t bc = 0, de = 0, hl = 0, ix = 0, iy = 0, sp = 0, wz = 0;
  // Always 0-65535: held at the host's word width, so that when it is kept in memory its reads
  // match its writes in size (a narrow write read back wider waits for the write to land).
  uint32_t pc = 0;
  uint8_t a = 0, f = 0, r = 0;
  uint8_t q = 0, prevQ = 0;       // F as the last instruction left it when it set the flags, else 0
  bool eiBlock = false;           // EI, or a cut prefix run, just ran: no interrupt before the next
  bool ldAir = false;             // the instruction just run was LD A,I or LD A,R

  explicit ExactCore(Bus& b) : bus(b) {}

  ZELVO_EXACT_INLINE void Load() {
    a = static_cast<uint8_t>(Emulated.Cpu->Z80.AF >> 8), f = static_cast<uint8_t>(Emulated.Cpu->Z80.AF);
    bc = Emulated.Cpu->Z80.BC, de = Emulated.Cpu->Z80.DE, hl = Emulated.Cpu->Z80.HL, ix = Emulated.Cpu->Z80.IX, iy = Emulated.Cpu->Z80.IY, sp = Emulated.Cpu->Z80.SP, pc = Emulated.Cpu->Z80.PC, r = Emulated.Cpu->Z80.R;
    wz = Emulated.Cpu->Z80.MEMPTR, q = Emulated.Cpu->Z80.Q, eiBlock = Emulated.Cpu->Z80.AfterEI != 0, ldAir = Emulated.Cpu->Z80.AfterLdAIR != 0;
  }
  ZELVO_EXACT_INLINE void Store() const {
    Emulated.Cpu->Z80.AF = static_cast<uint16_t>((a << 8) | f);
    Emulated.Cpu->Z80.BC = bc, Emulated.Cpu->Z80.DE = de, Emulated.Cpu->Z80.HL = hl, Emulated.Cpu->Z80.IX = ix, Emulated.Cpu->Z80.IY = iy, Emulated.Cpu->Z80.SP = sp, Emulated.Cpu->Z80.PC = pc, Emulated.Cpu->Z80.R = r;
    Emulated.Cpu->Z80.MEMPTR = wz, Emulated.Cpu->Z80.Q = q, Emulated.Cpu->Z80.AfterEI = eiBlock, Emulated.Cpu->Z80.AfterLdAIR = ldAir;
  }

  // ---- cycles ----
  ZELVO_EXACT_INLINE uint8_t M1() {
    bus.Contend(pc, t);
    t += 4;
    const uint8_t op = bus.Fetch(pc, t);
    pc = static_cast<uint16_t>(pc + 1);
    r = static_cast<uint8_t>(r + 1);
    return op;
  }
  ZELVO_EXACT_INLINE uint8_t Rd(uint16_t addr) {
    bus.Contend(addr, t);
    t += 3;
    return bus.Read(addr, t);
  }
  ZELVO_EXACT_INLINE void Wr(uint16_t addr, uint8_t v) {
    bus.Contend(addr, t);
    t += 3;
    bus.Write(addr, v, t);
  }
  ZELVO_EXACT_INLINE void Idle(uint16_t addr, int n) {
    if constexpr (requires(int32_t& at) { bus.Idle(addr, at, n); }) {
      bus.Idle(addr, t, n);
    } else {
      for (int k = 0; k < n; ++k) {
        bus.Contend(addr, t);
        t += 1;
      }
    }
  }
  // A port cycle: the registers go to the machine state first, where the devices it reaches may
  // look, and the clock goes to the bus and back by value, so that no call out of the processor
  // takes the core's address and its registers can live in host registers.
  ZELVO_EXACT_INLINE uint8_t PortIn(uint16_t port) {
    Store();
    int32_t at = t;
    const uint8_t v = bus.In(port, at);
    t = at;
    return v;
  }
  ZELVO_EXACT_INLINE void PortOut(uint16_t port, uint8_t v) {
    Store();
    int32_t at = t;
    bus.Out(port, v, at);
    t = at;
  }
  ZELVO_EXACT_INLINE uint16_t IR() const { return static_cast<uint16_t>((Emulated.Cpu->Z80.I << 8) | r); }
  ZELVO_EXACT_INLINE void IdleIR(int n) { Idle(IR(), n); }
  ZELVO_EXACT_INLINE uint8_t Imm() {
    const uint8_t v = Rd(pc);
    pc = static_cast<uint16_t>(pc + 1);
    return v;
  }
  ZELVO_EXACT_INLINE uint16_t Imm16() {
    const uint8_t lo = Imm();
    return static_cast<uint16_t>(lo | (Imm() << 8));
  }
  // An operand cycle whose byte only sets MEMPTR: the bus shows no read for it.
  ZELVO_EXACT_INLINE uint8_t Unused() {
    bus.Contend(pc, t);
    t += 3;
    const uint8_t v = bus.Peek(pc);
    pc = static_cast<uint16_t>(pc + 1);
    return v;
  }
  // JR and DJNZ: a jump not taken leaves the displacement unused.
  ZELVO_EXACT_INLINE void RelativeJump(bool take) {
    if (!take) {
      Unused();
      return;
    }
    const auto d = static_cast<int8_t>(Imm());
    Idle(static_cast<uint16_t>(pc - 1), 5);
    pc = wz = static_cast<uint16_t>(pc + d);
  }
  // JP cc and CALL cc: the address is read in full only for a jump taken.
  ZELVO_EXACT_INLINE uint16_t ConditionalAddress(bool take) {
    if (take) return Imm16();
    const uint8_t lo = Unused();
    return static_cast<uint16_t>(lo | (Unused() << 8));
  }
  ZELVO_EXACT_INLINE void PushW(uint16_t v) {
    sp = static_cast<uint16_t>(sp - 1);
    Wr(sp, static_cast<uint8_t>(v >> 8));
    sp = static_cast<uint16_t>(sp - 1);
    Wr(sp, static_cast<uint8_t>(v));
  }
  ZELVO_EXACT_INLINE uint16_t PopW() {
    const uint8_t lo = Rd(sp);
    sp = static_cast<uint16_t>(sp + 1);
    const uint8_t hi = Rd(sp);
    sp = static_cast<uint16_t>(sp + 1);
    return static_cast<uint16_t>(lo | (hi << 8));
  }
  ZELVO_EXACT_INLINE void SetF(unsigned v) { f = q = static_cast<uint8_t>(v); }

  // ---- registers: xy 0 is HL, 1 IX, 2 IY ----
  template <int xy>
  ZELVO_EXACT_INLINE uint16_t& HL() {
    if constexpr (xy == 0) return hl;
    else if constexpr (xy == 1) return ix;
    else return iy;
  }
  template <int reg, int xy>
  ZELVO_EXACT_INLINE uint8_t Get8() {
    if constexpr (reg == 0) return static_cast<uint8_t>(bc >> 8);
    else if constexpr (reg == 1) return static_cast<uint8_t>(bc);
    else if constexpr (reg == 2) return static_cast<uint8_t>(de >> 8);
    else if constexpr (reg == 3) return static_cast<uint8_t>(de);
    else if constexpr (reg == 4) return static_cast<uint8_t>(HL<xy>() >> 8);
    else if constexpr (reg == 5) return static_cast<uint8_t>(HL<xy>());
    else return a;
  }
  template <int reg, int xy>
  ZELVO_EXACT_INLINE void Set8(uint8_t v) {
    if constexpr (reg == 0) bc = SetHigh(bc, v);
    else if constexpr (reg == 1) bc = SetLow(bc, v);
    else if constexpr (reg == 2) de = SetHigh(de, v);
    else if constexpr (reg == 3) de = SetLow(de, v);
    else if constexpr (reg == 4) HL<xy>() = SetHigh(HL<xy>(), v);
    else if constexpr (reg == 5) HL<xy>() = SetLow(HL<xy>(), v);
    else a = v;
  }
  // By value: a register passed by reference to a call the compiler keeps would hold the whole core
  // in memory.
  ZELVO_EXACT_INLINE static uint16_t SetHigh(uint16_t pair, uint8_t v) {
    return static_cast<uint16_t>((pair & 0x00FF) | (v << 8));
  }
  ZELVO_EXACT_INLINE static uint16_t SetLow(uint16_t pair, uint8_t v) {
    return static_cast<uint16_t>((pair & 0xFF00) | v);
  }
  template <int p, int xy>
  ZELVO_EXACT_INLINE uint16_t& Pair() {
    if constexpr (p == 0) return bc;
    else if constexpr (p == 1) return de;
    else if constexpr (p == 2) return HL<xy>();
    else return sp;
  }
  template <int cc>
  ZELVO_EXACT_INLINE bool Cond() const {
    constexpr uint8_t bits[4] = {FlagZ, FlagC, FlagPV, FlagS};
    const bool set = (f & bits[cc >> 1]) != 0;
    return (cc & 1) ? set : !set;
  }
  // (HL), or (IX+d)/(IY+d) with the displacement read and the five cycles the chip adds it in; idle
  // is 5 for a read or read-modify-write, 2 for LD (IX+d),n whose operand read hides three of them.
  template <int xy>
  ZELVO_EXACT_INLINE uint16_t MemAddr(int idle = 5) {
    if constexpr (xy == 0) {
      return hl;
    } else {
      const auto d = static_cast<int8_t>(Imm());
      if (idle == 5) Idle(static_cast<uint16_t>(pc - 1), 5);
      wz = static_cast<uint16_t>(HL<xy>() + d);
      return wz;
    }
  }

  // ---- arithmetic ----
  template <bool inc>
  ZELVO_EXACT_INLINE uint8_t IncDec(uint8_t v) {
    if constexpr (inc) {
      SetF((f & FlagC) | IncFlagTable[v]);
      return static_cast<uint8_t>(v + 1);
    } else {
      SetF((f & FlagC) | DecFlagTable[v]);
      return static_cast<uint8_t>(v - 1);
    }
  }
  ZELVO_EXACT_INLINE void Add8(unsigned v, unsigned carry) {
    const unsigned r8 = a + v + carry;
    SetF(SZ53Table[r8 & 0xFF] | ((a ^ v ^ r8) & FlagH) | (((a ^ r8) & (v ^ r8) & 0x80) >> 5) | (r8 >> 8));
    a = static_cast<uint8_t>(r8);
  }
  ZELVO_EXACT_INLINE unsigned SubFlags(unsigned x, unsigned v, unsigned r9) {
    return ((x ^ v ^ r9) & FlagH) | (((x ^ v) & (x ^ r9) & 0x80) >> 5) | FlagN | ((r9 >> 8) & 1);
  }
  ZELVO_EXACT_INLINE void Sub8(unsigned v, unsigned carry) {
    const unsigned r9 = (a - v - carry) & 0x1FF;
    SetF(SZ53Table[r9 & 0xFF] | SubFlags(a, v, r9));
    a = static_cast<uint8_t>(r9);
  }
  template <int op>
  ZELVO_EXACT_INLINE void Alu(uint8_t v) {
    if constexpr (op == 0) Add8(v, 0);
    else if constexpr (op == 1) Add8(v, f & FlagC);
    else if constexpr (op == 2) Sub8(v, 0);
    else if constexpr (op == 3) Sub8(v, f & FlagC);
    else if constexpr (op == 4) a &= v, SetF(SZ53PTable[a] | FlagH);
    else if constexpr (op == 5) a ^= v, SetF(SZ53PTable[a]);
    else if constexpr (op == 6) a |= v, SetF(SZ53PTable[a]);
    else {  // CP: bits 5 and 3 from the operand
      const unsigned r9 = (a - v) & 0x1FF;
      SetF((SZ53Table[r9 & 0xFF] & (FlagS | FlagZ)) | (v & (Flag5 | Flag3)) | SubFlags(a, v, r9));
    }
  }
  // ADD HL,rr: H is the carry out of bit 11; 5 and 3 from the high byte of the sum.
  ZELVO_EXACT_INLINE uint16_t Add16(uint16_t x, uint16_t v) {
    const unsigned r17 = x + v;
    SetF((f & (FlagS | FlagZ | FlagPV)) | ((r17 >> 8) & (Flag5 | Flag3)) | (((x ^ v ^ r17) >> 8) & FlagH) |
         (r17 >> 16));
    return static_cast<uint16_t>(r17);
  }
  ZELVO_EXACT_INLINE void Adc16(uint16_t v) {
    const unsigned r17 = hl + v + (f & FlagC);
    SetF(((r17 >> 8) & (FlagS | Flag5 | Flag3)) | (((hl ^ v ^ r17) >> 8) & FlagH) |
         ((r17 & 0xFFFF) == 0 ? FlagZ : 0) | (((hl ^ r17) & (v ^ r17) & 0x8000) >> 13) | ((r17 >> 16) & 1));
    hl = static_cast<uint16_t>(r17);
  }
  ZELVO_EXACT_INLINE void Sbc16(uint16_t v) {
    const unsigned r17 = (hl - v - (f & FlagC)) & 0x1FFFF;
    SetF(((r17 >> 8) & (FlagS | Flag5 | Flag3)) | (((hl ^ v ^ r17) >> 8) & FlagH) |
         ((r17 & 0xFFFF) == 0 ? FlagZ : 0) | (((hl ^ v) & (hl ^ r17) & 0x8000) >> 13) | FlagN | (r17 >> 16));
    hl = static_cast<uint16_t>(r17);
  }
  template <int y>
  ZELVO_EXACT_INLINE void AccOp() {
    const unsigned kept = f & (FlagS | FlagZ | FlagPV);
    const unsigned i = a | ((f & FlagC) << 8);
    const auto& st = ShiftTables;
    if constexpr (y == 0) a = st.RlcaResult[i], SetF(kept | st.RlcaFlags[i]);
    else if constexpr (y == 1) a = st.RrcaResult[i], SetF(kept | st.RrcaFlags[i]);
    else if constexpr (y == 2) a = st.RlaResult[i], SetF(kept | st.RlaFlags[i]);
    else if constexpr (y == 3) SetF(kept | st.RraFlags[a]), a = st.RraResult[i];
    else if constexpr (y == 4) {
      const unsigned d = a | ((f & FlagC) << 8) | ((f & FlagN) << 8) | ((f & FlagH) << 6);
      a = DaaTable.Result[d], SetF(DaaTable.Flags[d]);
    } else if constexpr (y == 5) {
      a = static_cast<uint8_t>(~a);
      SetF((f & (FlagS | FlagZ | FlagPV | FlagC)) | FlagH | FlagN | (a & (Flag5 | Flag3)));
    } else {
      // SCF, CCF: 5 and 3 from A, or from A OR F when the instruction before left the flags alone.
      const unsigned x53 = ((prevQ ^ f) | a) & (Flag5 | Flag3);
      if constexpr (y == 6) SetF(kept | x53 | FlagC);
      else SetF(kept | x53 | ((f & FlagC) ? FlagH : FlagC));
    }
  }

  // ---- unprefixed opcodes (xy selects the DD/FD forms) ----
  template <int op, int xy>
  ZELVO_EXACT_INLINE void Main() {
    constexpr int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, qq = y & 1;
    if constexpr (x == 0) {
      if constexpr (z == 0) {
        if constexpr (y == 0) {  // NOP
        } else if constexpr (y == 1) {  // EX AF,AF'
          const uint16_t af = static_cast<uint16_t>((a << 8) | f);
          a = static_cast<uint8_t>(Emulated.Cpu->Z80.AltAF >> 8), f = static_cast<uint8_t>(Emulated.Cpu->Z80.AltAF);
          Emulated.Cpu->Z80.AltAF = af;
        } else if constexpr (y == 2) {  // DJNZ
          IdleIR(1);
          bc = static_cast<uint16_t>(bc - 0x100);
          RelativeJump(bc >> 8);
        } else if constexpr (y == 3) {  // JR
          RelativeJump(true);
        } else {  // JR cc
          RelativeJump(Cond<y - 4>());
        }
      } else if constexpr (z == 1) {
        if constexpr (qq == 0) {  // LD rr,nn
          Pair<p, xy>() = Imm16();
        } else {  // ADD HL,rr
          IdleIR(7);
          wz = static_cast<uint16_t>(HL<xy>() + 1);
          HL<xy>() = Add16(HL<xy>(), Pair<p, xy>());
        }
      } else if constexpr (z == 2) {
        if constexpr (p < 2) {
          const uint16_t addr = p == 0 ? bc : de;
          if constexpr (qq == 0) {  // LD (BC),A  LD (DE),A
            Wr(addr, a);
            wz = static_cast<uint16_t>((a << 8) | ((addr + 1) & 0xFF));
          } else {  // LD A,(BC)  LD A,(DE)
            a = Rd(addr);
            wz = static_cast<uint16_t>(addr + 1);
          }
        } else {
          const uint16_t nn = Imm16();
          if constexpr (p == 2 && qq == 0) {  // LD (nn),HL
            Wr(nn, static_cast<uint8_t>(HL<xy>()));
            Wr(static_cast<uint16_t>(nn + 1), static_cast<uint8_t>(HL<xy>() >> 8));
            wz = static_cast<uint16_t>(nn + 1);
          } else if constexpr (p == 2) {  // LD HL,(nn)
            const uint8_t lo = Rd(nn);
            HL<xy>() = static_cast<uint16_t>(lo | (Rd(static_cast<uint16_t>(nn + 1)) << 8));
            wz = static_cast<uint16_t>(nn + 1);
          } else if constexpr (qq == 0) {  // LD (nn),A
            Wr(nn, a);
            wz = static_cast<uint16_t>((a << 8) | ((nn + 1) & 0xFF));
          } else {  // LD A,(nn)
            a = Rd(nn);
            wz = static_cast<uint16_t>(nn + 1);
          }
        }
      } else if constexpr (z == 3) {  // INC rr  DEC rr
        IdleIR(2);
        Pair<p, xy>() = static_cast<uint16_t>(Pair<p, xy>() + (qq == 0 ? 1 : -1));
      } else if constexpr (z == 4 || z == 5) {  // INC r  DEC r
        if constexpr (y == 6) {
          const uint16_t addr = MemAddr<xy>();
          const uint8_t v = Rd(addr);
          Idle(addr, 1);
          Wr(addr, IncDec<z == 4>(v));
        } else {
          Set8<y, xy>(IncDec<z == 4>(Get8<y, xy>()));
        }
      } else if constexpr (z == 6) {  // LD r,n
        if constexpr (y == 6) {
          if constexpr (xy == 0) {
            Wr(hl, Imm());
          } else {
            const uint16_t addr = MemAddr<xy>(2);
            const uint8_t n = Imm();
            Idle(static_cast<uint16_t>(pc - 1), 2);
            Wr(addr, n);
          }
        } else {
          Set8<y, xy>(Imm());
        }
      } else {
        AccOp<y>();
      }
    } else if constexpr (x == 1) {
      if constexpr (op == 0x76) {  // HALT: PC stays past it; the idle fetches follow
        Emulated.Cpu->Z80.Halted = 1;
      } else if constexpr (y == 6) {  // LD (HL),r: r is never an index half
        const uint16_t addr = MemAddr<xy>();
        Wr(addr, Get8<z, 0>());
      } else if constexpr (z == 6) {  // LD r,(HL)
        const uint16_t addr = MemAddr<xy>();
        Set8<y, 0>(Rd(addr));
      } else {
        Set8<y, xy>(Get8<z, xy>());
      }
    } else if constexpr (x == 2) {  // ALU A,r
      if constexpr (z == 6) Alu<y>(Rd(MemAddr<xy>()));
      else Alu<y>(Get8<z, xy>());
    } else {
      if constexpr (z == 0) {  // RET cc
        IdleIR(1);
        if (Cond<y>()) pc = wz = PopW();
      } else if constexpr (z == 1) {
        if constexpr (qq == 0) {  // POP rr
          const uint16_t v = PopW();
          if constexpr (p == 3) a = static_cast<uint8_t>(v >> 8), f = static_cast<uint8_t>(v);
          else Pair<p, xy>() = v;
        } else if constexpr (p == 0) {  // RET
          pc = wz = PopW();
        } else if constexpr (p == 1) {  // EXX
          uint16_t t1 = bc;
          bc = Emulated.Cpu->Z80.AltBC, Emulated.Cpu->Z80.AltBC = t1;
          t1 = de, de = Emulated.Cpu->Z80.AltDE, Emulated.Cpu->Z80.AltDE = t1;
          t1 = hl, hl = Emulated.Cpu->Z80.AltHL, Emulated.Cpu->Z80.AltHL = t1;
        } else if constexpr (p == 2) {  // JP (HL)
          pc = HL<xy>();
        } else {  // LD SP,HL
          IdleIR(2);
          sp = HL<xy>();
        }
      } else if constexpr (z == 2) {  // JP cc,nn
        const bool take = Cond<y>();
        wz = ConditionalAddress(take);
        if (take) pc = wz;
      } else if constexpr (z == 3) {
        if constexpr (y == 0) {  // JP nn
          pc = wz = Imm16();
        } else if constexpr (y == 2) {  // OUT (n),A
          const uint8_t n = Imm();
          PortOut(static_cast<uint16_t>((a << 8) | n), a);
          wz = static_cast<uint16_t>((a << 8) | ((n + 1) & 0xFF));
        } else if constexpr (y == 3) {  // IN A,(n)
          const auto port = static_cast<uint16_t>((a << 8) | Imm());
          a = PortIn(port);
          wz = static_cast<uint16_t>(port + 1);
        } else if constexpr (y == 4) {  // EX (SP),HL
          const uint8_t lo = Rd(sp);
          const auto sp1 = static_cast<uint16_t>(sp + 1);
          const uint8_t hi = Rd(sp1);
          Idle(sp1, 1);
          Wr(sp1, static_cast<uint8_t>(HL<xy>() >> 8));
          Wr(sp, static_cast<uint8_t>(HL<xy>()));
          Idle(sp, 2);
          HL<xy>() = wz = static_cast<uint16_t>(lo | (hi << 8));
        } else if constexpr (y == 5) {  // EX DE,HL: never IX or IY
          const uint16_t t1 = de;
          de = hl, hl = t1;
        } else if constexpr (y == 6) {  // DI
          Emulated.Cpu->Z80.IFF1 = Emulated.Cpu->Z80.IFF2 = 0;
        } else if constexpr (y == 7) {  // EI
          Emulated.Cpu->Z80.IFF1 = Emulated.Cpu->Z80.IFF2 = 1;
          eiBlock = true;
        }
      } else if constexpr (z == 4) {  // CALL cc,nn
        const bool take = Cond<y>();
        wz = ConditionalAddress(take);
        if (take) {
          Idle(static_cast<uint16_t>(pc - 1), 1);
          PushW(pc);
          pc = wz;
        }
      } else if constexpr (z == 5) {
        if constexpr (qq == 0) {  // PUSH rr
          IdleIR(1);
          if constexpr (p == 3) PushW(static_cast<uint16_t>((a << 8) | f));
          else PushW(Pair<p, xy>());
        } else {  // CALL nn (the prefixes are dispatched before)
          wz = Imm16();
          Idle(static_cast<uint16_t>(pc - 1), 1);
          PushW(pc);
          pc = wz;
        }
      } else if constexpr (z == 6) {
        Alu<y>(Imm());
      } else {  // RST
        if constexpr (y == 7)
          if (bus.RstTrap(*this)) return;
        IdleIR(1);
        PushW(pc);
        pc = wz = static_cast<uint16_t>(y * 8);
      }
    }
  }

  // ---- CB ----
  template <int y>
  ZELVO_EXACT_INLINE uint8_t Shift(uint8_t v) {
    const auto& st = ShiftTables;
    const unsigned c = f & FlagC;
    uint8_t res;
    if constexpr (y == 0) res = st.RlcResult[v], SetF(st.RlcFlags[v]);
    else if constexpr (y == 1) res = st.RrcResult[v], SetF(st.RrcFlags[v]);
    else if constexpr (y == 2) res = st.RlResult[c][v], SetF(st.RlFlags[c][v]);
    else if constexpr (y == 3) res = st.RrResult[c][v], SetF(st.RrFlags[c][v]);
    else if constexpr (y == 4) res = st.SlaResult[v], SetF(st.SlaFlags[v]);
    else if constexpr (y == 5) res = st.SraResult[v], SetF(st.SraFlags[v]);
    else if constexpr (y == 6) res = st.SllResult[v], SetF(st.SllFlags[v]);
    else res = st.SrlResult[v], SetF(st.SrlFlags[v]);
    return res;
  }
  // The operation of a CB opcode on v; BIT takes bits 5 and 3 from x53.
  template <int op>
  ZELVO_EXACT_INLINE uint8_t CbApply(uint8_t v, uint8_t x53) {
    constexpr int x = op >> 6, y = (op >> 3) & 7;
    if constexpr (x == 0) return Shift<y>(v);
    else if constexpr (x == 1) {
      SetF((f & FlagC) | (BitFlagTable[y][v] & ~(Flag5 | Flag3)) | (x53 & (Flag5 | Flag3)));
      return v;
    } else if constexpr (x == 2) return static_cast<uint8_t>(v & ~(1 << y));
    else return static_cast<uint8_t>(v | (1 << y));
  }
  template <int op>
  ZELVO_EXACT_INLINE void Cb() {
    constexpr int x = op >> 6, z = op & 7;
    if constexpr (z == 6) {
      const uint8_t v = Rd(hl);
      Idle(hl, 1);
      const uint8_t res = CbApply<op>(v, static_cast<uint8_t>(wz >> 8));
      if constexpr (x != 1) Wr(hl, res);
    } else {
      const uint8_t v = Get8<z, 0>();
      const uint8_t res = CbApply<op>(v, v);
      if constexpr (x != 1) Set8<z, 0>(res);
    }
  }
  // DDCB/FDCB d op: the operation on (IX+d); a register column also gets the result.
  template <int op>
  ZELVO_EXACT_INLINE void IndexCb(uint16_t addr) {
    constexpr int x = op >> 6, z = op & 7;
    const uint8_t v = Rd(addr);
    Idle(addr, 1);
    const uint8_t res = CbApply<op>(v, static_cast<uint8_t>(addr >> 8));
    if constexpr (x != 1) {
      Wr(addr, res);
      if constexpr (z != 6) Set8<z, 0>(res);
    }
  }

  // IndexCb for any BIT opcode (0x40-0x7F): every column tests the byte alone.
  ZELVO_EXACT_INLINE void IndexBit(uint8_t op, uint16_t addr) {
    const uint8_t v = Rd(addr);
    Idle(addr, 1);
    SetF((f & FlagC) | (BitFlagTable[(op >> 3) & 7][v] & ~(Flag5 | Flag3)) | ((addr >> 8) & (Flag5 | Flag3)));
  }

  // ---- ED ----
  // The repeat step of a block instruction that runs again: PC back on it, and 5 and 3 from its
  // high byte, which only an interrupt between two steps ever shows.
  ZELVO_EXACT_INLINE void Repeat(uint16_t idleAddr) {
    Idle(idleAddr, 5);
    pc = static_cast<uint16_t>(pc - 2);
    wz = static_cast<uint16_t>(pc + 1);
    SetF((f & ~(Flag5 | Flag3)) | ((pc >> 8) & (Flag5 | Flag3)));
  }
  template <int dir, bool repeat>
  ZELVO_EXACT_INLINE void Ldx() {
    const uint8_t v = Rd(hl);
    Wr(de, v);
    Idle(de, 2);
    bc = static_cast<uint16_t>(bc - 1);
    const unsigned n = v + a;
    SetF((f & (FlagS | FlagZ | FlagC)) | (bc ? FlagPV : 0) | (n & Flag3) | ((n << 4) & Flag5));
    if (repeat && bc) Repeat(de);
    hl = static_cast<uint16_t>(hl + dir), de = static_cast<uint16_t>(de + dir);
  }
  template <int dir, bool repeat>
  ZELVO_EXACT_INLINE void Cpx() {
    const uint8_t v = Rd(hl);
    Idle(hl, 5);
    bc = static_cast<uint16_t>(bc - 1);
    const unsigned r9 = (a - v) & 0x1FF;
    const unsigned h = (a ^ v ^ r9) & FlagH;
    const unsigned n = (r9 - (h >> 4)) & 0xFF;
    SetF((SZ53Table[r9 & 0xFF] & (FlagS | FlagZ)) | h | FlagN | (bc ? FlagPV : 0) | (f & FlagC) | (n & Flag3) |
         ((n << 4) & Flag5));
    wz = static_cast<uint16_t>(wz + dir);
    if (repeat && bc && (r9 & 0xFF)) Repeat(hl);
    hl = static_cast<uint16_t>(hl + dir);
  }
  // INI/OUTI family flags: k is the byte plus C+-1 (input) or plus L (output).
  ZELVO_EXACT_INLINE void IoFlags(uint8_t v, unsigned k) {
    const uint8_t b = static_cast<uint8_t>(bc >> 8);
    SetF(SZ53Table[b] | ((v & 0x80) ? FlagN : 0) | (k > 255 ? (FlagH | FlagC) : 0) |
         ParityTable[(k & 7) ^ b]);
  }
  // An I/O repeat step also changes H and P/V by what the next step's B would give.
  ZELVO_EXACT_INLINE void IoRepeat(uint8_t v, uint16_t idleAddr) {
    const uint8_t b = static_cast<uint8_t>(bc >> 8);
    unsigned fl = f;
    fl &= ~(FlagH);
    if (fl & FlagC) {
      if (v & 0x80) {
        fl ^= ParityTable[(b - 1) & 7] ^ FlagPV;
        if ((b & 0x0F) == 0x00) fl |= FlagH;
      } else {
        fl ^= ParityTable[(b + 1) & 7] ^ FlagPV;
        if ((b & 0x0F) == 0x0F) fl |= FlagH;
      }
    } else {
      fl ^= ParityTable[b & 7] ^ FlagPV;
    }
    SetF(fl);
    Repeat(idleAddr);
  }
  template <int dir, bool repeat>
  ZELVO_EXACT_INLINE void Inx() {
    IdleIR(1);
    const uint8_t v = PortIn(bc);
    wz = static_cast<uint16_t>(bc + dir);
    Wr(hl, v);
    bc = static_cast<uint16_t>(bc - 0x100);
    IoFlags(v, v + ((bc + dir) & 0xFF));
    if (repeat && (bc >> 8)) IoRepeat(v, hl);
    hl = static_cast<uint16_t>(hl + dir);
  }
  template <int dir, bool repeat>
  ZELVO_EXACT_INLINE void Outx() {
    IdleIR(1);
    const uint8_t v = Rd(hl);
    bc = static_cast<uint16_t>(bc - 0x100);
    wz = static_cast<uint16_t>(bc + dir);
    PortOut(bc, v);
    hl = static_cast<uint16_t>(hl + dir);
    IoFlags(v, v + (hl & 0xFF));
    if (repeat && (bc >> 8)) IoRepeat(v, bc);
  }
  template <int op>
  ZELVO_EXACT_INLINE void Ed() {
    constexpr int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, qq = y & 1;
    if constexpr (op == 0xFE || op == 0xFF) {
      bus.Trap(*this, static_cast<uint8_t>(op));
    } else if constexpr (x == 2 && z < 4 && y >= 4) {
      constexpr int dir = (y & 1) ? -1 : 1;
      constexpr bool repeat = y >= 6;
      if constexpr (z == 0) Ldx<dir, repeat>();
      else if constexpr (z == 1) Cpx<dir, repeat>();
      else if constexpr (z == 2) Inx<dir, repeat>();
      else Outx<dir, repeat>();
    } else if constexpr (x != 1) {  // the rest of the page does nothing in 8 T-states
    } else if constexpr (z == 0) {  // IN r,(C); IN F,(C) sets only the flags
      const uint8_t v = PortIn(bc);
      wz = static_cast<uint16_t>(bc + 1);
      if constexpr (y != 6) Set8<y, 0>(v);
      SetF((f & FlagC) | SZ53PTable[v]);
    } else if constexpr (z == 1) {  // OUT (C),r; the NMOS chip's OUT (C),0
      if constexpr (y == 6) PortOut(bc, 0);
      else PortOut(bc, Get8<y, 0>());
      wz = static_cast<uint16_t>(bc + 1);
    } else if constexpr (z == 2) {  // SBC HL,rr  ADC HL,rr
      IdleIR(7);
      wz = static_cast<uint16_t>(hl + 1);
      if constexpr (qq == 0) Sbc16(Pair<p, 0>());
      else Adc16(Pair<p, 0>());
    } else if constexpr (z == 3) {  // LD (nn),rr  LD rr,(nn)
      const uint16_t nn = Imm16();
      if constexpr (qq == 0) {
        Wr(nn, static_cast<uint8_t>(Pair<p, 0>()));
        Wr(static_cast<uint16_t>(nn + 1), static_cast<uint8_t>(Pair<p, 0>() >> 8));
      } else {
        const uint8_t lo = Rd(nn);
        Pair<p, 0>() = static_cast<uint16_t>(lo | (Rd(static_cast<uint16_t>(nn + 1)) << 8));
      }
      wz = static_cast<uint16_t>(nn + 1);
    } else if constexpr (z == 4) {  // NEG and its duplicates
      const uint8_t v = a;
      a = 0;
      Sub8(v, 0);
    } else if constexpr (z == 5) {  // RETN, RETI and the duplicates: IFF2 back into IFF1
      Emulated.Cpu->Z80.IFF1 = Emulated.Cpu->Z80.IFF2;
      pc = wz = PopW();
    } else if constexpr (z == 6) {  // IM 0 1 2, with the duplicates
      Emulated.Cpu->Z80.IM = (y & 3) < 2 ? 0 : (y & 3) - 1;
    } else if constexpr (y == 0) {  // LD I,A
      IdleIR(1);
      Emulated.Cpu->Z80.I = a;
    } else if constexpr (y == 1) {  // LD R,A
      IdleIR(1);
      r = a;
      Emulated.Cpu->Z80.RBit7 = a & 0x80;
    } else if constexpr (y == 2 || y == 3) {  // LD A,I  LD A,R
      IdleIR(1);
      a = y == 2 ? Emulated.Cpu->Z80.I : static_cast<uint8_t>((r & 0x7F) | Emulated.Cpu->Z80.RBit7);
      SetF((f & FlagC) | SZ53Table[a] | (Emulated.Cpu->Z80.IFF2 ? FlagPV : 0));
      ldAir = true;
    } else if constexpr (y == 4 || y == 5) {  // RRD  RLD
      const uint8_t m = Rd(hl);
      Idle(hl, 4);
      if constexpr (y == 4) {
        Wr(hl, static_cast<uint8_t>((a << 4) | (m >> 4)));
        a = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
      } else {
        Wr(hl, static_cast<uint8_t>((m << 4) | (a & 0x0F)));
        a = static_cast<uint8_t>((a & 0xF0) | (m >> 4));
      }
      SetF((f & FlagC) | SZ53PTable[a]);
      wz = static_cast<uint16_t>(hl + 1);
    }
  }

  // ---- dispatch ----
#define ZELVO_X4(X, n) X((n)) X((n) + 1) X((n) + 2) X((n) + 3)
#define ZELVO_X16(X, n) ZELVO_X4(X, n) ZELVO_X4(X, (n) + 4) ZELVO_X4(X, (n) + 8) ZELVO_X4(X, (n) + 12)
#define ZELVO_X64(X, n) ZELVO_X16(X, n) ZELVO_X16(X, (n) + 16) ZELVO_X16(X, (n) + 32) ZELVO_X16(X, (n) + 48)
#define ZELVO_X256(X) ZELVO_X64(X, 0) ZELVO_X64(X, 64) ZELVO_X64(X, 128) ZELVO_X64(X, 192)

  void RunCb(uint8_t op) {
#define ZELVO_C(n) \
  case (n): Cb<(n)>(); break;
    switch (op) { ZELVO_X256(ZELVO_C) }
#undef ZELVO_C
  }
  void RunIndexCb(uint8_t op, uint16_t addr) {
#define ZELVO_C(n) \
  case (n): IndexCb<(n)>(addr); break;
    switch (op) { ZELVO_X256(ZELVO_C) }
#undef ZELVO_C
  }
  void RunEd(uint8_t op) {
#define ZELVO_C(n) \
  case (n): Ed<(n)>(); break;
    switch (op) { ZELVO_X256(ZELVO_C) }
#undef ZELVO_C
  }
  template <int xy>
  void RunIndex(uint8_t op) {
#define ZELVO_C(n) \
  case (n): Main<(n), xy>(); break;
    switch (op) { ZELVO_X256(ZELVO_C) }
#undef ZELVO_C
  }

  // A long run of DD/FD prefixes is cut after this many, so that memory full of them cannot hold
  // one step for ever. The cut falls only where another prefix follows, which overrides the ones
  // before it; no interrupt is accepted there, as the chip accepts none inside the run.
  static constexpr int MaxPrefixRun = 256;

  ZELVO_EXACT_INLINE void Prefixed(uint8_t prefix) {
    int xy = prefix == 0xDD ? 1 : 2;
    uint8_t op = M1();
    for (int run = 1; op == 0xDD || op == 0xFD; ++run) {
      if (run >= MaxPrefixRun) [[unlikely]] {
        if (const uint8_t next = bus.Peek(pc); next == 0xDD || next == 0xFD) {
          eiBlock = true;
          q = prevQ;
          return;
        }
      }
      xy = op == 0xDD ? 1 : 2;
      op = M1();
    }
    if (op == 0xED) {
      RunEd(M1());
    } else if (op == 0xCB) {
      const auto d = static_cast<int8_t>(Imm());
      const uint8_t cb = Imm();
      Idle(static_cast<uint16_t>(pc - 1), 2);
      const auto addr = static_cast<uint16_t>((xy == 1 ? ix : iy) + d);
      wz = addr;
      if ((cb & 0xC0) == 0x40)
        IndexBit(cb, addr);  // BIT n,(IX+d), the commonest of the page, without its dispatch
      else
        RunIndexCb(cb, addr);
    } else if (xy == 1) {
      RunIndex<1>(op);
    } else {
      RunIndex<2>(op);
    }
  }

  ZELVO_EXACT_INLINE void Run(uint8_t op) {
#define ZELVO_C(n)                      \
  case (n):                             \
    if constexpr ((n) == 0xCB) {        \
      RunCb(M1());                      \
    } else if constexpr ((n) == 0xED) { \
      RunEd(M1());                      \
    } else if constexpr ((n) == 0xDD || (n) == 0xFD) { \
      Prefixed((n));                    \
    } else {                            \
      Main<(n), 0>();                   \
    }                                   \
    break;
    switch (op) { ZELVO_X256(ZELVO_C) }
#undef ZELVO_C
  }
#undef ZELVO_X4
#undef ZELVO_X16
#undef ZELVO_X64
#undef ZELVO_X256

  // One instruction, or one idle fetch in HALT (which counts R and stalls like any fetch).
  ZELVO_EXACT_INLINE void Step() {
    if (Emulated.Cpu->Z80.Halted) [[unlikely]] {
      Begin();
      bus.Contend(pc, t);
      t += 4;
      bus.Fetch(pc, t);
      r = static_cast<uint8_t>(r + 1);
      return;
    }
    StepRunning();
  }
  // Step for a processor known not to be in HALT.
  ZELVO_EXACT_INLINE void StepRunning() {
    Begin();
    Run(M1());
  }
  ZELVO_EXACT_INLINE void Begin() {
    prevQ = q;
    q = 0;
    eiBlock = false;
    ldAir = false;
  }

  // True when a maskable interrupt would be taken before the next instruction.
  ZELVO_EXACT_INLINE bool InterruptPending() const { return Emulated.Cpu->Z80.IFF1 && !eiBlock; }

  // Takes the maskable interrupt: IFF1 and IFF2 cleared, HALT left, and the acknowledge cycle of 7
  // T-states; the data bus reads 0xFF, so IM 0 runs RST 38 like IM 1, and IM 2 reads its vector at
  // I * 256 + 0xFF. Right after LD A,I or LD A,R the P/V those left reads as 0.
  void Interrupt() {
    if (ldAir) f = static_cast<uint8_t>(f & ~FlagPV);
    Emulated.Cpu->Z80.IFF1 = Emulated.Cpu->Z80.IFF2 = 0;
    Emulated.Cpu->Z80.Halted = 0;
    r = static_cast<uint8_t>(r + 1);
    t += 7;
    PushW(pc);
    if (Emulated.Cpu->Z80.IM == 2) {
      const auto vector = static_cast<uint16_t>((Emulated.Cpu->Z80.I << 8) | 0xFF);
      const uint8_t lo = Rd(vector);
      pc = static_cast<uint16_t>(lo | (Rd(static_cast<uint16_t>(vector + 1)) << 8));
    } else {
      pc = 0x0038;
    }
    wz = pc;
    q = 0;
    eiBlock = ldAir = false;
  }

  // The NMI: IFF1 cleared and IFF2 kept for RETN, HALT left; an opcode fetch at PC whose byte is
  // thrown away (stalled as any fetch, R counted), one T-state with IR on the bus, then the push:
  // 11 T-states on a free bus.
  void Nmi() {
    Emulated.Cpu->Z80.IFF1 = 0;
    Emulated.Cpu->Z80.Halted = 0;
    bus.Contend(pc, t);
    t += 4;
    r = static_cast<uint8_t>(r + 1);
    IdleIR(1);
    PushW(pc);
    pc = wz = 0x0066;
    q = 0;
    eiBlock = ldAir = false;
  }
};

}  // namespace zelvo::exact
