#include "app/TapeDeck.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "app/Wiring.h"
#include "machine/ConfigKeys.h"
#include "machine/Display.h"
#include "machine/Hardware.h"
#include "machine/Keyboard.h"
#include "machine/StartUp.h"
#include "media/FileOutput.h"
#include "media/MediaState.h"
#include "media/Tape.h"
#include "media/TapeSignal.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "machine/FrameLoop.h"
#include "processor/Z80.h"
#include "sound/WaveOutput.h"

namespace zelvo {

TapeDeckState TapeDeck;

namespace {

// Pictures shown while the signal plays unpaced: one frame in this many.
constexpr uint8_t FastFrameSkip = 8;
// The beeper level of a high EAR signal: as quiet as the MIC bit.
constexpr int32_t TapeVolume = 2;

bool IsTzxName(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".tzx";
}

bool TzxInserted() { return Media->Player.inserted && IsTzxName(Media->TapeInfo.TapeFileName); }

void RestartPacing() {
  Hw->FrameLoop.NextFrameDeadline = CurrentClock().Milliseconds() + Hw->FrameLoop.FramePeriodUs / 1000;
  Hw->FrameLoop.PacingSlack = 0;
  Hw->FrameLoop.PeriodCarryUs = 0;
}

void StartFastLoad() {
  TapeDeck.fastRunning = true;
  TapeDeck.savedPeriod = Hw->FrameLoop.FramePeriodUs;
  Hw->FrameLoop.FramePeriodUs = 0;
  if (Output) {
    TapeDeck.savedFrameSkip = Output->frameSkip;
    if (Output->frameSkip < FastFrameSkip) Output->frameSkip = FastFrameSkip;
  }
  SelectTapeSeams(true);
}

void EndFastLoad() {
  TapeDeck.fastRunning = false;
  Hw->FrameLoop.FramePeriodUs = TapeDeck.savedPeriod;
  if (Output) Output->frameSkip = TapeDeck.savedFrameSkip;
  SelectTapeSeams(false);
  // Frames ran ahead of the clock: pacing starts afresh, not from the debt of the unpaced frames.
  RestartPacing();
  if (StartUp.SoundActive()) {
    StartUp.StopWaveOut();
    StartUp.PrefillWaveOut();
  }
}

void Insert(Tape tape) {
  if (TapeDeck.fastRunning) EndFastLoad();
  TapeDeck = TapeDeckState{};
  TapeDeck.fastLoad = Hw->Config.TapeFastLoad;
  Sound->TapeSoundLevel = 0;
  InsertTape(std::move(tape));
  Media->Player.holdAtRomBlocks = TapeDeck.fastLoad;
}

}  // namespace

bool OpenTapeFile(const std::filesystem::path& file) {
  // The whole file is read and checked before the tape in the deck goes.
  std::vector<uint8_t> bytes;
  std::string error;
  try {
    bytes = ReadWholeFile(file, MaxTapeFileSize, "a tape file");
  } catch (const FileRefused& refused) {
    error = refused.Reason();
  }
  std::optional<Tape> tape;
  if (error.empty() && IsTzxName(file)) {
    tape = ParseTzx(std::move(bytes), error);
    if (tape && tape->blocks.empty()) error = "the tape holds no blocks";
  } else if (error.empty()) {
    error = CheckTapImage(bytes);
  }
  if (!error.empty()) {
    CurrentHost().ShowError("Cannot open \"" + file.string() + "\": " + error + ".");
    return false;
  }
  if (tape) {
    if (!tape->warnings.empty()) {
      std::string text = "\"" + file.string() + "\":";
      for (const std::string& w : tape->warnings) text += " " + w;
      CurrentHost().ShowWarning(text);
    }
    // The trap's module holds the image too: the instant trap copies standard blocks out of it.
    Media->TapeInfo = TTapeInfo{};
    Media->TapeInfo.TapeFileName = file;
    Media->TapeInfo.Image = tape->bytes;
    Media->TapeInfo.TapeLoaded = true;
    Insert(std::move(*tape));
    return true;
  }
  Media->TapeInfo.InsertImage(file, std::move(bytes));
  Insert(TapeFromTap(Media->TapeInfo));
  return true;
}

void EjectTapeFile() {
  if (TapeDeck.fastRunning) EndFastLoad();
  Media->TapeInfo.OpenTape({});
  EjectTape();
  Sound->TapeSoundLevel = 0;
}

bool TapeLoadsBySignal() {
  if (!Media->Player.inserted || Media->Player.tape.blocks.empty()) return false;
  // Each call of the ROM's loader decides afresh whether the tape waits at standard blocks.
  Media->Player.holdAtRomBlocks = TapeDeck.fastLoad;
  if (TapeDeck.fastLoad && TapeRomBlockAhead() >= 0) return false;
  // The loader reads this block from the signal (tones or other blocks come first) and comes back to
  // the trap only at its next call: a tape waiting at a standard block for the trap would leave it
  // waiting for edges for ever.
  Media->Player.holdAtRomBlocks = false;
  PlayTapeForRomLoader();
  return true;
}

void PlayTapeForRomLoader() {
  // LOAD starts the tape (again, after a stop block or the tape's end).
  if (Media->Player.inserted && !Media->Player.tape.blocks.empty() && !TapePlaying()) PlayTape();
}

void PlayTapeThroughRomBlocks(bool through) {
  Media->Player.holdAtRomBlocks = !through && TapeDeck.fastLoad;
  if (through) PlayTapeForRomLoader();
}

bool LoadTapeBlock(uint8_t flag, uint16_t address, uint16_t length) {
  ++TapeDeck.activity;
  if (!Media->Player.inserted) return Media->TapeInfo.LoadBlock(flag, address, length);
  const int32_t index = TapeRomBlockAhead();
  if (index < 0) return false;
  const TapeBlock& block = Media->Player.tape.blocks[static_cast<size_t>(index)];
  const bool loaded = Media->TapeInfo.LoadBlockAt(block.data, block.length, flag, address, length);
  StopTape();
  MoveTapePast(static_cast<uint32_t>(index));
  // What comes next is not for the trap: the tape runs on for the program's own loader.
  if (!TapeAtEnd() && TapeRomBlockAhead() < 0) PlayTape();
  return loaded;
}

bool SaveTapeBlock(uint8_t flag, uint16_t address, uint16_t length) {
  ++TapeDeck.activity;
  const uint32_t before = Media->TapeInfo.SavedBlocks;
  const bool saved = SaveBlock(flag, address, length);
  // The key that started the SAVE ("press any key") is still down when the instant save returns, and
  // the ROM would take a held SPACE as BREAK after the header; on a real tape it is long let go.
  ReleaseAllKeys();
  if (!TzxInserted() && Media->Player.inserted && Media->TapeInfo.SavedBlocks != before) {
    const uint32_t block = Media->Player.block;
    const bool hold = Media->Player.holdAtRomBlocks;
    InsertTape(TapeFromTap(Media->TapeInfo));
    Media->Player.holdAtRomBlocks = hold;
    PositionTape(block);
  }
  return saved;
}

void TapeBeforeFrame() {
  if (!TapePlaying()) Sound->TapeSoundLevel = 0;
  const bool fast = TapePlaying() && TapeDeck.fastLoad;
  if (fast && !TapeDeck.fastRunning) StartFastLoad();
  if (!fast && TapeDeck.fastRunning) EndFastLoad();
}

void AdvanceTapeSignal(int32_t tstates) {
  AdvanceTape(tstates);
  Sound->TapeSoundLevel = TapePlaying() && Media->Player.level ? TapeVolume : 0;
}

int32_t TapeRowCount() {
  if (!Media->Player.inserted) return 0;
  return TzxInserted() ? static_cast<int32_t>(Media->Player.tape.blocks.size()) : Media->TapeInfo.BlockCount();
}

TapeRow TapeRowAt(int32_t index) {
  if (index < 0 || index >= TapeRowCount()) return {};
  if (!TzxInserted()) {
    const TapeBlockInfo info = Media->TapeInfo.GetBlockInfo(index);
    return {info.TapeFileName, info.TypeName, info.BlockOffset};
  }
  const TapeBlock& block = Media->Player.tape.blocks[static_cast<size_t>(index)];
  return {block.text, TzxBlockName(block.id), block.offset};
}

void SeekTapeToOffset(uint32_t offset) {
  if (!Media->Player.inserted) return;
  Media->TapeInfo.SeekTape(offset);
  const auto& blocks = Media->Player.tape.blocks;
  const auto at = std::find_if(blocks.begin(), blocks.end(), [&](const TapeBlock& b) { return b.offset >= offset; });
  StopTape();
  PositionTape(static_cast<uint32_t>(at - blocks.begin()));
}

void PlayTapeDeck() {
  if (Media->Player.inserted && !Media->Player.playing) PlayTape();
}

void StopTapeDeck() {
  if (Media->Player.playing) StopTape();
}

void RewindTapeDeck() {
  if (Media->Player.inserted) SeekTapeToOffset(0);
}

int32_t CurrentTapeRow() {
  if (!Media->Player.inserted) return -1;
  return std::min(static_cast<int32_t>(Media->Player.block), TapeRowCount() - 1);
}

void SetFramePeriod(int32_t us) {
  if (TapeDeck.fastRunning) {
    TapeDeck.savedPeriod = us;
    return;
  }
  Hw->FrameLoop.FramePeriodUs = us;
  RestartPacing();
}

void ResetTapeDeck() {
  if (TapeDeck.fastRunning) {
    Hw->FrameLoop.FramePeriodUs = TapeDeck.savedPeriod;
    SelectTapeSeams(false);
  }
  TapeDeck = TapeDeckState{};
  Media->Player = TapePlayer{};
}

}  // namespace zelvo
