/*
 * Puts the plant's five variables ahead of the numbered DINTs, and steps the plant only while the
 * controller's run state is kRunning.
 */
#include "tests/peers/v2/plant.h"

#include <utility>

namespace obrinda::peers::v2 {

Project PlantProject(uint32_t numbered) {
  Project project{.variables = {{plant::kCounter, Scalar(kDint)},
                                {plant::kState, StringOf(15), kReadOnly},
                                {plant::kLevel, Scalar(kReal), kReadOnly},
                                {plant::kSetpoint, Scalar(kDint)},
                                {plant::kPump, Scalar(kBool)}}};
  // The range refers into a temporary project that lives until the loop ends, so its variables can
  // be moved out.
  for (Variable& variable : NumberedProject(static_cast<int>(numbered), "App.Main.v").variables) {
    project.variables.push_back(std::move(variable));
  }
  return project;
}

void StartPlant(Controller& plc) { plant::Start(plc); }

void StepPlant(Controller& plc) {
  if (plc.GetRunState() == kRunning) plant::Step(plc);
}

}  // namespace obrinda::peers::v2
