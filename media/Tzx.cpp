#include "media/Tzx.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "media/FileOutput.h"

namespace zelvo {

namespace {

// A reason the file is refused; caught at the top of ParseTzx.
struct BadTape {
  std::string reason;
};
// A tape that is whole but beyond the limits; its reason is not about damage.
struct TapeTooLarge {
  std::string reason;
};

// Bounds-checked little-endian reads over the file's bytes.
struct Reader {
  const std::vector<uint8_t>& b;
  size_t pos = 0;
  void Need(uint64_t n) const {
    if (n > b.size() - pos) throw BadTape{"runs past the end of the file"};
  }
  uint32_t U8() {
    Need(1);
    return b[pos++];
  }
  uint32_t U16() {
    Need(2);
    const uint32_t v = b[pos] | (b[pos + 1] << 8);
    pos += 2;
    return v;
  }
  uint32_t U24() {
    Need(3);
    const uint32_t v = b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16);
    pos += 3;
    return v;
  }
  uint32_t U32() {
    Need(4);
    const uint32_t v = b[pos] | (b[pos + 1] << 8) | (b[pos + 2] << 16) | (static_cast<uint32_t>(b[pos + 3]) << 24);
    pos += 4;
    return v;
  }
  void Skip(uint64_t n) {
    Need(n);
    pos += n;
  }
  std::string Text(uint32_t n) {
    Need(n);
    std::string s(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
    for (char& c : s)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\n') c = c == '\r' ? '\n' : ' ';
    return s;
  }
};

// Decoded CSW data is bounded, so a small compressed file cannot ask for gigabytes: no block's
// run lengths may exceed what the whole tape's pulses could use.
constexpr size_t MaxCswBytes = MaxTapePulses;

[[noreturn]] void TooManyPulses() {
  throw TapeTooLarge{"its recordings decode to more than " + std::to_string(MaxTapePulses) +
                     " pulses, the most a tape may hold"};
}

void NeedBits(uint32_t usedBits, uint32_t length) {
  if (length > 0 && (usedBits < 1 || usedBits > 8)) throw BadTape{"uses " + std::to_string(usedBits) + " bits of its last byte"};
}

void ReadDataBlock(Reader& r, TapeBlock& block, uint32_t length) {
  block.data = static_cast<uint32_t>(r.pos);
  block.length = length;
  block.fullLength = length;
  r.Skip(length);
}

// A header block's type and name, as the browser lists it.
std::string HeaderText(const std::vector<uint8_t>& bytes, const TapeBlock& block) {
  static const char* const types[] = {"Program", "Number array", "Character array", "Bytes"};
  if (block.length != 19 || bytes[block.data] != 0x00 || bytes[block.data + 1] > 3) return {};
  std::string name(bytes.begin() + block.data + 2, bytes.begin() + block.data + 12);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  return std::string(types[bytes[block.data + 1]]) + ": " + name;
}

// Appends a CSW recording's pulses (run lengths in samples) as 3.5 MHz T-states. Rounding is carried
// over the whole recording so that long recordings keep their length.
void DecodeCsw(const uint8_t* rle, size_t size, uint32_t sampleRate, Tape& tape) {
  unsigned __int128 samples = 0;
  uint64_t emitted = 0;
  for (size_t i = 0; i < size;) {
    uint32_t n = rle[i++];
    if (n == 0) {
      if (size - i < 4) throw BadTape{"ends inside a long pulse"};
      n = rle[i] | (rle[i + 1] << 8) | (rle[i + 2] << 16) | (static_cast<uint32_t>(rle[i + 3]) << 24);
      i += 4;
    }
    samples += n;
    if (tape.pulses.size() >= MaxTapePulses) TooManyPulses();
    const uint64_t end = static_cast<uint64_t>((samples * 3500000u + sampleRate / 2) / sampleRate);
    const uint64_t len = end - emitted;
    emitted = end;
    tape.pulses.push_back(len > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(len));
  }
}

void ReadCsw(Reader& r, TapeBlock& block, Tape& tape) {
  const uint32_t blockLength = r.U32();
  r.Need(blockLength);
  const size_t end = r.pos + blockLength;
  if (blockLength < 10) throw BadTape{"is too short for its fields"};
  block.pauseMs = r.U16();
  const uint32_t rate = r.U24();
  const uint32_t compression = r.U8();
  const uint32_t stored = r.U32();
  if (rate == 0) throw BadTape{"has a sample rate of 0"};
  const uint8_t* data = r.b.data() + r.pos;
  const size_t size = end - r.pos;
  block.data = static_cast<uint32_t>(tape.pulses.size());
  if (compression == 1) {
    DecodeCsw(data, size, rate, tape);
  } else if (compression == 2) {
    std::vector<uint8_t> rle;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw BadTape{"cannot be decompressed"};
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    uint8_t chunk[16384];
    int rc = Z_OK;
    bool tooLong = false;
    while (rc == Z_OK && !tooLong) {
      z.next_out = chunk;
      z.avail_out = sizeof chunk;
      rc = inflate(&z, Z_NO_FLUSH);
      rle.insert(rle.end(), chunk, chunk + (sizeof chunk - z.avail_out));
      tooLong = rle.size() > MaxCswBytes;
      if (rc == Z_BUF_ERROR && z.avail_in == 0) rc = Z_DATA_ERROR;  // the stream stops short
    }
    inflateEnd(&z);
    if (tooLong) TooManyPulses();
    if (rc != Z_STREAM_END) throw BadTape{"holds compressed data that cannot be decompressed"};
    DecodeCsw(rle.data(), rle.size(), rate, tape);
  } else {
    throw BadTape{"uses an unknown compression (" + std::to_string(compression) + ")"};
  }
  block.length = static_cast<uint32_t>(tape.pulses.size() - block.data);
  if (block.length != stored)
    throw BadTape{"holds " + std::to_string(block.length) + " pulses, not the " + std::to_string(stored) + " it declares"};
  r.pos = end;
}

uint32_t BitsFor(uint32_t symbols) {
  uint32_t bits = 0;
  while ((1u << bits) < symbols) ++bits;
  return bits;
}

void ReadGeneralized(Reader& r, TapeBlock& block) {
  const uint32_t blockLength = r.U32();
  r.Need(blockLength);
  const size_t end = r.pos + blockLength;
  if (blockLength < 14) throw BadTape{"is too short for its fields"};
  GeneralizedData& g = block.gen;
  block.pauseMs = r.U16();
  g.pilotCount = r.U32();
  g.pilotPulses = r.U8();
  g.pilotSymbols = r.U8();
  g.dataCount = r.U32();
  g.dataPulses = r.U8();
  g.dataSymbols = r.U8();
  if (g.pilotSymbols == 0) g.pilotSymbols = 256;
  if (g.dataSymbols == 0) g.dataSymbols = 256;
  g.dataBits = BitsFor(g.dataSymbols);
  // Everything below must lie inside the block's own length.
  auto take = [&](uint64_t n) {
    if (n > end - r.pos) throw BadTape{"has tables longer than the block"};
    const uint32_t at = static_cast<uint32_t>(r.pos);
    r.pos += n;
    return at;
  };
  if (g.pilotCount > 0) {
    g.pilotDefs = take(uint64_t{g.pilotSymbols} * (1 + 2 * g.pilotPulses));
    g.pilotStream = take(uint64_t{g.pilotCount} * 3);
    for (uint32_t i = 0; i < g.pilotCount; ++i)
      if (r.b[g.pilotStream + 3 * i] >= g.pilotSymbols) throw BadTape{"names a pilot symbol it does not define"};
  }
  if (g.dataCount > 0) {
    g.dataDefs = take(uint64_t{g.dataSymbols} * (1 + 2 * g.dataPulses));
    g.dataStream = take((uint64_t{g.dataCount} * g.dataBits + 7) / 8);
    // Only a symbol count that is not a power of two leaves stream values without a definition.
    if (g.dataSymbols != (1u << g.dataBits)) {
      for (uint32_t i = 0; i < g.dataCount; ++i) {
        const uint64_t bit = uint64_t{i} * g.dataBits;
        const uint32_t word = (r.b[g.dataStream + bit / 8] << 8) |
                              (g.dataStream + bit / 8 + 1 < end ? r.b[g.dataStream + bit / 8 + 1] : 0u);
        const uint32_t symbol = (word >> (16 - g.dataBits - bit % 8)) & ((1u << g.dataBits) - 1);
        if (symbol >= g.dataSymbols) throw BadTape{"names a data symbol it does not define"};
      }
    }
  }
  r.pos = end;
}

void ReadBlock(Reader& r, TapeBlock& block, Tape& tape) {
  switch (block.id) {
    case TzxStandard:
      block.pauseMs = r.U16();
      ReadDataBlock(r, block, r.U16());
      SetRomTiming(r.b, block);
      break;
    case TzxTurbo:
      block.pilot = r.U16();
      block.sync1 = r.U16();
      block.sync2 = r.U16();
      block.zero = r.U16();
      block.one = r.U16();
      block.pilotPulses = r.U16();
      block.usedBits = r.U8();
      block.pauseMs = r.U16();
      ReadDataBlock(r, block, r.U24());
      NeedBits(block.usedBits, block.length);
      block.text = HeaderText(r.b, block);
      break;
    case TzxPureTone:
      block.pilot = r.U16();
      block.pilotPulses = r.U16();
      break;
    case TzxPulseSequence:
      block.length = r.U8();
      block.data = static_cast<uint32_t>(r.pos);
      r.Skip(2 * block.length);
      break;
    case TzxPureData:
      block.zero = r.U16();
      block.one = r.U16();
      block.usedBits = r.U8();
      block.pauseMs = r.U16();
      ReadDataBlock(r, block, r.U24());
      NeedBits(block.usedBits, block.length);
      break;
    case TzxDirectRecording:
      block.samplePeriod = r.U16();
      block.pauseMs = r.U16();
      block.usedBits = r.U8();
      ReadDataBlock(r, block, r.U24());
      NeedBits(block.usedBits, block.length);
      break;
    case TzxCswRecording:
      ReadCsw(r, block, tape);
      break;
    case TzxGeneralized:
      ReadGeneralized(r, block);
      break;
    case TzxPause:
      block.pauseMs = r.U16();
      break;
    case TzxGroupStart:
      block.text = r.Text(r.U8());
      break;
    case TzxGroupEnd:
    case TzxLoopEnd:
    case TzxReturn:
      break;
    case TzxJump:
      block.value = static_cast<int16_t>(r.U16());
      break;
    case TzxLoopStart:
      block.value = static_cast<int32_t>(r.U16());
      if (block.value == 0) throw BadTape{"repeats its loop 0 times"};
      break;
    case TzxCallSequence:
      block.length = r.U16();
      block.data = static_cast<uint32_t>(r.pos);
      r.Skip(2 * block.length);
      break;
    case TzxSelect: {
      const uint32_t length = r.U16();
      r.Need(length);
      const size_t end = r.pos + length;
      Reader sub{r.b, r.pos};
      const uint32_t count = sub.U8();
      for (uint32_t i = 0; i < count; ++i) {
        sub.U16();
        const std::string option = sub.Text(sub.U8());
        if (sub.pos > end) throw BadTape{"has selections longer than the block"};
        block.text += (i ? "; " : "") + option;
      }
      r.pos = end;
      break;
    }
    case TzxStop48K:
      r.Skip(r.U32());
      break;
    case TzxSetLevel: {
      const uint32_t length = r.U32();
      if (length < 1) throw BadTape{"has no level"};
      r.Need(length);
      block.value = r.b[r.pos] != 0;
      r.Skip(length);
      break;
    }
    case TzxText:
      block.text = r.Text(r.U8());
      break;
    case TzxMessage:
      block.pauseMs = r.U8() * 1000u;  // how long the message shows; the tape does not wait
      block.text = r.Text(r.U8());
      break;
    case TzxArchiveInfo: {
      const uint32_t length = r.U16();
      r.Need(length);
      const size_t end = r.pos + length;
      Reader sub{r.b, r.pos};
      const uint32_t count = length > 0 ? sub.U8() : 0;
      for (uint32_t i = 0; i < count; ++i) {
        sub.U8();
        const std::string item = sub.Text(sub.U8());
        if (sub.pos > end) throw BadTape{"has entries longer than the block"};
        block.text += (i ? "; " : "") + item;
      }
      r.pos = end;
      break;
    }
    case TzxHardwareType:
      r.Skip(3 * r.U8());
      break;
    case TzxEmulationInfo:
      r.Skip(8);
      break;
    case TzxCustomInfo:
      block.text = r.Text(16);
      r.Skip(r.U32());
      break;
    case TzxGlue:
      r.Skip(9);
      break;
    case 0x40:  // snapshot: a type byte, then a three-byte length
      r.U8();
      r.Skip(r.U24());
      break;
    default: {
      // Every block kind from version 1.10 on starts with a four-byte length of the rest.
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", block.id);
      tape.warnings.push_back("Block " + std::to_string(tape.blocks.size() + 1) + " is of an unknown kind (" + hex +
                              ") and is skipped.");
      r.Skip(r.U32());
      break;
    }
  }
}

// Jumps, loops and calls must stay on the tape and pair up.
void CheckFlow(const Tape& tape) {
  const int64_t count = static_cast<int64_t>(tape.blocks.size());
  bool inLoop = false;
  for (int64_t i = 0; i < count; ++i) {
    const TapeBlock& b = tape.blocks[static_cast<size_t>(i)];
    auto where = [&] { return "block " + std::to_string(i + 1) + " (" + TzxBlockName(b.id) + ")"; };
    if (b.id == TzxJump && (b.value == 0 || i + b.value < 0 || i + b.value >= count))
      throw BadTape{where() + " jumps off the tape"};
    if (b.id == TzxCallSequence) {
      for (uint32_t k = 0; k < b.length; ++k) {
        const int64_t target = i + static_cast<int16_t>(tape.bytes[b.data + 2 * k] | (tape.bytes[b.data + 2 * k + 1] << 8));
        if (target == i) throw BadTape{where() + " calls itself"};
        if (target < 0 || target >= count) throw BadTape{where() + " calls a block off the tape"};
      }
    }
    if (b.id == TzxLoopStart) {
      if (inLoop) throw BadTape{where() + " starts a loop inside a loop"};
      inLoop = true;
    }
    if (b.id == TzxLoopEnd) {
      if (!inLoop) throw BadTape{where() + " ends a loop that was not started"};
      inLoop = false;
    }
  }
  if (inLoop) throw BadTape{"a loop is never ended"};
}

}  // namespace

void SetRomTiming(const std::vector<uint8_t>& bytes, TapeBlock& block) {
  block.pilot = RomTiming::Pilot;
  block.sync1 = RomTiming::Sync1;
  block.sync2 = RomTiming::Sync2;
  block.zero = RomTiming::Zero;
  block.one = RomTiming::One;
  block.usedBits = 8;
  const bool header = block.length > 0 && bytes[block.data] < 0x80;
  block.pilotPulses = header ? RomTiming::HeaderPilotPulses : RomTiming::DataPilotPulses;
  block.text = HeaderText(bytes, block);
}

const char* TzxBlockName(uint8_t id) {
  switch (id) {
    case TzxStandard: return "Standard speed data";
    case TzxTurbo: return "Turbo speed data";
    case TzxPureTone: return "Pure tone";
    case TzxPulseSequence: return "Pulse sequence";
    case TzxPureData: return "Pure data";
    case TzxDirectRecording: return "Direct recording";
    case TzxCswRecording: return "CSW recording";
    case TzxGeneralized: return "Generalized data";
    case TzxPause: return "Pause";
    case TzxGroupStart: return "Group start";
    case TzxGroupEnd: return "Group end";
    case TzxJump: return "Jump";
    case TzxLoopStart: return "Loop start";
    case TzxLoopEnd: return "Loop end";
    case TzxCallSequence: return "Call sequence";
    case TzxReturn: return "Return from sequence";
    case TzxSelect: return "Select block";
    case TzxStop48K: return "Stop the tape if in 48K mode";
    case TzxSetLevel: return "Set signal level";
    case TzxText: return "Text description";
    case TzxMessage: return "Message";
    case TzxArchiveInfo: return "Archive info";
    case TzxHardwareType: return "Hardware type";
    case TzxEmulationInfo: return "Emulation info";
    case TzxCustomInfo: return "Custom info";
    case TzxGlue: return "Glue";
    case 0x16: return "C64 ROM type data";
    case 0x17: return "C64 turbo tape data";
    case 0x40: return "Snapshot";
    default: return "Unknown";
  }
}

std::optional<Tape> ParseTzx(std::vector<uint8_t> bytes, std::string& error) {
  Tape tape;
  tape.format = TapeFormat::Tzx;
  tape.bytes = std::move(bytes);
  static const uint8_t signature[8] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};
  if (tape.bytes.size() < 10 || !std::equal(signature, signature + 8, tape.bytes.begin())) {
    error = "it is not a TZX file (no \"ZXTape!\" signature)";
    return std::nullopt;
  }
  if (tape.bytes[8] != 1) {
    error = "it is a TZX file of version " + std::to_string(tape.bytes[8]) + "." + std::to_string(tape.bytes[9]) +
            ", which Zelvo does not read";
    return std::nullopt;
  }
  Reader r{tape.bytes, 10};
  try {
    while (r.pos < tape.bytes.size()) {
      if (tape.blocks.size() == MaxTapeBlocks)
        throw TapeTooLarge{"it holds more than " + std::to_string(MaxTapeBlocks) + " blocks, the most a tape may hold"};
      TapeBlock block;
      block.offset = static_cast<uint32_t>(r.pos);
      block.id = static_cast<uint8_t>(r.U8());
      try {
        ReadBlock(r, block, tape);
      } catch (BadTape& bad) {
        char at[16];
        std::snprintf(at, sizeof at, "0x%X", block.offset);
        bad.reason = "block " + std::to_string(tape.blocks.size() + 1) + " (" + TzxBlockName(block.id) + ") at offset " +
                     at + " " + bad.reason;
        throw;
      }
      tape.blocks.push_back(std::move(block));
    }
    CheckFlow(tape);
  } catch (const BadTape& bad) {
    error = "the TZX file is damaged: " + bad.reason;
    return std::nullopt;
  } catch (const TapeTooLarge& large) {
    error = large.reason;
    return std::nullopt;
  }
  return tape;
}

std::optional<Tape> ReadTzxFile(const std::filesystem::path& file, std::string& error) {
  return ParseTzx(ReadWholeFile(file, MaxTapeFileSize, "a tape file"), error);
}

}  // namespace zelvo
