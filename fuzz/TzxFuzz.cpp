// A TZX file of any content: refused with a reason, or parsed into blocks that then play to the end
// (or to a bound) without reading outside the file.
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzTarget.h"
#include "media/MediaState.h"
#include "media/TapeSignal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (size > 0 && (data[0] & 1)) {
    static const uint8_t signature[10] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    bytes.insert(bytes.begin(), signature, signature + 10);  // most inputs then get past the header
  }
  std::string error;
  auto tape = zelvo::ParseTzx(bytes, error);
  if (!tape) {
    if (error.empty()) std::abort();
    return 0;
  }
  zelvo::InsertTape(std::move(*tape));
  zelvo::PlayTape();
  for (int i = 0; i < 20000 && zelvo::TapePlaying(); ++i) zelvo::AdvanceTape(50000);
  zelvo::EjectTape();
  return 0;
}
