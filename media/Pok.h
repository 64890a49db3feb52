// POK trainer files: the common text format of game cheats. Each trainer is an "N" line with its
// name, then poke lines "M bank address value original", the last one "Z"; a "Y" line ends the file.
// Bank 8 (bit 3 set) means the address as the running paging shows it; banks 0-7 are the 128K's RAM
// banks, poked whatever is paged (a 48K takes the address as it stands). A value of 256 is asked for
// when the trainer is applied.
//
// A file is read and checked whole before any trainer is listed or applied.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

struct PokPoke {
  uint8_t bank = 8;
  uint16_t address = 0;
  uint16_t value = 0;  // 0-255, or 256: asked for
  uint8_t original = 0;
};

struct PokTrainer {
  std::string name;
  std::vector<PokPoke> pokes;
  bool asksValue() const;
};

// The trainers of a file's text; nothing, with reason set, when it is not a POK file.
std::optional<std::vector<PokTrainer>> ParsePok(const std::string& text, std::string& reason);
// Reads and parses a file; a file that cannot be read gives its reason too.
std::optional<std::vector<PokTrainer>> ReadPokFile(const std::filesystem::path& file, std::string& reason);
// The POK file beside a program: the same name with the extension .pok (or .POK); empty when none.
std::filesystem::path PokFileBeside(const std::filesystem::path& program);

// Writes one poke (value 0-255) into memory by its bank and returns the byte it replaced.
uint8_t PokeMemory(uint8_t bank, uint16_t address, uint8_t value);
// Applies a trainer; value is used for pokes that ask (256). Returns the bytes replaced, in order,
// for UndoTrainer.
std::vector<uint8_t> ApplyTrainer(const PokTrainer& trainer, uint8_t value);
// Puts back the bytes ApplyTrainer replaced, last poke first.
void UndoTrainer(const PokTrainer& trainer, const std::vector<uint8_t>& replaced);

}  // namespace zelvo
