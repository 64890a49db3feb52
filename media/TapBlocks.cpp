// A TAP file as blocks of the one tape: each length word starts a standard-speed block (flag, data,
// checksum) played at the ROM loader's speed with a second of silence after it.
#include <algorithm>

#include "media/Tzx.h"

namespace zelvo {

Tape ParseTap(std::vector<uint8_t> bytes) {
  Tape tape;
  tape.format = TapeFormat::Tap;
  tape.bytes = std::move(bytes);
  const std::vector<uint8_t>& b = tape.bytes;
  const size_t size = b.size();
  for (size_t at = 0; at < size;) {
    TapeBlock& block = tape.blocks.emplace_back();
    block.id = TzxStandard;
    block.offset = static_cast<uint32_t>(at);
    block.pauseMs = RomTiming::PauseMs;
    if (size - at < 2) {
      // A length word cut short: a record of nothing.
      block.silent = true;
      break;
    }
    const uint32_t length = b[at] | (b[at + 1] << 8);
    block.data = static_cast<uint32_t>(at + 2);
    block.fullLength = length;
    block.length = static_cast<uint32_t>(std::min<size_t>(length, size - at - 2));
    // Lengths 0 and 1 hold no flag and checksum.
    block.silent = length < 2 || block.length == 0;
    if (!block.silent) SetRomTiming(tape.bytes, block);
    at += 2 + size_t{length};
  }
  return tape;
}

}  // namespace zelvo
