// The flag and result tables the instructions index, all constant.
#pragma once

#include <array>
#include <cstdint>

namespace zelvo {

// Flag tables. Below, SZ53 of r is (r & 0xA8) | (0x40 if r is 0), P of r is 0x04 for even parity.

// P of v.
extern const std::array<uint8_t, 256> ParityTable;
// SZ53 of v, without P: the base of the arithmetic flags.
extern const std::array<uint8_t, 256> SZ53Table;
// SZ53 of v | P of v.
extern const std::array<uint8_t, 256> SZ53PTable;
// By the operand before INC / DEC; the carry bit is 0 (the instruction keeps the old carry).
extern const std::array<uint8_t, 256> IncFlagTable;
extern const std::array<uint8_t, 256> DecFlagTable;
// By bit number and tested value: H set, 5 and 3 from the value, Z and P/V when the bit is 0,
// S only for bit 7 set; N and C 0 (the instruction keeps the old carry).
extern const std::array<std::array<uint8_t, 256>, 8> BitFlagTable;

struct ShiftTableSet {
  // CB group, by operand; RL and RR also by carry-in. Flags are SZ53P of the result and the bit
  // shifted out, H and N clear: the instruction's whole F.
  uint8_t RlcResult[256], RlcFlags[256];
  uint8_t RrcResult[256], RrcFlags[256];
  uint8_t SlaResult[256], SlaFlags[256];
  uint8_t SraResult[256], SraFlags[256];
  uint8_t SllResult[256], SllFlags[256];  // shifts left and sets bit 0
  uint8_t SrlResult[256], SrlFlags[256];
  uint8_t RlResult[2][256], RlFlags[2][256];
  uint8_t RrResult[2][256], RrFlags[2][256];
  // Accumulator group, by v + 256 * carry-in; flag entries hold only 5 and 3 of the result and the
  // new C. RRA's flags do not depend on the carry-in and are indexed by v alone.
  uint8_t RlcaResult[512], RlcaFlags[512];
  uint8_t RrcaResult[512], RrcaFlags[512];
  uint8_t RlaResult[512], RlaFlags[512];
  uint8_t RraResult[512], RraFlags[256];
};
extern const ShiftTableSet ShiftTables;

// By A + 256 * (C + 2 * N + 4 * H), with C, N and H as they stand before DAA.
struct DaaTableSet {
  uint8_t Result[2048];
  uint8_t Flags[2048];
};
extern const DaaTableSet DaaTable;

}  // namespace zelvo
