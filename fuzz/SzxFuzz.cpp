// SZX snapshots of any content. Most inputs get the "ZXST" header with a known version and machine;
// half of those have their bytes cut into blocks of the tags the reader knows (a tag byte, a length
// byte, the data), so that every block's checks are reached. A taken file never gives a page more
// than 16 KB, and a file shorter than the header is never taken.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzTarget.h"
#include "media/Szx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  if (size > 8 && (data[0] & 3)) {
    static const uint8_t machines[] = {1, 2, 4, 5, 7, 10};
    std::memcpy(file.data(), "ZXST", 4);
    file[4] = 1;
    file[6] = machines[data[1] % 6];
    if (data[0] & 4) {
      static const char tags[][5] = {"Z80R", "SPCR", "RAMP", "AY\0\0", "B128", "BDSK", "KEYB", "JOY\0", "CRTR", "ZXPR"};
      file.resize(8);
      for (size_t at = 8; at + 2 <= size;) {
        const char* tag = tags[data[at] % std::size(tags)];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        file.insert(file.end(), tag, tag + 4);
        file.insert(file.end(), {uint8_t(length), 0, 0, 0});
        file.insert(file.end(), data + at + 2, data + at + 2 + length);
        at += 2 + length;
      }
    }
  }
  zelvo::SzxSnapshot snapshot;
  const std::string reason = zelvo::ParseSZX(file.data(), file.size(), snapshot);
  if (file.size() < 8 && reason.empty()) std::abort();
  for (uint32_t length : snapshot.base.pageLength)
    if (length > zelvo::PageSize) std::abort();
  return 0;
}
