// A TAP file as blocks for the tape player: each block (length word, flag, data, checksum) plays at
// the ROM loader's speed with a second of silence after it.
#include "media/Tzx.h"

namespace zelvo {

std::optional<Tape> ParseTap(std::vector<uint8_t> bytes, std::string& error) {
  Tape tape;
  tape.bytes = std::move(bytes);
  size_t pos = 0;
  while (pos < tape.bytes.size()) {
    if (tape.bytes.size() - pos < 2) {
      error = "the TAP file ends inside the length of block " + std::to_string(tape.blocks.size() + 1);
      return std::nullopt;
    }
    const uint32_t length = tape.bytes[pos] | (tape.bytes[pos + 1] << 8);
    if (length > tape.bytes.size() - pos - 2) {
      error = "block " + std::to_string(tape.blocks.size() + 1) + " of the TAP file runs past the end of the file";
      return std::nullopt;
    }
    TapeBlock block;
    block.id = TzxStandard;
    block.offset = static_cast<uint32_t>(pos);
    block.data = static_cast<uint32_t>(pos + 2);
    block.length = length;
    block.pauseMs = RomTiming::PauseMs;
    SetRomTiming(tape.bytes, block);
    tape.blocks.push_back(block);
    pos += 2 + length;
  }
  return tape;
}

}  // namespace zelvo
