#include "media/RomImage.h"
