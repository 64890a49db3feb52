#include "machine/ModuleResets.h"

#include "machine/Display.h"
#include "machine/Keyboard.h"
#include "machine/Models.h"
#include "machine/Ports.h"
#include "machine/Settings.h"
#include "machine/StartUp.h"
#include "processor/Z80.h"

namespace zelvo {

void ResetMachineModules() {
  ResetDisplayModule();
  ResetKeyboardModule();
  ResetModelsModule();
  ResetPortsModule();
  ResetSettingsModule();
  ResetStartUpModule();
  ResetProcessorModule();
}

}  // namespace zelvo
