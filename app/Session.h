// What this run of the program holds beside the machine: the rewind states, the RZX recording or
// playback, the program loaded, the tape deck's run mode, the tape auto-load's typing, the ROM
// rows of the configuration and the ROM the user opened.
// None of it is emulated state, so a copied or rewound machine leaves it alone; a start (or a test)
// makes it fresh by assigning a fresh value.
#pragma once

#include "app/ProgramFiles.h"
#include "app/Rewind.h"
#include "app/RomRows.h"
#include "app/RzxSession.h"
#include "app/TapeAutoLoad.h"
#include "app/TapeDeck.h"

namespace zelvo {

struct ProgramSession {
  TRewind Rewind;
  RzxSessionState Rzx;
  LoadedProgramState LoadedProgram;
  TapeDeckState TapeDeck;
  TapeAutoLoadState TapeAutoLoad;
  RomRowsModule RomRows;
  OpenedRomState OpenedRom;
};

// The one session of this process: the window and the headless runner each run one. Global because
// the host acts on it at its own times (a menu command, a key, the frame timer, the console) with no
// machine in hand, and it outlives every machine it runs.
extern ProgramSession Session;

}  // namespace zelvo
