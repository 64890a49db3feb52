#include "app/TapeAutoLoad.h"

#include <string>

#include "app/MachineControl.h"
#include "app/Session.h"
#include "app/TapeDeck.h"
#include "machine/ConfigKeys.h"
#include "machine/Hardware.h"
#include "machine/Keyboard.h"
#include "machine/Models.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "processor/Z80.h"

namespace zelvo {

TapeAutoLoadSequence TapeAutoLoadFor(int32_t model, BasicEditor editor) {
  switch (model) {
    case Model48K:
      if (editor == BasicEditor::SpelledKeywords) return {"load \"\"\\n", 100};
      return {"j\"\"\\n", 100};  // J is LOAD in keyword mode
    case Model128K:
    case ModelPlus2:
    case ModelPlus2A:
    case ModelPlus3: return {"\\n", 120};  // the menu opens on its tape loader
    case ModelPentagon: return {"\\c6\\n\\pload \"\"\\n", 120};
    case ModelScorpion: return {"\\c6\\n\\pload \"\"\\n", 200};  // after its memory test
    default: return {"", 0};
  }
}

bool TapeAutoLoadEnabled() { return Emulated.Hw->Config.TapeAutoLoad; }

void StartTapeAutoLoad() {
  ResetMachine();
  ReleaseAllKeys();
  const TapeAutoLoadSequence sequence = TapeAutoLoadFor(Emulated.Hw->CurrentModel, Emulated.Hw->Editor);
  std::string error;
  Session.TapeAutoLoad = TapeAutoLoadState{};
  Session.TapeAutoLoad.typer = KeyTyper::Parse(sequence.keys, error);
  Session.TapeAutoLoad.start = sequence.readyFrame;
}

bool TapeAutoLoadRunning() { return Session.TapeAutoLoad.typer.has_value(); }

void TapeAutoLoadBeforeFrame() {
  if (!Session.TapeAutoLoad.typer) return;
  Session.TapeAutoLoad.typer->BeforeFrame(Session.TapeAutoLoad.frame, Session.TapeAutoLoad.start);
  if (Session.TapeAutoLoad.typer->Finished(Session.TapeAutoLoad.frame, Session.TapeAutoLoad.start)) {
    Session.TapeAutoLoad.typer.reset();
    // No trap watches a loader it does not know, so none starts the tape when LOAD runs: the tape is
    // started here, as the user would press play, and every block plays as a signal.
    if (Emulated.Hw->FrameLoop.TapeTrapPage < 0) PlayTapeThroughRomBlocks(true);
  }
  ++Session.TapeAutoLoad.frame;
}

void CancelTapeAutoLoad() {
  if (Session.TapeAutoLoad.typer) ReleaseAllKeys();
  Session.TapeAutoLoad = TapeAutoLoadState{};
}

}  // namespace zelvo
