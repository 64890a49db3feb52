// POK trainer text of any content; half the inputs are spelled in the format's own letters and digits,
// so that trainers and pokes are reached. A taken file has a trainer and only values up to 256.
#include <cstdlib>
#include <string>

#include "fuzz/FuzzTarget.h"
#include "media/Pok.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (size > 0 && (data[0] & 1)) {
    static const char letters[] = "NMZY 0123456789\n\r-8";
    for (char& c : text) c = letters[static_cast<uint8_t>(c) % (sizeof letters - 1)];
  }
  std::string reason;
  const auto trainers = zelvo::ParsePok(text, reason);
  if (!trainers) return 0;
  if (trainers->empty()) std::abort();
  for (const auto& trainer : *trainers)
    for (const auto& poke : trainer.pokes)
      if (poke.value > 256) std::abort();
  return 0;
}
