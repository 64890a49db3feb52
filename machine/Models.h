// The seven machine models: their timing, page layout, ROM slots and paging registers, and SetModel,
// which switches everything to one model.
#pragma once

#include <cstdint>
#include <string>

namespace zelvo {

enum MachineModel : int32_t {
  Model48K = 0,
  Model128K = 1,
  ModelPlus2 = 2,
  ModelPlus2A = 3,
  ModelPlus3 = 4,
  ModelPentagon = 5,
  ModelScorpion = 6,
};
constexpr int32_t ModelCount = 7;

extern int32_t CurrentModel;
extern int32_t ScreenPage;     // RAM page drawn as the screen: 5, or 7
extern int32_t LineTStates;    // T-states per scan line
extern int32_t SampleTStates;  // T-states per 22,050 Hz sound sample

void SetModel(int32_t model);

}  // namespace zelvo
