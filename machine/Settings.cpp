#include "machine/Settings.h"

namespace zelvo {

bool AutorebootEnabled = false;
bool MultifaceEnabled = false;
bool BetadiskEnabled = false;
bool SpeakerEnabled = true;
bool AY8912Enabled = true;
int32_t InterruptDelay = 20;
int32_t Resolution = 0;

}  // namespace zelvo
