#include "tests/peers/v2/plant.h"

namespace obrinda::peers::v2 {

Project PlantProject() {
  return {.variables = {{plant::kCounter, Scalar(kDint)},
                        {plant::kState, StringOf(15), kReadOnly},
                        {plant::kLevel, Scalar(kReal), kReadOnly},
                        {plant::kSetpoint, Scalar(kDint)},
                        {plant::kPump, Scalar(kBool)}}};
}

void StartPlant(Controller& plc) { plant::Start(plc); }

void StepPlant(Controller& plc) {
  if (plc.GetRunState() == kRunning) plant::Step(plc);
}

}  // namespace obrinda::peers::v2
