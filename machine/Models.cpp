#include "machine/Models.h"

namespace zelvo {

int32_t CurrentModel = 0;
int32_t ScreenPage = 5;
int32_t LineTStates = 224;
int32_t SampleTStates = 158;

void SetModel(int32_t model) { CurrentModel = model; }

}  // namespace zelvo
