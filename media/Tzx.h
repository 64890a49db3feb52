// Tape images as data: a TZX file (version 1.x) or a TAP file read whole into one list of blocks,
// which the tape in the deck (TTapeInfo, media/Tape.h) holds: the load trap copies its standard
// blocks, the tape player (media/TapeSignal.h) turns them into pulses and the tape browser lists them.
//
// Drive it with ParseTzx (or ReadTzxFile) or ParseTap on bytes already read. Every length, count and
// jump of a TZX file is checked before anything is returned: a damaged file gives no tape and one
// reason, never a partial list. The file's bytes are kept, and blocks point into them; CSW
// recordings are decoded once here (zlib for Z-RLE) into pulse lengths. Unknown block kinds are
// skipped by their length field, with a warning that names them.
//
// Not modelled: the C64 blocks (0x16, 0x17) and the snapshot block (0x40) are kept only as skipped
// blocks; the select block (0x28) is listed but never asks which way to go.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// The limits of a tape, TAP or TZX: far beyond any real tape (a long one has a few hundred blocks
// and a few million pulses), and low enough that no file can make a tape fill the memory.
constexpr uint64_t MaxTapeFileSize = 32u << 20;
constexpr size_t MaxTapeBlocks = 65536;
constexpr size_t MaxTapePulses = 16u << 20;  // decoded CSW pulses, all blocks together

// Block kinds by their TZX ID. TAP blocks read as standard-speed blocks.
enum TzxBlockId : uint8_t {
  TzxStandard = 0x10,
  TzxTurbo = 0x11,
  TzxPureTone = 0x12,
  TzxPulseSequence = 0x13,
  TzxPureData = 0x14,
  TzxDirectRecording = 0x15,
  TzxCswRecording = 0x18,
  TzxGeneralized = 0x19,
  TzxPause = 0x20,
  TzxGroupStart = 0x21,
  TzxGroupEnd = 0x22,
  TzxJump = 0x23,
  TzxLoopStart = 0x24,
  TzxLoopEnd = 0x25,
  TzxCallSequence = 0x26,
  TzxReturn = 0x27,
  TzxSelect = 0x28,
  TzxStop48K = 0x2A,
  TzxSetLevel = 0x2B,
  TzxText = 0x30,
  TzxMessage = 0x31,
  TzxArchiveInfo = 0x32,
  TzxHardwareType = 0x33,
  TzxEmulationInfo = 0x34,
  TzxCustomInfo = 0x35,
  TzxGlue = 0x5A,
};

// The ROM loader's timing, in T-states of a 3.5 MHz clock.
namespace RomTiming {
constexpr uint32_t Pilot = 2168, Sync1 = 667, Sync2 = 735, Zero = 855, One = 1710;
constexpr uint32_t HeaderPilotPulses = 8063, DataPilotPulses = 3223;
constexpr uint32_t PauseMs = 1000;
}  // namespace RomTiming

// The symbol tables and streams of a generalized data block (0x19): offsets into Tape::bytes.
struct GeneralizedData {
  uint32_t pilotSymbols = 0;  // count (ASP), 1..256
  uint32_t pilotPulses = 0;   // pulses per symbol (NPP)
  uint32_t pilotDefs = 0;     // ASP symbol definitions: a flag byte and NPP words each
  uint32_t pilotStream = 0;   // TOTP entries: symbol byte and repeat word
  uint32_t pilotCount = 0;    // TOTP
  uint32_t dataSymbols = 0;   // ASD, 1..256
  uint32_t dataPulses = 0;    // NPD
  uint32_t dataDefs = 0;
  uint32_t dataStream = 0;    // TOTD symbols of dataBits bits each, most significant bit first
  uint32_t dataCount = 0;     // TOTD
  uint32_t dataBits = 0;      // bits per data symbol: the bits that number ASD symbols
};

// One block with what its pulses are made from. Pulse lengths are T-states of a 3.5 MHz clock.
struct TapeBlock {
  uint8_t id = 0;
  uint32_t offset = 0;  // of the ID byte (TZX) or of the length word (TAP) in the file
  uint32_t pilot = 0, sync1 = 0, sync2 = 0, zero = 0, one = 0;
  uint32_t pilotPulses = 0;
  uint32_t usedBits = 8;  // bits played of the last data byte
  uint32_t pauseMs = 0;   // silence after the block; for 0x20, 0 stops the tape
  // Data bytes (0x10, 0x11, 0x14, 0x15), pulse words (0x13, length counts pulses), call offsets
  // (0x26, length counts calls), or for 0x18 a range of Tape::pulses.
  uint32_t data = 0, length = 0;
  // The bytes the block says it holds: its length, but for a TAP block cut short by the end of the
  // file the length word's count, so that the trap reads what there is of it and fails.
  uint32_t fullLength = 0;
  // A TAP record that holds no block (a length word of 0 or 1, or one cut short): listed by the
  // browser, passed over by the player and the trap.
  bool silent = false;
  uint32_t samplePeriod = 0;  // 0x15: T-states per sample
  int32_t value = 0;          // 0x23 relative jump, 0x24 repetitions, 0x2B level
  GeneralizedData gen;
  std::string text;  // what the browser shows: names, messages, archive info
};

enum class TapeFormat : uint8_t { Tap, Tzx };

struct Tape {
  TapeFormat format = TapeFormat::Tzx;
  std::vector<uint8_t> bytes;  // the whole file
  std::vector<TapeBlock> blocks;
  std::vector<uint32_t> pulses;  // decoded CSW recordings
  std::vector<std::string> warnings;
};

// The ROM loader's pulses for a block whose data and length are set: pilot tone by the flag byte
// (header or data), and the header's type and name as the block's text.
void SetRomTiming(const std::vector<uint8_t>& bytes, TapeBlock& block);

// "Standard speed data", "Turbo speed data", ... ; "Unknown" for IDs the reader does not know.
const char* TzxBlockName(uint8_t id);

// Reads bytes that begin with the TZX signature. On a bad file returns nothing and sets error.
std::optional<Tape> ParseTzx(std::vector<uint8_t> bytes, std::string& error);
// Reads the whole file (a file that cannot be read throws IoError) and parses it as TZX.
std::optional<Tape> ReadTzxFile(const std::filesystem::path& file, std::string& error);

// A TAP file's bytes as standard-speed blocks (flag, data and checksum all played at the ROM
// loader's speed with a second of silence after each). Every length word gives a block: one of 0
// or 1 (or cut short) a silent one; a block cut short by the end of the file plays what there is
// of it. Nothing is refused here: CheckTapImage (media/Tape.h) is the open command's check.
Tape ParseTap(std::vector<uint8_t> bytes);

}  // namespace zelvo
