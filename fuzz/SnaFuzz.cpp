// SNA snapshots of any content: the input's first byte picks a size near the layout's boundaries (or
// the input's own), the rest fills the file. Every file is taken or refused whole, a taken one is of
// one of the layout's three sizes and never gives a page more than 16 KB.
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzTarget.h"
#include "media/Snapshots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const size_t sizes[] = {49179, 49180, 49181, 49183, 131102, 131103, 147486, 147487, 150000};
  std::vector<uint8_t> file(data, data + size);
  if (size > 0 && data[0] < 2 * std::size(sizes)) {
    file.resize(sizes[data[0] % std::size(sizes)]);
    for (size_t i = size; i < file.size(); ++i) file[i] = data[i % size];
  }
  zelvo::Snapshot snapshot;
  const std::string reason = zelvo::ParseSNA(file.data(), file.size(), snapshot);
  if (reason.empty() && file.size() != 49179 && file.size() != 131103 && file.size() != 147487) std::abort();
  for (uint32_t length : snapshot.pageLength)
    if (length > zelvo::PageSize) std::abort();
  return 0;
}
