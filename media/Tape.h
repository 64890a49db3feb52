// The tape in the deck: one TAP or TZX image read whole into one list of blocks (media/Tzx.h; a TAP
// block is a standard-speed block there) and the one place the tape stands at. Everything that uses
// a tape reads this value: the load trap (the fetch of the ROM's LD-BYTES, app/MachineRun.cpp) copies the standard block at the
// position straight into emulated memory through LoadBlock and moves the position past it; the
// signal player (media/TapeSignal.h) plays from the same position and moves it block by block; the
// tape browser lists the blocks and moves the position; SZX snapshots store it; rewind and
// recordings copy it with the rest of the machine. A copy shares the image and blocks, which never
// change once read (a SAVE onto the tape makes a new image), so copying a machine copies no tape.
//
// A TAP file is a sequence of blocks: a 2-byte length L, the flag byte, L - 2 data bytes and a
// checksum (XOR of the flag and the data). A block length of 0 or 1 holds no block and is passed over;
// a file that ends inside a block loads what there is of it and fails, as a real tape would. The open
// command refuses a file in which no block is whole with its checksum ("it is not a tape") and one
// without any block; SAVE (the fetch of SA-BYTES, through SaveBlock) rewrites the whole file beside itself
// and renames it, so a run killed in the middle of a SAVE leaves the tape as it was before that block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/TapeSignal.h"
#include "media/Tzx.h"

namespace zelvo {

// One block of the tape as the tape browser lists it.
struct TapeBlockInfo {
  std::string TypeName;      // "Program", "Number array", "Character array", "Bytes", or empty
  std::string TapeFileName;  // the ten name bytes of a header, as they stand
  std::string ParamLabel;    // "LINE" (program with autostart), "CODE" (bytes), or empty
  uint32_t BlockOffset = 0;  // offset of the block's length word (TAP) or ID byte (TZX) in the file
  uint32_t DataLength = 0;   // the data bytes of a block, without its flag and checksum
  uint32_t Param1 = 0;       // autostart line or start address
  uint32_t CodeLength = 0;   // data length from a bytes header
};

// Checks a TAP file's bytes as the open command does before anything changes: the empty text when
// they are a tape, otherwise why not ("the tape holds no blocks", "it is not a tape: ...", too many
// blocks).
std::string CheckTapImage(const std::vector<uint8_t>& image);

// The tape a file's bytes hold: TZX for a ".tzx" name, TAP for any other. With check, the open
// command's checks too (a TAP file that is no tape, a tape without blocks). The empty text when it
// is a tape, otherwise why not, and the tape is left empty.
std::string ParseTapeImage(const std::filesystem::path& file, std::vector<uint8_t> bytes, bool check, Tape& tape);

class TTapeInfo {
 public:
  // Inserts the tape (a name without the file leaves no tape); true when a tape is in. A file that
  // exists but cannot be read throws IoError, one that is not a tape FileRefused, and the tape stays.
  bool OpenTape(const std::filesystem::path& file);
  // Inserts a tape already read (and checked): stopped, at the first block.
  void Insert(const std::filesystem::path& file, Tape tape);
  // No tape.
  void Eject() { *this = TTapeInfo{}; }
  // The record of a block; an index past the last block gives an empty record.
  TapeBlockInfo GetBlockInfo(int32_t index) const;
  // The next trap call (or the player) reads the block whose record starts at the offset, or the
  // first one after it.
  void SeekTape(uint32_t offset);
  int32_t BlockCount() const { return static_cast<int32_t>(Blocks().size()); }
  // The file offset of the block at the position (the image's size at the end of the tape).
  uint32_t CurrentOffset() const;

  const Tape& Contents() const { return tape_ ? *tape_ : NoTape; }
  const std::vector<uint8_t>& Image() const { return Contents().bytes; }
  const std::vector<TapeBlock>& Blocks() const { return Contents().blocks; }
  TapeFormat Format() const { return Contents().format; }

  // The standard block the ROM's loader would read next at its own speed (a TAP block, a TZX
  // standard-speed block, or a turbo block with the standard timing), when nothing but its pilot,
  // the pause before it or blocks without a signal lie between: the block the instant trap loads.
  // After the last block the tape starts over. -1 when there is none, or the signal is inside
  // another block.
  int32_t RomBlockAhead() const;

  // The load trap: the standard block ahead, when its flag is the expected one, goes to memory from
  // the address (IX), at most length (DE) bytes; IX and DE move past what was stored, and the tape
  // moves to the block after it (and plays on when what follows is for the program's own loader).
  // True when the whole length was loaded and the checksum matched.
  bool LoadBlock(uint8_t flag, uint16_t address, uint16_t length);

  // SAVE rewrote the inserted tape's file with these bytes: the tape becomes them too, where it stands.
  // (Bytes that are not the tape's kind of file leave it as it was.)
  void ImageSaved(std::vector<uint8_t> image);

  bool TapeLoaded = false;
  std::filesystem::path TapeFileName;
  // The position: the block being played, or the one the trap or the player reads next (the block
  // count at the end of the tape).
  uint32_t Block = 0;
  TapePlayer Player;           // the signal inside the block at the position
  uint8_t TapeChecksum = 0;

 private:
  static const Tape NoTape;
  // Reads n bytes at the offset (as many as the image has), XORs them into the checksum and, when
  // storing, writes them to memory from IX on. Returns the count read.
  uint32_t Transfer(size_t& at, uint32_t n, bool store);
  bool LoadFrom(const TapeBlock& block, uint8_t flag);

  std::shared_ptr<const Tape> tape_;
};

// Where SAVE writes its blocks: a chosen file (--tape-out, or the desktop program's choice), else the
// inserted TAP tape's file, else a new file beside the configuration file named after the first header
// ("NAME-2.tap" and so on when the name is taken by a file that is not a tape). A file named ".tzx"
// gets standard-speed TZX blocks (and the TZX signature when it is new); any other a TAP file's.
struct TapeOutState {
  std::filesystem::path File;  // empty: not chosen yet
  bool Failed = false;         // a block could not be written (the headless run then exits 1)
  std::string LastError;       // shown once however often the same cause stops a SAVE
};
void SetTapeOutFile(const std::filesystem::path& file);

// The save trap: one block of length bytes from the address, with the flag and its checksum, appended
// to the tape-out file. False (with the reason shown) when it could not be written.
bool SaveBlock(uint8_t flag, uint16_t address, uint16_t length);

// The file name a header's ten name bytes give: printable letters, digits, '-', '_' and '.' kept,
// spaces at the end dropped, anything else (a folder separator included) and a leading '.' made '_';
// "tape" when nothing is left. It never leaves the folder it is put in.
std::string TapeFileNameFromHeader(const uint8_t* name, size_t size);

}  // namespace zelvo
