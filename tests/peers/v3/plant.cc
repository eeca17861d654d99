#include "tests/peers/v3/plant.h"

namespace obrinda::peers::v3 {
namespace {

constexpr char kCounter[] = "App.Main.counter";
constexpr char kState[] = "App.Main.state";
constexpr char kLevel[] = "App.Tank.level";
constexpr char kSetpoint[] = "App.Tank.setpoint";
constexpr char kPump[] = "App.Pump.running";

constexpr int32_t kFirstSetpoint = 50;
constexpr float kSwing = 5;
constexpr float kInflow = 0.75F;
constexpr float kLeak = 0.25F;

}  // namespace

Project PlantProject() {
  return {.variables = {{kCounter, Scalar(kDint)},
                        {kState, StringOf(15), kReadOnly},
                        {kLevel, Scalar(kReal), kReadOnly},
                        {kSetpoint, Scalar(kDint)},
                        {kPump, Scalar(kBool)}}};
}

void StartPlant(Controller& plc) {
  plc.Set(kSetpoint, kFirstSetpoint);
  plc.Set(kLevel, kFirstSetpoint - kSwing);
  StepPlant(plc);
}

void StepPlant(Controller& plc) {
  if (plc.GetRunState("App") != kRunning) return;
  const float level = plc.Get<float>(kLevel);
  const float excess = level - static_cast<float>(plc.Get<int32_t>(kSetpoint));
  const bool pumping = excess <= -kSwing || (plc.Get<uint8_t>(kPump) != 0 && excess < kSwing);
  plc.Set<uint8_t>(kPump, pumping);
  plc.SetText(kState, pumping ? "filling" : "draining");
  plc.Set(kLevel, std::max(level + (pumping ? kInflow : 0) - kLeak, 0.0F));
  plc.Set(kCounter, plc.Get<uint32_t>(kCounter) + 1);
}

}  // namespace obrinda::peers::v3
