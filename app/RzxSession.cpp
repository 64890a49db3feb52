#include "app/RzxSession.h"

#include <algorithm>

#include "app/MediaFiles.h"
#include "app/TapeDeck.h"
#include "machine/FrameLoop.h"
#include "machine/Hardware.h"
#include "media/FileOutput.h"
#include "media/Snapshots.h"
#include "platform/Host.h"

namespace zelvo {

RzxSessionState Rzx;

namespace {

// The compression of a recording's snapshots: the smallest, as for any saved file.
constexpr int SnapshotDeflate = 9;

// A snapshot of now and an input part after it; the running frame starts counting afresh, since
// what it ran so far is in the snapshot.
void StartSegment() {
  RzxSegment snapshot;
  snapshot.isSnapshot = true;
  snapshot.extension = "szx";
  snapshot.snapshotBytes = BuildSZX(SnapshotDeflate);
  Rzx.file.segments.push_back(std::move(snapshot));
  RzxSegment input;
  input.startTStates = static_cast<uint32_t>(TStatesSinceInterrupt());
  Rzx.file.segments.push_back(std::move(input));
  Rzx.fetches = 0;
  Rzx.frameIns.clear();
  Rzx.seenModelSwitches = Hw->FrameLoop.ModelSwitches;
}

void ApplySegmentSnapshot(const RzxSegment& segment) {
  SzxSnapshot& s = *segment.snapshot;
  s.warnings.clear();
  if (segment.extension == "szx")
    ApplySZX(s);
  else
    ApplySnapshot(s.base);
  if (segment.extension != "szx" || !s.media.controller) ResetDiskControllerAfterSnapshot();
  if (segment.extension == "szx") InsertSzxMedia(s.media);
  Rzx.seenModelSwitches = Hw->FrameLoop.ModelSwitches;
}

void EndPlayback(std::string text) {
  Rzx.mode = RzxMode::Off;
  Rzx.endText = std::move(text);
  CurrentHost().SetStatusPanel(Rzx.endText);
}

// From Rzx.segment on: the snapshots put into the machine, up to the next frame to play. True when a
// snapshot was loaded.
bool MoveToFrames() {
  bool loaded = false;
  auto& segments = Rzx.file.segments;
  while (Rzx.segment < segments.size()) {
    const RzxSegment& s = segments[Rzx.segment];
    if (s.isSnapshot) {
      ApplySegmentSnapshot(s);
      loaded = true;
    } else if (Rzx.frame < s.frames.size()) {
      return loaded;
    }
    ++Rzx.segment;
    Rzx.frame = 0;
  }
  EndPlayback("The recording has been played to its end: " + std::to_string(Rzx.played) + " frames");
  return loaded;
}

const RzxFrame& PlayedFrame() { return Rzx.file.segments[Rzx.segment].frames[Rzx.frame]; }

}  // namespace

void StartRzxRecording(const std::filesystem::path& target) {
  Rzx = RzxSessionState{};
  Rzx.mode = RzxMode::Recording;
  Rzx.target = target;
  StartSegment();
  Rzx.bookmarks.push_back(0);
}

bool FinishRzxRecording() {
  if (Rzx.mode != RzxMode::Recording) return true;
  Rzx.mode = RzxMode::Off;
  PlayTapeThroughRomBlocks(false);
  const std::vector<uint8_t> bytes = BuildRZX(Rzx.file);
  return WriteWholeFile(Rzx.target, bytes.data(), bytes.size());
}

bool AddRzxBookmark() {
  if (Rzx.mode != RzxMode::Recording) return false;
  Rzx.bookmarks.push_back(Rzx.file.segments.size());
  StartSegment();
  return true;
}

bool RollBackRzx() {
  if (Rzx.mode != RzxMode::Recording) return false;
  auto& segments = Rzx.file.segments;
  // Nothing recorded since the newest bookmark: it is left for the one before.
  if (Rzx.bookmarks.size() > 1 && segments.back().frames.empty() && Rzx.bookmarks.back() + 2 == segments.size()) {
    segments.resize(Rzx.bookmarks.back());
    Rzx.bookmarks.pop_back();
  }
  const size_t at = Rzx.bookmarks.back();
  segments.resize(at + 2);
  segments.back().frames.clear();
  // The bookmark's own bytes are parsed afresh: they were never parsed, being Zelvo's.
  RzxSegment& snapshot = segments[at];
  snapshot.snapshot = std::make_shared<SzxSnapshot>();
  if (!ParseSZX(snapshot.snapshotBytes.data(), snapshot.snapshotBytes.size(), *snapshot.snapshot).empty()) return false;
  ApplySegmentSnapshot(snapshot);
  segments.back().startTStates = static_cast<uint32_t>(TStatesSinceInterrupt());
  Rzx.fetches = 0;
  Rzx.frameIns.clear();
  return true;
}

void RzxMachineReplaced() {
  if (Rzx.mode == RzxMode::Recording) {
    // A part that never ran a frame (a file opened at once) would only be an empty block: the new
    // part takes its place, and a bookmark there stands for the new part.
    auto& segments = Rzx.file.segments;
    if (segments.back().frames.empty()) segments.resize(segments.size() - 2);
    StartSegment();
  }
  if (Rzx.mode == RzxMode::Playing) EndPlayback("The playback stopped: the machine was reset or loaded");
}

bool PlayRzxFile(const std::filesystem::path& file) {
  RzxRecording recording;
  if (std::string reason = ReadRZX(file, recording); !reason.empty()) {
    CurrentHost().ShowError("The recording \"" + file.string() + "\" cannot be played: " + reason + ".");
    return false;
  }
  if (Rzx.mode == RzxMode::Recording) FinishRzxRecording();
  Rzx = RzxSessionState{};
  Rzx.file = std::move(recording);
  Rzx.total = Rzx.file.FrameCount();
  Rzx.mode = RzxMode::Playing;
  MoveToFrames();
  if (Rzx.mode == RzxMode::Playing) CurrentHost().SetStatusPanel(RzxStatusText());
  return true;
}

void StopRzxPlayback() {
  if (Rzx.mode == RzxMode::Playing) EndPlayback("The playback stopped at frame " + std::to_string(Rzx.played));
}

std::string RzxStatusText() {
  if (Rzx.mode == RzxMode::Recording)
    return "Recording: frame " + std::to_string(Rzx.file.FrameCount() + 1);
  if (Rzx.mode != RzxMode::Playing) return Rzx.endText;
  std::string text = "Playing the recording: frame " + std::to_string(Rzx.played + 1) + " of " + std::to_string(Rzx.total);
  if (Rzx.ranOut) text += " (out of step)";
  return text;
}

uint8_t RzxInput(uint8_t value) {
  if (Rzx.mode == RzxMode::Recording) {
    Rzx.frameIns.push_back(value);
    return value;
  }
  if (Rzx.mode != RzxMode::Playing) return value;
  const RzxFrame& frame = PlayedFrame();
  if (Rzx.inRead < frame.inCount) return Rzx.file.ins[frame.inStart + Rzx.inRead++];
  // The program read more than was recorded: it no longer runs as it did.
  Rzx.ranOut = true;
  return value;
}

uint32_t RzxFrameFetches() { return Rzx.mode == RzxMode::Playing ? PlayedFrame().fetches : 0; }

bool RzxFrameEnded() {
  if (Rzx.mode == RzxMode::Recording) {
    RzxFrame frame;
    frame.fetches = static_cast<uint16_t>(std::min<uint32_t>(Rzx.fetches, 0xFFFF));
    frame.inStart = static_cast<uint32_t>(Rzx.file.ins.size());
    frame.inCount = static_cast<uint32_t>(Rzx.frameIns.size());
    Rzx.file.ins.insert(Rzx.file.ins.end(), Rzx.frameIns.begin(), Rzx.frameIns.end());
    Rzx.file.segments.back().frames.push_back(frame);
    Rzx.fetches = 0;
    Rzx.frameIns.clear();
    return false;
  }
  if (Rzx.mode != RzxMode::Playing) return false;
  ++Rzx.played;
  ++Rzx.frame;
  Rzx.inRead = 0;
  Rzx.fetches = 0;
  const bool loaded = MoveToFrames();
  if (Rzx.mode == RzxMode::Playing) CurrentHost().SetStatusPanel(RzxStatusText());
  return loaded;
}

bool RzxFrameStarts() {
  if (Hw->FrameLoop.ModelSwitches == Rzx.seenModelSwitches) return Rzx.mode != RzxMode::Off;
  RzxMachineReplaced();
  return Rzx.mode != RzxMode::Off;
}

}  // namespace zelvo
