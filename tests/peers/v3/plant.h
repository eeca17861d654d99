// A small plant for demonstrations: a pump keeps a leaking tank near its set point.
#pragma once

#include "tests/peers/v3/controller.h"

namespace obrinda::peers::v3 {

// For the help text of a program.
inline constexpr char kPlantVariables[] =
    "  App.Main.counter    DINT    counts the cycles\n"
    "  App.Main.state      STRING  \"filling\" or \"draining\"\n"
    "  App.Tank.level      REAL    swings around the set point\n"
    "  App.Tank.setpoint   DINT    changes only when it is written\n"
    "  App.Pump.running    BOOL\n";

Project PlantProject();
void StartPlant(Controller& plc);
// One cycle of the plant's program. Nothing moves while the application is stopped.
void StepPlant(Controller& plc);

}  // namespace obrinda::peers::v3
