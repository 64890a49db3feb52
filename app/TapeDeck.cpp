#include "app/TapeDeck.h"

#include "app/Wiring.h"
#include "machine/ModDisplay.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "media/TapeSignal.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "processor/modZ80.h"
#include "sound/modWaveOut.h"

namespace zelvo {

TapeDeckState TapeDeck;

namespace {

// The ROM's LD-BYTES, from its entry to its edge-timing loop: where LOAD waits for the tape.
constexpr uint16_t RomLoaderStart = 0x0556, RomLoaderEnd = 0x0605;
// Pictures shown while the signal plays unpaced: one frame in this many.
constexpr uint8_t FastFrameSkip = 8;
// The beeper level of a high EAR signal: as quiet as the MIC bit.
constexpr int32_t TapeVolume = 2;

void StartFastLoad() {
  TapeDeck.fastRunning = true;
  TapeDeck.savedPeriod = FramePeriod;
  FramePeriod = 0;
  if (Output) {
    TapeDeck.savedFrameSkip = Output->frameSkip;
    if (Output->frameSkip < FastFrameSkip) Output->frameSkip = FastFrameSkip;
  }
  SelectTapeSeams(true);
}

void EndFastLoad() {
  TapeDeck.fastRunning = false;
  FramePeriod = TapeDeck.savedPeriod;
  if (Output) Output->frameSkip = TapeDeck.savedFrameSkip;
  SelectTapeSeams(false);
  // Frames ran ahead of the clock: start pacing afresh, not by the debt of the unpaced frames.
  NextFrameDeadline = CurrentClock().Milliseconds() + FramePeriod;
  PacingSlack = 0;
  if (StartUp.SoundActive()) {
    StartUp.StopWaveOut();
    StartUp.PrefillWaveOut();
  }
}

}  // namespace

bool OpenTapeFile(const std::filesystem::path& file) {
  std::string error;
  auto tape = ReadTapeFile(file, error);
  if (!tape) {
    CurrentHost().ShowError("Cannot open \"" + file.string() + "\": " + error + ".");
    return false;
  }
  if (!tape->warnings.empty()) {
    std::string text = "\"" + file.string() + "\":";
    for (const std::string& w : tape->warnings) text += " " + w;
    CurrentHost().ShowWarning(text);
  }
  InsertTape(std::move(*tape));
  TapeDeck.fastLoad = ReadIntSetting("TapeFastLoad", 1) != 0;
  TapeDeck.autoPlay = true;
  return true;
}

bool TapeLoadsBySignal() { return Player.inserted; }

void TapeBeforeFrame() {
  if (TapeDeck.autoPlay && !TapePlaying() && Z80.PC >= RomLoaderStart && Z80.PC < RomLoaderEnd) {
    TapeDeck.autoPlay = false;
    PlayTape();
  }
  if (!TapePlaying()) {
    TapeSoundLevel = 0;
    // A tape that stopped at a stop block or its end starts again at the next LOAD.
    if (Player.inserted) TapeDeck.autoPlay = true;
  }
  const bool fast = TapePlaying() && TapeDeck.fastLoad;
  if (fast && !TapeDeck.fastRunning) StartFastLoad();
  if (!fast && TapeDeck.fastRunning) EndFastLoad();
}

void AdvanceTapeSignal(int32_t tstates) {
  AdvanceTape(tstates);
  TapeSoundLevel = TapePlaying() && Player.level ? TapeVolume : 0;
}

void ResetTapeDeck() {
  if (TapeDeck.fastRunning) {
    FramePeriod = TapeDeck.savedPeriod;
    SelectTapeSeams(false);
  }
  TapeDeck = TapeDeckState{};
  ResetTapePlayer();
}

}  // namespace zelvo
