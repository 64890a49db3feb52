// Z80 snapshots of any content. Half the inputs are made version 2 or 3 files (PC 0 and an additional
// header length of 23, 54 or 55), so that the blocks are reached. A taken file never gives a page more
// than 16 KB; the decoder never writes past a page or reads past the file.
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzTarget.h"
#include "media/Snapshots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  if (size > 32 && (data[0] & 1)) {
    static const uint8_t lengths[] = {23, 54, 55};
    file[6] = file[7] = 0;
    file[30] = lengths[data[1] % 3];
    file[31] = 0;
  }
  zelvo::Snapshot snapshot;
  const std::string reason = zelvo::ParseZ80(file.data(), file.size(), snapshot);
  if (file.size() < 30 && reason.empty()) std::abort();
  for (uint32_t length : snapshot.pageLength)
    if (length > zelvo::PageSize) std::abort();
  return 0;
}
