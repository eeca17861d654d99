// The small plant on a stand-in V2 controller.
#pragma once

#include "tests/peers/common/plant.h"
#include "tests/peers/v2/controller.h"

namespace obrinda::peers::v2 {

// With as many numbered DINTs App.Main.v0, App.Main.v1, ... beside.
Project PlantProject(uint32_t numbered = 0);
void StartPlant(Controller& plc);
// One cycle of the plant's program. Nothing moves while the controller is stopped.
void StepPlant(Controller& plc);

}  // namespace obrinda::peers::v2
