// Types text on the Spectrum keyboard matrix, one keystroke at a time, for scripted runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

class KeyTyper {
 public:
  // Frames a keystroke is held and then released: long enough for every ROM to register it exactly
  // once, also when the same key follows itself.
  static constexpr int HoldFrames = 4;
  static constexpr int ReleaseFrames = 8;
  static constexpr int PauseFrames = 25;

  struct Stroke {
    uint8_t count = 0;         // keys pressed together (0 for a pause)
    uint8_t row[3] = {};       // keyboard half-row of each key
    uint8_t mask[3] = {};      // its bit in the row
  };

  // Parses the --type text; nothing on error, with the reason in error.
  static std::optional<KeyTyper> Parse(const std::string& text, std::string& error);

  // Called before every frame with the frame's number; presses and releases keys in Keyboard.KeyboardRows.
  void BeforeFrame(int32_t frame, int32_t startFrame);
  bool Finished(int32_t frame, int32_t startFrame) const;
  const std::vector<Stroke>& strokes() const { return strokes_; }

 private:
  std::vector<Stroke> strokes_;
  bool holding_ = false;
};

}  // namespace zelvo
