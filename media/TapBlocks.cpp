// A TAP tape as blocks for the tape player, from the tape module's own block list: each block
// (length word, flag, data, checksum) plays at the ROM loader's speed with a second of silence after it.
#include <algorithm>

#include "media/Tape.h"
#include "media/Tzx.h"

namespace zelvo {

Tape TapeFromTap(const TTapeInfo& info) {
  Tape tape;
  tape.bytes = info.Image;
  const size_t size = tape.bytes.size();
  for (const TapeBlockInfo& entry : info.Blocks) {
    const size_t at = entry.BlockOffset;
    if (size - at < 2) continue;
    const uint32_t length = tape.bytes[at] | (tape.bytes[at + 1] << 8);
    TapeBlock block;
    block.id = TzxStandard;
    block.offset = static_cast<uint32_t>(at);
    block.data = static_cast<uint32_t>(at + 2);
    block.length = static_cast<uint32_t>(std::min<size_t>(length, size - at - 2));
    if (length < 2 || block.length == 0) continue;
    block.pauseMs = RomTiming::PauseMs;
    SetRomTiming(tape.bytes, block);
    tape.blocks.push_back(block);
  }
  return tape;
}

}  // namespace zelvo
